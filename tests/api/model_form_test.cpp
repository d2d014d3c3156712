// The model form: its texts, the inputs it makes, the cached solve, unit switching, pasting, filling from the
// bullet list, the result line and interpolation.

#include "api/model_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "engine/drag.h"
#include "tests/support/units.h"

namespace vesk::api {
namespace {

using ::vesk::test::metric_but_diameter;

// A text that cannot be read often becomes NaN in the inputs. NaN equals nothing, not even itself,
// so the tests ask std::isnan instead of comparing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Kilograms in one grain: 175 * kGrain is about 0.01134 kg.
constexpr double kGrain = 6.479891e-5;
constexpr double kInch = 0.0254;
// Metres per second in one foot per second: 2800 * kFps is 853.44 m/s.
constexpr double kFps = 0.3048;

TEST(ModelDraftNew, WeightAndDiameterTexts) {
    struct Case {
        std::optional<double> weight;
        std::optional<double> diameter;
        std::string weight_text;
        std::string diameter_text;
    };
    // 0.0113 kg is 174.39 grains and shows as 174.4. Zero, negative, infinite, NaN and absent
    // values all leave the text empty, so the form never opens with a size that makes no sense.
    const std::vector<Case> cases = {
        {0.0113, 0.308 * kInch, "174.4", "0.308"}, {-1, 0, "", ""}, {0, kNaN, "", ""}, {kInf, -kInf, "", ""},
        {std::nullopt, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        const ModelDraft d = ModelDraft::blank(DisplayUnits{}, c.weight, c.diameter);
        EXPECT_EQ(d.weight_text, c.weight_text);
        EXPECT_EQ(d.diameter_text, c.diameter_text);
    }
    EXPECT_EQ(ModelDraft::blank(metric_but_diameter(), 0.0113, 0.00782).weight_text, "11.3");
    EXPECT_EQ(ModelDraft::blank(metric_but_diameter(), 0.0113, 0.00782).diameter_text, "7.82");
}

TEST(ModelDraftNew, StartingState) {
    const ModelDraft d = ModelDraft::blank(DisplayUnits{});
    // The order is temperature, pressure, humidity in percent, altitude. The metric texts below
    // are the same standard air, 15 degrees and 1013.25.
    EXPECT_EQ(d.air_texts, (std::array<std::string, 4>{"59", "29.92", "0", "0"}));
    // One empty row for the bands and two for the readings; a Cd curve starts with no row.
    EXPECT_EQ(d.bc_rows, std::vector<TextRow>(1));
    EXPECT_EQ(d.reading_rows, std::vector<TextRow>(2));
    EXPECT_TRUE(d.cd_rows.empty());
    EXPECT_EQ(d.rt_r_text, "1");
    EXPECT_EQ(d.nose_kind, NoseKind::Tangent);
    EXPECT_EQ(d.tab, ModelTab::BandedBc);
    EXPECT_TRUE(d.bcs_on_g7);
    EXPECT_EQ(d.reference(), "G7");
    EXPECT_TRUE(d.name_text.empty());
    EXPECT_FALSE(d.editing_name || d.paste_text || d.filled_from || d.solve_cache);

    EXPECT_EQ(ModelDraft::blank(metric_but_diameter()).air_texts,
              (std::array<std::string, 4>{"15", "1013.25", "0", "0"}));
    DisplayUnits mmhg;
    mmhg.pressure = PressUnit::mmhg;
    EXPECT_EQ(ModelDraft::blank(mmhg).air_texts[1], "760");
}

TEST(ModelDraftNew, AirTexts) {
    // The humidity is a fraction in the model and a whole percentage in the form, so 0.456 shows
    // as 46. The unusable temperature and pressure become blank instead of a number.
    EXPECT_EQ(ModelDraft::air_text(ModelAir{kNaN, -1, 0.456, 100}, metric_but_diameter()),
              (std::array<std::string, 4>{"", "", "46", "100"}));
    // 273.15 K is 32 degrees Fahrenheit and 304.8 m is 1000 ft. A pressure of zero counts as
    // unset.
    EXPECT_EQ(ModelDraft::air_text(ModelAir{273.15, 0, 1, 304.8}, DisplayUnits{}),
              (std::array<std::string, 4>{"32", "", "100", "1000"}));
}

// Wraps the inputs without solving them, so fitted and curve stay empty until a test fills them
// in.
BulletModel model_of(ModelInputs inputs, std::string name = "Match") {
    BulletModel m;
    m.name = std::move(name);
    m.inputs = std::move(inputs);
    return m;
}

TEST(ModelDraftFromModel, ReferenceFlag) {
    // Only g1, in either case and with nothing around it, turns the flag off. An unknown name and
    // " G1" with its blank both count as G7.
    for (const auto& [ref, g7] : std::vector<std::pair<std::string, bool>>{
             {"g1", false}, {"G1", false}, {"G7", true}, {"GA", true}, {" G1", true}}) {
        const ModelDraft d = ModelDraft::from_model(model_of(BandedBc{ref, 0.01, 0.007, {}}), DisplayUnits{});
        EXPECT_EQ(d.bcs_on_g7, g7) << ref;
    }
}

TEST(ModelDraftFromModel, TextsByKind) {
    // A band holds the velocity first and the BC second, while a row of the form shows the BC
    // first. The NaN velocity leaves its cell blank but the row stays, so the BC beside it is not
    // lost.
    const ModelDraft banded = ModelDraft::from_model(
        model_of(BandedBc{"G7", 175 * kGrain, 0.308 * kInch, {{2800 * kFps, 0.315}, {kNaN, 0.3}}}),
        DisplayUnits{});
    EXPECT_EQ(banded.tab, ModelTab::BandedBc);
    EXPECT_EQ(banded.name_text, "Match");
    // Set only for a draft made from a model; a blank draft leaves it empty.
    EXPECT_EQ(banded.editing_name, "Match");
    EXPECT_EQ(banded.weight_text, "175");
    EXPECT_EQ(banded.diameter_text, "0.308");
    EXPECT_EQ(banded.bc_rows, (std::vector<TextRow>{{"0.315", "2800"}, {"0.3", ""}}));

    // 100000 Pa shows as 1000 and 0.3 as 30 percent. In the readings a distance of 0 is a real
    // value and is shown, while a velocity of 0 is not and gives a blank cell. Distances are
    // rounded to whole units, so 300.4 becomes 300.
    const ModelDraft chrono = ModelDraft::from_model(
        model_of(
            Chronograph{"G1", 10e-3, 7.82e-3, ModelAir{288.15, 100000, 0.3, 250}, {{0, 850}, {300.4, 0}}}),
        metric_but_diameter());
    EXPECT_EQ(chrono.tab, ModelTab::Chronograph);
    EXPECT_FALSE(chrono.bcs_on_g7);
    EXPECT_EQ(chrono.weight_text, "10");
    EXPECT_EQ(chrono.diameter_text, "7.82");
    EXPECT_EQ(chrono.air_texts, (std::array<std::string, 4>{"15", "1000", "30", "250"}));
    EXPECT_EQ(chrono.reading_rows, (std::vector<TextRow>{{"0", "850"}, {"300", ""}}));

    const ModelDraft curve =
        ModelDraft::from_model(model_of(CdCurve{{{0.5, 0.12345}, {1.23456, 0.4}}}), DisplayUnits{});
    EXPECT_EQ(curve.tab, ModelTab::CdCurve);
    // Mach numbers are cut to three decimals and Cd values to four, with closing zeros dropped:
    // 1.23456 gives 1.235 and 0.4 stays 0.4.
    EXPECT_EQ(curve.cd_rows, (std::vector<TextRow>{{"0.5", "0.1235"}, {"1.235", "0.4"}}));
    EXPECT_TRUE(curve.weight_text.empty());
    EXPECT_EQ(curve.bc_rows, std::vector<TextRow>(1));  // the rest as a new form has it
    EXPECT_TRUE(curve.bcs_on_g7);

    ShapeInputs s;
    // A mass of zero means no weight and gives an empty text, while the boat tail of zero below is
    // a valid length and shows as 0.
    s.mass_kg = 0;
    s.diameter_m = 0.308 * kInch;
    s.length_m = 1.3 * kInch;
    s.nose_m = 0.7 * kInch;
    s.boattail_m = 0;
    s.base_m = 0.308 * kInch;
    s.meplat_m = 0.06 * kInch;
    s.nose = NoseKind::Hybrid;
    s.rt_r = 0.755;
    const ModelDraft shape = ModelDraft::from_model(model_of(s), DisplayUnits{});
    EXPECT_EQ(shape.tab, ModelTab::Shape);
    EXPECT_EQ(shape.weight_text, "");
    EXPECT_EQ(shape.length_text, "1.3");
    EXPECT_EQ(shape.nose_length_text, "0.7");
    EXPECT_EQ(shape.boat_tail_text, "0");
    EXPECT_EQ(shape.base_text, "0.308");
    EXPECT_EQ(shape.meplat_text, "0.06");
    // Two decimals: 0.755 is shown as 0.76.
    EXPECT_EQ(shape.rt_r_text, "0.76");
    EXPECT_EQ(shape.nose_kind, NoseKind::Hybrid);
}

TEST(ModelDraftInputs, ByTab) {
    ModelDraft d = ModelDraft::blank(DisplayUnits{});
    d.weight_text = "175";
    d.diameter_text = "0.308";
    // The second row holds only white space and is dropped. The third is kept although its BC
    // cannot be read, so that the fault stays visible as NaN. Its velocity names its own unit and
    // is read as 900 m/s, not as feet per second.
    d.bc_rows = {{"0.315", "2800"}, {" ", "\t"}, {"abc", "900 m/s"}};
    const auto banded = std::get<BandedBc>(d.inputs());
    EXPECT_EQ(banded.reference, "G7");
    EXPECT_DOUBLE_EQ(banded.mass_kg, 175 * kGrain);
    EXPECT_DOUBLE_EQ(banded.diameter_m, 0.308 * kInch);
    ASSERT_EQ(banded.bands.size(), 2u);  // blank row left out
    EXPECT_DOUBLE_EQ(banded.bands[0].velocity_mps, 2800 * kFps);
    EXPECT_TRUE(std::isnan(banded.bands[1].bc));
    EXPECT_DOUBLE_EQ(banded.bands[1].velocity_mps, 900);

    d.tab = ModelTab::Chronograph;
    d.bcs_on_g7 = false;
    // A blank temperature becomes NaN because no value can be assumed, while a blank altitude
    // counts as 0.
    d.air_texts = {"", "29.92", "50", ""};
    d.reading_rows = {{"0", "2700"}, {"", ""}, {"100", "x"}};
    const auto chrono = std::get<Chronograph>(d.inputs());
    EXPECT_EQ(chrono.reference, "G1");
    EXPECT_TRUE(std::isnan(chrono.air.temperature_k));
    EXPECT_NEAR(chrono.air.pressure_pa, 29.92 * 3386.389, 1e-6);
    EXPECT_EQ(chrono.air.humidity, 0.5);
    EXPECT_EQ(chrono.air.altitude_m, 0.0);
    ASSERT_EQ(chrono.readings.size(), 2u);
    // 100 yards are 91.44 m. The unreadable velocity beside it becomes NaN and the reading stays
    // in the list.
    EXPECT_DOUBLE_EQ(chrono.readings[1].distance_m, 91.44);
    EXPECT_TRUE(std::isnan(chrono.readings[1].velocity_mps));

    d.tab = ModelTab::CdCurve;
    // A decimal comma is read like a point, so "0,5" is Mach 0.5.
    d.cd_rows = {{"0,5", "0.2"}, {"", ""}};
    EXPECT_EQ(std::get<CdCurve>(d.inputs()).points, (std::vector<engine::MachCd>{{0.5, 0.2}}));

    d.tab = ModelTab::Shape;
    // On this tab the weight is optional: an unreadable one gives 0, where the banded tab gives
    // NaN and the solve then asks for the weight.
    d.weight_text = "heavy";
    d.length_text = "1.3";
    d.nose_length_text = "";
    d.rt_r_text = "x";
    const auto shape = std::get<ShapeInputs>(d.inputs());
    EXPECT_EQ(shape.mass_kg, 0.0);
    EXPECT_DOUBLE_EQ(shape.length_m, 1.3 * kInch);
    // A blank nose length is NaN, since the shape needs it. The other blanks get a default: no
    // boat tail, a base as wide as the bullet and a meplat of 0.
    EXPECT_TRUE(std::isnan(shape.nose_m));
    EXPECT_EQ(shape.boattail_m, 0.0);
    EXPECT_EQ(shape.base_m, shape.diameter_m);
    EXPECT_EQ(shape.meplat_m, 0.0);
    EXPECT_TRUE(std::isnan(shape.rt_r));
    // The default is for a blank text only. One that cannot be read gives NaN instead of passing
    // for a flat base.
    d.base_text = "y";
    EXPECT_TRUE(std::isnan(std::get<ShapeInputs>(d.inputs()).base_m));
}

TEST(ModelDraftSolve, CachesUntilTheNameOrInputsChange) {
    ModelDraft d = ModelDraft::blank(DisplayUnits{}, 175 * kGrain, 0.308 * kInch);
    d.bc_rows = {{"0.31", "2800"}};
    ASSERT_TRUE(d.solve());
    EXPECT_EQ(d.solve()->name, "model");  // a blank name solves as "model"
    // Mark the cached model: a hit gives the mark back, a new solve replaces it.
    d.solve_cache->result->name = "from the cache";
    EXPECT_EQ(d.solve()->name, "from the cache");
    // The cache compares the numbers read from the texts, so a different spelling of 0.31 does not
    // cause a new solve.
    d.bc_rows[0][0] = "0.310";  // same number
    EXPECT_EQ(d.solve()->name, "from the cache");

    // The mark is gone, which shows that a changed name alone causes a new solve.
    d.name_text = "  Match ";
    EXPECT_EQ(d.solve()->name, "Match");  // passed with its blanks, trimmed by the solve
    // The cache keeps the name as typed, not the trimmed one of the result.
    EXPECT_EQ(d.solve_cache->name_text, "  Match ");

    d.solve_cache->result->name = "from the cache";
    // Inputs that hold a NaN are unequal even to themselves, so the cache cannot hit and the solve
    // runs each time. The planted message further down must therefore be replaced by the real one.
    d.weight_text = "abc";  // NaN never matches
    EXPECT_FALSE(d.solve());
    EXPECT_EQ(d.solve().error(), (ModelMessages{"Enter the bullet weight."}));
    d.solve_cache->result = std::unexpected(ModelMessages{"marked"});
    EXPECT_EQ(d.solve().error(), (ModelMessages{"Enter the bullet weight."}));
}

TEST(ModelDraftSolve, NameWithAControlCharacterIsRefused) {
    ModelDraft d = ModelDraft::blank(DisplayUnits{}, 175 * kGrain, 0.308 * kInch);
    d.bc_rows = {{"0.31", "2800"}};
    // The length of 10 is needed: five letters, the NUL and four more characters. Without it the
    // string would end at the NUL.
    d.name_text = std::string("Match\0 175", 10);
    EXPECT_EQ(d.solve().error(), (ModelMessages{"The model name holds a control character."}));
    d.name_text = "Match\x1b[2J";
    EXPECT_EQ(d.solve().error(), (ModelMessages{"The model name holds a control character."}));
    d.name_text = "\tMatch 175\n";  // white space around the name is trimmed
    ASSERT_TRUE(d.solve());
    EXPECT_EQ(d.solve()->name, "Match 175");

    // An older model library is held to the same rule, naming the field.
    const auto library = library_from_json(
        R"({"version": 1, "models": [{"version": 1, "name": "Match\u0000", "inputs": {"kind": "cd_curve",
           "points": [[0.5, 0.2], [1.0, 0.3]]}, "curve": []}]})");
    ASSERT_FALSE(library);
    // The column is left out of the comparison; the field, the character and the line are what
    // count.
    EXPECT_TRUE(library.error().text().starts_with("`name` holds a control character (U+0000) at line 1"))
        << library.error().text();
}

