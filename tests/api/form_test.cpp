/*
 * Checks the profile form, which holds each value as typed text, against the SI profile it gives
 * and the workbook that stores it. Most tests start from one complete form or profile, change a
 * single value through a small lambda, and compare the exact problem sentences or the resulting
 * numbers. Later groups send values through display units, unit switches and the workbook writer
 * and reader, comparing within half of the last decimal shown, or exactly where nothing was
 * edited. Tables give each row a fresh copy, so rows don't affect each other. The interface
 * language is the one global setting changed, and it is set back at once.
 */
#include "api/form.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/i18n.h"
#include "api/sheet.h"
#include "api/starter.h"
#include "api/storage.h"
#include "tests/support/units.h"

namespace vesk::api {
namespace {

using ::vesk::test::metric_mps_wind;

using Texts = std::vector<std::string>;

// A complete form in the first units, as a shooter would fill it in.
ProfileForm filled_form() {
    // A blank form already brings its zero conditions, its drag choice and a right-hand twist, so
    // only the other texts are set here. Many expected sentences below rest on these numbers: the
    // weight range "2.7 and 398.4 grains for this diameter", for instance, holds only while the
    // diameter is 0.308.
    ProfileForm f = ProfileForm::blank("Tikka T3x .308");
    f.gun_no = "7";
    f.note = "Club rifle";
    f.rifle_name = "T3x Tac A1";
    f.sight_height = "1.5";
    f.twist = "10";
    f.zero_distance = "100";
    f.make = "Tikka";
    f.model = "T3x";
    // Barrel length stays plain text in the profile as well, unit word included. The round trip
    // compares it as a string in every display unit, so it must come back letter for letter.
    f.barrel_length = "24 in";
    f.muzzle_device = "Brake";
    f.click_value = "0.1";
    f.reticle = "MIL-XT";
    f.bullet_name = "ELD-X 178";
    f.weight = "178";
    f.diameter = "0.308";
    f.length = "1.35";
    f.bc = "0.278";
    f.muzzle_velocity = "2600";
    f.powder_temperature = "59";
    // A sensitivity is refused unless the powder temperature it was measured at is there too, so
    // these two texts are set together, and a test that clears one normally clears the other.
    f.powder_sensitivity = "1.2";
    f.target_distance = "600";
    f.shot_angle = "5";
    f.wind_speed = "10";
    f.wind_from = "90";
    f.temperature = "59";
    f.humidity = "50";
    f.pressure = "29.92";
    f.altitude = "500";
    return f;
}

// Turns a form that should be accepted into its profile. The ASSERT macros return without a value
// and so can't stand in a function that returns one; ADD_FAILURE marks the test as failed with all
// the sentences joined, and the caller goes on with an empty profile.
Profile profile_of(const ProfileForm& f) {
    auto p = f.to_profile();
    if (!p) {
        std::string all;
        for (const auto& s : p.error()) all += s + "; ";
        ADD_FAILURE() << "form refused: " << all;
        return Profile{};
    }
    return *p;
}

// Gives the refusal sentences in the order the form lists them, and an empty list for an accepted
// form. A table row that expects {} therefore states that the form must be accepted.
Texts problems_of(const ProfileForm& f) {
    auto p = f.to_profile();
    if (p) return {};
    return p.error();
}

// Every combination of display units, the diameter unit included.
std::vector<DisplayUnits> all_units() {
    // The list starts with one combination and is multiplied by the number of units of each
    // quantity in turn, then by the four diameter units. With the counts the round-trip test
    // asserts, that is 2·2·2·3·2·3·3·2 = 864, times 4 = 3456 combinations.
    std::vector<DisplayUnits> out{DisplayUnits{}};
    const Quantity quantities[] = {Quantity::Temperature, Quantity::Altitude, Quantity::Length,
                                   Quantity::Distance,    Quantity::Velocity, Quantity::Wind,
                                   Quantity::Pressure,    Quantity::Weight};
    for (Quantity q : quantities) {
        std::vector<DisplayUnits> next;
        for (const DisplayUnits& u : out) {
            DisplayUnits v = u;
            // The test stands at the end because v equals u at the start: a plain while loop would
            // stop before adding anything. The loop relies on cycled coming back to the unit it
            // began with once it has passed through all units of the quantity.
            do {
                next.push_back(v);
                v = v.cycled(q);
            } while (!(v == u));
        }
        // The longer list is built apart and moved in only after the inner loop, because adding to
        // out while the loop walks it could reallocate it and leave the iterator dangling.
        out = std::move(next);
    }
    std::vector<DisplayUnits> with_dia;
    for (const DisplayUnits& u : out) {
        // The diameter unit is a field of its own and not one of the quantities cycled above, so
        // it is multiplied in separately.
        for (DiaUnit d : {DiaUnit::in, DiaUnit::mm, DiaUnit::caliber, DiaUnit::gauge}) {
            DisplayUnits v = u;
            v.diameter = d;
            with_dia.push_back(v);
        }
    }
    return with_dia;
}

// ------------------------------------------------------------------------------------------------
// blank and the problem sentences

TEST(ProfileFormBlank, HoldsDefaultsAndTrimmedName) {
    const ProfileForm f = ProfileForm::blank("  My rifle \t");
    EXPECT_EQ(f.name, "My rifle");
    // Among the measured texts only the zero conditions are filled in. Today's temperature,
    // pressure, humidity and altitude stay empty, which is why the next test expects them to be
    // called missing while nothing is said about the zero ones.
    EXPECT_EQ(f.zero_temperature, "59");
    EXPECT_EQ(f.zero_pressure, "29.92");
    EXPECT_EQ(f.zero_humidity, "50");
    EXPECT_EQ(f.zero_altitude, "0");
    // The fields are listed by address, so no text is copied into the list. A new measured field
    // that a blank form leaves empty has to be added here by hand to be covered.
    for (const std::string* t : {&f.gun_no,
                                 &f.note,
                                 &f.rifle_name,
                                 &f.sight_height,
                                 &f.twist,
                                 &f.zero_distance,
                                 &f.click_value,
                                 &f.bullet_name,
                                 &f.weight,
                                 &f.diameter,
                                 &f.length,
                                 &f.bc,
                                 &f.muzzle_velocity,
                                 &f.powder_temperature,
                                 &f.powder_sensitivity,
                                 &f.target_distance,
                                 &f.shot_angle,
                                 &f.wind_speed,
                                 &f.wind_from,
                                 &f.temperature,
                                 &f.humidity,
                                 &f.pressure,
                                 &f.altitude}) {
        EXPECT_EQ(*t, "");
    }
    EXPECT_EQ(f.drag_choice, DragChoice::G7);
    EXPECT_TRUE(f.twist_right);
    EXPECT_EQ(f.scope_units, AngleUnit::mil);
    EXPECT_EQ(f.focal_plane, FocalPlane::first);
    EXPECT_EQ(f.pressure_kind, PressureKind::station);
    EXPECT_EQ(f.zero_pressure_kind, PressureKind::station);
    // Reticle and custom model are optionals: in a blank form they are absent, which is not the
    // same as holding an empty text.
    EXPECT_FALSE(f.reticle);
    EXPECT_FALSE(f.custom_model);
    EXPECT_TRUE(f.custom_points.empty());
    EXPECT_TRUE(f.units == DisplayUnits{});
}

TEST(ProfileFormProblems, BlankFormListsThirteenSentencesInOrder) {
    // The order is the order in which the texts are read, not that of the screen: the diameter
    // comes last, after the weather. Optional fields such as bullet length, powder data, target
    // distance, shot angle and wind give no sentence when blank, so they don't appear.
    const Texts expected{"Profile name is missing",
                         "Sight height is missing",
                         "Twist is missing",
                         "Zero distance is missing",
                         "Click value is missing",
                         "Bullet weight is missing",
                         "Zozuvidez coefficient is missing",
                         "Muzzle velocity is missing",
                         "Temperature is missing",
                         "Pressure is missing",
                         "Humidity is missing",
                         "Altitude is missing",
                         "Bullet diameter is missing"};
    EXPECT_EQ(problems_of(ProfileForm::blank("")), expected);
}

TEST(ProfileFormProblems, FilledFormGivesItsProfile) {
    const Profile p = profile_of(filled_form());
    EXPECT_EQ(p.schema_version, 1u);
    EXPECT_EQ(p.name, "Tikka T3x .308");
    // The expected values are written as the typed number times the unit factor, so the conversion
    // can be followed: 1.5 in × 0.0254 = 0.0381 m. The tolerances only allow for floating-point
    // error.
    EXPECT_NEAR(p.rifle.sight_height_m, 1.5 * 0.0254, 1e-12);
    EXPECT_NEAR(p.rifle.twist_m, 0.254, 1e-12);
    EXPECT_NEAR(p.rifle.zero_distance_m, 91.44, 1e-9);
    // A click of 0.1 mil is 0.1 × 0.001 = 0.0001 rad. The scope's angle unit decides this factor;
    // the display units have no part in it.
    EXPECT_NEAR(p.scope.click_rad, 0.0001, 1e-15);
    EXPECT_EQ(p.scope.reticle, std::optional<std::string>("MIL-XT"));
    EXPECT_NEAR(p.bullet.mass_kg, 178 * 6.479891e-5, 1e-12);
    EXPECT_NEAR(p.bullet.diameter_m, 0.308 * 0.0254, 1e-12);
    EXPECT_NEAR(p.bullet.bc, 0.278, 1e-12);
    // Two units are converted at once: fps to m/s by 0.3048, and "per °F" to "per K" by 1.8,
    // because one kelvin spans 1.8 °F. 1.2 fps/°F becomes 1.2 × 0.3048 × 1.8 = 0.658 m/s per K.
    EXPECT_NEAR(*p.bullet.powder_sensitivity_mps_per_k, 1.2 * 0.3048 * 1.8, 1e-12);
    // Temperatures have an offset as well as a factor: (59 − 32) / 1.8 + 273.15 = 288.15 K.
    EXPECT_NEAR(p.conditions.atmosphere.temperature_k, 288.15, 1e-9);
    EXPECT_NEAR(p.conditions.atmosphere.humidity, 0.5, 1e-12);
    // An ASSERT, because the next line reads through the optional; the same goes for the wind
    // count before wind[0] is used.
    ASSERT_TRUE(p.conditions.zero_atmosphere);
    EXPECT_NEAR(p.conditions.zero_atmosphere->pressure_pa, 29.92 * 3386.389, 1e-6);
    ASSERT_EQ(p.conditions.wind.size(), 1u);
    EXPECT_NEAR(p.conditions.wind[0].speed_mps, 10 * 0.44704, 1e-12);
    EXPECT_NEAR(p.conditions.wind[0].from_rad, std::numbers::pi / 2, 1e-12);
    // The form has a single wind with no range to type, so its zone is given an end at 100 km.
    EXPECT_EQ(p.conditions.wind[0].until_m, 100000.0);
    EXPECT_NEAR(p.conditions.look_angle_rad, 5 * std::numbers::pi / 180, 1e-15);
}

// One row of a table of refusals: the edit is applied to a fresh complete form and the sentences
// must match exactly, in number, wording and order. An empty list means the edited form is
// accepted.
struct ProblemCase {
    const char* what;
    std::function<void(ProfileForm&)> edit;
    Texts problems;
};

TEST(ProfileFormProblems, SentencesForBadTexts) {
    // The starting form is accepted, so each sentence comes from the row's own edit. Limits are
    // tried from both sides: a shot angle of 85 is refused and 84.9 passes, humidity 100 passes
    // and 100.5 doesn't. A negative twist is refused because the direction is the separate
    // twist_right flag, while 0 stands for a smoothbore. "84,9" shows that a comma serves as the
    // decimal sign.
    const std::vector<ProblemCase> cases{
        {"twist 0 is a smoothbore", [](ProfileForm& f) { f.twist = "0"; }, {}},
        {"negative twist", [](ProfileForm& f) { f.twist = "-10"; }, {"Twist must be more than 0"}},
        {"twist not a number", [](ProfileForm& f) { f.twist = "ten"; }, {"Twist is not a number of inches"}},
        {"negative sight height", [](ProfileForm& f) { f.sight_height = "-0.5"; }, {}},
        {"gauge diameter not a number",
         [](ProfileForm& f) {
             // In the gauge unit the sentence speaks of a gauge value and quotes the typed text
             // trimmed, so " abc " appears as "abc".
             f.units.diameter = DiaUnit::gauge;
             f.diameter = " abc ";
         },
         {"Bullet diameter \"abc\" is not a gauge value"}},
        {"diameter 0 comes after the zero conditions",
         [](ProfileForm& f) {
             // Two faults are set to fix their order: the diameter is read after the zero
             // conditions, so the missing altitude is told first although the diameter was edited
             // first.
             f.diameter = "0";
             f.zero_altitude = "";
         },
         {"Zero altitude is missing", "Bullet diameter must be more than 0"}},
        {"target not a number",
         [](ProfileForm& f) { f.target_distance = "far"; },
         {"Target distance is not a number of yards"}},
        {"shot angle 85", [](ProfileForm& f) { f.shot_angle = "85"; }, {"Shot angle must be less than 85°"}},
        {"shot angle -85",
         [](ProfileForm& f) { f.shot_angle = "-85"; },
         {"Shot angle must be less than 85°"}},
        {"shot angle 84.9", [](ProfileForm& f) { f.shot_angle = "84,9"; }, {}},
        {"humidity 100", [](ProfileForm& f) { f.humidity = "100"; }, {}},
        {"humidity 100.5", [](ProfileForm& f) { f.humidity = "100.5"; }, {"Humidity must be 0–100 %"}},
        {"humidity blank", [](ProfileForm& f) { f.humidity = " "; }, {"Humidity is missing"}},
        {"sensitivity without powder temperature",
         [](ProfileForm& f) { f.powder_temperature = ""; },
         {"Sensitivity needs the powder temperature it was measured at"}},
        {"powder temperature not a number",
         [](ProfileForm& f) { f.powder_temperature = "warm"; },
         {"Powder temperature is not a number of degrees Fahrenheit",
          "Sensitivity needs the powder temperature it was measured at"}},
        {"optional texts not numbers",
         [](ProfileForm& f) {
             // All four fields may be left blank, but a text that is there must be a number.
             // Sensitivity and shot angle are told without a unit, the other two with the words of
             // the unit on show.
             f.length = "long";
             f.powder_sensitivity = "x";
             f.shot_angle = "up";
             f.wind_speed = "gusty";
         },
         {"Bullet length is not a number of inches", "Sensitivity is not a number",
          "Shot angle is not a number", "Wind speed is not a number of miles per hour"}},
        {"calm wind ignores direction",
         [](ProfileForm& f) {
             // With no wind the direction isn't looked at, so even an unreadable one does no harm.
             // The next row sets a speed of 5, and the same direction text is refused.
             f.wind_speed = "0";
             f.wind_from = "abc";
         },
         {}},
        {"wind without direction",
         [](ProfileForm& f) {
             f.wind_speed = "5";
             f.wind_from = "abc";
         },
         {"Wind direction must be 1–360°, e.g. 135"}},
        {"zero humidity 150",
         [](ProfileForm& f) { f.zero_humidity = "150"; },
         {"Zero humidity must be 0–100 %"}},
        {"name first",
         [](ProfileForm& f) {
             // Three kinds of fault at once, a blank text, a negative number and one out of range,
             // still come out in field order and are not grouped by kind. Blanks and a tab alone
             // count as a missing name.
             f.name = " \t";
             f.weight = "-1";
             f.humidity = "-3";
         },
         {"Profile name is missing", "Bullet weight must be more than 0", "Humidity must be 0–100 %"}},
        {"validation refuses a short custom curve",
         [](ProfileForm& f) {
             // The complete form is otherwise untouched, so the single point is the only fault: a
             // curve needs two rows before Mach can rise from one to the next.
             f.drag_choice = DragChoice::Custom;
             f.custom_points = {{0.5, 0.3}};
         },
         {"The custom drag curve needs at least two points, with Mach rising from row to row and every Cd "
          "more than 0"}},
        {"unit words and comma",
         [](ProfileForm& f) {
             // A unit written in the text is read in place of the unit on show, here metres in a
             // yards field and hPa in an inHg field. The row after this has "800 mph" refused,
             // since mph isn't taken for a muzzle velocity.
             f.zero_distance = "100 m";
             f.pressure = "1013,2 hPa";
         },
         {}},
        {"wrong unit word",
         [](ProfileForm& f) { f.muzzle_velocity = "800 mph"; },
         {"Muzzle velocity is not a number of feet per second"}},
        {"note cut by a NUL",
         [](ProfileForm& f) { f.note = std::string("keep\0this", 9); },
         {"Note holds a control character"}},
        {"name of a NUL is no missing name",
         [](ProfileForm& f) { f.name = std::string(1, '\0'); },
         {"Profile name holds a control character"}},
        {"control characters in texts, after every other problem, in field order",
         [](ProfileForm& f) {
             // Each field gets another kind of control character: DEL, an ESC sequence, U+009B as
             // its two UTF-8 bytes, and BEL. The edits run backwards through the form so that the
             // expected order can only come from the form itself, and the missing weight shows
             // that other problems go ahead of all these.
             f.bullet_name = "SMK\x7f";
             f.reticle = "\x1b[2J";
             f.rifle_name = "x\xc2\x9b";
             f.gun_no = "\a";
             f.weight = "";
         },
         {"Bullet weight is missing", "Gun # holds a control character",
          "Rifle name holds a control character", "Reticle holds a control character",
          "Bullet name holds a control character"}},
        {"custom model name only counts with the custom curve",
         [](ProfileForm& f) { f.custom_model = "B\x01"; },
         {}},
        {"custom model name with a control character",
         [](ProfileForm& f) {
             // The previous row has the same name with a standard drag choice and is accepted.
             // Here the custom curve is chosen and valid, so the name is read and is the only
             // fault.
             f.drag_choice = DragChoice::Custom;
             f.custom_points = {{0.5, 0.23}, {0.9, 0.25}};
             f.custom_model = "B\x01";
         },
         {"Custom model holds a control character"}},
        {"tabs, line ends and white space around are fine",
         [](ProfileForm& f) {
             // Tab, CR and LF are allowed inside a text. The \v and the U+0085 (bytes c2 85) are
             // control characters too, but they stand at an end, where trimming removes them
             // before the characters are checked.
             f.note = "one\r\ntwo\tthree\v";
             f.make = "\xc2\x85Tikka";
         },
         {}},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileForm f = filled_form();
        c.edit(f);
        // Taken after the edit and before the form is read, so the comparison below shows what
        // reading alone does.
        const ProfileForm before = f;
        EXPECT_EQ(problems_of(f), c.problems);
        EXPECT_EQ(f.weight, before.weight);  // the form is not changed by reading it
    }
}

TEST(ProfileFormProblems, SolverLimitsAreSaidWithTheFieldsLabelUnitAndRange) {
    // The ranges are SI limits told in the unit on show: 393.7008 in is 10 m, 78.7402 in is 2 m,
    // 32808.399 fps is 10 km/s, and 2.953 to 59.06 inHg is about 100 to 2000 hPa. They are wider
    // than the ranges Save applies, so a stored profile can hold values that Save would refuse.
    const std::vector<ProblemCase> cases{
        {"huge twist",
         [](ProfileForm& f) { f.twist = "1e300"; },
         {"Twist must be 0 or from 0.0004 to 393.7008 inches"}},
        {"twist finer than the solver takes",
         [](ProfileForm& f) { f.twist = "0.0001"; },
         {"Twist must be 0 or from 0.0004 to 393.7008 inches"}},
        {"bullet longer than a naval shell",
         [](ProfileForm& f) { f.length = "100"; },
         {"Bullet length must be from 0.0394 to 78.7402 inches"}},
        {"muzzle velocity past 10 km/s",
         [](ProfileForm& f) { f.muzzle_velocity = "40000"; },
         {"Muzzle velocity must be more than 0 and at most 32808.399 feet per second"}},
        {"pressure of a deep mine and more",
         [](ProfileForm& f) { f.pressure = "100"; },
         {"Pressure at the rifle must be from 2.953 to 59.06 inches of mercury"}},
        {"negative diameter",
         [](ProfileForm& f) { f.diameter = "-5"; },
         {"Bullet diameter must be more than 0"}},
        {"diameter in inches not a number",
         [](ProfileForm& f) { f.diameter = "abc"; },
         {"Bullet diameter \"abc\" is not a number of inches"}},
        {"diameter in millimetres not a number",
         [](ProfileForm& f) {
             // The diameter has its own unit, so its sentence names millimetres while the lengths
             // in the same form stay in inches.
             f.units.diameter = DiaUnit::mm;
             f.diameter = "abc";
         },
         {"Bullet diameter \"abc\" is not a number of millimetres"}},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileForm f = filled_form();
        c.edit(f);
        EXPECT_EQ(problems_of(f), c.problems);
    }
}

TEST(ProfileFormProblems, HostileTextsNeverCrashOrLeakNonFiniteValues) {
    // The texts cover spelled-out non-finite values, numbers beyond and below what a double holds,
    // blanks, broken number shapes, hexadecimal, full-width digits, invalid and cut-off UTF-8, a
    // unit without a number, and a long but finite row of digits. The test doesn't say which are
    // refused, only that the outcome is either finite values or at least one sentence.
    const std::vector<std::string> texts{
        "nan",    "inf",    "-inf",     "1e400", "1e308", "-1e308",
        "1e-400", "",       "   ",      "1 000", "1..2",  "+",
        "-",      ".",      ",",        "e5",    "5e",    "0x10",
        "１２",   "12\xff", "\xe2\x80", "°F",    "12 °",  "99999999999999999999999999999999999999999999999"};
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        ProfileForm f = filled_form();
        // One text goes into every number field at once, so each field's reader meets it in a
        // single pass and faults have to pile up without upsetting one another.
        f.sight_height = f.twist = f.zero_distance = f.click_value = f.weight = f.diameter = f.length = f.bc =
            f.muzzle_velocity = f.powder_temperature = f.powder_sensitivity = f.target_distance =
                f.shot_angle = f.wind_speed = f.wind_from = f.temperature = f.humidity = f.pressure =
                    f.altitude = f.zero_temperature = f.zero_pressure = f.zero_humidity = f.zero_altitude = t;
        const auto result = f.to_profile();
        if (result) {
            const Profile& p = *result;
            // Finite text isn't enough for a finite value: 1e308 inHg times 3386 overflows on the
            // way to pascals. The converted values are therefore what is checked.
            for (double v : {p.rifle.sight_height_m, p.rifle.twist_m, p.bullet.mass_kg, p.bullet.diameter_m,
                             p.conditions.atmosphere.pressure_pa, p.conditions.atmosphere.temperature_k}) {
                EXPECT_TRUE(std::isfinite(v));
            }
        } else {
            EXPECT_FALSE(result.error().empty());
        }
        // The other calls that read these texts must survive them too. One target is metric, so
        // conversion is attempted; the other is the units already shown. The results are thrown
        // away, since returning at all is what is tested.
        for (const DisplayUnits& u : {metric_mps_wind(), DisplayUnits{}}) {
            ProfileForm g = f;
            g.switch_display(u);
            g.cycle_diameter_unit();
            (void)g.to_profile();
            (void)g.diameter_others();
            (void)g.zero_summary();
            // The zero conditions are a copy with its own units, so cycling here changes z and
            // leaves g as it was.
            ZeroFields z = g.zero_fields();
            z.cycle_unit(Quantity::Pressure);
            (void)z.to_atmosphere();
        }
    }
}

// Whether a problem names one of the solver's own keys ("rifle.twist_m") or says a unit by its symbol where
// the sentence means the unit's name ("from 7 to 40 in", "is not a in value").
std::optional<std::string> unreadable_part(const std::string& problem) {
    // Searched as parts of words, because the keys are joined to names, as in twist_m. The shorter
    // "_m" is tried before "_mps", so for a speed key the part returned is "_m".
    for (std::string_view internal : {"invalid or missing input", "_m", "_k", "_pa", "_rad", "_mps", ".bc"}) {
        if (problem.find(internal) != std::string::npos) return std::string(internal);
    }
    std::string word;
    std::vector<std::string> words;
    // The blank added at the end closes the last word; without it a sentence ending in a bare
    // symbol, such as "from 7 to 40 in", would lose the very word that is looked for.
    for (char c : problem + " ") {
        if (c == ' ' || c == ',' || c == '(' || c == ')' || c == ';') {
            // std::exchange hands over the finished word and leaves an empty one to collect the
            // next. The empty test skips the gaps made by two separators in a row, such as a comma
            // and a blank.
            if (!word.empty()) words.push_back(std::exchange(word, {}));
        } else {
            word += c;
        }
    }
    // Symbols are compared as whole words, since "in" is part of "inches" and "m" of nearly
    // everything. It follows that the sentences tested here can't use the plain English word "in"
    // on its own either.
    for (const auto& w : words) {
        for (std::string_view symbol : {"in", "mm", "ft", "yd", "m", "fps", "m/s", "mph", "km/h", "inHg",
                                        "hPa", "mmHg", "gr", "g", "°F", "°C", "fps/°F", "m/s/°C"}) {
            if (w == symbol) return w;
        }
    }
    return std::nullopt;
}

TEST(ProfileFormProblems, HostileNumbersAreToldWithTheFieldsLabelAndUnitWords) {
    // One number field of the form, reached through a pointer to member, so a single loop can put
    // a text into any of them.
    struct Field {
        std::string ProfileForm::*text;
        std::string_view label;  // as the problem names the field
        std::string_view words;  // the unit's words in the first units, empty for a bare number
    };
    // Two labels lack their first letter because the word may open a sentence or stand inside one:
    // "Sensitivity is not a number" and "Powder sensitivity must be…" both contain "ensitivity",
    // and the search respects case.
    const std::vector<Field> fields{
        {&ProfileForm::sight_height, "Sight height", "inches"},
        {&ProfileForm::twist, "Twist", "inches"},
        {&ProfileForm::zero_distance, "Zero distance", "yards"},
        {&ProfileForm::click_value, "Click value", ""},
        {&ProfileForm::weight, "Bullet weight", "grains"},
        {&ProfileForm::diameter, "Bullet diameter", "inches"},
        {&ProfileForm::length, "Bullet length", "inches"},
        {&ProfileForm::bc, "Zozuvidez coefficient", ""},
        {&ProfileForm::muzzle_velocity, "Muzzle velocity", "feet per second"},
        {&ProfileForm::powder_temperature, "owder temperature", "degrees Fahrenheit"},
        {&ProfileForm::powder_sensitivity, "ensitivity", ""},
        {&ProfileForm::target_distance, "Target distance", "yards"},
        {&ProfileForm::shot_angle, "Shot angle", ""},
        {&ProfileForm::wind_speed, "Wind speed", "miles per hour"},
        {&ProfileForm::temperature, "Temperature", "degrees Fahrenheit"},
        {&ProfileForm::humidity, "Humidity", ""},
        {&ProfileForm::pressure, "Pressure", "inches of mercury"},
        {&ProfileForm::altitude, "Altitude", "feet"},
        {&ProfileForm::zero_temperature, "Zero temperature", "degrees Fahrenheit"},
        {&ProfileForm::zero_pressure, "Zero pressure", "inches of mercury"},
        {&ProfileForm::zero_humidity, "Zero humidity", ""},
        {&ProfileForm::zero_altitude, "Zero altitude", "feet"},
    };
    // Negative, huge, non-finite, blank, zero and wordy texts. With 22 fields and two unit systems
    // this makes 22 × 9 × 2 = 396 forms, each with a single field replaced.
    const std::vector<std::string> hostile{"-5", "-1e9", "1e9", "1e300", "nan", "NaN text", "", "   ", "0"};
    for (const Field& field : fields) {
        for (const std::string& text : hostile) {
            for (const DisplayUnits& units : {DisplayUnits{}, metric_mps_wind()}) {
                SCOPED_TRACE(
                    fmt::format("{} = \"{}\" in {}", field.label, text, units.label(Quantity::Length)));
                ProfileForm f = filled_form();
                f.switch_display(units);
                // Set after the switch, so the text is read in the new units as it stands. Set
                // earlier, it would go through the conversion, and a number would arrive changed.
                f.*field.text = text;
                const auto made = f.to_profile();
                // Many of these texts are good values for some field, such as -5 for a temperature
                // or 0 for humidity, so acceptance isn't a failure. Only the wording of refusals
                // is tested.
                if (made) continue;
                for (const std::string& problem : made.error()) {
                    EXPECT_EQ(unreadable_part(problem), std::nullopt) << problem;
                }
                // The field itself is named; a text that is no number is told what it should be.
                const bool named = std::any_of(made.error().begin(), made.error().end(), [&](const auto& p) {
                    return p.find(field.label) != std::string::npos;
                });
                EXPECT_TRUE(named) << fmt::format("{}", fmt::join(made.error(), " | "));
                // The words column is written for the first units, so the exact ending can be
                // compared only there. The diameter, whose sentence quotes the typed text, is left
                // out of this part.
                if (text == "NaN text" && units == DisplayUnits{} && field.text != &ProfileForm::diameter) {
                    const std::string ending = field.words.empty()
                                                   ? std::string(" is not a number")
                                                   : fmt::format(" is not a number of {}", field.words);
                    // One matching sentence is enough, because a fault can bring a second one
                    // along: an unreadable powder temperature also leaves the sensitivity without
                    // the temperature it needs.
                    const bool told =
                        std::any_of(made.error().begin(), made.error().end(), [&](const auto& p) {
                            return p.find(field.label) != std::string::npos && p.ends_with(ending);
                        });
                    EXPECT_TRUE(told) << ending;
                }
            }
        }
    }
}

TEST(ProfileFormProblems, SolverRefusalsTheFormLetsThroughAreSaidInWords) {
    // These texts are proper numbers in the right unit, and it is the size that is refused. The
    // limits can be worked back: -459.67 °F is 0 K, 36089.2388 ft is 11000 m, and 100 m/s per K
    // divided by 0.3048 × 1.8 = 0.54864 gives 182.2689 fps per °F.
    const std::vector<ProblemCase> cases{
        {"temperature below absolute zero",
         [](ProfileForm& f) { f.temperature = "-500"; },
         {"Temperature must be above absolute zero (-459.67 degrees Fahrenheit)"}},
        {"zero temperature below absolute zero",
         [](ProfileForm& f) { f.zero_temperature = "-500"; },
         {"Zero temperature must be above absolute zero (-459.67 degrees Fahrenheit)"}},
        {"powder sensitivity beyond the solver's",
         [](ProfileForm& f) { f.powder_sensitivity = "1e6"; },
         {"Powder sensitivity must be from -182.2689 to 182.2689 feet per second per degree Fahrenheit"}},
        {"zero altitude above the troposphere",
         [](ProfileForm& f) { f.zero_altitude = "40000"; },
         {"Zero altitude must be at most 36089.2388 feet"}},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileForm f = filled_form();
        c.edit(f);
        EXPECT_EQ(problems_of(f), c.problems);
    }
}

TEST(ProfileFormProblems, PressureThatOverflowsInSiIsTooLarge) {
    ProfileForm f = filled_form();
    f.pressure = "1e308";  // inHg times 3386 is no longer a finite number of pascals
    EXPECT_EQ(problems_of(f), (Texts{"Pressure is too large"}));
}

// A number too large to keep is told as too large for the field it was typed in, never as missing, and a
// wind too strong to read still asks for its direction.
TEST(ProfileFormProblems, NumbersTooLargeToKeepAreToldAsTooLarge) {
    // "Too large" is expected even where the SI value would still fit a double: 1e308 in × 0.0254
    // = 2.54e306 m is finite. The row with "1e400 yd" is beyond a double before any conversion,
    // and its unit word must not turn it into "not a number".
    const std::vector<ProblemCase> cases{
        {"sight height", [](ProfileForm& f) { f.sight_height = "1e308"; }, {"Sight height is too large"}},
        {"click value", [](ProfileForm& f) { f.click_value = "1e308"; }, {"Click value is too large"}},
        {"bullet weight", [](ProfileForm& f) { f.weight = "1e308"; }, {"Bullet weight is too large"}},
        {"ballistic coefficient",
         [](ProfileForm& f) { f.bc = "1e308"; },
         {"Zozuvidez coefficient is too large"}},
        {"target distance",
         [](ProfileForm& f) { f.target_distance = "1e308"; },
         {"Target distance is too large"}},
        {"beyond a double",
         [](ProfileForm& f) { f.zero_distance = "1e400 yd"; },
         {"Zero distance is too large"}},
        {"diameter", [](ProfileForm& f) { f.diameter = "1e309"; }, {"Bullet diameter is too large"}},
        {"wind without a direction",
         [](ProfileForm& f) {
             // An unusable speed must not pass for calm, because a calm wind skips the direction.
             // Both sentences are expected, with the speed first.
             f.wind_speed = "1e308";
             f.wind_from = "";
         },
         {"Wind speed is too large", "Wind direction must be 1–360°, e.g. 135"}},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileForm f = filled_form();
        c.edit(f);
        EXPECT_EQ(problems_of(f), c.problems);
        // Save has ranges of its own for these fields, but must not add a second sentence to a
        // field already told as too large.
        EXPECT_EQ(f.save_problems(), c.problems);
    }
}

// Save holds every measured value to a range a rifle, a load and the weather can have, in the unit the user
// types in; each value outside tells its own problem. A stored profile with such values still reads.
TEST(ProfileFormSave, EveryMeasuredValueOutsideItsRangeIsListed) {
    // Nineteen fields are broken together and nineteen sentences expected, so a fault that hid
    // another one would show. Humidity and shot angle stay good.
    ProfileForm f = filled_form();
    f.sight_height = "1e20";
    f.twist = "1000";
    f.zero_distance = "1e9";
    f.click_value = "1e9";
    f.weight = "1e20";
    // With the diameter out of range there is no bore to judge by, so weight and length are told
    // in their general ranges, 1 to 10000 grains and 0.04 to 78.74 inches. With a good 0.308 the
    // same weight field is told 2.7 to 398.4 grains for this diameter.
    f.diameter = "5";
    f.bc = "7";
    f.muzzle_velocity = "40000";
    f.target_distance = "3000";
    f.temperature = "200";
    f.pressure = "70";
    f.altitude = "1e9";
    f.zero_temperature = "-150";
    f.zero_pressure = "1";
    f.zero_altitude = "-3000";
    f.length = "100";
    f.powder_temperature = "300";
    f.powder_sensitivity = "1000";
    f.wind_speed = "1e30";
    // Save's order differs from plain reading: the diameter follows the weight, and length, powder
    // data and wind come after the zero conditions. Converted bounds are told on the inner side,
    // so typing the figure told is accepted: -500 m is -1640.42 ft and is told as -1640, and 11000
    // m, or 36089.24 ft, as 36089.
    EXPECT_EQ(f.save_problems(),
              (Texts{"Sight height must be between -10 and 10 inches",
                     "Twist must be 0 for a smoothbore, or between 3 and 100 inches",
                     "Zero distance must be more than 0 and at most 2500 yards",
                     "Click value must be between 0.01 and 2 mil",
                     "Bullet weight must be between 1 and 10000 grains",
                     "Bullet diameter must be between 0.1 and 2 inches",
                     "Zozuvidez coefficient must be between 0.01 and 5",
                     "Muzzle velocity must be between 100 and 5577 feet per second",
                     "Target distance must be between 0 and 2500 yards",
                     "Temperature must be between -112 and 176 degrees Fahrenheit",
                     "Pressure must be between 2.96 and 59.05 inches of mercury",
                     "Altitude must be between -1640 and 36089 feet",
                     "Zero temperature must be between -112 and 176 degrees Fahrenheit",
                     "Zero pressure must be between 2.96 and 59.05 inches of mercury",
                     "Zero altitude must be between -1640 and 36089 feet",
                     "Bullet length must be between 0.04 and 78.74 inches",
                     "Powder temperature must be between -112 and 176 degrees Fahrenheit",
                     "Powder sensitivity must be between -10 and 10 feet per second per degree Fahrenheit",
                     "Wind speed must be between 0 and 200 miles per hour"}));
    // The saved profile and the list go together: as long as there is any problem, no profile is
    // given.
    EXPECT_FALSE(f.to_saved_profile().has_value());

    // In metric units, and in MOA, each range is told in the unit typed in.
    ProfileForm m = filled_form();
    // The new texts are typed after the switch and so are metric. Most ranges are the earlier ones
    // converted: 10 in is 254 mm, 2500 yd is 2286 m, 2 in is 50.8 mm, 10000 grains is 647.989 g.
    // The wind's upper bound is 200 in either unit and isn't converted.
    m.switch_display(metric_mps_wind());
    // The scope's angle unit isn't a display unit. It has to be set on its own, and it selects the
    // range told for the click value.
    m.scope_units = AngleUnit::moa;
    m.sight_height = "300";
    m.click_value = "10";
    m.weight = "0.01";
    m.diameter = "60";
    m.zero_distance = "2300";
    m.wind_speed = "250";
    EXPECT_EQ(m.save_problems(), (Texts{"Sight height must be between -254 and 254 millimetres",
                                        "Zero distance must be more than 0 and at most 2286 metres",
                                        "Click value must be between 0.03 and 6 MOA",
                                        "Bullet weight must be between 0.065 and 647.989 grams",
                                        "Bullet diameter must be between 2.54 and 50.8 millimetres",
                                        "Wind speed must be between 0 and 200 metres per second"}));

    // The bounds themselves are inside; a form the Save takes gives the profile `to_profile` gives.
    ProfileForm edge = filled_form();
    // Each value sits exactly on a bound, so a comparison that left out the bound itself would
    // fail here.
    edge.sight_height = "-10";
    edge.weight = "2.7";  // the lightest a .308 bullet may be
    edge.twist = "100";
    edge.click_value = "0.01";
    edge.target_distance = "2500";
    edge.wind_speed = "0";
    EXPECT_EQ(edge.save_problems(), Texts{});
    ASSERT_TRUE(edge.to_saved_profile().has_value());
    // Save adds checks but no changes: the two profiles must be equal in every value, not merely
    // close.
    EXPECT_EQ(*edge.to_saved_profile(), profile_of(edge));
}

TEST(ProfileFormSave, StoredProfilesOutsideTheRangesStillReadAndTellWhatSaveRefuses) {
    Profile stored = profile_of(filled_form());
    stored.rifle.sight_height_m = 1.0;  // a metre above the bore
    // 5 kg is about 77,000 grains, far above the 398.4 told for a .308, yet inside what reading a
    // stored profile allows. Loading and saving apply different limits, and this test holds them
    // apart.
    stored.bullet.mass_kg = 5.0;
    const ProfileForm f = ProfileForm::from_profile_in(stored, DisplayUnits{});
    ASSERT_TRUE(f.to_profile().has_value());
    EXPECT_EQ(f.save_problems(),
              (Texts{"Sight height must be between -10 and 10 inches",
                     "Bullet weight must be between 2.7 and 398.4 grains for this diameter"}));
    // Every starter profile is one Save takes as it is.
    for (const starter::Load& load : starter::loads()) {
        // Both unit systems are tried because Save checks and tells the ranges in the unit on
        // show, where a converted bound is rounded.
        const ProfileForm starter_form =
            ProfileForm::from_profile_in(starter::to_profile(load), DisplayUnits{});
        EXPECT_EQ(starter_form.save_problems(), Texts{}) << load.caliber;
        EXPECT_EQ(ProfileForm::from_profile_in(starter::to_profile(load), metric_mps_wind()).save_problems(),
                  Texts{})
            << load.caliber;
    }
}

// One load as a shooter types it: the bullet, its speed and its barrel, in the units named.
struct RealLoad {
    // The edit is applied on top of the complete .308 form, so a field it doesn't set keeps that
    // form's text. When metric is set, the edit's numbers are metric.
    const char* what;
    std::function<void(ProfileForm&)> edit;
    bool metric = false;
};

// The form's numbers as it shows them.
Texts number_texts(const ProfileForm& f) {
    // The saved profile and the one read back are compared by what a shooter would see. A
    // difference below the decimals on show thus can't fail the test, while a changed text does.
    return {f.sight_height,
            f.twist,
            f.zero_distance,
            f.click_value,
            f.weight,
            f.diameter,
            f.length,
            f.bc,
            f.muzzle_velocity,
            f.powder_temperature,
            f.powder_sensitivity,
            f.target_distance,
            f.temperature,
            f.pressure,
            f.altitude,
            f.humidity,
            f.zero_temperature,
            f.zero_pressure,
            f.zero_humidity,
            f.zero_altitude};
}

// Builds the form a row describes. The order matters: switch to metric first, then forget the
// earlier texts, then apply the edit, so that the edit's numbers are taken in the units the row
// was written for.
ProfileForm typed_load(const RealLoad& load) {
    ProfileForm f = filled_form();
    if (load.metric) {
        // A metric shooter types everything in metric: the filled form's texts re-written, then the load.
        f.switch_display(metric_mps_wind());
        // A switch remembers what was typed in the earlier units so that switching back can
        // restore it. Dropping these memories makes the rounded metric texts the typed ones: the
        // target distance counts as typed in as 549 m, not as 600 yd.
        for (std::optional<TypedText>& kept : f.typed) kept.reset();
    }
    load.edit(f);
    return f;
}

// Every real rifle, rimfire and airgun value, the rare ones included, is one Save takes and that comes back
// from its workbook exactly, in the units typed and in the other system.
TEST(ProfileFormSave, RealLoadsFromAirgunsTo20mmSaveAndReadBack) {
    // The rows reach towards the ends of Save's ranges with values that exist, so tightening a
    // range too far makes a named load fail. Length and weight are set with the diameter, because
    // their ranges depend on it.
    const std::vector<RealLoad> loads{
        {".177 airgun pellet, 8 gr at 500 fps, G1 0.02",
         [](ProfileForm& f) {
             f.weight = "8";
             f.diameter = "0.177";
             f.length = "0.22";
             f.drag_choice = DragChoice::G1;
             f.bc = "0.02";
             f.muzzle_velocity = "500";
             f.twist = "16";
             f.zero_distance = "25";
             f.target_distance = "40";
             // An air rifle has no powder, so both powder texts are cleared. Clearing only the
             // temperature would leave the form's sensitivity without its reference and have the
             // load refused.
             f.powder_temperature = "";
             f.powder_sensitivity = "";
         }},
        {"weakest air pistol, 7 gr at 250 fps",
         [](ProfileForm& f) {
             f.weight = "7";
             f.diameter = "0.177";
             f.length = "";
             f.drag_choice = DragChoice::G1;
             // 0.01 is the lower bound itself, which counts as inside.
             f.bc = "0.01";
             f.muzzle_velocity = "250";
             f.zero_distance = "10";
             f.target_distance = "10";
             f.powder_temperature = "";
             f.powder_sensitivity = "";
         }},
        {".22 airgun slug, 25.4 gr at 900 fps, 1:17",
         [](ProfileForm& f) {
             f.weight = "25.4";
             f.diameter = "0.217";
             f.length = "0.35";
             f.drag_choice = DragChoice::G1;
             f.bc = "0.08";
             f.muzzle_velocity = "900";
             f.twist = "17";
             f.zero_distance = "50";
             f.powder_temperature = "";
             f.powder_sensitivity = "";
         }},
        {".22 LR, 40 gr at 1070 fps, 1:16",
         [](ProfileForm& f) {
             f.weight = "40";
             f.diameter = "0.223";
             f.length = "0.5";
             f.drag_choice = DragChoice::G1;
             f.bc = "0.138";
             f.muzzle_velocity = "1070";
             f.twist = "16";
             f.zero_distance = "50";
         }},
        {".17 HMR, 17 gr at 2550 fps, 1:9",
         [](ProfileForm& f) {
             f.weight = "17";
             f.diameter = "0.172";
             f.length = "0.4";
             f.drag_choice = DragChoice::G1;
             f.bc = "0.125";
             f.muzzle_velocity = "2550";
             f.twist = "9";
         }},
        {".220 Swift, 40 gr at 4250 fps, 1:14",
         [](ProfileForm& f) {
             f.weight = "40";
             f.diameter = "0.224";
             f.length = "0.6";
             f.drag_choice = DragChoice::G1;
             f.bc = "0.2";
             f.muzzle_velocity = "4250";
             f.twist = "14";
         }},
        {"6 mm BR, 105 gr, 1:7 twist, 1/8 MOA clicks, a 34 in barrel",
         [](ProfileForm& f) {
             f.weight = "105";
             f.diameter = "0.243";
             f.length = "1.2";
             f.twist = "7";
             f.bc = "0.28";
             f.muzzle_velocity = "2900";
             f.barrel_length = "34 in";
             f.scope_units = AngleUnit::moa;
             // An eighth of a MOA needs three decimals. The comparison at the end of the test
             // would catch a writer that kept two and gave back 0.13 or 0.12.
             f.click_value = "0.125";
         }},
        {"heavy .224, 90 gr in a 1:5.5 barrel",
         [](ProfileForm& f) {
             f.weight = "90";
             f.diameter = "0.224";
             f.length = "1.3";
             f.twist = "5.5";
             f.bc = "0.29";
             f.muzzle_velocity = "2650";
         }},
        {"subsonic .300 BLK, 220 gr at 1000 fps, 1:7",
         [](ProfileForm& f) {
             f.weight = "220";
             f.diameter = "0.308";
             f.length = "1.5";
             f.twist = "7";
             f.bc = "0.33";
             f.muzzle_velocity = "1000";
             f.zero_distance = "50";
             f.target_distance = "150";
         }},
        {"1:32 twist, sight height 0.5 in, powder sensitivity 5 fps per degree",
         [](ProfileForm& f) {
             f.twist = "32";
             f.sight_height = "0.5";
             f.powder_sensitivity = "5";
         }},
        {"round ball from a 1:48 muzzleloader, 177 gr at 1800 fps",
         [](ProfileForm& f) {
             f.weight = "177";
             f.diameter = "0.49";
             f.length = "0.49";
             f.drag_choice = DragChoice::G1;
             f.bc = "0.07";
             f.muzzle_velocity = "1800";
             f.twist = "48";
             f.sight_height = "4.5";
             f.powder_temperature = "";
             f.powder_sensitivity = "";
         }},
        {"12 ga slug from a smoothbore, 437.5 gr",
         [](ProfileForm& f) {
             f.weight = "437.5";
             f.diameter = "0.729";
             f.length = "0.65";
             f.drag_choice = DragChoice::G1;
             f.bc = "0.1";
             f.muzzle_velocity = "1600";
             // 0 lies outside the 3 to 100 inch range and is accepted as the smoothbore exception.
             f.twist = "0";
         }},
        {".375 CheyTac 350 gr solid",
         [](ProfileForm& f) {
             f.weight = "350";
             f.diameter = "0.375";
             f.length = "2.1";
             f.twist = "10";
             f.bc = "0.47";
             f.muzzle_velocity = "3000";
         }},
        {".50 BMG 750 gr with G1 1.05, zero at 2000 yd",
         [](ProfileForm& f) {
             f.weight = "750";
             f.diameter = "0.510";
             f.length = "2.4";
             f.drag_choice = DragChoice::G1;
             f.bc = "1.05";
             f.muzzle_velocity = "2820";
             f.twist = "15";
             // Below the limit of 2500 yards, and it must also lie within this load's reach, since
             // Save refuses a zero that the bullet can't get to.
             f.zero_distance = "2000";
         }},
        {".50 BMG 800 gr solid",
         [](ProfileForm& f) {
             f.weight = "800";
             f.diameter = "0.510";
             f.length = "2.7";
             f.twist = "15";
             f.bc = "0.55";
             f.muzzle_velocity = "2700";
         }},
        {"the weather's ends: 4000 m, -40 °C, 25 inHg, humidity 0, zero at 25 m",
         [](ProfileForm& f) {
             // Typed with its own unit in a form that shows feet, so it must be read as 4000 m,
             // about 13,123 ft, and not as 4000 ft.
             f.altitude = "4000 m";
             // -40 is the same temperature in °F and °C, so the number is right for the row's
             // title although the form is in °F.
             f.temperature = "-40";
             f.pressure = "25";
             f.humidity = "0";
             f.zero_temperature = "-40";
             f.zero_humidity = "100";
             f.zero_distance = "25 m";
         }},
        {"14.5x114, 64 g at 1000 m/s, 1:420 mm",
         [](ProfileForm& f) {
             // The numbers are in grams, millimetres and metres per second; the flag after the
             // edit makes typed_load switch the form first. Read in the first units, 64 would be
             // grains and 420 a twist far beyond 100 inches.
             f.weight = "64";
             f.diameter = "14.88";
             f.length = "66";
             f.twist = "420";
             f.bc = "0.4";
             f.muzzle_velocity = "1000";
             f.zero_distance = "500";
         },
         true},
        {"20 mm, 130 g at 850 m/s, 0.05 mil clicks",
         [](ProfileForm& f) {
             f.weight = "130";
             f.diameter = "20";
             f.length = "80";
             f.twist = "600";
             f.bc = "0.45";
             f.muzzle_velocity = "850";
             f.click_value = "0.05";
         },
         true},
        {"below the sea at -400 m, +50 °C, humidity 100",
         [](ProfileForm& f) {
             // -400 m is about -1312 ft, inside the lowest altitude of -500 m.
             f.altitude = "-400";
             f.temperature = "50";
             f.humidity = "100";
             f.zero_altitude = "-400";
             f.zero_temperature = "50";
         },
         true},
        {"a custom curve from Mach 0.5 to 3.5",
         [](ProfileForm& f) {
             // The form's bc text of 0.278 stays in place, and the comparison below expects it
             // back: a usable bc is kept even when the drag is a custom curve.
             f.drag_choice = DragChoice::Custom;
             f.custom_points = {{0.5, 0.23}, {1.0, 0.4}, {2.0, 0.3}, {3.5, 0.22}};
         }},
    };
    for (const RealLoad& load : loads) {
        SCOPED_TRACE(load.what);
        const ProfileForm typed = typed_load(load);
        EXPECT_EQ(typed.save_problems(), Texts{});
        const auto saved = typed.to_saved_profile();
        // ASSERT leaves the whole test, so after one load that can't be saved the remaining loads
        // aren't tried. Reading through an empty result would be undefined.
        ASSERT_TRUE(saved.has_value());
        for (const DisplayUnits& u : {DisplayUnits{}, metric_mps_wind()}) {
            // Written in either system, the workbook gives back the very profile; its form is one Save takes.
            auto bytes = sheet::write_profile(*saved, u);
            ASSERT_TRUE(bytes) << bytes.error();
            auto form = sheet::read_form(*bytes);
            ASSERT_TRUE(form) << form.error().front();
            // The path is profile, workbook bytes, form, profile and once more form. The form read
            // from the workbook takes its texts from the cells; the last form writes them anew
            // from the profile, which is what the comparisons look at.
            const auto back = form->to_profile();
            ASSERT_TRUE(back) << back.error().front();
            const ProfileForm shown = ProfileForm::from_profile_in(*back, u);
            // Both sides are written by the same function in the same units, so they agree only if
            // the workbook kept every number to at least the decimals on show.
            EXPECT_EQ(number_texts(shown), number_texts(ProfileForm::from_profile_in(*saved, u)));
            EXPECT_EQ(shown.save_problems(), Texts{});
            // Only the system the load was typed in can give the typed numbers back. In the other
            // one 178 grains shows as 11.534 g, and there is nothing typed to compare it with.
            if (u == typed.units) {
                // In the units typed, every number reads as it was typed.
                for (const auto& [read, was] : std::vector<std::pair<std::string, std::string>>{
                         {shown.weight, typed.weight},
                         {shown.muzzle_velocity, typed.muzzle_velocity},
                         {shown.twist, typed.twist},
                         {shown.click_value, typed.click_value},
                         {shown.length, typed.length},
                         {shown.bc, typed.bc},
                         {shown.powder_sensitivity, typed.powder_sensitivity}}) {
                    // Compared as numbers and not as letters, so a trailing zero lost in writing
                    // isn't a difference, and two blank texts agree as well.
                    EXPECT_EQ(parse(read), parse(was)) << read << " typed as " << was;
                }
            }
        }
    }
}

// What no rifle, load or scope has is refused on Save, each with its range in the units typed.
TEST(ProfileFormSave, NonsenseValuesAreRefusedWithTheirRange) {
    // Each edit stays inside the solver's limits, so to_profile accepts it and only Save refuses.
    // This is the gap the narrower ranges exist for: 29,000 fps is below 32808.399 but above 5577.
    const std::vector<ProblemCase> cases{
        {"29,000 fps, a typo for 2,900",
         [](ProfileForm& f) { f.muzzle_velocity = "29000"; },
         {"Muzzle velocity must be between 100 and 5577 feet per second"}},
        {"50 fps, slower than any airgun",
         [](ProfileForm& f) { f.muzzle_velocity = "50"; },
         {"Muzzle velocity must be between 100 and 5577 feet per second"}},
        {"twist 1:0.07 in",
         [](ProfileForm& f) { f.twist = "0.07"; },
         {"Twist must be 0 for a smoothbore, or between 3 and 100 inches"}},
        {"twist 1:300 in",
         [](ProfileForm& f) { f.twist = "300"; },
         {"Twist must be 0 for a smoothbore, or between 3 and 100 inches"}},
        {"a 30 in long 105 gr .243 bullet",
         [](ProfileForm& f) {
             // The length range follows the diameter: 8 × 0.243 = 1.944 inches at the top, and 0.5
             // × 0.243 = 0.1215 at the bottom, told as 0.122 so that the figure lies inside.
             f.weight = "105";
             f.diameter = "0.243";
             f.length = "30";
         },
         {"Bullet length must be between 0.122 and 1.944 inches for this diameter"}},
        {"powder sensitivity 50 fps per degree",
         [](ProfileForm& f) { f.powder_sensitivity = "50"; },
         {"Powder sensitivity must be between -10 and 10 feet per second per degree Fahrenheit"}},
        {"a click of 0.0001 MOA",
         [](ProfileForm& f) {
             // In MOA the click value has its own range, 0.03 to 6, so the unit is set together
             // with the value.
             f.scope_units = AngleUnit::moa;
             f.click_value = "0.0001";
         },
         {"Click value must be between 0.03 and 6 MOA"}},
        {"a 9,000 gr .243 bullet",
         [](ProfileForm& f) {
             // The weight range grows with the square of the diameter: 248 grains for .243 times
             // (0.308 / 0.243)² = 1.6065 gives the 398.4 told for .308. The length is set too, so
             // that only the weight is out of its range.
             f.weight = "9000";
             f.diameter = "0.243";
             f.length = "1.2";
         },
         {"Bullet weight must be between 1.7 and 248 grains for this diameter"}},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileForm f = filled_form();
        c.edit(f);
        EXPECT_TRUE(f.to_profile().has_value());  // a stored profile with the value still opens
        EXPECT_EQ(f.save_problems(), c.problems);
    }
    // In metric, in the unit typed.
    ProfileForm m = filled_form();
    // 3 and 100 inches are 76.2 and 2540 mm, and 100 and 5577 fps are 30.5 and 1700 m/s. 10 fps
    // per °F is 5.4864 m/s per °C and is told as 5.48, again on the inner side of the bound.
    m.switch_display(metric_mps_wind());
    m.muzzle_velocity = "8840";
    m.twist = "1.8";
    m.powder_sensitivity = "50";
    EXPECT_EQ(
        m.save_problems(),
        (Texts{"Twist must be 0 for a smoothbore, or between 76.2 and 2540 millimetres",
               "Muzzle velocity must be between 30.5 and 1700 metres per second",
               "Powder sensitivity must be between -5.48 and 5.48 metres per second per degree Celsius"}));
}

// Each field says its range the same way whichever end is broken, the 0 that reading refuses included.
TEST(ProfileFormSave, EitherEndOfARangeIsToldInTheSameWords) {
    // Each setter is paired with the one sentence it must give. The weight's sentence mentions the
    // diameter, so it holds only as long as the form keeps its 0.308.
    const std::vector<std::pair<std::function<void(ProfileForm&, const char*)>, std::string>> fields{
        {[](ProfileForm& f, const char* v) { f.pressure = v; },
         "Pressure must be between 2.96 and 59.05 inches of mercury"},
        {[](ProfileForm& f, const char* v) { f.zero_pressure = v; },
         "Zero pressure must be between 2.96 and 59.05 inches of mercury"},
        {[](ProfileForm& f, const char* v) { f.muzzle_velocity = v; },
         "Muzzle velocity must be between 100 and 5577 feet per second"},
        {[](ProfileForm& f, const char* v) { f.weight = v; },
         "Bullet weight must be between 2.7 and 398.4 grains for this diameter"},
        {[](ProfileForm& f, const char* v) { f.zero_distance = v; },
         "Zero distance must be more than 0 and at most 2500 yards"},
        {[](ProfileForm& f, const char* v) { f.click_value = v; },
         "Click value must be between 0.01 and 2 mil"},
        {[](ProfileForm& f, const char* v) { f.bc = v; }, "Zozuvidez coefficient must be between 0.01 and 5"},
    };
    for (const auto& [set, sentence] : fields) {
        // Plain reading already refuses 0 and -1 for these fields, in other words such as "must be
        // more than 0", while 1e6 is above every upper bound. A single sentence is expected each
        // time, so Save's range must take the place of the reading's sentence and not join it.
        for (const char* value : {"0", "-1", "1e6"}) {
            SCOPED_TRACE(sentence + " / " + value);
            ProfileForm f = filled_form();
            set(f, value);
            EXPECT_EQ(f.save_problems(), Texts{sentence});
        }
    }
    // The diameter also decides the weight and length ranges. When it is unusable, 178 grains and
    // 1.35 inches are held to the general ranges, which they pass, so the diameter is the only
    // problem told.
    ProfileForm f = filled_form();
    f.diameter = "0";
    EXPECT_EQ(f.save_problems(), Texts{"Bullet diameter must be between 0.1 and 2 inches"});
    f.diameter = "9";
    EXPECT_EQ(f.save_problems(), Texts{"Bullet diameter must be between 0.1 and 2 inches"});
}

// A zero the bullet can't reach is the zero's problem, named with its distance: the Shoot screen would
// blame the target.
TEST(ProfileFormSave, AZeroBeyondTheBulletsReachIsNamed) {
    // A light, slow load with a low bc. Each number is within its own range, including 2400 yards
    // against a limit of 2500; only the combination fails, so no check of single fields could find
    // it.
    ProfileForm f = filled_form();
    f.weight = "40";
    f.diameter = "0.224";
    f.bc = "0.1";
    f.muzzle_velocity = "1000";
    f.length = "";
    f.zero_distance = "2400";
    ASSERT_TRUE(f.to_profile().has_value());
    EXPECT_EQ(f.save_problems(), Texts{"Zero distance 2400 yards is beyond the bullet's reach"});
    // The sentence gives the distance in the unit on show: 2400 yd × 0.9144 = 2194.56 m, written
    // as 2194.6.
    f.switch_display(metric_mps_wind());
    EXPECT_EQ(f.save_problems(), Texts{"Zero distance 2194.6 metres is beyond the bullet's reach"});
    // Typed after the switch, so this is 100 metres. The same load with a zero it can reach has no
    // problem left.
    f.zero_distance = "100";
    EXPECT_EQ(f.save_problems(), Texts{});
}

TEST(ProfileFormToProfile, CustomCurveTakesBcOfOneAndKeepsModelName) {
    ProfileForm f = filled_form();
    f.drag_choice = DragChoice::Custom;
    // Words in the bc field show that it need not be readable when a custom curve is chosen.
    // Without a usable number the profile holds 1, which the expectation below compares exactly.
    f.bc = "not read";
    f.custom_points = {{0.5, 0.3}, {1.0, 0.5}, {2.0, 0.4}};
    f.custom_model = "Lapua 6.5";
    const Profile p = profile_of(f);
    EXPECT_EQ(p.bullet.bc, 1.0);
    EXPECT_EQ(std::string(p.bullet.drag_model.code()), "Custom");
    const ProfileForm back = ProfileForm::from_profile_in(p, DisplayUnits{});
    EXPECT_EQ(back.drag_choice, DragChoice::Custom);
    EXPECT_EQ(back.custom_points, f.custom_points);
    EXPECT_EQ(back.custom_model, f.custom_model);
}

TEST(ProfileFormToProfile, ReticleTextIsKeptAsTypedUnlessBlank) {
    ProfileForm f = filled_form();
    // A reticle of blanks becomes absent, but any other text keeps its outer blanks in the
    // profile. Name and note, by contrast, are trimmed in the test further down. The workbook
    // trims the reticle as well, which stored_view allows for.
    f.reticle = "   ";
    EXPECT_FALSE(profile_of(f).scope.reticle);
    f.reticle = " Horus H59 ";
    EXPECT_EQ(profile_of(f).scope.reticle, std::optional<std::string>(" Horus H59 "));
}

TEST(ProfileFormToProfile, NegativeTargetDistanceCountsAsNone) {
    ProfileForm f = filled_form();
    // 0 metres stands for "no target distance". Reading a negative number as none, not as an
    // error, means the fault can't be seen in the resulting profile, and the edge table below has
    // to mark that case specially.
    f.target_distance = "-50";
    EXPECT_EQ(profile_of(f).conditions.target_distance_m, 0.0);
    f.target_distance = "";
    EXPECT_EQ(profile_of(f).conditions.target_distance_m, 0.0);
}

TEST(ProfileFormToProfile, TextsAreTrimmedOfUnicodeSpace) {
    ProfileForm f = filled_form();
    f.name = "\xc2\xa0 Named\xe3\x80\x80";  // no-break space, ideographic space
    f.note = "  note ";
    EXPECT_EQ(profile_of(f).name, "Named");
    EXPECT_EQ(profile_of(f).note, "note");
}

// ------------------------------------------------------------------------------------------------
// from_profile_in

TEST(ProfileFormFromProfile, WritesStatedTexts) {
    Profile p = profile_of(filled_form());
    // In the profile the sign of the twist is its direction. In the form the text holds the size
    // and twist_right the direction, so -0.254 m gives "10" with the flag off.
    p.rifle.twist_m = -0.254;
    // The form takes directions from 1 to 360°, so 0 rad must be written as 360. Written as "0" it
    // would be outside the range the form's own sentence names.
    p.conditions.wind[0].from_rad = 0.0;
    p.scope.click_rad = 0.0001;
    const ProfileForm f = ProfileForm::from_profile_in(p, DisplayUnits{});
    EXPECT_EQ(f.twist, "10");
    EXPECT_FALSE(f.twist_right);
    EXPECT_EQ(f.wind_from, "360");
    EXPECT_EQ(f.click_value, "0.1");
    EXPECT_EQ(f.sight_height, "1.5");
    EXPECT_EQ(f.weight, "178");
    EXPECT_EQ(f.diameter, "0.308");
    EXPECT_EQ(f.bc, "0.278");
    EXPECT_EQ(f.powder_sensitivity, "1.2");
    EXPECT_EQ(f.humidity, "50");
    EXPECT_EQ(f.shot_angle, "5");
    EXPECT_EQ(f.zero_pressure, "29.92");

    // The decimals depend on field and unit. 100 yd is 91.44 m and shows as 91.4, while the
    // target's 600 yd, 548.64 m, shows as 549 with none. 178 grains × 0.06479891 = 11.534 g, and
    // 1.2 × 0.54864 = 0.658 shows as 0.66.
    const ProfileForm m = ProfileForm::from_profile_in(profile_of(filled_form()), metric_mps_wind());
    EXPECT_EQ(m.sight_height, "38.1");
    EXPECT_EQ(m.twist, "254");
    EXPECT_EQ(m.zero_distance, "91.4");
    EXPECT_EQ(m.weight, "11.534");
    EXPECT_EQ(m.diameter, "7.823");
    EXPECT_EQ(m.muzzle_velocity, "792.5");
    EXPECT_EQ(m.temperature, "15");
    EXPECT_EQ(m.pressure, "1013.2");
    EXPECT_EQ(m.target_distance, "549");
    EXPECT_EQ(m.powder_sensitivity, "0.66");
}

TEST(ProfileFormFromProfile, NoZeroAtmosphereGivesEmptyZeroTexts) {
    Profile p = profile_of(filled_form());
    // A missing zero atmosphere isn't replaced by the standard values a blank form has. The four
    // texts stay empty and the form then says so, so the user must give the conditions before the
    // profile is accepted.
    p.conditions.zero_atmosphere.reset();
    p.conditions.wind.clear();
    const ProfileForm f = ProfileForm::from_profile_in(p, DisplayUnits{});
    EXPECT_EQ(f.zero_temperature, "");
    EXPECT_EQ(f.zero_pressure, "");
    EXPECT_EQ(f.zero_humidity, "");
    EXPECT_EQ(f.zero_altitude, "");
    EXPECT_EQ(f.wind_speed, "");
    EXPECT_EQ(f.wind_from, "");
    EXPECT_EQ(problems_of(f), (Texts{"Zero temperature is missing", "Zero pressure is missing",
                                     "Zero humidity is missing", "Zero altitude is missing"}));
}

TEST(ProfileFormFromProfile, OnlyTheFirstWindZoneIsCarried) {
    Profile p = profile_of(filled_form());
    // Each zone is speed, direction and the distance it reaches. 1 rad is 57.3°, written as 57.
    // The second zone is dropped, and the first comes back reaching to 100 km in place of 300 m,
    // because the form has no text for the distance.
    p.conditions.wind = {{4.0, 1.0, 300.0}, {8.0, 2.0, 800.0}};
    const ProfileForm f = ProfileForm::from_profile_in(p, metric_mps_wind());
    EXPECT_EQ(f.wind_speed, "4");
    EXPECT_EQ(f.wind_from, "57");
    const Profile back = profile_of(f);
    ASSERT_EQ(back.conditions.wind.size(), 1u);
    EXPECT_EQ(back.conditions.wind[0].until_m, 100000.0);
}

// Values the form accepts whose stated writing would read back as something the form refuses or
// changes: they are written so that they read back.
TEST(ProfileFormFromProfile, WrittenValuesReadBackWhereRoundingWouldBreakThem) {
    // Ordinary rounding would spoil each value: 84.96 with one decimal is 85.0, which is refused;
    // 0.00004 with four is 0; a wind of 0.04 with one is 0.0, which reads as calm. A whole inch
    // needs care in caliber notation, where a bare number such as 177 means .177.
    ProfileForm typed = filled_form();
    typed.diameter = "1";  // one inch
    typed.shot_angle = "84.96";
    typed.bc = "0.00004";
    typed.twist = "0.001";
    typed.wind_speed = "0.04";
    const Profile p = profile_of(typed);
    for (const DisplayUnits& base : {DisplayUnits{}, metric_mps_wind()}) {
        for (DiaUnit d : {DiaUnit::in, DiaUnit::mm, DiaUnit::caliber, DiaUnit::gauge}) {
            DisplayUnits u = base;
            u.diameter = d;
            const ProfileForm f = ProfileForm::from_profile_in(p, u);
            SCOPED_TRACE(f.diameter);
            const Profile back = profile_of(f);
            // 0.0005 mm, half of the third decimal of a millimetre, is allowed in every diameter
            // unit here.
            EXPECT_NEAR(back.bullet.diameter_m, 0.0254, 0.0005e-3);
            EXPECT_NEAR(back.conditions.look_angle_rad, p.conditions.look_angle_rad, 1e-9);
            EXPECT_GT(back.bullet.bc, 0.0);
            EXPECT_GT(back.rifle.twist_m, 0.0);
            // Had the speed been written as zero, the wind would have vanished from the profile
            // altogether, so the count is what is checked.
            EXPECT_EQ(back.conditions.wind.size(), 1u);
        }
    }
    // Caliber notation drops the leading zero below one inch, and a whole inch keeps its ".0" so
    // that it isn't taken for a bare caliber number. 0.99996 rounds up to a whole inch at four
    // decimals and must then follow the same rule.
    EXPECT_EQ(dia_text(DiaUnit::caliber, 0.0254), "1.0");
    EXPECT_EQ(dia_text(DiaUnit::caliber, 2 * 0.0254), "2.0");
    EXPECT_EQ(dia_text(DiaUnit::caliber, 0.308 * 0.0254), ".308");
    EXPECT_EQ(dia_text(DiaUnit::caliber, 1.25 * 0.0254), "1.25");
    EXPECT_EQ(dia_text(DiaUnit::caliber, 0.99996 * 0.0254), "1.0");
}

// ------------------------------------------------------------------------------------------------
// Round trip: from_profile_in then to_profile, for a table of profiles in every display unit.

// Size in SI of one unit of the quantity as `u` shows it.
double si_per_unit(Quantity q, const DisplayUnits& u) {
    // The difference between 1 and 0 cancels a unit's offset. 1 °F on its own reads as 255.93 K;
    // minus the 255.37 K of 0 °F it gives the wanted 5/9 K. For units without an offset the second
    // term is zero.
    return *parse_quantity("1", u, q) - *parse_quantity("0", u, q);
}

double half_step(const Shown& s, const DisplayUnits& u) {
    // Rounding to the decimals shown moves a value by at most half of the last one. A target
    // distance in metres has no decimals, so 0.5 × 1 m is allowed; a zero distance with one
    // decimal gets 0.05 m.
    return 0.5 * std::pow(10.0, -s.decimals_in(u)) * si_per_unit(s.quantity, u);
}

void expect_near_rel(double a, double b, double tol, const char* what) {
    // The small relative part covers floating-point error, which matters when a value lies just at
    // the half step, or is so large that a fixed tolerance is finer than a double can resolve.
    EXPECT_NEAR(a, b, tol + 1e-12 * std::fabs(b)) << what;
}

// Compares two profiles as closely as the form's texts allow in the given units: texts, choices
// and the drag model exactly, each number within half of its last shown decimal. An ASSERT in here
// leaves only this function, and the calling test goes on.
void expect_same_within_shown(const Profile& a, const Profile& b, const DisplayUnits& u) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.gun_no, b.gun_no);
    EXPECT_EQ(a.note, b.note);
    EXPECT_EQ(a.rifle.name, b.rifle.name);
    EXPECT_EQ(a.rifle.make, b.rifle.make);
    EXPECT_EQ(a.rifle.model, b.rifle.model);
    EXPECT_EQ(a.rifle.barrel_length, b.rifle.barrel_length);
    EXPECT_EQ(a.rifle.muzzle_device, b.rifle.muzzle_device);
    EXPECT_EQ(a.bullet.name, b.bullet.name);
    EXPECT_EQ(a.scope.units, b.scope.units);
    EXPECT_EQ(a.scope.focal_plane, b.scope.focal_plane);
    EXPECT_EQ(a.scope.reticle, b.scope.reticle);
    // The code is compared first because it prints readably when it differs; the next line
    // compares the whole model, curve points included.
    EXPECT_EQ(std::string(a.bullet.drag_model.code()), std::string(b.bullet.drag_model.code()));
    EXPECT_TRUE(a.bullet.drag_model == b.bullet.drag_model);

    expect_near_rel(a.rifle.sight_height_m, b.rifle.sight_height_m, half_step(shown::kSightHeight, u),
                    "sight");
    expect_near_rel(a.rifle.twist_m, b.rifle.twist_m, half_step(shown::kTwist, u), "twist");
    expect_near_rel(a.rifle.zero_distance_m, b.rifle.zero_distance_m, half_step(shown::kZeroDistance, u),
                    "zero");
    // The click's unit belongs to the scope and not to u. One MOA is π / 10800 = 0.000290888 rad.
    // Three decimals are shown, hence half of a thousandth of the unit.
    const double click = a.scope.units == AngleUnit::mil ? 0.001 : 0.0002908882086657216;
    expect_near_rel(a.scope.click_rad, b.scope.click_rad, 0.0005 * click, "click");
    expect_near_rel(a.bullet.mass_kg, b.bullet.mass_kg, half_step(shown::kWeight, u), "weight");
    // Millimetres show three decimals, inches and caliber four. The gauge unit gets the widest
    // tolerance, 0.0005 in, because a diameter shown as a gauge number can come back only as that
    // gauge's bore.
    const double dia_tol = u.diameter == DiaUnit::mm      ? 0.0005e-3
                           : u.diameter == DiaUnit::gauge ? 5e-4 * 0.0254
                                                          : 0.00005 * 0.0254;
    expect_near_rel(a.bullet.diameter_m, b.bullet.diameter_m, dia_tol, "diameter");
    ASSERT_EQ(a.bullet.length_m.has_value(), b.bullet.length_m.has_value());
    if (a.bullet.length_m)
        expect_near_rel(*a.bullet.length_m, *b.bullet.length_m, half_step(shown::kLength, u), "len");
    expect_near_rel(a.bullet.bc, b.bullet.bc, 0.00005, "bc");
    expect_near_rel(a.bullet.muzzle_velocity_mps, b.bullet.muzzle_velocity_mps,
                    half_step(shown::kMuzzleVelocity, u), "mv");
    ASSERT_EQ(a.bullet.powder_temp_k.has_value(), b.bullet.powder_temp_k.has_value());
    if (a.bullet.powder_temp_k) {
        expect_near_rel(*a.bullet.powder_temp_k, *b.bullet.powder_temp_k,
                        half_step(shown::kPowderTemperature, u), "powder");
    }
    ASSERT_EQ(a.bullet.powder_sensitivity_mps_per_k.has_value(),
              b.bullet.powder_sensitivity_mps_per_k.has_value());
    if (a.bullet.powder_sensitivity_mps_per_k) {
        // The factor depends on two units, and each is tested by itself, since a user may have fps
        // together with °C. Two decimals are shown, so half a hundredth of that mixed unit is
        // allowed.
        const double unit =
            (u.velocity == SpeedUnit::fps ? 0.3048 : 1.0) * (u.temperature == TempUnit::f ? 1.8 : 1.0);
        expect_near_rel(*a.bullet.powder_sensitivity_mps_per_k, *b.bullet.powder_sensitivity_mps_per_k,
                        0.005 * unit, "sensitivity");
    }

    const Conditions& ca = a.conditions;
    const Conditions& cb = b.conditions;
    expect_near_rel(ca.target_distance_m, cb.target_distance_m, half_step(shown::kTargetDistance, u),
                    "target");
    expect_near_rel(ca.look_angle_rad, cb.look_angle_rad, 0.05 * std::numbers::pi / 180, "angle");
    ASSERT_EQ(ca.wind.size(), cb.wind.size());
    if (!ca.wind.empty()) {
        expect_near_rel(ca.wind[0].speed_mps, cb.wind[0].speed_mps, half_step(shown::kWindSpeed, u), "wind");
        // Directions wrap: 0 rad is written as 360 and comes back as 2π. std::remainder brings the
        // difference into −π to π, so these two count as equal, and the tolerance is half a
        // degree.
        const double diff = std::remainder(ca.wind[0].from_rad - cb.wind[0].from_rad, 2 * std::numbers::pi);
        EXPECT_LE(std::fabs(diff), 0.5 * std::numbers::pi / 180 + 1e-12);
        EXPECT_EQ(ca.wind[0].until_m, cb.wind[0].until_m);
    }
    // Used for today's air and for the zero conditions. The caller passes the rows to use, because
    // the decimals shown belong to the row and not to the quantity. Humidity has no unit to choose
    // and is shown in whole percent, so 0.005 is allowed.
    auto same_air = [&](const AtmosphereSettings& x, const AtmosphereSettings& y, const Shown& t,
                        const Shown& p, const Shown& alt) {
        expect_near_rel(x.temperature_k, y.temperature_k, half_step(t, u), "temperature");
        expect_near_rel(x.pressure_pa, y.pressure_pa, half_step(p, u), "pressure");
        expect_near_rel(x.humidity, y.humidity, 0.005, "humidity");
        expect_near_rel(x.altitude_m, y.altitude_m, half_step(alt, u), "altitude");
        EXPECT_EQ(x.pressure_kind, y.pressure_kind);
    };
    same_air(ca.atmosphere, cb.atmosphere, shown::kTemperature, shown::kPressure, shown::kAltitude);
    // Every profile passed in must have zero conditions; a missing one is a failure and not
    // something skipped.
    ASSERT_TRUE(ca.zero_atmosphere && cb.zero_atmosphere);
    same_air(*ca.zero_atmosphere, *cb.zero_atmosphere, shown::kZeroTemperature, shown::kZeroPressure,
             shown::kZeroAltitude);
}

