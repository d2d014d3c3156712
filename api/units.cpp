/*
 * Holds the unit tables, converts between display units and SI, and reads and writes the quantity
 * texts built on them. Values are SI inside: typed text passes through `parse_quantity` or
 * `dia_parse` to SI, and `fmt_quantity` or `dia_show` turns SI back into display text. Each unit
 * enum has one table of enumerators, labels and stored codes, and an enumerator's numeric value is
 * its position there, which lookup, cycling and word matching all rely on. The JSON and TOML
 * readers reduce their input to the same member list, so `read_units` applies one set of rules to
 * both. The remaining functions handle compass directions, turret clicks and gauges.
 */
#include "api/units.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "api/i18n.h"
#include "api/json_reader.h"
#include "api/strings.h"
#include "engine/numeric.h"
#include "engine/unit_constants.h"

namespace vesk::api {

namespace {

// The typographic minus sign, not the ASCII hyphen. `turret_reading` writes it, while the parsers
// here take only '-', so a turret reading is for display and does not read back.
constexpr std::string_view kMinus = "\u2212";
constexpr std::string_view kEmDash = "\u2014";

// Three parallel arrays: position `i` in each describes the same unit. `index_of` casts the
// enumerator to that position, so a new unit goes at the same place in all three and at its own
// numeric value.
template <class Unit, std::size_t N>
struct UnitTable {
    std::array<Unit, N> units;
    // Text for the screen. It may differ from the code, as "m/s" does from "mps".
    std::array<std::string_view, N> labels;
    // Text for stored files. `deserialize` compares it byte for byte, so changing a code makes
    // files already written with it unreadable.
    std::array<std::string_view, N> codes;
};

// The order within each table must follow the numeric values of its enum. The integers in the
// `named` word lists are the same positions, so reordering a table means changing those lists too.
constexpr UnitTable<TempUnit, 2> kTempUnits{{TempUnit::f, TempUnit::c}, {"°F", "°C"}, {"f", "c"}};
constexpr UnitTable<AltUnit, 2> kAltUnits{{AltUnit::ft, AltUnit::m}, {"ft", "m"}, {"ft", "m"}};
constexpr UnitTable<LenUnit, 2> kLenUnits{{LenUnit::in, LenUnit::mm}, {"in", "mm"}, {"in", "mm"}};
constexpr UnitTable<DistUnit, 3> kDistUnits{
    {DistUnit::yd, DistUnit::m, DistUnit::ft}, {"yd", "m", "ft"}, {"yd", "m", "ft"}};
constexpr UnitTable<SpeedUnit, 2> kSpeedUnits{
    {SpeedUnit::fps, SpeedUnit::mps}, {"fps", "m/s"}, {"fps", "mps"}};
constexpr UnitTable<WindUnit, 3> kWindUnits{
    {WindUnit::mph, WindUnit::kmh, WindUnit::mps}, {"mph", "km/h", "m/s"}, {"mph", "kmh", "mps"}};
constexpr UnitTable<PressUnit, 3> kPressUnits{
    {PressUnit::inhg, PressUnit::hpa, PressUnit::mmhg}, {"inHg", "hPa", "mmHg"}, {"inhg", "hpa", "mmhg"}};
constexpr UnitTable<MassUnit, 2> kMassUnits{{MassUnit::gr, MassUnit::g}, {"gr", "g"}, {"gr", "g"}};
constexpr UnitTable<DiaUnit, 4> kDiaUnits{{DiaUnit::in, DiaUnit::mm, DiaUnit::caliber, DiaUnit::gauge},
                                          {"in", "mm", "caliber", "gauge"},
                                          {"in", "mm", "caliber", "gauge"}};

// Declared without a body: a unit type that has no specialization below fails to build instead of
// picking up some other table.
template <class Unit>
constexpr const auto& table();
template <>
constexpr const auto& table<TempUnit>() {
    return kTempUnits;
}
template <>
constexpr const auto& table<AltUnit>() {
    return kAltUnits;
}
template <>
constexpr const auto& table<LenUnit>() {
    return kLenUnits;
}
template <>
constexpr const auto& table<DistUnit>() {
    return kDistUnits;
}
template <>
constexpr const auto& table<SpeedUnit>() {
    return kSpeedUnits;
}
template <>
constexpr const auto& table<WindUnit>() {
    return kWindUnits;
}
template <>
constexpr const auto& table<PressUnit>() {
    return kPressUnits;
}
template <>
constexpr const auto& table<MassUnit>() {
    return kMassUnits;
}
template <>
constexpr const auto& table<DiaUnit>() {
    return kDiaUnits;
}

// A value outside the enum, for example one cast from a bad integer, falls back to position 0, so
// the label and code lookups never index past their arrays.
template <class Unit>
std::size_t index_of(Unit u) {
    const auto i = static_cast<std::size_t>(u);
    return i < table<Unit>().units.size() ? i : 0;
}

// Steps to the next unit and wraps at the end: for distance, ft is at 2, and (2 + 1) % 3 gives 0,
// which is yd.
template <class Unit>
Unit next_unit(Unit u) {
    const auto& t = table<Unit>();
    return t.units[(index_of(u) + 1) % t.units.size()];
}

// Accepted unit words, compared after trimming and lower-casing.
struct Word {
    // Must be written in lower case, because `lookup` lower-cases the typed text but not this
    // word.
    std::string_view word;
    // The enumerator's numeric value, which `lookup` casts straight to the unit type without a
    // range check.
    int unit;
};

// The whole trimmed text must equal a word; prefixes don't count. Lower-casing covers all of
// Unicode, so "°F" arrives as "°f" with its degree sign intact.
template <class Unit>
std::optional<Unit> lookup(std::string_view text, std::initializer_list<Word> words) {
    const std::string key = to_lower(trim_ws(text));
    for (const auto& w : words) {
        if (key == w.word) return static_cast<Unit>(w.unit);
    }
    return std::nullopt;
}

// Unicode white space at the start of a UTF-8 text: the number of bytes it takes.
// Splits a typed quantity into its leading number ("-12.5") and the rest.
std::pair<std::string_view, std::string_view> split_number(std::string_view t, bool allow_sign) {
    // Takes any run of digits, commas and points without judging it: "1.2.3" comes back whole as
    // the number and is refused later by `parse`. Exponents are not known here, so "1e3 m" splits
    // into "1" and "e3 m". Both parts are views into `t`.
    std::size_t i = 0;
    // With `allow_sign` false a leading sign stays in the rest and the number is empty, which is
    // how `dia_parse` comes to refuse "-5".
    if (allow_sign && i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    while (i < t.size() && (is_ascii_digit(t[i]) || t[i] == ',' || t[i] == '.')) ++i;
    return {t.substr(0, i), t.substr(i)};
}

// Uses `to_chars`, so the decimal mark is a point whatever the locale.
std::string write_fixed(int decimals, double value) {
    // The limit of 40 decimals goes with the buffer size: the largest double has 309 digits before
    // the point, and with sign, point and 40 decimals that makes 351 characters, within the 400
    // available.
    decimals = std::clamp(decimals, 0, 40);
    std::array<char, 400> buf{};
    auto [p, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) {
        // If the fixed form fails, the shortest form that reads back exactly is written instead,
        // so the caller still gets a number.
        auto [q, ec2] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
        if (ec2 != std::errc{}) return "?";
        return std::string(buf.data(), q);
    }
    return std::string(buf.data(), p);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Units

template <class Unit>
std::span<const Unit> all_units() {
    // The span points into a constexpr table with static lifetime, so callers may keep it.
    return table<Unit>().units;
}
// The template body is in this source file, so other files can link only against the types
// instantiated here. A new unit type needs its own line in this list and in the `deserialize`
// list.
template std::span<const TempUnit> all_units<TempUnit>();
template std::span<const AltUnit> all_units<AltUnit>();
template std::span<const LenUnit> all_units<LenUnit>();
template std::span<const DistUnit> all_units<DistUnit>();
template std::span<const SpeedUnit> all_units<SpeedUnit>();
template std::span<const WindUnit> all_units<WindUnit>();
template std::span<const PressUnit> all_units<PressUnit>();
template std::span<const MassUnit> all_units<MassUnit>();
template std::span<const DiaUnit> all_units<DiaUnit>();

// The label views, like the code views from `serialize` below, point at string literals and stay
// valid for the whole run.
std::string_view label(TempUnit u) {
    return kTempUnits.labels[index_of(u)];
}
std::string_view label(AltUnit u) {
    return kAltUnits.labels[index_of(u)];
}
std::string_view label(LenUnit u) {
    return kLenUnits.labels[index_of(u)];
}
std::string_view label(DistUnit u) {
    return kDistUnits.labels[index_of(u)];
}
std::string_view label(SpeedUnit u) {
    return kSpeedUnits.labels[index_of(u)];
}
std::string_view label(WindUnit u) {
    return kWindUnits.labels[index_of(u)];
}
std::string_view label(PressUnit u) {
    return kPressUnits.labels[index_of(u)];
}
std::string_view label(MassUnit u) {
    return kMassUnits.labels[index_of(u)];
}
std::string_view label(DiaUnit u) {
    return kDiaUnits.labels[index_of(u)];
}

std::string_view serialize(TempUnit u) {
    return kTempUnits.codes[index_of(u)];
}
std::string_view serialize(AltUnit u) {
    return kAltUnits.codes[index_of(u)];
}
std::string_view serialize(LenUnit u) {
    return kLenUnits.codes[index_of(u)];
}
std::string_view serialize(DistUnit u) {
    return kDistUnits.codes[index_of(u)];
}
std::string_view serialize(SpeedUnit u) {
    return kSpeedUnits.codes[index_of(u)];
}
std::string_view serialize(WindUnit u) {
    return kWindUnits.codes[index_of(u)];
}
std::string_view serialize(PressUnit u) {
    return kPressUnits.codes[index_of(u)];
}
std::string_view serialize(MassUnit u) {
    return kMassUnits.codes[index_of(u)];
}
std::string_view serialize(DiaUnit u) {
    return kDiaUnits.codes[index_of(u)];
}

// Accepts exactly what `serialize` writes: no trimming, no change of case and no synonyms. "mps"
// is a speed, "m/s" is an error here although `named` would take it. The error lists the accepted
// codes.
template <class Unit>
std::expected<Unit, std::string> deserialize(std::string_view code) {
    const auto& t = table<Unit>();
    for (std::size_t i = 0; i < t.codes.size(); ++i) {
        if (code == t.codes[i]) return t.units[i];
    }
    return std::unexpected(fmt::format("unknown variant `{}`, {}", code, json::expected_variants(t.codes)));
}
template std::expected<TempUnit, std::string> deserialize<TempUnit>(std::string_view);
template std::expected<AltUnit, std::string> deserialize<AltUnit>(std::string_view);
template std::expected<LenUnit, std::string> deserialize<LenUnit>(std::string_view);
template std::expected<DistUnit, std::string> deserialize<DistUnit>(std::string_view);
template std::expected<SpeedUnit, std::string> deserialize<SpeedUnit>(std::string_view);
template std::expected<WindUnit, std::string> deserialize<WindUnit>(std::string_view);
template std::expected<PressUnit, std::string> deserialize<PressUnit>(std::string_view);
template std::expected<MassUnit, std::string> deserialize<MassUnit>(std::string_view);
template std::expected<DiaUnit, std::string> deserialize<DiaUnit>(std::string_view);

// The `named` functions read what a person types after a number, so they take symbols, plurals and
// both spellings. Each integer is the unit's position in its table; here 0 is Fahrenheit and 1
// Celsius.
template <>
std::optional<TempUnit> named<TempUnit>(std::string_view text) {
    return lookup<TempUnit>(text, {{"°f", 0},
                                   {"f", 0},
                                   {"degf", 0},
                                   {"fahrenheit", 0},
                                   {"°c", 1},
                                   {"c", 1},
                                   {"degc", 1},
                                   {"celsius", 1}});
}
template <>
std::optional<AltUnit> named<AltUnit>(std::string_view text) {
    return lookup<AltUnit>(text, {{"ft", 0},
                                  {"'", 0},
                                  {"feet", 0},
                                  {"foot", 0},
                                  {"m", 1},
                                  {"meter", 1},
                                  {"metre", 1},
                                  {"meters", 1},
                                  {"metres", 1}});
}
template <>
std::optional<LenUnit> named<LenUnit>(std::string_view text) {
    return lookup<LenUnit>(text, {{"in", 0},
                                  {"\"", 0},
                                  {"inch", 0},
                                  {"inches", 0},
                                  {"mm", 1},
                                  {"millimeters", 1},
                                  {"millimetres", 1}});
}
// Metres are 1 and feet 2 here, whereas the altitude list has feet at 0 and metres at 1. The lists
// can't be copied from one type to another without renumbering.
template <>
std::optional<DistUnit> named<DistUnit>(std::string_view text) {
    return lookup<DistUnit>(text, {{"yd", 0},
                                   {"yds", 0},
                                   {"yard", 0},
                                   {"yards", 0},
                                   {"m", 1},
                                   {"meter", 1},
                                   {"metre", 1},
                                   {"meters", 1},
                                   {"metres", 1},
                                   {"ft", 2},
                                   {"'", 2},
                                   {"feet", 2},
                                   {"foot", 2}});
}
template <>
std::optional<SpeedUnit> named<SpeedUnit>(std::string_view text) {
    return lookup<SpeedUnit>(text, {{"fps", 0}, {"ft/s", 0}, {"m/s", 1}, {"mps", 1}});
}
template <>
std::optional<WindUnit> named<WindUnit>(std::string_view text) {
    return lookup<WindUnit>(text, {{"mph", 0}, {"km/h", 1}, {"kmh", 1}, {"kph", 1}, {"m/s", 2}, {"mps", 2}});
}
// Several names share a unit: millibars are the same size as hectopascals, and torr is read as
// mmHg.
template <>
std::optional<PressUnit> named<PressUnit>(std::string_view text) {
    return lookup<PressUnit>(text, {{"inhg", 0},
                                    {"\"hg", 0},
                                    {"in hg", 0},
                                    {"hpa", 1},
                                    {"mb", 1},
                                    {"mbar", 1},
                                    {"millibar", 1},
                                    {"mmhg", 2},
                                    {"torr", 2},
                                    {"mm hg", 2}});
}
template <>
std::optional<MassUnit> named<MassUnit>(std::string_view text) {
    return lookup<MassUnit>(text,
                            {{"gr", 0}, {"grain", 0}, {"grains", 0}, {"g", 1}, {"gram", 1}, {"grams", 1}});
}
// A bare double quote means inches here, as it does for lengths.
template <>
std::optional<DiaUnit> named<DiaUnit>(std::string_view text) {
    return lookup<DiaUnit>(text, {{"\"", 0},
                                  {"in", 0},
                                  {"inch", 0},
                                  {"inches", 0},
                                  {"mm", 1},
                                  {"millimeters", 1},
                                  {"millimetres", 1},
                                  {"cal", 2},
                                  {"caliber", 2},
                                  {"calibre", 2},
                                  {"ga", 3},
                                  {"bore", 3},
                                  {"gauge", 3}});
}

// The offset of 32 comes off before scaling: 212 °F gives 180 * 5 / 9 = 100 above `kZeroCelsiusK`.
// These are absolute temperatures, so the function doesn't suit temperature differences.
double to_si(TempUnit u, double v) {
    return u == TempUnit::f ? (v - 32) * 5 / 9 + kZeroCelsiusK : v + kZeroCelsiusK;
}
double to_si(AltUnit u, double v) {
    return u == AltUnit::ft ? v * kMetresPerFoot : v;
}
double to_si(LenUnit u, double v) {
    return u == LenUnit::in ? v * kMetresPerInch : v / 1000;
}
// Without a default label, a compiler that warns about switches can point out a unit added to the
// enum but not handled here. The return after the switch also serves a value outside the enum,
// which passes through unscaled.
double to_si(DistUnit u, double v) {
    switch (u) {
        case DistUnit::yd:
            return v * kMetresPerYard;
        case DistUnit::ft:
            return v * kMetresPerFoot;
        case DistUnit::m:
            break;
    }
    return v;
}
double to_si(SpeedUnit u, double v) {
    return u == SpeedUnit::fps ? v * kMetresPerFoot : v;
}
// A round full-scale figure for each unit, not one speed converted: 30 mph is about 48 km/h or
// 13.4 m/s, while the others are 50 and 15. `true_wind` searches up to this speed, so its range
// depends on the unit shown.
double wind_full_scale(WindUnit u) {
    switch (u) {
        case WindUnit::mph:
            return 30;
        case WindUnit::kmh:
            return 50;
        case WindUnit::mps:
            return 15;
    }
    return 30;
}
double to_si(WindUnit u, double v) {
    switch (u) {
        case WindUnit::mph:
            return v * kMetresPerSecondPerMph;
        case WindUnit::kmh:
            return v * kMetresPerSecondPerKmh;
        case WindUnit::mps:
            break;
    }
    return v;
}
double to_si(PressUnit u, double v) {
    switch (u) {
        case PressUnit::inhg:
            return v * kPascalsPerInchOfMercury;
        case PressUnit::hpa:
            return v * kPascalsPerHectopascal;
        case PressUnit::mmhg:
            return v * kPascalsPerMmOfMercury;
    }
    return v;
}
double to_si(MassUnit u, double v) {
    return u == MassUnit::gr ? v * kKilogramsPerGrain : v / 1000;
}

// Undoes `to_si` in reverse order: back to Celsius first, then scaled, then shifted by 32. The
// other `from_si` functions divide by the same constant that their `to_si` multiplies by, so the
// two must change together.
double from_si(TempUnit u, double si) {
    const double c = si - kZeroCelsiusK;
    return u == TempUnit::f ? c * 9 / 5 + 32 : c;
}
double from_si(AltUnit u, double si) {
    return u == AltUnit::ft ? si / kMetresPerFoot : si;
}
double from_si(LenUnit u, double si) {
    return u == LenUnit::in ? si / kMetresPerInch : si * 1000;
}
double from_si(DistUnit u, double si) {
    switch (u) {
        case DistUnit::yd:
            return si / kMetresPerYard;
        case DistUnit::ft:
            return si / kMetresPerFoot;
        case DistUnit::m:
            break;
    }
    return si;
}
double from_si(SpeedUnit u, double si) {
    return u == SpeedUnit::fps ? si / kMetresPerFoot : si;
}
double from_si(WindUnit u, double si) {
    switch (u) {
        case WindUnit::mph:
            return si / kMetresPerSecondPerMph;
        case WindUnit::kmh:
            return si / kMetresPerSecondPerKmh;
        case WindUnit::mps:
            break;
    }
    return si;
}
double from_si(PressUnit u, double si) {
    switch (u) {
        case PressUnit::inhg:
            return si / kPascalsPerInchOfMercury;
        case PressUnit::hpa:
            return si / kPascalsPerHectopascal;
        case PressUnit::mmhg:
            return si / kPascalsPerMmOfMercury;
    }
    return si;
}
double from_si(MassUnit u, double si) {
    return u == MassUnit::gr ? si / kKilogramsPerGrain : si * 1000;
}

// Picks the unit the user has chosen for this kind of quantity and hands over to its own
// conversion. Diameter has no case, because caliber and gauge are no plain scale factors;
// `dia_parse` and `dia_show` deal with it.
double to_si(Quantity q, const DisplayUnits& units, double shown) {
    switch (q) {
        case Quantity::Temperature:
            return to_si(units.temperature, shown);
        case Quantity::Altitude:
            return to_si(units.altitude, shown);
        case Quantity::Length:
            return to_si(units.length, shown);
        case Quantity::Distance:
            return to_si(units.distance, shown);
        case Quantity::Velocity:
            return to_si(units.velocity, shown);
        case Quantity::Wind:
            return to_si(units.wind, shown);
        case Quantity::Pressure:
            return to_si(units.pressure, shown);
        case Quantity::Weight:
            return to_si(units.weight, shown);
    }
    return shown;
}

double from_si(Quantity q, const DisplayUnits& units, double si) {
    switch (q) {
        case Quantity::Temperature:
            return from_si(units.temperature, si);
        case Quantity::Altitude:
            return from_si(units.altitude, si);
        case Quantity::Length:
            return from_si(units.length, si);
        case Quantity::Distance:
            return from_si(units.distance, si);
        case Quantity::Velocity:
            return from_si(units.velocity, si);
        case Quantity::Wind:
            return from_si(units.wind, si);
        case Quantity::Pressure:
            return from_si(units.pressure, si);
        case Quantity::Weight:
            return from_si(units.weight, si);
    }
    return si;
}

// ---------------------------------------------------------------------------------------------
// Display units

std::string_view DisplayUnits::label(Quantity q) const {
    switch (q) {
        case Quantity::Temperature:
            // The `api::` is needed: inside the class the member `label` hides the free functions
            // of the same name.
            return api::label(temperature);
        case Quantity::Altitude:
            return api::label(altitude);
        case Quantity::Length:
            return api::label(length);
        case Quantity::Distance:
            return api::label(distance);
        case Quantity::Velocity:
            return api::label(velocity);
        case Quantity::Wind:
            return api::label(wind);
        case Quantity::Pressure:
            return api::label(pressure);
        case Quantity::Weight:
            return api::label(weight);
    }
    return {};
}

// The unit of a velocity change per degree, for example "fps/°F". It follows both the velocity and
// the temperature unit.
std::string DisplayUnits::sens_label() const {
    return fmt::format("{}/{}", api::label(velocity), api::label(temperature));
}

// Returns a changed copy with only the one unit moved on; this object stays as it was. No value is
// converted, since quantities are kept in SI.
DisplayUnits DisplayUnits::cycled(Quantity q) const {
    DisplayUnits d = *this;
    switch (q) {
        case Quantity::Temperature:
            d.temperature = next_unit(temperature);
            break;
        case Quantity::Altitude:
            d.altitude = next_unit(altitude);
            break;
        case Quantity::Length:
            d.length = next_unit(length);
            break;
        case Quantity::Distance:
            d.distance = next_unit(distance);
            break;
        case Quantity::Velocity:
            d.velocity = next_unit(velocity);
            break;
        case Quantity::Wind:
            d.wind = next_unit(wind);
            break;
        case Quantity::Pressure:
            d.pressure = next_unit(pressure);
            break;
        case Quantity::Weight:
            d.weight = next_unit(weight);
            break;
    }
    return d;
}

// "First" is the default member value of `DisplayUnits`, not position 0 of the table, so changing
// a default changes this answer as well.
bool DisplayUnits::is_first(Quantity q) const {
    const DisplayUnits first{};
    switch (q) {
        case Quantity::Temperature:
            return temperature == first.temperature;
        case Quantity::Altitude:
            return altitude == first.altitude;
        case Quantity::Length:
            return length == first.length;
        case Quantity::Distance:
            return distance == first.distance;
        case Quantity::Velocity:
            return velocity == first.velocity;
        case Quantity::Wind:
            return wind == first.wind;
        case Quantity::Pressure:
            return pressure == first.pressure;
        case Quantity::Weight:
            return weight == first.weight;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Display units in stored files

namespace {

// One member of a stored units object, whichever file it came from.
struct StoredMember {
    // Borrowed, like `code`: the parsed document or the vector holding the texts must outlive the
    // call to `read_units`.
    std::string_view name;
    const std::string* code = nullptr;  // null when the value is not a string
    std::string what;                   // how the value is named in an error
    std::string where;                  // " at line L column C", or empty
};

// The position in this list selects the case in `read_units`, with the last one, diameter, handled
// by its default label. Reordering the names without the cases would store codes in the wrong
// fields.
constexpr std::array<std::string_view, 9> kUnitFields = {
    "temperature", "altitude", "length", "distance", "velocity", "wind", "pressure", "weight", "diameter"};

// Writes `field` only on success. The type of the field decides which codes are valid, so "m" is
// accepted for a distance and refused for a wind speed.
template <class Unit>
std::expected<void, std::string> set_code(Unit& field, const StoredMember& m) {
    if (m.code == nullptr) {
        return std::unexpected(fmt::format("invalid type: {}, expected a unit code ({}){}", m.what,
                                           json::expected_variants(table<Unit>().codes), m.where));
    }
    auto u = deserialize<Unit>(*m.code);
    if (!u) return std::unexpected(u.error() + m.where);
    field = *u;
    return {};
}

// Starts from the defaults, so a unit the file leaves out keeps its default. Unknown names are
// skipped without an error, but a known name with a bad value stops the reading at once and no
// partial result is returned.
std::expected<DisplayUnits, std::string> read_units(std::span<const StoredMember> members) {
    DisplayUnits d;
    std::array<bool, 9> seen{};
    for (const auto& m : members) {
        // The short name "temp" is accepted too. It is mapped before the duplicate check, so a
        // file with both "temp" and "temperature" is refused, and the error names "temperature".
        const std::string_view name = m.name == "temp" ? std::string_view("temperature") : m.name;
        const auto it = std::find(kUnitFields.begin(), kUnitFields.end(), name);
        if (it == kUnitFields.end()) continue;
        const auto i = static_cast<std::size_t>(it - kUnitFields.begin());
        if (seen[i]) return std::unexpected(fmt::format("duplicate field `{}`{}", name, m.where));
        seen[i] = true;
        std::expected<void, std::string> r;
        switch (i) {
            case 0:
                r = set_code(d.temperature, m);
                break;
            case 1:
                r = set_code(d.altitude, m);
                break;
            case 2:
                r = set_code(d.length, m);
                break;
            case 3:
                r = set_code(d.distance, m);
                break;
            case 4:
                r = set_code(d.velocity, m);
                break;
            case 5:
                r = set_code(d.wind, m);
                break;
            case 6:
                r = set_code(d.pressure, m);
                break;
            case 7:
                r = set_code(d.weight, m);
                break;
            // Position 8, diameter: `i` comes from a successful search of `kUnitFields`, so it
            // can't be anything else here.
            default:
                r = set_code(d.diameter, m);
                break;
        }
        if (!r) return std::unexpected(r.error());
    }
    return d;
}

constexpr std::string_view kUnitsExpected = "a table of display units";

}  // namespace

// The ordered JSON type keeps insertion order, so the members are written in the order of these
// lines. The names must match `kUnitFields`, or `read_units` would skip them when the file is read
// back.
nlohmann::ordered_json display_units_to_json(const DisplayUnits& u) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["temperature"] = serialize(u.temperature);
    j["altitude"] = serialize(u.altitude);
    j["length"] = serialize(u.length);
    j["distance"] = serialize(u.distance);
    j["velocity"] = serialize(u.velocity);
    j["wind"] = serialize(u.wind);
    j["pressure"] = serialize(u.pressure);
    j["weight"] = serialize(u.weight);
    j["diameter"] = serialize(u.diameter);
    return j;
}

// The entries are listed alphabetically by key, unlike the JSON order. Names and codes are views
// of static text, so the result may outlive `u`.
std::vector<std::pair<std::string_view, std::string_view>> display_units_toml_entries(const DisplayUnits& u) {
    return {{"altitude", serialize(u.altitude)}, {"diameter", serialize(u.diameter)},
            {"distance", serialize(u.distance)}, {"length", serialize(u.length)},
            {"pressure", serialize(u.pressure)}, {"temperature", serialize(u.temperature)},
            {"velocity", serialize(u.velocity)}, {"weight", serialize(u.weight)},
            {"wind", serialize(u.wind)}};
}

std::expected<DisplayUnits, std::string> display_units_from_json(const json::Value& value) {
    if (value.kind != json::Kind::Object)
        return std::unexpected(json::invalid_type(value, kUnitsExpected).text());
    std::vector<StoredMember> members;
    members.reserve(value.members.size());
    // Iterates by reference because `s.name` and `s.code` point into `value`; a copied member
    // would be gone before `read_units` runs.
    for (const auto& m : value.members) {
        StoredMember s;
        s.name = m.key;
        // Left null for any other kind, which `set_code` reports as a type error naming what was
        // found.
        if (m.value.kind == json::Kind::String) s.code = &m.value.text;
        s.what = json::describe(m.value);
        s.where = json::at(m.value.end);
        members.push_back(std::move(s));
    }
    return read_units(members);
}

// Converts to the reader's own tree first so that both overloads share their checks and error
// texts. The tree is local, but the result holds only enum values and nothing that points into it.
std::expected<DisplayUnits, std::string> display_units_from_json(const nlohmann::json& value) {
    auto v = json::from_nlohmann(value);
    if (!v) return std::unexpected(v.error().text());
    return display_units_from_json(*v);
}

std::expected<DisplayUnits, std::string> display_units_from_toml(const toml::node& value) {
    const toml::table* t = value.as_table();
    auto where_of = [](const toml::node& n) -> std::string {
        const auto& src = n.source();
        if (src.begin.line == 0) return {};
        return fmt::format(" at line {} column {}", src.begin.line, src.begin.column);
    };
    if (t == nullptr) {
        std::string what;
        switch (value.type()) {
            case toml::node_type::string:
                what = fmt::format("string \"{}\"", value.as_string()->get());
                break;
            case toml::node_type::integer:
                what = fmt::format("integer `{}`", value.as_integer()->get());
                break;
            case toml::node_type::floating_point:
                what = "floating point";
                break;
            case toml::node_type::boolean:
                what = fmt::format("boolean `{}`", value.as_boolean()->get());
                break;
            case toml::node_type::array:
                what = "array";
                break;
            // Tables were ruled out above, so what remains are the date, time and date-time types.
            default:
                what = "date or time";
                break;
        }
        return std::unexpected(
            fmt::format("invalid type: {}, expected {}{}", what, kUnitsExpected, where_of(value)));
    }
    std::vector<StoredMember> members;
    std::vector<std::string> codes;  // keeps the texts the members point at
    // Required, not just faster: `s.code` keeps the address of an element, and growing the vector
    // would move the strings and leave earlier pointers dangling. One slot per entry is enough, as
    // each entry adds at most one string.
    codes.reserve(t->size());
    for (const auto& [key, node] : *t) {
        StoredMember s;
        s.name = key.str();
        switch (node.type()) {
            case toml::node_type::string:
                codes.emplace_back(node.as_string()->get());
                s.code = &codes.back();
                s.what = fmt::format("string \"{}\"", codes.back());
                break;
            case toml::node_type::integer:
                s.what = fmt::format("integer `{}`", node.as_integer()->get());
                break;
            case toml::node_type::floating_point:
                s.what = "floating point";
                break;
            case toml::node_type::boolean:
                s.what = fmt::format("boolean `{}`", node.as_boolean()->get());
                break;
            case toml::node_type::array:
                s.what = "array";
                break;
            case toml::node_type::table:
                s.what = "table";
                break;
            default:
                s.what = "date or time";
                break;
        }
        s.where = where_of(node);
        members.push_back(std::move(s));
    }
    return read_units(members);
}

// ---------------------------------------------------------------------------------------------
// Quantity texts

std::string fixed(int decimals, double value) {
    return write_fixed(decimals, value);
}

// Here `decimals` is an upper limit: with 2, the value 2.5 gives "2.5" and 3 gives "3".
std::string num(int decimals, double value) {
    std::string s = write_fixed(decimals, value);
    // Zeros are stripped only after a decimal point; without this test "100" would shrink to "1".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

// A comma counts as the decimal mark, not as a thousands separator: "6,5" is 6.5 and "1,234" is
// 1.234. "1,234.5" becomes "1.234.5", which is no number, and gives none.
std::optional<double> parse(std::string_view text) {
    const std::string_view t = trim_ws(text);
    if (t.empty()) return std::nullopt;
    std::string s(t);
    std::replace(s.begin(), s.end(), ',', '.');
    return parse_plain(s);
}

namespace {

// Declared ahead because `parse_quantity` uses it before its definition further down.
std::optional<double> quantity_in_si(std::string_view text, const DisplayUnits& units, Quantity q);

}  // namespace

std::optional<double> parse_quantity(std::string_view text, const DisplayUnits& units, Quantity q) {
    // A huge number can overflow on conversion ("1e308 inHg"): that is no value either.
    const auto v = quantity_in_si(text, units, q);
    // Checked here, in the one caller, so that it covers each way `quantity_in_si` can return a
    // value.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

namespace {

// A bare number is in the display unit; a unit typed after it wins over that. With distances shown
// in yards, "100" is 100 yd but "100 m" gives 100 metres.
std::optional<double> quantity_in_si(std::string_view text, const DisplayUnits& units, Quantity q) {
    const std::string_view t = trim_ws(text);
    // The whole text is tried first, which is what lets "1e3" through: `split_number` would cut it
    // at the "e".
    if (auto v = parse(t)) return to_si(q, units, *v);
    const auto [number, rest] = split_number(t, true);
    // An empty rest means that the text was all number characters and still didn't parse, like
    // "1.2.3". An empty number means a unit with no value before it.
    if (number.empty() || rest.empty()) return std::nullopt;
    const auto v = parse(number);
    if (!v) return std::nullopt;
    // Only the units of the quantity asked for are tried, so "10 ft" is a distance or an altitude
    // but no length. A word not found here goes on to the extra list below.
    switch (q) {
        case Quantity::Temperature:
            if (auto u = named<TempUnit>(rest)) return to_si(*u, *v);
            break;
        case Quantity::Altitude:
            if (auto u = named<AltUnit>(rest)) return to_si(*u, *v);
            break;
        case Quantity::Length:
            if (auto u = named<LenUnit>(rest)) return to_si(*u, *v);
            break;
        case Quantity::Distance:
            if (auto u = named<DistUnit>(rest)) return to_si(*u, *v);
            break;
        case Quantity::Velocity:
            if (auto u = named<SpeedUnit>(rest)) return to_si(*u, *v);
            break;
        case Quantity::Wind:
            if (auto u = named<WindUnit>(rest)) return to_si(*u, *v);
            break;
        case Quantity::Pressure:
            if (auto u = named<PressUnit>(rest)) return to_si(*u, *v);
            break;
        case Quantity::Weight:
            if (auto u = named<MassUnit>(rest)) return to_si(*u, *v);
            break;
    }
    // Words read only here, not offered as display units.
    const std::string word = to_lower(trim_ws(rest));
    // 0 stands for "no word matched", which works because no conversion factor is 0.
    double factor = 0;
    switch (q) {
        case Quantity::Altitude:
        case Quantity::Distance:
            if (word == "km") factor = 1000;
            break;
        case Quantity::Length:
            if (word == "cm") factor = 0.01;
            break;
        case Quantity::Wind:
            if (word == "kn" || word == "kt" || word == "knots") factor = kMetresPerSecondPerKnot;
            break;
        case Quantity::Pressure:
            if (word == "pa") factor = 1;
            if (word == "psi") factor = kPascalsPerPsi;
            if (word == "kpa") factor = 1000;
            break;
        case Quantity::Weight:
            if (word == "kg") factor = 1;
            break;
        // No extra words for these two. A temperature scale with an offset could not be added here
        // in any case, since this step only multiplies.
        case Quantity::Temperature:
        case Quantity::Velocity:
            break;
    }
    if (factor == 0) return std::nullopt;
    return *v * factor;
}

}  // namespace

std::string fmt_quantity(Quantity q, const DisplayUnits& units, int decimals, double si) {
    return num(decimals, from_si(q, units, si));
}

// Rounds before wrapping, so 359.6 becomes 360, wraps to 0 and is written as "360". North is
// always "360", never "0", and negative angles are brought round: -90 gives "270".
std::string fmt_deg(double degrees) {
    double d = std::fmod(std::round(degrees), 360.0);
    if (d < 0) d += 360;
    const auto whole = engine::saturating_cast<std::int64_t>(d);
    return whole == 0 ? std::string("360") : fmt::format("{}", whole);
}

// Gives hours from 0 up to but not including 12: "10:30" is 10.5, and "12:00" comes out as 0.
// Without a colon the text is a decimal hour, "3.5" or "3,5".
std::optional<double> parse_clock(std::string_view text) {
    const std::string_view t = trim_ws(text);
    double value = 0;
    if (const auto colon = t.find(':'); colon != std::string_view::npos) {
        const auto hours = parse_plain(trim_ws(t.substr(0, colon)));
        const auto minutes = parse_plain(trim_ws(t.substr(colon + 1)));
        if (!hours || !minutes) return std::nullopt;
        // Exactly 60 minutes is refused instead of being carried into the next hour.
        if (!(*minutes >= 0 && *minutes < 60)) return std::nullopt;
        value = *hours + *minutes / 60;
    } else {
        const auto v = parse(t);
        if (!v) return std::nullopt;
        value = *v;
    }
    // The limit applies to the sum, so "12:30" is refused, not read as half past twelve.
    if (!(value >= 0 && value <= 12)) return std::nullopt;
    return std::fmod(value, 12.0);
}

// A colon decides the reading: "3:00" is a clock direction and gives 90 degrees, while "3" is
// simply 3 degrees. Due north comes back as 360 in both forms, in line with `fmt_deg`.
std::optional<double> parse_wind_dir(std::string_view text) {
    std::string_view t = trim_ws(text);
    constexpr std::string_view degree = "°";
    while (t.ends_with(degree)) t.remove_suffix(degree.size());
    t = trim_ws(t);
    if (t.find(':') != std::string_view::npos) {
        const auto hours = parse_clock(t);
        if (!hours) return std::nullopt;
        // One clock hour is 30 degrees, worked through radians: 3 hours * pi / 6 is pi / 2, or 90
        // degrees.
        double d = std::fmod(*hours * M_PI / 6 * kDegreesPerRadian, 360.0);
        if (d < 0) d += 360;
        // "12:00" arrives as 0 hours and becomes 360 here. Anything else below half a degree goes
        // the same way.
        if (d < 0.5) d = 360;
        return d;
    }
    const auto v = parse(t);
    if (!v || !(*v >= 0 && *v <= 360)) return std::nullopt;
    return *v == 0 ? 360.0 : *v;
}

// The direction is told by the word and not by a sign: -3 with "high" and "low" gives the text for
// 3 clicks low. For 0 the word is looked up but not used.
std::string clicks_text(std::int64_t clicks, std::string_view positive_word, std::string_view negative_word) {
    const std::string word = tr_in(language(), clicks > 0 ? positive_word : negative_word);
    if (clicks == 0) return tr("0 clicks");
    // One click in either direction has its own text, so that each language can supply its
    // singular.
    if (clicks == 1 || clicks == -1) return tr_args("1 click {0}", {word});
    // The magnitude of the most negative count does not fit a signed 64-bit integer.
    const std::uint64_t magnitude =
        clicks < 0 ? static_cast<std::uint64_t>(-(clicks + 1)) + 1 : static_cast<std::uint64_t>(clicks);
    return tr_args("{0} clicks {1}", {fmt::format("{}", magnitude), word});
}

// The decimals come from the click value alone, so each position of one turret shows equally many:
// steps of 0.1 give one, 0.25 two and 0.125 three. Five clicks down at 0.25 read as "−1.25", and
// zero has no sign.
std::string turret_reading(std::int64_t clicks, double click_value) {
    // The tolerance is needed because click values come out of a division by a unit constant and
    // are rarely exact: 0.1 may arrive a few bits off.
    auto whole = [](double x) { return std::abs(x - std::round(x)) <= 1e-6; };
    int decimals = 3;
    if (whole(click_value) || whole(10 * click_value)) {
        decimals = 1;
    } else if (whole(100 * click_value)) {
        decimals = 2;
    }
    std::string_view sign;
    if (clicks > 0) sign = "+";
    if (clicks < 0) sign = kMinus;
    return fmt::format("{}{}", sign,
                       write_fixed(decimals, std::abs(click_value * static_cast<double>(clicks))));
}

// Turns a direction and speed into an offset from the dial's centre, with y growing downwards, so
// 360 degrees points up. At radius 100 and a full scale of 30, a speed of 15 from 90 degrees lies
// at x = 50, y = 0. Faster winds stay on the rim.
CompassOffset compass_point_in(double degrees, double speed, double radius, double max_speed) {
    double f = radius * speed / max_speed;
    // The argument order matters: 0 / 0 gives a NaN, which `std::min` passes on when it comes
    // first and `std::max` drops in favour of its first argument, 0. Swapped arguments or
    // `std::clamp` could let the NaN through.
    f = std::max(0.0, std::min(f, radius));
    const double a = degrees * kRadiansPerDegree;
    return {std::sin(a) * f, -std::cos(a) * f};
}

// The reverse of `compass_point_in`, snapped to whole degrees and whole speed units: x = 50, y = 0
// at radius 100 and full scale 30 gives 90 degrees and 15. `radius` and `max_speed` must be the
// ones used for drawing.
CompassPick compass_pick_in(double x, double y, double radius, double max_speed) {
    // The arguments are not in the usual y, x order: this measures the angle clockwise from
    // straight up, as a compass does.
    const double angle = std::atan2(x, -y);
    const double distance = std::hypot(x, y);
    double speed = std::round(distance / radius * max_speed);
    speed = std::max(0.0, std::min(speed, max_speed));
    double deg = std::fmod(angle * kDegreesPerRadian, 360.0);
    if (deg < 0) deg += 360;
    // Keeps the result within 1 to 360. Below half a degree would round to 0 and is given as 360;
    // 359.7 rounds to 360 by itself.
    deg = deg < 0.5 ? 360 : std::round(deg);
    return {deg, speed};
}

// A gauge is looked up by name, not calculated, so a number that isn't in `kGauges` gives none.
// The suffixes are matched in lower case only; `dia_parse` has already split the unit off before
// it calls this.
std::optional<double> gauge_bore_m(std::string_view text) {
    std::string_view t = trim_ws(text);
    while (t.ends_with("ga")) t.remove_suffix(2);
    while (t.ends_with("gauge")) t.remove_suffix(5);
    t = trim_ws(t);
    for (const auto& g : kGauges) {
        if (t == g.name) return g.bore_in * kMetresPerInch;
    }
    return std::nullopt;
}

std::optional<std::string_view> gauge_for_diameter(double diameter_m) {
    const double x = diameter_m / kMetresPerInch;
    for (const auto& g : kGauges) {
        // Half a thousandth of an inch absorbs rounding in the conversion to metres and back. The
        // first match in table order wins.
        if (std::abs(g.bore_in - x) < 5e-4) return g.name;
    }
    return std::nullopt;
}

// Gives none only when no gauge fits the diameter, or for a value outside the enum; the other
// units can show any diameter.
std::optional<std::string> dia_show(DiaUnit unit, double diameter_m) {
    const double x = diameter_m / kMetresPerInch;
    switch (unit) {
        case DiaUnit::in:
            return num(4, x);
        case DiaUnit::mm:
            return num(3, diameter_m * 1000);
        case DiaUnit::caliber: {
            std::string s = num(4, x);
            // Drops the leading zero as calibers are written: 0.308 becomes ".308".
            if (s.size() > 1 && s.starts_with("0.")) s.erase(0, 1);
            // Caliber notation reads a whole number as digits after the point ("308" is .308 in), so a
            // diameter of a whole inch or more keeps its point: "1.0" reads back as 1 in, "1" would be 0.1
            // in.
            if (s.find('.') == std::string::npos) {
                if (const auto v = parse(s); v && *v >= 1) s += ".0";
            }
            return s;
        }
        case DiaUnit::gauge:
            if (auto g = gauge_for_diameter(diameter_m)) return std::string(*g);
            return std::nullopt;
    }
    return std::nullopt;
}

// A unit in the text overrides `unit`: "6,5 mm" gives 0.0065 m even when inches are shown. Signs
// are not accepted, and neither are exponents, since what follows the digits must be a known
// diameter unit.
std::optional<double> dia_parse(std::string_view text, DiaUnit unit) {
    const std::string_view t = trim_ws(text);
    if (t.empty()) return std::nullopt;
    const auto [number, rest] = split_number(t, false);
    if (!trim_ws(rest).empty()) {
        const auto u = named<DiaUnit>(rest);
        if (!u) return std::nullopt;
        unit = *u;
    }
    switch (unit) {
        case DiaUnit::in: {
            const auto v = parse(number);
            if (!v) return std::nullopt;
            return *v * kMetresPerInch;
        }
        case DiaUnit::mm: {
            const auto v = parse(number);
            if (!v) return std::nullopt;
            return *v / 1000;
        }
        case DiaUnit::caliber: {
            auto v = parse(number);
            if (!v) return std::nullopt;
            // Digits without a decimal mark are read as a fraction of an inch, divided by ten for
            // each character typed: "50" is 50 / 100 = 0.5 in. Counting characters keeps leading
            // zeros meaningful, so "045" is 45 / 1000 = 0.045 in. With a mark the number is taken
            // as inches.
            if (*v >= 1 && number.find_first_of(",.") == std::string_view::npos) {
                *v /= std::pow(10.0, static_cast<double>(number.size()));
            }
            return *v * kMetresPerInch;
        }
        case DiaUnit::gauge:
            return gauge_bore_m(number);
    }
    return std::nullopt;
}

// The same diameter in each unit but the current one, in table order: for 0.308 in shown in
// inches, the list starts with "7.82 mm" and ".308 caliber". With no diameter, or where no gauge
// fits, an em dash takes the number's place, so the list keeps its length.
std::vector<std::string> dia_others(std::optional<double> diameter_m, DiaUnit current) {
    std::vector<std::string> out;
    for (const DiaUnit u : kDiaUnits.units) {
        if (u == current) continue;
        std::string value(kEmDash);
        if (diameter_m) {
            // Millimetres get two decimals here, one fewer than `dia_show` would give.
            if (u == DiaUnit::mm) {
                value = num(2, *diameter_m * 1000);
            } else if (auto s = dia_show(u, *diameter_m)) {
                value = *s;
            }
        }
        out.push_back(fmt::format("{} {}", value, label(u)));
    }
    return out;
}

}  // namespace vesk::api
