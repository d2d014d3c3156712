// The record of an open dope card, apart from its drawing: the Shoot screen fills it in and the application
// holds it while the dope card view shows it.
#pragma once

#include <future>
#include <optional>
#include <string>

#include "api/dope.h"
#include "ui/platform/shell.h"
#include "ui/theme.h"

namespace vesk::ui {

struct SaveStatus {
    std::string text;
    double time_s = 0;  // on the toolkit's input clock
};

/// The open dope card, held by the App while it is shown.
struct DopeView {
    api::DopeCard content;
    std::string profile_name;
    /// The window picture asked for by "Screenshot", until it has arrived.
    std::optional<std::future<platform::Screenshot>> pending_picture;
    std::optional<SaveStatus> save_status;
    theme::Rect card_rect{};  // where the card was drawn in the last frame, points
    bool has_note = false;
};

}  // namespace vesk::ui
