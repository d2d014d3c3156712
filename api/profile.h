// The profile record: one rifle-and-load setup with its scope, bullet, today's conditions and the
// conditions of zeroing, in SI units. Its conversion to solver input, its check, and its JSON form.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/error.h"
#include "engine/input.h"

namespace vesk::api {

namespace json {
struct Value;
}
struct DisplayUnits;

/// The only record layout this program makes and reads.
inline constexpr std::uint32_t kProfileSchemaVersion = 1;

enum class AngleUnit { mil, moa };
enum class FocalPlane { first, second };
enum class PressureKind { station, sea_level };

struct RifleSettings {
    std::string name;
    double sight_height_m = 0;
    double twist_m = 0;  // m per turn; negative for a left-hand twist
    double zero_distance_m = 0;
    std::string make;
    std::string model;
    std::string barrel_length;  // as typed, not a number
    std::string muzzle_device;
    friend bool operator==(const RifleSettings&, const RifleSettings&) = default;
};

struct ScopeSettings {
    AngleUnit units = AngleUnit::mil;
    double click_rad = 0;
    FocalPlane focal_plane = FocalPlane::first;
    std::optional<std::string> reticle;
    friend bool operator==(const ScopeSettings&, const ScopeSettings&) = default;
};

/// A standard drag table, or a custom (Mach, Cd) curve with the name of the bullet model it came from.
struct DragModelSetting {
    enum class Kind { G1, G7, G2, G5, G6, G8, GL, GS, RA4, GA, Custom };

    Kind kind = Kind::G7;
    std::vector<std::pair<double, double>> points;  // (Mach, Cd) in the order given; Custom only
    std::optional<std::string> model;               // Custom only

    [[nodiscard]] static DragModelSetting standard(Kind k) { return DragModelSetting{k, {}, std::nullopt}; }
    [[nodiscard]] static DragModelSetting custom(std::vector<std::pair<double, double>> pts,
                                                 std::optional<std::string> model_name = std::nullopt) {
        return DragModelSetting{Kind::Custom, std::move(pts), std::move(model_name)};
    }
    [[nodiscard]] bool is_custom() const { return kind == Kind::Custom; }

    /// Short code: "G1" … "GA" for the standard tables, "Custom" for a custom curve.
    [[nodiscard]] std::string_view code() const;

    friend bool operator==(const DragModelSetting&, const DragModelSetting&) = default;
};

struct BulletSettings {
    std::string name;
    double mass_kg = 0;
    double diameter_m = 0;
    std::optional<double> length_m;
    DragModelSetting drag_model;
    double bc = 0;  // lb/in²; carried but not used with a custom curve
    double muzzle_velocity_mps = 0;
    std::optional<double> powder_temp_k;
    std::optional<double> powder_sensitivity_mps_per_k;
    friend bool operator==(const BulletSettings&, const BulletSettings&) = default;
};

struct AtmosphereSettings {
    double temperature_k = 0;
    double pressure_pa = 0;  // as read; see `pressure_kind`
    PressureKind pressure_kind = PressureKind::station;
    double humidity = 0;  // fraction 0–1
    double altitude_m = 0;
    friend bool operator==(const AtmosphereSettings&, const AtmosphereSettings&) = default;

