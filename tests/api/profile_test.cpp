/*
 * Checks the ballistic profile record from three sides: its conversion to the solver's input, its
 * validation messages, and its JSON form in both directions. Two fixtures carry the tests, a
 * filled-in record and a JSON document with the same values. Each test alters a fresh copy of one
 * of them and compares the outcome, so the tests share no changing state. Reading and validating
 * are separate stages: a document with a wrong shape or type is refused while it is read, whereas
 * a zero mass, a blank name or a foreign schema version reads well and is refused by validate().
 */
#include "api/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/json_reader.h"

namespace vesk::api {
namespace {

// Pi / 180. The shot angle cases use it to write their limits in degrees, while the record holds
// radians: 85 * kRadPerDeg is about 1.4835.
constexpr double kRadPerDeg = 0.017453292519943295;

// Sets every optional part, so that a test can show what happens when one is taken away. The
// values must stay equal to those in sample_json(), since the JSON tests compare the two with ==.
// A changed number here also has to change in the tests that expect it literally.
Profile sample() {
    Profile p;
    p.name = "Tikka .308";
    p.gun_no = "7";
    p.note = "club rifle";
    p.rifle = RifleSettings{"T3x", 0.0381, 0.254, 91.44, "Tikka", "T3x TAC A1", "24 in", "brake"};
    p.scope.units = AngleUnit::mil;
    p.scope.click_rad = 0.0001;
    p.scope.focal_plane = FocalPlane::first;
    p.scope.reticle = "MIL-XT";
    p.bullet.name = "175 SMK";
    p.bullet.mass_kg = 0.01134;
    p.bullet.diameter_m = 0.00782;
    p.bullet.length_m = 0.0315;
    p.bullet.drag_model = DragModelSetting::standard(DragModelSetting::Kind::G7);
    p.bullet.bc = 0.243;
    p.bullet.muzzle_velocity_mps = 792.5;
    p.bullet.powder_temp_k = 288.15;
    p.bullet.powder_sensitivity_mps_per_k = 0.3;
    // The two atmospheres differ in pressure kind on purpose: this one is a station reading at 300
    // m, the next a sea-level reading at 1000 m. One conversion therefore exercises both paths,
    // and a mix-up of the two altitudes would show in the reduced pressure.
    p.conditions.atmosphere = AtmosphereSettings{293.15, 101325, PressureKind::station, 0.5, 300};
    p.conditions.zero_atmosphere = AtmosphereSettings{288.15, 101325, PressureKind::sea_level, 0.5, 1000};
    // One zone with wind from pi/2, or 90 degrees, that ends at 100000 m, far behind the 548.64 m
    // target.
    p.conditions.wind = {WindSetting{4, 1.5707963267948966, 100000}};
    p.conditions.target_distance_m = 548.64;
    p.conditions.look_angle_rad = 0.05;
    return p;
}

std::string sample_json() {
    return R"({
  "schema_version": 1,
  "name": "Tikka .308",
  "gun_no": "7",
  "note": "club rifle",
  "rifle": {"name": "T3x", "sight_height_m": 0.0381, "twist_m": 0.254, "zero_distance_m": 91.44,
            "make": "Tikka", "model": "T3x TAC A1", "barrel_length": "24 in", "muzzle_device": "brake"},
  "scope": {"units": "mil", "click_rad": 0.0001, "focal_plane": "first", "reticle": "MIL-XT"},
  "bullet": {"name": "175 SMK", "mass_kg": 0.01134, "diameter_m": 0.00782, "length_m": 0.0315,
             "drag_model": {"kind": "g7"}, "bc": 0.243, "muzzle_velocity_mps": 792.5,
             "powder_temp_k": 288.15, "powder_sensitivity_mps_per_k": 0.3},
  "conditions": {
    "atmosphere": {"temperature_k": 293.15, "pressure_pa": 101325, "pressure_kind": "station",
                   "humidity": 0.5, "altitude_m": 300},
    "zero_atmosphere": {"temperature_k": 288.15, "pressure_pa": 101325, "pressure_kind": "sea_level",
                        "humidity": 0.5, "altitude_m": 1000},
    "wind": [{"speed_mps": 4, "from_rad": 1.5707963267948966, "until_m": 100000}],
    "target_distance_m": 548.64,
    "look_angle_rad": 0.05
  }
})";
}

