#include "api/field_words.h"

#include <fmt/format.h>

#include <array>
#include <utility>
#include <variant>

#include "api/profile_fields.h"
#include "engine/input.h"
#include "engine/unit_constants.h"

namespace vesk::api {

// A powder sensitivity in m/s per kelvin, in velocity unit per temperature degree of `u`.
double sensitivity_from_si(double si, const DisplayUnits& u) {
    if (u.temperature == TempUnit::f) si /= kFahrenheitPerKelvin;
    if (u.velocity == SpeedUnit::fps) si /= kMetresPerFoot;
    return si;
}

// The form's unit of `q` as the words of a sentence ("inches", "feet per second"): a bare "in" after a
// number reads as a preposition, and "inHg" means nothing to many shooters.
std::string_view unit_words(Quantity q, const DisplayUnits& u) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kWords{{
        {"°F", "degrees Fahrenheit"},
        {"°C", "degrees Celsius"},
        {"ft", "feet"},
        {"m", "metres"},
        {"in", "inches"},
        {"mm", "millimetres"},
        {"yd", "yards"},
        {"fps", "feet per second"},
        {"m/s", "metres per second"},
        {"mph", "miles per hour"},
        {"km/h", "kilometres per hour"},
        {"inHg", "inches of mercury"},
        {"hPa", "hectopascals"},
        {"mmHg", "millimetres of mercury"},
        {"gr", "grains"},
        {"g", "grams"},
    }};
    const std::string_view symbol = u.label(q);
    for (const auto& [shown, words] : kWords) {
        if (shown == symbol) return words;
    }
    return symbol;
}

// A powder sensitivity's unit in words: "feet per second per degree Fahrenheit".
std::string sensitivity_words(const DisplayUnits& u) {
    return fmt::format("{} per degree {}", unit_words(Quantity::Velocity, u),
                       u.temperature == TempUnit::f ? "Fahrenheit" : "Celsius");
}

// A range of the solver in the form's unit of `q`: "0.0004 to 393.7008 inches".
std::string range_text(Quantity q, const DisplayUnits& u, double lo_si, double hi_si) {
    return fmt::format("{} to {} {}", num(4, from_si(q, u, lo_si)), num(4, from_si(q, u, hi_si)),
                       unit_words(q, u));
}

// Absolute zero in the form's temperature unit: "-459.67 degrees Fahrenheit".
std::string absolute_zero_text(const DisplayUnits& u) {
    return fmt::format("{} {}", num(2, from_si(Quantity::Temperature, u, 0.0)),
                       unit_words(Quantity::Temperature, u));
}

// The form's label of each value the solver checks, for a refusal that has no sentence of its own.
std::string_view solver_field_label(std::string_view field) {
    for (const ProfileField& f : kProfileFields) {
        if (!f.solver_key.empty() && f.solver_key == field) return f.said();
    }
    if (field.starts_with("winds.")) return "Wind";
    return "A value";
}

// A solver refusal that the form's own rules let through (a number too large for its field, mostly),
// said as the form says its own: the field's label, in the form's units, with the range allowed.
std::optional<std::string> solver_sentence(const engine::SolverError& e, const DisplayUnits& u) {
    const auto* invalid = std::get_if<engine::InvalidInput>(&e.value);
    if (invalid == nullptr) return std::nullopt;
    namespace limits = engine::limits;
    const std::string_view field = invalid->field;
    if (field == "rifle.twist_m") {
        return fmt::format("Twist must be 0 or from {}",
                           range_text(Quantity::Length, u, limits::kMinTwistM, limits::kMaxTwistM));
    }
    if (field == "bullet.length_m") {
        return fmt::format(
            "Bullet length must be from {}",
            range_text(Quantity::Length, u, limits::kMinBulletLengthM, limits::kMaxBulletLengthM));
    }
    if (field == "atmosphere.pressure_pa" || field == "zero_atmosphere.pressure_pa") {
        return fmt::format("{} at the rifle must be from {}",
                           field.starts_with("zero") ? "Zero pressure" : "Pressure",
                           range_text(Quantity::Pressure, u, limits::kMinPressurePa, limits::kMaxPressurePa));
    }
    if (field == "bullet.muzzle_velocity_mps") {
        return fmt::format("Muzzle velocity must be more than 0 and at most {} {}",
                           num(4, from_si(Quantity::Velocity, u, limits::kMaxMuzzleVelocityMps)),
                           unit_words(Quantity::Velocity, u));
    }
    if (field == "bullet.powder_sensitivity_mps_per_k") {
        return fmt::format("Powder sensitivity must be from -{0} to {0} {1}",
                           num(4, sensitivity_from_si(limits::kMaxPowderSensitivityMpsPerK, u)),
                           sensitivity_words(u));
    }
    if (field == "zero_atmosphere.altitude_m") {
        // The top of the troposphere, where the solver's air model ends.
        return fmt::format("Zero altitude must be at most {} {}",
                           num(4, from_si(Quantity::Altitude, u, 11'000.0)),
                           unit_words(Quantity::Altitude, u));
    }
    if (field == "bullet.drag_model") {
        return "The custom drag curve needs at least two points, with Mach rising from row to row and every "
               "Cd more than 0";
    }
    if (field.ends_with("temperature_k") || field == "bullet.powder_temp_k") {
        return fmt::format("{} must be above absolute zero ({})", solver_field_label(field),
                           absolute_zero_text(u));
    }
    if (field.ends_with("humidity")) {
        return fmt::format("{} must be from 0 to 100 percent", solver_field_label(field));
    }
    if (field == "target.look_angle_rad") return "Shot angle must be less than 85°";
    // The rest are values that must be numbers above 0 (or, for an altitude or a wind, numbers at all).
    if (field.ends_with("altitude_m") || field == "rifle.sight_height_m" || field.starts_with("winds.")) {
        return fmt::format("{} is not a number the solver can use", solver_field_label(field));
    }
    return fmt::format("{} must be more than 0", solver_field_label(field));
}

}  // namespace vesk::api