    /// The station pressure: a sea-level reading reduced to this record's altitude.
    [[nodiscard]] double station_pressure_pa() const;
    /// The solver's atmosphere for this record.
    [[nodiscard]] engine::Atmosphere to_atmosphere() const;
};

struct WindSetting {
    double speed_mps = 0;
    double from_rad = 0;  // where it comes from, clockwise from the line of fire
    double until_m = 0;
    friend bool operator==(const WindSetting&, const WindSetting&) = default;
};

struct Conditions {
    AtmosphereSettings atmosphere;
    std::optional<AtmosphereSettings> zero_atmosphere;
    std::vector<WindSetting> wind;
    double target_distance_m = 0;  // 0 when the profile names no target distance
    double look_angle_rad = 0;
    friend bool operator==(const Conditions&, const Conditions&) = default;
};

/// Why a profile can't be used.
struct ProfileError {
    struct UnsupportedVersion {
        std::uint32_t version = 0;
        friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
    };
    struct NoName {
        friend bool operator==(const NoName&, const NoName&) = default;
    };
    struct NoZeroConditions {
        friend bool operator==(const NoZeroConditions&, const NoZeroConditions&) = default;
    };
    /// A value the profile form would refuse, or one its workbook can't hold so that it would read back as
    /// something the form refuses, told in the form's own sentence ("Click value must be more than 0").
    struct FormRule {
        std::string sentence;
        friend bool operator==(const FormRule&, const FormRule&) = default;
    };

    std::variant<UnsupportedVersion, NoName, NoZeroConditions, engine::SolverError, FormRule> value;

    /// "profile schema version 2 is not supported (this app reads 1)", "profile has no name",
    /// "profile has no zero conditions", the solver error's own text, or the form's sentence.
    [[nodiscard]] std::string text() const;
    /// The same, with the units of a solver refusal's range in `units` (the folder's, where a stored profile
    /// is listed) rather than the first units.
    [[nodiscard]] std::string text_in(const DisplayUnits& units) const;

    friend bool operator==(const ProfileError&, const ProfileError&) = default;
};

struct Profile {
    std::uint32_t schema_version = kProfileSchemaVersion;
    std::string name;
    std::string gun_no;
    std::string note;
    RifleSettings rifle;
    ScopeSettings scope;
    BulletSettings bullet;
    Conditions conditions;

    friend bool operator==(const Profile&, const Profile&) = default;

    /// The solver input for this profile's own conditions (sea-level pressures reduced to station pressure).
    [[nodiscard]] engine::ShotInput to_shot_input() const;

    /// Whether the profile can be used: version, name, zero conditions, the solver's own check (a target
    /// distance of 0 is checked as 100 m), then the rules of the profile form, so that every profile that
    /// passes can be saved as a workbook that reads back: a click value above 0, a shot angle under 85°, a
    /// powder sensitivity only with its powder temperature, numbers the workbook can hold, and texts without
    /// control characters.
    [[nodiscard]] std::expected<void, ProfileError> validate() const;

    /// True when the two profiles are equal apart from their zero atmospheres.
    [[nodiscard]] bool only_zero_differs(const Profile& other) const;

    /// The JSON value form of the record (keys in declared order), on which the comparison works.
    [[nodiscard]] nlohmann::ordered_json to_json_value() const;

    /// Reads a profile from the bytes of a UTF-8 JSON document. The error text names what was wrong and
    /// ends with the line and column where reading stopped. Does not validate.
    [[nodiscard]] static std::expected<Profile, std::string> from_json(std::string_view text);

    /// Reads a profile from a JSON value parsed earlier (a repeated key there kept its last value).
    [[nodiscard]] static std::expected<Profile, std::string> from_json_value(const nlohmann::json& value);
    [[nodiscard]] static std::expected<Profile, std::string> from_json_value(
        const nlohmann::ordered_json& value);
    /// Reads a profile from a value of the strict reader; errors carry its positions when it has them.
    [[nodiscard]] static std::expected<Profile, std::string> from_json_value(const json::Value& value);
};

/// The solver's drag model for a profile's drag setting (a custom curve's model name is dropped).
[[nodiscard]] engine::DragModel to_engine_drag(const DragModelSetting& setting);

/// Stored texts of the enumerations ("mil", "first", "sea_level", "g_l", …).
[[nodiscard]] std::string_view json_name(AngleUnit u);
[[nodiscard]] std::string_view json_name(FocalPlane p);
[[nodiscard]] std::string_view json_name(PressureKind k);
[[nodiscard]] std::string_view json_name(DragModelSetting::Kind k);

}  // namespace vesk::api
