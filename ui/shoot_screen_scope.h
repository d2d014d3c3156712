// The scope picture of the Shoot screen: the glass with the reticle and the aim point, four turrets with
// their click tapes and loupes, and the Dope and Log Shot buttons.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "api/reticle.h"
#include "api/reticle_file.h"
#include "engine/solve.h"
#include "ui/platform/shell.h"
#include "ui/scope_kit.h"
#include "ui/shoot_screen_state.h"
#include "ui/shoot_screen_turret.h"
#include "ui/theme.h"

namespace vesk::ui::shoot_screen {

/// Where everything of the picture goes for its top-left corner, the width and the height granted.
struct ScopeGeometry {
    float radius = 60;  // R, the glass
    theme::Rect picture;
    ImVec2 centre;  // C
    float lens_radius = 0;
    theme::Rect elev_turret, wind_turret, truing_elev_turret, truing_wind_turret;
    theme::Rect bottom_row;
};
[[nodiscard]] ScopeGeometry scope_geometry(ImVec2 top_left, float width, float height);

/// The buttons of the picture's bottom row: Dope at its left, Log Shot at its right, each at least
/// `kRowButtonWidth` wide. Log Shot grows to hold its caption (`log_caption_width`, at the button's 15
/// points) but leaves a gap of `kRowButtonGap` to Dope.
struct BottomButtons {
    theme::Rect dope;
    theme::Rect log_shot;
};
inline constexpr float kRowButtonWidth = 110;
inline constexpr float kRowButtonGap = 12;
[[nodiscard]] BottomButtons bottom_buttons(const theme::Rect& row, float log_caption_width);

/// The picture's half-width in mil or MOA for the larger hold `m`: max(5, m + 1.5) mil or max(15, m + 4) MOA.
[[nodiscard]] double scope_extent(double m, bool moa);

/// The requests of the picture, in their order.
struct ScopeRequests {
    bool dope = false;
    bool set = false;
    bool truing_help = false;
    bool log_shot = false;
    bool shooting_view = false;
};

/// Draws the picture for a solution, turns the turrets of `state` and gives what the user asked for.
/// `unit_rad` is 1 mil or 1 MOA, `click_rad` the scope's click; e and w the solution's clicks.
[[nodiscard]] ScopeRequests scope(ShootState& state, platform::Shell& shell, const engine::Solution& solution,
                                  const scope_kit::MarksSource& marks, double unit_rad, double click_rad,
                                  std::int64_t e, std::int64_t w, float height);

/// The scope picture's lens, and "CENTRED" written on it.
[[nodiscard]] ImU32 lens_colour();
[[nodiscard]] ImU32 centred_colour();

}  // namespace vesk::ui::shoot_screen
