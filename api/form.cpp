#include "api/form.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "api/control_chars.h"
#include "api/field_words.h"
#include "api/i18n.h"
#include "api/strings.h"
#include "engine/input.h"
#include "engine/trajectory.h"
#include "engine/unit_constants.h"

namespace vesk::api {

// ---------------------------------------------------------------------------------------------------------
// The profile field table (api/profile_fields.h). A new field is a row here, in its place among the
// workbook's rows; a measured or fixed one also counts in `kSwitchedTexts` or `kBareTexts` (checked below).

namespace {

using Text = const std::string*;
using Value = std::optional<double>;

// A field's place in the JSON form: the record's member at the end of `path`, under `key` of `object`.
template <auto... path>
constexpr JsonPlace at(JsonObject object, std::string_view key) {
    return {.object = object,
            .key = key,
            .slot = [](Profile& p) -> JsonSlot { return &(p.*....*path); },
            .value = [](const Profile& p) -> JsonConstSlot { return &(p.*....*path); }};
}

// A member of today's atmosphere.
template <auto member>
constexpr JsonPlace in_air(std::string_view key) {
    return at<&Profile::conditions, &Conditions::atmosphere, member>(JsonObject::Atmosphere, key);
}

// A member of the zero atmosphere, reached in a record that has one.
template <auto member>
constexpr JsonPlace in_zero_air(std::string_view key) {
    return {.object = JsonObject::ZeroAtmosphere,
            .key = key,
            .slot = [](Profile& p) -> JsonSlot { return &((*p.conditions.zero_atmosphere).*member); },
            .value = [](const Profile& p) -> JsonConstSlot {
                return &((*p.conditions.zero_atmosphere).*member);
            }};
}

constexpr std::array<ProfileField, 40> kFieldRows{{
    {.section = "Profile",
     .label = "Profile name",
     .text = &ProfileForm::name,
     .profile_text = [](const Profile& p) -> Text { return &p.name; },
     .json = at<&Profile::name>(JsonObject::Profile, "name")},
    {.section = "Profile",
     .label = "Gun #",
     .text = &ProfileForm::gun_no,
     .profile_text = [](const Profile& p) -> Text { return &p.gun_no; },
     .json = at<&Profile::gun_no>(JsonObject::Profile, "gun_no").may_be_absent()},
    {.section = "Profile",
     .label = "Note",
     .text = &ProfileForm::note,
     .profile_text = [](const Profile& p) -> Text { return &p.note; },
     .json = at<&Profile::note>(JsonObject::Profile, "note").may_be_absent()},
    {.section = "Rifle",
     .label = "Rifle name",
     .text = &ProfileForm::rifle_name,
     .profile_text = [](const Profile& p) -> Text { return &p.rifle.name; },
     .json = at<&Profile::rifle, &RifleSettings::name>(JsonObject::Rifle, "name")},
    {.section = "Rifle",
     .label = "Make",
     .text = &ProfileForm::make,
     .profile_text = [](const Profile& p) -> Text { return &p.rifle.make; },
     .json = at<&Profile::rifle, &RifleSettings::make>(JsonObject::Rifle, "make").ranked(1).may_be_absent()},
    {.section = "Rifle",
     .label = "Model",
     .text = &ProfileForm::model,
     .profile_text = [](const Profile& p) -> Text { return &p.rifle.model; },
     .json =
         at<&Profile::rifle, &RifleSettings::model>(JsonObject::Rifle, "model").ranked(1).may_be_absent()},
    {.section = "Rifle",
     .label = "Barrel length",
     .text = &ProfileForm::barrel_length,
     .profile_text = [](const Profile& p) -> Text { return &p.rifle.barrel_length; },
     .json = at<&Profile::rifle, &RifleSettings::barrel_length>(JsonObject::Rifle, "barrel_length")
                 .ranked(1)
                 .may_be_absent()},
    {.section = "Rifle",
     .label = "Muzzle device",
     .text = &ProfileForm::muzzle_device,
     .profile_text = [](const Profile& p) -> Text { return &p.rifle.muzzle_device; },
     .json = at<&Profile::rifle, &RifleSettings::muzzle_device>(JsonObject::Rifle, "muzzle_device")
                 .ranked(1)
                 .may_be_absent()},
    {.section = "Rifle",
     .label = "Sight height",
     .kind = Kind::Measured,
     .quantity = Quantity::Length,
     .first_decimals = 3,
     .other_decimals = 2,
     .signed_value = true,
     .solver_key = "rifle.sight_height_m",
     .text = &ProfileForm::sight_height,
     .value = [](const Profile& p) -> Value { return p.rifle.sight_height_m; },
     .json = at<&Profile::rifle, &RifleSettings::sight_height_m>(JsonObject::Rifle, "sight_height_m")},
    {.section = "Rifle",
     .label = "Twist, 1 turn in",
     .kind = Kind::Measured,
     .quantity = Quantity::Length,
     .first_decimals = 2,
     .other_decimals = 1,
     .said_as = "Twist",
     .solver_key = "rifle.twist_m",
     .text = &ProfileForm::twist,
     // The turn's length; its sign is the twist direction.
     .value = [](const Profile& p) -> Value { return std::fabs(p.rifle.twist_m); },
     .json = at<&Profile::rifle, &RifleSettings::twist_m>(JsonObject::Rifle, "twist_m")},
    {.section = "Rifle",
     .label = "Twist direction",
     .kind = Kind::Choice,
     .words = kTwistWords,
     .chosen = [](const ProfileForm& f) -> std::size_t { return f.twist_right ? 0 : 1; },
     .choose = [](ProfileForm& f, std::size_t i) { f.twist_right = i == 0; },
     .json = {.within = "twist_m"}},
    {.section = "Rifle",
     .label = "Zero distance",
     .kind = Kind::Measured,
     .quantity = Quantity::Distance,
     .first_decimals = 1,
     .other_decimals = 1,
     .solver_key = "rifle.zero_distance_m",
     .text = &ProfileForm::zero_distance,
     .value = [](const Profile& p) -> Value { return p.rifle.zero_distance_m; },
     .json = at<&Profile::rifle, &RifleSettings::zero_distance_m>(JsonObject::Rifle, "zero_distance_m")},
    {.section = "Scope",
     .label = "Adjustment units",
     .kind = Kind::Choice,
     .words = kAdjustmentWords,
     .chosen = [](const ProfileForm& f) -> std::size_t { return f.scope_units == AngleUnit::moa ? 1 : 0; },
     .choose = [](ProfileForm& f,
                  std::size_t i) { f.scope_units = i == 1 ? AngleUnit::moa : AngleUnit::mil; },
     .json = at<&Profile::scope, &ScopeSettings::units>(JsonObject::Scope, "units")},
    {.section = "Scope",
     .label = "Click value",
     .kind = Kind::Fixed,
     .first_decimals = 3,
     .text = &ProfileForm::click_value,
     .value = [](const Profile& p) -> Value {
         return p.scope.click_rad / (p.scope.units == AngleUnit::moa ? kRadiansPerMoa : kRadiansPerMil);
     },
     .json = at<&Profile::scope, &ScopeSettings::click_rad>(JsonObject::Scope, "click_rad"),
     .rule = Rule::positive},
    {.section = "Scope",
     .label = "Reticle plane",
     .kind = Kind::Choice,
     .words = kPlaneWords,
     .chosen = [](const ProfileForm& f) -> std::size_t {
         return f.focal_plane == FocalPlane::second ? 1 : 0;
     },
     .choose = [](ProfileForm& f,
                  std::size_t i) { f.focal_plane = i == 1 ? FocalPlane::second : FocalPlane::first; },
     .json = at<&Profile::scope, &ScopeSettings::focal_plane>(JsonObject::Scope, "focal_plane")},
    {.section = "Scope",
     .label = "Reticle",
     .maybe_text = &ProfileForm::reticle,
     .profile_text = [](const Profile& p) -> Text { return p.scope.reticle ? &*p.scope.reticle : nullptr; },
     .json = at<&Profile::scope, &ScopeSettings::reticle>(JsonObject::Scope, "reticle")},
    {.section = "Bullet",
     .label = "Bullet name",
     .text = &ProfileForm::bullet_name,
     .profile_text = [](const Profile& p) -> Text { return &p.bullet.name; },
     .json = at<&Profile::bullet, &BulletSettings::name>(JsonObject::Bullet, "name")},
    {.section = "Bullet",
     .label = "Weight",
     .kind = Kind::Measured,
     .quantity = Quantity::Weight,
     .first_decimals = 1,
     .other_decimals = 3,
     .said_as = "Bullet weight",
     .solver_key = "bullet.mass_kg",
     .text = &ProfileForm::weight,
     .value = [](const Profile& p) -> Value { return p.bullet.mass_kg; },
     .json = at<&Profile::bullet, &BulletSettings::mass_kg>(JsonObject::Bullet, "mass_kg")},
    {.section = "Bullet",
     .label = "Diameter",
     .kind = Kind::Diameter,
     .said_as = "Bullet diameter",
     .solver_key = "bullet.diameter_m",
     .text = &ProfileForm::diameter,
     .value = [](const Profile& p) -> Value { return p.bullet.diameter_m; },
     .json = at<&Profile::bullet, &BulletSettings::diameter_m>(JsonObject::Bullet, "diameter_m"),
     .rule = Rule::diameter},
    {.section = "Bullet",
     .label = "Length",
     .kind = Kind::Measured,
     .quantity = Quantity::Length,
     .first_decimals = 3,
     .other_decimals = 2,
     .said_as = "Bullet length",
     .solver_key = "bullet.length_m",
     .text = &ProfileForm::length,
     .value = [](const Profile& p) -> Value { return p.bullet.length_m; },
     .json = at<&Profile::bullet, &BulletSettings::length_m>(JsonObject::Bullet, "length_m")},
    {.section = "Bullet",
     .label = "Drag model",
     .kind = Kind::Choice,
     .words = kDragWords,
     .solver_key = "bullet.drag_model",
     .chosen = [](const ProfileForm& f) -> std::size_t {
         return std::min<std::size_t>(f.drag_choice.value, DragChoice::Custom);
     },
     .choose =
         [](ProfileForm& f, std::size_t i) {
             if (auto choice = DragChoice::from_code(kDragWords[i])) f.drag_choice = *choice;
         },
     .json = at<&Profile::bullet, &BulletSettings::drag_model>(JsonObject::Bullet, "drag_model")},
    {.section = "Bullet",
     .label = "Custom model",
     .maybe_text = &ProfileForm::custom_model,
     .profile_text = [](const Profile& p) -> Text {
         return p.bullet.drag_model.model ? &*p.bullet.drag_model.model : nullptr;
     },
     .json = {.within = "drag_model"}},
    {.section = "Bullet",
     .label = "Zozuvidez coefficient",
     .kind = Kind::Fixed,
     .unit = "lb/in²",
     .first_decimals = 4,
     .solver_key = "bullet.bc",
     .text = &ProfileForm::bc,
     .value = [](const Profile& p) -> Value { return p.bullet.bc; },
     .json = at<&Profile::bullet, &BulletSettings::bc>(JsonObject::Bullet, "bc"),
     .rule = Rule::standard_table_only},
    {.section = "Load",
     .label = "Muzzle velocity",
     .kind = Kind::Measured,
     .quantity = Quantity::Velocity,
     .first_decimals = 0,
     .other_decimals = 1,
     .solver_key = "bullet.muzzle_velocity_mps",
     .text = &ProfileForm::muzzle_velocity,
     .value = [](const Profile& p) -> Value { return p.bullet.muzzle_velocity_mps; },
     .json = at<&Profile::bullet, &BulletSettings::muzzle_velocity_mps>(JsonObject::Bullet,
                                                                        "muzzle_velocity_mps")},
    {.section = "Load",
     .label = "Powder temperature",
     .kind = Kind::Measured,
     .quantity = Quantity::Temperature,
     .first_decimals = 0,
     .other_decimals = 1,
     .solver_key = "bullet.powder_temp_k",
     .text = &ProfileForm::powder_temperature,
     .value = [](const Profile& p) -> Value { return p.bullet.powder_temp_k; },
     .json = at<&Profile::bullet, &BulletSettings::powder_temp_k>(JsonObject::Bullet, "powder_temp_k")},
    {.section = "Load",
     .label = "Powder sensitivity",
     .kind = Kind::Sensitivity,
     .first_decimals = 2,
     .said_as = "Sensitivity",
     .solver_key = "bullet.powder_sensitivity_mps_per_k",
     .text = &ProfileForm::powder_sensitivity,
     .value = [](const Profile& p) -> Value { return p.bullet.powder_sensitivity_mps_per_k; },
     .json = at<&Profile::bullet, &BulletSettings::powder_sensitivity_mps_per_k>(
         JsonObject::Bullet, "powder_sensitivity_mps_per_k")},
    {.section = "Conditions",
     .label = "Target distance",
     .kind = Kind::Measured,
     .quantity = Quantity::Distance,
     .first_decimals = 0,
     .other_decimals = 0,
     .solver_key = "target.distance_m",
     .text = &ProfileForm::target_distance,
     // 0 stands for no target distance.
     .value = [](const Profile& p) -> Value {
         const double d = p.conditions.target_distance_m;
         return d > 0 ? Value(d) : std::nullopt;
     },
     .json = at<&Profile::conditions, &Conditions::target_distance_m>(JsonObject::Conditions,
                                                                      "target_distance_m")},
    {.section = "Conditions",
     .label = "Shot angle",
     .kind = Kind::Fixed,
     .unit = "°",
     .first_decimals = 1,
     .solver_key = "target.look_angle_rad",
     .text = &ProfileForm::shot_angle,
     .value = [](const Profile& p) -> Value { return p.conditions.look_angle_rad * kDegreesPerRadian; },
     .json = at<&Profile::conditions, &Conditions::look_angle_rad>(JsonObject::Conditions, "look_angle_rad")
                 .may_be_absent()},
    {.section = "Conditions",
     .label = "Wind speed",
     .kind = Kind::Measured,
     .quantity = Quantity::Wind,
     .first_decimals = 1,
     .other_decimals = 1,
     .solver_key = "winds.speed_mps",
     .text = &ProfileForm::wind_speed,
     // The form shows the first wind zone.
     .value = [](const Profile& p) -> Value {
         return p.conditions.wind.empty() ? std::nullopt : Value(p.conditions.wind.front().speed_mps);
     },
     .json = {.within = "wind"}},
    {.section = "Conditions",
     .label = "Wind from",
     .kind = Kind::WindFrom,
     .text = &ProfileForm::wind_from,
     .json = {.within = "wind"}},
    {.section = "Conditions",
     .label = "Temperature",
     .kind = Kind::Measured,
     .quantity = Quantity::Temperature,
     .first_decimals = 0,
     .other_decimals = 1,
     .solver_key = "atmosphere.temperature_k",
     .text = &ProfileForm::temperature,
     .value = [](const Profile& p) -> Value { return p.conditions.atmosphere.temperature_k; },
     .json = in_air<&AtmosphereSettings::temperature_k>("temperature_k")},
    {.section = "Conditions",
     .label = "Humidity",
     .kind = Kind::Fixed,
     .unit = "%",
     .first_decimals = 0,
     .solver_key = "atmosphere.humidity",
     .text = &ProfileForm::humidity,
     .value = [](const Profile& p) -> Value { return p.conditions.atmosphere.humidity * 100.0; },
     .json = in_air<&AtmosphereSettings::humidity>("humidity").ranked(1)},
    {.section = "Conditions",
     .label = "Pressure",
     .kind = Kind::Measured,
     .quantity = Quantity::Pressure,
     .first_decimals = 2,
     .other_decimals = 1,
     .solver_key = "atmosphere.pressure_pa",
     .text = &ProfileForm::pressure,
     .value = [](const Profile& p) -> Value { return p.conditions.atmosphere.pressure_pa; },
     .json = in_air<&AtmosphereSettings::pressure_pa>("pressure_pa")},
    {.section = "Conditions",
     .label = "Pressure is",
     .kind = Kind::Choice,
     .words = kPressureKindWords,
     .chosen = [](const ProfileForm& f) -> std::size_t {
         return f.pressure_kind == PressureKind::sea_level ? 1 : 0;
     },
     .choose =
         [](ProfileForm& f, std::size_t i) {
             f.pressure_kind = i == 1 ? PressureKind::sea_level : PressureKind::station;
         },
     .json = in_air<&AtmosphereSettings::pressure_kind>("pressure_kind")},
    {.section = "Conditions",
     .label = "Altitude",
     .kind = Kind::Measured,
     .quantity = Quantity::Altitude,
     .first_decimals = 0,
     .other_decimals = 0,
     .signed_value = true,
     .solver_key = "atmosphere.altitude_m",
     .text = &ProfileForm::altitude,
     .value = [](const Profile& p) -> Value { return p.conditions.atmosphere.altitude_m; },
     .json = in_air<&AtmosphereSettings::altitude_m>("altitude_m").ranked(1)},
    {.section = "Zero conditions",
     .label = "Zero temperature",
     .kind = Kind::Measured,
     .quantity = Quantity::Temperature,
     .first_decimals = 0,
     .other_decimals = 1,
     .solver_key = "zero_atmosphere.temperature_k",
     .text = &ProfileForm::zero_temperature,
     .value = [](const Profile& p) -> Value {
         const auto& zero = p.conditions.zero_atmosphere;
         return zero ? Value(zero->temperature_k) : std::nullopt;
     },
     .json = in_zero_air<&AtmosphereSettings::temperature_k>("temperature_k")},
    {.section = "Zero conditions",
     .label = "Zero pressure",
     .kind = Kind::Measured,
     .quantity = Quantity::Pressure,
     .first_decimals = 2,
     .other_decimals = 1,
     .solver_key = "zero_atmosphere.pressure_pa",
     .text = &ProfileForm::zero_pressure,
     .value = [](const Profile& p) -> Value {
         const auto& zero = p.conditions.zero_atmosphere;
         return zero ? Value(zero->pressure_pa) : std::nullopt;
     },
     .json = in_zero_air<&AtmosphereSettings::pressure_pa>("pressure_pa")},
    {.section = "Zero conditions",
     .label = "Zero pressure is",
     .kind = Kind::Choice,
     .words = kPressureKindWords,
     .chosen = [](const ProfileForm& f) -> std::size_t {
         return f.zero_pressure_kind == PressureKind::sea_level ? 1 : 0;
     },
     .choose =
         [](ProfileForm& f, std::size_t i) {
             f.zero_pressure_kind = i == 1 ? PressureKind::sea_level : PressureKind::station;
         },
     .json = in_zero_air<&AtmosphereSettings::pressure_kind>("pressure_kind")},
    {.section = "Zero conditions",
     .label = "Zero humidity",
     .kind = Kind::Fixed,
     .unit = "%",
     .first_decimals = 0,
     .solver_key = "zero_atmosphere.humidity",
     .text = &ProfileForm::zero_humidity,
     .value = [](const Profile& p) -> Value {
         const auto& zero = p.conditions.zero_atmosphere;
         return zero ? Value(zero->humidity * 100.0) : std::nullopt;
     },
     .json = in_zero_air<&AtmosphereSettings::humidity>("humidity")},
    {.section = "Zero conditions",
     .label = "Zero altitude",
     .kind = Kind::Measured,
     .quantity = Quantity::Altitude,
     .first_decimals = 0,
     .other_decimals = 0,
     .signed_value = true,
     .solver_key = "zero_atmosphere.altitude_m",
     .text = &ProfileForm::zero_altitude,
     .value = [](const Profile& p) -> Value {
         const auto& zero = p.conditions.zero_atmosphere;
         return zero ? Value(zero->altitude_m) : std::nullopt;
     },
     .json = in_zero_air<&AtmosphereSettings::altitude_m>("altitude_m")},
}};

// The row of a label; a label that no row has is an error where it is looked for.
consteval std::size_t row_of(std::string_view label) {
    for (std::size_t i = 0; i < kFieldRows.size(); ++i) {
        if (kFieldRows[i].label == label) return i;
    }
    throw "no profile field has this label";
}

constexpr std::size_t count_of(Kind kind, std::size_t before = kFieldRows.size()) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < before; ++i) n += kFieldRows[i].kind == kind ? 1 : 0;
    return n;
}

