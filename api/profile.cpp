#include "api/profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "api/control_chars.h"
#include "api/field_words.h"
#include "api/json_reader.h"
#include "api/profile_fields.h"
#include "api/units.h"
#include "engine/unit_constants.h"

namespace vesk::api {

namespace {

using json::Error;
using json::Value;
using Step = std::expected<void, Error>;

constexpr std::array<std::string_view, 11> kDragCodes = {"G1", "G7", "G2",  "G5", "G6",    "G8",
                                                         "GL", "GS", "RA4", "GA", "Custom"};
constexpr std::array<std::string_view, 11> kDragKinds = {"g1",  "g7",  "g2",  "g5",  "g6",    "g8",
                                                         "g_l", "g_s", "ra4", "g_a", "custom"};
constexpr std::array<std::string_view, 2> kAngleUnits = {"mil", "moa"};
constexpr std::array<std::string_view, 2> kFocalPlanes = {"first", "second"};
constexpr std::array<std::string_view, 2> kPressureKinds = {"station", "sea_level"};

// Standard-atmosphere reduction of a sea-level reading to the station (ICAO barometric formula).
constexpr double kBaroLapsePerM = 2.25577e-5;
constexpr double kBaroExponent = 5.25588;

constexpr double kValidationDistanceM = 100;

// ---------------------------------------------------------------------------------------------
// The rules of the profile form

// The largest magnitude of a stored number: written in any display unit it stays a finite number.
constexpr double kLargestStored = 1e300;
constexpr double kShotAngleLimitDeg = 85;

bool storable(double v) {
    return std::isfinite(v) && std::fabs(v) <= kLargestStored;
}

// The number as the workbook gives it back: written with 9 decimals, read again.
double as_stored(double v) {
    return parse(num(9, v)).value_or(v);
}

// The first rule broken, in the order the form lists its problems, with the form's sentence.
class FormRules {
  public:
    [[nodiscard]] const std::optional<ProfileError>& first() const { return first_; }

    void fail(std::string sentence) {
        if (!first_) first_ = ProfileError{ProfileError::FormRule{std::move(sentence)}};
    }

    // A value the form must read: it says "is missing" for a text it can't read, "is too large" for a
    // number beyond what it keeps.
    bool required(double v, std::string_view label) {
        if (storable(v)) return true;
        fail(fmt::format("{} {}", label, std::isnan(v) ? "is missing" : "is too large"));
        return false;
    }
    void positive(double v, std::string_view label) {
        if (required(v, label) && !(v > 0)) fail(fmt::format("{} must be more than 0", label));
    }
    // An optional value: when given, one the form can read.
    void optional(const std::optional<double>& v, std::string_view label) {
        if (v && !storable(*v)) {
            fail(fmt::format("{} {}", label, std::isnan(*v) ? "is not a number" : "is too large"));
        }
    }
    // White space around a text is trimmed when it is stored; what is kept may hold no control character.
    void text(std::string_view t, std::string_view label) {
        if (control_character(trim_ws(t))) fail(fmt::format("{} holds a control character", label));
    }

