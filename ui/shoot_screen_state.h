// The Shoot screen's state, held by the App, and the road from its inputs to one solution and the clicks
// on the turrets: what the screen's picture, controls and truing turrets share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "api/profile.h"
#include "api/shoot.h"
#include "api/units.h"
#include "engine/solve.h"

namespace vesk::ui {

/// The Shooting View while it is open.
struct ShootingViewState {
    std::optional<double> zoom;   // the user's magnification, 1 … 35; none = automatic
    std::array<double, 2> hit{};  // radians from the hold point, x right, y up
    bool marking = false;
    friend bool operator==(const ShootingViewState&, const ShootingViewState&) = default;
};

struct VelocityNote {
    std::string text;
    double adjust_pct = 0;
    friend bool operator==(const VelocityNote&, const VelocityNote&) = default;
};

struct WindNote {
    std::string text;
    double speed_mps = 0;
    double from_deg = 0;
    friend bool operator==(const WindNote&, const WindNote&) = default;
};

struct Toast {
    std::string text;
    double time_s = 0;  // on the toolkit's input clock
    friend bool operator==(const Toast&, const Toast&) = default;
};

/// The Shoot screen's inputs and turret state.
struct ShootState {
    std::optional<std::pair<std::int64_t, std::int64_t>> last_auto_dial;
    std::optional<VelocityNote> velocity_note;
    std::optional<WindNote> wind_note;
    std::optional<Toast> toast;
    double distance_m = 91.44;
    double wind_speed_mps = 0;
    double wind_from_deg = 90;
    double velocity_adjust_pct = 0;
    double lead_position = 0;
    std::int64_t dialed_elev = 0;
    std::int64_t dialed_wind = 0;
    std::int64_t truing_elev = 0;
    std::int64_t truing_wind = 0;
    std::array<double, 4> drag_rest{};
    bool moa = false;
    api::DisplayUnits display_units;
    bool dial_mode = false;
    bool truing_help_open = false;
    std::optional<ShootingViewState> view;  // none = closed

    /// Shows `text` over the scope from now on (the toolkit's input clock); replaces an earlier toast.
    /// Toast texts are never translated.
    void flash(std::string text);
    void flash_at(std::string text, double now_s);

    friend bool operator==(const ShootState&, const ShootState&) = default;
};

namespace shoot_screen {

/// Inputs that differ by less than this are the same value: a note of a trued value holds while they do.
inline constexpr double kSameInput = 0.000001;

/// How long a toast stays over the scope, seconds.
inline constexpr double kToastSeconds = 2.4;

/// 1 mil or 1 MOA in radians.
[[nodiscard]] double angle_unit(bool moa);

/// Whole clicks of an angle: rounded half away from zero, saturating, NaN gives 0.
[[nodiscard]] std::int64_t clicks_of(double angle_rad, double click_rad);

/// The shot of the Shoot inputs: distance, wind, velocity factor 1 + adjustment ÷ 100 and the lead slider's
/// target speed.
[[nodiscard]] api::Shot shot_of(const ShootState& state);

/// One frame's solution and what the screen derives from it.
struct Firing {
    api::Shot shot;
    engine::SolverResult<engine::Solution> solution;
    double lead_rad = 0;    // held, not dialled
    std::int64_t elev = 0;  // e: elevation clicks
    std::int64_t wind = 0;  // w: windage clicks without the lead
};

/// Solves the Shoot inputs for a profile. A distance under 1 m is not solved: the solver's invalid-input
/// error naming "target.distance_m".
[[nodiscard]] Firing fire(const ShootState& state, const api::Profile& profile);

/// Why a shot has no solution, as the shooter reads it: a zero the bullet can't reach named as the zero,
/// with its distance in the screen's units (as Save names it); a target beyond the bullet's reach with both
/// distances in those units; otherwise the solver's own text.
[[nodiscard]] std::string refusal_text(const Firing& firing, const api::Profile& profile,
                                       const api::DisplayUnits& units);

/// Dial mode: puts a changed solution on the turrets (and leaves the user's clicks alone otherwise).
void follow_solution(ShootState& state, std::int64_t elev, std::int64_t wind);

/// The Dial/Holdover rocker pressed: Dial puts the solution's clicks on the turrets, Holdover sets them to
/// 0; either way the truing turrets go back to 0.
void switch_mode(ShootState& state, bool dial, std::int64_t elev, std::int64_t wind);

/// The text of the velocity note while the adjustment is still the trued one; a note whose value was
/// changed since is dropped for good.
[[nodiscard]] std::optional<std::string> velocity_note(ShootState& state);
/// The same for the wind note (speed and direction).
[[nodiscard]] std::optional<std::string> wind_note(ShootState& state);

}  // namespace shoot_screen
}  // namespace vesk::ui
