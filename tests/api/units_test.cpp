/*
 * Pins down the exact behaviour of unit labels, SI conversion, stored unit codes, number and
 * quantity text, wind directions, compass geometry and bullet diameters. Most tests walk a table
 * of input and wanted result, and several feed a writer's output back into its reader so that the
 * two can't drift apart. Quantities are held in SI, while a DisplayUnits value selects how they
 * are shown and how a bare number is read. An empty optional in a table means that the input has
 * to be refused. The language and the process locale are shared by the whole process, so the tests
 * that change them put them back before they end.
 */
#include "api/units.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/i18n.h"
#include "api/json_reader.h"

namespace vesk::api {
namespace {

// Turret readings are expected with this character, U+2212, as their sign. The number formatter
// uses the plain ASCII hyphen instead, as in "-12.2", so the two can't be swapped in the tables.
const std::string MINUS = "\u2212";

// ---------------------------------------------------------------------------------------------
// Units and display units

TEST(Units, LabelsOfChosenUnits) {
    DisplayUnits u;
    u.wind = WindUnit::kmh;
    u.velocity = SpeedUnit::mps;
    EXPECT_EQ(u.label(Quantity::Wind), "km/h");
    EXPECT_EQ(u.label(Quantity::Pressure), "inHg");
    EXPECT_EQ(u.label(Quantity::Velocity), "m/s");
    EXPECT_EQ(u.label(Quantity::Temperature), "°F");
    EXPECT_EQ(DisplayUnits{}.sens_label(), "fps/°F");
    u.temperature = TempUnit::c;
    // The sensitivity label is built from two choices, velocity over temperature. It changes from
    // fps/°F to m/s/°C only because both fields of u were altered.
    EXPECT_EQ(u.sens_label(), "m/s/°C");
}

TEST(Units, CycledWalksEachTypeAndLeavesOthers) {
    const DisplayUnits start;
    for (const Quantity q : kAllQuantities) {
        DisplayUnits u = start;
        int steps = 0;
        // The body has to run before the test, because u equals start on entry and a plain while
        // loop would check nothing. The limit of 10 steps ends the walk if cycling never returns
        // to the start, and the comparison after the loop then fails.
        do {
            const DisplayUnits next = u.cycled(q);
            EXPECT_NE(next, u);
            // No quantity in the list may move the diameter unit when it is cycled.
            EXPECT_EQ(next.diameter, start.diameter);
            u = next;
            ++steps;
        } while (u != start && steps < 10);
        EXPECT_EQ(u, start) << static_cast<int>(q);
    }
    // The distance order is yd, m, ft and back to yd, so one step from the default gives metres
    // and two give feet.
    EXPECT_EQ(start.cycled(Quantity::Distance).distance, DistUnit::m);
    EXPECT_EQ(start.cycled(Quantity::Distance).cycled(Quantity::Distance).distance, DistUnit::ft);
    EXPECT_EQ(start.cycled(Quantity::Pressure).pressure, PressUnit::hpa);
    const DisplayUnits d = start.cycled(Quantity::Temperature);
    EXPECT_EQ(d.temperature, TempUnit::c);
    // Altitude and wind stay as they were although temperature switched to Celsius: cycling one
    // quantity doesn't change the whole record to metric.
    EXPECT_EQ(d.altitude, start.altitude);
    EXPECT_EQ(d.wind, start.wind);
}

TEST(Units, NamedWords) {
    // Words typed by people are matched loosely: outer blanks and letter case don't matter, and
    // each type has its own aliases. The same word can therefore work for one type and fail for
    // another, and an unknown word gives an empty optional rather than a default.
    EXPECT_EQ(named<TempUnit>("  °F "), TempUnit::f);
    EXPECT_EQ(named<TempUnit>("Celsius"), TempUnit::c);
    EXPECT_EQ(named<TempUnit>("°c"), TempUnit::c);
    EXPECT_EQ(named<TempUnit>("K"), std::nullopt);
    EXPECT_EQ(named<PressUnit>("MBAR"), PressUnit::hpa);
    EXPECT_EQ(named<PressUnit>("Torr"), PressUnit::mmhg);
    EXPECT_EQ(named<PressUnit>("\"Hg"), PressUnit::inhg);
    EXPECT_EQ(named<PressUnit>("in hg"), PressUnit::inhg);
    EXPECT_EQ(named<PressUnit>("psi"), std::nullopt);
    EXPECT_EQ(named<DistUnit>("'"), DistUnit::ft);
    EXPECT_EQ(named<AltUnit>("Metres"), AltUnit::m);
    EXPECT_EQ(named<WindUnit>("KPH"), WindUnit::kmh);
    // Knots can't be chosen as a display unit, yet the quantity parser further down accepts "10
    // kt" as input. The two word lists are separate in this respect.
    EXPECT_EQ(named<WindUnit>("knots"), std::nullopt);
    EXPECT_EQ(named<DiaUnit>("Bore"), DiaUnit::gauge);
    EXPECT_EQ(named<DiaUnit>("millimeter"), std::nullopt);
    EXPECT_EQ(named<LenUnit>("\""), LenUnit::in);
    EXPECT_EQ(named<MassUnit>("GRAINS"), MassUnit::gr);
    EXPECT_EQ(named<SpeedUnit>("ft/s"), SpeedUnit::fps);
    EXPECT_EQ(named<DistUnit>(""), std::nullopt);
    // Unicode white space and the Kelvin sign's lower case count as well.
    EXPECT_EQ(named<WindUnit>("\u00a0\u212Amh\u2003"), WindUnit::kmh);
}

TEST(Units, EveryLabelReadsBack) {
    // A label shown to the user must also be accepted when typed. Looping over all_units means
    // that a newly listed unit fails here until its label is among the words that named knows.
    for (auto u : all_units<TempUnit>()) EXPECT_EQ(named<TempUnit>(label(u)), u);
    for (auto u : all_units<AltUnit>()) EXPECT_EQ(named<AltUnit>(label(u)), u);
    for (auto u : all_units<LenUnit>()) EXPECT_EQ(named<LenUnit>(label(u)), u);
    for (auto u : all_units<DistUnit>()) EXPECT_EQ(named<DistUnit>(label(u)), u);
    for (auto u : all_units<SpeedUnit>()) EXPECT_EQ(named<SpeedUnit>(label(u)), u);
    for (auto u : all_units<WindUnit>()) EXPECT_EQ(named<WindUnit>(label(u)), u);
    for (auto u : all_units<PressUnit>()) EXPECT_EQ(named<PressUnit>(label(u)), u);
    for (auto u : all_units<MassUnit>()) EXPECT_EQ(named<MassUnit>(label(u)), u);
    for (auto u : all_units<DiaUnit>()) EXPECT_EQ(named<DiaUnit>(label(u)), u);
}

// One of each unit in SI, as the definitions give it, written out here rather than taken from the code's
// constants: 1 in = 25.4 mm, 1 ft = 0.3048 m, 1 yd = 0.9144 m, 1 grain = 64.79891 mg, 1 mph = 0.44704 m/s,
// 1 km/h = 1/3.6 m/s, 1 inHg = 3386.389 Pa, 1 mmHg = 133.322387415 Pa, 1 hPa = 100 Pa.
struct Factor {
    const char* name;
    // Plain function pointers let converters for different enum types sit in one table.
    double (*to)(double);
    double (*from)(double);
    double si_per_unit;
};

// The unit is a template argument, so the lambdas need no capture. That is what allows them to
// convert to the function pointers in Factor; a unit passed as an ordinary parameter would have to
// be captured and would not compile.
template <auto Unit>
Factor factor_of(const char* name, double si_per_unit) {
    return {name, [](double v) { return to_si(Unit, v); }, [](double si) { return from_si(Unit, si); },
            si_per_unit};
}

TEST(Units, EveryLinearUnitHasItsDefinedSize) {
    // Temperature is left out because its scales have an offset and no single factor describes
    // them; diameter is left out as well. The size comparison at the end adds up the units of the
    // seven types covered, 17 in all, so adding a unit to one of them requires a new row.
    const Factor factors[] = {
        factor_of<AltUnit::ft>("altitude ft", 0.3048),
        factor_of<AltUnit::m>("altitude m", 1),
        factor_of<LenUnit::in>("length in", 0.0254),
        factor_of<LenUnit::mm>("length mm", 0.001),
        factor_of<DistUnit::yd>("distance yd", 0.9144),
        factor_of<DistUnit::m>("distance m", 1),
        factor_of<DistUnit::ft>("distance ft", 0.3048),
        factor_of<SpeedUnit::fps>("velocity fps", 0.3048),
        factor_of<SpeedUnit::mps>("velocity m/s", 1),
        factor_of<WindUnit::mph>("wind mph", 0.44704),
        factor_of<WindUnit::kmh>("wind km/h", 1 / 3.6),
        factor_of<WindUnit::mps>("wind m/s", 1),
        factor_of<PressUnit::inhg>("pressure inHg", 3386.389),
        factor_of<PressUnit::hpa>("pressure hPa", 100),
        factor_of<PressUnit::mmhg>("pressure mmHg", 133.322387415),
        factor_of<MassUnit::gr>("weight grain", 64.79891e-6),
        factor_of<MassUnit::g>("weight g", 0.001),
    };
    for (const Factor& f : factors) {
        SCOPED_TRACE(f.name);
        // The tolerance scales with the factor, because the sizes run from about 6.5e-5 to 3386. A
        // fixed tolerance would be too loose for grains or too tight for inches of mercury.
        EXPECT_NEAR(f.to(1), f.si_per_unit, f.si_per_unit * 1e-12);
        // A second point away from 1 shows that the conversion is proportional and not merely
        // right for one value.
        EXPECT_NEAR(f.to(250), 250 * f.si_per_unit, 250 * f.si_per_unit * 1e-12);
        EXPECT_NEAR(f.from(f.si_per_unit), 1, 1e-12);
        // With a tolerance of 0, zero has to convert to exactly zero, which rules out any offset.
        EXPECT_NEAR(f.from(0), 0, 0);
    }
    // Every unit of the linear types is in the table above.
    EXPECT_EQ(all_units<AltUnit>().size() + all_units<LenUnit>().size() + all_units<DistUnit>().size() +
                  all_units<SpeedUnit>().size() + all_units<WindUnit>().size() +
                  all_units<PressUnit>().size() + all_units<MassUnit>().size(),
              std::size(factors));
}

TEST(Units, TemperaturesByTheirFixedPoints) {
    // Water freezes at 273.15 K = 0 °C = 32 °F and boils at 373.15 K = 100 °C = 212 °F; -40 is both.
    for (const auto& [unit, freezing, boiling] :
         {std::tuple{TempUnit::c, 0.0, 100.0}, std::tuple{TempUnit::f, 32.0, 212.0}}) {
        SCOPED_TRACE(label(unit));
        EXPECT_NEAR(to_si(unit, freezing), 273.15, 1e-9);
        EXPECT_NEAR(to_si(unit, boiling), 373.15, 1e-9);
        // Both scales must give the same kelvin value here: 273.15 - 40 = 233.15 for Celsius, and
        // (-40 - 32) * 5 / 9 = -40 °C for Fahrenheit. Together with the two fixed points this
        // checks slope and offset.
        EXPECT_NEAR(to_si(unit, -40), 233.15, 1e-9);
        EXPECT_NEAR(from_si(unit, 273.15), freezing, 1e-9);
        EXPECT_NEAR(from_si(unit, 373.15), boiling, 1e-9);
    }
    // The loop above names its units by hand, so this count fails when a temperature unit is added
    // without its fixed points.
    EXPECT_EQ(all_units<TempUnit>().size(), 2u);
}

TEST(Units, WindFullScaleOfEachUnit) {
    // The full scales are round figures for each unit and not conversions of one speed: 30 mph is
    // about 48.3 km/h or 13.4 m/s, whereas 50 and 15 are expected.
    EXPECT_EQ(wind_full_scale(WindUnit::mph), 30);
    EXPECT_EQ(wind_full_scale(WindUnit::kmh), 50);
    EXPECT_EQ(wind_full_scale(WindUnit::mps), 15);
    EXPECT_EQ(all_units<WindUnit>().size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Stored units

TEST(StoredUnits, CodesAndErrors) {
    // Stored codes are separate from labels: km/h is stored as "kmh". Changing a code would make
    // records that were already written unreadable.
    EXPECT_EQ(serialize(TempUnit::c), "c");
    EXPECT_EQ(serialize(WindUnit::kmh), "kmh");
    EXPECT_EQ(serialize(PressUnit::inhg), "inhg");
    EXPECT_EQ(deserialize<DistUnit>("ft"), DistUnit::ft);
    // Unlike named, deserialize accepts nothing but the exact code, so capitals, blanks and labels
    // are all refused. The wording of the message depends on the number of codes: two are joined
    // with "or", three are listed after "one of".
    EXPECT_EQ(deserialize<TempUnit>("C").error(), "unknown variant `C`, expected `f` or `c`");
    EXPECT_EQ(deserialize<WindUnit>("km/h").error(),
              "unknown variant `km/h`, expected one of `mph`, `kmh`, `mps`");
    EXPECT_FALSE(deserialize<TempUnit>(" c").has_value());
    EXPECT_FALSE(deserialize<TempUnit>("°C").has_value());
}

DisplayUnits all_other_units() {
    // The eight fields from temperature to weight all differ from their defaults. A writer or
    // reader that drops one of them would fall back to the default and fail the comparison.
    DisplayUnits u;
    u.temperature = TempUnit::c;
    u.altitude = AltUnit::m;
    u.length = LenUnit::mm;
    u.distance = DistUnit::ft;
    u.velocity = SpeedUnit::mps;
    u.wind = WindUnit::kmh;
    u.pressure = PressUnit::mmhg;
    u.weight = MassUnit::g;
    u.diameter = DiaUnit::gauge;
    return u;
}

TEST(StoredUnits, JsonWrittenLayout) {
    // The ordered JSON type keeps keys in insertion order, so this text fixes the order of the
    // fields as well as their codes. A plain nlohmann::json object would sort them by name.
    const std::string text =
        nlohmann::ordered_json{{"units", display_units_to_json(all_other_units())}}.dump(2);
    EXPECT_EQ(text,
              "{\n  \"units\": {\n"
              "    \"temperature\": \"c\",\n    \"altitude\": \"m\",\n    \"length\": \"mm\",\n"
              "    \"distance\": \"ft\",\n    \"velocity\": \"mps\",\n    \"wind\": \"kmh\",\n"
              "    \"pressure\": \"mmhg\",\n    \"weight\": \"g\",\n    \"diameter\": \"gauge\"\n  }\n}");
    // The TOML entries come in alphabetical order, unlike the JSON fields, which start with
    // temperature and end with diameter.
    std::vector<std::string> keys;
    for (const auto& [k, v] : display_units_toml_entries(DisplayUnits{})) keys.emplace_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"altitude", "diameter", "distance", "length", "pressure",
                                              "temperature", "velocity", "weight", "wind"}));
}

TEST(StoredUnits, WrittenRecordsReadBack) {
    std::vector<DisplayUnits> records = {DisplayUnits{}, all_other_units()};
    DisplayUnits mixed;
    mixed.distance = DistUnit::m;
    mixed.wind = WindUnit::mps;
    mixed.diameter = DiaUnit::caliber;
    records.push_back(mixed);
    for (const auto& u : records) {
        const auto text = display_units_to_json(u).dump(2);
        auto v = json::parse(text);
        ASSERT_TRUE(v.has_value());
        // The reader is tried on two kinds of parsed value, the one from the project's own parser
        // here and the nlohmann one on the next line. Both must give the same record.
        EXPECT_EQ(display_units_from_json(*v), u);
        EXPECT_EQ(display_units_from_json(nlohmann::json::parse(text)), u);

        // The entries are bare key and code pairs without a table header, so the test supplies the
        // header and the quotes. The header also guarantees that the lookup of "display" below
        // finds a node to dereference.
        std::string toml_text = "[display]\n";
        for (const auto& [k, c] : display_units_toml_entries(u))
            toml_text += std::string(k) + " = \"" + std::string(c) + "\"\n";
        auto table = toml::parse(toml_text);
        EXPECT_EQ(display_units_from_toml(*table.get("display")), u);
    }
}

struct JsonUnitsCase {
    const char* json;
    std::optional<DisplayUnits> want;  // none: refused
    // Only a part of the message is compared, so a case can leave out details such as the exact
    // column.
    const char* error_part = "";
};

DisplayUnits with_temp_c() {
    DisplayUnits u;
    u.temperature = TempUnit::c;
    return u;
}

DisplayUnits with_distance_ft_mps() {
    DisplayUnits u;
    u.distance = DistUnit::ft;
    u.velocity = SpeedUnit::mps;
    u.wind = WindUnit::mps;
    return u;
}

TEST(StoredUnits, JsonReaderCases) {
    // Unknown keys are skipped whatever their value holds, and keys are case-sensitive:
    // "Temperature" counts as unknown and leaves the default in place. "temp" is another name for
    // the same field, so giving it together with "temperature" is a duplicate, and a repeated key
    // is refused even when both values agree.
    const std::vector<JsonUnitsCase> cases = {
        {"{}", DisplayUnits{}},
        {R"({"temp": "c"})", with_temp_c()},
        {R"({"Temperature": "c"})", DisplayUnits{}},
        {R"({"distance": "ft", "velocity": "mps", "wind": "mps"})", with_distance_ft_mps()},
        {R"({"extra": [1, {"a": null}], "temperature": "c", "more": {"x": 1}})", with_temp_c()},
        {R"({"temp": "c", "temperature": "f"})", std::nullopt,
         "duplicate field `temperature` at line 1 column"},
        {R"({"temperature": "c", "temperature": "c"})", std::nullopt, "duplicate field `temperature`"},
        {R"({"temperature": "C"})", std::nullopt, "unknown variant `C`, expected `f` or `c`"},
        {R"({"temperature": " c"})", std::nullopt, "unknown variant ` c`"},
        {R"({"temperature": "°C"})", std::nullopt, "unknown variant"},
        {R"({"wind": "km/h"})", std::nullopt, "expected one of `mph`, `kmh`, `mps`"},
        {R"({"wind": 3})", std::nullopt, "invalid type: integer `3`"},
        {R"({"wind": true})", std::nullopt, "invalid type: boolean `true`"},
        {R"({"wind": ["mph"]})", std::nullopt, "invalid type: array"},
        {R"({"wind": null})", std::nullopt, "invalid type: null"},
        {R"("c")", std::nullopt, "invalid type: string \"c\""},
        {"[]", std::nullopt, "invalid type: array"},
    };
    for (const auto& c : cases) {
        // The project's parser is needed for the duplicate cases, because they expect the repeated
        // key to be reported with its position. A plain nlohmann::json object holds one value per
        // key, so the repetition would be lost before the units reader saw it.
        auto v = json::parse(c.json);
        // Every text in the table is valid JSON. This makes sure that a refusal below comes from
        // the units reader and not from the syntax.
        ASSERT_TRUE(v.has_value()) << c.json;
        const auto got = display_units_from_json(*v);
        if (c.want) {
            EXPECT_EQ(got, *c.want) << c.json;
        } else {
            // The error may be read only when there is no value, so this has to be a stopping
            // check. It leaves the whole test, and the remaining cases are then not run.
            ASSERT_FALSE(got.has_value()) << c.json;
            EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.json << " -> " << got.error();
        }
    }
}

TEST(StoredUnits, TomlReaderCases) {
    struct Case {
        const char* toml;
        std::optional<DisplayUnits> want;
        const char* error_part = "";
    };
    // Its TOML text sets eight keys and omits diameter. The case shows that a missing field keeps
    // its default while the one changed field, pressure, is taken over.
    DisplayUnits eight;
    eight.pressure = PressUnit::hpa;
    // Here the duplicate is tested through the alias only. TOML itself forbids writing the same
    // key twice in a table, so such a text would fail in the parser and never reach the units
    // reader.
    const std::vector<Case> cases = {
        {"[display]\n", DisplayUnits{}},
        {"display = {}\n", DisplayUnits{}},
        {"display = { temp = \"c\" }\n", with_temp_c()},
        {"[display]\ntemperature = \"f\"\naltitude = \"ft\"\nlength = \"in\"\ndistance = \"yd\"\n"
         "velocity = \"fps\"\nwind = \"mph\"\npressure = \"hpa\"\nweight = \"gr\"\n",
         eight},
        {"[display]\nTemperature = \"c\"\nextra = [1, 2]\n[display.sub]\nx = 1\n", DisplayUnits{}},
        {"[display]\ntemp = \"c\"\ntemperature = \"c\"\n", std::nullopt, "duplicate field `temperature`"},
        {"[display]\ntemperature = \"C\"\n", std::nullopt, "unknown variant `C`"},
        {"[display]\nwind = 5\n", std::nullopt, "invalid type: integer `5`"},
        {"[display]\nwind = false\n", std::nullopt, "invalid type: boolean"},
        {"[display]\nwind = [\"mph\"]\n", std::nullopt, "invalid type: array"},
        {"display = \"metric\"\n", std::nullopt, "invalid type: string \"metric\""},
    };
    for (const auto& c : cases) {
        auto table = toml::parse(c.toml);
        // The node points into the parsed table, so the table has to stay alive until the reader
        // has finished with it.
        const toml::node* node = table.get("display");
        ASSERT_NE(node, nullptr) << c.toml;
        const auto got = display_units_from_toml(*node);
        if (c.want) {
            EXPECT_EQ(got, *c.want) << c.toml;
        } else {
            ASSERT_FALSE(got.has_value()) << c.toml;
            EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.toml << " -> " << got.error();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(QuantityTexts, Num) {
    struct Case {
        int decimals;
        double value;
        const char* want;
    };
    // Rounding works on the stored binary value, with exact ties going to the even digit: 0.125
    // gives 0.12 and 0.375 gives 0.38, while 1.005 is stored slightly below its written value and
    // gives 1.00. Trailing zeros are then dropped, but only behind the decimal point, so 100 stays
    // 100. A negative value that rounds to zero keeps its sign, and large values are written
    // without an exponent.
    const std::vector<Case> cases = {
        {2, 1.50, "1.5"},    {2, 2.0, "2"},        {0, 100, "100"},
        {2, -0.001, "-0"},   {2, 0.125, "0.12"},   {2, 0.375, "0.38"},
        {2, 1.005, "1"},     {2, 10, "10"},        {3, 1.5, "1.5"},
        {1, 914.4, "914.4"}, {0, 2.5, "2"},        {0, 3.5, "4"},
        {4, 0.308, "0.308"}, {1, -12.25, "-12.2"}, {0, 1e20, "100000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(num(c.decimals, c.value), c.want) << c.value << " " << c.decimals;
    // fixed keeps the trailing zeros that num removes.
    EXPECT_EQ(fixed(1, 0.0), "0.0");
    EXPECT_EQ(fixed(1, 100), "100.0");
}

TEST(QuantityTexts, Parse) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // A comma is a decimal mark and never groups thousands, so "1,000" is 1 and "1 000" is
    // refused. The two ends of the range differ: 1e400 is too large for a double and is refused,
    // while 1e-400 is too small and becomes 0. The whole text must be used up, which rules out
    // "12abc" and "1e".
    const std::vector<Case> cases = {
        {" 7,5 ", 7.5},
        {"1e3", 1000},
        {"inf", std::nullopt},
        {"1e400", std::nullopt},
        {"1 000", std::nullopt},
        {"1,000", 1},
        {".5", 0.5},
        {"5.", 5},
        {"+2", 2},
        {"-2.5", -2.5},
        {"1.2.3", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"nan", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e-400", 0.0},
        {"12abc", std::nullopt},
        {"\u00a03,25\u2003", 3.25},
        {"-1E2", -100},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(QuantityTexts, NumbersIgnoreTheProcessLocale) {
    // A German or French system locale uses a decimal comma; nothing here may follow it.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The returned pointer refers to storage that a later setlocale call may overwrite, so the
    // name has to be copied before the loop below switches the locale.
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    // Systems spell locale names differently and may have none of these installed, so the first
    // one that can be set is used.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            switched = true;
            break;
        }
    }
    // The C++ global locale too: a decimal comma and grouping of thousands.
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // Each byte is a group size as a number, so this is the value 3 and not the digit
        // character '3'. A stream using this facet would write 1234.5 as 1.234,5.
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes over the facet and deletes it once no locale uses it, so the bare new needs
    // no matching delete.
    const std::locale old_global = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_EQ(num(2, 1234.5), "1234.5");
    EXPECT_EQ(fixed(1, 0.25), "0.2");
    EXPECT_EQ(parse("1.5"), 1.5);
    EXPECT_EQ(parse("1,5"), 1.5);
    EXPECT_EQ(turret_reading(4, 0.1), "+0.4");
    EXPECT_EQ(fmt_quantity(Quantity::Distance, DisplayUnits{}, 1, 91.44), "100");
    // The checks above are all EXPECT and not ASSERT, so a failed one doesn't leave the test
    // before the locales are restored.
    std::locale::global(old_global);
    // This comes last because setting a named C++ global locale also sets the C locale. In the
    // opposite order, the line above could undo this one.
    std::setlocale(LC_ALL, saved.c_str());
    if (!switched)
        GTEST_LOG_(INFO) << "no German or French locale installed; checked under the C++ global locale";
}

TEST(QuantityTexts, ParseQuantity) {
    struct Case {
        const char* text;
        Quantity q;
        std::optional<double> want;
    };
    const DisplayUnits yards;  // defaults: yd, °F, inHg, in, gr, mph
    // A unit written in the text wins over the display unit, and it may be one that can't be
    // chosen for display, such as km, psi, kPa or kt. With yards chosen, "100" is 100 * 0.9144 =
    // 91.44 m but "100 m" is 100 m. An exponent followed by a unit is refused although parse
    // accepts "1e3" alone. A bare 1e308 is refused as well: times 3386.389 it lies beyond the
    // range of a double.
    const std::vector<Case> cases = {
        {"100", Quantity::Distance, 91.44},
        {"100 m", Quantity::Distance, 100},
        {"100m", Quantity::Distance, 100},
        {"0.5 km", Quantity::Distance, 500},
        {"1e3 m", Quantity::Distance, std::nullopt},
        {"300 ft", Quantity::Distance, 300 * 0.3048},
        {"-5 °C", Quantity::Temperature, 268.15},
        {"59F", Quantity::Temperature, 288.15},
        {"300 K", Quantity::Temperature, std::nullopt},
        {"29.92 inHg", Quantity::Pressure, 29.92 * 3386.389},
        {"14.7 psi", Quantity::Pressure, 14.7 * 6894.757293},
        {"1013 mbar", Quantity::Pressure, 101300},
        {"101.3 kPa", Quantity::Pressure, 101300},
        {"1.2 m", Quantity::Length, std::nullopt},
        {"3 cm", Quantity::Length, 0.03},
        {"10-5", Quantity::Wind, std::nullopt},
        {"+12 mph", Quantity::Wind, 12 * 0.44704},
        {"10 kt", Quantity::Wind, 10 * 0.5144444444444445},
        {"0.1 kg", Quantity::Weight, 0.1},
        {"168 gr", Quantity::Weight, 168 * 6.479891e-5},
        {"2 km", Quantity::Altitude, 2000},
        {"2,5 km", Quantity::Altitude, 2500},
        {"m", Quantity::Distance, std::nullopt},
        {"", Quantity::Distance, std::nullopt},
        {"1.2.3 m", Quantity::Distance, std::nullopt},
        {"7.5\"", Quantity::Length, 7.5 * 0.0254},
        {"2800 m/s", Quantity::Velocity, 2800},
        {"1e308", Quantity::Pressure, std::nullopt},
        {"1e308 kPa", Quantity::Pressure, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_quantity(c.text, yards, c.q);
        if (!c.want) {
            EXPECT_EQ(got, std::nullopt) << c.text;
        } else {
            ASSERT_TRUE(got.has_value()) << c.text;
            // The tolerance is relative above 1 and absolute below it: about 1e-4 for 101300 Pa,
            // but 1e-9 for the 0.03 m of "3 cm".
            EXPECT_NEAR(*got, *c.want, 1e-9 * std::max(1.0, std::abs(*c.want))) << c.text;
        }
    }
}

TEST(QuantityTexts, FmtQuantityInEveryUnit) {
    DisplayUnits u = all_other_units();
    // The same 288.15 K is 15 in Celsius here and 59 in Fahrenheit on the next line. The decimals
    // argument is an upper limit, since trailing zeros are dropped.
    EXPECT_EQ(fmt_quantity(Quantity::Temperature, u, 1, 288.15), "15");
    EXPECT_EQ(fmt_quantity(Quantity::Temperature, DisplayUnits{}, 0, 288.15), "59");
    EXPECT_EQ(fmt_quantity(Quantity::Length, u, 2, 0.0381), "38.1");
    EXPECT_EQ(fmt_quantity(Quantity::Length, DisplayUnits{}, 3, 0.0381), "1.5");
    EXPECT_EQ(fmt_quantity(Quantity::Weight, u, 3, 0.0108862), "10.886");
    EXPECT_EQ(fmt_quantity(Quantity::Weight, DisplayUnits{}, 1, 168 * 6.479891e-5), "168");
    EXPECT_EQ(fmt_quantity(Quantity::Pressure, u, 1, 101325), "760");
    EXPECT_EQ(fmt_quantity(Quantity::Wind, u, 1, 10 / 3.6), "10");
    EXPECT_EQ(fmt_quantity(Quantity::Distance, u, 0, 0.3048 * 300), "300");
}

TEST(QuantityTexts, FmtDeg) {
    struct Case {
        double deg;
        const char* want;
    };
    // North is shown as 360 and never as 0. The angle is rounded first, with halves away from
    // zero, and then wrapped: -0.5 becomes -1 and then 359, while 0.4 becomes 0 and is shown as
    // 360. This differs from num, where 2.5 without decimals gives 2. NaN and the huge 1e300 also
    // come out as 360.
    const std::vector<Case> cases = {{0, "360"},     {360, "360"}, {359.6, "360"}, {-90, "270"},
                                     {0.4, "360"},   {0.5, "1"},   {90, "90"},     {-0.5, "359"},
                                     {720.2, "360"}, {NAN, "360"}, {1e300, "360"}, {135.49, "135"}};
    for (const auto& c : cases) EXPECT_EQ(fmt_deg(c.deg), c.want) << c.deg;
}

TEST(QuantityTexts, ParseClockAndWindDirection) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // The result is in hours, with 12 o'clock as 0, so "4:30" is 4.5 and " 3 : 15 " is 3.25. With
    // a colon the hour must be a whole number and the minutes below 60; without one a decimal hour
    // such as "2,5" is allowed. Anything past 12, even "12:30", is refused.
    const std::vector<Case> clock = {{"3", 3},
                                     {"4:30", 4.5},
                                     {"12:00", 0},
                                     {"12", 0},
                                     {"12:30", std::nullopt},
                                     {"3:60", std::nullopt},
                                     {" 3 : 15 ", 3.25},
                                     {"-1:00", std::nullopt},
                                     {"a:00", std::nullopt},
                                     {"1,5:00", std::nullopt},
                                     {"13", std::nullopt},
                                     {"nan:00", std::nullopt},
                                     {"2,5", 2.5}};
    for (const auto& c : clock) EXPECT_EQ(parse_clock(c.text), c.want) << c.text;

    // A colon makes the text a clock time at 30 degrees an hour, so "4:30" is 4.5 * 30 = 135;
    // otherwise it is degrees. Zero becomes 360 in both forms. The value wanted for "1:00" is the
    // double just below 30, and the comparison is exact, so even a reordering of the arithmetic in
    // the parser can fail this case.
    const std::vector<Case> dirs = {{"90°", 90},
                                    {"0", 360},
                                    {"361", std::nullopt},
                                    {"12:30", std::nullopt},
                                    {"3:60", std::nullopt},
                                    {"3:00", 90},
                                    {"12:00", 360},
                                    {"0:00", 360},
                                    {"4:30", 135},
                                    {"1:00", 29.999999999999996},
                                    {" 135 ° ", 135},
                                    {"45°°", 45},
                                    {"-1", std::nullopt},
                                    {"", std::nullopt},
                                    {"0.3", 0.3},
                                    {"abc", std::nullopt}};
    for (const auto& c : dirs) EXPECT_EQ(parse_wind_dir(c.text), c.want) << c.text;
}

TEST(QuantityTexts, FmtDegReadsBack) {
    // Steps of 0.25 are exact in binary, so the loop really reaches 360. The texts are compared
    // instead of the angles because formatting rounds: 0.25 is written as "360" and reads back as
    // 360.
    for (double d = 0; d <= 360; d += 0.25) {
        const auto back = parse_wind_dir(fmt_deg(d));
        ASSERT_TRUE(back.has_value()) << d;
        EXPECT_EQ(fmt_deg(*back), fmt_deg(d));
    }
}

TEST(QuantityTexts, ClicksText) {
    // The language is global and another test may have changed it, so it is set before any English
    // text is compared.
    set_language("en");
    EXPECT_EQ(clicks_text(3, "up", "down"), "3 clicks up");
    EXPECT_EQ(clicks_text(-1, "up", "down"), "1 click down");
    EXPECT_EQ(clicks_text(1, "up", "down"), "1 click up");
    EXPECT_EQ(clicks_text(0, "up", "down"), "0 clicks");
    EXPECT_EQ(clicks_text(-12, "right", "left"), "12 clicks left");
    // The magnitude of INT64_MIN is one more than the largest int64 value, so negating it as a
    // signed number would overflow. The count has to be taken as unsigned.
    EXPECT_EQ(clicks_text(INT64_MIN, "up", "down"), "9223372036854775808 clicks down");
    set_language("de");
    // The wanted texts are looked up in the translations and not written out, so a reworded German
    // entry doesn't break the test. The next check also shows that the direction word is
    // translated by clicks_text itself.
    EXPECT_EQ(clicks_text(0, "up", "down"), tr_in("de", "0 clicks"));
    EXPECT_EQ(clicks_text(3, "up", "down"), tr_args("{0} clicks {1}", {"3", tr_in("de", "up")}));
    set_language("en");
}

TEST(QuantityTexts, TurretReading) {
    struct Case {
        std::int64_t clicks;
        double value;
        std::string want;
    };
    // The reading is clicks times click value, and the click value sets the decimals, with at
    // least one and at most three: 3 * 1 is "+3.0", 8 * 0.125 is "+1.000" and 0.2908882 is cut to
    // "+0.291". Trailing zeros stay, unlike with num. Zero carries no sign.
    const std::vector<Case> cases = {
        {4, 0.1, "+0.4"},     {-10, 0.25, MINUS + "2.50"}, {0, 0.1, "0.0"},    {3, 1, "+3.0"},
        {8, 0.125, "+1.000"}, {-3, 0.1, MINUS + "0.3"},    {2, 0.05, "+0.10"}, {1, 0.2908882, "+0.291"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(turret_reading(c.clicks, c.value), c.want) << c.clicks << " " << c.value;
}

TEST(QuantityTexts, Compass) {
    // The arguments are x, y, radius and full-scale speed, with y growing downwards as on a
    // screen. A point 50 above the centre is therefore north, and half the radius gives half of
    // 20.
    const CompassPick up = compass_pick_in(0, -50, 100, 20);
    EXPECT_EQ(up.degrees, 360);
    EXPECT_EQ(up.speed, 10);
    const CompassPick right = compass_pick_in(100, 0, 100, 20);
    EXPECT_EQ(right.degrees, 90);
    EXPECT_EQ(right.speed, 20);
    // A point outside the rim counts as lying on it, so the speed stops at full scale.
    EXPECT_EQ(compass_pick_in(300, 0, 100, 20).speed, 20);
    EXPECT_EQ(compass_pick_in(0, 0, 100, 20).speed, 0);
    EXPECT_EQ(compass_pick_in(-100, 0, 100, 20).degrees, 270);
    EXPECT_EQ(compass_pick_in(0, 100, 100, 20).degrees, 180);

    const CompassOffset p = compass_point_in(90, 10, 100, 20);
    EXPECT_NEAR(p.x, 50, 1e-9);
    EXPECT_NEAR(p.y, 0, 1e-9);
    // Placing a point is limited as well: 40 on a scale of 20 lands on the rim at -100, and the
    // negative speed below lands on the centre.
    const CompassOffset q = compass_point_in(0, 40, 100, 20);
    EXPECT_NEAR(q.x, 0, 1e-9);
    EXPECT_NEAR(q.y, -100, 1e-9);
    EXPECT_NEAR(compass_point_in(0, -5, 100, 20).y, 0, 1e-12);
    // A point placed on the compass is picked back as the same wind.
    for (int deg = 1; deg <= 360; deg += 7) {
        // Speed 12 of 20 lies 60 from the centre. Sine and cosine leave small errors in x and y,
        // yet degrees and speed are compared exactly, so the pick has to absorb them.
        const CompassOffset o = compass_point_in(deg, 12, 100, 20);
        const CompassPick back = compass_pick_in(o.x, o.y, 100, 20);
        EXPECT_EQ(back.degrees, deg);
        EXPECT_EQ(back.speed, 12);
    }
}

// ---------------------------------------------------------------------------------------------
// Diameters

constexpr double IN = 0.0254;

TEST(Diameters, GaugeBore) {
    // The gauge suffix and blanks are optional, and a repeated suffix is removed too.
    for (const char* t : {"12ga", "12 ga", "12 gauge", " 12 ", "12gaga"}) {
        ASSERT_TRUE(gauge_bore_m(t).has_value()) << t;
        EXPECT_DOUBLE_EQ(*gauge_bore_m(t), 0.729 * IN) << t;
    }
    // Letter case matters here, unlike in named, and a number without a known bore gives an empty
    // result instead of a computed one. ".410" is named by its bore in inches and not by a gauge
    // number.
    EXPECT_EQ(gauge_bore_m("12 GA"), std::nullopt);
    EXPECT_EQ(gauge_bore_m("14"), std::nullopt);
    EXPECT_DOUBLE_EQ(*gauge_bore_m(".410"), 0.410 * IN);
}

TEST(Diameters, Show) {
    struct Case {
        DiaUnit unit;
        double inches;
        std::optional<std::string> want;
    };
    // Calibers below one inch lose the leading zero. One inch is shown as "1.0" because the parser
    // reads bare digits as a fraction, as in 308 for 0.308, so the decimal point has to stay.
    // 0.99999 rounds up and must take the same form. A bore that matches no gauge has no text at
    // all.
    const std::vector<Case> cases = {
        {DiaUnit::in, 0.308, "0.308"},         {DiaUnit::mm, 0.308, "7.823"},
        {DiaUnit::caliber, 0.308, ".308"},     {DiaUnit::caliber, 0.22, ".22"},
        {DiaUnit::gauge, 0.729, "12"},         {DiaUnit::gauge, 0.410, ".410"},
        {DiaUnit::gauge, 0.308, std::nullopt}, {DiaUnit::in, 1, "1"},
        {DiaUnit::caliber, 1, "1.0"},          {DiaUnit::caliber, 1.5, "1.5"},
        {DiaUnit::caliber, 0.99999, "1.0"},    {DiaUnit::caliber, 0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(dia_show(c.unit, c.inches * IN), c.want) << c.inches;
}

TEST(Diameters, Parse) {
    struct Case {
        const char* text;
        DiaUnit unit;
        std::optional<double> inches;
    };
    // For calibers, digits without a point are read as decimals, so "308" is 0.308 in and "22" is
    // 0.22 in, but "7.62" has a point and means 7.62 in. A unit in the text overrides the chosen
    // one: "7.62 mm" is 0.3 in whichever unit is set.
    const std::vector<Case> cases = {
        {"308", DiaUnit::caliber, 0.308},
        {"22", DiaUnit::caliber, 0.22},
        {".308", DiaUnit::caliber, 0.308},
        {"0.308", DiaUnit::caliber, 0.308},
        {"7.62", DiaUnit::caliber, 7.62},
        {"7.62 mm", DiaUnit::in, 7.62 / 25.4},
        {"7,62mm", DiaUnit::caliber, 7.62 / 25.4},
        {"abc", DiaUnit::in, std::nullopt},
        {"12 ga", DiaUnit::in, 0.729},
        {".410 bore", DiaUnit::mm, 0.410},
        {"12", DiaUnit::gauge, 0.729},
        {"0.308\"", DiaUnit::mm, 0.308},
        {"", DiaUnit::in, std::nullopt},
        {"-0.3", DiaUnit::in, std::nullopt},
        {"0.3 cm", DiaUnit::in, std::nullopt},
        {"1.0", DiaUnit::caliber, 1.0},
        {"14", DiaUnit::gauge, std::nullopt},
        {"mm", DiaUnit::in, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = dia_parse(c.text, c.unit);
        if (!c.inches) {
            EXPECT_EQ(got, std::nullopt) << c.text;
        } else {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_NEAR(*got, *c.inches * IN, 1e-12) << c.text;
        }
    }
}

TEST(Diameters, ShownDiameterReadsBackInEveryUnit) {
    for (const double inches : {0.172, 0.204, 0.224, 0.243, 0.264, 0.284, 0.308, 0.338, 0.375, 0.408, 0.458,
                                0.50, 0.510, 0.729, 0.775, 1.0, 1.25, 2.0, 10.0}) {
        const double m = inches * IN;
        for (const DiaUnit u : all_units<DiaUnit>()) {
            const auto shown = dia_show(u, m);
            if (!shown) continue;  // a bore that matches no gauge
            const auto back = dia_parse(*shown, u);
            ASSERT_TRUE(back.has_value()) << *shown;
            // Half a thousandth of an inch is what rounding to three decimals can cost, so the
            // diameter comes back only to that precision.
            EXPECT_NEAR(*back / IN, inches, 5e-4) << label(u) << " " << *shown;
        }
    }
}

TEST(Diameters, Others) {
    // The chosen unit is left out of the list, and an em dash stands for a value that can't be
    // given. Millimetres have two decimals here, 7.82, where dia_show gives 7.823.
    EXPECT_EQ(dia_others(0.308 * IN, DiaUnit::in),
              (std::vector<std::string>{"7.82 mm", ".308 caliber", "\u2014 gauge"}));
    EXPECT_EQ(dia_others(0.729 * IN, DiaUnit::gauge),
              (std::vector<std::string>{"0.729 in", "18.52 mm", ".729 caliber"}));
    EXPECT_EQ(dia_others(std::nullopt, DiaUnit::mm),
              (std::vector<std::string>{"\u2014 in", "\u2014 caliber", "\u2014 gauge"}));
}

TEST(QuantityTexts, GarbageNeverCrashesOrGivesNonFinite) {
    // Short texts from an alphabet of digits, marks, unit letters, blanks and bytes that are not UTF-8.
    const std::vector<std::string> alphabet = {"1", "9",  "0", ".",        ",",    "-",   "+", "e",
                                               "E", ":",  " ", "\xc2\xa0", "°",    "m",   "k", "g",
                                               "a", "\"", "'", "\xff",     "\xc3", "inf", "n"};
    // The fixed start value makes every run produce the same texts, so a failure can be repeated.
    std::uint64_t state = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps modulo 2^64, which this generator relies on. The next line
        // drops the low 33 bits because the low bits of such a sequence repeat after short
        // periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(state >> 33);
    };
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        // Zero to seven pieces are joined, so empty texts are tried too, and cut-off or stray
        // bytes can land anywhere in a text.
        const std::size_t n = next() % 8;
        for (std::size_t k = 0; k < n; ++k) t += alphabet[next() % alphabet.size()];
        // A refusal is fine for any of these texts. What is ruled out is a result that holds
        // infinity or NaN, which would spread through later calculations.
        for (const auto v : {parse(t), parse_plain(t), parse_clock(t), parse_wind_dir(t),
                             dia_parse(t, DiaUnit::caliber), dia_parse(t, DiaUnit::gauge), gauge_bore_m(t)}) {
            if (v) {
                EXPECT_TRUE(std::isfinite(*v)) << t;
            }
        }
        for (const Quantity q : kAllQuantities) {
            const auto v = parse_quantity(t, DisplayUnits{}, q);
            if (v) {
                EXPECT_TRUE(std::isfinite(*v)) << t;
            }
        }
        (void)named<DiaUnit>(t);
    }
}

TEST(UnicodeHelpers, TrimAndLower) {
    // Unicode blanks such as the no-break space and the ideographic space are trimmed at the ends,
    // while the blank between the letters stays.
    EXPECT_EQ(trim_ws("\u00a0 a b\u3000\n"), "a b");
    EXPECT_EQ(trim_ws("   "), "");
    EXPECT_EQ(to_lower("ÄBC °F"), "äbc °f");
    EXPECT_EQ(to_lower("MIXED case"), "mixed case");
    // Bytes that aren't valid UTF-8 count as content, so trimming stops at them. The blanks inside
    // are kept and the bytes come back unchanged.
    EXPECT_EQ(trim_ws("\xff x \xff"), "\xff x \xff");
}

}  // namespace
}  // namespace vesk::api