TEST(ModelDraftCycle, RewritesReadableTextsOnly) {
    ModelDraft d = ModelDraft::blank(DisplayUnits{});
    // "far" is no distance and must be left as typed when the unit changes.
    d.reading_rows = {{"100", "2700"}, {"far", ""}};
    d.cycle(Quantity::Distance);
    EXPECT_EQ(d.display_units.distance, DistUnit::m);
    // 100 yd are 91.44 m, shown as 91. Only the distance column is rewritten; the velocity beside
    // it belongs to another quantity.
    EXPECT_EQ(d.reading_rows, (std::vector<TextRow>{{"91", "2700"}, {"far", ""}}));
    d.cycle(Quantity::Distance);
    // Each step converts the text shown, not a stored exact value: 91 m are 298.56 ft, shown as
    // 299, and 299 ft are 99.67 yd, which round back to 100. Repeated switching can therefore move
    // a number a little.
    EXPECT_EQ(d.reading_rows[0][0], "299");
    d.cycle(Quantity::Distance);
    EXPECT_EQ(d.display_units.distance, DistUnit::yd);
    EXPECT_EQ(d.reading_rows[0][0], "100");

    // A copy taken before the wind unit changes. Readings and air must come out the same, as none
    // of them is a wind speed.
    const ModelDraft before = d;
    d.cycle(Quantity::Wind);
    EXPECT_EQ(d.display_units.wind, WindUnit::kmh);
    ModelDraft only_units = before;
    only_units.display_units = d.display_units;
    EXPECT_EQ(d.reading_rows, only_units.reading_rows);
    EXPECT_EQ(d.air_texts, only_units.air_texts);

    d.weight_text = "175";
    // A text with its own unit is read in that unit and written back without it: 0.308 in becomes
    // 7.8232.
    d.diameter_text = "0.308 in";
    d.base_text = "";
    d.bc_rows = {{"0.3", "2800"}};
    d.cycle(Quantity::Weight);
    d.cycle(Quantity::Length);
    d.cycle(Quantity::Velocity);
    d.cycle(Quantity::Temperature);
    d.cycle(Quantity::Pressure);
    d.cycle(Quantity::Altitude);
    EXPECT_EQ(d.weight_text, "11.3");
    EXPECT_EQ(d.diameter_text, "7.8232");
    EXPECT_EQ(d.base_text, "");
    EXPECT_EQ(d.bc_rows, (std::vector<TextRow>{{"0.3", "853"}}));
    EXPECT_EQ(d.reading_rows[0][1], "823");
    // 1013.21 and not 1013.25, because the shown 29.92 inHg is converted, not the standard
    // pressure behind it.
    EXPECT_EQ(d.air_texts, (std::array<std::string, 4>{"15", "1013.21", "0", "0"}));
    // The wind unit was moved on earlier and the distance unit went full circle, so both differ
    // from the plain metric set.
    DisplayUnits expected = metric_but_diameter();
    expected.wind = WindUnit::kmh;
    expected.distance = DistUnit::yd;
    EXPECT_EQ(d.display_units, expected);
}

