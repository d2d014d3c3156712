/*
 * Checks that a ballistic profile survives the trip into an xlsx workbook and back, and that a
 * workbook typed or edited by hand yields either a filled form or messages naming the row. The
 * fixture profiles go through write_profile; the bytes then go to read_form, whose form becomes a
 * profile again, or to read_workbook and openpyxl, which look at the cells themselves. Hand-made
 * workbooks come from book_of, or from raw sheet XML where plain rows cannot express the case.
 * Positions matter throughout: a written sheet has its header in row 1 and then the 40 fields in
 * kProfileFields order, while s.at counts from zero. Only the last test changes process state,
 * TMPDIR, and it puts that back.
 */
#include "api/sheet.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numbers>

#include "tests/api/xlsx_fixtures.h"
#include "tests/support/units.h"

namespace vesk::api::sheet {
namespace {

using ::vesk::test::metric_mps_wind;

// Kilograms per grain. 175 gr gives 175 * 6.479891e-5 = 0.01133980925 kg, and the layout test
// expects that weight cell as 11.33980925 g, so shortening this constant would break it.
constexpr double kGrain = 6.479891e-5;
// Metres per inch. A .308 bore becomes 0.308 * 0.0254 = 0.0078232 m, which is the 7.8232 mm the
// diameter cells are checked against.
constexpr double kInch = 0.0254;

// Four of the five parameters are plain doubles, so the compiler will not notice two of them
// swapped; keep to the order kelvin, pascal, kind, humidity, metres. Humidity is a fraction of
// one: a sheet value of 7 % corresponds to 0.07 here.
AtmosphereSettings air(double temperature_k, double pressure_pa, PressureKind kind, double humidity,
                       double altitude_m) {
    AtmosphereSettings a;
    a.temperature_k = temperature_k;
    a.pressure_pa = pressure_pa;
    a.pressure_kind = kind;
    a.humidity = humidity;
    a.altitude_m = altitude_m;
    return a;
}

// A centre-fire load with every optional value set.
Profile rifle_308() {
    Profile p;
    // The dash, the # and the quotes in these texts are deliberate test content:
    // expect_same_profile compares texts exactly, so writer and reader must carry non-ASCII and
    // quoted text unchanged.
    p.name = "Tikka .308 — 175 SMK";
    p.gun_no = "T3x #2";
    p.note = "Moderator on; \"cold bore\" +1 click";
    p.rifle.name = "Tikka T3x CTR";
    p.rifle.sight_height_m = 1.75 * kInch;
    // The sign of the twist carries its direction. A positive value is shown as "Right";
    // custom_curve uses a negative one to get "Left".
    p.rifle.twist_m = 11 * kInch;
    p.rifle.zero_distance_m = 100 * 0.9144;
    p.rifle.make = "Tikka";
    p.rifle.model = "T3x CTR";
    p.rifle.barrel_length = "24 in";
    p.rifle.muzzle_device = "Hausken JD";
    p.scope.units = AngleUnit::mil;
    // 0.0001 rad is 0.1 mil, which is why the click value reads back as "0.1" in the metric
    // workbook test.
    p.scope.click_rad = 0.0001;
    p.scope.focal_plane = FocalPlane::first;
    p.bullet.name = "Sierra MatchKing 175";
    p.bullet.mass_kg = 175 * kGrain;
    p.bullet.diameter_m = 0.308 * kInch;
    p.bullet.length_m = 1.24 * kInch;
    p.bullet.drag_model = DragModelSetting::standard(DragModelSetting::Kind::G7);
    p.bullet.bc = 0.243;
    p.bullet.muzzle_velocity_mps = 2600 * 0.3048;
    p.bullet.powder_temp_k = 288.15;
    // Metres per second per kelvin. The sheet reader stores this in fps per °F: 0.5 / 1.8 / 0.3048
    // = 0.911344, rounded to six decimals, so this field cannot come back bit for bit.
    p.bullet.powder_sensitivity_mps_per_k = 0.5;
    p.conditions.atmosphere = air(283.15, 101325, PressureKind::station, 0.4, 150);
    p.conditions.zero_atmosphere = air(293.15, 100000, PressureKind::station, 0.5, 150);
    // The angle is where the wind comes from, in radians; 90 degrees here has to reappear as the
    // plain cell value 90.
    p.conditions.wind = {WindSetting{4.0, 90 * std::numbers::pi / 180, 100000}};
    p.conditions.target_distance_m = 600 * 0.9144;
    p.conditions.look_angle_rad = 5 * std::numbers::pi / 180;
    return p;
}

// A custom drag curve, MOA and second focal plane, left twist, sea-level pressures, no wind.
Profile custom_curve() {
    Profile p;
    p.name = "6.5 Creedmoor measured";
    p.rifle.sight_height_m = 0.045;
    // Negative means left twist; 0.2032 m is one turn in 8 inches.
    p.rifle.twist_m = -0.2032;
    p.rifle.zero_distance_m = 100;
    p.scope.units = AngleUnit::moa;
    // One minute of angle is pi / 10800 rad, so this is a quarter-minute click.
    p.scope.click_rad = 0.25 * std::numbers::pi / 10800;
    p.scope.focal_plane = FocalPlane::second;
    p.scope.reticle = "Mil-XT";
    p.bullet.mass_kg = 0.00907;
    p.bullet.diameter_m = 0.00671;
    // Five points, so the curve sheet has six rows with its header. The last Cd has nine decimals
    // on purpose: the openpyxl test expects 0.271234567 back, which a writer rounding to fewer
    // places would fail.
    p.bullet.drag_model =
        DragModelSetting::custom({{0.5, 0.2305}, {0.9, 0.245}, {1.0, 0.38}, {1.2, 0.372}, {2.5, 0.271234567}},
                                 "Hornady 140 ELD-M radar");
    p.bullet.bc = 1.0;
    p.bullet.muzzle_velocity_mps = 823;
    // The sea-level kind is combined with a non-zero altitude, and the zero conditions use the
    // same kind, so both pressure choices have to travel through the sheet, not just the numbers.
    p.conditions.atmosphere = air(278.15, 102000, PressureKind::sea_level, 0.75, 420);
    p.conditions.zero_atmosphere = air(288.15, 101325, PressureKind::sea_level, 0.5, 0);
    return p;
}

// An airgun pellet: no length, no powder values, no target distance, slight negative sight height.
Profile airgun() {
    Profile p;
    p.name = "FX Impact .22";
    // Below zero, so neither a form check nor a cell rule may assume that sight height is
    // positive.
    p.rifle.sight_height_m = -0.005;
    p.rifle.twist_m = 0.5;
    p.rifle.zero_distance_m = 30;
    p.scope.click_rad = 0.0001;
    p.bullet.mass_kg = 18.13 * kGrain;
    p.bullet.diameter_m = 0.0055;
    p.bullet.drag_model = DragModelSetting::standard(DragModelSetting::Kind::GA);
    p.bullet.bc = 0.031;
    p.bullet.muzzle_velocity_mps = 280;
    p.conditions.atmosphere = air(295.15, 98000, PressureKind::station, 0.3, 300);
    // The zero atmosphere is an optional member and gets a copy of the current one. Leaving it
    // unset would drop four numbers from the comparison in expect_same_profile.
    p.conditions.zero_atmosphere = p.conditions.atmosphere;
    return p;
}

// Shotgun slugs: gauge bores.
Profile slug(double bore_in, DragModelSetting::Kind drag) {
    // The 0.5 inch threshold only has to separate the two bores in use: 0.729 takes the 12 gauge
    // name and weight, 0.410 the lighter ones. A third bore would silently fall into one of these
    // groups.
    Profile p;
    p.name = bore_in > 0.5 ? "12 ga slug" : ".410 slug";
    p.rifle.sight_height_m = 0.03;
    p.rifle.twist_m = 0.7;
    p.rifle.zero_distance_m = 50;
    p.scope.click_rad = 0.0001;
    p.bullet.mass_kg = bore_in > 0.5 ? 0.0283 : 0.0071;
    p.bullet.diameter_m = bore_in * kInch;
    p.bullet.drag_model = DragModelSetting::standard(drag);
    p.bullet.bc = 0.1;
    p.bullet.muzzle_velocity_mps = 450;
    p.conditions.atmosphere = air(288.15, 101325, PressureKind::station, 0.5, 0);
    p.conditions.zero_atmosphere = p.conditions.atmosphere;
    // Wind from exactly 0 rad, with a real speed, checks that a zero angle is kept as a value and
    // not taken for a missing one.
    p.conditions.wind = {WindSetting{2.5, 0.0, 100000}};
    p.conditions.target_distance_m = 80;
    return p;
}

// Display units that together take every unit of every quantity: set k picks unit k of each type (wrapping).
DisplayUnits unit_set(std::size_t k) {
    // The unit type appears only in the template parameter and cannot be deduced from the index,
    // so callers name it through operator(). The remainder wraps short lists: with three distance
    // units, k = 3 gives 3 % 3 = 0, yards again, while the four diameter units reach gauge.
    auto pick = []<class U>(std::size_t i) {
        const auto all = all_units<U>();
        return all[i % all.size()];
    };
    DisplayUnits u;
    u.temperature = pick.operator()<TempUnit>(k);
    u.altitude = pick.operator()<AltUnit>(k);
    u.length = pick.operator()<LenUnit>(k);
    u.distance = pick.operator()<DistUnit>(k);
    u.velocity = pick.operator()<SpeedUnit>(k);
    u.wind = pick.operator()<WindUnit>(k);
    u.pressure = pick.operator()<PressUnit>(k);
    u.weight = pick.operator()<MassUnit>(k);
    u.diameter = pick.operator()<DiaUnit>(k);
    return u;
}

// The tolerance is relative with a floor of 1e-12. Without the floor an expected value of 0, such
// as a level look angle, would allow no error at all; with it, 91.44 at a relative 1e-12 may be
// off by about 9e-11.
void expect_near(double a, double b, double rel, const std::string& what) {
    EXPECT_NEAR(a, b, std::max(std::abs(b) * rel, 1e-12)) << what;
}

// Works in two stages on copies: numbers are compared with a tolerance and then overwritten with
// the expected ones, so the closing equality check can be exact for what is left. A field added to
// Profile but not to num_fields is therefore still checked, only without tolerance. The ASSERT
// macros leave this helper alone, not the calling test.
void expect_same_profile(const Profile& got, const Profile& want, const std::string& ctx) {
    // Texts, choices and counts exactly; numbers to the last bits that decimal texts carry.
    Profile a = got, b = want;
    constexpr double kRel = 1e-12;
    // Returns pointers into the profile passed in, so the caller can both read and overwrite the
    // numbers. They stay valid only while that profile lives and its wind list is not resized. The
    // order decides the number printed on failure: #0 is sight height, and #14 to #17 are the zero
    // atmosphere when there is one.
    auto num_fields = [](Profile& p) {
        std::vector<double*> v{&p.rifle.sight_height_m,
                               &p.rifle.twist_m,
                               &p.rifle.zero_distance_m,
                               &p.scope.click_rad,
                               &p.bullet.mass_kg,
                               &p.bullet.diameter_m,
                               &p.bullet.bc,
                               &p.bullet.muzzle_velocity_mps,
                               &p.conditions.atmosphere.temperature_k,
                               &p.conditions.atmosphere.pressure_pa,
                               &p.conditions.atmosphere.humidity,
                               &p.conditions.atmosphere.altitude_m,
                               &p.conditions.target_distance_m,
                               &p.conditions.look_angle_rad};
        if (p.conditions.zero_atmosphere) {
            auto& z = *p.conditions.zero_atmosphere;
            v.insert(v.end(), {&z.temperature_k, &z.pressure_pa, &z.humidity, &z.altitude_m});
        }
        // Optional values join the list only when set. A value lost on one side makes the lists
        // differ in length, and the size check stops the comparison before numbers of different
        // fields are paired up.
        if (p.bullet.length_m) v.push_back(&*p.bullet.length_m);
        if (p.bullet.powder_temp_k) v.push_back(&*p.bullet.powder_temp_k);
        for (auto& w : p.conditions.wind) v.insert(v.end(), {&w.speed_mps, &w.from_rad, &w.until_m});
        return v;
    };
    auto na = num_fields(a), nb = num_fields(b);
    // Must be an ASSERT: the loop below indexes both lists by the length of the first.
    ASSERT_EQ(na.size(), nb.size()) << ctx;
    for (std::size_t i = 0; i < na.size(); ++i) {
        // Compare before copying. Once the expected number is written into the copy, the
        // difference is gone, and the equality check at the end sees only texts, choices, counts
        // and the drag model.
        expect_near(*na[i], *nb[i], kRel, ctx + " number #" + std::to_string(i));
        *na[i] = *nb[i];
    }
    // The sensitivity passes through fps per °F with 6 decimals when it was written in other units.
    ASSERT_EQ(a.bullet.powder_sensitivity_mps_per_k.has_value(),
              b.bullet.powder_sensitivity_mps_per_k.has_value());
    // The looser 1e-6 fits the rounding: 0.911344 fps per °F may be off by up to 0.0000005, a
    // relative error of about 5.5e-7. The value is then aligned like the others, so the final
    // comparison does not fail on it.
    if (a.bullet.powder_sensitivity_mps_per_k) {
        expect_near(*a.bullet.powder_sensitivity_mps_per_k, *b.bullet.powder_sensitivity_mps_per_k, 1e-6,
                    ctx + " sensitivity");
        a.bullet.powder_sensitivity_mps_per_k = b.bullet.powder_sensitivity_mps_per_k;
    }
    EXPECT_EQ(a, b) << ctx;
}

// ----- field access -----

TEST(SheetFieldsTest, GetAndFieldMatchLabelsExactly) {
    // The form is built from a left-twist, MOA, second-focal-plane, sea-level profile because
    // these differ from the settings of rifle_308, so the choice texts below cannot pass by
    // showing one fixed answer.
    ProfileForm form = ProfileForm::from_profile_in(custom_curve(), DisplayUnits{});
    form.gun_no = "7";
    EXPECT_EQ(get(form, "Gun #"), "7");
    // Lookup by get is strict about case and spaces and answers an unknown label with an empty
    // text. The tolerant matching of labels belongs to read_form, tested further down.
    EXPECT_EQ(get(form, "gun #"), "");
    EXPECT_EQ(get(form, " Gun #"), "");
    EXPECT_EQ(get(form, "Unknown"), "");
    EXPECT_EQ(get(form, "Twist direction"), "Left");
    EXPECT_EQ(get(form, "Adjustment units"), "MOA");
    EXPECT_EQ(get(form, "Reticle plane"), "SFP");
    EXPECT_EQ(get(form, "Pressure is"), "Sea level");
    EXPECT_EQ(get(form, "Zero pressure is"), "Sea level");
    EXPECT_EQ(get(form, "Drag model"), "Custom");
    EXPECT_EQ(get(form, "Reticle"), "Mil-XT");
    // field hands out a pointer to a plain string member. Reticle and Custom model are optional
    // texts and Drag model is a choice, so there is no such string and the answer is null,
    // although get can still show them.
    EXPECT_EQ(field(form, "Reticle"), nullptr);
    EXPECT_EQ(field(form, "Custom model"), nullptr);
    EXPECT_EQ(field(form, "Drag model"), nullptr);
    EXPECT_EQ(field(form, "Diameter"), &form.diameter);
    // An unset optional shows as empty text, the same answer as for an unknown label, so get alone
    // cannot tell the two apart.
    form.reticle.reset();
    EXPECT_EQ(get(form, "Reticle"), "");

    // `field` serves exactly the 32 text fields, and `get` shows the same text.
    std::size_t served = 0;
    // Writes through each pointer and reads back through get, which proves that both functions map
    // a label to the same member. Of the 40 fields, 6 choices and 2 optional texts are left out,
    // which makes 32.
    for (const ProfileField& f : kProfileFields) {
        if (std::string* text = field(form, f.label)) {
            ++served;
            *text = "changed " + std::string(f.label);
            EXPECT_EQ(get(form, f.label), *text);
        }
    }
    EXPECT_EQ(served, 32u);
    EXPECT_EQ(form.zero_altitude, "changed Zero altitude");
}

// Puts the UTF-8 replacement character, bytes EF BF BD, into one text field at a time and expects
// exactly one message naming that field.
TEST(SheetFieldsTest, EveryTextFieldHoldingTheLostCharacterMarkIsNamed) {
    const ProfileForm clean = ProfileForm::from_profile_in(custom_curve(), DisplayUnits{});
    EXPECT_TRUE(lost_characters(clean).empty());
    std::size_t fields = 0;
    for (const ProfileField& f : kProfileFields) {
        // A fresh copy per field keeps marks from piling up; with a shared form the second round
        // would report two fields instead of one.
        ProfileForm form = clean;
        std::string* text = field(form, f.label);
        if (text == nullptr) continue;
        ++fields;
        SCOPED_TRACE(std::string(f.label));
        *text += "\xEF\xBF\xBD";
        EXPECT_EQ(lost_characters(form), std::vector<std::string>{lost_character_problem(f.label)});
        // rfind with position 0 can match only at the start, so a result of 0 means the message
        // begins with the label.
        EXPECT_EQ(lost_character_problem(f.label).rfind(std::string(f.label) + " holds characters", 0), 0u);
    }
    EXPECT_EQ(fields, 32u);
    // Emoji themselves, as read from a file, are kept: only the mark of a lost one is refused.
    ProfileForm emoji = clean;
    emoji.name = "\xF0\x9F\x98\x80 Emoji rifle";
    EXPECT_TRUE(lost_characters(emoji).empty());
    // Two of the three bytes are not the mark. A search for the first bytes alone would reject
    // other characters that share them.
    EXPECT_FALSE(holds_lost_character("\xEF\xBF"));
    EXPECT_TRUE(holds_lost_character("a\xEF\xBF\xBD"));
}

TEST(SheetFieldsTest, UnitLabelsAndLogColumns) {
    // begin and end come from two separate calls, so unit_labels has to return a view of the same
    // lasting storage each time. Returning a new container per call would make this an invalid
    // iterator pair.
    EXPECT_EQ(std::vector<std::string_view>(unit_labels(Quantity::Distance).begin(),
                                            unit_labels(Quantity::Distance).end()),
              (std::vector<std::string_view>{"yd", "m", "ft"}));
    EXPECT_EQ(
        std::vector<std::string_view>(unit_labels(Quantity::Wind).begin(), unit_labels(Quantity::Wind).end()),
        (std::vector<std::string_view>{"mph", "km/h", "m/s"}));
    // The first label of a quantity must be its default display unit. Reading relies on this: a
    // number with no unit beside it is taken in the first unit, such as yards for a distance.
    for (Quantity q : kAllQuantities) {
        ASSERT_FALSE(unit_labels(q).empty());
        EXPECT_EQ(unit_labels(q).front(), DisplayUnits{}.label(q));
    }

    // Even a blank form yields all 40 columns, so logged rows keep one width whatever the profile
    // holds. A blank zero altitude is "0", not empty.
    const auto blank = log_columns(ProfileForm::blank(""));
    ASSERT_EQ(blank.size(), 40u);
    EXPECT_EQ(blank.front(), (std::pair<std::string, std::string>{"Profile name", ""}));
    EXPECT_EQ(blank.back(), (std::pair<std::string, std::string>{"Zero altitude (ft)", "0"}));

    Profile p = rifle_308();
    // Switching to MOA changes the header of the click column, which takes its unit from the scope
    // and not from the display units; hence "Click value (MOA)" among metric headers.
    p.scope.units = AngleUnit::moa;
    const auto cols = log_columns(ProfileForm::from_profile_in(p, metric_mps_wind()));
    ASSERT_EQ(cols.size(), 40u);
    std::vector<std::string> headers;
    for (const auto& [h, v] : cols) headers.push_back(h);
    // The order and wording are fixed here because they form the header of a table. Some names
    // differ from the sheet labels: "Target distance" in the sheet is "Profile target distance"
    // here.
    const std::vector<std::string> want{"Profile name",
                                        "Gun #",
                                        "Note",
                                        "Rifle name",
                                        "Make",
                                        "Model",
                                        "Barrel length",
                                        "Muzzle device",
                                        "Sight height (mm)",
                                        "Twist, 1 turn in (mm)",
                                        "Twist direction",
                                        "Zero distance (m)",
                                        "Adjustment units",
                                        "Click value (MOA)",
                                        "Reticle plane",
                                        "Reticle",
                                        "Bullet name",
                                        "Weight (g)",
                                        "Diameter (mm)",
                                        "Length (mm)",
                                        "Drag model",
                                        "Custom model",
                                        "Zozuvidez coefficient (lb/in²)",
                                        "Muzzle velocity (m/s)",
                                        "Powder temperature (°C)",
                                        "Powder sensitivity (m/s/°C)",
                                        "Profile target distance (m)",
                                        "Shot angle (°)",
                                        "Profile wind speed (m/s)",
                                        "Profile wind from (°)",
                                        "Temperature (°C)",
                                        "Humidity (%)",
                                        "Pressure (hPa)",
                                        "Pressure is",
                                        "Altitude (m)",
                                        "Zero temperature (°C)",
                                        "Zero pressure (hPa)",
                                        "Zero pressure is",
                                        "Zero humidity (%)",
                                        "Zero altitude (m)"};
    EXPECT_EQ(headers, want);
    EXPECT_EQ(cols[10].second, "Right");
    // Columns carry the form's rounded text: 100 yd is 91.44 m and shows as 91.4. The workbook
    // cell for the same value keeps 91.44.
    EXPECT_EQ(cols[11].second, "91.4");
    EXPECT_EQ(cols[20].second, "G7");
    EXPECT_EQ(cols[21].second, "");
    EXPECT_EQ(log_columns(ProfileForm::blank(""))[26].first, "Profile target distance (yd)");
}

// ----- round trip -----

TEST(SheetRoundTripTest, EveryProfileInEveryDisplayUnitComesBackTheSame) {
    // Five profiles in five unit sets give 25 round trips. Between them they cover a custom curve,
    // unset optional values, both gauge bores, both twist directions and both pressure kinds.
    const std::vector<std::pair<std::string, Profile>> profiles{
        {"308", rifle_308()},
        {"custom", custom_curve()},
        {"airgun", airgun()},
        {"12 ga", slug(0.729, DragModelSetting::Kind::RA4)},
        {".410", slug(0.410, DragModelSetting::Kind::GS)},
    };
    std::vector<std::pair<std::string, DisplayUnits>> units;
    // Four sets are enough because the longest list seen in these tests, the diameter units, has
    // four entries; shorter lists wrap around. A quantity with a fifth unit would need a higher
    // bound.
    for (std::size_t k = 0; k < 4; ++k) units.emplace_back("set " + std::to_string(k), unit_set(k));
    units.emplace_back("metric", metric_mps_wind());
    for (const auto& [pname, original] : profiles) {
        for (const auto& [uname, u] : units) {
            const std::string ctx = pname + " in " + uname;
            // The profile as the form shows it in these units is the one the form accepts.
            auto accepted = std::optional(as_shown(original, u));
            ASSERT_TRUE(ProfileForm::from_profile_in(original, u).to_profile()) << ctx;
            auto bytes = write_profile(*accepted, u);
            ASSERT_TRUE(bytes) << ctx << ": " << bytes.error();
            auto form = read_form(*bytes);
            ASSERT_TRUE(form) << ctx << ": " << form.error().front();
            // Whatever units the workbook was written in, the form that is read uses the default
            // ones, and values in other units carry their unit word in the text.
            EXPECT_EQ(form->units, DisplayUnits{}) << ctx;
            auto back = form->to_profile();
            ASSERT_TRUE(back) << ctx << ": " << back.error().front();
            // The comparison is against the profile as shown, not the original: display rounding
            // happens before writing, and only what the workbook adds to it counts as an error
            // here.
            expect_same_profile(*back, *accepted, ctx);
        }
    }
}

// ----- layout -----

TEST(SheetLayoutTest, MetricProfileHasTheFortyRowsUnitsAndValidations) {
    auto bytes = write_profile(rifle_308(), metric_mps_wind());
    ASSERT_TRUE(bytes) << bytes.error();
    auto book = read_workbook(*bytes);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->sheet_names(),
              std::vector<std::string>{"Profile"});  // a standard drag model has no curve
    const SheetData& s = book->sheets[0];
    // One header row plus the 40 fields.
    ASSERT_EQ(s.rows, 41u);
    EXPECT_EQ(s.cols, 4u);
    EXPECT_EQ(s.row(0), (std::vector<CellValue>{std::string("Field"), std::string("Value"),
                                                std::string("Unit"), std::string("Section")}));
    std::uint32_t r = 1;
    for (const ProfileField& f : kProfileFields) {
        EXPECT_EQ(s.at(r, 0), CellValue{std::string(f.label)}) << r;
        EXPECT_EQ(s.at(r, 3), CellValue{std::string(f.section)}) << r;
        ++r;
    }
    // Takes the row as a spreadsheet shows it, counted from 1, but the column from 0. So text(13,
    // 2) and s.at(12, 2) are the same cell, the unit of the zero distance.
    auto text = [&](std::uint32_t row, std::uint32_t col) { return cell_text(s.at(row - 1, col)); };
    // Zero distance in row 13: a number in m, with the decimals its 100 yd need (the form shows 91.4).
    EXPECT_EQ(s.at(12, 1), CellValue{91.44});
    EXPECT_EQ(text(13, 2), "m");
    EXPECT_EQ(text(12, 1), "Right");
    EXPECT_EQ(text(10, 2), "mm");
    EXPECT_EQ(text(15, 2), "mil");
    EXPECT_EQ(s.at(18, 1), CellValue{11.33980925});  // 175 gr in g (the form shows 11.34)
    // 0.308 in is 7.8232 mm, with all its decimals; the form would round it to 7.823.
    EXPECT_EQ(text(20, 1), "7.8232");
    EXPECT_EQ(text(20, 2), "mm");
    EXPECT_EQ(text(24, 2), "lb/in²");
    EXPECT_EQ(text(27, 2), "m/s/°C");
    EXPECT_EQ(text(31, 1), "90");
    // This unit cell is a hint for people, not a unit. The reader does not check the unit beside
    // "Wind from", so the text cannot make the row fail.
    EXPECT_EQ(text(31, 2), "° (from; 360 = from the target)");
    EXPECT_EQ(text(33, 2), "%");
    EXPECT_EQ(text(34, 2), "hPa");
    // No reticle, no custom model: empty cells.
    EXPECT_EQ(s.at(16, 1), CellValue{});
    EXPECT_EQ(s.at(22, 1), CellValue{});
}

// Has an independent library open the file, so a mistake shared by our writer and our reader
// cannot hide. It also shows what read_workbook is not asked about here: fonts, borders, column
// widths and validation rules.
TEST(SheetLayoutTest, OpenpyxlFindsTheSameSheetsRowsValuesFormatsAndRules) {
    const Profile p = custom_curve();
    auto bytes = write_profile(p, metric_mps_wind());
    ASSERT_TRUE(bytes) << bytes.error();
    test::ScratchDir dir;
    const auto file = dir.path() / "profile.xlsx";
    test::write_file(file, bytes->data(), bytes->size());
    // The script prints a single JSON object. Per sheet it holds the cell values, for filled cells
    // the bold flag, font colour and bottom border, and the validation rules keyed by the range
    // they cover, so a test can ask for "B13" directly.
    auto [status, output] = test::run_python(R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"names": wb.sheetnames, "sheets": {}}
for ws in wb.worksheets:
    rows = [[c.value for c in row] for row in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=ws.max_column)]
    fonts = {c.coordinate: [bool(c.font.b), c.font.color.rgb if c.font.color is not None and isinstance(c.font.color.rgb, str) else None, c.border.bottom.style]
             for row in ws.iter_rows() for c in row if c.value is not None}
    dvs = {str(dv.sqref): [dv.type, dv.formula1, dv.errorStyle, bool(dv.allow_blank), dv.errorTitle, dv.error, dv.prompt]
           for dv in ws.data_validations.dataValidation}
    widths = {k: v.width for k, v in ws.column_dimensions.items() if v.width}
    out["sheets"][ws.title] = {"rows": rows, "fonts": fonts, "dv": dvs, "widths": widths, "freeze": ws.freeze_panes}
print(json.dumps(out))
)",
                                             {file.string()});
    // Checked before parsing: after a failed run the output is an error text, and the JSON parser
    // would throw on it instead of showing it.
    ASSERT_EQ(status, 0) << output;
    const auto j = nlohmann::json::parse(output);
    EXPECT_EQ(j["names"], nlohmann::json::array({"Profile", "Drag curve"}));

    // Every cell openpyxl sees is the cell our reader sees.
    auto book = read_workbook(*bytes);
    ASSERT_TRUE(book);
    for (const auto& ours : book->sheets) {
        const auto& theirs = j["sheets"][ours.name]["rows"];
        // Sizes are asserted first because the loops index openpyxl's rows by our own counts.
        ASSERT_EQ(theirs.size(), ours.rows) << ours.name;
        for (std::uint32_t r = 0; r < ours.rows; ++r) {
            ASSERT_EQ(theirs[r].size(), ours.cols) << ours.name;
            for (std::uint32_t c = 0; c < ours.cols; ++c) {
                const CellValue& v = ours.at(r, c);
                const auto& t = theirs[r][c];
                const std::string where = ours.name + " " + cell_name(r, c);
                if (std::holds_alternative<std::monostate>(v)) {
                    EXPECT_TRUE(t.is_null()) << where;
                } else if (const auto* d = std::get_if<double>(&v)) {
                    ASSERT_TRUE(t.is_number()) << where;
                    // Exact equality is possible because both sides parse the same decimal text
                    // from the file, and Python prints a double with enough digits to restore it.
                    EXPECT_EQ(t.get<double>(), *d) << where;
                } else {
                    EXPECT_EQ(t, std::get<std::string>(v)) << where;
                }
            }
        }
    }
    // JSON rows count from 0 with the header included, so rows[16] is sheet row 17, the reticle.
    // The font and rule keys use the spreadsheet's own addresses.
    const auto& prof = j["sheets"]["Profile"];
    EXPECT_EQ(prof["rows"][1][1], "6.5 Creedmoor measured");
    EXPECT_EQ(prof["rows"][16][1], "Mil-XT");
    EXPECT_EQ(prof["rows"][21][1], "Custom");
    EXPECT_EQ(prof["rows"][22][1], "Hornady 140 ELD-M radar");
    EXPECT_EQ(prof["fonts"]["A1"], nlohmann::json::array({true, nullptr, "thin"}));
    EXPECT_EQ(prof["fonts"]["D2"], nlohmann::json::array({true, "FF6B747C", nullptr}));
    EXPECT_EQ(prof["fonts"]["A2"], nlohmann::json::array({false, nullptr, nullptr}));
    EXPECT_EQ(prof["fonts"]["B13"], nlohmann::json::array({false, nullptr, nullptr}));
    EXPECT_NEAR(prof["widths"]["A"].get<double>(), 26, 1);
    EXPECT_NEAR(prof["widths"]["B"].get<double>(), 26, 1);
    EXPECT_NEAR(prof["widths"]["C"].get<double>(), 12, 1);
    EXPECT_NEAR(prof["widths"]["D"].get<double>(), 14, 1);
    EXPECT_TRUE(prof["freeze"].is_null());
    const auto& dv = prof["dv"];
    // Unit lists only warn, so another unit can be typed; the reader then judges it and names the
    // row if it does not fit.
    EXPECT_EQ(dv["C13"],
              nlohmann::json::array({"list", "\"yd,m,ft\"", "warning", true, nullptr, nullptr, nullptr}));
    EXPECT_EQ(dv["B13"], nlohmann::json::array({"decimal", "-1000000000", "warning", true, "Not a number",
                                                "This field takes a number.", nullptr}));
    // A null error style means the default, stop: a choice outside the list is refused, and blank
    // is not allowed. Choices are strict because the reader accepts nothing but the listed words.
    EXPECT_EQ(dv["B12"],
              nlohmann::json::array({"list", "\"Right,Left\"", nullptr, false, nullptr, nullptr, nullptr}));
    EXPECT_EQ(dv["B22"][1], "\"G1,G7,G2,G5,G6,G8,GL,GS,RA4,GA,Custom\"");
    EXPECT_EQ(dv["C20"], nlohmann::json::array({"list", "\"in,mm,caliber,gauge\"", "warning", true, nullptr,
                                                nullptr, nullptr}));
    // Diameters may be stored as text, such as ".410" for a gauge or "1.0" for a caliber, and a
    // number rule would complain about these valid cells.
    EXPECT_FALSE(dv.contains("B20"));  // no number rule on the diameter
    EXPECT_FALSE(dv.contains("B2"));   // none on texts
    EXPECT_EQ(dv["B15"][0], "decimal");
    EXPECT_EQ(dv["B27"][0], "decimal");
    EXPECT_EQ(dv["B31"][0], "decimal");
    // 44 rules in total. A choice or fixed-unit field has one, on its value; a measured field has
    // two, on value and unit. Diameter has only its unit list, while sensitivity and wind
    // direction have only a number rule. A new field in the sheet changes this sum.
    EXPECT_EQ(dv.size(), 6u /*choices*/ + 5u /*fixed*/ + 2u * 15u /*measured*/ + 1u /*diameter*/ +
                             1u /*sens*/ + 1u /*wind from*/);

    const auto& curve = j["sheets"]["Drag curve"];
    EXPECT_EQ(curve["rows"][0], nlohmann::json::array({"Mach", "Cd"}));
    EXPECT_EQ(curve["rows"].size(), 6u);
    EXPECT_EQ(curve["rows"][5], nlohmann::json::array({2.5, 0.271234567}));
    EXPECT_EQ(curve["fonts"]["A1"], nlohmann::json::array({true, nullptr, "thin"}));
    EXPECT_TRUE(curve["dv"].empty());
    EXPECT_TRUE(curve["widths"].empty());
}

