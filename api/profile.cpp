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
    const BulletSettings& b = p.bullet;
    const Conditions& c = p.conditions;

    // The numbers of the record, read through the rows that hold them (a zero atmosphere is there by now):
    // the required ones in table order, then the diameter, then the ones that may be absent.
    const auto record_value = [&p](const ProfileField& field) {
        return field.json.value != nullptr ? field.json.value(p) : JsonConstSlot{};
    };
    for (const ProfileField& field : kProfileFields) {
        const JsonConstSlot value = record_value(field);
        const auto* number = std::get_if<const double*>(&value);
        if (number == nullptr || *number == nullptr) continue;
        switch (field.rule) {
            case Rule::storable:
                r.required(**number, field.said());
                break;
            case Rule::positive:
                r.positive(**number, field.said());
                break;
            case Rule::standard_table_only:
                if (!b.drag_model.is_custom()) r.required(**number, field.said());
                break;
            case Rule::diameter:
                break;
        }
    }
    for (const ProfileField& field : kProfileFields) {
        const JsonConstSlot value = record_value(field);
        const auto* number = std::get_if<const double*>(&value);
        if (field.rule != Rule::diameter || number == nullptr || *number == nullptr) continue;
        // The workbook shows the diameter with 4 decimals of an inch at most (finer in mm).
        if (r.required(**number, field.said()) && !(parse(num(4, **number / kMetresPerInch)) > 0.0))
            r.fail(fmt::format("{} must be more than 0", field.said()));
    }
    for (const ProfileField& field : kProfileFields) {
        const JsonConstSlot value = record_value(field);
        const auto* given = std::get_if<const std::optional<double>*>(&value);
        if (given != nullptr && *given != nullptr) r.optional(**given, field.said());
    }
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
// The JSON form: the fields of the table under the keys their rows name, and the form's own members (the
// version, the nested objects, the wind zones), each read and written by its own entry below.

using J = nlohmann::ordered_json;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

J number(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

// How an object is named where it is not one, and the prefix of its texts' names in an error.
std::string_view what_of(JsonObject object) {
    switch (object) {
        case JsonObject::Profile:
            return "a profile object";
        case JsonObject::Rifle:
            return "a rifle object";
        case JsonObject::Scope:
            return "a scope object";
        case JsonObject::Bullet:
            return "a bullet object";
        case JsonObject::Conditions:
            return "a conditions object";
        case JsonObject::Atmosphere:
        case JsonObject::ZeroAtmosphere:
            return "an atmosphere object";
        case JsonObject::None:
            break;
    }
    return "an object";
}
std::string_view path_of(JsonObject object) {
    switch (object) {
        case JsonObject::Rifle:
            return "rifle.";
        case JsonObject::Scope:
            return "scope.";
        case JsonObject::Bullet:
            return "bullet.";
        case JsonObject::Conditions:
            return "conditions.";
        case JsonObject::Atmosphere:
            return "conditions.atmosphere.";
        case JsonObject::ZeroAtmosphere:
            return "conditions.zero_atmosphere.";
        case JsonObject::Profile:
        case JsonObject::None:
            break;
    }
    return "";
}

// ----- reading values

template <class E, std::size_t N>
std::expected<E, Error> enum_value(const Value& v, const std::array<std::string_view, N>& names,
                                   std::string_view what) {
    if (v.kind != json::Kind::String) return std::unexpected(json::invalid_type(v, what));
    for (std::size_t i = 0; i < N; ++i) {
        if (v.text == names[i]) return static_cast<E>(i);
    }
    return std::unexpected(json::unknown_variant(v, names));
}

template <class E, std::size_t N>
Step put_enum(E& out, const Value& v, const std::array<std::string_view, N>& names, std::string_view what) {
    auto e = enum_value<E>(v, names, what);
    if (!e) return std::unexpected(e.error());
    out = *e;
    return {};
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

// ----- the drag model

// The members of a custom curve's object after its `kind`.
struct CurveMember {
    std::string_view key;
    bool required;
    Step (*read)(DragModelSetting&, const Value&);
    void (*write)(const DragModelSetting&, std::string_view key, J& into);
};

const std::array<CurveMember, 2> kCurveMembers{{
    {"points", true,
     [](DragModelSetting& d, const Value& v) -> Step {
         auto p = read_points(v);
         if (!p) return std::unexpected(p.error());
         d.points = std::move(*p);
         return {};
     },
     [](const DragModelSetting& d, std::string_view key, J& into) {
         J points = J::array();
         for (const auto& [mach, cd] : d.points) points.push_back(J::array({number(mach), number(cd)}));
         into[key] = std::move(points);
     }},
    {"model", false,
     [](DragModelSetting& d, const Value& v) { return put_opt_text(d.model, v, "bullet.drag_model.model"); },
     [](const DragModelSetting& d, std::string_view key, J& into) {
         if (d.model) into[key] = *d.model;
     }},
}};

J drag_json(const DragModelSetting& d) {
    J drag = J::object();
    drag["kind"] = json_name(d.kind);
    if (d.is_custom()) {
        for (const CurveMember& m : kCurveMembers) m.write(d, m.key, drag);
    }
    return drag;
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
    // A standard table reads nothing else: whatever stands beside its `kind` is skipped.
    if (*kind != DragModelSetting::Kind::Custom) return DragModelSetting::standard(*kind);

    std::array<std::string_view, kCurveMembers.size()> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = kCurveMembers[i].key;
    DragModelSetting d = DragModelSetting::custom({});
    auto seen_curve = json::read_members(
        v, keys, expected, [&](std::size_t i, const Value& m) { return kCurveMembers[i].read(d, m); });
    if (!seen_curve) return std::unexpected(seen_curve.error());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (kCurveMembers[i].required && !(*seen_curve)[i])
            return std::unexpected(json::missing_field(keys[i], v));
    }
    return d;
}

// ----- the wind zones: every member a number, all required

constexpr std::array<std::pair<std::string_view, double WindSetting::*>, 3> kWindMembers{{
    {"speed_mps", &WindSetting::speed_mps},
    {"from_rad", &WindSetting::from_rad},
    {"until_m", &WindSetting::until_m},
}};

J wind_json(const std::vector<WindSetting>& zones) {
    J wind = J::array();
    for (const WindSetting& w : zones) {
        J z = J::object();
        for (const auto& [key, member] : kWindMembers) z[key] = number(w.*member);
        wind.push_back(std::move(z));
    }
    return wind;
}

std::expected<WindSetting, Error> read_wind(const Value& v) {
    std::array<std::string_view, kWindMembers.size()> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = kWindMembers[i].first;
    WindSetting w;
    auto seen = json::read_members(v, keys, "a wind object", [&](std::size_t i, const Value& m) {
        return put_number(w.*kWindMembers[i].second, m);
    });
    if (!seen) return std::unexpected(seen.error());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!(*seen)[i]) return std::unexpected(json::missing_field(keys[i], v));
    }
    return w;
}