// One pasted text with the number of rows it should give. rows is not looked at when count is 0.
struct PasteCase {
    const char* what;
    std::string text;
    std::size_t count;
    std::vector<TextRow> rows;
};

// GoogleTest finds this by its name and the argument's type and prints the label; without it a
// failing case would be shown as raw bytes.
void PrintTo(const PasteCase& c, std::ostream* os) {
    *os << c.what;
}

class TakePaste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(TakePaste, ReadsMachCdRows) {
    const PasteCase& c = GetParam();
    ModelDraft d = ModelDraft::blank(DisplayUnits{});
    // A row from before the paste: a paste that gives rows must replace it, and one that gives
    // none must leave it alone.
    d.cd_rows = {{"9", "9"}};
    EXPECT_EQ(d.take_paste(c.text), c.count) << c.what;
    const std::vector<TextRow> unchanged = {{"9", "9"}};
    EXPECT_EQ(d.cd_rows, c.count == 0 ? unchanged : c.rows) << c.what;
}

// The comma is the hard case, as it can part two numbers or stand for a decimal point. With
// another separator in the line it is a decimal comma, so "0,50 0,1250" is 0.5 and 0.125. Alone it
// separates, so "0,5" gives the row 0 and 5. In "0.5, 0.125" the points already mark the decimals.
// Lines without two numbers, such as a header, are skipped and not counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakePaste,
    ::testing::Values(
        PasteCase{
            "header and tabs", "Mach\tCd\n0.5\t0.125\n0.8\t0.1262", 2, {{"0.5", "0.125"}, {"0.8", "0.1262"}}},
        PasteCase{"two blanks", "0.50  0.1250\n", 1, {{"0.5", "0.125"}}},
        PasteCase{"semicolon", "0.50;0.1250", 1, {{"0.5", "0.125"}}},
        PasteCase{"comma", "0.50,0.1250\r\n", 1, {{"0.5", "0.125"}}},
        PasteCase{"decimal commas", "0,50 0,1250", 1, {{"0.5", "0.125"}}},
        PasteCase{"tabs and decimal commas",
                  "Mach\tCd\n0,5\t0,119\n0,9\t0,2\n",
                  2,
                  {{"0.5", "0.119"}, {"0.9", "0.2"}}},
        PasteCase{
            "semicolons and decimal commas", "0,5;0,119\r\n1,2;0,31", 2, {{"0.5", "0.119"}, {"1.2", "0.31"}}},
        PasteCase{"tab after a blank", "0.5 \t0.119", 1, {{"0.5", "0.119"}}},
        PasteCase{"comma and blank", "0.5, 0.125", 1, {{"0.5", "0.125"}}},
        PasteCase{"single number with a decimal comma", "0,5", 1, {{"0", "5"}}},
        PasteCase{"extra pieces ignored", "1.2 0.4 x y\n", 1, {{"1.2", "0.4"}}},
        PasteCase{"rounded like the form", "0.12345 0.123456", 1, {{"0.123", "0.1235"}}},
        PasteCase{"single number", "0.5\n", 0, {}}, PasteCase{"words", "Mach Cd\nfoo bar\n\n", 0, {}},
        PasteCase{"nothing", "", 0, {}}));