// The sample document with one piece of text replaced.
std::string sample_with(const std::string& from, const std::string& to) {
    std::string s = sample_json();
    // Only the first match is replaced. For text that occurs more than once, the search must
    // include enough around it: "altitude_m" stands in both atmospheres, but with its value 300 it
    // picks out the first.
    const auto at = s.find(from);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and can't be
    // used in a function that returns a string. If the text isn't found, the failure is recorded
    // and the sample comes back unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Record, solver input, check

TEST(Profile, ToShotInputCopiesAndReducesPressure) {
    Profile p = sample();
    // A negative twist has to keep its sign on the way to the solver; taking the absolute value
    // would fail the check below.
    p.rifle.twist_m = -0.254;
    const engine::ShotInput in = p.to_shot_input();
    EXPECT_EQ(in.rifle.sight_height_m, 0.0381);
    EXPECT_EQ(in.rifle.twist_m, -0.254);
    EXPECT_EQ(in.rifle.zero_distance_m, 91.44);
    EXPECT_EQ(in.bullet.mass_kg, 0.01134);
    EXPECT_EQ(in.bullet.length_m, 0.0315);
    EXPECT_EQ(in.bullet.drag_model, engine::DragModel::standard(engine::DragKind::G7));
    EXPECT_EQ(in.bullet.bc, 0.243);
    EXPECT_EQ(in.bullet.powder_temp_k, 288.15);
    EXPECT_EQ(in.bullet.powder_sensitivity_mps_per_k, 0.3);
    // Station pressure is used as read, whatever the altitude.
    EXPECT_EQ(in.atmosphere.pressure_pa, 101325);
    EXPECT_EQ(in.atmosphere.humidity, 0.5);
    EXPECT_EQ(in.atmosphere.altitude_m, 300);
    // The zero atmosphere's sea-level reading is reduced with its own altitude.
    ASSERT_TRUE(in.zero_atmosphere.has_value());
    // The standard barometric formula: 2.25577e-5 per metre times the zero's 1000 m gives
    // 0.0225577, and 101325 Pa falls to roughly 89.9 kPa. With the other atmosphere's 300 m the
    // result would be far higher. The comparison allows a few units in the last place, since pow
    // may be reached through slightly different arithmetic.
    EXPECT_DOUBLE_EQ(in.zero_atmosphere->pressure_pa, 101325 * std::pow(1 - 0.0225577, 5.25588));
    ASSERT_EQ(in.winds.size(), 1u);
    EXPECT_EQ(in.winds[0], (engine::WindZone{4, 1.5707963267948966, 100000}));
    EXPECT_EQ(in.target.distance_m, 548.64);
    EXPECT_EQ(in.target.look_angle_rad, 0.05);

    p.conditions.atmosphere.pressure_kind = PressureKind::sea_level;
    // At 0 m the base of the formula is 1 and so is its power, which is why the sea-level reading
    // must come out exactly equal.
    p.conditions.atmosphere.altitude_m = 0;
    EXPECT_EQ(p.to_shot_input().atmosphere.pressure_pa, 101325);
    p.conditions.zero_atmosphere.reset();
    // A target of 0 is handed to the solver as 0. The 100 m named in ValidateCases belongs to the
    // check alone and must not appear in the converted input.
    p.conditions.target_distance_m = 0;
    EXPECT_FALSE(p.to_shot_input().zero_atmosphere.has_value());
    EXPECT_EQ(p.to_shot_input().target.distance_m, 0);
}

TEST(Profile, CustomCurveReachesTheSolverUnchanged) {
    Profile p = sample();
    // The Mach values fall from 1.2 to 0.8 and then rise to 2.0. The conversion must neither sort
    // nor drop rows, so the solver gets them in this order; it is validate() that refuses the
    // curve.
    p.bullet.drag_model = DragModelSetting::custom({{1.2, 0.3}, {0.8, 0.2}, {2.0, 0.25}}, "my model");
    const engine::ShotInput in = p.to_shot_input();
    EXPECT_EQ(in.bullet.drag_model, engine::DragModel::custom({{1.2, 0.3}, {0.8, 0.2}, {2.0, 0.25}}));
    const auto r = p.validate();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(),
              "The custom drag curve needs at least two points, with Mach rising from row to row and every "
              "Cd more than 0");
}

TEST(Profile, DragCodes) {
    // The code of a custom curve is the fixed word, not the label "x" given to it.
    EXPECT_EQ(DragModelSetting::custom({}, "x").code(), "Custom");
    EXPECT_EQ(DragModelSetting::standard(DragModelSetting::Kind::RA4).code(), "RA4");
    EXPECT_EQ(DragModelSetting::standard(DragModelSetting::Kind::GL).code(), "GL");
    // Same order as the solver's catalogue.
    for (int k = 0; k < 10; ++k) {
        // The casts rely on both enums numbering the ten standard models alike, from 0 to 9.
        // Adding or moving a model in only one of them pairs a setting with the wrong curve, and
        // this loop is what notices.
        const auto setting = DragModelSetting::standard(static_cast<DragModelSetting::Kind>(k));
        EXPECT_EQ(setting.code(), engine::drag_code(static_cast<engine::DragKind>(k)));
        EXPECT_EQ(to_engine_drag(setting).kind, static_cast<engine::DragKind>(k));
    }
}

