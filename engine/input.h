#pragma once
// The values exchanged with the solver: its input `ShotInput` with its parts, the drag-model choice with
// the catalogue of standard codes, one trajectory `Row` and one shot's `Solution`. All quantities are SI
// (metres, kilograms, seconds, kelvin, pascals, radians; humidity as a fraction 0-1; BC in lb/in^2).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.h"

namespace vesk::engine {

/// The ten standard drag tables, then a custom curve. The order is the table index.
enum class DragKind : std::uint8_t { G1, G7, G2, G5, G6, G8, GL, GS, RA4, GA, Custom };

/// Number of standard drag tables (every `DragKind` before `Custom`).
inline constexpr std::size_t kStandardDragCount = 10;

/// One point of a drag curve.
struct MachCd {
    double mach = 0.0;
    double cd = 0.0;
    friend bool operator==(const MachCd&, const MachCd&) = default;
};

/// A standard drag table, or a custom (Mach, Cd) curve. `points` is used only when `kind` is `Custom`.
struct DragModel {
    DragKind kind = DragKind::G1;
    std::vector<MachCd> points;

    [[nodiscard]] static DragModel standard(DragKind k) { return DragModel{k, {}}; }
    [[nodiscard]] static DragModel custom(std::vector<MachCd> pts) {
        return DragModel{DragKind::Custom, std::move(pts)};
    }
    [[nodiscard]] bool is_custom() const { return kind == DragKind::Custom; }
    /// Table index 0-9 of a standard kind; `kStandardDragCount` for `Custom`.
    [[nodiscard]] std::size_t index() const { return static_cast<std::size_t>(kind); }

    friend bool operator==(const DragModel&, const DragModel&) = default;
};

/// One catalogue entry: a standard drag table's code and what it suits.
struct DragModelInfo {
    std::string_view code;             ///< "G1", "G7", ... "GA"
    std::string_view reference_shape;  ///< description of the reference projectile
    std::string_view best_for;         ///< the bullets it suits
    std::size_t index = 0;             ///< table index 0-9
    DragKind kind = DragKind::G1;
};

/// The ten catalogue entries in table order (G1, G7, G2, G5, G6, G8, GL, GS, RA4, GA).
[[nodiscard]] std::span<const DragModelInfo> drag_catalogue();

/// The entry whose code matches `text`, trimmed of white space and compared without regard to ASCII letter
/// case; nothing for any other text, "Custom" included.
[[nodiscard]] std::optional<DragModelInfo> by_code(std::string_view text);

/// The code of a kind ("G7"); "Custom" for the custom curve.
[[nodiscard]] std::string_view drag_code(DragKind kind);

struct RifleInput {
    double sight_height_m = 0.0;   ///< optical axis above the bore axis
    double twist_m = 0.0;          ///< m per turn; + right-hand, - left-hand, 0 = no spin drift
    double zero_distance_m = 0.0;  ///< distance at which the sight is zeroed
    friend bool operator==(const RifleInput&, const RifleInput&) = default;
};

struct BulletInput {
    double mass_kg = 0.0;
    double diameter_m = 0.0;
    std::optional<double> length_m;  ///< absent: no spin drift
    DragModel drag_model;
    double bc = 0.0;  ///< lb/in^2, referred to the standard table; ignored for a custom curve
    double muzzle_velocity_mps = 0.0;                    ///< as measured at `powder_temp_k`
    std::optional<double> powder_temp_k;                 ///< temperature the velocity was measured at
    std::optional<double> powder_sensitivity_mps_per_k;  ///< velocity change per kelvin
    friend bool operator==(const BulletInput&, const BulletInput&) = default;
};

struct Atmosphere {
    double temperature_k = 0.0;
    double pressure_pa = 0.0;  ///< station (absolute) pressure
    double humidity = 0.0;     ///< relative humidity, fraction 0-1
    double altitude_m = 0.0;   ///< at most 11,000 m can be flown
    friend bool operator==(const Atmosphere&, const Atmosphere&) = default;
};

/// ICAO standard air at sea level: 15 C, 1013.25 hPa, dry.
[[nodiscard]] constexpr Atmosphere standard_atmosphere() {
    return Atmosphere{288.15, 101325.0, 0.0, 0.0};
}

/// Wind that applies while the bullet's downrange distance is below `until_m`; the first such zone in list
/// order wins.
struct WindZone {
    double speed_mps = 0.0;
    double from_rad =
        0.0;  ///< where it blows from, clockwise from the line of fire: 0 headwind, pi/2 from the right
    double until_m = 0.0;
    friend bool operator==(const WindZone&, const WindZone&) = default;
};

struct TargetInput {
    double distance_m = 0.0;      ///< along the line of sight
    double look_angle_rad = 0.0;  ///< line of sight above the horizontal (uphill positive)
    friend bool operator==(const TargetInput&, const TargetInput&) = default;
};

/// The physically meaningful ranges that `ShotInput::validate` holds a shot to, beyond finite and positive;
/// outside them the formulas give numbers that mean nothing, or overflow.
namespace limits {
/// Rifling from 1 turn in 0.01 mm to 1 turn in 10 m; 0 is no spin. Barrels run from about 1:3 in to 1:72 in;
/// the lower end keeps every twist the profile form writes (down to 0.001 in), and below it the stability
/// formula soon overflows.
inline constexpr double kMinTwistM = 1e-5;
inline constexpr double kMaxTwistM = 10.0;
/// From a 1 mm flechette to a 2 m naval shell.
inline constexpr double kMinBulletLengthM = 0.001;
inline constexpr double kMaxBulletLengthM = 2.0;
/// Station pressure from 10 kPa (22.6 kPa at the 11,000 m ceiling of the air model, less on a cold day) to
/// 200 kPa (about 150 kPa at the bottom of the deepest mine).
inline constexpr double kMinPressurePa = 10'000.0;
inline constexpr double kMaxPressurePa = 200'000.0;
/// Muzzle velocity, after the powder correction, up to 10 km/s (light-gas guns reach about 7 km/s).
inline constexpr double kMaxMuzzleVelocityMps = 10'000.0;
/// Powder sensitivity up to 100 m/s per kelvin either way (real powders stay below 3).
inline constexpr double kMaxPowderSensitivityMpsPerK = 100.0;
/// Sideways target speed up to 340 m/s either way: nothing a rifle leads moves faster than sound.
inline constexpr double kMaxTargetSpeedMps = 340.0;
}  // namespace limits

/// Everything the solver needs for one shot.
struct ShotInput {
    RifleInput rifle;
    BulletInput bullet;
    Atmosphere atmosphere;                      ///< the air of the shot
    std::optional<Atmosphere> zero_atmosphere;  ///< the air of zeroing; absent = `atmosphere`
    std::vector<WindZone> winds;
    TargetInput target;