TEST(ModelDraftApplyBullet, FillsTheShape) {
    const std::vector<Bullet> all = parse_bullets(bullet_list_text());
    // Throws for an unknown part number, so a changed bullet list fails the test instead of
    // filling the form from nothing.
    const auto find = [&](std::string_view part) {
        for (const Bullet& b : all) {
            if (b.part_number == part) return b;
        }
        throw std::runtime_error("missing");
    };
    ModelDraft d = ModelDraft::blank(DisplayUnits{});
    d.apply_bullet(find("20304"));
    EXPECT_EQ(d.weight_text, "40");
    EXPECT_EQ(d.diameter_text, "0.204");
    EXPECT_EQ(d.length_text, "0.68");
    EXPECT_EQ(d.nose_length_text, "0.411");
    EXPECT_EQ(d.boat_tail_text, "0.11");
    EXPECT_EQ(d.base_text, "0.175");
    EXPECT_EQ(d.meplat_text, "0.0408");
    EXPECT_EQ(d.nose_kind, NoseKind::Tangent);
    // The ratio follows the nose kind: 1 for a tangent nose here, 0.5 for the secant and 0.75 for
    // the hybrid one below.
    EXPECT_EQ(d.rt_r_text, "1");
    EXPECT_EQ(d.name_text, "Berger 20 Cal 40 gr BT Varmint");
    EXPECT_EQ(d.filled_from, "Berger 20 Cal 40 gr BT Varmint");
    EXPECT_EQ(d.tab, ModelTab::Shape);
    // The filled texts must be enough for a solve without further typing.
    ASSERT_TRUE(d.solve());

    // A flat base without a published weight: the weight stays, boat tail and base go blank.
    d.name_text = "Mine";
    d.apply_bullet(find("24407"));
    // Still the 40 grains of the bullet applied before, as this one gives no weight to replace it.
    EXPECT_EQ(d.weight_text, "40");
    EXPECT_EQ(d.boat_tail_text, "");
    EXPECT_EQ(d.base_text, "");
    // A name the user typed is kept, while filled_from moves on to the new bullet.
    EXPECT_EQ(d.name_text, "Mine");
    EXPECT_EQ(d.filled_from, "Berger 6 mm BR COLUMN Target");
    // The blank boat tail and base turn into a flat base when the inputs are made.
    const auto shape = std::get<ShapeInputs>(d.inputs());
    EXPECT_EQ(shape.boattail_m, 0.0);
    EXPECT_EQ(shape.base_m, shape.diameter_m);

    ModelDraft mm = ModelDraft::blank(metric_but_diameter());
    mm.apply_bullet(find("22418"));
    EXPECT_EQ(mm.weight_text, "4.5");
    // The list's 0.224 in are 5.6896 mm, shown with all four decimals.
    EXPECT_EQ(mm.diameter_text, "5.6896");
    EXPECT_EQ(mm.nose_kind, NoseKind::Secant);
    EXPECT_EQ(mm.rt_r_text, "0.5");
    ModelDraft hybrid = ModelDraft::blank(metric_but_diameter());
    hybrid.apply_bullet(find("22485"));
    EXPECT_EQ(hybrid.rt_r_text, "0.75");
}