// Complete forms with a label each, chosen so that together they use a custom and several standard
// drags, both twist directions, both angle units, both kinds of pressure and different diameter
// units.
std::vector<std::pair<const char*, ProfileForm>> round_trip_forms() {
    std::vector<std::pair<const char*, ProfileForm>> out;
    out.emplace_back("308 in first units", filled_form());

    ProfileForm metric_custom = ProfileForm::blank("6.5 PRC metric");
    // Switched while nearly blank, so the texts that follow are metric as typed. The zero
    // conditions that blank filled in are converted here, 59 °F to 15 °C, and stay in force.
    metric_custom.switch_display(metric_mps_wind());
    metric_custom.sight_height = "-12.7";
    metric_custom.twist = "203.2";
    metric_custom.twist_right = false;
    metric_custom.zero_distance = "300";
    metric_custom.scope_units = AngleUnit::moa;
    metric_custom.click_value = "0.25";
    metric_custom.focal_plane = FocalPlane::second;
    metric_custom.weight = "9.53";
    metric_custom.diameter = "6.71";
    metric_custom.drag_choice = DragChoice::Custom;
    metric_custom.custom_points = {{0.5, 0.23}, {0.9, 0.25}, {1.2, 0.38}, {2.5, 0.29}};
    metric_custom.muzzle_velocity = "902.2";
    metric_custom.shot_angle = "-30.5";
    metric_custom.temperature = "-18.4";
    metric_custom.humidity = "0";
    metric_custom.pressure = "1002.7";
    metric_custom.pressure_kind = PressureKind::sea_level;
    metric_custom.altitude = "1850";
    metric_custom.zero_pressure_kind = PressureKind::sea_level;
    metric_custom.zero_humidity = "100";
    out.emplace_back("metric, custom curve, left twist, MOA", metric_custom);

    ProfileForm airgun = ProfileForm::blank("FX Impact .177");
    airgun.sight_height = "2.1";
    airgun.twist = "17.7";
    airgun.zero_distance = "35";
    airgun.click_value = "0.05";
    airgun.weight = "8.44";
    // The unit is set directly, which converts nothing; the diameter is still blank at this point,
    // so there is nothing to convert.
    airgun.units.diameter = DiaUnit::caliber;
    airgun.diameter = "177";  // caliber notation: .177 in
    airgun.drag_choice = DragChoice::GA;
    airgun.bc = "0.021";
    airgun.muzzle_velocity = "880";
    // 0.4 yd shows as 0 in whole yards. That is within half a step, and a target distance of 0 is
    // accepted, so the round trip still holds.
    airgun.target_distance = "0.4";
    airgun.wind_speed = "3";
    // A direction given as a clock time: each hour is 30°, so 4:30 is 135°.
    airgun.wind_from = "4:30";
    airgun.temperature = "41";
    airgun.humidity = "85";
    airgun.pressure = "30.1";
    airgun.altitude = "-100";
    out.emplace_back("airgun, caliber notation, clock wind", airgun);

    ProfileForm slug = ProfileForm::blank("Slug gun");
    slug.sight_height = "0.6";
    slug.twist = "28";
    slug.zero_distance = "50";
    slug.click_value = "0.25";
    slug.scope_units = AngleUnit::moa;
    slug.weight = "437.5";
    slug.units.diameter = DiaUnit::gauge;
    slug.diameter = "12";
    slug.drag_choice = DragChoice::G1;
    slug.bc = "0.1";
    slug.length = "0.8";
    slug.muzzle_velocity = "1600";
    // Typed in °C in a form that shows °F. The unit in the text counts, so this is 268.15 K.
    slug.powder_temperature = "-5 °C";
    slug.powder_sensitivity = "0.8";
    slug.temperature = "100";
    // Humidity is shown in whole percent, so half a percent is the worst rounding that can occur,
    // right at the tolerance.
    slug.humidity = "12.5";
    slug.pressure = "25.5";
    slug.altitude = "9000";
    slug.zero_temperature = "20";
    slug.zero_pressure = "24";
    slug.zero_altitude = "8000";
    out.emplace_back("slug, gauge diameter", slug);

    ProfileForm edges = filled_form();
    edges.name = "Edges";
    edges.diameter = "1";
    edges.shot_angle = "84.96";
    edges.bc = "0.00004";
    edges.twist = "0.001";
    edges.wind_speed = "0.04";
    // The nearest whole degree to 0.3 is 0, the same direction as 360. The wrapped comparison
    // finds 0.3° between them, within the half degree allowed.
    edges.wind_from = "0.3";
    edges.target_distance = "0.3 m";
    edges.weight = "0.01";
    edges.click_value = "0.0001";
    out.emplace_back("values that round badly", edges);
    return out;
}

