// The Set screen with its tabs and the modals it opens.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/form.h"
#include "api/units.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"
#include "ui/set_state.h"

namespace vesk::ui {

namespace set_screen {

void show(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// The zero-conditions modal, while open; carries out its own result.
void zero_modal(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// The drag-model help modal, while open.
void drag_help_modal(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);

// Parts of `show`.
void profile_header(SetState& set, Workspace& work, ScreenOps& ops);
void profile_row(SetState& set, Workspace& work, ScreenOps& ops);
void theme_button(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);
void language_button(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);
void rifle_tab(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);
void bullet_tab(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);
void conditions_tab(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// The bullet diameter with its own unit button; true when that was clicked.
bool diameter_field(api::ProfileForm& form);

/// Height kept below the tab body: 214 with the profile block open, 76 folded, 22 more per line of save
/// problems (at most six, and one for "…and {} more").
[[nodiscard]] float kept_height(bool folded, std::size_t problems);
/// Height of the tab body for the height available under the tab bar; never under 120.
[[nodiscard]] float tab_body_height(float available, bool folded, std::size_t problems);

/// The save problems as shown under the tab body: at most six lines, then "…and {} more".
struct ProblemLines {
    std::vector<std::string> lines;   // "• {}"
    std::optional<std::string> more;  // filled in English; translated whole when drawn
};
[[nodiscard]] ProblemLines problem_lines(const std::vector<std::string>& problems);

/// Carries out a unit button's request: the form moves to the quantity's next unit and the units are
/// remembered in the folder and the settings.
void change_unit(Workspace& work, ScreenOps& ops, api::Quantity quantity);
/// The same for the bullet diameter's own unit cycle.
void change_diameter_unit(Workspace& work, ScreenOps& ops);

/// The language button's caption: room for the flag, the code in capitals, "▾".
[[nodiscard]] std::string language_caption(std::string_view code);

}  // namespace set_screen
}  // namespace vesk::ui