TEST(ResultLine, BandedBc) {
    // The form factor is the sectional density divided by the BC. 175 grains are 0.025 lb, and
    // 0.025 / 0.308^2 is 0.2635; divided by 0.315 that gives 0.84, by 0.300 it gives 0.88.
    const BandedBc fast_first{
        "g7", 175 * kGrain, 0.308 * kInch, {{2800 * kFps, 0.315}, {1600 * kFps, 0.300}}};
    // The bands in the other order must give the same line, which starts from the fastest band
    // however they were typed.
    BandedBc slow_first = fast_first;
    std::swap(slow_first.bands[0], slow_first.bands[1]);
    for (const BandedBc& b : {fast_first, slow_first}) {
        EXPECT_EQ(result_line(model_of(b), DisplayUnits{}),
                  "Form factor on G7: 0.84 above 2800 fps, rising to 0.88 at 1600 fps.");
    }
    BandedBc falling = fast_first;
    // A BC that goes up means a form factor that goes down: 0.2635 / 0.33 is 0.80.
    falling.bands[1].bc = 0.33;
    EXPECT_EQ(result_line(model_of(falling), metric_but_diameter()),
              "Form factor on G7: 0.84 above 853 m/s, falling to 0.80 at 488 m/s.");
    BandedBc one = fast_first;
    // With a single band there is no trend to tell, so the velocities are left out; with none the
    // line is empty.
    one.bands.resize(1);
    EXPECT_EQ(result_line(model_of(one), DisplayUnits{}), "Form factor on G7: 0.84.");
    one.bands.clear();
    EXPECT_EQ(result_line(model_of(one), DisplayUnits{}), "");
    BandedBc nan = fast_first;
    nan.bands.push_back({kNaN, 0.3});  // never undefined: NaN sorts to one end
    EXPECT_FALSE(result_line(model_of(nan), DisplayUnits{}).empty());
}