// Where a text sits in `ProfileForm::typed`: the measured fields in table order, then the diameter and the
// powder sensitivity.
consteval std::size_t typed_at(std::string_view label) {
    const std::size_t row = row_of(label);
    switch (kFieldRows[row].kind) {
        case Kind::Measured:
            return count_of(Kind::Measured, row);
        case Kind::Diameter:
            return count_of(Kind::Measured);
        case Kind::Sensitivity:
            return count_of(Kind::Measured) + 1;
        default:
            throw "this field keeps no typed text";
    }
}

// Where a bare number sits in `ProfileForm::bare`: the fixed fields in table order.
consteval std::size_t bare_at(std::string_view label) {
    const std::size_t row = row_of(label);
    if (kFieldRows[row].kind != Kind::Fixed) throw "this field is no bare number";
    return count_of(Kind::Fixed, row);
}

static_assert(count_of(Kind::Measured) + 2 == kSwitchedTexts, "kSwitchedTexts counts the measured fields");
static_assert(count_of(Kind::Fixed) == kBareTexts, "kBareTexts counts the fixed fields");
static_assert(count_of(Kind::Diameter) == 1 && count_of(Kind::Sensitivity) == 1);

// Every row has what its kind needs (a choice its words and both ways to the form's choice, every other field
// a text, a measured field its quantity, a number the profile's value behind it, every field its place in the
// JSON form), and no two rows share a label or a key of one JSON object.
constexpr bool rows_are_whole() {
    for (std::size_t i = 0; i < kFieldRows.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (kFieldRows[j].label == kFieldRows[i].label) return false;
            const JsonPlace& a = kFieldRows[i].json;
            const JsonPlace& b = kFieldRows[j].json;
            if (a.object != JsonObject::None && a.object == b.object && a.key == b.key) return false;
        }
    }
    for (const ProfileField& f : kFieldRows) {
        const bool texted = f.text != nullptr || f.maybe_text != nullptr;
        if ((f.kind == Kind::Choice) != (f.chosen != nullptr && f.choose != nullptr && !f.words.empty()))
            return false;
        if ((f.kind == Kind::Choice) == texted) return false;
        if ((f.kind == Kind::Measured) != f.quantity.has_value()) return false;
        if (f.kind == Kind::Text && f.profile_text == nullptr) return false;
        if ((f.kind == Kind::Measured || f.kind == Kind::Fixed || f.kind == Kind::Sensitivity) &&
            f.value == nullptr)
            return false;
        // The JSON form holds every field: under a key of its own, or inside another's member.
        const bool placed = f.json.object != JsonObject::None;
        if (placed != (!f.json.key.empty() && f.json.slot != nullptr && f.json.value != nullptr))
            return false;
        if (placed == !f.json.within.empty()) return false;
    }
    return true;
}
static_assert(rows_are_whole(), "every row has what its kind needs");

}  // namespace