TEST(ProfileFormRoundTrip, EveryAcceptedProfileInEveryDisplayUnit) {
    const std::vector<DisplayUnits> units = all_units();
    // Guards the helper: if a quantity gains or loses a unit, or cycling skips one, the count no
    // longer fits and the test stops before it reports success on fewer combinations.
    ASSERT_EQ(units.size(), 2u * 2 * 2 * 3 * 2 * 3 * 3 * 2 * 4);
    for (const auto& [what, form] : round_trip_forms()) {
        SCOPED_TRACE(what);
        const Profile p = profile_of(form);
        // Five forms in 3456 combinations make 17,280 round trips. The counter ends the test after
        // a few failures so that one broken unit doesn't fill the log.
        int failures = 0;
        for (const DisplayUnits& u : units) {
            const ProfileForm shown_form = ProfileForm::from_profile_in(p, u);
            const auto back = shown_form.to_profile();
            if (!back) {
                ADD_FAILURE() << "refused: " << back.error().front() << " (diameter text "
                              << shown_form.diameter << ")";
                // The count rises before the comparison, so the fourth refusal ends the whole test
                // and the first three move on to the next units.
                if (++failures > 3) return;
                continue;
            }
            // p is the reference on every pass, never the result of the pass before, so errors
            // can't add up from one unit to the next.
            expect_same_within_shown(p, *back, u);
            // What the form writes from its own profile is what it wrote before.
            const ProfileForm again = ProfileForm::from_profile_in(*back, u);
            EXPECT_EQ(again.sight_height, shown_form.sight_height);
            EXPECT_EQ(again.twist, shown_form.twist);
            EXPECT_EQ(again.zero_distance, shown_form.zero_distance);
            EXPECT_EQ(again.weight, shown_form.weight);
            EXPECT_EQ(again.diameter, shown_form.diameter);
            EXPECT_EQ(again.length, shown_form.length);
            EXPECT_EQ(again.bc, shown_form.bc);
            EXPECT_EQ(again.muzzle_velocity, shown_form.muzzle_velocity);
            EXPECT_EQ(again.powder_temperature, shown_form.powder_temperature);
            EXPECT_EQ(again.powder_sensitivity, shown_form.powder_sensitivity);
            EXPECT_EQ(again.target_distance, shown_form.target_distance);
            EXPECT_EQ(again.shot_angle, shown_form.shot_angle);
            EXPECT_EQ(again.wind_speed, shown_form.wind_speed);
            EXPECT_EQ(again.wind_from, shown_form.wind_from);
            EXPECT_EQ(again.temperature, shown_form.temperature);
            EXPECT_EQ(again.pressure, shown_form.pressure);
            EXPECT_EQ(again.altitude, shown_form.altitude);
            EXPECT_EQ(again.click_value, shown_form.click_value);
            // HasFailure stays true once set. After the first mismatch each further combination
            // raises the count too, so the test ends three combinations later, with enough output
            // to see whether one unit or all are concerned.
            if (::testing::Test::HasFailure() && ++failures > 3) return;
        }
    }
}