TEST(ResultLine, OtherKinds) {
    BulletModel chrono = model_of(Chronograph{"g7", 0.01, 0.007, {}, {{0, 800}, {100, 780}, {200, 760}}});
    // The line lists the fitted values, not the readings, so an unsolved model has nothing between
    // the words.
    EXPECT_EQ(result_line(chrono, DisplayUnits{}), "Solved: .");
    chrono.fitted = {{790 * 1.0, 0.3123}, {770, 0.2999}};
    EXPECT_EQ(result_line(chrono, metric_but_diameter()),
              "Solved: G7 0.312 at 790 m/s, G7 0.300 at 770 m/s.");

    BulletModel curve = model_of(CdCurve{{{2, 0.3}, {0.5, 0.2}, {1, 0.4}}});
    // The count comes from the points typed in, while the Mach range comes from the solved curve,
    // which is still empty here.
    EXPECT_EQ(result_line(curve, DisplayUnits{}), "3 points, Mach 0.00 to 0.00. Flies as measured.");
    curve.curve = {{0.5, 0.2}, {1, 0.4}, {2.125, 0.3}};
    // 2.125 is exact in binary and lies halfway between two texts; the tie goes to the even digit,
    // so it shows as 2.12.
    EXPECT_EQ(result_line(curve, DisplayUnits{}), "3 points, Mach 0.50 to 2.12. Flies as measured.");

    ShapeInputs s;
    s.mass_kg = 175 * kGrain;
    s.diameter_m = 0.308 * kInch;
    BulletModel shape = model_of(s);
    // No point lies between Mach 1.2 and 3.0, so there is nothing to compare with G7 and only the
    // closing advice is left.
    shape.curve = {{0.9, 0.3}, {1.1, 0.4}, {3.5, 0.2}};
    EXPECT_EQ(result_line(shape, DisplayUnits{}), "An estimate: confirm with drops.");

    // Two points inside Mach 1.2-3.0 at twice and at 1.5 times the G7 Cd: R = 1.75.
    const auto g7 = engine::standard_table(engine::DragKind::G7);
    // The point at Mach 1.0 lies outside the range and has a Cd that would spoil the mean if it
    // were counted. Both ends of the range do count: (2 + 1.5) / 2 = 1.75.
    shape.curve = {{1.0, 1.0}, {1.2, 2 * lerp(g7, 1.2)}, {3.0, 1.5 * lerp(g7, 3.0)}};
    // Sectional density in pounds per square inch, 175 grains being 0.025 lb.
    const double sd = 0.025 / (0.308 * 0.308);
    EXPECT_EQ(result_line(shape, DisplayUnits{}),
              "About G7 " + fixed(3, sd / 1.75) + " (form factor 1.75). An estimate: confirm with drops.");
    // Without a mass there is no sectional density and so no BC; the form factor comes from the
    // curve alone and stays.
    std::get<ShapeInputs>(shape.inputs).mass_kg = 0;
    EXPECT_EQ(result_line(shape, DisplayUnits{}),
              "Form factor on G7 about 1.75. An estimate: confirm with drops.");
}

