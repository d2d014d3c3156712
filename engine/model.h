#pragma once
// Custom drag curves from ballistic coefficients: banded BCs turned into a (Mach, Cd) table on a standard
// table's Mach grid, and BCs fitted to chronograph readings at two or more distances.

#include <span>
#include <vector>

#include "engine/drag.h"
#include "engine/error.h"
#include "engine/input.h"

namespace vesk::engine {

/// A ballistic coefficient (lb/in^2, referred to a standard table) valid at a Mach number.
struct BcAt {
    double mach = 0.0;
    double bc = 0.0;
    friend bool operator==(const BcAt&, const BcAt&) = default;
};

/// A chronograph reading: measured speed at a distance from the muzzle.
struct VelocityAt {
    double distance_m = 0.0;
    double velocity_mps = 0.0;
    friend bool operator==(const VelocityAt&, const VelocityAt&) = default;
};

/// Farthest reading distance `bc_from_velocities` accepts, far beyond any chronograph or radar. The fit
/// flies every gap 82 times in half-metre steps, so a mistyped distance (1e9 m) would otherwise keep the
/// caller busy for hours; at this limit the fit takes about a tenth of a second.
inline constexpr double kMaxReadingDistanceM = 5000.0;

/// The (Mach, Cd) table of a bullet whose BC against `reference` varies with Mach as `points` say; it has
/// the reference table's Mach grid. Errors: "model.reference" (`Custom`), "model.mass", "model.diameter",
/// "model.bc_points" (none, not finite and positive, or a repeated Mach).
[[nodiscard]] SolverResult<std::vector<MachCd>> cd_from_bc(DragKind reference, std::span<const BcAt> points,
                                                           double mass_kg, double diameter_m);

/// One BC (against `reference`) per neighbouring pair of readings, sorted by distance, each at the Mach of
/// the pair's mean speed. Errors: "model.reference", "model.atmosphere", "model.readings" (fewer than two,
/// a bad number, a distance beyond `kMaxReadingDistanceM`, a speed that does not drop with distance, or a
/// pair no BC from 0.01 to 5 explains).
[[nodiscard]] SolverResult<std::vector<BcAt>> bc_from_velocities(DragKind reference, const Atmosphere& air,
                                                                 std::span<const VelocityAt> readings);

/// The BC at `mach` from points sorted by Mach: held at the ends, linear in between.
[[nodiscard]] double bc_at(std::span<const BcAt> sorted_points, double mach);

namespace model {

/// Speed after `distance_m` of straight, level flight without gravity in still air, starting at
/// `velocity_mps`: RK4 over distance in steps of about half a metre.
[[nodiscard]] double fly(const Pchip& curve, double density_ratio, double speed_of_sound_mps, double bc,
                         double velocity_mps, double distance_m);

}  // namespace model

}  // namespace vesk::engine
