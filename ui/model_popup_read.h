// Reading a bullet model from a photo, PDF, spreadsheet or document: the file goes to the conversion
// service on a worker thread, and the bullet-model pop-up takes the answer on a later frame into its form.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/import/server.h"
#include "api/model_form.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"

namespace vesk::ui {

/// The worker's answer on success: the lists of the service's reply, unchanged.
struct ReadResult {
    std::vector<api::import::ReadModel> models;
    std::vector<api::import::PartialModel> partial;
    std::vector<std::string> warnings;
};

/// Why a read gave no models: the file itself couldn't be read (the text is the whole status line), or
/// the conversion failed (the client's error text).
struct ReadFailure {
    enum class Kind { File, Service };
    Kind kind = Kind::Service;
    std::string text;
};

using ReadAnswer = std::expected<ReadResult, ReadFailure>;

/// The pop-up's read; empty when no read runs and nothing is shown.
struct ModelRead {
    /// The receiving end of the running read's one-shot channel; present exactly while a read runs.
    std::optional<std::future<ReadAnswer>> pending;
    /// Shown as hints under the read button.
    std::vector<std::string> messages;
    /// Shown in the danger colour under the read button.
    std::optional<std::string> status;
    /// The read button was clicked: the application shows the file dialog once the pop-up is drawn.
    bool file_asked = false;
};

namespace model_popup {

/// The extensions the file dialog offers, in its order.
[[nodiscard]] std::span<const std::string_view> read_extensions();
/// The content type sent for a file, by its extension in any case; "application/octet-stream" for others.
[[nodiscard]] std::string_view content_type(const std::filesystem::path& path);

/// Shows the file dialog; the chosen file is read into `read` while the pop-up of `draft` is still open.
void start_read(std::optional<api::ModelDraft>& draft, ModelRead& read, ScreenOps& ops,
                platform::Shell& shell);

/// Starts reading a chosen file: checks its size first, then reads and sends it on a worker thread that
/// calls `wake` once it has answered. Failures before the worker starts become the status.
void begin_read(ModelRead& read, const std::filesystem::path& path, std::function<void()> wake);

/// The worker's call: the service's reply, or the client's error text.
[[nodiscard]] ReadAnswer read_bullet_model(const api::import::ConvertServer& server,
                                           const api::import::UploadedTable& upload);

/// Takes a finished read into the form without waiting. Gives whether a read is still running.
bool take_read(api::ModelDraft& draft, ModelRead& read);

/// Carries a read's reply into the form and the read's messages and status.
void apply_read(api::ModelDraft& draft, ModelRead& read, ReadResult result);

}  // namespace model_popup
}  // namespace vesk::ui