// Plays the part of a user with another spreadsheet program: values, a label's case and units are
// changed, then the file is saved again by that library and read.
TEST(SheetLayoutTest, AWorkbookEditedAndSavedByAnotherProgramIsRead) {
    auto bytes = write_profile(rifle_308(), DisplayUnits{});
    ASSERT_TRUE(bytes) << bytes.error();
    test::ScratchDir dir;
    const auto in = dir.path() / "in.xlsx";
    const auto out = dir.path() / "out.xlsx";
    test::write_file(in, bytes->data(), bytes->size());
    // The row insertion comes last, so the addresses above it still mean the written layout, where
    // B33 is the humidity. It moves the header to row 2 below an empty row, and the reader has to
    // find the fields there.
    auto [status, output] = test::run_python(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Profile"]
ws["B2"] = "Edited elsewhere"
ws["A10"] = "SIGHT HEIGHT"
ws["B10"] = 45
ws["C10"] = "mm"
ws["B12"] = "left"
ws["B13"] = 200
ws["C13"] = "m"
ws["B33"] = 7
ws.insert_rows(1)
wb.save(sys.argv[2])
)",
                                             {in.string(), out.string()});
    ASSERT_EQ(status, 0) << output;
    std::ifstream file(out, std::ios::binary);
    const std::string edited((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto form = read_form(edited);
    ASSERT_TRUE(form) << form.error().front();
    auto p = form->to_profile();
    ASSERT_TRUE(p) << p.error().front();
    EXPECT_EQ(p->name, "Edited elsewhere");
    EXPECT_DOUBLE_EQ(p->rifle.sight_height_m, 0.045);
    // The lower-case "left" arrives as a negative twist, and the 7 typed for humidity below as the
    // fraction 0.07.
    EXPECT_LT(p->rifle.twist_m, 0);
    EXPECT_DOUBLE_EQ(p->rifle.zero_distance_m, 200);
    EXPECT_DOUBLE_EQ(p->conditions.atmosphere.humidity, 0.07);
    EXPECT_EQ(p->bullet.drag_model, DragModelSetting::standard(DragModelSetting::Kind::G7));
}

TEST(SheetLayoutTest, DiameterCellsInGaugeAndCaliber) {
    // The expected value is a CellValue, so a case fixes the cell type as well as the content: the
    // text "12" and the number 12 are different results.
    struct Case {
        double bore_in;
        DiaUnit unit;
        CellValue value;
        const char* unit_text;
    };
    const std::vector<Case> cases{
        {0.410, DiaUnit::gauge, std::string(".410"), "gauge"},
        {0.729, DiaUnit::gauge, std::string("12"), "gauge"},
        {0.308, DiaUnit::gauge, 0.308, "in"},  // no gauge: inches instead
        {0.308, DiaUnit::caliber, 0.308, "caliber"},
        {1.0, DiaUnit::caliber, std::string("1.0"), "caliber"},  // a number would read back as .1 inch
        {0.308, DiaUnit::mm, 7.8232, "mm"},                      // the form shows 7.823
    };
    for (const auto& c : cases) {
        Profile p = rifle_308();
        p.bullet.diameter_m = c.bore_in * kInch;
        DisplayUnits u;
        u.diameter = c.unit;
        auto bytes = write_profile(p, u);
        ASSERT_TRUE(bytes);
        auto book = read_workbook(*bytes);
        ASSERT_TRUE(book);
        EXPECT_EQ(book->sheets[0].at(19, 1), c.value) << c.bore_in << " " << c.unit_text;
        EXPECT_EQ(book->sheets[0].at(19, 2), CellValue{std::string(c.unit_text)}) << c.bore_in;
        auto form = read_form(*bytes);
        ASSERT_TRUE(form) << form.error().front();
        ASSERT_TRUE(form->diameter_m().has_value()) << form->diameter;
        // Half a thousandth of an inch is allowed, since a gauge or caliber name gives the bore
        // only to a few decimals.
        EXPECT_NEAR(*form->diameter_m() / kInch, c.bore_in, 5e-4) << form->diameter;
    }
}

// Covers the conversion alone, from form text to cell text and unit. A bare number is in inches:
// 0.729 * 25.4 = 18.5166, written as "18.517". A bore with no gauge falls back to inches, and text
// that is no diameter passes through unchanged with the wanted unit.
TEST(SheetLayoutTest, DiameterCellRule) {
    ProfileForm form = ProfileForm::blank("x");
    form.diameter = "0.729";
    EXPECT_EQ(diameter_cell(form, DiaUnit::gauge), (DiameterCell{"12", DiaUnit::gauge}));
    EXPECT_EQ(diameter_cell(form, DiaUnit::mm), (DiameterCell{"18.517", DiaUnit::mm}));
    form.diameter = "0.308";
    EXPECT_EQ(diameter_cell(form, DiaUnit::gauge), (DiameterCell{"0.308", DiaUnit::in}));
    EXPECT_EQ(diameter_cell(form, DiaUnit::caliber), (DiameterCell{".308", DiaUnit::caliber}));
    form.diameter = "7.62 mm";
    EXPECT_EQ(diameter_cell(form, DiaUnit::in), (DiameterCell{"0.3", DiaUnit::in}));
    form.diameter = "thirty";
    EXPECT_EQ(diameter_cell(form, DiaUnit::mm), (DiameterCell{"thirty", DiaUnit::mm}));
}

TEST(SheetLayoutTest, NoReticleModelOrNoteReadsBackAsNone) {
    // The airgun profile leaves these values unset, so their cells are empty. Optional members
    // must come back unset rather than as empty strings, or a second comparison with the original
    // profile would fail.
    auto bytes = write_profile(airgun(), DisplayUnits{});
    ASSERT_TRUE(bytes);
    auto form = read_form(*bytes);
    ASSERT_TRUE(form) << form.error().front();
    EXPECT_FALSE(form->reticle.has_value());
    EXPECT_FALSE(form->custom_model.has_value());
    EXPECT_EQ(form->note, "");
    EXPECT_EQ(form->length, "");
    EXPECT_EQ(form->target_distance, "");
}

TEST(SheetLayoutTest, MetricWorkbookReadsIntoFirstUnitsWithUnitWords) {
    auto bytes = write_profile(rifle_308(), metric_mps_wind());
    ASSERT_TRUE(bytes);
    auto form = read_form(*bytes);
    ASSERT_TRUE(form) << form.error().front();
    EXPECT_EQ(form->units, DisplayUnits{});
    // A value in a unit other than the first keeps its unit word, otherwise 91.44 would be taken
    // for yards.
    EXPECT_EQ(form->zero_distance, "91.44 m");
    EXPECT_EQ(form->temperature, "10 °C");
    EXPECT_EQ(form->diameter, "7.8232 mm");
    // Sensitivity is converted instead of labelled: 0.5 / 1.8 / 0.3048 gives 0.911344 fps per °F
    // at six decimals.
    EXPECT_EQ(form->powder_sensitivity, num(6, 0.5 / 1.8 / 0.3048));
    EXPECT_EQ(form->wind_from, "90");
    EXPECT_EQ(form->click_value, "0.1");
}

// ----- reading hand-made workbooks -----

struct Row {
    std::string label;
    // The held type picks the cell type in book_of: a string makes a text cell, a double a number
    // cell.
    std::variant<std::string, double> value = std::string();
    std::string unit;
};

// Builds a workbook from plain rows, with one name needed per sheet. With the header, the first
// Row lands in sheet row 2, which is where the row numbers in the expected messages come from;
// without it, in row 1.
std::string book_of(const std::vector<std::vector<Row>>& sheets, const std::vector<std::string>& names,
                    bool header = true) {
    WorkbookPlan spec;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        SheetPlan& s = spec.add_sheet(names[i]);
        std::uint32_t r = 0;
        if (header) {
            s.text(0, 0, "Field");
            s.text(0, 1, "Value");
            r = 1;
        }
        for (const Row& row : sheets[i]) {
            s.text(r, 0, row.label);
            if (const auto* d = std::get_if<double>(&row.value)) {
                s.number(r, 1, *d);
            } else {
                s.text(r, 1, std::get<std::string>(row.value));
            }
            s.text(r, 2, row.unit);
            ++r;
        }
    }
    auto bytes = write_workbook(spec);
    EXPECT_TRUE(bytes);
    // This helper returns a value, so it cannot use ASSERT. A failed write is recorded by the
    // EXPECT above, and the empty string then makes the read fail too.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A successful read gives an empty list, so comparing the result with expected messages also fails
// when a bad workbook is accepted.
std::vector<std::string> problems(const std::string& bytes) {
    auto r = read_form(bytes);
    if (r) return {};
    return r.error();
}

TEST(SheetReadTest, LabelsInOtherCaseAndGunNoAreRead) {
    // Labels match without regard to case, and "Gun no" is accepted for "Gun #". A unit that was
    // written stays in the form text, as in "10 in", even when it is the first unit; with an empty
    // unit cell the number stands alone.
    auto form = read_form(book_of({{{"SIGHT HEIGHT", 1.5, ""},
                                    {"Gun no", std::string("A-7"), ""},
                                    {"twist, 1 TURN in", 10.0, "in"},
                                    {"target distance", 100.0, ""}}},
                                  {"Profile"}));
    ASSERT_TRUE(form) << form.error().front();
    EXPECT_EQ(form->sight_height, "1.5");
    EXPECT_EQ(form->gun_no, "A-7");
    EXPECT_EQ(form->twist, "10 in");
    EXPECT_EQ(form->target_distance, "100");  // a bare number: yards, the first distance unit
    EXPECT_EQ(form->zero_temperature, "");    // the zero conditions come only from the sheet
    EXPECT_EQ(form->drag_choice, DragChoice::G7);
    // The message uses the field's own spelling of the label, not the one typed, and quotes value
    // and unit as found.
    EXPECT_EQ(problems(book_of({{{"sight height", std::string("abc"), "furlong"}}}, {"Profile"})),
              std::vector<std::string>{
                  "row 2: Sight height \"abc\" in \"furlong\" is not a length value (in, mm)"});
}

TEST(SheetReadTest, RowMessagesAreCollectedInOrder) {
    struct Case {
        const char* what;
        std::vector<Row> rows;
        std::vector<std::string> messages;
    };
    // 26 harmless rows fill sheet rows 2 to 27, enough to push the tested row down to 28.
    // Repeating "Note" is no error, so these rows add no messages.
    std::vector<Row> filler(26, Row{"Note", std::string("x"), ""});
    // Places a row at a given sheet row by putting sheet_row - 2 filler rows before it: row 5
    // needs three, at rows 2, 3 and 4. The argument must lie between 2 and 28.
    auto at_row = [&](std::size_t sheet_row, Row r) {
        std::vector<Row> rows(filler.begin(), filler.begin() + static_cast<std::ptrdiff_t>(sheet_row - 2));
        rows.push_back(std::move(r));
        return rows;
    };
    const std::vector<Case> cases{
        {"field in row 5",
         at_row(5, {"Field", std::string("Value"), ""}),
         {"row 5: \"Field\" is not a profile field"}},
        {"furlong",
         at_row(28, {"Target distance", 100.0, "furlong"}),
         {"row 28: Target distance \"100\" in \"furlong\" is not a distance value (yd, m, ft)"}},
        {"twist R",
         at_row(12, {"Twist direction", std::string("R"), ""}),
         {"row 12: Twist direction must be one of Right, Left"}},
        {"sens fps",
         at_row(3, {"Powder sensitivity", 1.0, "fps"}),
         {"row 3: Powder sensitivity unit \"fps\" is not like fps/°F or m/s/°C"}},
        {"sens abc",
         at_row(3, {"Powder sensitivity", std::string("abc"), "fps/°F"}),
         {"row 3: Powder sensitivity unit \"fps/°F\" is not like fps/°F or m/s/°C"}},
        {"diameter",
         at_row(4, {"Diameter", std::string("big"), "in"}),
         {"row 4: Diameter \"big\" in \"in\" is not a diameter (in, mm, caliber, or a gauge: 10, 12, 16, 20, "
          "28, .410)"}},
        {"drag",
         at_row(2, {"Drag model", std::string("G9"), ""}),
         {"row 2: Drag model must be one of G1, G7, G2, G5, G6, G8, GL, GS, RA4, GA, Custom"}},
        {"several",
         {{"Weight", 175.0, "stone"},
          {"Bogus", std::string("1"), ""},
          {"Pressure is", std::string("high"), ""}},
         {"row 2: Weight \"175\" in \"stone\" is not a weight value (gr, g)",
          "row 3: \"Bogus\" is not a profile field", "row 4: Pressure is must be one of Station, Sea level"}},
        {"custom without curve",
         {{"Drag model", std::string("custom"), ""}},
         {"Drag model is Custom but there is no \"Drag curve\" sheet"}},
        {"only unknown labels",
         {{"Colour", std::string("red"), ""}},
         {"row 2: \"Colour\" is not a profile field",
          "no profile fields found (sheet \"Profile\", column A)"}},
    };
    // Whole lists are compared, so an extra message or a changed order fails. Row messages come in
    // sheet order, and messages about the workbook as a whole follow them.
    for (const auto& c : cases) EXPECT_EQ(problems(book_of({c.rows}, {"Profile"})), c.messages) << c.what;
}

TEST(SheetReadTest, ChoicesSensitivityAndTextsSetTheForm) {
    auto form = read_form(book_of({{{"Twist direction", std::string("left"), ""},
                                    {"Adjustment units", std::string("moa"), ""},
                                    {"Reticle plane", std::string("sfp"), ""},
                                    {"Pressure is", std::string("SEA LEVEL"), ""},
                                    {"Zero pressure is", std::string("sea level"), ""},
                                    {"Drag model", std::string("ra4"), ""},
                                    {"Powder sensitivity", 1.0, "m/s/°C"},
                                    {"Reticle", std::string("   "), ""},
                                    {"Custom model", std::string("  Radar 140  "), ""},
                                    {"Click value", 0.25, "mil"},
                                    {"Wind from", std::string("3:00"), "whatever"},
                                    {"Diameter", std::string(".410"), "gauge"},
                                    {"Zero temperature", 59.0, ""},
                                    {"Zero temperature", 15.0, "°C"}}},
                                  {"Profile"}));
    ASSERT_TRUE(form) << form.error().front();
    EXPECT_FALSE(form->twist_right);
    EXPECT_EQ(form->scope_units, AngleUnit::moa);  // only "Adjustment units" sets it, not the click unit
    EXPECT_EQ(form->focal_plane, FocalPlane::second);
    EXPECT_EQ(form->pressure_kind, PressureKind::sea_level);
    EXPECT_EQ(form->zero_pressure_kind, PressureKind::sea_level);
    EXPECT_EQ(form->drag_choice, DragChoice::RA4);
    // 1 / 1.8 / 0.3048 = 1.822689 at six decimals.
    EXPECT_EQ(form->powder_sensitivity, "1.822689");  // about 1.8227 fps per °F
    // Text values are trimmed, and one made only of spaces counts as not given. That is why the
    // reticle is unset while "  Radar 140  " keeps its inner space.
    EXPECT_FALSE(form->reticle.has_value());
    EXPECT_EQ(form->custom_model, std::optional<std::string>("Radar 140"));
    EXPECT_EQ(form->click_value, "0.25");
    EXPECT_EQ(form->wind_from, "3:00");
    EXPECT_EQ(form->diameter, ".410 gauge");
    EXPECT_EQ(form->zero_temperature, "15 °C");  // a later row wins
}

TEST(SheetReadTest, DragCurveSheet) {
    // Writes a Profile sheet that asks for a custom curve, with no header row, and puts the given
    // pairs on the curve sheet. A pair holding an empty CellValue writes nothing but still takes
    // up its row, so the row numbers in messages stay true.
    auto curve_book = [](std::vector<std::pair<CellValue, CellValue>> rows) {
        WorkbookPlan spec;
        SheetPlan& p = spec.add_sheet("Profile");
        p.text(0, 0, "Drag model");
        p.text(0, 1, "Custom");
        SheetPlan& c = spec.add_sheet("Drag curve");
        std::uint32_t r = 0;
        for (const auto& [a, b] : rows) {
            for (std::uint16_t col = 0; col < 2; ++col) {
                const CellValue& v = col == 0 ? a : b;
                if (const auto* d = std::get_if<double>(&v)) c.number(r, col, *d);
                if (const auto* s = std::get_if<std::string>(&v)) c.text(r, col, *s);
            }
            ++r;
        }
        auto bytes = write_workbook(spec);
        return std::string(bytes->begin(), bytes->end());
    };
    const CellValue none;
    // Rows without any number, such as the header, the blank row and the note, are skipped. "0,5"
    // with a decimal comma counts as a number, and the points keep their sheet order.
    auto form = read_form(curve_book({{std::string("Mach"), std::string("Cd")},
                                      {0.9, 0.25},
                                      {none, none},
                                      {std::string("note"), std::string("words")},
                                      {std::string("0,5"), 0.2}}));
    ASSERT_TRUE(form) << form.error().front();
    EXPECT_EQ(form->custom_points,
              (std::vector<std::pair<double, double>>{{0.9, 0.25}, {0.5, 0.2}}));  // unsorted

    EXPECT_EQ(problems(curve_book({{std::string("Mach"), std::string("Cd")}, {0.9, 0.25}})),
              std::vector<std::string>{"Drag curve: needs at least 2 points"});
    // One number beside a missing one is an error, not a note. Only that message appears because
    // the rows with 0.5 and 1.0 still supply the two points needed.
    EXPECT_EQ(
        problems(curve_book(
            {{std::string("Mach"), std::string("Cd")}, {0.5, 0.2}, {0.9, std::string("")}, {1.0, 0.3}})),
        std::vector<std::string>{"Drag curve row 3: Mach and Cd must be numbers"});
    // Row messages first, then the curve's.
    WorkbookPlan spec;
    SheetPlan& p = spec.add_sheet("Profile");
    p.text(0, 0, "Drag model");
    p.text(0, 1, "Custom");
    p.text(1, 0, "Twist direction");
    p.text(1, 1, "R");
    SheetPlan& c = spec.add_sheet("Drag curve");
    c.text(0, 0, "Mach");
    c.number(1, 0, 1.0);
    auto bytes = write_workbook(spec);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(problems(std::string(bytes->begin(), bytes->end())),
              (std::vector<std::string>{"row 2: Twist direction must be one of Right, Left",
                                        "Drag curve row 2: Mach and Cd must be numbers",
                                        "Drag curve: needs at least 2 points"}));
}

TEST(SheetReadTest, SheetChoice) {
    // A first sheet of another name holding profile rows is read.
    auto form = read_form(book_of({{{"Profile name", std::string("From Sheet1"), ""}}}, {"Sheet1"}));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->name, "From Sheet1");
    // "Profile" wins over an earlier sheet.
    form = read_form(
        book_of({{{"Profile name", std::string("first"), ""}}, {{"Profile name", std::string("named"), ""}}},
                {"Other", "Profile"}));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->name, "named");
    // The third argument leaves out the header, so this sheet is empty. The message speaks of
    // "Profile" even in the next case, where the only sheet is named differently.
    EXPECT_EQ(problems(book_of({{}}, {"Profile"}, false)),
              std::vector<std::string>{"no profile fields found (sheet \"Profile\", column A)"});
    // A sheet of unrelated content.
    EXPECT_EQ(problems(book_of({{{"Date", std::string("2026-03-07"), ""}}}, {"Shot log"}, false)),
              (std::vector<std::string>{"row 1: \"Date\" is not a profile field",
                                        "no profile fields found (sheet \"Profile\", column A)"}));
}

