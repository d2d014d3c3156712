// The Shoot screen's inputs and read-outs: wind, distance, velocity adjustment, the lead slider, the
// Dial/Holdover rocker, the read-out cards, the summary grid and the card shown when there is no solution.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/units.h"
#include "engine/solve.h"
#include "ui/platform/shell.h"
#include "ui/shoot_screen_state.h"
#include "ui/theme.h"

namespace vesk::ui::shoot_screen {

// Plain rules of the controls, apart from the drawing.

/// A typed wind direction as whole degrees 1 … 360: rounded, taken modulo 360, 0 becomes 360.
[[nodiscard]] double wrap_direction(double typed_deg);
/// The largest distance the field takes, in the display unit: 2500 yd, 2286 m, 7500 ft.
[[nodiscard]] double distance_field_max(api::DistUnit unit);
/// The distance slider's range in the display unit: 25 … 2500 yd, 25 … 2285 m, 75 … 7500 ft.
[[nodiscard]] std::pair<int, int> distance_slider_range(api::DistUnit unit);
/// The velocity adjustment (%) for a typed muzzle velocity (display unit) of a profile's velocity (m/s):
/// rounded to 0.1 in the display unit, clamped to −20 … +20.
[[nodiscard]] double adjust_for_velocity(double typed, api::SpeedUnit unit, double profile_mps);
/// A read-out card's value: "UP 1.23 MIL", "L 0.4 MOA" (translated direction words).
[[nodiscard]] std::string readout_value(double angle_rad, double unit_rad, bool moa,
                                        std::string_view positive, std::string_view negative);
/// A read-out card's dial line: "Dial +1.2 · 12 clicks up", translated.
[[nodiscard]] std::string dial_text(std::int64_t clicks, double click_units, std::string_view positive,
                                    std::string_view negative);

/// One item of the summary grid: the English name (translated when drawn) and the value text.
struct SummaryItem {
    std::string_view name;
    std::string value;
};
[[nodiscard]] std::array<SummaryItem, 6> summary(const engine::Solution& solution,
                                                 const api::DisplayUnits& units);

// The widgets.

/// The wind compass and fields, the distance field and slider, the velocity field and slider and the fine
/// wind slider. Gives the quantity whose unit button was pressed, if any.
[[nodiscard]] std::optional<api::Quantity> top_controls(ShootState& state, platform::Shell& shell,
                                                        const api::Profile& profile);

/// The lead slider, then with a solution the Dial/Holdover rocker, the two read-out cards and the
/// summary. `solution` may be null. With `solution_first` (a pane too short for everything) the read-out
/// cards and the summary come first, then the lead slider and the rocker.
void controls(ShootState& state, platform::Shell& shell, const engine::Solution* solution, double lead_rad,
              std::int64_t elev, std::int64_t wind, double unit_rad, double click_rad,
              bool solution_first = false);

/// The card in the scope picture's place when there is no solution, saying why (`refusal_text`).
void no_solution(const engine::SolverError& error, std::string_view why);

/// A slider for 0 … max that moves a quarter as fast as the pointer; true when it changed `value`.
bool fine_slider(std::string_view id, double& value, double max, float width);

/// The caption size of a flat button: 15 points, or smaller (not below 9) where a caption `natural` wide at
/// 15 points is wider than the `room` inside the button.
[[nodiscard]] float flat_caption_size(float natural, float room);
/// The room a flat button's caption leaves at the sides, together.
inline constexpr float kFlatCaptionMargin = 12;

/// The colours of a flat button: its fill, outline and caption.
struct FlatLook {
    ImU32 fill = 0;
    ImU32 border = 0;
    ImU32 text = 0;
};
[[nodiscard]] FlatLook flat_look(bool enabled, bool hovered);

/// A button painted into `rect`; true when clicked. Label and hover text are English and translated here;
/// a keyboard shortcut (its key names, not translated) follows the hover text in brackets.
bool flat_button(theme::Rect rect, std::string_view label, bool enabled, std::string_view hover,
                 std::string_view shortcut = {});

}  // namespace vesk::ui::shoot_screen