// ----- the objects

J object_json(const Profile& p, JsonObject object);
Step read_object(const Value& v, JsonObject object, Profile& p);

// A member of the JSON form that is no field of the table.
struct OwnMember {
    JsonObject in;
    std::string_view key;
    int rank;  // among the rows' ranks (see `JsonPlace::rank`)
    bool required;
    JsonObject holds;  // the object it holds, if any
    Step (*read)(const OwnMember&, const Value&, Profile&);
    void (*write)(const OwnMember&, const Profile&, J& into);
};

Step read_nested(const OwnMember& m, const Value& v, Profile& p) {
    return read_object(v, m.holds, p);
}
void write_nested(const OwnMember& m, const Profile& p, J& into) {
    into[m.key] = object_json(p, m.holds);
}

const std::array<OwnMember, 8> kOwnMembers{{
    {JsonObject::Profile, "schema_version", -1, true, JsonObject::None,
     [](const OwnMember&, const Value& v, Profile& p) -> Step {
         auto version = json::Fields::u32(v);
         if (!version) return std::unexpected(version.error());
         p.schema_version = *version;
         return {};
     },
     [](const OwnMember& m, const Profile& p, J& into) { into[m.key] = p.schema_version; }},
    {JsonObject::Profile, "rifle", 1, true, JsonObject::Rifle, read_nested, write_nested},
    {JsonObject::Profile, "scope", 1, true, JsonObject::Scope, read_nested, write_nested},
    {JsonObject::Profile, "bullet", 1, true, JsonObject::Bullet, read_nested, write_nested},
    {JsonObject::Profile, "conditions", 1, true, JsonObject::Conditions, read_nested, write_nested},
    {JsonObject::Conditions, "atmosphere", -1, true, JsonObject::Atmosphere, read_nested, write_nested},
    {JsonObject::Conditions, "zero_atmosphere", -1, false, JsonObject::ZeroAtmosphere,
     [](const OwnMember& m, const Value& v, Profile& p) -> Step {
         if (v.kind == json::Kind::Null) {
             p.conditions.zero_atmosphere.reset();
             return {};
         }
         p.conditions.zero_atmosphere.emplace();
         return read_object(v, m.holds, p);
     },
     [](const OwnMember& m, const Profile& p, J& into) {
         if (p.conditions.zero_atmosphere) write_nested(m, p, into);
     }},
    {JsonObject::Conditions, "wind", -1, false, JsonObject::None,
     [](const OwnMember&, const Value& v, Profile& p) -> Step {
         if (v.kind != json::Kind::Array)
             return std::unexpected(json::invalid_type(v, "a list of wind zones"));
         std::vector<WindSetting>& zones = p.conditions.wind;
         zones.clear();
         zones.reserve(v.items.size());
         for (const Value& item : v.items) {
             auto w = read_wind(item);
             if (!w) return std::unexpected(w.error());
             zones.push_back(*w);
         }
         return {};
     },
     [](const OwnMember& m, const Profile& p, J& into) { into[m.key] = wind_json(p.conditions.wind); }},
}};