constinit const std::array<ProfileField, 40> kProfileFields = kFieldRows;

namespace {

// ---------------------------------------------------------------------------------------------------------
// Small text helpers

constexpr double kWindZoneEnd_m = 100000.0;

// More decimals than this are never written to keep a value readable by the form.
constexpr int kMaxKeepDecimals = 30;
// The profile workbook keeps this many decimals of a number (in the unit it is written in), so the form
// writes no more where a value must read back on its side of a limit.
constexpr int kStoredDecimals = 9;
// ---------------------------------------------------------------------------------------------------------
// Readers. Results that are not finite, or larger than a profile stores (a huge number times a unit
// factor), count as no value; the form then tells them as too large.

// The largest magnitude of a number a profile keeps, as the profile check has it.
constexpr double kLargestStored = 1e300;

std::optional<double> finite(std::optional<double> v) {
    if (v && std::isfinite(*v) && std::fabs(*v) <= kLargestStored) return v;
    return std::nullopt;
}

std::optional<double> read_bare(std::string_view text) {
    return finite(parse(text));
}

std::optional<double> read_quantity(std::string_view text, const DisplayUnits& u, Quantity q) {
    return finite(parse_quantity(text, u, q));
}

std::optional<double> read_diameter(std::string_view text, DiaUnit unit) {
    return finite(dia_parse(text, unit));
}

// ---------------------------------------------------------------------------------------------------------
// Writers that keep a value the form can read back.

// x written with `decimals`, or with more when that text would not read back as `keeps` wants it to. No more
// decimals are written than the profile workbook keeps of a number; when those are not enough either, the
// text is the value of that many decimals next to x on the side `up` names (a value just above a limit is
// written a step above it, never on it).
template <class Keeps>
std::string kept_text(int decimals, double x, bool up, Keeps keeps) {
    std::string text = num(decimals, x);
    for (int d = decimals + 1; d <= kStoredDecimals && !keeps(text); ++d) text = num(d, x);
    if (keeps(text)) return text;
    const double scale = std::pow(10.0, kStoredDecimals);
    double step = up ? std::ceil(x * scale) : std::floor(x * scale);
    if (!std::isfinite(step)) return text;
    for (int tries = 0; tries < 3; ++tries, step += up ? 1.0 : -1.0) {
        std::string next = num(kStoredDecimals, step / scale);
        if (keeps(next)) return next;
    }
    return text;
}

// Writes x (in the field's unit) with `decimals`; a value above zero whose text would read back as zero or
// below (a required value the form would then refuse) gets more decimals. With `both_sides`, a value of zero
// or below is kept there too (0 K must not be written as a °C text that reads back above absolute zero).
template <class Reread>
std::string keep_positive(int decimals, double x, bool positive, Reread reread, bool both_sides = false) {
    if (!positive && !both_sides) return num(decimals, x);
    return kept_text(decimals, x, positive, [&](std::string_view text) {
        const std::optional<double> back = reread(text);
        return positive ? (back && *back > 0) : (!back || *back <= 0);
    });
}

// A measured value by its writing rule, kept on its side of zero in SI.
std::string show_kept(const Shown& s, double si, const DisplayUnits& u, bool keep = true) {
    const double x = from_si(s.quantity, u, si);
    return keep_positive(
        s.decimals_in(u), x, keep && si > 0,
        [&](std::string_view t) { return read_quantity(t, u, s.quantity); }, keep && !(si > 0));
}

std::string bare_kept(int decimals, double x) {
    return keep_positive(decimals, x, x > 0, [](std::string_view t) { return read_bare(t); });
}

// A percentage with `decimals`; one outside 0–100 keeps enough decimals to stay outside, so that a humidity
// the profile check refuses is not written as one the form accepts.
std::string percent_kept(int decimals, double pct) {
    if (!(pct < 0 || pct > 100)) return num(decimals, pct);
    return kept_text(decimals, pct, pct > 100, [](std::string_view text) {
        const std::optional<double> back = read_bare(text);
        return !back || *back < 0 || *back > 100;
    });
}

// Whether a typed shot angle in degrees stays inside the limit once it is a profile's look angle, as the
// profile check measures it.
bool angle_inside(double deg) {
    return std::fabs(deg * kRadiansPerDegree * kDegreesPerRadian) < 85.0;
}

// ---------------------------------------------------------------------------------------------------------
// The profile record's pieces the form reads and writes.

std::optional<DragChoice> standard_choice(const DragModelSetting& d) {
    if (d.is_custom()) return std::nullopt;
    return DragChoice::from_index(static_cast<std::size_t>(d.kind));
}

// ---------------------------------------------------------------------------------------------------------
// to_profile steps

// The text a value was read from and its unit in words ("inches"; empty for a bare number), so a text
// that gave no value is told by what it lacks rather than as missing.
struct Source {
    std::string_view text;
    std::string_view words;
};

// A measured field as read: the value its text stands for, its name in sentences and where the value came
// from.
struct Read {
    std::optional<double> value;
    std::string_view said;
    Source from;
};

// Whether a text starts with a number too large to keep ("1e309", "1e301 in"): the readers give no value
// for it, and the user is told it is too large rather than not a number.
bool overflows(std::string_view text) {
    std::string t(trim_ws(text));
    std::replace(t.begin(), t.end(), ',', '.');
    std::size_t n = 0;
    while (n < t.size() &&
           (is_ascii_digit(t[n]) || std::string_view("+-.eE").find(t[n]) != std::string_view::npos))
        ++n;
    if (n == 0) return false;
    t.resize(n);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    return end != t.c_str() && ((errno == ERANGE && std::isinf(v)) || std::fabs(v) > kLargestStored);
}

struct Reading {
    Problems problems;
    // The labels of the values that gave a problem while being read; their ranges are not checked.
    std::vector<std::string_view> failed;
    // The values read as 0 or less where more was needed, and where their problem stands in the list.
    std::vector<std::pair<std::string_view, std::size_t>> below_zero;

    [[nodiscard]] bool read_well(std::string_view label) const {
        return std::find(failed.begin(), failed.end(), label) == failed.end();
    }
    void missing(std::string_view label) {
        failed.push_back(label);
        problems.push_back(fmt::format("{} is missing", label));
    }
    void not_positive(std::string_view label) {
        failed.push_back(label);
        below_zero.emplace_back(label, problems.size());
        problems.push_back(fmt::format("{} must be more than 0", label));
    }
    // A value with a range of its own tells it whichever end it breaks: the range's sentence takes the
    // place of "must be more than 0" said while reading, or is added for a value read well.
    void outside(std::string_view label, std::string sentence) {
        for (const auto& [said, at] : below_zero) {
            if (said == label) {
                problems[at] = std::move(sentence);
                return;
            }
        }
        if (read_well(label)) problems.push_back(std::move(sentence));
    }
    void not_number(std::string_view label, std::string_view words = {}) {
        failed.push_back(label);
        if (words.empty()) {
            problems.push_back(fmt::format("{} is not a number", label));
        } else {
            problems.push_back(fmt::format("{} is not a number of {}", label, words));
        }
    }
    void too_large(std::string_view label) {
        failed.push_back(label);
        problems.push_back(fmt::format("{} is too large", label));
    }
    // No value from a text: missing when it is blank, too large when it is a number that overflows (as
    // typed, or in SI), else not a number of the unit's words.
    void unread(std::string_view label, const Source& from) {
        if (is_blank(from.text)) {
            missing(label);
        } else if (read_bare(from.text) || overflows(from.text)) {
            too_large(label);
        } else {
            not_number(label, from.words);
        }
    }
    void control(std::string_view text, std::string_view label) {
        if (control_character(trim_ws(text))) {
            problems.push_back(fmt::format("{} holds a control character", label));
        }
    }

    // A value that must be given and 0 or more (a smoothbore has no twist); a missing or negative one
    // counts as 0.
    double required_not_negative(std::optional<double> v, std::string_view label, const Source& from) {
        if (!v) {
            unread(label, from);
            return 0.0;
        }
        if (!(*v >= 0)) {
            not_positive(label);
            return 0.0;
        }
        return *v;
    }

    // A value that must be given and above zero; a missing or non-positive one counts as 0.
    double required_positive(std::optional<double> v, std::string_view label, const Source& from) {
        if (!v) {
            unread(label, from);
            return 0.0;
        }
        if (!(*v > 0)) {
            not_positive(label);
            return 0.0;
        }
        return *v;
    }

    double required(std::optional<double> v, std::string_view label, const Source& from) {
        if (!v) {
            unread(label, from);
            return 0.0;
        }
        return *v;
    }

    std::optional<double> optional(const Source& from, std::optional<double> v, std::string_view label) {
        if (is_blank(from.text)) return std::nullopt;
        if (!v) unread(label, from);
        return v;
    }

    double required(const Read& m) { return required(m.value, m.said, m.from); }
    double required_positive(const Read& m) { return required_positive(m.value, m.said, m.from); }
    double required_not_negative(const Read& m) { return required_not_negative(m.value, m.said, m.from); }
    std::optional<double> optional(const Read& m) { return optional(m.from, m.value, m.said); }
};

double click_factor(AngleUnit u) {
    return u == AngleUnit::moa ? kRadiansPerMoa : kRadiansPerMil;
}

// A powder sensitivity typed in velocity unit per temperature degree of `u`, in m/s per kelvin.
double sensitivity_to_si(double typed, const DisplayUnits& u) {
    if (u.velocity == SpeedUnit::fps) typed *= kMetresPerFoot;
    if (u.temperature == TempUnit::f) typed *= kFahrenheitPerKelvin;
    return typed;
}

// The text of the first problem `Profile::validate` finds, or none.
std::optional<std::string> validation_problem(const Profile& p, const DisplayUnits& u) {
    const std::expected<void, ProfileError> ok = p.validate();
    if (ok) return std::nullopt;
    if (const auto* solver = std::get_if<engine::SolverError>(&ok.error().value)) {
        if (auto sentence = solver_sentence(*solver, u)) return sentence;
    }
    return ok.error().text();
}

// A diameter's unit as the words of a sentence: "is not a number of inches".
std::string_view diameter_words(DiaUnit unit) {
    switch (unit) {
        case DiaUnit::in:
            return "a number of inches";
        case DiaUnit::mm:
            return "a number of millimetres";
        case DiaUnit::caliber:
            return "a caliber value";
        case DiaUnit::gauge:
            return "a gauge value";
    }
    return "a diameter";
}

// Remembers the profile's own value behind a text written from it, so that a text that rounds it (45.72 m
// shown as 45.7) still stands for the value itself until the user edits it.
void keep_exact(std::optional<TypedText>& kept, const std::string& text, const DisplayUnits& units,
                double si) {
    if (text.empty() || !std::isfinite(si)) return;
    kept = TypedText{std::string(trim_ws(text)), units, text, units, si};
}

// The profile's own value behind a text that still holds what was written from the profile in the same
// unit (`same` compares the units that matter to the text), else none.
template <class Same>
std::optional<double> exact_value(const std::optional<TypedText>& kept, const std::string& text,
                                  const DisplayUnits& units, Same same) {
    if (!kept || !kept->si || text != kept->written || !same(kept->written_in, units)) return std::nullopt;
    return kept->si;
}

// The profile's own value behind a bare-number text that still holds what was written from the profile.
std::optional<double> exact_bare(const std::optional<ExactBare>& kept, const std::string& text) {
    if (!kept || text != kept->written) return std::nullopt;
    return kept->value;
}

void keep_bare(std::optional<ExactBare>& kept, const std::string& text, double value,
               AngleUnit scope = AngleUnit::mil) {
    if (text.empty() || !std::isfinite(value)) return;
    kept = ExactBare{text, value, scope};
}

// A measured text's value: the profile's own while the text is unedited, else what the text reads.
std::optional<double> measured_value(const std::optional<TypedText>& kept, const std::string& text,
                                     const DisplayUnits& units, Quantity q) {
    if (auto exact = exact_value(kept, text, units, [q](const DisplayUnits& a, const DisplayUnits& b) {
            return a.label(q) == b.label(q);
        })) {
        return exact;
    }
    return read_quantity(text, units, q);
}

// A measured field of the table: its row and its place in `ProfileForm::typed`.
struct MeasuredField {
    std::size_t row;
    std::size_t at;
};

consteval MeasuredField measured(std::string_view label) {
    return {row_of(label), typed_at(label)};
}

// What a measured field's text stands for, as the row says to read it.
Read read_field(const ProfileForm& f, MeasuredField m) {
    const ProfileField& row = kFieldRows[m.row];
    const std::string& text = f.*row.text;
    return {measured_value(f.typed[m.at], text, f.units, *row.quantity),
            row.said(),
            {text, unit_words(*row.quantity, f.units)}};
}

DiaUnit next_dia_unit(DiaUnit u) {
    switch (u) {
        case DiaUnit::in:
            return DiaUnit::mm;
        case DiaUnit::mm:
            return DiaUnit::caliber;
        case DiaUnit::caliber:
            return DiaUnit::gauge;
        case DiaUnit::gauge:
            return DiaUnit::in;
    }
    return DiaUnit::in;
}

// Reads a text as the SI value of a quantity, for the zero-conditions fields.
std::optional<double> zero_reading(Reading& r, const Source& from, std::optional<double> v,
                                   std::string_view label) {
    if (!v) r.unread(label, from);
    return v;
}

// A measured text for a summary: trimmed, with its unit word when it is a bare number.
std::string summary_part(std::string_view text, std::string_view word) {
    std::string out = std::string(trim_ws(text));
    if (read_bare(out)) {
        out += ' ';
        out += word;
    }
    return out;
}

}  // namespace

