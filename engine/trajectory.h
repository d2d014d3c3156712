#pragma once
// Point-mass flight of the bullet (gravity, drag in moving air, spin drift), integrated with a fixed-step
// fourth-order Runge-Kutta method, and the operations built on it: rows at requested distances, zeroing
// and one shot's solution.

#include <span>
#include <vector>

#include "engine/error.h"
#include "engine/input.h"

namespace vesk::engine {

/// Integration step of every flight, s.
inline constexpr double time_step_s = 0.0025;
/// Zeroing gives up after this many passes.
inline constexpr std::uint32_t zero_passes = 40;

/// Flies the bullet of `input` (its rifle and bullet) in `air` with `winds`, from the bore angle
/// `bore_angle_rad` above the horizontal, and returns one row per requested line-of-sight distance in the
/// order requested. Does not validate the input.
[[nodiscard]] SolverResult<std::vector<Row>> fly(const ShotInput& input, const Atmosphere& air,
                                                 std::span<const WindZone> winds,
                                                 std::span<const double> distances_m, double look_angle_rad,
                                                 double bore_angle_rad);

/// Rows at `distances_m`, flown in the input's own atmosphere, winds and look angle. Does not validate.
[[nodiscard]] SolverResult<std::vector<Row>> trajectory(const ShotInput& input,
                                                        std::span<const double> distances_m,
                                                        double bore_angle_rad);

/// The bore angle above the horizontal that zeroes the rifle: level, in still air, in the zero atmosphere
/// (else the atmosphere). Does not validate.
[[nodiscard]] SolverResult<double> zero_elevation(const ShotInput& input);

/// One shot: validation, zeroing, then the flight to the target.
[[nodiscard]] SolverResult<Solution> solve(const ShotInput& input);

}  // namespace vesk::engine
