// The bullet-model pop-up and its reading of files through the conversion service.
#pragma once

#include <expected>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "api/bullet_model.h"
#include "api/import/server.h"
#include "api/model_form.h"
#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

/// The worker's answer on success: the lists of the service's reply, unchanged.
struct ReadResult {
    std::vector<api::import::ReadModel> models;
    std::vector<api::import::PartialModel> partial;
    std::vector<std::string> warnings;
};

/// The pop-up's pending read; empty when no read runs and nothing is shown.
struct ModelRead {
    std::optional<std::future<std::expected<ReadResult, std::string>>> pending;
    std::vector<std::string> messages;
    std::optional<std::string> status;
};

/// What the pop-up gives back each frame.
struct ModelOutcome {
    enum class Kind { Open, Closed, Save };
    Kind kind = Kind::Open;
    std::optional<api::BulletModel> model;  // Save
};

namespace model_popup {

/// Draws the pop-up over the main view.
[[nodiscard]] ModelOutcome show(api::ModelDraft& draft, ModelRead& read, platform::Shell& shell);

}  // namespace model_popup
}  // namespace vesk::ui