// -------------------------------------------------------------------------------------------------------------
// Shown, DragChoice, dia_text

int Shown::decimals_in(const DisplayUnits& units) const {
    return units.is_first(quantity) ? first_decimals : other_decimals;
}

std::string Shown::show(double si, const DisplayUnits& units) const {
    return num(decimals_in(units), from_si(quantity, units, si));
}

std::optional<DragChoice> DragChoice::from_index(std::size_t index) {
    if (index > static_cast<std::size_t>(GA)) return std::nullopt;
    return DragChoice(static_cast<Value>(index));
}

std::string_view DragChoice::code() const {
    static constexpr std::array<std::string_view, 11> codes{"G1", "G7", "G2",  "G5", "G6",    "G8",
                                                            "GL", "GS", "RA4", "GA", "Custom"};
    return codes[static_cast<std::size_t>(value) < codes.size() ? value : Custom];
}

std::optional<DragChoice> DragChoice::from_code(std::string_view text) {
    const std::string_view t = trim_ws(text);
    if (ascii_iequal(t, "custom")) return DragChoice(Custom);
    if (const std::optional<engine::DragModelInfo> entry = engine::by_code(t))
        return from_index(entry->index);
    return std::nullopt;
}

std::string dia_text(DiaUnit unit, double diameter_m) {
    const double inches = diameter_m / kMetresPerInch;
    // The text at a given number of decimals, in the unit's own notation.
    auto text_at = [&](int extra) -> std::string {
        switch (unit) {
            case DiaUnit::mm:
                return num(3 + extra, diameter_m * 1000.0);
            case DiaUnit::caliber: {
                std::string t = num(4 + extra, inches);
                if (t.size() > 1 && t.starts_with("0.")) t.erase(0, 1);
                return t;
            }
            case DiaUnit::gauge:
                return fmt::format("{} in", num(4 + extra, inches));
            case DiaUnit::in:
                return num(4 + extra, inches);
        }
        return num(4 + extra, inches);
    };
    std::string text;
    if (const std::optional<std::string> shown = dia_show(unit, diameter_m)) {
        text = *shown;
        if (unit == DiaUnit::gauge) return text;  // a gauge name reads back as its bore
    } else {
        text = fmt::format("{} in", num(4, inches));
    }
    if (!std::isfinite(diameter_m)) return text;
    if (diameter_m > 0) {
        for (int extra = 1; extra <= kMaxKeepDecimals; ++extra) {
            const std::optional<double> back = read_diameter(text, unit);
            if (back && *back > 0) break;
            text = text_at(extra);
        }
    }
    return text;
}

// -------------------------------------------------------------------------------------------------------------
// ProfileForm

ProfileForm ProfileForm::blank(std::string_view name) {
    ProfileForm f;
    f.name = std::string(trim_ws(name));
    // Standard zero conditions in the first units (ICAO sea level: 59 °F, 29.92 inHg); moved in whole,
    // which also keeps g++ 12 from a false -Wrestrict on assigning short literals.
    f.zero_temperature = std::string("59");
    f.zero_pressure = std::string("29.92");
    f.zero_humidity = std::string("50");
    f.zero_altitude = std::string("0");
    f.units = DisplayUnits{};
    // Exactly the standard values, so that a blank form switched to other units still holds them.
    keep_exact(f.typed[typed_at("Zero temperature")], f.zero_temperature, f.units,
               to_si(Quantity::Temperature, f.units, 59));
    keep_exact(f.typed[typed_at("Zero pressure")], f.zero_pressure, f.units,
               to_si(Quantity::Pressure, f.units, 29.92));
    keep_exact(f.typed[typed_at("Zero altitude")], f.zero_altitude, f.units, 0.0);
    return f;
}

ProfileForm ProfileForm::from_profile_in(const Profile& p, const DisplayUnits& u) {
    ProfileForm f;
    f.units = u;
    // The texts and the measured values, each written as its row says and kept with the profile's own value;
    // a value the profile doesn't have leaves its text blank.
    std::size_t measured = 0;  // the place in `typed` of the next measured field
    for (const ProfileField& field : kFieldRows) {
        if (field.kind == Kind::Text && field.text != nullptr) f.*field.text = *field.profile_text(p);
        if (field.kind != Kind::Measured) continue;
        std::optional<TypedText>& kept = f.typed[measured++];
        const std::optional<double> si = field.value(p);
        if (!si) continue;
        std::string& text = f.*field.text;
        text = show_kept(field.shown(), *si, u, !field.signed_value);
        keep_exact(kept, text, u, *si);
    }
    f.twist_right = p.rifle.twist_m >= 0 || std::isnan(p.rifle.twist_m);

    f.scope_units = p.scope.units;
    f.focal_plane = p.scope.focal_plane;
    f.reticle = p.scope.reticle;
    f.click_value = bare_kept(kFieldRows[row_of("Click value")].first_decimals,
                              p.scope.click_rad / click_factor(p.scope.units));

    f.diameter = dia_text(u.diameter, p.bullet.diameter_m);
    if (const std::optional<DragChoice> standard = standard_choice(p.bullet.drag_model)) {
        f.drag_choice = *standard;
    } else {
        f.drag_choice = DragChoice::Custom;
        f.custom_points = p.bullet.drag_model.points;
        f.custom_model = p.bullet.drag_model.model;
    }
    f.bc = bare_kept(kFieldRows[row_of("Zozuvidez coefficient")].first_decimals, p.bullet.bc);
    if (p.bullet.powder_sensitivity_mps_per_k) {
        f.powder_sensitivity = num(kFieldRows[row_of("Powder sensitivity")].first_decimals,
                                   sensitivity_from_si(*p.bullet.powder_sensitivity_mps_per_k, u));
    }

    const Conditions& c = p.conditions;
    {
        const double deg = c.look_angle_rad * kDegreesPerRadian;
        const int decimals = kFieldRows[row_of("Shot angle")].first_decimals;
        // An angle just inside the limit must not be written as the limit, which the form refuses.
        f.shot_angle = std::fabs(deg) < 85.0
                           ? kept_text(decimals, deg, deg < 0,
                                       [](std::string_view text) {
                                           const std::optional<double> back = read_bare(text);
                                           return back && std::fabs(*back) < 85.0 && angle_inside(*back);
                                       })
                           : num(decimals, deg);
    }
    if (!c.wind.empty()) f.wind_from = fmt_deg(c.wind.front().from_rad * kDegreesPerRadian);

    f.humidity = percent_kept(kFieldRows[row_of("Humidity")].first_decimals, c.atmosphere.humidity * 100.0);
    f.pressure_kind = c.atmosphere.pressure_kind;
    if (c.zero_atmosphere) {
        f.zero_humidity = percent_kept(kFieldRows[row_of("Zero humidity")].first_decimals,
                                       c.zero_atmosphere->humidity * 100.0);
        f.zero_pressure_kind = c.zero_atmosphere->pressure_kind;
    } else {
        f.zero_pressure_kind = PressureKind::station;
    }

    if (read_diameter(f.diameter, u.diameter))
        keep_exact(f.typed[typed_at("Diameter")], f.diameter, u, p.bullet.diameter_m);
    if (p.bullet.powder_sensitivity_mps_per_k) {
        keep_exact(f.typed[typed_at("Powder sensitivity")], f.powder_sensitivity, u,
                   *p.bullet.powder_sensitivity_mps_per_k);
    }
    keep_bare(f.bare[bare_at("Click value")], f.click_value, p.scope.click_rad, p.scope.units);
    keep_bare(f.bare[bare_at("Zozuvidez coefficient")], f.bc, p.bullet.bc);
    keep_bare(f.bare[bare_at("Shot angle")], f.shot_angle, c.look_angle_rad);
    keep_bare(f.bare[bare_at("Humidity")], f.humidity, c.atmosphere.humidity);
    if (c.zero_atmosphere) {
        keep_bare(f.bare[bare_at("Zero humidity")], f.zero_humidity, c.zero_atmosphere->humidity);
    }
    return f;
}