// Runs a table of single changes to the sound sample through validate() and compares the complete
// message, so a reworded sentence fails as well as a wrong verdict. It also holds validate() to
// leaving the profile as it was.
TEST(Profile, ValidateCases) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(Profile&);
        const char* error;  // empty: accepted
    };
    // Points the rows settle: the blank name mixes spaces, a tab and a no-break space, so U+00A0
    // counts as blank, while "  x " passes on its one letter. Humidity is stored as a fraction, so
    // 50 is refused although the message speaks of 0 to 100 percent. A target of 0 or -0 passes,
    // but -5 doesn't.
    const std::vector<Case> cases = {
        {"sound", [](Profile&) {}, ""},
        {"target 0 is checked as 100 m", [](Profile& p) { p.conditions.target_distance_m = 0; }, ""},
        {"target -0", [](Profile& p) { p.conditions.target_distance_m = -0.0; }, ""},
        {"negative target", [](Profile& p) { p.conditions.target_distance_m = -5; },
         "Target distance must be more than 0"},
        {"version 2", [](Profile& p) { p.schema_version = 2; },
         "profile schema version 2 is not supported (this app reads 1)"},
        {"version 0", [](Profile& p) { p.schema_version = 0; },
         "profile schema version 0 is not supported (this app reads 1)"},
        {"blank name", [](Profile& p) { p.name = " \t\u00a0 "; }, "profile has no name"},
        {"blank name, no zero",
         [](Profile& p) {
             // Two things are wrong at once, and the name is the one reported. Moving the zero
             // check ahead of the name check would change the message.
             p.name = "";
             p.conditions.zero_atmosphere.reset();
         },
         "profile has no name"},
        {"one letter", [](Profile& p) { p.name = "  x "; }, ""},
        {"no zero", [](Profile& p) { p.conditions.zero_atmosphere.reset(); },
         "profile has no zero conditions"},
        {"sea level above 44 km",
         [](Profile& p) {
             // The base of the reduction, 1 - 2.25577e-5 * altitude, reaches 0 near 44331 m. At
             // 50000 m it is about -0.128, which has no real power of 5.25588, so the case must
             // end in the pressure range message and not in a number. That range is about 10 to
             // 200 kPa in the record's own unit.
             p.conditions.atmosphere.pressure_kind = PressureKind::sea_level;
             p.conditions.atmosphere.altitude_m = 50000;
         },
         "Pressure at the rifle must be from 2.953 to 59.06 inches of mercury"},
        {"humidity in percent", [](Profile& p) { p.conditions.atmosphere.humidity = 50; },
         "Humidity must be from 0 to 100 percent"},
        {"zero mass", [](Profile& p) { p.bullet.mass_kg = 0; }, "Bullet weight must be more than 0"},
        {"custom with bc 0",
         [](Profile& p) {
             // The two changes belong together: a bc of 0 is accepted here along with a custom
             // curve.
             p.bullet.drag_model = DragModelSetting::custom({{0.5, 0.2}, {1.0, 0.4}});
             p.bullet.bc = 0;
         },
         ""},
    };
    for (const auto& c : cases) {
        // A new sample for each row, so that a change can't carry over into the next one.
        Profile p = sample();
        c.change(p);
        // Kept to show that checking a target of 0 as 100 m doesn't write the 100 back into the
        // record.
        const Profile before = p;
        const auto r = p.validate();
        EXPECT_EQ(p, before) << c.what;
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : r.error().text());
        } else {
            // ASSERT, because the next line reads the error, which exists only on failure. It ends
            // the whole test, so the rows after a wrongly accepted one don't run.
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error().text(), c.error) << c.what;
        }
    }
}

