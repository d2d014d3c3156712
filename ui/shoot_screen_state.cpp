/*
 * Holds the rules that link the Shoot screen's inputs to a firing solution and the solution to the
 * dialled turrets. fire() builds a shot from the state, solves it and converts the angles to
 * clicks; refusal_text() explains a firing without a solution. follow_solution() and switch_mode()
 * write those clicks into the state and share last_auto_dial to know what was dialled
 * automatically. The notes and the toast are kept in the state too, each with the value or time
 * that decides how long it is shown.
 */
#include "ui/shoot_screen_state.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <variant>

#include "api/field_words.h"
#include "api/form.h"
#include "engine/numeric.h"
#include "engine/unit_constants.h"

namespace vesk::ui {

void ShootState::flash(std::string text) {
    // ImGui::GetTime needs a current context, so without one the toast is stamped 0.
    flash_at(std::move(text), ImGui::GetCurrentContext() != nullptr ? ImGui::GetTime() : 0.0);
}

void ShootState::flash_at(std::string text, double now_s) {
    toast = Toast{std::move(text), now_s};
}

namespace shoot_screen {

double angle_unit(bool moa) {
    return moa ? kRadiansPerMoa : kRadiansPerMil;
}

// The click must not be zero. An angle of 0.00124 rad with a click of 0.0001 rad is 12.4 and gives
// 12 clicks.
std::int64_t clicks_of(double angle_rad, double click_rad) {
    return engine::saturating_round<std::int64_t>(angle_rad / click_rad);
}

api::Shot shot_of(const ShootState& state) {
    api::Shot shot;
    shot.distance_m = state.distance_m;
    shot.wind_speed_mps = state.wind_speed_mps;
    shot.wind_from_deg = state.wind_from_deg;
    // The adjustment is a percentage of the muzzle velocity: -5 gives a factor of 0.95.
    shot.velocity_factor = 1 + state.velocity_adjust_pct / 100;
    shot.target_speed_mps = api::lead_speed_at(state.lead_position);
    return shot;
}

Firing fire(const ShootState& state, const api::Profile& profile) {
    Firing firing{shot_of(state), std::unexpected(engine::SolverError::invalid_input("target.distance_m"))};
    // Written as a negation so that NaN is refused along with distances under 1 m. The error set
    // above is then the result, and the clicks and lead keep their defaults.
    if (!(state.distance_m >= 1)) return firing;
    firing.solution = firing.shot.solve(profile);
    if (!firing.solution) return firing;
    const engine::Solution& solution = *firing.solution;
    const double click = profile.scope.click_rad;
    firing.lead_rad = firing.shot.lead_of(solution);
    firing.elev = clicks_of(solution.elevation_rad, click);
    // The lead is taken out before rounding, so the turret carries only the rest of the windage.
    // With 0.0030 rad of windage, 0.0020 rad of lead and a click of 0.0001 rad, this gives 10
    // clicks.
    firing.wind = clicks_of(solution.windage_rad - firing.lead_rad, click);
    return firing;
}

std::string refusal_text(const Firing& firing, const api::Profile& profile, const api::DisplayUnits& units) {
    if (firing.solution) return {};
    const engine::SolverError& error = firing.solution.error();
    if (error.is_invalid_input()) return error.text();
    // The solver zeroes first: a zero it can't reach fails every shot, whatever the target's distance.
    if (auto zero = api::zero_problem(firing.shot.input(profile), units)) return *std::move(zero);
    if (const auto* beyond = std::get_if<engine::BeyondMaxRange>(&error.value)) {
        const auto distance = [&](double m) {
            return fmt::format("{} {}", api::shown::kTargetDistance.show(m, units),
                               api::unit_words(api::Quantity::Distance, units));
        };
        return fmt::format("Target at {} is beyond the bullet's reach ({})", distance(beyond->target_m),
                           distance(beyond->max_m));
    }
    return error.text();
}

void follow_solution(ShootState& state, std::int64_t elev, std::int64_t wind) {
    if (!state.dial_mode) return;
    const std::pair<std::int64_t, std::int64_t> solution{elev, wind};
    // Dials only when the solution's clicks have changed, so turns made by hand survive the frames
    // between. If 12 was dialled and the user turns to 14, it stays 14 until the solution moves;
    // then both turrets are set again, even if only one value changed.
    if (state.last_auto_dial == solution) return;
    state.dialed_elev = elev;
    state.dialed_wind = wind;
    state.last_auto_dial = solution;
}

void switch_mode(ShootState& state, bool dial, std::int64_t elev, std::int64_t wind) {
    state.dial_mode = dial;
    if (state.dial_mode) {
        state.dialed_elev = elev;
        state.dialed_wind = wind;
        // Recording the pair keeps the next follow_solution() from dialling the same solution
        // again over a turn made by hand.
        state.last_auto_dial = std::pair{elev, wind};
    } else {
        // In holdover the dialling turrets go to zero, so the whole solution is left to be held.
        state.dialed_elev = 0;
        state.dialed_wind = 0;
        state.last_auto_dial.reset();
    }
    state.truing_elev = 0;
    state.truing_wind = 0;
}

std::optional<std::string> velocity_note(ShootState& state) {
    if (!state.velocity_note) return std::nullopt;
    // The note belongs to the adjustment it was made for. Once the input moves away it is deleted,
    // so returning to the old value does not bring it back.
    if (std::abs(state.velocity_note->adjust_pct - state.velocity_adjust_pct) >= kSameInput) {
        state.velocity_note.reset();
        return std::nullopt;
    }
    return state.velocity_note->text;
}

std::optional<std::string> wind_note(ShootState& state) {
    if (!state.wind_note) return std::nullopt;
    // A change of either speed or direction is enough to drop the note.
    if (std::abs(state.wind_note->speed_mps - state.wind_speed_mps) >= kSameInput ||
        std::abs(state.wind_note->from_deg - state.wind_from_deg) >= kSameInput) {
        state.wind_note.reset();
        return std::nullopt;
    }
    return state.wind_note->text;
}

}  // namespace shoot_screen
}  // namespace vesk::ui