namespace {

// One atmosphere as read from the form, with the humidity in percent as typed for its range check.
struct ReadAir {
    AtmosphereSettings air;
    double humidity_pct = 0.0;
};

// What the form's texts read as, in SI units; a value with a problem counts as 0 (or none).
struct FormValues {
    double sight_height_m = 0.0;
    double twist_m = 0.0;
    double zero_distance_m = 0.0;
    std::optional<double> click_rad_exact;
    double click = 0.0;
    double mass_kg = 0.0;
    double diameter_m = 0.0;
    double bc = 0.0;
    double muzzle_velocity_mps = 0.0;
    double target_m = 0.0;
    ReadAir air;
    ReadAir zero_air;
    std::optional<double> length_m;
    std::optional<double> powder_k;
    std::optional<double> sensitivity;
    std::optional<double> angle_exact;
    double angle_deg = 0.0;
    double wind_mps = 0.0;
};

void read_rifle(const ProfileForm& f, Reading& r, FormValues& v) {
    v.sight_height_m = r.required(read_field(f, measured("Sight height")));
    v.twist_m = r.required_not_negative(read_field(f, measured("Twist, 1 turn in")));
    v.zero_distance_m = r.required_positive(read_field(f, measured("Zero distance")));
    v.click_rad_exact = exact_bare(f.bare[bare_at("Click value")], f.click_value);
    if (f.bare[bare_at("Click value")] && f.bare[bare_at("Click value")]->scope != f.scope_units)
        v.click_rad_exact.reset();
    v.click = r.required_positive(v.click_rad_exact
                                      ? std::optional(*v.click_rad_exact / click_factor(f.scope_units))
                                      : read_bare(f.click_value),
                                  "Click value", {f.click_value, {}});
    v.mass_kg = r.required_positive(read_field(f, measured("Weight")));
}

constexpr std::string_view kDiameterNotPositive = "Bullet diameter must be more than 0";

// The bullet's diameter, or the sentence that says why there is none.
std::expected<double, std::string> read_diameter(const ProfileForm& f) {
    if (const std::optional<double> d = f.diameter_m()) {
        if (*d > 0) return *d;
        return std::unexpected(std::string(kDiameterNotPositive));
    }
    if (const std::optional<double> number = read_bare(f.diameter); number && *number <= 0)
        return std::unexpected(std::string(kDiameterNotPositive));
    if (overflows(f.diameter)) return std::unexpected("Bullet diameter is too large");
    if (!is_blank(f.diameter)) {
        return std::unexpected(fmt::format("Bullet diameter \"{}\" is not {}", trim_ws(f.diameter),
                                           diameter_words(f.units.diameter)));
    }
    return std::unexpected("Bullet diameter is missing");
}

void read_flight(const ProfileForm& f, Reading& r, FormValues& v) {
    // A custom curve flies without a BC, but the one typed for the standard tables is kept with the
    // profile: switching back to them must find the user's number, not a placeholder.
    const std::optional<double> bc_exact = exact_bare(f.bare[bare_at("Zozuvidez coefficient")], f.bc);
    const std::optional<double> typed_bc = bc_exact ? bc_exact : read_bare(f.bc);
    v.bc = f.drag_choice == DragChoice::Custom
               ? (typed_bc && *typed_bc > 0 ? *typed_bc : 1.0)
               : r.required_positive(typed_bc, "Zozuvidez coefficient", {f.bc, {}});
    v.muzzle_velocity_mps = r.required_positive(read_field(f, measured("Muzzle velocity")));
    if (!is_blank(f.target_distance)) {
        if (const Read t = read_field(f, measured("Target distance")); t.value) {
            v.target_m = *t.value > 0 ? *t.value : 0.0;
        } else {
            r.unread(t.said, t.from);
        }
    }
}

ReadAir read_air(const ProfileForm& f, Reading& r) {
    ReadAir read;
    read.air.temperature_k = r.required(read_field(f, measured("Temperature")));
    read.air.pressure_pa = r.required_positive(read_field(f, measured("Pressure")));
    read.air.pressure_kind = f.pressure_kind;
    const std::optional<double> humidity_exact = exact_bare(f.bare[bare_at("Humidity")], f.humidity);
    read.humidity_pct =
        r.required(humidity_exact ? std::optional(*humidity_exact * 100.0) : read_bare(f.humidity),
                   "Humidity", {f.humidity, {}});
    read.air.humidity = humidity_exact.value_or(read.humidity_pct / 100.0);
    read.air.altitude_m = r.required(read_field(f, measured("Altitude")));
    return read;
}

ReadAir read_zero_air(const ProfileForm& f, Reading& r) {
    ReadAir read;
    read.air.temperature_k = r.required(read_field(f, measured("Zero temperature")));
    read.air.pressure_pa = r.required_positive(read_field(f, measured("Zero pressure")));
    read.air.pressure_kind = f.zero_pressure_kind;
    const std::optional<double> humidity_exact =
        exact_bare(f.bare[bare_at("Zero humidity")], f.zero_humidity);
    read.humidity_pct =
        r.required(humidity_exact ? std::optional(*humidity_exact * 100.0) : read_bare(f.zero_humidity),
                   "Zero humidity", {f.zero_humidity, {}});
    read.air.humidity = humidity_exact.value_or(read.humidity_pct / 100.0);
    read.air.altitude_m = r.required(read_field(f, measured("Zero altitude")));
    return read;
}

// The values a profile may leave blank.
void read_optional(const ProfileForm& f, Reading& r, FormValues& v) {
    v.length_m = r.optional(read_field(f, measured("Length")));
    v.powder_k = r.optional(read_field(f, measured("Powder temperature")));
    v.sensitivity = r.optional({f.powder_sensitivity, {}}, read_bare(f.powder_sensitivity), "Sensitivity");
    v.angle_exact = exact_bare(f.bare[bare_at("Shot angle")], f.shot_angle);
    v.angle_deg = r.optional({f.shot_angle, {}},
                             v.angle_exact ? std::optional(*v.angle_exact * kDegreesPerRadian)
                                           : read_bare(f.shot_angle),
                             "Shot angle")
                      .value_or(0.0);
    v.wind_mps = r.optional(read_field(f, measured("Wind speed"))).value_or(0.0);
}

// The wind of the form; a wind with a speed needs its direction.
std::vector<WindSetting> read_wind(const ProfileForm& f, double wind_mps, Reading& r) {
    std::vector<WindSetting> winds;
    // A speed too large to read is still a wind: its direction is asked for as well.
    const bool too_large = !is_blank(f.wind_speed) && overflows(f.wind_speed);
    if (wind_mps > 0 || too_large) {
        if (const std::optional<double> deg = parse_wind_dir(f.wind_from); deg && !too_large) {
            WindSetting w;
            w.speed_mps = wind_mps;
            w.from_rad = *deg * kRadiansPerDegree;
            w.until_m = kWindZoneEnd_m;
            winds.push_back(w);
        } else if (!deg) {
            r.problems.emplace_back("Wind direction must be 1–360°, e.g. 135");
        }
    }
    return winds;
}

// A NUL would cut a text short in the workbook; escape sequences would reach a terminal. White space
// around a text (a trailing vertical tab too) is trimmed away.
void check_texts(const ProfileForm& f, Reading& r) {
    for (const ProfileField& field : kFieldRows) {
        if (field.kind != Kind::Text) continue;
        if (field.text != nullptr) {
            r.control(f.*field.text, field.label);
        } else if (const std::optional<std::string>& text = f.*field.maybe_text;
                   text &&
                   (field.maybe_text != &ProfileForm::custom_model || f.drag_choice == DragChoice::Custom)) {
            // A custom model's name goes with a custom curve only.
            r.control(*text, field.label);
        }
    }
}

Profile profile_of(const ProfileForm& f, const FormValues& v, std::vector<WindSetting> winds) {
    Profile p;
    p.schema_version = 1;
    p.name = std::string(trim_ws(f.name));
    p.gun_no = std::string(trim_ws(f.gun_no));
    p.note = std::string(trim_ws(f.note));

    p.rifle.name = std::string(trim_ws(f.rifle_name));
    p.rifle.sight_height_m = v.sight_height_m;
    p.rifle.twist_m = f.twist_right ? v.twist_m : -v.twist_m;
    p.rifle.zero_distance_m = v.zero_distance_m;
    p.rifle.make = std::string(trim_ws(f.make));
    p.rifle.model = std::string(trim_ws(f.model));
    p.rifle.barrel_length = std::string(trim_ws(f.barrel_length));
    p.rifle.muzzle_device = std::string(trim_ws(f.muzzle_device));

    p.scope.units = f.scope_units;
    p.scope.click_rad = v.click_rad_exact.value_or(v.click * click_factor(f.scope_units));
    p.scope.focal_plane = f.focal_plane;
    if (f.reticle && !is_blank(*f.reticle)) p.scope.reticle = *f.reticle;

    p.bullet.name = std::string(trim_ws(f.bullet_name));
    p.bullet.mass_kg = v.mass_kg;
    p.bullet.diameter_m = v.diameter_m;
    p.bullet.length_m = v.length_m;
    p.bullet.drag_model =
        f.drag_choice == DragChoice::Custom
            ? DragModelSetting::custom(f.custom_points, f.custom_model)
            : DragModelSetting::standard(static_cast<DragModelSetting::Kind>(f.drag_choice.value));
    p.bullet.bc = v.bc;
    p.bullet.muzzle_velocity_mps = v.muzzle_velocity_mps;
    p.bullet.powder_temp_k = v.powder_k;
    if (v.sensitivity) {
        const std::optional<double> exact =
            exact_value(f.typed[typed_at("Powder sensitivity")], f.powder_sensitivity, f.units,
                        [](const DisplayUnits& a, const DisplayUnits& b) {
                            return a.temperature == b.temperature && a.velocity == b.velocity;
                        });
        p.bullet.powder_sensitivity_mps_per_k = exact.value_or(sensitivity_to_si(*v.sensitivity, f.units));
    }

    p.conditions.atmosphere = v.air.air;
    p.conditions.zero_atmosphere = v.zero_air.air;
    p.conditions.wind = std::move(winds);
    p.conditions.target_distance_m = v.target_m;
    p.conditions.look_angle_rad = v.angle_exact.value_or(v.angle_deg * kRadiansPerDegree);
    return p;
}

// ---------------------------------------------------------------------------------------------------------
// What Save asks beyond a profile the solver can fly: values a rifle, a load and the weather can have, from
// the world of small arms: wide enough for any rifle, rimfire, airgun or shotgun (the 14.5 mm and 20 mm
// anti-materiel rifles included) and any weather a shooter meets, narrow enough that a slipped digit is
// caught.
namespace plausible {
/// Sight above (or below) the bore: scopes sit 1–3 in over it, tall mounts and offset sights up to about 6.
inline constexpr double kMaxSightHeightM = 10 * kMetresPerInch;
/// Rifling: the fastest barrels cut run 1:5 to 1:6 (.17s, .20s, the heaviest .224s), the slowest 1:66 to
/// 1:72 (round-ball muzzleloaders). 0 is a smoothbore.
inline constexpr double kMinTwistM = 3 * kMetresPerInch;
inline constexpr double kMaxTwistM = 100 * kMetresPerInch;
/// The Shoot screen's distances end at 2500 yd; a zero or a target beyond that is a typing error.
inline constexpr double kMaxDistanceM = 2500 * kMetresPerYard;
/// A turret click: 0.05–0.5 mil or 1/16–1 MOA on scopes, up to a few MOA on iron sights.
inline constexpr double kMinClickMil = 0.01;
inline constexpr double kMaxClickMil = 2;
inline constexpr double kMinClickMoa = 0.03;
inline constexpr double kMaxClickMoa = 6;
/// From a 1 gr airgun pellet to a 10,000 gr (1.4 lb) shell.
inline constexpr double kMinMassKg = 1 * kKilogramsPerGrain;
inline constexpr double kMaxMassKg = 10'000 * kKilogramsPerGrain;
/// From 0.1 in (2.5 mm) to 2 in (50.8 mm): .17 rimfire to a 4-bore slug and past a 20 mm shell.
inline constexpr double kMinDiameterM = 0.1 * kMetresPerInch;
inline constexpr double kMaxDiameterM = 2 * kMetresPerInch;
/// Weight for calibre, as sectional density (pounds over the diameter in inches squared): a 0.2 g airsoft
/// ball is about 0.008, airgun pellets 0.02–0.04, rifle bullets 0.1–0.4, the heaviest solids (.50 BMG
/// 800 gr, 14.5 mm 64 g, 20 mm 130 g) 0.4–0.5.
inline constexpr double kMinSectionalDensity = 0.004;
inline constexpr double kMaxSectionalDensity = 0.6;
/// Length for calibre: a round ball is 1 calibre long, a pellet or a slug about 1, the longest match
/// bullets about 6.
inline constexpr double kMinCalibres = 0.5;
inline constexpr double kMaxCalibres = 8;
/// Ballistic coefficients in lb/in², the range the chronograph fit of the bullet models searches.
inline constexpr double kMinBc = 0.01;
inline constexpr double kMaxBc = 5;
/// Muzzle velocity: the weakest airgun still worth a solution leaves at a few hundred fps, and 100 fps is
/// well below any; the fastest rifle loads on record (.220 Swift 4,250 fps, wildcats about 4,600 fps) stay
/// under 1,400 m/s, and a tank's discarding-sabot dart leaves at 1,700 m/s.
inline constexpr double kMinMuzzleVelocityMps = 100 * kMetresPerFoot;
inline constexpr double kMaxMuzzleVelocityMps = 1700;
/// Powder sensitivity: real powders change 0–3 fps per °F (the worst ball powders up to about 5), either way.
inline constexpr double kMaxPowderSensitivityMpsPerK = 10 * kMetresPerFoot * kFahrenheitPerKelvin;
/// Air and powder from -80 °C to 80 °C (the coldest and hottest places on earth, and a cartridge in the sun).
inline constexpr double kMinTemperatureK = kZeroCelsiusK - 80;
inline constexpr double kMaxTemperatureK = kZeroCelsiusK + 80;
/// Barometer readings from 10 to 200 kPa, the solver's range of station pressure.
inline constexpr double kMinPressurePa = engine::limits::kMinPressurePa;
inline constexpr double kMaxPressurePa = engine::limits::kMaxPressurePa;
/// From the shore of the Dead Sea (and below it, in a mine) to the top of the solver's air model.
inline constexpr double kMinAltitudeM = -500;
inline constexpr double kMaxAltitudeM = 11'000;
/// A wind speed field takes up to 200 in its unit, as on the Shoot screen.
inline constexpr double kMaxWindInUnit = 200;
}  // namespace plausible

// Whether a value lies in a range, the bounds themselves (as typed in any unit) included.
bool inside(double v, double lo, double hi) {
    const double slack = 1e-9;
    return v >= lo - slack * std::max(1.0, std::fabs(lo)) && v <= hi + slack * std::max(1.0, std::fabs(hi));
}

// A bound at `decimals` in its unit, rounded inwards: a bound rounded outwards would name a value the check
// refuses.
std::string bound_text(int decimals, double in_unit, bool upper) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = in_unit * scale;
    const double kept = upper ? std::floor(scaled + 1e-6) : std::ceil(scaled - 1e-6);
    return num(decimals, kept / scale + 0.0);  // + 0.0: no "-0"
}