// The rules of the profile form, with its sentences, so that a profile that passes can be saved as a
// workbook and read back.
TEST(Profile, ValidateHoldsTheFormsRules) {
    struct Case {
        const char* what;
        void (*change)(Profile&);
        const char* error;  // empty: accepted
    };
    // Shot angle is limited on both sides and 85 itself is out: -85 is refused, 84.9 passes, and
    // 1.5 rad is 85.94 degrees. A diameter of 1e-7 m is about 0.000004 inch, under the 0.0001 inch
    // step, and counts as 0, while a mass of 1e-13 kg still passes. A click value that is NaN is
    // reported as missing, not as too small. In the texts, "\xc2\x85" is the UTF-8 form of U+0085,
    // and the note with a NUL gives its length of 9 because a plain literal would end at "keep".
    const std::vector<Case> cases = {
        {"twist 0: a smoothbore", [](Profile& p) { p.rifle.twist_m = 0; }, ""},
        {"click 0 can't dial", [](Profile& p) { p.scope.click_rad = 0; }, "Click value must be more than 0"},
        {"negative click", [](Profile& p) { p.scope.click_rad = -0.0001; },
         "Click value must be more than 0"},
        {"click that is no number", [](Profile& p) { p.scope.click_rad = std::nan(""); },
         "Click value is missing"},
        {"blank name before click 0",
         [](Profile& p) {
             // With both the name and the click value wrong, the name is reported first.
             p.name = "";
             p.scope.click_rad = 0;
         },
         "profile has no name"},
        {"shot angle 84.9°", [](Profile& p) { p.conditions.look_angle_rad = 84.9 * kRadPerDeg; }, ""},
        {"shot angle 85°", [](Profile& p) { p.conditions.look_angle_rad = -85 * kRadPerDeg; },
         "Shot angle must be less than 85°"},
        {"shot angle 85.9°", [](Profile& p) { p.conditions.look_angle_rad = 85.9 * kRadPerDeg; },
         "Shot angle must be less than 85°"},
        {"shot angle of 1.5 rad is the solver's", [](Profile& p) { p.conditions.look_angle_rad = 1.5; },
         "Shot angle must be less than 85°"},
        {"sensitivity without powder temperature", [](Profile& p) { p.bullet.powder_temp_k.reset(); },
         "Sensitivity needs the powder temperature it was measured at"},
        {"powder temperature without sensitivity",
         [](Profile& p) { p.bullet.powder_sensitivity_mps_per_k.reset(); }, ""},
        {"weight below a workbook's decimals is written a step above",
         [](Profile& p) { p.bullet.mass_kg = 1e-13; }, ""},
        {"diameter below a ten-thousandth of an inch", [](Profile& p) { p.bullet.diameter_m = 1e-7; },
         "Bullet diameter must be more than 0"},
        {"a tenth of a nanokelvin", [](Profile& p) { p.conditions.atmosphere.temperature_k = 1e-10; }, ""},
        {"custom Mach values a workbook keeps as one",
         [](Profile& p) {
             // The Mach values do rise, but only by 1e-10. They count as equal because a workbook
             // would keep them as one number, so the curve fails the rule that Mach rises from row
             // to row.
             p.bullet.drag_model.kind = DragModelSetting::Kind::Custom;
             p.bullet.drag_model.points = {{0.5, 0.2}, {0.5000000001, 0.4}};
         },
         "The custom drag curve needs at least two points, with Mach rising from row to row and every Cd "
         "more than 0"},
        {"sight height beyond any unit", [](Profile& p) { p.rifle.sight_height_m = 1e301; },
         "Sight height is too large"},
        {"powder temperature beyond any unit", [](Profile& p) { p.bullet.powder_temp_k = 1e301; },
         "Powder temperature is too large"},
        {"wind speed beyond any unit", [](Profile& p) { p.conditions.wind[0].speed_mps = 1e301; },
         "Wind speed is too large"},
        // The solver flies it (a wind from the other side); the form would read it back as no wind.
        {"negative wind speed", [](Profile& p) { p.conditions.wind[0].speed_mps = -3; },
         "Wind speed must not be negative"},
        {"a wind zone ending at 0 m never applies", [](Profile& p) { p.conditions.wind[0].until_m = 0; }, ""},
        // Texts: tab and line ends are kept; white space around a text is trimmed where it is stored.
        {"note on lines", [](Profile& p) { p.note = "one\r\ntwo\tthree"; }, ""},
        {"name ending in a vertical tab", [](Profile& p) { p.name = "Tikka\v"; }, ""},
        {"note cut by a NUL", [](Profile& p) { p.note = std::string("keep\0this", 9); },
         "Note holds a control character"},
        {"name of a NUL", [](Profile& p) { p.name = std::string(1, '\0'); },
         "Profile name holds a control character"},
        {"name clearing the screen", [](Profile& p) { p.name = "\x1b[2JTikka"; },
         "Profile name holds a control character"},
        {"make with DEL", [](Profile& p) { p.rifle.make = "Ti\x7fkka"; }, "Make holds a control character"},
        {"reticle with a C1 control", [](Profile& p) { p.scope.reticle = "MIL\xc2\x85XT"; },
         "Reticle holds a control character"},
    };
    for (const auto& c : cases) {
        Profile p = sample();
        c.change(p);
        const auto r = p.validate();
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : r.error().text());
        } else {
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error().text(), c.error) << c.what;
        }
    }
}

// The answer is also true for equal profiles: it says that nothing outside the zero atmosphere
// differs. Changing the zero, removing it, or comparing from the other side makes no difference,
// while a note, a wind zone or a click value does. b is set back to a before each new change, so
// that each check sees one difference.
TEST(Profile, OnlyZeroDiffers) {
    const Profile a = sample();
    Profile b = a;
    EXPECT_TRUE(a.only_zero_differs(b));
    b.conditions.zero_atmosphere->temperature_k = 250;
    EXPECT_TRUE(a.only_zero_differs(b));
    b.conditions.zero_atmosphere.reset();
    EXPECT_TRUE(a.only_zero_differs(b));
    EXPECT_TRUE(b.only_zero_differs(a));
    b = a;
    b.note = "other";
    EXPECT_FALSE(a.only_zero_differs(b));
    b = a;
    b.conditions.wind.clear();
    EXPECT_FALSE(a.only_zero_differs(b));
    b = a;
    b.scope.click_rad = 0.0002;
    EXPECT_FALSE(a.only_zero_differs(b));
    // 0 and -0 are equal numbers; non-finite numbers all become null.
    Profile c = a;
    Profile d = a;
    c.conditions.look_angle_rad = 0.0;
    d.conditions.look_angle_rad = -0.0;
    EXPECT_TRUE(c.only_zero_differs(d));
    // Comparing the doubles with == would call NaN and infinity different, and NaN different even
    // from itself. The 0 and -0 set above are still in place, so the last check covers both kinds
    // of equality at once.
    c.bullet.bc = std::numeric_limits<double>::quiet_NaN();
    d.bullet.bc = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(c.only_zero_differs(d));
}