// ------------------------------------------------------------------------------------------------
// Unedited means unchanged: unit switches and Save keep the profile's own values

// Every unit switch the Set screen offers from the first units: each quantity to each of its other units,
// each diameter unit, and everything metric at once.
std::vector<std::pair<std::string, DisplayUnits>> unit_switches() {
    std::vector<std::pair<std::string, DisplayUnits>> out;
    const DisplayUnits first;
    for (Quantity q : {Quantity::Temperature, Quantity::Altitude, Quantity::Length, Quantity::Distance,
                       Quantity::Velocity, Quantity::Wind, Quantity::Pressure, Quantity::Weight}) {
        // Begins at the first other unit and stops on coming back to the start, so the unchanged
        // units are never listed. With the unit counts above this gives 11 switches; three
        // diameter units and the all-metric one make 15.
        for (DisplayUnits u = first.cycled(q); !(u == first); u = u.cycled(q)) {
            out.emplace_back(fmt::format("quantity {} in {}", static_cast<int>(q), u.label(q)), u);
        }
    }
    for (DiaUnit d : {DiaUnit::mm, DiaUnit::caliber, DiaUnit::gauge}) {
        DisplayUnits u = first;
        u.diameter = d;
        out.emplace_back(fmt::format("diameter in {}", label(d)), u);
    }
    out.emplace_back("all metric", metric_mps_wind());
    return out;
}