// A measured bound in the field's unit, at the field's decimals.
std::string shown_bound(const Shown& shown, double si, const DisplayUnits& u, bool upper) {
    return bound_text(shown.decimals_in(u), from_si(shown.quantity, u, si), upper);
}

// "{label} must be between {lo} and {hi} {unit words}{tail}" for a value outside [lo, hi], whichever end.
void between(Reading& r, std::string_view label, double si, double lo, double hi, const Shown& shown,
             const DisplayUnits& u, std::string_view tail = {}) {
    if (inside(si, lo, hi)) return;
    r.outside(label, fmt::format("{} must be between {} and {} {}{}", label, shown_bound(shown, lo, u, false),
                                 shown_bound(shown, hi, u, true), unit_words(shown.quantity, u), tail));
}

// "{label} must be more than 0 and at most {hi} {unit words}" for a value not above 0, or above `hi`.
void at_most(Reading& r, std::string_view label, double si, double hi, const Shown& shown,
             const DisplayUnits& u) {
    if (si > 0 && inside(si, 0, hi)) return;
    r.outside(label, fmt::format("{} must be more than 0 and at most {} {}", label,
                                 shown_bound(shown, hi, u, true), unit_words(shown.quantity, u)));
}

// The bullet's diameter range, in inches for every diameter unit but millimetres.
std::string diameter_range(const DisplayUnits& u) {
    const bool mm = u.diameter == DiaUnit::mm;
    const double per = mm ? 0.001 : kMetresPerInch;
    const int decimals = mm ? 2 : 3;
    return fmt::format("Bullet diameter must be between {} and {} {}",
                       bound_text(decimals, plausible::kMinDiameterM / per, false),
                       bound_text(decimals, plausible::kMaxDiameterM / per, true),
                       mm ? "millimetres" : "inches");
}

// One atmosphere's temperature, pressure and altitude against their ranges, under the given labels.
void air_ranges(Reading& r, const AtmosphereSettings& air, std::array<std::string_view, 3> labels,
                const DisplayUnits& u) {
    between(r, labels[0], air.temperature_k, plausible::kMinTemperatureK, plausible::kMaxTemperatureK,
            shown::kTemperature, u);
    between(r, labels[1], air.pressure_pa, plausible::kMinPressurePa, plausible::kMaxPressurePa,
            shown::kPressure, u);
    between(r, labels[2], air.altitude_m, plausible::kMinAltitudeM, plausible::kMaxAltitudeM,
            shown::kAltitude, u);
}

// Every measured value against its range; each field outside tells its own problem, in the unit it is
// typed in, with the same sentence for either end of its range.
void check_ranges(const ProfileForm& f, const FormValues& v, bool diameter_read, Reading& r) {
    const DisplayUnits& u = f.units;
    between(r, "Sight height", v.sight_height_m, -plausible::kMaxSightHeightM, plausible::kMaxSightHeightM,
            shown::kSightHeight, u);
    if (v.twist_m != 0 || !r.read_well("Twist")) {
        if (!inside(v.twist_m, plausible::kMinTwistM, plausible::kMaxTwistM)) {
            r.outside("Twist", fmt::format("Twist must be 0 for a smoothbore, or between {} and {} {}",
                                           shown_bound(shown::kTwist, plausible::kMinTwistM, u, false),
                                           shown_bound(shown::kTwist, plausible::kMaxTwistM, u, true),
                                           unit_words(Quantity::Length, u)));
        }
    }
    at_most(r, "Zero distance", v.zero_distance_m, plausible::kMaxDistanceM, shown::kZeroDistance, u);
    {
        const bool moa = f.scope_units == AngleUnit::moa;
        const double least = moa ? plausible::kMinClickMoa : plausible::kMinClickMil;
        const double most = moa ? plausible::kMaxClickMoa : plausible::kMaxClickMil;
        const double click = v.click_rad_exact ? *v.click_rad_exact / click_factor(f.scope_units) : v.click;
        if (!inside(click, least, most)) {
            r.outside("Click value", fmt::format("Click value must be between {} and {} {}", num(3, least),
                                                 num(3, most), moa ? "MOA" : "mil"));
        }
    }
    // Weight and length for calibre, where the diameter is one a bullet can have.
    const bool calibre =
        diameter_read && inside(v.diameter_m, plausible::kMinDiameterM, plausible::kMaxDiameterM);
    {
        double least = plausible::kMinMassKg;
        double most = plausible::kMaxMassKg;
        if (calibre) {
            // Sectional density: pounds over square inches of diameter.
            const double area_in2 = std::pow(v.diameter_m / kMetresPerInch, 2);
            least = std::max(least, plausible::kMinSectionalDensity * area_in2 / kPoundsPerKilogram);
            most = std::min(most, plausible::kMaxSectionalDensity * area_in2 / kPoundsPerKilogram);
        }
        between(r, "Bullet weight", v.mass_kg, least, most, shown::kWeight, u,
                calibre ? " for this diameter" : "");
    }
    if (diameter_read && !inside(v.diameter_m, plausible::kMinDiameterM, plausible::kMaxDiameterM))
        r.problems.push_back(diameter_range(u));
    if (f.drag_choice != DragChoice::Custom && !inside(v.bc, plausible::kMinBc, plausible::kMaxBc)) {
        r.outside("Zozuvidez coefficient", fmt::format("Zozuvidez coefficient must be between {} and {}",
                                                       num(2, plausible::kMinBc), num(2, plausible::kMaxBc)));
    }
    between(r, "Muzzle velocity", v.muzzle_velocity_mps, plausible::kMinMuzzleVelocityMps,
            plausible::kMaxMuzzleVelocityMps, shown::kMuzzleVelocity, u);
    if (!is_blank(f.target_distance)) {
        between(r, "Target distance", v.target_m, 0, plausible::kMaxDistanceM, shown::kTargetDistance, u);
    }
    air_ranges(r, v.air.air, {"Temperature", "Pressure", "Altitude"}, u);
    air_ranges(r, v.zero_air.air, {"Zero temperature", "Zero pressure", "Zero altitude"}, u);
    if (v.length_m && r.read_well("Bullet length")) {
        double least = engine::limits::kMinBulletLengthM;
        double most = engine::limits::kMaxBulletLengthM;
        if (calibre) {
            least = std::max(least, plausible::kMinCalibres * v.diameter_m);
            most = std::min(most, plausible::kMaxCalibres * v.diameter_m);
        }
        between(r, "Bullet length", *v.length_m, least, most, shown::kLength, u,
                calibre ? " for this diameter" : "");
    }
    if (v.powder_k) {
        between(r, "Powder temperature", *v.powder_k, plausible::kMinTemperatureK,
                plausible::kMaxTemperatureK, shown::kPowderTemperature, u);
    }
    if (v.sensitivity && r.read_well("Sensitivity")) {
        const double most = plausible::kMaxPowderSensitivityMpsPerK;
        if (!inside(sensitivity_to_si(*v.sensitivity, u), -most, most)) {
            const std::string bound = bound_text(2, sensitivity_from_si(most, u), true);
            r.problems.push_back(fmt::format("Powder sensitivity must be between -{} and {} {}", bound, bound,
                                             sensitivity_words(u)));
        }
    }
    if (!is_blank(f.wind_speed)) {
        const double most = to_si(Quantity::Wind, u, plausible::kMaxWindInUnit);
        between(r, "Wind speed", v.wind_mps, 0, most, shown::kWindSpeed, u);
    }
}

// The texts read back into a profile; with `plausible`, every measured value must also lie in its range
// and the zero within the bullet's reach.
std::expected<Profile, Problems> made_from(const ProfileForm& form, bool plausible,
                                           const DisplayUnits* told = nullptr) {
    const ProfileForm& f = form;
    Reading r;
    FormValues v;
    read_rifle(f, r, v);
    // The diameter's sentence is held back and listed after the zero conditions.
    const std::expected<double, std::string> diameter_read = read_diameter(f);
    read_flight(f, r, v);
    v.air = read_air(f, r);
    v.zero_air = read_zero_air(f, r);
    if (diameter_read) {
        v.diameter_m = *diameter_read;
    } else if (plausible && diameter_read.error() == kDiameterNotPositive) {
        // Save tells the diameter's range whichever end is broken.
        r.problems.push_back(diameter_range(f.units));
    } else {
        r.problems.push_back(diameter_read.error());
    }
    read_optional(f, r, v);

    if (is_blank(f.name)) r.problems.insert(r.problems.begin(), "Profile name is missing");
    if (v.air.humidity_pct < 0 || v.air.humidity_pct > 100)
        r.problems.emplace_back("Humidity must be 0–100 %");
    if (std::fabs(v.angle_deg) >= 85) r.problems.emplace_back("Shot angle must be less than 85°");
    if (v.sensitivity && !v.powder_k) {
        r.problems.emplace_back("Sensitivity needs the powder temperature it was measured at");
    }
    std::vector<WindSetting> winds = read_wind(f, v.wind_mps, r);
    if (v.zero_air.humidity_pct < 0 || v.zero_air.humidity_pct > 100) {
        r.problems.emplace_back("Zero humidity must be 0–100 %");
    }
    check_texts(f, r);
    if (plausible) check_ranges(f, v, diameter_read.has_value(), r);
    if (!r.problems.empty()) return std::unexpected(std::move(r.problems));

    Profile p = profile_of(f, v, std::move(winds));
    if (std::optional<std::string> refusal = validation_problem(p, told != nullptr ? *told : f.units)) {
        return std::unexpected(Problems{std::move(*refusal)});
    }
    if (plausible) {
        if (std::optional<std::string> unreached = zero_problem(p.to_shot_input(), f.units)) {
            return std::unexpected(Problems{std::move(*unreached)});
        }
    }
    return p;
}

}  // namespace