TEST(SheetReadTest, ASheetOverTheCapsIsNamedAsTooLarge) {
    // More cells than a profile workbook holds: one per row, with a label each.
    std::string rows;
    // One filled cell more than the cap, spread over as many rows. The expected message spells the
    // cap out as 100000, so it has to follow a change of kProfileCells.
    for (std::size_t r = 1; r <= kProfileCells + 1; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
    const std::string sheet = test::sheet_xml(rows);
    const std::string small = test::sheet_xml("<row r=\"1\"><c><v>1</v></c></row>");
    const std::string too_large = "is too large: the workbook holds more than 100000 cells";
    EXPECT_EQ(problems(test::make_zip(test::package({{"Profile", sheet}}))),
              std::vector<std::string>{"sheet \"Profile\" " + too_large});
    // The first sheet stands in for a missing "Profile"; it is named when it is the one too large.
    EXPECT_EQ(problems(test::make_zip(test::package({{"Sheet1", sheet}}))),
              std::vector<std::string>{"sheet \"Sheet1\" " + too_large});
    // A "Profile" sheet over the caps is named, not passed over for the first sheet.
    EXPECT_EQ(problems(test::make_zip(test::package({{"Notes", small}, {"Profile", sheet}}))),
              std::vector<std::string>{"sheet \"Profile\" " + too_large});
}

TEST(SheetReadTest, ManyProblemsListTheFirstTenThenCountTheRest) {
    std::vector<Row> rows;
    // 30,000 bad rows and the closing "no profile fields found" make 30,001 problems; ten are
    // listed, which leaves 29,991 for the count line.
    for (int i = 0; i < 30'000; ++i) rows.push_back({"Bogus", std::string("x"), ""});
    const auto got = problems(book_of({rows}, {"Profile"}));
    ASSERT_EQ(got.size(), 11u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(got[i], fmt::format("row {}: \"Bogus\" is not a profile field", i + 2));
    // The other 29,990 rows and "no profile fields found".
    EXPECT_EQ(got[10], "…and 29991 more");

    // Ten problems are listed as they are.
    rows.resize(9);
    const auto ten = problems(book_of({rows}, {"Profile"}));
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten.back(), "no profile fields found (sheet \"Profile\", column A)");
}

TEST(SheetReadTest, FarAwayCellsAndUncalculatedFormulasReadFine) {
    // XFD1048576 is the last cell an xlsx sheet can have. A grid sized by the used range would
    // need about 17 billion cells, so the reader has to work from the filled ones. The formula in
    // B2 has no stored result and reads as empty, not as 2 or an error.
    const std::string rows =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Profile name</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>Far</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Sight height</t></is></c>"
        "<c r=\"B2\"><f>1+1</f><v></v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Twist direction</t></is></c>"
        "<c r=\"B3\" t=\"inlineStr\"><is><t>Left</t></is></c></row>"
        "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>";
    // The first two rows hold the same point, and the expected curve contains it once. The third
    // lies at row 900000, so reading must not stop at the long gap.
    const std::string curve =
        "<row r=\"1\"><c r=\"A1\"><v>0.5</v></c><c r=\"B1\"><v>0.2</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>0.5</v></c><c r=\"B2\"><v>0.2</v></c></row>"
        "<row r=\"900000\"><c r=\"A900000\"><v>0.9</v></c><c r=\"B900000\"><v>0.3</v></c></row>"
        "<row r=\"1048576\"><c r=\"XFD1048576\" t=\"inlineStr\"><is><t>note</t></is></c></row>";
    auto form = read_form(test::make_zip(test::package({{"Profile", test::sheet_xml(rows)}})));
    ASSERT_TRUE(form) << form.error().front();
    EXPECT_EQ(form->name, "Far");
    EXPECT_EQ(form->sight_height, "");
    EXPECT_FALSE(form->twist_right);

    // A drag curve a million rows long with a stray note far right: its two points.
    const std::string custom =
        "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>Drag model</t></is></c>"
        "<c r=\"B4\" t=\"inlineStr\"><is><t>Custom</t></is></c></row>";
    std::string with_custom = rows;
    // The new row goes in before the last one to keep row numbers ascending. The search text has
    // to match the row tag exactly, since insert throws when given npos.
    with_custom.insert(with_custom.find("<row r=\"1048576\">"), custom);
    form = read_form(test::make_zip(
        test::package({{"Profile", test::sheet_xml(with_custom)}, {"Drag curve", test::sheet_xml(curve)}})));
    ASSERT_TRUE(form) << form.error().front();
    EXPECT_EQ(form->custom_points, (std::vector<std::pair<double, double>>{{0.5, 0.2}, {0.9, 0.3}}));
}

TEST(SheetReadTest, DamagedWorkbooksGiveOneClearMessage) {
    auto good = write_profile(rifle_308(), DisplayUnits{});
    ASSERT_TRUE(good);
    // Half of this file is used as the truncated case. A zip keeps its directory at the end, so
    // the cut copy cannot be opened as an archive at all.
    const std::string whole(good->begin(), good->end());
    const std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaa\">]>";
    const std::string profile_rows =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Profile name</t></is></c></row>";
    // 17 MiB of one repeated letter packs into a very small file, yet unpacks to far more than the
    // 4194304 bytes allowed for a sheet, so the limit has to apply to the unpacked size.
    const std::string bomb_rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                  std::string(17u << 20, 'a') + "</t></is></c></row>";
    const std::string huge_strings =
        std::string("<sst xmlns=\"") + test::kMainNs + "\">" + std::string(17u << 20, ' ') + "</sst>";
    // message_start holds only the beginning of the expected text; what follows it may be detail
    // from a lower layer.
    struct Case {
        const char* what;
        std::string bytes;
        std::string message_start;
    };
    // The scope of a message follows the damage: a bad archive or shared-strings part condemns the
    // whole file, an oversized sheet is named, and a sheet whose XML cannot be used counts as
    // absent.
    const std::vector<Case> cases{
        {"not a workbook", "Profile name,Tikka\n", "not a spreadsheet: "},
        {"truncated", whole.substr(0, whole.size() / 2), "not a spreadsheet: "},
        {"empty", "", "not a spreadsheet: the file is empty"},
        {"doctype", test::make_zip(test::package({{"Profile", doctype + test::sheet_xml(profile_rows)}})),
         "no sheet named \"Profile\""},
        {"huge shared strings",
         test::make_zip(test::package({{"Profile", test::sheet_xml(profile_rows)}}, huge_strings)),
         "not a spreadsheet: xl/sharedStrings.xml is larger than"},
        {"bomb beyond the cap", test::make_zip(test::package({{"Profile", test::sheet_xml(bomb_rows)}})),
         "sheet \"Profile\" is too large: xl/worksheets/sheet1.xml is larger than 4194304 bytes when "
         "unpacked"},
        {"text in a number cell",
         test::make_zip(
             test::package({{"Profile", test::sheet_xml("<row r=\"2\"><c r=\"B2\"><v>abc</v></c></row>")}})),
         "no sheet named \"Profile\""},
    };
    for (const auto& c : cases) {
        auto msgs = problems(c.bytes);
        // Exactly one message is wanted; a reader that carried on after the damage would add
        // follow-up complaints such as missing fields.
        ASSERT_EQ(msgs.size(), 1u) << c.what;
        EXPECT_EQ(msgs[0].rfind(c.message_start, 0), 0u) << c.what << ": " << msgs[0];
    }
    // Text where a number belongs in a well-formed workbook: the row's message.
    EXPECT_EQ(problems(book_of({{{"Zero distance", std::string("a hundred"), "yd"}}}, {"Profile"})),
              std::vector<std::string>{
                  "row 2: Zero distance \"a hundred\" in \"yd\" is not a distance value (yd, m, ft)"});
}

TEST(SheetCellTextTest, EveryKindOfCell) {
    // The check compares cell_text only; display_text merely labels a failure.
    auto check = [](const CellValue& cell, const std::string& text) {
        EXPECT_EQ(cell_text(cell), text) << display_text(cell);
    };
    check(CellValue{}, "");
    check(100.0, "100");
    // Whole numbers have no decimal point, sums lose their binary noise, as 0.1 + 0.2 gives "0.3",
    // and large values are written out without an exponent, so a cell's text can serve directly as
    // form text.
    check(-42.0, "-42");
    check(-0.0, "0");
    check(1.5, "1.5");
    check(0.1 + 0.2, "0.3");
    check(1.23456789012, "1.23456789");
    check(-0.0000000001, "-0");
    check(1e20, "100000000000000000000");
    check(std::string("  spaced \t"), "spaced");
    check(true, "Yes");
    check(false, "No");
    DateTimeCell date;
    // A date cell is shown as its serial number; the .5 is the time of day, noon.
    date.serial = 46088.5;
    check(date, "46088.5");
    check(ErrorCell{"#DIV/0!"}, "#DIV/0!");
}

TEST(SheetWriteTest, WritingLeavesNothingBehindAndFailuresUseTheWritersWords) {
    test::ScratchDir dir;
    std::optional<std::string> old;
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv.
    if (const char* t = std::getenv("TMPDIR")) old = t;
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    Profile p = rifle_308();
    auto ok = write_profile(p, metric_mps_wind());
    // 40,000 characters are more than the 32,767 a cell can hold, so this write has to fail, and
    // the limit must appear in the error text.
    p.note = std::string(40000, 'n');  // longer than a cell holds
    auto bad = write_profile(p, metric_mps_wind());
    // Starts with the zip signature but has no archive behind it, so the read gets past a check of
    // the first bytes before it fails.
    auto read = read_form(std::string("PK\x03\x04 broken"));
    // Restored before the first assertion. ASSERT_FALSE returns from the test when it fails, and
    // later tests in this process would then inherit the changed TMPDIR.
    if (old) {
        ::setenv("TMPDIR", old->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_TRUE(ok);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("spreadsheet: ", 0), 0u) << bad.error();
    EXPECT_NE(bad.error().find("32,767"), std::string::npos) << bad.error();
    EXPECT_FALSE(read);
    // Covers the successful write, the failed write and the failed read together: none of the
    // three may leave a temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace vesk::api::sheet