TEST(Lerp, Points) {
    // No points means no value, which is NaN and not 0, since 0 could pass for a real Cd.
    EXPECT_TRUE(std::isnan(lerp(std::vector<std::pair<double, double>>{}, 1)));
    const std::vector<std::pair<double, double>> one = {{1, 2}};
    EXPECT_EQ(lerp(one, 5), 2);
    EXPECT_EQ(lerp(one, -5), 2);
    // The two pieces rise at different rates, so 5 at 0.5 and 20 at 1.5 show that the right pair
    // of points is used. Outside the points the nearest end value is kept and the line is not
    // carried on.
    const std::vector<std::pair<double, double>> line = {{0, 0}, {1, 10}, {2, 30}};
    EXPECT_EQ(lerp(line, -1), 0);
    EXPECT_EQ(lerp(line, 0.5), 5);
    EXPECT_EQ(lerp(line, 1), 10);
    EXPECT_EQ(lerp(line, 1.5), 20);
    EXPECT_EQ(lerp(line, 9), 30);
    // A NaN must come out as NaN; clamping it to one end would hide an unreadable input.
    EXPECT_TRUE(std::isnan(lerp(line, kNaN)));
    const auto g7 = engine::standard_table(engine::DragKind::G7);
    EXPECT_NEAR(lerp(g7, 0), 0.1198, 1e-12);
    EXPECT_NEAR(lerp(g7, 1), 0.3803, 1e-12);
    EXPECT_NEAR(lerp(g7, 5), 0.1618, 1e-12);
}

TEST(ModelTabs, LabelsAndBlankRows) {
    EXPECT_EQ(tab_label(ModelTab::BandedBc), "Banded BC");
    EXPECT_EQ(tab_label(ModelTab::Chronograph), "Chronograph");
    EXPECT_EQ(tab_label(ModelTab::CdCurve), "Cd curve");
    EXPECT_EQ(tab_label(ModelTab::Shape), "Bullet shape");
    // The bytes e3 80 80 are U+3000, the ideographic space, so white space beyond ASCII counts as
    // blank too.
    EXPECT_TRUE(blank(TextRow{" ", "\t\xe3\x80\x80"}));
    EXPECT_FALSE(blank(TextRow{"", "0"}));
}

}  // namespace
}  // namespace vesk::api