// Covers what is written and what is left out. Empty optional texts and unset optional values lose
// their key, while required ones stay even when empty: the rifle keeps "name":"" and the wind
// stays as [].
TEST(Profile, JsonValueForm) {
    Profile p = sample();
    const auto full = p.to_json_value();
    std::vector<std::string> keys;
    // Collects the keys in the order they are written. The comparison therefore fixes the order
    // too, as do the dump() comparisons below.
    for (auto it = full.begin(); it != full.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "name", "gun_no", "note", "rifle", "scope",
                                              "bullet", "conditions"}));
    EXPECT_EQ(full["bullet"]["drag_model"].dump(), R"({"kind":"g7"})");
    EXPECT_EQ(full["conditions"]["zero_atmosphere"]["pressure_kind"], "sea_level");

    p.gun_no.clear();
    p.note.clear();
    p.rifle.make.clear();
    p.rifle.model.clear();
    p.rifle.barrel_length.clear();
    p.rifle.muzzle_device.clear();
    p.rifle.name.clear();
    p.scope.reticle.reset();
    p.scope.units = AngleUnit::moa;
    p.scope.focal_plane = FocalPlane::second;
    p.bullet.length_m.reset();
    p.bullet.powder_temp_k.reset();
    p.bullet.powder_sensitivity_mps_per_k.reset();
    // JSON has no NaN, so the second Cd has to appear as null in the dump while its Mach value
    // stays a number.
    p.bullet.drag_model = DragModelSetting::custom({{0.5, 0.2}, {1.0, std::nan("")}}, "m");
    p.conditions.zero_atmosphere.reset();
    p.conditions.wind.clear();
    const auto j = p.to_json_value();
    EXPECT_FALSE(j.contains("gun_no"));
    EXPECT_FALSE(j.contains("note"));
    EXPECT_EQ(j["rifle"].dump(),
              R"({"name":"","sight_height_m":0.0381,"twist_m":0.254,"zero_distance_m":91.44})");
    EXPECT_EQ(j["scope"].dump(), R"({"units":"moa","click_rad":0.0001,"focal_plane":"second"})");
    EXPECT_EQ(j["bullet"]["drag_model"].dump(),
              R"({"kind":"custom","points":[[0.5,0.2],[1.0,null]],"model":"m"})");
    EXPECT_FALSE(j["bullet"].contains("length_m"));
    EXPECT_FALSE(j["conditions"].contains("zero_atmosphere"));
    EXPECT_EQ(j["conditions"]["wind"].dump(), "[]");
}

// ---------------------------------------------------------------------------------------------
// JSON form

TEST(ProfileJson, ReadsTheFullDocument) {
    // Some numbers stand in the text as integers, such as the wind speed 4 and the pressure
    // 101325. They must read into the double fields and compare equal to the record.
    const auto p = Profile::from_json(sample_json());
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(*p, sample());
    // nlohmann::json sorts its keys, so this reader meets the fields in another order than the
    // text has them and must not depend on it.
    const auto v = Profile::from_json_value(nlohmann::json::parse(sample_json()));
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(*v, sample());
}

// Writes each drag model and reads it back, with k from 0 to 9 for the standard ones and 10 for a
// custom curve. The comparison is exact, so the doubles have to survive the trip through text
// without loss.
TEST(ProfileJson, ValueFormReadsBackForEveryDragModel) {
    for (int k = 0; k <= 10; ++k) {
        Profile p = sample();
        p.bullet.drag_model = k == 10 ? DragModelSetting::custom({{0.5, 0.21}, {1.5, 0.3}}, "SMK curve")
                                      : DragModelSetting::standard(static_cast<DragModelSetting::Kind>(k));
        const auto back = Profile::from_json(p.to_json_value().dump(2));
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, p) << k;
    }
    // The opposite of the full sample: absent values must come back absent, not as empty ones. The
    // custom curve without points reads back too, although validate() asks for at least two. This
    // dump is compact where the loop's is indented, so white space plays no part.
    Profile bare = sample();
    bare.gun_no.clear();
    bare.scope.reticle.reset();
    bare.bullet.length_m.reset();
    bare.bullet.drag_model = DragModelSetting::custom({});
    bare.conditions.zero_atmosphere.reset();
    bare.conditions.wind.clear();
    const auto back = Profile::from_json(bare.to_json_value().dump());
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, bare);
}