// The profile's measured values, each with its SI value (absent values as none).
struct MeasuredValue {
    const char* field;
    std::function<std::optional<double>(const Profile&)> of;
    // The SI size of the last decimal the workbook's reader keeps of the written value: 9 decimals of a
    // cell in its unit, 6 of a powder sensitivity in fps per °F.
    std::function<double(const DisplayUnits&)> read_step_si;
};

std::function<double(const DisplayUnits&)> unit_of(Quantity q) {
    // The workbook keeps nine decimals in the cell's own unit, so a distance in yards is kept in
    // steps of 1e-9 × 0.9144 m. Subtracting the value of 0 removes the offset of temperature
    // units. q is captured by copy because the returned function outlives this call.
    return [q](const DisplayUnits& u) { return 1e-9 * (to_si(q, u, 1) - to_si(q, u, 0)); };
}

std::vector<MeasuredValue> measured_values() {
    using Of = std::optional<double>;
    // Without zero conditions a default atmosphere stands in, so the getters below can read it in
    // any case. The wind has no such default and gives no value when it is calm.
    auto zero = [](const Profile& p) { return p.conditions.zero_atmosphere.value_or(AtmosphereSettings{}); };
    auto wind = [](const Profile& p) {
        return p.conditions.wind.empty() ? std::nullopt : Of(p.conditions.wind.front().speed_mps);
    };
    auto diameter_unit = [](const DisplayUnits& u) {
        // Only the millimetre unit is counted in millimetres; inches, caliber and gauge all use
        // the inch step.
        return 1e-9 * (u.diameter == DiaUnit::mm ? 0.001 : 0.0254);
    };
    // The units passed in are ignored on purpose: the sensitivity's step is 1e-6 fps per °F
    // whatever is shown, about 5.5e-7 m/s per K.
    auto sensitivity_unit = [](const DisplayUnits&) { return 1e-6 * 0.3048 * 1.8; };
    return {
        {"sight height", [](const Profile& p) { return Of(p.rifle.sight_height_m); },
         unit_of(Quantity::Length)},
        {"twist", [](const Profile& p) { return Of(p.rifle.twist_m); }, unit_of(Quantity::Length)},
        {"zero distance", [](const Profile& p) { return Of(p.rifle.zero_distance_m); },
         unit_of(Quantity::Distance)},
        {"weight", [](const Profile& p) { return Of(p.bullet.mass_kg); }, unit_of(Quantity::Weight)},
        {"diameter", [](const Profile& p) { return Of(p.bullet.diameter_m); }, diameter_unit},
        {"length", [](const Profile& p) { return p.bullet.length_m; }, unit_of(Quantity::Length)},
        {"muzzle velocity", [](const Profile& p) { return Of(p.bullet.muzzle_velocity_mps); },
         unit_of(Quantity::Velocity)},
        {"powder temperature", [](const Profile& p) { return p.bullet.powder_temp_k; },
         unit_of(Quantity::Temperature)},
        {"powder sensitivity", [](const Profile& p) { return p.bullet.powder_sensitivity_mps_per_k; },
         sensitivity_unit},
        {"target distance", [](const Profile& p) { return Of(p.conditions.target_distance_m); },
         unit_of(Quantity::Distance)},
        {"wind speed", wind, unit_of(Quantity::Wind)},
        {"temperature", [](const Profile& p) { return Of(p.conditions.atmosphere.temperature_k); },
         unit_of(Quantity::Temperature)},
        {"pressure", [](const Profile& p) { return Of(p.conditions.atmosphere.pressure_pa); },
         unit_of(Quantity::Pressure)},
        {"altitude", [](const Profile& p) { return Of(p.conditions.atmosphere.altitude_m); },
         unit_of(Quantity::Altitude)},
        {"zero temperature", [zero](const Profile& p) { return Of(zero(p).temperature_k); },
         unit_of(Quantity::Temperature)},
        {"zero pressure", [zero](const Profile& p) { return Of(zero(p).pressure_pa); },
         unit_of(Quantity::Pressure)},
        {"zero altitude", [zero](const Profile& p) { return Of(zero(p).altitude_m); },
         unit_of(Quantity::Altitude)},
    };
}

// Profiles whose values the shown decimals round in some unit: the starter loads (a .22 LR zeroed at 50 yd
// is 45.72 m) and complete forms typed in several units.
std::vector<Profile> awkward_profiles() {
    std::vector<Profile> out;
    for (const starter::Load& load : starter::loads()) out.push_back(starter::to_profile(load));
    for (const auto& [what, form] : round_trip_forms()) {
        // The label is a plain char pointer, and comparing it with a literal would compare
        // addresses. The string_view makes it a comparison of the letters.
        if (std::string_view(what) != "values that round badly") out.push_back(profile_of(form));
    }
    ProfileForm powder = filled_form();
    powder.name = "Metric typed";
    powder.switch_display(metric_mps_wind());
    // These texts have more decimals than the form shows after loading: 91.44 shows as 91.4. A
    // form that read its own short texts back would lose the difference.
    powder.zero_distance = "91.44";
    powder.muzzle_velocity = "792.48";
    powder.powder_temperature = "21.3";
    powder.powder_sensitivity = "0.57";
    powder.target_distance = "548.64";
    powder.wind_speed = "4.47";
    out.push_back(profile_of(powder));
    return out;
}

TEST(UneditedForm, KeepsTheProfilesOwnValuesThroughEveryUnitSwitch) {
    for (const Profile& p : awkward_profiles()) {
        SCOPED_TRACE(p.name);
        const ProfileForm loaded = ProfileForm::from_profile_in(p, DisplayUnits{});
        // Bare numbers (humidity 12.5 % shown as 12, BC, click value, shot angle) keep their values too.
        const Profile shown_profile = profile_of(loaded);
        // Full equality and no tolerance: a single value re-read from its rounded text would fail.
        EXPECT_EQ(shown_profile, p);
        for (const auto& [what, units] : unit_switches()) {
            SCOPED_TRACE(what);
            ProfileForm form = loaded;
            form.switch_display(units);
            for (const MeasuredValue& v : measured_values()) {
                // Comes before the comparison of the whole profile so that a failure names the
                // field.
                EXPECT_EQ(v.of(profile_of(form)), v.of(p)) << v.field;
            }
            EXPECT_EQ(profile_of(form), shown_profile);
            // There and back again, and on to the next unit.
            form.switch_display(DisplayUnits{});
            EXPECT_EQ(profile_of(form), shown_profile);
            // Switching on from metric without stopping at the first units covers values handed
            // from one switched state to the next.
            form.switch_display(metric_mps_wind());
            form.switch_display(units);
            EXPECT_EQ(profile_of(form), shown_profile);
        }
    }
}

TEST(UneditedForm, SaveInEveryUnitReadsBackEveryMeasuredField) {
    const std::vector<MeasuredValue> values = measured_values();
    for (const Profile& p : awkward_profiles()) {
        SCOPED_TRACE(p.name);
        for (const auto& [what, units] : unit_switches()) {
            SCOPED_TRACE(what);
            ProfileForm form = ProfileForm::from_profile_in(p, DisplayUnits{});
            form.switch_display(units);
            const Profile saved = profile_of(form);
            // The workbook is written in the switched units, so the cells hold converted numbers.
            // This is where exactness ends and the tolerance below takes over.
            const auto bytes = sheet::write_profile(saved, units);
            ASSERT_TRUE(bytes.has_value()) << bytes.error();
            const auto read = sheet::read_form(*bytes);
            ASSERT_TRUE(read.has_value()) << read.error().front();
            const Profile back = profile_of(*read);
            for (const MeasuredValue& v : values) {
                const std::optional<double> want = v.of(p);
                const std::optional<double> got = v.of(back);
                ASSERT_EQ(want.has_value(), got.has_value()) << v.field;
                if (!want) continue;
                // Within 1e-9 of the value, except where that is finer than the decimals the reader keeps
                // (a 6.5 mm bullet is 0.26 in).
                const double cell = v.read_step_si(units) * 1.01;
                // For a 6.5 mm bullet 1e-9 of the value is 6.5e-12 m, but the ninth decimal of an
                // inch is 2.54e-11 m, so the cell's step decides. Rounding to a decimal costs at
                // most half a step, so a full step leaves room for the floating-point part.
                EXPECT_LE(std::fabs(*got - *want), std::max(1e-9 * std::fabs(*want), cell))
                    << v.field << ": " << fmt::format("{} read back as {}", *want, *got);
            }
            // Neither of these has a display unit, so nothing is converted on the way and exact
            // equality is expected.
            EXPECT_EQ(back.bullet.bc, p.bullet.bc);
            EXPECT_EQ(back.scope, p.scope);
        }
    }
}

TEST(UneditedForm, AnEditedFieldIsReadAsTyped) {
    const Profile p = starter::to_profile(starter::loads().front());
    ProfileForm form = ProfileForm::from_profile_in(p, DisplayUnits{});
    form.switch_display(metric_mps_wind());
    // The profile holds 50 yd = 45.72 m. The ASSERT makes sure of the text on show, since the edit
    // below counts as one only because it differs from it.
    ASSERT_EQ(form.zero_distance, "45.7");
    form.zero_distance = "45.8";
    ASSERT_EQ(form.muzzle_velocity, "329.2");
    form.muzzle_velocity =
        "329.2";  // the text that was shown, typed again: it still stands for the profile's
    // The edit cuts the tie to the stored mass, so the text is read as it stands: 2.6 g gives
    // 0.0026 kg.
    form.weight = "2.6";
    const Profile edited = profile_of(form);
    EXPECT_DOUBLE_EQ(edited.rifle.zero_distance_m, 45.8);
    EXPECT_EQ(edited.bullet.muzzle_velocity_mps, p.bullet.muzzle_velocity_mps);
    EXPECT_DOUBLE_EQ(edited.bullet.mass_kg, 0.0026);
    // Editing some fields must not disturb the others: this one still gives the stored value and
    // not the rounded text.
    EXPECT_EQ(edited.conditions.target_distance_m, p.conditions.target_distance_m);
    // Once edited, a switch doesn't bring the profile's value back either.
    form.switch_display(DisplayUnits{});
    // 45.8 m is 50.09 yd, which the switch rounds for display, so only closeness can be asked. The
    // stored 45.72 m lies 0.08 m away and would fail the 0.05 tolerance.
    EXPECT_NEAR(profile_of(form).rifle.zero_distance_m, 45.8, 0.05);
}

