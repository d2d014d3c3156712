#include "engine/input.h"

#include <cmath>

#include "engine/numeric.h"

namespace vesk::engine {
namespace {

// A custom curve must have at least two points, finite and strictly increasing Mach values and finite,
// positive drag coefficients.
bool drag_model_ok(const DragModel& m) {
    if (!m.is_custom()) return m.index() < kStandardDragCount;
    const auto& p = m.points;
    if (p.size() < 2) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (!is_finite(p[i].mach) || !is_finite_positive(p[i].cd)) return false;
        if (i > 0 && !(p[i - 1].mach < p[i].mach)) return false;
    }
    return true;
}

bool humidity_ok(double h) {
    return h >= 0.0 && h <= 1.0;
}

bool within(double v, double lo, double hi) {
    return v >= lo && v <= hi;  // false for NaN
}

bool twist_ok(double t) {
    return t == 0.0 || within(std::fabs(t), limits::kMinTwistM, limits::kMaxTwistM);
}

bool pressure_ok(double p) {
    return within(p, limits::kMinPressurePa, limits::kMaxPressurePa);
}

// Highest firing point the air model covers (the troposphere).
constexpr double kMaxAltitudeM = 11000.0;

}  // namespace

std::expected<void, SolverError> ShotInput::validate() const {
    const auto bad = [](std::string_view field) { return std::unexpected(SolverError(InvalidInput{field})); };

    // The first fourteen checks, in this order, are the long-standing gate; callers rely on which field is
    // named first when several are wrong.
    if (!is_finite(rifle.sight_height_m)) return bad("rifle.sight_height_m");
    if (!is_finite_positive(rifle.zero_distance_m)) return bad("rifle.zero_distance_m");
    if (bullet.length_m && !within(*bullet.length_m, limits::kMinBulletLengthM, limits::kMaxBulletLengthM))
        return bad("bullet.length_m");
    if (!drag_model_ok(bullet.drag_model)) return bad("bullet.drag_model");
    if (!humidity_ok(atmosphere.humidity)) return bad("atmosphere.humidity");
    if (!(std::fabs(target.look_angle_rad) < 1.5)) return bad("target.look_angle_rad");
    if (!twist_ok(rifle.twist_m)) return bad("rifle.twist_m");
    if (!is_finite_positive(bullet.mass_kg)) return bad("bullet.mass_kg");
    if (!is_finite_positive(bullet.diameter_m)) return bad("bullet.diameter_m");
    if (!(bullet.muzzle_velocity_mps > 0.0 && bullet.muzzle_velocity_mps <= limits::kMaxMuzzleVelocityMps))
        return bad("bullet.muzzle_velocity_mps");
    if (!bullet.drag_model.is_custom() && !is_finite_positive(bullet.bc)) return bad("bullet.bc");
    if (!is_finite_positive(atmosphere.temperature_k)) return bad("atmosphere.temperature_k");
    if (!pressure_ok(atmosphere.pressure_pa)) return bad("atmosphere.pressure_pa");
    if (!is_finite_positive(target.distance_m)) return bad("target.distance_m");

    // Everything else that is flown gets the same rules: an altitude that is not a number would turn the
    // whole flight into NaN, and so would a zero atmosphere with no pressure.
    if (!is_finite(atmosphere.altitude_m)) return bad("atmosphere.altitude_m");
    if (zero_atmosphere) {
        const Atmosphere& z = *zero_atmosphere;
        if (!humidity_ok(z.humidity)) return bad("zero_atmosphere.humidity");
        if (!is_finite_positive(z.temperature_k)) return bad("zero_atmosphere.temperature_k");
        if (!pressure_ok(z.pressure_pa)) return bad("zero_atmosphere.pressure_pa");
        if (!is_finite(z.altitude_m) || z.altitude_m > kMaxAltitudeM)
            return bad("zero_atmosphere.altitude_m");
    }
    // A negative speed is a wind from the other side, and a zone ending at 0 m never applies: both fly.
    for (const WindZone& w : winds) {
        if (!is_finite(w.speed_mps)) return bad("winds.speed_mps");
        if (!is_finite(w.from_rad)) return bad("winds.from_rad");
        if (!(is_finite(w.until_m) && w.until_m >= 0.0)) return bad("winds.until_m");
    }
    if (bullet.powder_temp_k && !is_finite_positive(*bullet.powder_temp_k))
        return bad("bullet.powder_temp_k");
    if (const auto& s = bullet.powder_sensitivity_mps_per_k;
        s && !(std::fabs(*s) <= limits::kMaxPowderSensitivityMpsPerK)) {
        return bad("bullet.powder_sensitivity_mps_per_k");
    }
    return {};
}

std::expected<void, SolverError> check_finite(const Solution& s) {
    const std::pair<double, std::string_view> fields[] = {{s.elevation_rad, "solution.elevation_rad"},
                                                          {s.windage_rad, "solution.windage_rad"},
                                                          {s.time_s, "solution.time_s"},
                                                          {s.velocity_mps, "solution.velocity_mps"},
                                                          {s.mach, "solution.mach"},
                                                          {s.energy_j, "solution.energy_j"},
                                                          {s.drop_m, "solution.drop_m"},
                                                          {s.windage_m, "solution.windage_m"}};
    for (const auto& [v, name] : fields) {
        if (!is_finite(v)) return std::unexpected(SolverError(InvalidInput{name}));
    }
    return {};
}

std::expected<void, SolverError> check_finite(std::span<const Row> rows) {
    for (const Row& r : rows) {
        const std::pair<double, std::string_view> fields[] = {
            {r.range_m, "row.range_m"},  {r.time_s, "row.time_s"}, {r.speed_mps, "row.speed_mps"},
            {r.mach, "row.mach"},        {r.drop_m, "row.drop_m"}, {r.windage_m, "row.windage_m"},
            {r.energy_j, "row.energy_j"}};
        for (const auto& [v, name] : fields) {
            if (!is_finite(v)) return std::unexpected(SolverError(InvalidInput{name}));
        }
    }
    return {};
}

}  // namespace vesk::engine
