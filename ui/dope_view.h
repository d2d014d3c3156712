// The dope card view: the card of the current shot as a sheet filling the window.
#pragma once

#include <imgui.h>

#include <future>
#include <optional>
#include <span>
#include <string>

#include "api/dope.h"
#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

struct SaveStatus {
    std::string text;
    double time_s = 0;
};

/// The open dope card, held by the App while it is shown.
struct DopeView {
    api::DopeCard content;
    std::string profile_name;
    std::optional<std::future<platform::Screenshot>> pending_picture;
    std::optional<SaveStatus> save_status;
    ImVec2 card_min{0, 0};  // where the card was drawn in the last frame, points
    ImVec2 card_max{0, 0};
    bool has_note = false;
};

namespace dope_view {

/// The embedded handwriting font.
[[nodiscard]] std::span<const unsigned char> handwriting_font();

/// Adds the handwriting font family ("hand": the handwriting font, then the proportional fonts behind it).
void install_font(platform::Shell& shell);

/// Draws the whole window.
void show(App& app, platform::Shell& shell);

}  // namespace dope_view
}  // namespace vesk::ui