    /// Checks every field and reports the first bad one as `InvalidInput` with its dotted name
    /// ("rifle.sight_height_m", "zero_atmosphere.pressure_pa", "winds.speed_mps", ...). Numbers must be
    /// finite and inside the ranges of `limits`. A wind zone may have a negative speed (wind from the other
    /// side) and an `until_m` of 0 (it never applies). What the ranges leave open (a huge mass, say) is
    /// caught by `check_finite` on the result.
    [[nodiscard]] std::expected<void, SolverError> validate() const;

    friend bool operator==(const ShotInput&, const ShotInput&) = default;
};

/// One point of a flown trajectory at a requested distance.
struct Row {
    double range_m = 0.0;    ///< the requested line-of-sight distance
    double time_s = 0.0;     ///< time of flight
    double speed_mps = 0.0;  ///< speed over ground
    double mach = 0.0;       ///< speed / local speed of sound
    double drop_m = 0.0;     ///< offset from the line of sight, perpendicular to it, positive above
    double windage_m = 0.0;  ///< sideways offset including spin drift, positive right
    double energy_j = 0.0;
    friend bool operator==(const Row&, const Row&) = default;
};

/// One shot's corrections and its numbers at the target.
struct Solution {
    double elevation_rad = 0.0;  ///< positive = aim up
    double windage_rad = 0.0;    ///< positive = aim right
    double time_s = 0.0;
    double velocity_mps = 0.0;
    double mach = 0.0;
    double energy_j = 0.0;
    double drop_m = 0.0;
    double windage_m = 0.0;
    friend bool operator==(const Solution&, const Solution&) = default;
};

/// Success when every number of a solution is finite, else `InvalidInput` naming the first that is not
/// ("solution.windage_m"). The solver checks each result with it before returning it.
[[nodiscard]] std::expected<void, SolverError> check_finite(const Solution& solution);

/// The same for trajectory rows ("row.drop_m").
[[nodiscard]] std::expected<void, SolverError> check_finite(std::span<const Row> rows);

}  // namespace vesk::engine