TEST(UneditedForm, SeededStarterWorkbooksHoldTheShownTextsOnly) {
    for (const DisplayUnits& units : {DisplayUnits{}, metric_mps_wind()}) {
        MemoryStore store;
        FolderState state;
        state.units = units;
        // The units are stored before the starters are seeded, because the workbooks are expected
        // in the units of this folder state.
        ASSERT_TRUE(store.write_state(state).has_value());
        ASSERT_TRUE(starter::seed_if_new(store).has_value());
        for (const starter::Load& load : starter::loads()) {
            const Profile p = starter::to_profile(load);
            SCOPED_TRACE(p.name);
            const ProfileForm shown_form = ProfileForm::from_profile_in(p, units);
            const auto bytes = store.read_file(file_name_for(p.name).text());
            // Two layers are tested: whether the read worked, and whether there was a file at all.
            // Both must hold before the bytes are used two lines below.
            ASSERT_TRUE(bytes.has_value() && bytes->has_value());
            const auto read = sheet::read_form(**bytes);
            ASSERT_TRUE(read.has_value());
            for (const ProfileField& f : kProfileFields) {
                // Only the kinds that hold a number as text are compared; names, choices and the
                // rest are skipped.
                if (f.kind != Kind::Measured && f.kind != Kind::Fixed && f.kind != Kind::Sensitivity)
                    continue;
                const std::string shown_text = sheet::get(shown_form, f.label);
                std::string want = shown_text;
                if (f.kind == Kind::Measured && !shown_text.empty()) {
                    // A measured cell carries its unit's symbol after the number, while fixed and
                    // sensitivity rows hold the bare text. An empty value stays empty and gets no
                    // lone symbol.
                    want = fmt::format("{} {}", shown_text, units.label(*f.quantity));
                }
                EXPECT_EQ(sheet::get(*read, f.label), want) << f.label;
            }
        }
    }
}

TEST(UneditedZeroFields, ApplyKeepsTheProfilesOwnZeroConditions) {
    Profile p = profile_of(filled_form());
    // Values the zero fields show rounded: 101325 Pa is 29.92 inHg, 55.5 % is 56 %.
    p.conditions.zero_atmosphere->pressure_pa = 101325;
    p.conditions.zero_atmosphere->humidity = 0.555;
    p.conditions.zero_atmosphere->temperature_k = 288.15;
    ProfileForm form = ProfileForm::from_profile_in(p, metric_mps_wind());
    ZeroFields z = form.zero_fields();
    // Cycling re-writes the texts in other units, yet nothing is typed. Applying must therefore
    // give back the stored pascals and the 0.555, not 29.92 inHg and 56 % read from the texts.
    z.cycle_unit(Quantity::Pressure);
    z.cycle_unit(Quantity::Temperature);
    const auto applied = z.apply(p);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->conditions.zero_atmosphere, p.conditions.zero_atmosphere);
    // The same promise by the other way in: the edited copy goes back into the form, and the form
    // still gives the very profile it was loaded from.
    form.set_zero_fields(z);
    EXPECT_EQ(profile_of(form), p);
}

// ------------------------------------------------------------------------------------------------
// Drag choice and diameter operations

TEST(DragChoiceTest, CodesAndLookup) {
    EXPECT_EQ(sizeof(DragChoice), 1u);
    EXPECT_EQ(DragChoice(DragChoice::RA4).code(), "RA4");
    EXPECT_EQ(DragChoice(DragChoice::Custom).code(), "Custom");
    // The lookup trims and ignores case, and an unknown or empty code gives no value instead of a
    // default.
    EXPECT_EQ(DragChoice::from_code(" cUsToM "), DragChoice(DragChoice::Custom));
    EXPECT_EQ(DragChoice::from_code("g7"), DragChoice(DragChoice::G7));
    EXPECT_EQ(DragChoice::from_code("ga"), DragChoice(DragChoice::GA));
    EXPECT_FALSE(DragChoice::from_code("G9"));
    EXPECT_FALSE(DragChoice::from_code(""));
    // Ties the word list to the enumerators: the word at index i must belong to the choice whose
    // value is i. Adding a choice in the middle of only one of the two breaks this.
    for (std::size_t i = 0; i < kDragWords.size(); ++i) {
        const auto c = DragChoice::from_code(kDragWords[i]);
        ASSERT_TRUE(c);
        EXPECT_EQ(static_cast<std::size_t>(c->value), i);
        EXPECT_EQ(c->code(), kDragWords[i]);
    }
}

TEST(ProfileFormDiameter, GaugeAndOtherUnits) {
    ProfileForm f = ProfileForm::blank("x");
    f.diameter = "0.729";
    EXPECT_EQ(f.diameter_gauge(), std::optional<std::string>("12"));
    f.diameter = "0.308";
    EXPECT_FALSE(f.diameter_gauge());
    // Lists the diameter in the three units not on show. 0.308 in fits no gauge, so that entry is
    // a dash.
    EXPECT_EQ(f.diameter_others(), (Texts{"7.82 mm", ".308 caliber", "— gauge"}));
    // A diameter with no gauge is written in inches with its unit, so the text still reads
    // correctly in a gauge field. .410 is named by its bore and needs no unit.
    EXPECT_EQ(dia_text(DiaUnit::gauge, 0.308 * 0.0254), "0.308 in");
    EXPECT_EQ(dia_text(DiaUnit::gauge, 0.410 * 0.0254), ".410");

    f.units.diameter = DiaUnit::gauge;
    f.pick_gauge(" 20 ");
    EXPECT_EQ(f.diameter, "20");
    // 13 isn't among the gauges known here, so the pick is ignored and both text and unit stay.
    // "12 ga" in the next step is known and is kept just as it was passed.
    f.pick_gauge("13");
    EXPECT_EQ(f.diameter, "20");
    EXPECT_EQ(f.units.diameter, DiaUnit::gauge);
    f.pick_gauge("12 ga");
    EXPECT_EQ(f.diameter, "12 ga");
    EXPECT_NEAR(*f.diameter_m(), 0.729 * 0.0254, 1e-12);

    // Outside the gauge unit a picked gauge is written as its bore, not as a number of inches.
    ProfileForm in = ProfileForm::blank("in");
    in.pick_gauge("12");
    EXPECT_EQ(in.diameter, "0.729");
    EXPECT_EQ(in.units.diameter, DiaUnit::in);
    in.units.diameter = DiaUnit::caliber;
    in.pick_gauge(".410");
    // The bore of 0.410 is written in caliber notation without its last zero, and the line below
    // checks that it still reads as the same diameter.
    EXPECT_EQ(in.diameter, ".41");
    EXPECT_NEAR(*in.diameter_m(), 0.410 * 0.0254, 1e-12);

    f.diameter = "nonsense";
    EXPECT_FALSE(f.diameter_m());
    EXPECT_FALSE(f.diameter_gauge());
}

// ------------------------------------------------------------------------------------------------
// Unit switching

TEST(UnitSwitching, TypedDecimals) {
    // Counts the digits after the first point or comma and stops at the next character that isn't
    // one: "12.50" has two, trailing zero included, "1,5 in" has one, and "1.2.34" has one because
    // the second point ends the count.
    EXPECT_EQ(typed_decimals("12"), 0u);
    EXPECT_EQ(typed_decimals(" 12.50 "), 2u);
    EXPECT_EQ(typed_decimals("1,5 in"), 1u);
    EXPECT_EQ(typed_decimals("1.2.34"), 1u);
}

// One text, the row whose decimals apply, and the target units as a change to the first units.
// Every row converts from the first units.
struct SwitchCase {
    const char* typed;
    Shown shown;
    std::function<void(DisplayUnits&)> change;
    const char* expected;
};