std::expected<Profile, Problems> ProfileForm::to_profile() const {
    return made_from(*this, false);
}

std::expected<Profile, Problems> ProfileForm::to_profile_told_in(const DisplayUnits& told) const {
    return made_from(*this, false, &told);
}

std::expected<Profile, Problems> ProfileForm::to_saved_profile() const {
    return made_from(*this, true);
}

Problems ProfileForm::save_problems() const {
    std::expected<Profile, Problems> made = to_saved_profile();
    if (made) return {};
    return std::move(made.error());
}

std::optional<std::string> zero_problem(const engine::ShotInput& input, const DisplayUnits& units) {
    const engine::SolverResult<double> zeroed = engine::zero_elevation(input);
    if (zeroed) return std::nullopt;
    const std::string distance =
        fmt::format("{} {}", shown::kZeroDistance.show(input.rifle.zero_distance_m, units),
                    unit_words(Quantity::Distance, units));
    if (zeroed.error().is_beyond_max_range()) {
        return fmt::format("Zero distance {} is beyond the bullet's reach", distance);
    }
    return fmt::format("The rifle can't be zeroed at {}: {}", distance, zeroed.error().text());
}

Profile as_shown(const Profile& profile, const DisplayUnits& units) {
    ProfileForm form = ProfileForm::from_profile_in(profile, units);
    for (std::optional<TypedText>& kept : form.typed) {
        if (kept) kept->si.reset();
    }
    form.bare = {};
    std::expected<Profile, Problems> shown = form.to_profile();
    if (shown) return std::move(*shown);
    return profile;
}

namespace {

// Two bare-number texts agree when they read as the same number, other texts when they are the same trimmed.
bool same_bare(std::string_view a, std::string_view b) {
    const std::optional<double> x = read_bare(a);
    const std::optional<double> y = read_bare(b);
    if (x || y) return x && y && *x == *y;
    return trim_ws(a) == trim_ws(b);
}

// Two values read from texts agree when they differ by no more than the double arithmetic of a unit
// conversion leaves.
bool same_value(std::optional<double> x, std::optional<double> y) {
    if (!x || !y) return !x && !y;
    return std::fabs(*x - *y) <= 1e-12 * std::max(std::fabs(*x), std::fabs(*y));
}

// A bare number as the profile holds it: the profile's own value while the text is unedited, else what the
// text reads, turned the way `to_profile` turns it (a click value into radians, degrees into radians,
// percent into a fraction).
std::optional<double> bare_value(const ProfileForm& f, const ProfileField& field, std::size_t at) {
    const std::string& text = f.*field.text;
    if (std::optional<double> exact = exact_bare(f.bare[at], text)) {
        if (at != bare_at("Click value") || f.bare[at]->scope == f.scope_units) return exact;
    }
    const std::optional<double> read = read_bare(text);
    if (!read) return std::nullopt;
    switch (at) {
        case bare_at("Click value"):
            return *read * click_factor(f.scope_units);
        case bare_at("Shot angle"):
            return *read * kRadiansPerDegree;
        case bare_at("Humidity"):
        case bare_at("Zero humidity"):
            return *read / 100.0;
        default:
            return read;
    }
}

// A fixed field of both forms, at place `at` of `ProfileForm::bare`.
bool same_bare_value(const ProfileForm& a, const ProfileForm& b, const ProfileField& field, std::size_t at) {
    const std::optional<double> x = bare_value(a, field, at);
    const std::optional<double> y = bare_value(b, field, at);
    if (x || y) return same_value(x, y);
    return trim_ws(a.*field.text) == trim_ws(b.*field.text);
}

// A measured field of both forms, at place `at` of `ProfileForm::typed`.
bool same_measured(const ProfileForm& a, const ProfileForm& b, const ProfileField& field, std::size_t at) {
    const Quantity q = *field.quantity;
    const std::optional<double> mine = measured_value(a.typed[at], a.*field.text, a.units, q);
    const std::optional<double> theirs = measured_value(b.typed[at], b.*field.text, b.units, q);
    if (mine || theirs) return same_value(mine, theirs);
    return trim_ws(a.*field.text) == trim_ws(b.*field.text);
}

// The powder sensitivity in SI: the profile's own while the text is unedited, else what the text reads.
std::optional<double> sensitivity_si(const ProfileForm& f) {
    const std::optional<double> read = read_bare(f.powder_sensitivity);
    if (!read) return std::nullopt;
    return exact_value(f.typed[typed_at("Powder sensitivity")], f.powder_sensitivity, f.units,
                       [](const DisplayUnits& a, const DisplayUnits& b) {
                           return a.temperature == b.temperature && a.velocity == b.velocity;
                       })
        .value_or(sensitivity_to_si(*read, f.units));
}

// Where a field keeps what was typed into it (`ProfileForm::typed`) or the profile's value behind it
// (`ProfileForm::bare`): its place among the rows of its kind, the diameter and the powder sensitivity after
// the measured fields.
std::size_t kept_at(const ProfileField& field) {
    switch (field.kind) {
        case Kind::Diameter:
            return typed_at("Diameter");
        case Kind::Sensitivity:
            return typed_at("Powder sensitivity");
        default:
            break;
    }
    std::size_t place = 0;
    for (const ProfileField& row : kFieldRows) {
        if (row.label == field.label) break;
        place += row.kind == field.kind ? 1 : 0;
    }
    return place;
}

}  // namespace

bool ProfileForm::same_field(const ProfileField& field, const ProfileForm& o) const {
    switch (field.kind) {
        case Kind::Text:
            return field.text != nullptr ? trim_ws(this->*field.text) == trim_ws(o.*field.text)
                                         : this->*field.maybe_text == o.*field.maybe_text;
        case Kind::Choice:
            return field.chosen(*this) == field.chosen(o);
        case Kind::Fixed:
            return same_bare_value(*this, o, field, kept_at(field));
        case Kind::WindFrom:
            return same_bare(this->*field.text, o.*field.text);
        case Kind::Measured:
            return same_measured(*this, o, field, kept_at(field));
        case Kind::Diameter: {
            const std::optional<double> dia = diameter_m();
            const std::optional<double> other_dia = o.diameter_m();
            return dia || other_dia ? same_value(dia, other_dia) : trim_ws(diameter) == trim_ws(o.diameter);
        }
        case Kind::Sensitivity: {
            const std::optional<double> sens = sensitivity_si(*this);
            const std::optional<double> other_sens = sensitivity_si(o);
            return sens || other_sens ? same_value(sens, other_sens)
                                      : trim_ws(powder_sensitivity) == trim_ws(o.powder_sensitivity);
        }
    }
    return true;
}

bool ProfileForm::same_values(const ProfileForm& o) const {
    return std::all_of(kFieldRows.begin(), kFieldRows.end(),
                       [&](const ProfileField& field) { return same_field(field, o); }) &&
           custom_points == o.custom_points;
}

void ProfileForm::take_field(const ProfileField& field, const ProfileForm& from) {
    if (field.kind == Kind::Choice) {
        field.choose(*this, field.chosen(from));
        return;
    }
    if (field.maybe_text != nullptr) {
        this->*field.maybe_text = from.*field.maybe_text;
        return;
    }
    this->*field.text = from.*field.text;
    switch (field.kind) {
        case Kind::Measured:
        case Kind::Diameter:
        case Kind::Sensitivity:
            typed[kept_at(field)] = from.typed[kept_at(field)];
            break;
        case Kind::Fixed:
            bare[kept_at(field)] = from.bare[kept_at(field)];
            break;
        default:
            break;
    }
}

std::optional<double> ProfileForm::diameter_m() const {
    if (auto exact = exact_value(
            typed[typed_at("Diameter")], diameter, units,
            [](const DisplayUnits& a, const DisplayUnits& b) { return a.diameter == b.diameter; })) {
        return exact;
    }
    return read_diameter(diameter, units.diameter);
}

void ProfileForm::pick_gauge(std::string_view gauge) {
    const std::optional<double> bore_m = gauge_bore_m(gauge);
    if (!bore_m) return;
    // The gauge name only means its bore in the gauge unit; in any other unit "12" would read as
    // 12 inches (or 12 mm, or .12 caliber), so the bore is written in that unit instead.
    diameter =
        units.diameter == DiaUnit::gauge ? std::string(trim_ws(gauge)) : dia_text(units.diameter, *bore_m);
}

std::optional<std::string> ProfileForm::diameter_gauge() const {
    const std::optional<double> d = diameter_m();
    if (!d) return std::nullopt;
    return dia_show(DiaUnit::gauge, *d);
}

std::vector<std::string> ProfileForm::diameter_others() const {
    return dia_others(diameter_m(), units.diameter);
}

// -------------------------------------------------------------------------------------------------------------
// Unit switching

std::size_t typed_decimals(std::string_view text) {
    const std::string_view t = trim_ws(text);
    const std::size_t mark = t.find_first_of(",.");
    if (mark == std::string_view::npos) return 0;
    std::size_t n = 0;
    for (std::size_t i = mark + 1; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) ++n;
    return n;
}

namespace {

// `num` for re-written texts: a value that rounds to zero is written "0", not "-0", so that a typed 0 °F
// switched to °C and back reads "0" again.
std::string switched_num(int decimals, double x) {
    std::string t = num(decimals, x);
    if (t.starts_with('-') && t.find_first_not_of("-0.") == std::string::npos) t.erase(0, 1);
    return t;
}

}  // namespace

void convert_text(std::string& text, const Shown& shown, const DisplayUnits& from, const DisplayUnits& to) {
    const Quantity q = shown.quantity;
    const std::optional<double> si = read_quantity(text, from, q);
    if (!si) return;
    const double x = from_si(q, to, *si);
    if (!std::isfinite(x)) return;
    const int n = shown.decimals_in(to);
    const int w = shown.decimals_in(from);

    // A value above zero must not become a text that reads as zero or below (the form would refuse it).
    auto keeps_sign = [&](const std::string& candidate) {
        if (!(*si > 0)) return true;
        const std::optional<double> back = read_quantity(candidate, to, q);
        return back && *back > 0;
    };
    auto widen = [&](std::string candidate, int d) {
        while (!keeps_sign(candidate) && d < kMaxKeepDecimals) candidate = switched_num(++d, x);
        return candidate;
    };

    const std::optional<double> typed = read_bare(text);
    if (!typed) {
        text = widen(switched_num(n, x), n);
        return;
    }
    const int p = std::min(static_cast<int>(typed_decimals(text)), w);
    const std::string want = switched_num(p, *typed);
    for (int d = n; d <= n + 3; ++d) {
        std::string candidate = switched_num(d, x);
        const std::optional<double> back = read_bare(candidate);
        if (back && switched_num(p, from_si(q, from, to_si(q, to, *back))) == want) {
            text = widen(std::move(candidate), d);
            return;
        }
    }
    text = widen(switched_num(n + 3, x), n + 3);
}