// One member of an object: a field of the table, or one of the form's own.
struct Member {
    std::string_view key;
    int rank = 0;
    const ProfileField* field = nullptr;
    const OwnMember* own = nullptr;
};

// The members of an object in the order they are written and a missing one is named.
std::vector<Member> members_of(JsonObject object) {
    std::vector<Member> out;
    for (const OwnMember& m : kOwnMembers) {
        if (m.in == object) out.push_back({m.key, m.rank, nullptr, &m});
    }
    for (const ProfileField& f : kProfileFields) {
        if (f.json.object == object) out.push_back({f.json.key, f.json.rank, &f, nullptr});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Member& a, const Member& b) { return a.rank < b.rank; });
    return out;
}

void write_field(const JsonPlace& place, const Profile& p, J& into) {
    const std::string_view key = place.key;
    std::visit(Overloaded{
                   [&](const double* v) { into[key] = number(*v); },
                   [&](const std::optional<double>* v) {
                       if (*v) into[key] = number(**v);
                   },
                   [&](const std::string* v) {
                       if (!place.optional || !v->empty()) into[key] = *v;
                   },
                   [&](const std::optional<std::string>* v) {
                       if (*v) into[key] = **v;
                   },
                   [&](const AngleUnit* v) { into[key] = json_name(*v); },
                   [&](const FocalPlane* v) { into[key] = json_name(*v); },
                   [&](const PressureKind* v) { into[key] = json_name(*v); },
                   [&](const DragModelSetting* v) { into[key] = drag_json(*v); },
               },
               place.value(p));
}

Step read_field(const JsonPlace& place, JsonObject object, const Value& v, Profile& p) {
    return std::visit(
        Overloaded{
            [&](double* out) { return put_number(*out, v); },
            [&](std::optional<double>* out) { return put_opt_number(*out, v); },
            [&](std::string* out) {
                return put_text(*out, v, fmt::format("{}{}", path_of(object), place.key));
            },
            [&](std::optional<std::string>* out) {
                return put_opt_text(*out, v, fmt::format("{}{}", path_of(object), place.key));
            },
            [&](AngleUnit* out) { return put_enum(*out, v, kAngleUnits, "an angle unit"); },
            [&](FocalPlane* out) { return put_enum(*out, v, kFocalPlanes, "a focal plane"); },
            [&](PressureKind* out) { return put_enum(*out, v, kPressureKinds, "a pressure kind"); },
            [&](DragModelSetting* out) -> Step {
                auto d = read_drag(v);
                if (!d) return std::unexpected(d.error());
                *out = std::move(*d);
                return {};
            },
        },
        place.slot(p));
}

// Whether a field's key must be given: a value that may be absent never must.
bool required(const JsonPlace& place, Profile& p) {
    const JsonSlot slot = place.slot(p);
    return !place.optional && !std::holds_alternative<std::optional<double>*>(slot) &&
           !std::holds_alternative<std::optional<std::string>*>(slot);
}

J object_json(const Profile& p, JsonObject object) {
    J j = J::object();
    for (const Member& m : members_of(object)) {
        if (m.field != nullptr) {
            write_field(m.field->json, p, j);
        } else {
            m.own->write(*m.own, p, j);
        }
    }
    return j;
}

// Reads an object's members into the record, each at once, in the order they stand; then names the first
// required one (in the order of `members_of`) that was not given.
Step read_object(const Value& v, JsonObject object, Profile& p) {
    const std::vector<Member> members = members_of(object);
    std::vector<std::string_view> keys;
    keys.reserve(members.size());
    for (const Member& m : members) keys.push_back(m.key);
    auto seen = json::read_members(v, keys, what_of(object), [&](std::size_t i, const Value& value) {
        const Member& m = members[i];
        return m.field != nullptr ? read_field(m.field->json, object, value, p)
                                  : m.own->read(*m.own, value, p);
    });
    if (!seen) return std::unexpected(seen.error());
    for (std::size_t i = 0; i < members.size(); ++i) {
        if ((*seen)[i]) continue;
        const Member& m = members[i];
        if (m.field != nullptr ? required(m.field->json, p) : m.own->required)
            return std::unexpected(json::missing_field(m.key, v));
    }
    return {};
}

std::expected<Profile, Error> read_profile(const Value& v) {
    Profile p;
    if (auto r = read_object(v, JsonObject::Profile, p); !r) return std::unexpected(r.error());
    return p;
}

template <class Parsed>
std::expected<Profile, std::string> from_parsed(const Parsed& value) {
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
    return object_json(*this, JsonObject::Profile);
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