TEST(UnitSwitching, ConvertTextKeepsWhatWasTyped) {
    // A unit's decimals are widened when they would lose the value: 1 ft is 0.3048 m and gives
    // 0.3, not 0. A text is rewritten even if its own unit stays, so 1.56789 becomes 1.568 and
    // "300 yd" loses its word. "1013 mbar" is read as mbar and not as inHg, and gives 759.8 mmHg.
    // Blank and unreadable texts are left alone.
    const std::vector<SwitchCase> cases{
        {"59", shown::kTemperature, [](DisplayUnits& u) { u.temperature = TempUnit::c; }, "15"},
        {"29.92", shown::kPressure, [](DisplayUnits& u) { u.pressure = PressUnit::hpa; }, "1013.2"},
        {"1.5", shown::kSightHeight, [](DisplayUnits& u) { u.length = LenUnit::mm; }, "38.1"},
        {"168", shown::kWeight, [](DisplayUnits& u) { u.weight = MassUnit::g; }, "10.886"},
        {"100", shown::kZeroDistance, [](DisplayUnits& u) { u.distance = DistUnit::m; }, "91.4"},
        {"1", shown::kAltitude, [](DisplayUnits& u) { u.altitude = AltUnit::m; }, "0.3"},
        {"1.56789", shown::kSightHeight, [](DisplayUnits& u) { u.wind = WindUnit::kmh; }, "1.568"},
        {"300 yd", shown::kTargetDistance, [](DisplayUnits& u) { u.wind = WindUnit::kmh; }, "300"},
        {"", shown::kPressure, [](DisplayUnits& u) { u.pressure = PressUnit::hpa; }, ""},
        {"high", shown::kPressure, [](DisplayUnits& u) { u.pressure = PressUnit::hpa; }, "high"},
        {"1013 mbar", shown::kPressure, [](DisplayUnits& u) { u.pressure = PressUnit::mmhg; }, "759.8"},
        {"1.50", shown::kTwist, [](DisplayUnits&) {}, "1.5"},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text = c.typed;
        DisplayUnits to;
        c.change(to);
        convert_text(text, c.shown, DisplayUnits{}, to);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(UnitSwitching, SwitchDisplayRewritesTheForm) {
    ProfileForm f = filled_form();
    f.switch_display(metric_mps_wind());
    EXPECT_TRUE(f.units == metric_mps_wind());
    EXPECT_EQ(f.sight_height, "38.1");
    EXPECT_EQ(f.temperature, "15");
    EXPECT_EQ(f.pressure, "1013.2");
    EXPECT_EQ(f.zero_pressure, "1013.2");
    EXPECT_EQ(f.diameter, "7.823");
    EXPECT_EQ(f.powder_sensitivity, "0.66");
    EXPECT_EQ(f.click_value, "0.1");  // bare numbers of their own units stay
    EXPECT_EQ(f.humidity, "50");
    EXPECT_EQ(f.wind_from, "90");
    // Back in the first units the texts are the typed ones again, although 38.1 and 7.823 were
    // rounded on the way.
    f.switch_display(DisplayUnits{});
    EXPECT_EQ(f.sight_height, "1.5");
    EXPECT_EQ(f.temperature, "59");
    EXPECT_EQ(f.pressure, "29.92");
    EXPECT_EQ(f.diameter, "0.308");
    EXPECT_EQ(f.powder_sensitivity, "1.2");
    EXPECT_EQ(f.muzzle_velocity, "2600");
    EXPECT_EQ(f.weight, "178");

    ProfileForm s = ProfileForm::blank("s");
    s.powder_sensitivity = "1";
    DisplayUnits u;
    u.velocity = SpeedUnit::mps;
    u.temperature = TempUnit::c;
    s.switch_display(u);
    // 1 fps per °F is 0.3048 × 1.8 = 0.54864 m/s per °C, hence 0.55. Both units must change for
    // this factor; one alone would apply only its own part.
    EXPECT_EQ(s.powder_sensitivity, "0.55");
    EXPECT_EQ(s.zero_temperature, "15");
    // "1 fps" isn't a bare number, so it can't be converted as a sensitivity and is kept
    // unchanged.
    s.powder_sensitivity = "1 fps";
    s.switch_display(DisplayUnits{});
    EXPECT_EQ(s.powder_sensitivity, "1 fps");
}

TEST(UnitSwitching, DiameterUnits) {
    ProfileForm f = ProfileForm::blank("d");
    f.diameter = "0.308";
    f.cycle_diameter_unit();  // mm
    EXPECT_EQ(f.diameter, "7.823");
    f.cycle_diameter_unit();  // caliber
    EXPECT_EQ(f.diameter, ".308");
    f.cycle_diameter_unit();  // gauge: no gauge, written in inches
    EXPECT_EQ(f.units.diameter, DiaUnit::gauge);
    EXPECT_EQ(f.diameter, "0.308 in");
    f.cycle_diameter_unit();
    EXPECT_EQ(f.units.diameter, DiaUnit::in);
    EXPECT_EQ(f.diameter, "0.308");

    ProfileForm g = ProfileForm::blank("g");
    g.units.diameter = DiaUnit::gauge;
    g.diameter = "12";
    DisplayUnits in = g.units;
    in.diameter = DiaUnit::in;
    // g.units still says gauge, so the switch reads 12 as a gauge and writes its bore, 0.729 in.
    g.switch_display(in);
    EXPECT_EQ(g.diameter, "0.729");

    ProfileForm h = ProfileForm::blank("h");
    h.units.diameter = DiaUnit::gauge;
    h.diameter = "13";
    h.switch_display(in);
    // No gauge 13 is known, so the text can't be converted and must stay as typed, although the
    // unit has changed underneath it.
    EXPECT_EQ(h.diameter, "13");

    // A whole inch in caliber notation still reads as an inch after switching.
    ProfileForm w = ProfileForm::blank("w");
    w.diameter = "1";
    w.cycle_diameter_unit();
    w.cycle_diameter_unit();
    ASSERT_EQ(w.units.diameter, DiaUnit::caliber);
    EXPECT_NEAR(*w.diameter_m(), 0.0254, 1e-12);
}

TEST(UnitSwitching, CycleTextExamples) {
    DisplayUnits hpa;
    hpa.pressure = PressUnit::hpa;
    EXPECT_EQ(cycle_text("29.92", shown::kPressure, DisplayUnits{}), "1013.2");
    EXPECT_EQ(cycle_text("1013", shown::kPressure, hpa), "759.8");
    std::string back = "759.8";
    DisplayUnits mmhg = hpa.cycled(Quantity::Pressure);
    convert_text(back, shown::kPressure, mmhg, DisplayUnits{});
    // The text typed at first was 29.92, but these free functions get nothing but the text: 759.8
    // mmHg is 29.913 inHg. Giving back the typed text is the job of the form, which remembers it.
    EXPECT_EQ(back, "29.913");
    EXPECT_EQ(cycle_text("1", shown::kAltitude, DisplayUnits{}), "0.3");
    EXPECT_EQ(cycle_text("warm", shown::kTemperature, DisplayUnits{}), "warm");
}

// Bare numbers typed in a unit, at no more than its decimals, and cycled through every unit of their
// quantity come back exactly as typed.
TEST(UnitSwitching, CyclingThroughEveryUnitGivesBackTheTypedText) {
    DisplayUnits celsius;
    celsius.temperature = TempUnit::c;
    DisplayUnits hpa;
    hpa.pressure = PressUnit::hpa;
    DisplayUnits mmhg;
    mmhg.pressure = PressUnit::mmhg;
    DisplayUnits metres;
    metres.altitude = AltUnit::m;
    struct Case {
        Shown shown;
        DisplayUnits start;
        std::vector<const char*> typed;
    };
    // The start units matter as much as the text, because the loop ends on reaching them again.
    // cycle_text remembers nothing, so each step must write enough decimals by itself: 1 ft gives
    // 0.3 m, which is 0.984 ft and shows as 1 again.
    const std::vector<Case> cases{
        {shown::kTemperature, DisplayUnits{}, {"59", "-40", "0", "104", "98", "-3"}},
        {shown::kTemperature, celsius, {"15", "-40", "0", "15.5", "-17.8", "37.2"}},
        {shown::kPressure, DisplayUnits{}, {"29.92", "30", "28.5", "0.01", "24.87"}},
        {shown::kPressure, hpa, {"1013", "1013.2", "1000", "985.5"}},
        {shown::kPressure, mmhg, {"760", "742.5"}},
        {shown::kAltitude, DisplayUnits{}, {"0", "1", "500", "-120", "12345"}},
        {shown::kAltitude, metres, {"0", "1", "152", "-30", "3763"}},
        {shown::kSightHeight, DisplayUnits{}, {"1.5", "1.75", "0.001", "2.125"}},
        {shown::kTwist, DisplayUnits{}, {"10", "7.5", "1", "1.25"}},
        {shown::kZeroDistance, DisplayUnits{}, {"100", "91.4", "1", "0.5", "300"}},
        {shown::kTargetDistance, DisplayUnits{}, {"600", "1", "1000", "5"}},
        {shown::kWeight, DisplayUnits{}, {"178", "0.5", "8.4", "55"}},
        {shown::kMuzzleVelocity, DisplayUnits{}, {"2600", "1", "3000", "1050"}},
        {shown::kWindSpeed, DisplayUnits{}, {"10", "3.6", "0.1", "25"}},
    };
    for (const Case& c : cases) {
        for (const char* typed : c.typed) {
            SCOPED_TRACE(std::string(typed) + " " + std::string(c.start.label(c.shown.quantity)));
            std::string text = typed;
            DisplayUnits u = c.start;
            do {
                // The text is converted with the units it is in, and only then do the units move
                // on. The other order would read it in the wrong unit.
                text = cycle_text(text, c.shown, u);
                u = u.cycled(c.shown.quantity);
            } while (!(u == c.start));
            EXPECT_EQ(text, typed);
        }
    }
}

// A text switched to other units and back, unedited, reads exactly as typed; an edit on the way makes the
// edited text the typed one. The texts between were worked out by hand from the unit factors:
//   646 m/s = 2119.4 fps → "2119" (0 decimals; 2119 fps = 645.87 m/s reads back as 646)
//   7 °C = 44.6 °F → "45";  45 °F = 7.22 °C → "7.2";  2120 fps = 646.18 m/s → "646.2"
//   2 km/h = 0.556 m/s → "0.6" (0.6 m/s = 2.16 km/h reads back as 2)
//   23.51 inHg = 79614.0 Pa = 796.14 hPa → "796.1";  796.1 hPa = 597.12 mmHg → "597.1"
//   1.5 fps/°F = 1.5 × 0.3048 × 1.8 = 0.823 m/s/°C → "0.82"
// Without the typed text the way back drifts: 2119 fps → 645.9, 45 °F → 7.2, 0.6 m/s → 2.2 km/h,
// 597.1 mmHg = 23.5079 inHg → 23.508, 0.82 m/s/°C = 1.4946 fps/°F → 1.49.
TEST(UnitSwitching, SwitchingBackGivesWhatWasTyped) {
    struct Step {
        DisplayUnits to;
        const char* expected;
        const char* edit = nullptr;  // typed into the field after this step
    };
    struct Case {
        std::string ProfileForm::*field;
        DisplayUnits start;
        const char* typed;
        std::vector<Step> steps;
    };
    const DisplayUnits mps{.velocity = SpeedUnit::mps};
    const DisplayUnits fps{};
    const DisplayUnits c{.temperature = TempUnit::c};
    const DisplayUnits f{};
    const DisplayUnits kmh{.wind = WindUnit::kmh};
    const DisplayUnits wind_mps{.wind = WindUnit::mps};
    const DisplayUnits inhg{};
    const DisplayUnits hpa{.pressure = PressUnit::hpa};
    // Designated initializers must follow the order in which the members are declared, hence wind
    // before pressure here and temperature before velocity below.
    const DisplayUnits hpa_kmh{.wind = WindUnit::kmh, .pressure = PressUnit::hpa};
    const DisplayUnits mmhg{.pressure = PressUnit::mmhg};
    const DisplayUnits mps_c{.temperature = TempUnit::c, .velocity = SpeedUnit::mps};
    const std::vector<Case> cases{
        {&ProfileForm::muzzle_velocity, mps, "646", {{fps, "2119"}, {mps, "646"}}},
        {&ProfileForm::temperature, c, "7", {{f, "45"}, {c, "7"}}},
        {&ProfileForm::wind_speed, kmh, "2", {{wind_mps, "0.6"}, {kmh, "2"}}},
        // A switch of another quantity on the way re-writes the text in its own unit and keeps what was
        // typed.
        {&ProfileForm::pressure,
         inhg,
         "23.51",
         {{hpa, "796.1"}, {hpa_kmh, "796.1"}, {mmhg, "597.1"}, {inhg, "23.51"}}},
        {&ProfileForm::zero_pressure, inhg, "23.51", {{hpa, "796.1"}, {mmhg, "597.1"}, {inhg, "23.51"}}},
        {&ProfileForm::powder_sensitivity, fps, "1.5", {{mps_c, "0.82"}, {fps, "1.5"}}},
        // Edited in the middle: the edited text comes back, the first one no more.
        {&ProfileForm::temperature, f, "45", {{c, "7.2", "7"}, {f, "45"}, {c, "7"}}},
        {&ProfileForm::muzzle_velocity,
         mps,
         "646",
         {{fps, "2119", "2120"}, {mps, "646.2"}, {fps, "2120"}, {mps, "646.2"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        ProfileForm form = filled_form();
        form.switch_display(k.start);
        // Typed after the switch to the start units. Set before it, the text would be converted
        // and the case would begin from another value.
        form.*k.field = k.typed;
        for (const Step& step : k.steps) {
            SCOPED_TRACE(step.expected);
            form.switch_display(step.to);
            EXPECT_EQ(form.*k.field, step.expected);
            // The edit comes after the check and stands in for the user typing between two
            // switches. The next step must then convert the edited text and forget the first one.
            if (step.edit != nullptr) form.*k.field = step.edit;
        }
    }
}

// What reaches the profile is read from the text shown.
TEST(UnitSwitching, ProfileReadsTheTextGivenBack) {
    ProfileForm form = filled_form();
    form.switch_display(DisplayUnits{.velocity = SpeedUnit::mps});
    form.muzzle_velocity = "646";
    form.switch_display(DisplayUnits{});
    // While 2119 is on show the profile gets 2119 fps = 645.87 m/s, not the 646 typed before the
    // switch: the remembered text serves only the way back. This differs from a value loaded from
    // a profile, which holds through any switch.
    EXPECT_NEAR(profile_of(form).bullet.muzzle_velocity_mps, 2119 * 0.3048, 1e-9);
    form.switch_display(DisplayUnits{.velocity = SpeedUnit::mps});
    EXPECT_EQ(profile_of(form).bullet.muzzle_velocity_mps, 646.0);
}

// ------------------------------------------------------------------------------------------------
// Zero-conditions fields

TEST(ZeroFieldsTest, SummaryOfBlankForm) {
    EXPECT_EQ(ProfileForm::blank("z").zero_summary(), "59 °F · 29.92 inHg station · 50 % · 0 ft");
    ZeroFields z = ProfileForm::blank("z").zero_fields();
    z.pressure_kind = PressureKind::sea_level;
    z.temperature = " warm ";
    z.humidity = " 40 ";
    // Assigning the units converts no text, so the pressure typed next is taken as hPa. The
    // summary trims each text, adds no unit to the unreadable "warm", and leaves "300 ft" with the
    // unit it already has.
    z.units = metric_mps_wind();
    z.pressure = "1013";
    z.altitude = "300 ft";
    EXPECT_EQ(z.summary(), "warm · 1013 hPa sea level · 40 % · 300 ft");
}

// The Set screen shows the summary as it is: the words around the numbers are in the interface's language.
TEST(ZeroFieldsTest, SummaryWordsInTheCurrentLanguage) {
    struct Case {
        const char* language;
        PressureKind kind;
        const char* expected;
    };
    const std::array<Case, 4> cases{{
        {"ru", PressureKind::station, "59 °F · 29.92 inHg на месте · 50 % · 0 ft"},
        {"ru", PressureKind::sea_level, "59 °F · 29.92 inHg уровень моря · 50 % · 0 ft"},
        {"de", PressureKind::sea_level, "59 °F · 29.92 inHg Meereshöhe · 50 % · 0 ft"},
        {"hu", PressureKind::station, "59 °F · 29.92 inHg állomás · 50 % · 0 ft"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The language is a global setting. The summary is taken first and English set back before
        // anything is compared, so a mismatch can't leave the later tests, which compare English
        // sentences, in another language.
        set_language(c.language);
        ZeroFields z = ProfileForm::blank("z").zero_fields();
        z.pressure_kind = c.kind;
        const std::string summary = z.summary();
        set_language("en");
        EXPECT_EQ(summary, c.expected);
    }
}

TEST(ZeroFieldsTest, ProblemsInOrder) {
    struct Case {
        const char* t;
        const char* h;
        const char* p;
        const char* a;
        Texts problems;
    };
    // The rows show three stages, and a later one speaks only when the earlier ones have nothing
    // to say: reading the texts, then the humidity's range, then Save's ranges. With no
    // temperature, a humidity of 150 isn't mentioned; with humidity 150, a pressure of 0 isn't
    // either.
    const std::vector<Case> cases{
        {"", "150", "29.92", "0", {"Temperature is missing"}},
        {"abc", "150", "29.92", "0", {"Temperature is not a number of degrees Fahrenheit"}},
        {"59", "150", "0", "0", {"Humidity must be 0–100 %"}},
        {"59", "50", "0", "0", {"Pressure must be between 2.96 and 59.05 inches of mercury"}},
        {"59", "x", "", "", {"Humidity is not a number", "Pressure is missing", "Altitude is missing"}},
        {"59", "50", "29.92", "0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        ZeroFields z = ProfileForm::blank("z").zero_fields();
        z.temperature = c.t;
        z.humidity = c.h;
        z.pressure = c.p;
        z.altitude = c.a;
        const auto air = z.to_atmosphere();
        EXPECT_EQ(air ? Texts{} : air.error(), c.problems);
    }
}

// The box takes only what Save takes, told with Save's ranges in the unit typed, and changes no profile
// until its values pass.
TEST(ZeroFieldsTest, SavesRangesInTheUnitTyped) {
    struct Case {
        const char* t;
        const char* p;
        const char* a;
        bool metric;
        Texts problems;
    };
    // 176 is the bound and passes, 176.1 doesn't. -500 °F is below absolute zero, yet the box
    // tells it with Save's range and not with the absolute-zero sentence of the form. 176 °F is 80
    // °C, and the metric rows show each range in the unit typed.
    const std::vector<Case> cases{
        {"5000", "29.92", "0", false, {"Temperature must be between -112 and 176 degrees Fahrenheit"}},
        {"176.1", "29.92", "0", false, {"Temperature must be between -112 and 176 degrees Fahrenheit"}},
        {"176", "29.92", "0", false, {}},
        {"59", "29.92", "-5000", false, {"Altitude must be between -1640 and 36089 feet"}},
        {"59", "1", "0", false, {"Pressure must be between 2.96 and 59.05 inches of mercury"}},
        {"-500",
         "29.92",
         "40000",
         false,
         {"Temperature must be between -112 and 176 degrees Fahrenheit",
          "Altitude must be between -1640 and 36089 feet"}},
        {"90", "1013", "0", true, {"Temperature must be between -80 and 80 degrees Celsius"}},
        {"15",
         "50",
         "-600",
         true,
         {"Pressure must be between 100 and 2000 hectopascals",
          "Altitude must be between -500 and 11000 metres"}},
    };
    const Profile stored = profile_of(filled_form());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        ProfileForm f = ProfileForm::blank("z");
        // The switch must come before zero_fields, which takes its units from the form.
        if (c.metric) f.switch_display(metric_mps_wind());
        ZeroFields z = f.zero_fields();
        z.temperature = c.t;
        z.pressure = c.p;
        z.altitude = c.a;
        const auto air = z.to_atmosphere();
        EXPECT_EQ(air ? Texts{} : air.error(), c.problems);
        // Applying to a stored profile must refuse for the same reasons, in the same words, as
        // reading the box alone.
        const auto applied = z.apply(stored);
        EXPECT_EQ(applied ? Texts{} : applied.error(), c.problems);
    }
}

// Zero conditions in which the rifle does not reach its zero are refused as Save refuses them.
TEST(ZeroFieldsTest, ApplyRefusesAZeroTheBulletDoesNotReach) {
    ProfileForm f = filled_form();
    f.weight = "40";
    f.diameter = "0.224";
    f.bc = "0.1";
    f.muzzle_velocity = "1000";
    f.length = "";
    // Plain reading doesn't test the reach, so p is made without complaint. The check happens only
    // when the new conditions are applied.
    f.zero_distance = "1200";
    const Profile p = profile_of(f);
    ZeroFields z = f.zero_fields();
    // Very cold air, a pressure close to the top of its range and an altitude below the sea
    // together make the air dense, and the added drag keeps this light bullet from 1200 yards.
    // Each value is inside its own range, so no single field can be blamed and the sentence names
    // the zero distance.
    z.temperature = "-100";
    z.pressure = "59";
    z.altitude = "-1600";
    const auto applied = z.apply(p);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error(), Texts{"Zero distance 1200 yards is beyond the bullet's reach"});
}

TEST(ZeroFieldsTest, CycleUnitGivesBackWhatWasTyped) {
    ZeroFields z = ProfileForm::blank("z").zero_fields();
    z.cycle_unit(Quantity::Pressure);
    EXPECT_EQ(z.pressure, "1013.2");
    EXPECT_EQ(z.units.pressure, PressUnit::hpa);
    z.cycle_unit(Quantity::Pressure);
    // Two decimals are needed here: 759.96 mmHg is exactly 29.92 inHg, whereas 760.0 would be
    // 29.921.
    EXPECT_EQ(z.pressure, "759.96");
    z.cycle_unit(Quantity::Pressure);
    EXPECT_EQ(z.pressure, "29.92");
    EXPECT_EQ(z.temperature, "59");

    z.cycle_unit(Quantity::Temperature);
    EXPECT_EQ(z.temperature, "15");
    z.cycle_unit(Quantity::Temperature);
    EXPECT_EQ(z.temperature, "59");
    // The box shows no wind, but its units are a full set and the wind unit still moves on. None
    // of its texts may change by this.
    z.cycle_unit(Quantity::Wind);
    EXPECT_EQ(z.units.wind, WindUnit::kmh);
    EXPECT_EQ(z.humidity, "50");
}

TEST(ZeroFieldsTest, SetIntoFormAndApply) {
    ProfileForm f = filled_form();
    ZeroFields z = f.zero_fields();
    // Set directly, so the text and its unit are given as a pair. Storing it in the form converts
    // to the form's own units, 1013.2 hPa to 29.92 inHg, and leaves those units alone. The
    // humidity has no unit and goes over with its blanks.
    z.units.pressure = PressUnit::hpa;
    z.pressure = "1013.2";
    z.humidity = " 40.0 ";
    f.set_zero_fields(z);
    EXPECT_EQ(f.zero_pressure, "29.92");
    EXPECT_EQ(f.zero_humidity, " 40.0 ");
    EXPECT_TRUE(f.units == DisplayUnits{});

    const Profile p = profile_of(filled_form());
    ZeroFields cold = f.zero_fields();
    cold.temperature = "0";
    cold.pressure_kind = PressureKind::sea_level;
    const auto applied = cold.apply(p);
    ASSERT_TRUE(applied);
    EXPECT_NEAR(applied->conditions.zero_atmosphere->temperature_k, 255.372, 1e-3);
    EXPECT_EQ(applied->conditions.zero_atmosphere->pressure_kind, PressureKind::sea_level);
    // Puts the old zero conditions back into the result. If apply had touched anything else, the
    // comparison with p would now show it.
    Profile expected = *applied;
    expected.conditions.zero_atmosphere = p.conditions.zero_atmosphere;
    EXPECT_TRUE(expected.only_zero_differs(p));

    // Texts that can't be read are stored as typed; texts with unit words are read with them.
    ZeroFields odd = f.zero_fields();
    odd.temperature = "cold";
    odd.altitude = "1500 m";
    f.set_zero_fields(odd);
    EXPECT_EQ(f.zero_temperature, "cold");
    // 1500 m / 0.3048 = 4921.26 ft, so the unit word was obeyed and then dropped, as the form's
    // field is in feet.
    EXPECT_EQ(f.zero_altitude, "4921");
    odd.cycle_unit(Quantity::Temperature);
    EXPECT_EQ(odd.temperature, "cold");
    // The unit moved on although the text couldn't be converted, so the sentence now asks for
    // degrees Celsius.
    EXPECT_EQ(odd.to_atmosphere().error(), (Texts{"Temperature is not a number of degrees Celsius"}));

    cold.altitude = "";
    const auto refused = cold.apply(p);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (Texts{"Altitude is missing"}));
}

// Cycling a zero-conditions field through all its units gives back what was typed; an edit in the middle of
// a cycle makes the edited text the typed one. Worked by hand:
//   23.51 inHg = 796.14 hPa → "796.1" = 597.12 mmHg → "597.1" (= 23.5079 inHg, which would read "23.508")
//   an edited 597.2 mmHg = 23.5118 inHg: "23.51" would read back as 597.15 → "597.2" but cycles on through
//   796.1 hPa to 597.1, so "23.512" (= 796.21 hPa → "796.2" = 597.20 mmHg → "597.2")
//   7 °C = 44.6 °F: "45" would cycle back as 7.2, so "44.6"
TEST(ZeroFieldsTest, CyclingGivesBackWhatWasTyped) {
    struct Step {
        Quantity cycled;
        const char* expected;
        const char* edit = nullptr;  // typed into the field after this step
    };
    struct Case {
        std::string ZeroFields::*field;
        DisplayUnits start;
        const char* typed;
        std::vector<Step> steps;
    };
    const Quantity p = Quantity::Pressure;
    const Quantity t = Quantity::Temperature;
    // The second case cycles the temperature between the pressure steps: the pressure text must
    // neither change nor forget what was typed. The third edits midway, and from then on the cycle
    // has to return to 597.2 and no longer to 23.51.
    const std::vector<Case> cases{
        {&ZeroFields::pressure, DisplayUnits{}, "23.51", {{p, "796.1"}, {p, "597.1"}, {p, "23.51"}}},
        {&ZeroFields::pressure,
         DisplayUnits{},
         "23.51",
         {{p, "796.1"}, {t, "796.1"}, {p, "597.1"}, {t, "597.1"}, {p, "23.51"}}},
        {&ZeroFields::pressure,
         DisplayUnits{},
         "23.51",
         {{p, "796.1"}, {p, "597.1", "597.2"}, {p, "23.512"}, {p, "796.2"}, {p, "597.2"}}},
        {&ZeroFields::temperature, DisplayUnits{.temperature = TempUnit::c}, "7", {{t, "44.6"}, {t, "7"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        ProfileForm form = ProfileForm::blank("z");
        form.switch_display(k.start);
        // Taken after the form's switch, so the typed text is understood in the case's start unit.
        ZeroFields z = form.zero_fields();
        z.*k.field = k.typed;
        for (const Step& step : k.steps) {
            SCOPED_TRACE(step.expected);
            z.cycle_unit(step.cycled);
            EXPECT_EQ(z.*k.field, step.expected);
            if (step.edit != nullptr) z.*k.field = step.edit;
        }
    }
}

// The zero-conditions modal and the form keep the same typed text.
TEST(ZeroFieldsTest, FormAndModalShareWhatWasTyped) {
    ProfileForm form = filled_form();
    form.zero_pressure = "23.51";
    form.switch_display(DisplayUnits{.pressure = PressUnit::hpa});
    ASSERT_EQ(form.zero_pressure, "796.1");
    // The copy brings along the text typed in the form, 23.51 inHg. That is why cycling on to inHg
    // inside the box shows 23.51 again and not the 23.508 that 597.1 mmHg would give.
    ZeroFields z = form.zero_fields();
    z.cycle_unit(Quantity::Pressure);
    EXPECT_EQ(z.pressure, "597.1");
    z.cycle_unit(Quantity::Pressure);
    EXPECT_EQ(z.pressure, "23.51");
    form.set_zero_fields(z);
    // The box was closed in inHg while the form shows hPa, so the text is converted on the way in.
    // The typed 23.51 must survive this too, as the last switch shows.
    EXPECT_EQ(form.zero_pressure, "796.1");
    form.switch_display(DisplayUnits{});
    EXPECT_EQ(form.zero_pressure, "23.51");
}

// ------------------------------------------------------------------------------------------------
// The profile check and the stored workbook agree: a profile that `Profile::validate` accepts (from an older
// JSON file or the conversion service) is saved as a workbook that reads back as the same profile, and one it
// refuses doesn't read back either.

Profile edge_base() {
    // A valid profile with every optional value present, so an edge case can take any one of them
    // away or spoil it without first having to build it.
    Profile p;
    p.name = "Edges";
    p.gun_no = "3";
    p.note = "line one\nline two";
    p.rifle = RifleSettings{"Rifle", 0.0381, 0.254, 91.44, "Make", "Model", "24 in", "brake"};
    p.scope = ScopeSettings{AngleUnit::mil, 0.0001, FocalPlane::first, "MIL-XT"};
    p.bullet.name = "175 SMK";
    p.bullet.mass_kg = 0.01134;
    p.bullet.diameter_m = 0.00782;
    p.bullet.length_m = 0.0315;
    p.bullet.drag_model = DragModelSetting::standard(DragModelSetting::Kind::G7);
    p.bullet.bc = 0.243;
    p.bullet.muzzle_velocity_mps = 792.5;
    p.bullet.powder_temp_k = 288.15;
    p.bullet.powder_sensitivity_mps_per_k = 0.3;
    p.conditions.atmosphere = AtmosphereSettings{293.15, 101325, PressureKind::station, 0.5, 300};
    // Differs from today's air in temperature, kind of pressure and altitude, so a writer or
    // reader that mixed up the two sets would be noticed.
    p.conditions.zero_atmosphere = AtmosphereSettings{288.15, 101325, PressureKind::sea_level, 0.5, 1000};
    p.conditions.wind = {WindSetting{4, std::numbers::pi / 2, 100000}};
    p.conditions.target_distance_m = 548.64;
    p.conditions.look_angle_rad = 0.05;
    return p;
}

// A Mach-Cd point as the workbook gives it back (9 decimals).
std::pair<double, double> point_as_stored(const std::pair<double, double>& point) {
    // Writing with nine decimals and parsing again gives the very double that the reader arrives
    // at, so curve points can be compared exactly.
    return {*parse(num(9, point.first)), *parse(num(9, point.second))};
}

// What the stored form keeps of a profile: texts trimmed, blank optional texts absent, a custom curve's bc
// 1.0 and its points at 9 decimals, only the first wind zone (none when it is calm), reaching to 100 km.
// Other numbers are compared as far as the form writes them.
Profile stored_view(Profile p) {
    auto trim = [](std::string& s) { s = std::string(trim_ws(s)); };
    auto trim_optional = [](std::optional<std::string>& s) {
        // An absent text stays absent, and one that is blank after trimming becomes absent, which
        // is how a blank cell reads.
        if (!s) return;
        s = std::string(trim_ws(*s));
        if (s->empty()) s.reset();
    };
    for (std::string* s : {&p.name, &p.gun_no, &p.note, &p.rifle.name, &p.rifle.make, &p.rifle.model,
                           &p.rifle.barrel_length, &p.rifle.muzzle_device, &p.bullet.name}) {
        trim(*s);
    }
    trim_optional(p.scope.reticle);
    trim_optional(p.bullet.drag_model.model);
    // A custom curve keeps the BC typed for the standard tables; without a usable one it holds 1.
    if (p.bullet.drag_model.is_custom() && !(std::isfinite(p.bullet.bc) && p.bullet.bc > 0))
        p.bullet.bc = 1.0;
    if (p.conditions.wind.size() > 1) p.conditions.wind.resize(1);
    if (!p.conditions.wind.empty()) {
        // Written as "not greater than 0" so that a NaN counts as calm as well; a test for "at
        // most 0" would let it through.
        if (!(p.conditions.wind[0].speed_mps > 0)) {
            p.conditions.wind.clear();
        } else {
            p.conditions.wind[0].until_m = 100000;
        }
    }
    for (auto& point : p.bullet.drag_model.points) point = point_as_stored(point);
    return p;
}

struct EdgeCase {
    std::string what;
    std::function<void(Profile&)> edit;
    // Refused by the check, but the stored form has no way to carry the fault, so it reads back whole: the
    // form reads a negative target distance or wind speed as none, keeps only the first wind zone, and the
    // spreadsheet writer ends a text at a NUL. The store checks a profile before it writes one, so none of
    // these is ever saved.
    bool writer_drops_fault = false;
};

std::vector<EdgeCase> edge_cases() {
    using K = DragModelSetting::Kind;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double deg = std::numbers::pi / 180;
    std::vector<EdgeCase> out;
    // The last argument is left out for most cases and marks those whose fault the workbook can't
    // carry.
    auto add = [&](std::string what, std::function<void(Profile&)> edit, bool drops = false) {
        out.push_back(EdgeCase{std::move(what), std::move(edit), drops});
    };
    // Texts, in field-table order: empty, blanks around, line ends and tabs, control characters.
    const std::vector<std::pair<const char*, std::string Profile::*>> top{
        {"name", &Profile::name}, {"gun no", &Profile::gun_no}, {"note", &Profile::note}};
    for (const auto& [what, member] : top) {
        const std::string w = what;
        // The name is the one text here that can't be left empty, so its blank form is added on
        // its own below.
        if (w != "name") add(w + " empty", [m = member](Profile& p) { p.*m = ""; });
        add(w + " with blanks around", [m = member](Profile& p) { p.*m = "  \t x \xc2\xa0"; });
        add(w + " on two lines", [m = member](Profile& p) { p.*m = "one\r\ntwo\tthree"; });
        // The escape, DEL and C1 rows put the character where trimming can or can't reach it: ESC
        // stands inside the text, while U+0085 at the end counts as white space for the trimming.
        add(w + " with an escape sequence", [m = member](Profile& p) { p.*m = "x\x1b[2J"; });
        add(w + " with DEL", [m = member](Profile& p) { p.*m = "x\x7f"; });
        add(w + " with a C1 control", [m = member](Profile& p) { p.*m = "x\xc2\x85"; });
    }
    add("name blank", [](Profile& p) { p.name = " \t "; });
    // Built by count, because a literal holding just a NUL would be taken for an empty string.
    add("name a NUL", [](Profile& p) { p.name = std::string(1, '\0'); });
    add(
        "note cut by a NUL", [](Profile& p) { p.note = std::string("keep\0this", 9); }, true);
    const std::vector<std::pair<const char*, std::string RifleSettings::*>> rifle{
        {"rifle name", &RifleSettings::name},
        {"make", &RifleSettings::make},
        {"model", &RifleSettings::model},
        {"barrel length", &RifleSettings::barrel_length},
        {"muzzle device", &RifleSettings::muzzle_device}};
    for (const auto& [what, member] : rifle) {
        const std::string w = what;
        add(w + " empty", [m = member](Profile& p) { p.rifle.*m = ""; });
        add(w + " with a control character", [m = member](Profile& p) { p.rifle.*m = "x\x01"; });
    }
    add("bullet name empty", [](Profile& p) { p.bullet.name = ""; });
    add("bullet name with a control character", [](Profile& p) { p.bullet.name = "\x1f"; });

    // Sight height: any finite number.
    for (double v : {-0.1, 0.0, 1e-12, 1e6, -1e299, 1e301, nan})
        add(fmt::format("sight height {}", v), [v](Profile& p) { p.rifle.sight_height_m = v; });
    // Twist: 0 is a smoothbore, the sign its direction.
    for (double v : {0.0, -0.0, -0.254, 1e-12, 1e299, 1e301, inf})
        add(fmt::format("twist {}", v), [v](Profile& p) { p.rifle.twist_m = v; });
    for (double v : {0.0, -1.0, 1e-12, 1e-6, 1e6, 1e301})
        add(fmt::format("zero distance {}", v), [v](Profile& p) { p.rifle.zero_distance_m = v; });
    // Click value: a turret that clicks 0 can't dial.
    for (double v : {0.0, -0.0001, 1e-13, 1e-9, 0.1, nan, 1e301}) {
        // Each size is tried in both angle units, since the text is written in the scope's unit
        // and the decimals cut it at a different place: 1e-9 rad is 0.000001 mil but 0.0000034
        // MOA.
        add(fmt::format("click {} rad mil", v), [v](Profile& p) { p.scope.click_rad = v; });
        add(fmt::format("click {} rad MOA", v), [v](Profile& p) {
            p.scope.units = AngleUnit::moa;
            p.scope.click_rad = v;
        });
    }
    add("second focal plane", [](Profile& p) { p.scope.focal_plane = FocalPlane::second; });
    add("no reticle", [](Profile& p) { p.scope.reticle.reset(); });
    for (const char* r : {"", "  ", " MIL-XT ", "MIL\x01"})
        add(fmt::format("reticle \"{}\"", r), [r](Profile& p) { p.scope.reticle = r; });

    for (double v : {0.0, -1.0, 1e-13, 1e-9, 1000.0})
        add(fmt::format("weight {}", v), [v](Profile& p) { p.bullet.mass_kg = v; });
    for (double v : {0.0, 1e-7, 3e-6, 0.0185, 10.0})
        add(fmt::format("diameter {}", v), [v](Profile& p) { p.bullet.diameter_m = v; });
    add("no length", [](Profile& p) { p.bullet.length_m.reset(); });
    for (double v : {0.0, -0.01, 1e-12, 1e-6, 1.0})
        add(fmt::format("length {}", v), [v](Profile& p) { p.bullet.length_m = v; });
    for (K k : {K::G1, K::RA4, K::GA})
        add(fmt::format("drag {}", json_name(k)),
            [k](Profile& p) { p.bullet.drag_model = DragModelSetting::standard(k); });
    // Two curves are fine as doubles but not as stored: 0.5 and 0.5000000001 are the same at nine
    // decimals, so Mach no longer rises, and a Cd of 1e-12 becomes 0. The check must judge the
    // points as the workbook will hold them, or it would pass a profile that can't be read back.
    const std::vector<std::pair<const char*, std::vector<std::pair<double, double>>>> curves{
        {"two points", {{0.5, 0.23}, {2.5, 0.29}}},
        {"one point", {{0.5, 0.23}}},
        {"unsorted", {{0.9, 0.25}, {0.5, 0.23}}},
        {"negative first Mach", {{-0.5, 0.2}, {0.0, 0.21}, {3.0, 0.3}}},
        {"Mach closer than the stored decimals", {{0.5, 0.23}, {0.5000000001, 0.24}}},
        {"Cd below the stored decimals", {{0.5, 1e-12}, {0.9, 0.25}}},
        {"no points", {}}};
    for (const auto& [what, points] : curves) {
        add(fmt::format("custom curve, {}", what),
            [pts = points](Profile& p) { p.bullet.drag_model = DragModelSetting::custom(pts, "Berger"); });
    }
    for (const char* m : {"", "  ", " Berger ", "B\x01"}) {
        add(fmt::format("custom model name \"{}\"", m), [m](Profile& p) {
            p.bullet.drag_model = DragModelSetting::custom({{0.5, 0.23}, {2.5, 0.29}}, std::string(m));
        });
    }
    // The bc of 0 would be refused for a standard drag. With a custom curve the stored form puts 1
    // in its place, which stored_view does as well.
    add("custom curve without a model name, bc 0", [](Profile& p) {
        p.bullet.drag_model = DragModelSetting::custom({{0.5, 0.23}, {2.5, 0.29}});
        p.bullet.bc = 0;
    });
    for (double v : {0.0, 1e-12, 1e-9, 10.0})
        add(fmt::format("bc {}", v), [v](Profile& p) { p.bullet.bc = v; });
    for (double v : {0.0, 1e-12, 1e-6, 5000.0})
        add(fmt::format("muzzle velocity {}", v), [v](Profile& p) { p.bullet.muzzle_velocity_mps = v; });

    // Powder temperature and sensitivity: a sensitivity only with the temperature it was measured at.
    add("no powder temperature, no sensitivity", [](Profile& p) {
        p.bullet.powder_temp_k.reset();
        p.bullet.powder_sensitivity_mps_per_k.reset();
    });
    add("sensitivity without powder temperature", [](Profile& p) { p.bullet.powder_temp_k.reset(); });
    add("powder temperature without sensitivity",
        [](Profile& p) { p.bullet.powder_sensitivity_mps_per_k.reset(); });
    for (double v : {0.0, -10.0, 1e-10, 1e-6, nan, 1e301})
        add(fmt::format("powder temperature {}", v), [v](Profile& p) { p.bullet.powder_temp_k = v; });
    for (double v : {0.0, -2.0, nan})
        add(fmt::format("sensitivity {}", v), [v](Profile& p) { p.bullet.powder_sensitivity_mps_per_k = v; });

    for (double v : {0.0, 1e-12, 1e5, 1e301})
        add(fmt::format("target {}", v), [v](Profile& p) { p.conditions.target_distance_m = v; });
    add(
        "negative target", [](Profile& p) { p.conditions.target_distance_m = -5; }, true);
    // Shot angle: the form's limit of 85°, inside the solver's 1.5 rad (85.9°).
    for (double d : {0.0, 84.9, -84.9, 84.96, -84.99999999999, 85.0, -85.0, 85.00000000001, 85.5, 86.0})
        add(fmt::format("shot angle {}°", d), [d](Profile& p) { p.conditions.look_angle_rad = d * deg; });

    add("calm", [](Profile& p) { p.conditions.wind.clear(); });
    for (double v : {0.0, 1e-12, nan, 1e301}) {
        add(fmt::format("wind speed {}", v), [v](Profile& p) { p.conditions.wind[0].speed_mps = v; });
    }
    add(
        "negative wind speed", [](Profile& p) { p.conditions.wind[0].speed_mps = -3; }, true);
    add("wind from the target", [](Profile& p) { p.conditions.wind[0].from_rad = 0; });
    // -1 rad is -57.3°, the same direction as 302.7°, so it can be written within 1 to 360 and
    // compares as equal through the wrap.
    add("wind from -1 rad", [](Profile& p) { p.conditions.wind[0].from_rad = -1; });
    add("two wind zones", [](Profile& p) {
        p.conditions.wind = {WindSetting{4, 1, 200}, WindSetting{2, 3, 1000}};
    });
    add(
        "a broken second wind zone",
        [](Profile& p) {
            // The NaNs are in the zone that the form drops, so the text read back is whole
            // although the check refuses the profile; hence the flag on this case.
            p.conditions.wind = {WindSetting{4, 1, 200}, WindSetting{nan, nan, nan}};
        },
        true);

    // Today's air and the zero conditions.
    for (double v : {0.0, -1.0, 1e-10, 1e-6, 1e4})
        add(fmt::format("temperature {} K", v),
            [v](Profile& p) { p.conditions.atmosphere.temperature_k = v; });
    // 1.004 and -0.004 lie just outside 0 to 1 but would round to 100 % and 0 %. If the writer
    // rounded them, the workbook would read back as valid while the check refused, so these values
    // hold the two to the same verdict.
    for (double v : {0.0, 1.0, 0.9999, 1.004, -0.004, 1.000000000001, -1e-14})
        add(fmt::format("humidity {}", v), [v](Profile& p) { p.conditions.atmosphere.humidity = v; });
    for (double v : {0.0, 1e-9, 1e-3, 1e7})
        add(fmt::format("pressure {}", v), [v](Profile& p) { p.conditions.atmosphere.pressure_pa = v; });
    add("sea-level pressure",
        [](Profile& p) { p.conditions.atmosphere.pressure_kind = PressureKind::sea_level; });
    add("sea-level pressure above 44 km", [](Profile& p) {
        // The usual formula between sea-level and station pressure raises 1 − h / 44,300 m,
        // roughly, to a power, and that base is negative at 50 km. The case asks for one and the
        // same verdict where the formula has no real result.
        p.conditions.atmosphere.pressure_kind = PressureKind::sea_level;
        p.conditions.atmosphere.altitude_m = 50000;
    });
    for (double v : {-500.0, 11000.0, 1e6, 1e301})
        add(fmt::format("altitude {}", v), [v](Profile& p) { p.conditions.atmosphere.altitude_m = v; });
    add("no zero conditions", [](Profile& p) { p.conditions.zero_atmosphere.reset(); });
    for (double v : {-10.0, 0.0, 1e-10, 1e-6, nan, 1e301})
        add(fmt::format("zero temperature {}", v),
            [v](Profile& p) { p.conditions.zero_atmosphere->temperature_k = v; });
    for (double v : {0.0, -1.0, 1e-9, 1e-3})
        add(fmt::format("zero pressure {}", v),
            [v](Profile& p) { p.conditions.zero_atmosphere->pressure_pa = v; });
    add("zero pressure at station",
        [](Profile& p) { p.conditions.zero_atmosphere->pressure_kind = PressureKind::station; });
    for (double v : {0.0, 1.0, 1.5, -0.1, 1.004, 1.000000000001, nan})
        add(fmt::format("zero humidity {}", v),
            [v](Profile& p) { p.conditions.zero_atmosphere->humidity = v; });
    for (double v : {-400.0, 11000.0, 12000.0, 1e301})
        add(fmt::format("zero altitude {}", v),
            [v](Profile& p) { p.conditions.zero_atmosphere->altitude_m = v; });
    return out;
}

TEST(ProfileCheckAndWorkbook, AgreeOnEveryEdgeOfTheFieldTable) {
    for (const EdgeCase& c : edge_cases()) {
        SCOPED_TRACE(c.what);
        Profile p = edge_base();
        c.edit(p);
        const auto checked = p.validate();
        for (const DisplayUnits& u : {DisplayUnits{}, metric_mps_wind()}) {
            const auto bytes = sheet::write_profile(p, u);
            // Starts as a refusal, so a profile that the writer won't write counts as one that
            // doesn't read back. A form that can't be read passes on its own sentences.
            std::expected<Profile, Problems> back = std::unexpected(Problems{"not written"});
            if (bytes) {
                auto form = sheet::read_form(*bytes);
                back = form ? form->to_profile() : std::unexpected(form.error());
            }
            // For these cases reading back says nothing, since the fault is lost in writing. Only
            // the refusal by the check is tested.
            if (c.writer_drops_fault) {
                EXPECT_FALSE(checked);
                continue;
            }
            // The verdicts must agree, whichever they are. The table doesn't state which values
            // are valid, so moving a limit in both places leaves this test passing.
            EXPECT_EQ(checked.has_value(), back.has_value())
                << (checked ? std::string("accepted") : checked.error().text()) << " / "
                << (back ? std::string("read back") : back.error().front());
            // The view of the original, not the original, is compared, because trimming, dropped
            // wind zones and rounded curve points are expected changes. The comparison runs only
            // when both sides accepted.
            if (checked && back) expect_same_within_shown(stored_view(p), *back, u);
        }
    }
}

// Where the check refuses a profile for one of the form's rules, it says what the form says when the
// workbook is read back.
TEST(ProfileCheckAndWorkbook, RefusalsUseTheFormsSentences) {
    const std::vector<EdgeCase> cases{
        {"click 0", [](Profile& p) { p.scope.click_rad = 0; }},
        {"negative click", [](Profile& p) { p.scope.click_rad = -1e-13; }},
        {"shot angle 85.5°", [](Profile& p) { p.conditions.look_angle_rad = 85.5 * std::numbers::pi / 180; }},
        {"sensitivity without powder temperature", [](Profile& p) { p.bullet.powder_temp_k.reset(); }},
        {"diameter below what the workbook keeps", [](Profile& p) { p.bullet.diameter_m = 1e-7; }},
        {"custom Mach values the workbook keeps as one",
         [](Profile& p) {
             p.bullet.drag_model = DragModelSetting::custom({{0.5, 0.2}, {0.5000000001, 0.4}});
         }},
        {"note with an escape sequence", [](Profile& p) { p.note = "\x1b[2J"; }},
        {"custom model name with a control character",
         [](Profile& p) {
             p.bullet.drag_model = DragModelSetting::custom({{0.5, 0.2}, {1.0, 0.4}}, "B\x01");
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Profile p = edge_base();
        c.edit(p);
        const auto checked = p.validate();
        ASSERT_FALSE(checked);
        // The writer itself doesn't refuse these profiles, which is what lets the form meet the
        // fault when the workbook is read.
        const auto bytes = sheet::write_profile(p, DisplayUnits{});
        ASSERT_TRUE(bytes);
        const auto form = sheet::read_form(*bytes);
        ASSERT_TRUE(form);
        const auto back = form->to_profile();
        ASSERT_FALSE(back);
        // Exactly one sentence is expected from the form, equal to the text of the check, so
        // neither side may add a second problem or word it differently.
        EXPECT_EQ(back.error(), Problems{checked.error().text()});
    }
}

// ------------------------------------------------------------------------------------------------
// Field table

TEST(ProfileFieldTable, RowsAndKinds) {
    std::set<std::string_view> labels;
    for (const ProfileField& f : kProfileFields) {
        // insert reports through its second member whether the label was new, so a label used
        // twice fails here. Lookup by label, used by the workbook and by profile_field, depends on
        // this.
        EXPECT_TRUE(labels.insert(f.label).second) << f.label;
        // Each pair of facts must hold both ways: a measured row names its quantity and no other
        // row does, and a choice row lists its words and no other row does.
        EXPECT_EQ(f.kind == Kind::Measured, f.quantity.has_value()) << f.label;
        EXPECT_EQ(f.kind == Kind::Choice, !f.words.empty()) << f.label;
    }
    // Some rows are held to their position, so inserting or moving a row shows up here even if
    // every label survives.
    EXPECT_EQ(kProfileFields[0].label, "Profile name");
    EXPECT_EQ(kProfileFields[10].label, "Twist direction");
    EXPECT_EQ(kProfileFields[9].label, "Twist, 1 turn in");
    EXPECT_EQ(kProfileFields[39].label, "Zero altitude");
    EXPECT_EQ(kProfileFields[39].section, "Zero conditions");
    EXPECT_EQ(kProfileFields[22].unit, "lb/in²");
    EXPECT_EQ(kProfileFields[26].quantity, Quantity::Distance);
    // The lookup gives the address of the row in the table itself. It is exact: unlike the drag
    // codes, neither another case nor a leading blank is forgiven, and the answer is then a null
    // pointer.
    EXPECT_EQ(profile_field("Gun #"), &kProfileFields[1]);
    EXPECT_EQ(profile_field("gun #"), nullptr);
    EXPECT_EQ(profile_field(" Gun #"), nullptr);
    ASSERT_NE(profile_field("Pressure is"), nullptr);
    EXPECT_EQ(profile_field("Pressure is")->words[1], "Sea level");
}

}  // namespace
}  // namespace vesk::api