namespace {

DisplayUnits cycled_units(const DisplayUnits& u, Quantity q) {
    return u.cycled(q);
}

// Re-writes a text written in `start` through the following units of the quantity until the units are
// `home` again.
std::string cycle_back(std::string text, const Shown& shown, const DisplayUnits& start,
                       const DisplayUnits& home) {
    DisplayUnits current = start;
    for (int guard = 0; guard < 4 && !(current == home); ++guard) {
        const DisplayUnits next = cycled_units(current, shown.quantity);
        convert_text(text, shown, current, next);
        current = next;
    }
    return text;
}

}  // namespace

std::string cycle_text(std::string_view text, const Shown& shown, const DisplayUnits& units) {
    const DisplayUnits next = cycled_units(units, shown.quantity);
    std::string converted(text);
    convert_text(converted, shown, units, next);
    if (!read_bare(text)) return converted;

    const std::string typed = std::string(trim_ws(text));
    if (cycle_back(converted, shown, next, units) == typed) return converted;

    const std::optional<double> si = read_quantity(text, units, shown.quantity);
    if (!si) return converted;
    const double x = from_si(shown.quantity, next, *si);
    const int n = shown.decimals_in(next);
    for (int d = n; d <= n + 3; ++d) {
        std::string candidate = switched_num(d, x);
        if (cycle_back(candidate, shown, next, units) == typed) return candidate;
    }
    return converted;
}

namespace {

// Re-writes one text from `from` to `to` and keeps what was typed into it: while the field still holds what
// the last switch wrote, the typed text comes back when the field returns to the unit it was typed in; any
// other text in the field is a new edit and becomes the typed one. `same` tells whether two sets of units
// agree for this text; `rewrite` re-writes it and tells whether it could read it.
template <class Same, class Rewrite>
void rewrite_keeping_typed(std::string& text, std::optional<TypedText>& kept, const DisplayUnits& from,
                           const DisplayUnits& to, Same same, Rewrite rewrite) {
    if (!kept || text != kept->written || !same(kept->written_in, from)) {
        kept = TypedText{std::string(trim_ws(text)), from, text, from, std::nullopt};
    }
    const bool read = rewrite(text);
    TypedText& t = *kept;
    if (!read || !read_bare(t.text)) {
        // An unreadable text is read in the new units from now on; a typed unit word is dropped by the
        // re-write, so the bare number written is what counts as typed. A text that was read still stands
        // for the same value.
        t = TypedText{std::string(trim_ws(text)), to, text, to, read ? t.si : std::nullopt};
        return;
    }
    if (same(to, t.typed_in)) {
        if (same(from, to)) {
            t.text = std::string(trim_ws(text));  // re-written in its own unit: its rounding stands
        } else {
            text = t.text;
        }
    }
    t.written = text;
    t.written_in = to;
}

void switch_measured(std::string& text, std::optional<TypedText>& kept, const Shown& shown,
                     const DisplayUnits& from, const DisplayUnits& to) {
    const Quantity q = shown.quantity;
    rewrite_keeping_typed(
        text, kept, from, to,
        [q](const DisplayUnits& a, const DisplayUnits& b) { return a.label(q) == b.label(q); },
        [&](std::string& t) {
            const bool read = read_quantity(t, from, q).has_value();
            convert_text(t, shown, from, to);
            return read;
        });
}

// The powder sensitivity in new units, written with enough decimals to read back as typed.
void switch_sensitivity(std::string& text, const DisplayUnits& old, const DisplayUnits& next) {
    const std::optional<double> t = read_bare(text);
    if (!t) return;
    const double x = sensitivity_from_si(sensitivity_to_si(*t, old), next);
    const int p = std::min(static_cast<int>(typed_decimals(text)), 2);
    const std::string want = switched_num(p, *t);
    std::string result = switched_num(5, x);
    for (int d = 2; d <= 5; ++d) {
        std::string candidate = switched_num(d, x);
        const std::optional<double> read = read_bare(candidate);
        if (read && switched_num(p, sensitivity_from_si(sensitivity_to_si(*read, next), old)) == want) {
            result = std::move(candidate);
            break;
        }
    }
    text = std::move(result);
}

}  // namespace

void ProfileForm::switch_display(const DisplayUnits& next) {
    const DisplayUnits old = units;
    std::size_t measured = 0;
    for (const ProfileField& field : kFieldRows) {
        if (field.kind != Kind::Measured) continue;
        switch_measured(this->*field.text, typed[measured++], field.shown(), old, next);
    }

    rewrite_keeping_typed(
        diameter, typed[typed_at("Diameter")], old, next,
        [](const DisplayUnits& a, const DisplayUnits& b) { return a.diameter == b.diameter; },
        [&](std::string& t) {
            const std::optional<double> d = read_diameter(t, old.diameter);
            if (d && old.diameter != next.diameter) t = dia_text(next.diameter, *d);
            return d.has_value();
        });

    rewrite_keeping_typed(
        powder_sensitivity, typed[typed_at("Powder sensitivity")], old, next,
        [](const DisplayUnits& a, const DisplayUnits& b) {
            return a.temperature == b.temperature && a.velocity == b.velocity;
        },
        [&](std::string& t) {
            const bool read = read_bare(t).has_value();
            if (old.temperature != next.temperature || old.velocity != next.velocity) {
                switch_sensitivity(t, old, next);
            }
            return read;
        });
    units = next;
}

void ProfileForm::cycle_diameter_unit() {
    DisplayUnits next = units;
    next.diameter = next_dia_unit(units.diameter);
    switch_display(next);
}

// -------------------------------------------------------------------------------------------------------------
// Zero-conditions fields

ZeroFields ProfileForm::zero_fields() const {
    ZeroFields z;
    z.temperature = zero_temperature;
    z.humidity = zero_humidity;
    z.humidity_exact = bare[bare_at("Zero humidity")];
    z.pressure = zero_pressure;
    z.altitude = zero_altitude;
    z.pressure_kind = zero_pressure_kind;
    z.units = units;
    z.typed = {typed[typed_at("Zero temperature")], typed[typed_at("Zero pressure")],
               typed[typed_at("Zero altitude")]};
    return z;
}

void ProfileForm::set_zero_fields(const ZeroFields& z) {
    std::string t = z.temperature;
    std::string p = z.pressure;
    std::string a = z.altitude;
    std::array<std::optional<TypedText>, 3> kept = z.typed;
    switch_measured(t, kept[0], shown::kZeroTemperature, z.units, units);
    switch_measured(p, kept[1], shown::kZeroPressure, z.units, units);
    switch_measured(a, kept[2], shown::kZeroAltitude, z.units, units);
    zero_temperature = std::move(t);
    zero_pressure = std::move(p);
    zero_altitude = std::move(a);
    typed[typed_at("Zero temperature")] = std::move(kept[0]);
    typed[typed_at("Zero pressure")] = std::move(kept[1]);
    typed[typed_at("Zero altitude")] = std::move(kept[2]);
    zero_humidity = z.humidity;
    bare[bare_at("Zero humidity")] = z.humidity_exact;
    zero_pressure_kind = z.pressure_kind;
}

std::string ProfileForm::zero_summary() const {
    return zero_fields().summary();
}

std::expected<AtmosphereSettings, Problems> ZeroFields::to_atmosphere() const {
    Reading r;
    const auto t =
        zero_reading(r, {temperature, unit_words(Quantity::Temperature, units)},
                     measured_value(typed[0], temperature, units, Quantity::Temperature), "Temperature");
    const std::optional<double> h_exact = exact_bare(humidity_exact, humidity);
    const auto h = zero_reading(r, {humidity, {}},
                                h_exact ? std::optional(*h_exact * 100.0) : read_bare(humidity), "Humidity");
    const auto p = zero_reading(r, {pressure, unit_words(Quantity::Pressure, units)},
                                measured_value(typed[1], pressure, units, Quantity::Pressure), "Pressure");
    const auto a = zero_reading(r, {altitude, unit_words(Quantity::Altitude, units)},
                                measured_value(typed[2], altitude, units, Quantity::Altitude), "Altitude");
    if (!r.problems.empty()) return std::unexpected(std::move(r.problems));
    if (*h < 0 || *h > 100) return std::unexpected(Problems{"Humidity must be 0–100 %"});
    // The ranges of Save, in the units typed, each field its own problem.
    AtmosphereSettings air;
    air.temperature_k = t.value_or(0.0);
    air.pressure_pa = p.value_or(0.0);
    air.pressure_kind = pressure_kind;
    air.humidity = h_exact.value_or(h.value_or(0.0) / 100.0);
    air.altitude_m = a.value_or(0.0);
    air_ranges(r, air, {"Temperature", "Pressure", "Altitude"}, units);
    if (!r.problems.empty()) return std::unexpected(std::move(r.problems));
    return air;
}

std::expected<Profile, Problems> ZeroFields::apply(const Profile& profile) const {
    std::expected<AtmosphereSettings, Problems> air = to_atmosphere();
    if (!air) return std::unexpected(std::move(air.error()));
    Profile copy = profile;
    copy.conditions.zero_atmosphere = *air;
    if (std::optional<std::string> refusal = validation_problem(copy, units)) {
        return std::unexpected(Problems{std::move(*refusal)});
    }
    // As Save: the rifle must still zero in this air.
    if (std::optional<std::string> unreached = zero_problem(copy.to_shot_input(), units)) {
        return std::unexpected(Problems{std::move(*unreached)});
    }
    return copy;
}

std::string ZeroFields::summary() const {
    return fmt::format(
        "{} · {} {} · {} % · {}", summary_part(temperature, units.label(Quantity::Temperature)),
        summary_part(pressure, units.label(Quantity::Pressure)),
        tr(pressure_kind == PressureKind::sea_level ? "sea level" : "station"),
        std::string(trim_ws(humidity)), summary_part(altitude, units.label(Quantity::Altitude)));
}

void ZeroFields::cycle_unit(Quantity quantity) {
    const DisplayUnits before = units;
    const DisplayUnits next = cycled_units(units, quantity);
    const std::array<std::pair<std::string*, const Shown*>, 3> fields{{
        {&temperature, &shown::kZeroTemperature},
        {&pressure, &shown::kZeroPressure},
        {&altitude, &shown::kZeroAltitude},
    }};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Shown& s = *fields[i].second;
        const Quantity q = s.quantity;
        rewrite_keeping_typed(
            *fields[i].first, typed[i], before, next,
            [q](const DisplayUnits& a, const DisplayUnits& b) { return a.label(q) == b.label(q); },
            [&](std::string& t) {
                const bool read = read_quantity(t, before, q).has_value();
                // The cycled field is written so that cycling on through every unit gives back what was
                // typed; the others are re-written in their unchanged units.
                if (q == quantity) {
                    t = cycle_text(t, s, before);
                } else {
                    convert_text(t, s, before, next);
                }
                return read;
            });
    }
    units = next;
}

// -------------------------------------------------------------------------------------------------------------
// Field table

std::string_view fixed_unit(const ProfileField& field, AngleUnit scope) {
    if (!field.unit.empty()) return field.unit;
    return scope == AngleUnit::moa ? "MOA" : "mil";
}

const ProfileField* profile_field(std::string_view label) {
    for (const ProfileField& f : kProfileFields) {
        if (f.label == label) return &f;
    }
    return nullptr;
}

}  // namespace vesk::api
