// One shot of the Shoot screen: the profile's input with today's distance, wind, velocity adjustment and
// a moving target's lead.
#pragma once

#include "api/profile.h"
#include "engine/solve.h"

namespace vesk::api {

/// What the shooter changes on the Shoot screen without touching the profile.
struct Shot {
    double distance_m = 0;      ///< to the target, along the line of sight
    double wind_speed_mps = 0;  ///< today's wind; 0 or less is still air
    double wind_from_deg = 0;  ///< where it blows from, clockwise from the line of fire (90 = from the right)
    double velocity_factor = 1;   ///< multiplies the profile's muzzle velocity
    double target_speed_mps = 0;  ///< sideways speed of the target, positive = moving right

    /// The profile's solver input with this shot's distance, velocity factor and wind (one zone, or none).
    [[nodiscard]] engine::ShotInput input(const Profile& profile) const;

    /// Refuses the shot's own numbers that can't be flown: a wind speed that is not a number
    /// ("shot.wind_speed_mps") and a target speed that is not a number or beyond
    /// `engine::limits::kMaxTargetSpeedMps` ("shot.target_speed_mps"). The rest is `ShotInput::validate`'s.
    [[nodiscard]] std::expected<void, engine::SolverError> check() const;

    /// The solution with the lead for a moving target added to the windage; `check` first.
    [[nodiscard]] engine::SolverResult<engine::Solution> solve(const Profile& profile) const;

    /// `solve` with the zero angle known already (`engine::solve_zeroed`): the same solution to the bit.
    [[nodiscard]] engine::SolverResult<engine::Solution> solve_zeroed(const Profile& profile,
                                                                      double zero_rad) const;

    /// The solver's solution of this shot with the lead added to the windage, as `solve` gives it.
    [[nodiscard]] engine::SolverResult<engine::Solution> with_lead(engine::Solution solution) const;

    /// The lead angle for a solution of this shot: atan(target speed x time of flight / distance).
    [[nodiscard]] double lead_of(const engine::Solution& solution) const;

    friend bool operator==(const Shot&, const Shot&) = default;
};

/// The lead angle for a target speed over a time of flight at a distance; 0 without speed or distance.
[[nodiscard]] double lead_angle(double target_speed_mps, double time_s, double distance_m);

/// The target speed (m/s) for the lead slider's position -1 ... 1: exponential, fine near the middle, the
/// ends giving 30 mph either way.
[[nodiscard]] double lead_speed_at(double position);

}  // namespace vesk::api