TEST(ProfileJson, DefaultsAndNulls) {
    std::string s = sample_json();
    // Drop gun_no, note and the four optional rifle texts, the wind and the look angle.
    for (const char* cut :
         {"  \"gun_no\": \"7\",\n", "  \"note\": \"club rifle\",\n",
          ",\n            \"make\": \"Tikka\", \"model\": \"T3x TAC A1\", \"barrel_length\": \"24 in\", "
          "\"muzzle_device\": \"brake\"",
          "    \"wind\": [{\"speed_mps\": 4, \"from_rad\": 1.5707963267948966, \"until_m\": 100000}],\n",
          ",\n    \"look_angle_rad\": 0.05"}) {
        // Each piece must match the text exactly and takes one comma with it, either the one
        // behind it or, for a last field, the one in front. Otherwise the rest would no longer be
        // valid JSON. The ASSERT keeps erase() from being called with npos, which would throw.
        const auto at = s.find(cut);
        ASSERT_NE(at, std::string::npos) << cut;
        s.erase(at, std::string(cut).size());
    }
    const auto p = Profile::from_json(s);
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_TRUE(p->gun_no.empty());
    EXPECT_TRUE(p->note.empty());
    EXPECT_TRUE(p->rifle.make.empty() && p->rifle.model.empty() && p->rifle.barrel_length.empty() &&
                p->rifle.muzzle_device.empty());
    EXPECT_TRUE(p->conditions.wind.empty());
    EXPECT_EQ(p->conditions.look_angle_rad, 0);

    // null means absent for an optional value such as this length. The plain texts are stricter:
    // RefusedDocuments shows a null note being refused.
    const auto nulls = Profile::from_json(sample_with("\"length_m\": 0.0315", "\"length_m\": null"));
    ASSERT_TRUE(nulls.has_value());
    EXPECT_FALSE(nulls->bullet.length_m.has_value());
    auto r = Profile::from_json(sample_with("\"reticle\": \"MIL-XT\"", "\"reticle\": null"));
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->scope.reticle.has_value());
    // Putting null in front leaves the old object without a key, so it is hung on the unknown key
    // "was". That keeps the braces balanced, and the reader passes over the unknown key.
    auto z =
        Profile::from_json(sample_with("\"zero_atmosphere\": {", "\"zero_atmosphere\": null, \"was\": {"));
    ASSERT_TRUE(z.has_value()) << z.error();
    EXPECT_FALSE(z->conditions.zero_atmosphere.has_value());
    // Reading checks form, not range. A mass of 0 is loaded here and refused only by validate(),
    // as are the version and the blank name below.
    auto m = Profile::from_json(sample_with("\"mass_kg\": 0.01134", "\"mass_kg\": 0"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->bullet.mass_kg, 0.0);
    auto v2 = Profile::from_json(sample_with("\"schema_version\": 1", "\"schema_version\": 2"));
    ASSERT_TRUE(v2.has_value());
    EXPECT_EQ(v2->validate().error().text(), "profile schema version 2 is not supported (this app reads 1)");
    auto blank = Profile::from_json(sample_with("\"name\": \"Tikka .308\"", "\"name\": \"  \""));
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(blank->validate().error().text(), "profile has no name");
}

TEST(ProfileJson, DragModelForms) {
    // The kind comes last, behind a point with three numbers and a model that is a number. Both
    // would be errors in a custom curve but are ignored for g7, so the reader can't judge them
    // until it knows the kind.
    auto g7_extra = Profile::from_json(
        sample_with(R"({"kind": "g7"})", R"({"points": [[1, 2, 3]], "model": 5, "kind": "g7"})"));
    ASSERT_TRUE(g7_extra.has_value()) << g7_extra.error();
    EXPECT_EQ(g7_extra->bullet.drag_model, DragModelSetting::standard(DragModelSetting::Kind::G7));

    auto empty = Profile::from_json(sample_with(R"({"kind": "g7"})", R"({"kind": "custom", "points": []})"));
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_TRUE(empty->bullet.drag_model.is_custom());
    EXPECT_TRUE(empty->bullet.drag_model.points.empty());
    EXPECT_FALSE(empty->bullet.drag_model.model.has_value());

    // A null model equals a missing one, and the unknown key x is skipped. The points keep their
    // falling order, since the order is left to validate().
    auto custom = Profile::from_json(
        sample_with(R"({"kind": "g7"})",
                    R"({"model": null, "points": [[0.9, 0.3], [0.5, 0.2]], "x": 1, "kind": "custom"})"));
    ASSERT_TRUE(custom.has_value()) << custom.error();
    EXPECT_EQ(custom->bullet.drag_model, DragModelSetting::custom({{0.9, 0.3}, {0.5, 0.2}}));

    // The JSON spelling differs from the display code: "g_l" here, "GL" from code().
    auto gl = Profile::from_json(sample_with(R"({"kind": "g7"})", R"({"kind": "g_l"})"));
    ASSERT_TRUE(gl.has_value());
    EXPECT_EQ(gl->bullet.drag_model.kind, DragModelSetting::Kind::GL);
}

