#pragma once
// Point-mass flight of the bullet (gravity, drag in moving air, spin drift), integrated with a fixed-step
// fourth-order Runge-Kutta method, and the operations built on it: rows at requested distances, zeroing
// and one shot's solution.

#include <memory>
#include <span>
#include <vector>

#include "engine/error.h"
#include "engine/input.h"

namespace vesk::engine {

/// Integration step of every flight, s.
inline constexpr double kTimeStepS = 0.0025;
/// Zeroing gives up after this many passes.
inline constexpr std::uint32_t kZeroPasses = 40;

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

/// A trajectory flown on demand, for callers that decide from the first rows how much farther to fly:
/// `rows` with d1, then with d2, gives the rows that `trajectory` gives for d1 followed by d2, flown once.
class FlightPath {
  public:
    /// The flight of `input` in its own atmosphere, winds and look angle at `bore_angle_rad`; fails as
    /// `trajectory` does before it flies. Does not validate.
    [[nodiscard]] static SolverResult<FlightPath> make(const ShotInput& input, double bore_angle_rad);

    /// Rows at `distances_m`, flying on from where the last call stopped. After an error the flight is over
    /// and every later call gives that error.
    [[nodiscard]] SolverResult<std::vector<Row>> rows(std::span<const double> distances_m);

    FlightPath(FlightPath&&) noexcept;
    FlightPath& operator=(FlightPath&&) noexcept;
    ~FlightPath();

  private:
    struct Progress;
    explicit FlightPath(std::unique_ptr<Progress> progress);
    std::unique_ptr<Progress> progress_;
};

/// The bore angle above the horizontal that zeroes the rifle: level, in still air, in the zero atmosphere
/// (else the atmosphere). Does not validate.
[[nodiscard]] SolverResult<double> zero_elevation(const ShotInput& input);

/// The solution `solve` makes of the row flown to a target `distance_m` away; not checked.
[[nodiscard]] Solution solution_at(const Row& row, double distance_m);

/// One shot: validation, zeroing, then the flight to the target.
[[nodiscard]] SolverResult<Solution> solve(const ShotInput& input);

/// `solve` for a shot whose zero angle is known already: `zero_rad` is what `zero_elevation` gave for this
/// input, or for one that differs from it only in the target and the winds (a search over today's wind
/// zeroes once). The same solution to the bit as `solve`, without the zeroing.
[[nodiscard]] SolverResult<Solution> solve_zeroed(const ShotInput& input, double zero_rad);

}  // namespace vesk::engine