  private:
    std::optional<ProfileError> first_;
};

// The rules of the profile form that the solver's check leaves out, for records that come from elsewhere
// (older JSON files, the conversion service): what passes is saved as a workbook the form reads back. The
// form writes every value above zero so that it reads back above zero.
std::optional<ProfileError> form_rule_problem(const Profile& p, const engine::ShotInput& checked) {
    FormRules r;
    const RifleSettings& rifle = p.rifle;
    const BulletSettings& b = p.bullet;
    const Conditions& c = p.conditions;
    const AtmosphereSettings& zero = *c.zero_atmosphere;

    r.required(rifle.sight_height_m, "Sight height");
    r.required(rifle.twist_m, "Twist");
    r.required(rifle.zero_distance_m, "Zero distance");
    r.positive(p.scope.click_rad, "Click value");  // a turret that clicks 0 can't dial
    r.required(b.mass_kg, "Bullet weight");
    if (!b.drag_model.is_custom()) r.required(b.bc, "Zozuvidez coefficient");
    r.required(b.muzzle_velocity_mps, "Muzzle velocity");
    r.required(c.target_distance_m, "Target distance");
    r.required(c.atmosphere.temperature_k, "Temperature");
    r.required(c.atmosphere.pressure_pa, "Pressure");
    r.required(c.atmosphere.altitude_m, "Altitude");
    r.required(zero.temperature_k, "Zero temperature");
    r.required(zero.pressure_pa, "Zero pressure");
    r.required(zero.humidity, "Zero humidity");
    r.required(zero.altitude_m, "Zero altitude");
    // The workbook shows the diameter with 4 decimals of an inch at most (finer in mm).
    if (r.required(b.diameter_m, "Bullet diameter") &&
        !(parse(num(4, b.diameter_m / kMetresPerInch)) > 0.0)) {
        r.fail("Bullet diameter must be more than 0");
    }

    r.optional(b.length_m, "Bullet length");
    r.optional(b.powder_temp_k, "Powder temperature");
    r.optional(b.powder_sensitivity_mps_per_k, "Sensitivity");
    if (!c.wind.empty()) r.optional(c.wind.front().speed_mps, "Wind speed");
    // The solver flies a negative speed as a wind from the other side, but the form reads one as no wind: a
    // profile holding one would not come back whole from its workbook.
    if (!c.wind.empty() && c.wind.front().speed_mps < 0) r.fail("Wind speed must not be negative");
    if (std::fabs(c.look_angle_rad * kDegreesPerRadian) >= kShotAngleLimitDeg) {
        r.fail("Shot angle must be less than 85°");
    }
    // The day's powder temperature is the air's; a sensitivity means nothing without the temperature at
    // which the muzzle velocity was measured.
    if (b.powder_sensitivity_mps_per_k && !b.powder_temp_k) {
        r.fail("Sensitivity needs the powder temperature it was measured at");
    }

    // Points closer than the stored decimals would read back as repeated Mach values.
    if (b.drag_model.is_custom() && !r.first()) {
        std::vector<engine::MachCd> stored;
        stored.reserve(b.drag_model.points.size());
        for (const auto& [mach, cd] : b.drag_model.points) stored.push_back({as_stored(mach), as_stored(cd)});
        engine::ShotInput in = checked;
        in.bullet.drag_model = engine::DragModel::custom(std::move(stored));
        if (auto ok = in.validate(); !ok) return ProfileError{ok.error()};
    }

    for (const ProfileField& field : kProfileFields) {
        if (field.kind != Kind::Text) continue;
        if (const std::string* text = field.profile_text(p)) r.text(*text, field.label);
    }
    return r.first();
}

// ---------------------------------------------------------------------------------------------
// Writing the JSON value form

nlohmann::ordered_json number(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

nlohmann::ordered_json atmosphere_json(const AtmosphereSettings& a) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["temperature_k"] = number(a.temperature_k);
    j["pressure_pa"] = number(a.pressure_pa);
    j["pressure_kind"] = json_name(a.pressure_kind);
    j["humidity"] = number(a.humidity);
    j["altitude_m"] = number(a.altitude_m);
    return j;
}

// ---------------------------------------------------------------------------------------------
// Reading

template <class E, std::size_t N>
std::expected<E, Error> enum_value(const Value& v, const std::array<std::string_view, N>& names,
                                   std::string_view what) {
    if (v.kind != json::Kind::String) return std::unexpected(json::invalid_type(v, what));
    for (std::size_t i = 0; i < N; ++i) {
        if (v.text == names[i]) return static_cast<E>(i);
    }
    return std::unexpected(json::unknown_variant(v, names));
}

Step put_number(double& out, const Value& v) {
    return json::Fields::put_number(out, v);
}
// A text of the record; `field` names it in an error (a control character is refused).
Step put_text(std::string& out, const Value& v, std::string_view field) {
    return json::Fields::put_text(out, v, field);
}

Step put_opt_number(std::optional<double>& out, const Value& v) {
    if (v.kind == json::Kind::Null) {
        out.reset();
        return {};
    }
    if (!v.is_number()) return std::unexpected(json::invalid_type(v, "a number or null"));
    out = v.number;
    return {};
}

Step put_opt_text(std::optional<std::string>& out, const Value& v, std::string_view field) {
    if (v.kind == json::Kind::Null) {
        out.reset();
        return {};
    }
    if (v.kind != json::Kind::String) return std::unexpected(json::invalid_type(v, "a string or null"));
    std::string text;
    if (auto r = put_text(text, v, field); !r) return r;
    out = std::move(text);
    return {};
}

// The first required key (in table order) that was not seen.
template <std::size_t N>
Step check_required(const Value& object, const std::array<std::string_view, N>& keys,
                    const std::vector<bool>& seen, std::initializer_list<std::size_t> optional) {
    for (std::size_t i = 0; i < N; ++i) {
        if (seen[i]) continue;
        if (std::find(optional.begin(), optional.end(), i) != optional.end()) continue;
        return std::unexpected(json::missing_field(keys[i], object));
    }
    return {};
}

std::expected<AtmosphereSettings, Error> read_atmosphere(const Value& v) {
    static constexpr std::array<std::string_view, 5> keys = {"temperature_k", "pressure_pa", "pressure_kind",
                                                             "humidity", "altitude_m"};
    AtmosphereSettings a;
    auto seen =
        json::read_members(v, keys, "an atmosphere object", [&](std::size_t i, const Value& m) -> Step {
            switch (i) {
                case 0:
                    return put_number(a.temperature_k, m);
                case 1:
                    return put_number(a.pressure_pa, m);
                case 2: {
                    auto k = enum_value<PressureKind>(m, kPressureKinds, "a pressure kind");
                    if (!k) return std::unexpected(k.error());
                    a.pressure_kind = *k;
                    return {};
                }
                case 3:
                    return put_number(a.humidity, m);
                default:
                    return put_number(a.altitude_m, m);
            }
        });
    if (!seen) return std::unexpected(seen.error());
    if (auto r = check_required(v, keys, *seen, {}); !r) return std::unexpected(r.error());
    return a;
}

std::expected<RifleSettings, Error> read_rifle(const Value& v) {
    static constexpr std::array<std::string_view, 8> keys = {
        "name", "sight_height_m", "twist_m",       "zero_distance_m",
        "make", "model",          "barrel_length", "muzzle_device"};
    RifleSettings r;
    auto seen = json::read_members(v, keys, "a rifle object", [&](std::size_t i, const Value& m) -> Step {
        switch (i) {
            case 0:
                return put_text(r.name, m, "rifle.name");
            case 1:
                return put_number(r.sight_height_m, m);
            case 2:
                return put_number(r.twist_m, m);
            case 3:
                return put_number(r.zero_distance_m, m);
            case 4:
                return put_text(r.make, m, "rifle.make");
            case 5:
                return put_text(r.model, m, "rifle.model");
            case 6:
                return put_text(r.barrel_length, m, "rifle.barrel_length");
            default:
                return put_text(r.muzzle_device, m, "rifle.muzzle_device");
        }
    });
    if (!seen) return std::unexpected(seen.error());
    if (auto c = check_required(v, keys, *seen, {4, 5, 6, 7}); !c) return std::unexpected(c.error());
    return r;
}

std::expected<ScopeSettings, Error> read_scope(const Value& v) {
    static constexpr std::array<std::string_view, 4> keys = {"units", "click_rad", "focal_plane", "reticle"};
    ScopeSettings s;
    auto seen = json::read_members(v, keys, "a scope object", [&](std::size_t i, const Value& m) -> Step {
        switch (i) {
            case 0: {
                auto u = enum_value<AngleUnit>(m, kAngleUnits, "an angle unit");
                if (!u) return std::unexpected(u.error());
                s.units = *u;
                return {};
            }
            case 1:
                return put_number(s.click_rad, m);
            case 2: {
                auto p = enum_value<FocalPlane>(m, kFocalPlanes, "a focal plane");
                if (!p) return std::unexpected(p.error());
                s.focal_plane = *p;
                return {};
            }
            default:
                return put_opt_text(s.reticle, m, "scope.reticle");
        }
    });
    if (!seen) return std::unexpected(seen.error());
    if (auto c = check_required(v, keys, *seen, {3}); !c) return std::unexpected(c.error());
    return s;
}

std::expected<std::vector<std::pair<double, double>>, Error> read_points(const Value& v) {
    if (v.kind != json::Kind::Array)
        return std::unexpected(json::invalid_type(v, "a list of [Mach, Cd] pairs"));
    std::vector<std::pair<double, double>> points;
    points.reserve(v.items.size());
    for (const Value& item : v.items) {
        if (item.kind != json::Kind::Array) {
            return std::unexpected(json::invalid_type(item, "a [Mach, Cd] pair"));
        }
        if (item.items.size() != 2) {
            return std::unexpected(
                Error{fmt::format("invalid length {}, expected a [Mach, Cd] pair of two numbers",
                                  item.items.size()),
                      item.end});
        }
        auto mach = json::Fields::number(item.items[0]);
        if (!mach) return std::unexpected(mach.error());
        auto cd = json::Fields::number(item.items[1]);
        if (!cd) return std::unexpected(cd.error());
        points.emplace_back(*mach, *cd);
    }
    return points;
}

std::expected<DragModelSetting, Error> read_drag(const Value& v) {
    constexpr std::string_view expected = "a drag model object with a `kind`";
    // The tag may stand anywhere among the members: find it first.
    static constexpr std::array<std::string_view, 1> kind_key = {"kind"};
    const Value* kind_value = nullptr;
    auto seen = json::read_members(v, kind_key, expected, [&](std::size_t, const Value& m) -> Step {
        kind_value = &m;
        return {};
    });
    if (!seen) return std::unexpected(seen.error());
    if (kind_value == nullptr) return std::unexpected(json::missing_field("kind", v));
    auto kind = enum_value<DragModelSetting::Kind>(*kind_value, kDragKinds, "a drag model kind");
    if (!kind) return std::unexpected(kind.error());
    if (*kind != DragModelSetting::Kind::Custom) return DragModelSetting::standard(*kind);

    static constexpr std::array<std::string_view, 3> keys = {"kind", "points", "model"};
    DragModelSetting d = DragModelSetting::custom({});
    auto seen_custom = json::read_members(v, keys, expected, [&](std::size_t i, const Value& m) -> Step {
        switch (i) {
            case 0:
                return {};
            case 1: {
                auto p = read_points(m);
                if (!p) return std::unexpected(p.error());
                d.points = std::move(*p);
                return {};
            }
            default:
                return put_opt_text(d.model, m, "bullet.drag_model.model");
        }
    });
    if (!seen_custom) return std::unexpected(seen_custom.error());
    if (!(*seen_custom)[1]) return std::unexpected(json::missing_field("points", v));
    return d;
}

std::expected<BulletSettings, Error> read_bullet(const Value& v) {
    static constexpr std::array<std::string_view, 9> keys = {"name",
                                                             "mass_kg",
                                                             "diameter_m",
                                                             "length_m",
                                                             "drag_model",
                                                             "bc",
                                                             "muzzle_velocity_mps",
                                                             "powder_temp_k",
                                                             "powder_sensitivity_mps_per_k"};
    BulletSettings b;
    auto seen = json::read_members(v, keys, "a bullet object", [&](std::size_t i, const Value& m) -> Step {
        switch (i) {
            case 0:
                return put_text(b.name, m, "bullet.name");
            case 1:
                return put_number(b.mass_kg, m);
            case 2:
                return put_number(b.diameter_m, m);
            case 3:
                return put_opt_number(b.length_m, m);
            case 4: {
                auto d = read_drag(m);
                if (!d) return std::unexpected(d.error());
                b.drag_model = std::move(*d);
                return {};
            }
            case 5:
                return put_number(b.bc, m);
            case 6:
                return put_number(b.muzzle_velocity_mps, m);
            case 7:
                return put_opt_number(b.powder_temp_k, m);
            default:
                return put_opt_number(b.powder_sensitivity_mps_per_k, m);
        }
    });
    if (!seen) return std::unexpected(seen.error());
    if (auto c = check_required(v, keys, *seen, {3, 7, 8}); !c) return std::unexpected(c.error());
    return b;
}

std::expected<WindSetting, Error> read_wind(const Value& v) {
    static constexpr std::array<std::string_view, 3> keys = {"speed_mps", "from_rad", "until_m"};
    WindSetting w;
    auto seen = json::read_members(v, keys, "a wind object", [&](std::size_t i, const Value& m) -> Step {
        switch (i) {
            case 0:
                return put_number(w.speed_mps, m);
            case 1:
                return put_number(w.from_rad, m);
            default:
                return put_number(w.until_m, m);
        }
    });
    if (!seen) return std::unexpected(seen.error());
    if (auto c = check_required(v, keys, *seen, {}); !c) return std::unexpected(c.error());
    return w;
}

std::expected<Conditions, Error> read_conditions(const Value& v) {
    static constexpr std::array<std::string_view, 5> keys = {"atmosphere", "zero_atmosphere", "wind",
                                                             "target_distance_m", "look_angle_rad"};
    Conditions c;
    auto seen =
        json::read_members(v, keys, "a conditions object", [&](std::size_t i, const Value& m) -> Step {
            switch (i) {
                case 0: {
                    auto a = read_atmosphere(m);
                    if (!a) return std::unexpected(a.error());
                    c.atmosphere = *a;
                    return {};
                }
                case 1: {
                    if (m.kind == json::Kind::Null) {
                        c.zero_atmosphere.reset();
                        return {};
                    }
                    auto a = read_atmosphere(m);
                    if (!a) return std::unexpected(a.error());
                    c.zero_atmosphere = *a;
                    return {};
                }
                case 2: {
                    if (m.kind != json::Kind::Array)
                        return std::unexpected(json::invalid_type(m, "a list of wind zones"));
                    c.wind.clear();
                    c.wind.reserve(m.items.size());
                    for (const Value& item : m.items) {
                        auto w = read_wind(item);
                        if (!w) return std::unexpected(w.error());
                        c.wind.push_back(*w);
                    }
                    return {};
                }
                case 3:
                    return put_number(c.target_distance_m, m);
                default:
                    return put_number(c.look_angle_rad, m);
            }
        });
    if (!seen) return std::unexpected(seen.error());
    if (auto r = check_required(v, keys, *seen, {1, 2, 4}); !r) return std::unexpected(r.error());
    return c;
}

std::expected<Profile, Error> read_profile(const Value& v) {
    static constexpr std::array<std::string_view, 8> keys = {
        "schema_version", "name", "gun_no", "note", "rifle", "scope", "bullet", "conditions"};
    Profile p;
    auto seen = json::read_members(v, keys, "a profile object", [&](std::size_t i, const Value& m) -> Step {
        switch (i) {
            case 0: {
                auto version = json::Fields::u32(m);
                if (!version) return std::unexpected(version.error());
                p.schema_version = *version;
                return {};
            }
            case 1:
                return put_text(p.name, m, "name");
            case 2:
                return put_text(p.gun_no, m, "gun_no");
            case 3:
                return put_text(p.note, m, "note");
            case 4: {
                auto r = read_rifle(m);
                if (!r) return std::unexpected(r.error());
                p.rifle = std::move(*r);
                return {};
            }
            case 5: {
                auto s = read_scope(m);
                if (!s) return std::unexpected(s.error());
                p.scope = std::move(*s);
                return {};
            }
            case 6: {
                auto b = read_bullet(m);
                if (!b) return std::unexpected(b.error());
                p.bullet = std::move(*b);
                return {};
            }
            default: {
                auto c = read_conditions(m);
                if (!c) return std::unexpected(c.error());
                p.conditions = std::move(*c);
                return {};
            }
        }
    });
    if (!seen) return std::unexpected(seen.error());
    if (auto r = check_required(v, keys, *seen, {2, 3}); !r) return std::unexpected(r.error());
    return p;
}

template <class J>
std::expected<Profile, std::string> from_parsed(const J& value) {
    auto v = json::from_nlohmann(value);
    if (!v) return std::unexpected(v.error().text());
    return Profile::from_json_value(*v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string_view DragModelSetting::code() const {
    const auto i = static_cast<std::size_t>(kind);
    return i < kDragCodes.size() ? kDragCodes[i] : kDragCodes.back();
}

std::string_view json_name(AngleUnit u) {
    return kAngleUnits[u == AngleUnit::moa ? 1 : 0];
}
std::string_view json_name(FocalPlane p) {
    return kFocalPlanes[p == FocalPlane::second ? 1 : 0];
}
std::string_view json_name(PressureKind k) {
    return kPressureKinds[k == PressureKind::sea_level ? 1 : 0];
}
std::string_view json_name(DragModelSetting::Kind k) {
    const auto i = static_cast<std::size_t>(k);
    return i < kDragKinds.size() ? kDragKinds[i] : kDragKinds.back();
}

std::string ProfileError::text() const {
    return text_in(DisplayUnits{});
}

std::string ProfileError::text_in(const DisplayUnits& units) const {
    return std::visit(
        [&units](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, UnsupportedVersion>) {
                return fmt::format("profile schema version {} is not supported (this app reads {})",
                                   e.version, kProfileSchemaVersion);
            } else if constexpr (std::is_same_v<E, NoName>) {
                return "profile has no name";
            } else if constexpr (std::is_same_v<E, NoZeroConditions>) {
                return "profile has no zero conditions";
            } else if constexpr (std::is_same_v<E, FormRule>) {
                return e.sentence;
            } else {
                // Said with the form's label and the unit's words, as the form says it, never the solver's
                // key.
                if (auto sentence = solver_sentence(e, units)) return *std::move(sentence);
                return e.text();
            }
        },
        value);
}

double AtmosphereSettings::station_pressure_pa() const {
    if (pressure_kind == PressureKind::station) return pressure_pa;
    return pressure_pa * std::pow(1 - kBaroLapsePerM * altitude_m, kBaroExponent);
}

engine::Atmosphere AtmosphereSettings::to_atmosphere() const {
    return engine::Atmosphere{temperature_k, station_pressure_pa(), humidity, altitude_m};
}

engine::DragModel to_engine_drag(const DragModelSetting& setting) {
    if (!setting.is_custom()) {
        return engine::DragModel::standard(
            static_cast<engine::DragKind>(static_cast<std::size_t>(setting.kind)));
    }
    std::vector<engine::MachCd> points;
    points.reserve(setting.points.size());
    for (const auto& [mach, cd] : setting.points) points.push_back(engine::MachCd{mach, cd});
    return engine::DragModel::custom(std::move(points));
}

engine::ShotInput Profile::to_shot_input() const {
    engine::ShotInput in;
    in.rifle = engine::RifleInput{rifle.sight_height_m, rifle.twist_m, rifle.zero_distance_m};
    in.bullet.mass_kg = bullet.mass_kg;
    in.bullet.diameter_m = bullet.diameter_m;
    in.bullet.length_m = bullet.length_m;
    in.bullet.drag_model = to_engine_drag(bullet.drag_model);
    in.bullet.bc = bullet.bc;
    in.bullet.muzzle_velocity_mps = bullet.muzzle_velocity_mps;
    in.bullet.powder_temp_k = bullet.powder_temp_k;
    in.bullet.powder_sensitivity_mps_per_k = bullet.powder_sensitivity_mps_per_k;
    in.atmosphere = conditions.atmosphere.to_atmosphere();
    if (conditions.zero_atmosphere) in.zero_atmosphere = conditions.zero_atmosphere->to_atmosphere();
    in.winds.reserve(conditions.wind.size());
    for (const auto& w : conditions.wind)
        in.winds.push_back(engine::WindZone{w.speed_mps, w.from_rad, w.until_m});
    in.target = engine::TargetInput{conditions.target_distance_m, conditions.look_angle_rad};
    return in;
}

std::expected<void, ProfileError> Profile::validate() const {
    if (schema_version != kProfileSchemaVersion) {
        return std::unexpected(ProfileError{ProfileError::UnsupportedVersion{schema_version}});
    }
    if (trim_ws(name).empty()) return std::unexpected(ProfileError{ProfileError::NoName{}});
    if (!conditions.zero_atmosphere) return std::unexpected(ProfileError{ProfileError::NoZeroConditions{}});
    engine::ShotInput in = to_shot_input();
    // A profile without a target distance is still usable: check it as if aimed at 100 m.
    if (in.target.distance_m == 0) in.target.distance_m = kValidationDistanceM;
    if (auto r = in.validate(); !r) return std::unexpected(ProfileError{r.error()});
    if (auto problem = form_rule_problem(*this, in)) return std::unexpected(std::move(*problem));
    return {};
}

nlohmann::ordered_json Profile::to_json_value() const {
    using J = nlohmann::ordered_json;
    J r = J::object();
    r["name"] = rifle.name;
    r["sight_height_m"] = number(rifle.sight_height_m);
    r["twist_m"] = number(rifle.twist_m);
    r["zero_distance_m"] = number(rifle.zero_distance_m);
    if (!rifle.make.empty()) r["make"] = rifle.make;
    if (!rifle.model.empty()) r["model"] = rifle.model;
    if (!rifle.barrel_length.empty()) r["barrel_length"] = rifle.barrel_length;
    if (!rifle.muzzle_device.empty()) r["muzzle_device"] = rifle.muzzle_device;

    J s = J::object();
    s["units"] = json_name(scope.units);
    s["click_rad"] = number(scope.click_rad);
    s["focal_plane"] = json_name(scope.focal_plane);
    if (scope.reticle) s["reticle"] = *scope.reticle;

    J drag = J::object();
    drag["kind"] = json_name(bullet.drag_model.kind);
    if (bullet.drag_model.is_custom()) {
        J points = J::array();
        for (const auto& [mach, cd] : bullet.drag_model.points)
            points.push_back(J::array({number(mach), number(cd)}));
        drag["points"] = std::move(points);
        if (bullet.drag_model.model) drag["model"] = *bullet.drag_model.model;
    }

    J b = J::object();
    b["name"] = bullet.name;
    b["mass_kg"] = number(bullet.mass_kg);
    b["diameter_m"] = number(bullet.diameter_m);
    if (bullet.length_m) b["length_m"] = number(*bullet.length_m);
    b["drag_model"] = std::move(drag);
    b["bc"] = number(bullet.bc);
    b["muzzle_velocity_mps"] = number(bullet.muzzle_velocity_mps);
    if (bullet.powder_temp_k) b["powder_temp_k"] = number(*bullet.powder_temp_k);
    if (bullet.powder_sensitivity_mps_per_k) {
        b["powder_sensitivity_mps_per_k"] = number(*bullet.powder_sensitivity_mps_per_k);
    }

    J c = J::object();
    c["atmosphere"] = atmosphere_json(conditions.atmosphere);
    if (conditions.zero_atmosphere) c["zero_atmosphere"] = atmosphere_json(*conditions.zero_atmosphere);
    J wind = J::array();
    for (const auto& w : conditions.wind) {
        J z = J::object();
        z["speed_mps"] = number(w.speed_mps);
        z["from_rad"] = number(w.from_rad);
        z["until_m"] = number(w.until_m);
        wind.push_back(std::move(z));
    }
    c["wind"] = std::move(wind);
    c["target_distance_m"] = number(conditions.target_distance_m);
    c["look_angle_rad"] = number(conditions.look_angle_rad);

    J p = J::object();
    p["schema_version"] = schema_version;
    p["name"] = name;
    if (!gun_no.empty()) p["gun_no"] = gun_no;
    if (!note.empty()) p["note"] = note;
    p["rifle"] = std::move(r);
    p["scope"] = std::move(s);
    p["bullet"] = std::move(b);
    p["conditions"] = std::move(c);
    return p;
}

bool Profile::only_zero_differs(const Profile& other) const {
    Profile copy = *this;
    copy.conditions.zero_atmosphere = other.conditions.zero_atmosphere;
    return copy.to_json_value() == other.to_json_value();
}

std::expected<Profile, std::string> Profile::from_json(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected(v.error().text());
    auto p = read_profile(*v);
    if (!p) return std::unexpected(p.error().text());
    return std::move(*p);
}

std::expected<Profile, std::string> Profile::from_json_value(const json::Value& value) {
    auto p = read_profile(value);
    if (!p) return std::unexpected(p.error().text());
    return std::move(*p);
}

std::expected<Profile, std::string> Profile::from_json_value(const nlohmann::json& value) {
    return from_parsed(value);
}

std::expected<Profile, std::string> Profile::from_json_value(const nlohmann::ordered_json& value) {
    return from_parsed(value);
}

}  // namespace vesk::api