// Holds the reader to its messages and positions. Rows with an empty error are documents that must
// be accepted, placed beside the refused ones they resemble: white space after the end passes but
// an x doesn't, and a repeated unknown key passes but a repeated name doesn't.
TEST(ProfileJson, RefusedDocuments) {
    struct Case {
        std::string text;
        // Compared as the beginning of the message, so a row may leave out the position.
        std::string error;
    };
    // Must match the sample's drag model character for character, since the rows below replace it.
    const std::string drag = R"({"kind": "g7"})";
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF" + sample_json(),
         "byte-order mark before the document is not allowed at line 1 column 1"},
        {sample_json() + "\n x", "trailing characters at line 22 column 2"},
        {sample_json() + " \t\r\n", ""},
        {sample_with("\"schema_version\": 1,\n", ""), "missing field `schema_version` at line 20 column 1"},
        {sample_with("\"schema_version\": 1", "\"schema_version\": 1.0"),
         "invalid type: floating point `1.0`, expected a whole number from 0 to 4294967295 at line 2 column "
         "23"},
        {sample_with("\"schema_version\": 1", "\"schema_version\": \"1\""),
         "invalid type: string \"1\", expected a whole number from 0 to 4294967295 at line 2 column 23"},
        {sample_with("\"schema_version\": 1", "\"schema_version\": -1"),
         "invalid value: integer `-1`, expected a whole number from 0 to 4294967295 at line 2 column 22"},
        {sample_with("\"schema_version\": 1", "\"schema_version\": 4294967296"),
         "invalid value: integer `4294967296`, expected a whole number from 0 to 4294967295 at line 2 column "
         "30"},
        {sample_with("\"note\": \"club rifle\"", "\"note\": null"),
         "invalid type: null, expected a string at line 5 column 14"},
        {sample_with("\"make\": \"Tikka\"", "\"make\": null"), "invalid type: null, expected a string"},
        {sample_with("\"name\": \"Tikka .308\"", "\"Name\": \"Tikka .308\""),
         "missing field `name` at line 21 column 1"},
        {sample_with("\"name\": \"Tikka .308\",", "\"name\": \"a\", \"name\": \"b\","),
         "duplicate field `name` at line 3 column 21"},
        {sample_with("\"gun_no\": \"7\",", "\"gun_no\": \"7\", \"extra\": 1, \"extra\": 2,"), ""},
        {sample_with(drag, "\"g7\""),
         "invalid type: string \"g7\", expected a drag model object with a `kind`"},
        {sample_with(drag, "null"), "invalid type: null, expected a drag model object with a `kind`"},
        {sample_with(drag, R"({"kind": "G7"})"),
         "unknown variant `G7`, expected one of `g1`, `g7`, `g2`, `g5`, `g6`, `g8`, `g_l`, `g_s`, `ra4`, "
         "`g_a`, "
         "`custom`"},
        {sample_with(drag, R"({"kind": "custom"})"), "missing field `points`"},
        {sample_with(drag, R"({"kind": "custom", "points": [[1]]})"),
         "invalid length 1, expected a [Mach, Cd] pair of two numbers"},
        {sample_with(drag, R"({"kind": "custom", "points": [[1, 2, 3]]})"),
         "invalid length 3, expected a [Mach, Cd] pair of two numbers"},
        {sample_with(drag, R"({"kind": "custom", "points": [[1, "2"]]})"),
         "invalid type: string \"2\", expected a number"},
        {sample_with(drag, R"({"kind": "g7", "kind": "g1"})"), "duplicate field `kind`"},
        {sample_with(drag, R"({"points": []})"), "missing field `kind`"},
        {sample_with("\"units\": \"mil\"", "\"units\": \"MIL\""),
         "unknown variant `MIL`, expected `mil` or `moa`"},
        {sample_with("\"pressure_kind\": \"station\"", "\"pressure_kind\": \"sea level\""),
         "unknown variant `sea level`, expected `station` or `sea_level`"},
        {sample_with("\"focal_plane\": \"first\"", "\"focal_plane\": 1"),
         "invalid type: integer `1`, expected a focal plane"},
        {sample_with("\"humidity\": 0.5, \"altitude_m\": 300", "\"humidity\": 0.5"),
         "missing field `altitude_m` at line 14 column 35"},
        {sample_with("\"until_m\": 100000", "\"until_m\": true"),
         "invalid type: boolean `true`, expected a number"},
        {sample_with("\"wind\": [", "\"wind\": [1, "), "invalid type: integer `1`, expected a wind object"},
        {sample_with("\"target_distance_m\": 548.64,\n", ""), "missing field `target_distance_m`"},
        {"[]", "invalid type: array, expected a profile object at line 1 column 2"},
        // Texts hold no control characters but tab and line ends; the error names the field.
        {sample_with("\"club rifle\"", "\"keep\\u0000this\""),
         "`note` holds a control character (U+0000) at line 5 column 26"},
        {sample_with("\"name\": \"T3x\"", "\"name\": \"\\u001b[2JT3x\""),
         "`rifle.name` holds a control character (U+001B)"},
        {sample_with("\"reticle\": \"MIL-XT\"", "\"reticle\": \"MIL\\u0085XT\""),
         "`scope.reticle` holds a control character (U+0085)"},
        {sample_with(drag, R"({"kind": "custom", "points": [[0.5, 0.2], [1, 0.3]], "model": "B\u007f"})"),
         "`bullet.drag_model.model` holds a control character (U+007F)"},
        {sample_with("\"175 SMK\"", "\"175\\u0007SMK\""), "`bullet.name` holds a control character (U+0007)"},
        {sample_with("\"club rifle\"", "\"club\\trifle\\r\\nsecond line \\u000b\""), ""},
        {"{\"schema_version\": 1", "EOF while parsing an object at line 1 column 20"},
    };
    for (const auto& c : cases) {
        const auto p = Profile::from_json(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(p.has_value()) << c.text << "\n" << (p ? "" : p.error());
            continue;
        }
        ASSERT_FALSE(p.has_value()) << c.text;
        EXPECT_TRUE(p.error().starts_with(c.error))
            << c.text << "\n got: " << p.error() << "\nwant: " << c.error;
        // Required even for rows whose expected text has no position, so each refusal from the
        // text reader says where it happened.
        EXPECT_NE(p.error().find(" at line "), std::string::npos) << p.error();
    }
}

// A parsed tree has lost two things the text had: repeated keys, of which nlohmann::json keeps the
// last, and positions. The name given twice, which from_json() refuses as a duplicate, therefore
// reads as "b" here.
TEST(ProfileJson, ValueReaderKeepsTheLastOfRepeatedKeysAndGivesNoPosition) {
    const auto j =
        nlohmann::json::parse(sample_with("\"name\": \"Tikka .308\",", "\"name\": \"a\", \"name\": \"b\","));
    const auto p = Profile::from_json_value(j);
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->name, "b");
    const auto bad = Profile::from_json_value(
        nlohmann::json::parse(sample_with("\"note\": \"club rifle\"", "\"note\": 3")));
    ASSERT_FALSE(bad.has_value());
    // Compared in full, unlike the messages of the text reader, to show that no position follows.
    EXPECT_EQ(bad.error(), "invalid type: integer `3`, expected a string");
    const auto o = Profile::from_json_value(nlohmann::ordered_json::parse(sample_json()));
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(*o, sample());
    // A tree that is a bare string instead of an object must give an error, not an exception.
    EXPECT_FALSE(Profile::from_json_value(nlohmann::json("text")).has_value());
    // A conversion reply is held to the same texts.
    auto reply = nlohmann::json::parse(sample_json());
    // The length 2 keeps the NUL in the string; without it the literal would end after the 7 and
    // the reply would be accepted.
    reply["gun_no"] = std::string("7\0", 2);
    EXPECT_EQ(Profile::from_json_value(reply).error(), "`gun_no` holds a control character (U+0000)");
}

TEST(ProfileJson, DamagedInputNeverCrashes) {
    // Every prefix and a run of single-byte changes of a good document: an error or a profile, nothing else.
    const std::string good = sample_json();
    // Takes every third length and stops short of the full document. The sample's last character
    // is its closing brace, so each shorter piece is incomplete and has to be refused.
    for (std::size_t n = 0; n < good.size(); n += 3) {
        const auto p = Profile::from_json(good.substr(0, n));
        EXPECT_FALSE(p.has_value());
    }
    for (std::size_t i = 0; i < good.size(); i += 5) {
        // The result isn't checked, because some changes leave a sound document, such as a 9 in
        // place of a letter inside a name. The byte 0xff can't occur in UTF-8, and a quote or
        // bracket upsets the structure around it.
        for (const char c : {'\0', '"', '{', ']', '\xff', '9'}) {
            std::string bad = good;
            bad[i] = c;
            (void)Profile::from_json(bad);
        }
    }
    // The nesting sits under an unknown key, so the depth limit must hold for skipped values too.
    // A reader that called itself for each of the 100000 brackets could run out of stack. The
    // exact column is left open in the check.
    std::string deep = "{\"schema_version\": 1, \"x\": ";
    for (int i = 0; i < 100000; ++i) deep += "[";
    const auto p = Profile::from_json(deep);
    ASSERT_FALSE(p.has_value());
    EXPECT_TRUE(p.error().starts_with("recursion limit exceeded at line 1 column ")) << p.error();
}

}  // namespace
}  // namespace vesk::api
