// The bullet-model workbook: what is written (sheets, rows, units, rounding, styles, lists), what is read
// back (rows found by label, units, defaults, solved again), the round trip from the model form, the messages
// of bad workbooks, and an independent reader's view of the file.

#include "api/model_sheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "api/model_form.h"
#include "api/workbook.h"
#include "tests/support/units.h"
#include "xlsx_fixtures.h"

namespace vesk::api {
namespace {

using ::vesk::test::metric_but_wind_and_diameter;

// Factors into the SI units the model stores: kilograms per grain, metres per inch, and metres per
// second per fps. So 175 * kGrain is about 0.01134 kg and 2700 * kFps is 822.96 m/s.
constexpr double kGrain = 6.479891e-5;
constexpr double kInch = 0.0254;
constexpr double kFps = 0.3048;

using model_sheet::read_model;
using model_sheet::write_model;

// Solves the inputs or throws, so a broken fixture fails the test that asked for it instead of
// handing on an empty result. Only the first solver message reaches the exception text.
BulletModel solved(std::string name, ModelInputs inputs) {
    auto m = BulletModel::solve(name, std::move(inputs));
    if (!m) throw std::runtime_error("model does not solve: " + m.error().front());
    return std::move(*m);
}

// The nine-digit BC shows whether BCs are written unrounded, while the velocities do get rounded:
// 2800 fps is 853.44 m/s and is written as 853, and 1600 fps is 487.68 m/s and is written as 488.
// The bands run from fast to slow, and the sheet is expected to keep that order.
BulletModel banded_model() {
    return solved(
        "Match 175",
        BandedBc{"G7", 175 * kGrain, 0.308 * kInch, {{2800 * kFps, 0.315123456}, {1600 * kFps, 0.300}}});
}

// The values are chosen to come out round in both unit systems: 457.2 m is 500 yd, 288.15 K is 59
// °F or 15 °C, 101325 Pa is 29.92 inHg or 1013.25 hPa, and 304.8 m is 1000 ft. The reference is
// given in lower case, while the written sheet is expected to say "G1".
BulletModel chrono_model() {
    return solved("Chrono", Chronograph{"g1",
                                        175 * kGrain,
                                        0.308 * kInch,
                                        ModelAir{288.15, 101325, 0.5, 304.8},
                                        {{0, 2700 * kFps}, {457.2, 2170 * kFps}, {914.4, 1700 * kFps}}});
}

ShapeInputs shape_inputs() {
    ShapeInputs s;
    // Zero mass stands for "no weight given": the sheet shows it as a blank value with a blank
    // unit, and a blank weight reads back as 0.
    s.mass_kg = 0;
    s.diameter_m = 0.308 * kInch;
    s.length_m = 1.342 * kInch;
    s.nose_m = 0.745 * kInch;
    s.boattail_m = 0.183 * kInch;
    s.base_m = 0.26 * kInch;
    s.meplat_m = 0.0616 * kInch;
    s.nose = NoseKind::Hybrid;
    // One digit more than the sheet keeps, so the expected text is 0.757.
    s.rt_r = 0.7567;
    return s;
}

// Goes through the general workbook reader rather than read_model, so the write tests see the
// cells themselves and not the model reader's interpretation of them.
Workbook read_back(const std::vector<std::uint8_t>& bytes) {
    auto book = read_workbook(bytes);
    if (!book) throw std::runtime_error(book.error().message);
    return std::move(*book);
}

// Every row of a sheet's used range as cell texts.
std::vector<std::vector<std::string>> texts(const Workbook& book, std::string_view sheet) {
    // A missing sheet throws instead of giving an empty table, so a misspelt sheet name can't look
    // like a sheet without rows.
    const SheetData* s = book.find(sheet);
    if (s == nullptr) throw std::runtime_error("no sheet " + std::string(sheet));
    std::vector<std::vector<std::string>> out;
    for (std::uint32_t r = 0; r < s->rows; ++r) {
        std::vector<std::string> row;
        // Each row is filled out to the full used width, and blank cells give "". That is why the
        // expected rows carry an empty third text where no unit is written.
        for (std::uint32_t c = 0; c < s->cols; ++c) row.push_back(display_text(s->at(r, c)));
        out.push_back(std::move(row));
    }
    return out;
}

using Rows = std::vector<std::vector<std::string>>;

// Letters are lowered, including the two-byte É, and a run of other characters becomes one hyphen,
// with none left at either end: "6.5 Creedmoor -- 140 gr!" gives "6-5-creedmoor-140-gr". When
// nothing usable remains, as with "?!", the name falls back to "profile".
TEST(ModelFileName, FromTheProfileRule) {
    EXPECT_EQ(model_sheet::model_file_name("My Load"), "my-load.model.xlsx");
    EXPECT_EQ(model_sheet::model_file_name("  6.5 Creedmoor -- 140 gr!"), "6-5-creedmoor-140-gr.model.xlsx");
    EXPECT_EQ(model_sheet::model_file_name("\xc3\x89\xc3\xa9 !!"), "\xc3\xa9\xc3\xa9.model.xlsx");
    EXPECT_EQ(model_sheet::model_file_name("?!"), "profile.model.xlsx");
}

// The points go in with the higher Mach first. The input sheet has to keep that order and all the
// digits, since it is what gets read back, whereas the solved curve is sorted by Mach and cut to
// five decimals, so 0.512345678901 shows as 0.51235.
TEST(ModelSheetWrite, CdCurve) {
    const BulletModel m = solved("Curve", CdCurve{{{1.2, 0.512345678901}, {0.8, 0.3}}});
    auto bytes = write_model(m, DisplayUnits{});
    ASSERT_TRUE(bytes) << bytes.error();
    const Workbook book = read_back(*bytes);
    EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Bullet model", "Cd curve", "Solved curve"}));
    EXPECT_EQ(texts(book, "Bullet model"),
              (Rows{{"Field", "Value", "Unit"}, {"Model name", "Curve", ""}, {"Made from", "Cd curve", ""}}));
    EXPECT_EQ(texts(book, "Cd curve"), (Rows{{"Mach", "Cd"}, {"1.2", "0.512345678901"}, {"0.8", "0.3"}}));
    EXPECT_EQ(texts(book, "Solved curve"), (Rows{{"Mach", "Cd"}, {"0.8", "0.3"}, {"1.2", "0.51235"}}));
}

// With these units the diameter is expected in mm, at four decimals, although the helper's name
// leaves diameter out. Weight gets one decimal, so 11.3398 g is written as 11.3, and velocities
// are whole numbers.
TEST(ModelSheetWrite, BandedBcInMetricUnits) {
    auto bytes = write_model(banded_model(), metric_but_wind_and_diameter());
    ASSERT_TRUE(bytes);
    const Workbook book = read_back(*bytes);
    EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Bullet model", "BCs", "Solved curve"}));
    EXPECT_EQ(texts(book, "Bullet model"), (Rows{{"Field", "Value", "Unit"},
                                                 {"Model name", "Match 175", ""},
                                                 {"Made from", "Banded BC", ""},
                                                 {"BCs are on", "G7", ""},
                                                 {"Weight", "11.3", "g"},
                                                 {"Diameter", "7.8232", "mm"}}));
    EXPECT_EQ(texts(book, "BCs"),
              (Rows{{"BC", "Velocity", "Unit"}, {"0.315123456", "853", "m/s"}, {"0.3", "488", "m/s"}}));
    const Rows solved_rows = texts(book, "Solved curve");
    const BulletModel model = banded_model();
    // Has to stop the test on a mismatch, because the loop uses the sheet's row count to index the
    // curve. Row 0 is the header, so sheet row i holds curve point i - 1.
    ASSERT_EQ(solved_rows.size(), model.curve.size() + 1);
    for (std::size_t i = 1; i < solved_rows.size(); ++i) {
        const auto& p = model.curve[i - 1];
        // Mach is written with four decimals and Cd with five. The expected texts come from the
        // same formatter, so trailing zeros are treated alike on both sides.
        EXPECT_EQ(solved_rows[i][0], num(4, p.mach));
        EXPECT_EQ(solved_rows[i][1], num(5, p.cd));
    }
}

TEST(ModelSheetWrite, ChronographRows) {
    // The same readings are written in two unit sets. Distances keep one decimal (457.2 m) and
    // velocities none: 2170 fps is 661.4 m/s and becomes 661. The label serves only to tell the
    // two runs apart in a failure message.
    for (const auto& [units, distance_label, rows] : std::vector<std::tuple<DisplayUnits, std::string, Rows>>{
             {DisplayUnits{}, "yd",
              Rows{{"Distance", "Unit", "Velocity", "Unit"},
                   {"0", "yd", "2700", "fps"},
                   {"500", "yd", "2170", "fps"},
                   {"1000", "yd", "1700", "fps"}}},
             {metric_but_wind_and_diameter(), "m",
              Rows{{"Distance", "Unit", "Velocity", "Unit"},
                   {"0", "m", "823", "m/s"},
                   {"457.2", "m", "661", "m/s"},
                   {"914.4", "m", "518", "m/s"}}}}) {
        auto bytes = write_model(chrono_model(), units);
        ASSERT_TRUE(bytes);
        const Workbook book = read_back(*bytes);
        EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Bullet model", "Readings", "Solved curve"}));
        EXPECT_EQ(texts(book, "Readings"), rows) << distance_label;
    }
    // Changes the distance unit alone: the second reading at 457.2 m must become 1500 ft, while
    // the remaining rows keep the default units. Humidity is stored as the fraction 0.5 and
    // written as 50 with "%" as its unit.
    DisplayUnits feet;
    feet.distance = DistUnit::ft;
    const Workbook book = read_back(*write_model(chrono_model(), feet));
    EXPECT_EQ(texts(book, "Readings")[2][0], "1500");
    EXPECT_EQ(texts(book, "Bullet model"), (Rows{{"Field", "Value", "Unit"},
                                                 {"Model name", "Chrono", ""},
                                                 {"Made from", "Chronograph", ""},
                                                 {"BCs are on", "G1", ""},
                                                 {"Weight", "175", "gr"},
                                                 {"Diameter", "0.308", "in"},
                                                 {"Air temperature", "59", "°F"},
                                                 {"Air pressure (station)", "29.92", "inHg"},
                                                 {"Air humidity", "50", "%"},
                                                 {"Air altitude", "1000", "ft"}}));
}

TEST(ModelSheetWrite, ShapeWithoutWeight) {
    const BulletModel m = solved("Shape", shape_inputs());
    const Workbook book = read_back(*write_model(m, DisplayUnits{}));
    // A shape has no table of points, so there is no sheet between the model sheet and the solved
    // curve. Its numbers all sit in the field rows.
    EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Bullet model", "Solved curve"}));
    EXPECT_EQ(texts(book, "Bullet model"), (Rows{{"Field", "Value", "Unit"},
                                                 {"Model name", "Shape", ""},
                                                 {"Made from", "Bullet shape", ""},
                                                 {"Weight", "", ""},
                                                 {"Diameter", "0.308", "in"},
                                                 {"Length", "1.342", "in"},
                                                 {"Nose length", "0.745", "in"},
                                                 {"Boat tail length", "0.183", "in"},
                                                 {"Base diameter", "0.26", "in"},
                                                 {"Meplat diameter", "0.0616", "in"},
                                                 {"Nose", "Hybrid", ""},
                                                 {"Ogive RT/R", "0.757", ""}}));
    // The other half of the blank-weight rule: the empty cell must not be reported as unreadable,
    // and it has to come back as exactly 0.
    auto back = read_model(*write_model(m, DisplayUnits{}));
    ASSERT_TRUE(back) << back.error().front();
    EXPECT_EQ(std::get<ShapeInputs>(back->inputs).mass_kg, 0.0);
}

// The name is replaced after solving, so the solver never sees it and the failure arises in the
// writer. An xlsx cell holds at most 32,767 characters, so 40,000 can't be stored. The rfind call
// with position 0 is a prefix test: only the start of the message is fixed here.
TEST(ModelSheetWrite, WriterFailureIsReported) {
    BulletModel m = banded_model();
    m.name = std::string(40000, 'x');  // more than a cell can hold
    auto bytes = write_model(m, DisplayUnits{});
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().rfind("spreadsheet: ", 0), 0u) << bytes.error();
}

// Rounding has to give the double that the shown text reads back to, so 0.30800000000000005 at
// four decimals becomes exactly the double 0.308. Comparing with == treats -0.0 and 0.0 as equal,
// so the sign of the third result isn't part of the check.
TEST(ModelSheetWrite, RoundingReadsBackAsShown) {
    EXPECT_EQ(model_sheet::rounded(0.30800000000000005, 4), 0.308);
    EXPECT_EQ(model_sheet::rounded(2.5, 0), 2.0);  // ties follow the text, to even
    EXPECT_EQ(model_sheet::rounded(-0.04, 1), -0.0);
    // NaN never equals itself, so passing it through can only be checked with isnan.
    EXPECT_TRUE(std::isnan(model_sheet::rounded(std::nan(""), 2)));
}

// ---- round trips ----------------------------------------------------------------------------------------

ModelDraft form_for(ModelTab tab, const DisplayUnits& units) {
    // The weight unit alone decides which set of texts is used, so the units passed in must be
    // consistently metric or imperial in the fields typed below. Every tab's fields are filled
    // whatever the tab, and d.tab picks the ones that are solved.
    const bool si = units.weight == MassUnit::g;
    ModelDraft d = ModelDraft::blank(units);
    d.tab = tab;
    d.name_text = "Saved from the form";
    // Typed texts have no more decimals than the sheet writes, for instance 11.3 g or 7.82 mm.
    // Writing in the same units then loses nothing, which the exact comparison in the round-trip
    // test depends on. A text such as 11.34 g would break it.
    d.weight_text = si ? "11.3" : "175";
    d.diameter_text = si ? "7.82" : "0.308";
    d.bc_rows = {
        {"0.315", si ? "853" : "2800"}, {"0.301", si ? "610" : "2000"}, {"0.29", si ? "488" : "1600"}};
    d.air_texts = si ? std::array<std::string, 4>{"21.5", "985.4", "37", "312"}
                     : std::array<std::string, 4>{"71.3", "29.1", "37", "1024"};
    // The distances 300 and 600 are the same texts in both systems but mean metres in one and
    // yards in the other, so the velocities differ by more than the unit conversion.
    d.reading_rows = {{"0", si ? "823" : "2700"},
                      {si ? "300" : "300", si ? "730" : "2395"},
                      {si ? "600" : "600", si ? "645" : "2115"}};
    // Deliberately not in Mach order, so the round trip also covers points that were typed
    // unsorted.
    d.cd_rows = {{"1.2", "0.512"}, {"0.8", "0.3"}, {"2", "0.41"}};
    d.length_text = si ? "34.09" : "1.342";
    d.nose_length_text = si ? "18.92" : "0.745";
    d.boat_tail_text = si ? "4.65" : "0.183";
    d.base_text = si ? "6.6" : "0.26";
    d.meplat_text = si ? "1.5" : "0.06";
    d.nose_kind = NoseKind::Secant;
    d.rt_r_text = "0.55";
    return d;
}

TEST(ModelSheetRoundTrip, FromTheFormGivesTheSameInputsAndCurve) {
    // Two unit sets times four tabs gives eight round trips. Each one writes in the form's own
    // units, which is the condition for exact equality.
    for (const DisplayUnits& units : {DisplayUnits{}, metric_but_wind_and_diameter()}) {
        for (ModelTab tab : {ModelTab::BandedBc, ModelTab::Chronograph, ModelTab::CdCurve, ModelTab::Shape}) {
            ModelDraft form = form_for(tab, units);
            // The result is held by reference to what solve() returns, so the form is kept alive
            // in a named variable for as long as the result is used.
            const SolveResult& result = form.solve();
            ASSERT_TRUE(result) << tab_label(tab) << ": " << result.error().front();
            auto bytes = write_model(*result, form.display_units);
            ASSERT_TRUE(bytes) << bytes.error();
            auto back = read_model(*bytes);
            ASSERT_TRUE(back) << tab_label(tab) << ": " << back.error().front();
            EXPECT_EQ(back->name, "Saved from the form");
            // The doubles are compared exactly, not within a tolerance. The parts are checked
            // before the whole model so that a failure shows whether inputs, curve or fit differ,
            // and the last comparison covers whatever the parts leave out.
            EXPECT_EQ(back->inputs, result->inputs) << tab_label(tab);
            EXPECT_EQ(back->curve, result->curve) << tab_label(tab);
            EXPECT_EQ(back->fitted, result->fitted) << tab_label(tab);
            EXPECT_EQ(*back, *result) << tab_label(tab);
        }
    }
}

TEST(ModelSheetRoundTrip, OtherUnitsKeepTheValuesUpToTheWrittenDecimals) {
    ModelDraft form = form_for(ModelTab::Chronograph, DisplayUnits{});
    const SolveResult& result = form.solve();
    ASSERT_TRUE(result);
    auto back = read_model(*write_model(*result, metric_but_wind_and_diameter()));
    ASSERT_TRUE(back) << back.error().front();
    const auto& a = std::get<Chronograph>(result->inputs);
    const auto& b = std::get<Chronograph>(back->inputs);
    EXPECT_NEAR(b.mass_kg, a.mass_kg, 0.05e-3);
    EXPECT_NEAR(b.diameter_m, a.diameter_m, 0.00005e-3);
    EXPECT_NEAR(b.air.temperature_k, a.air.temperature_k, 0.05);
    EXPECT_NEAR(b.air.pressure_pa, a.air.pressure_pa, 0.5);
    EXPECT_NEAR(b.air.altitude_m, a.air.altitude_m, 0.5);
    ASSERT_EQ(b.readings.size(), a.readings.size());
    for (std::size_t i = 0; i < a.readings.size(); ++i) {
        // 300 yd is 274.32 m and is written as 274.3, so the error of 0.02 stays below the half
        // step of 0.05.
        EXPECT_NEAR(b.readings[i].distance_m, a.readings[i].distance_m, 0.05);
        EXPECT_NEAR(b.readings[i].velocity_mps, a.readings[i].velocity_mps, 0.5);
    }
    // Only the number of points is compared, since the slightly rounded inputs can solve to
    // slightly different values.
    ASSERT_EQ(back->curve.size(), result->curve.size());
}

// ---- reading hand-made workbooks ------------------------------------------------------------------------

struct Sheet {
    std::string name;
    Rows rows;  // a text that reads as a number is written as a number
};

// Builds a workbook straight from cell texts, without write_model, so the read tests can hold
// layouts and mistakes that the model writer wouldn't produce. Rows may differ in length, and
// cells past the end of a short row are never set.
std::vector<std::uint8_t> workbook(const std::vector<Sheet>& sheets) {
    WorkbookPlan spec;
    for (const Sheet& s : sheets) {
        SheetPlan& out = spec.add_sheet(s.name);
        for (std::size_t r = 0; r < s.rows.size(); ++r) {
            for (std::size_t c = 0; c < s.rows[r].size(); ++c) {
                const std::string& t = s.rows[r][c];
                const auto row = static_cast<std::uint32_t>(r);
                const auto col = static_cast<std::uint16_t>(c);
                // A leading apostrophe forces a text cell and is itself dropped, so "'10 g" is
                // stored as the text "10 g". It is tested before the number parse, so a number
                // such as "'175" could be stored as text too.
                if (t.rfind("'", 0) == 0) {
                    out.text(row, col, t.substr(1));  // forced text
                } else if (const auto v = parse_plain(t)) {
                    out.number(row, col, *v);
                } else {
                    out.text(row, col, t);
                }
            }
        }
    }
    auto bytes = write_workbook(spec);
    if (!bytes) throw std::runtime_error(bytes.error().message);
    return std::move(*bytes);
}

// The header takes spreadsheet row 1, so the first row handed to with_header lands in row 2. The
// row numbers in the expected messages count from there.
const Rows kHeader = {{"Field", "Value", "Unit"}};

Rows with_header(const Rows& rows) {
    Rows out = kHeader;
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// The name notwithstanding, it serves every kind of model: the "Made from" row among the rows
// decides the kind, and the chronograph and shape tests use it as well.
Sheet banded_sheet(const Rows& rows) {
    return {"Bullet model", with_header(rows)};
}

// The slower band comes first, and the reader must keep it first. The columns are BC then
// velocity, whereas BcBand lists the velocity before the BC, so the expected bands look swapped.
const Sheet kBands = {"BCs", {{"BC", "Velocity", "Unit"}, {"0.3", "1600", "fps"}, {"0.315", "2800", "fps"}}};

TEST(ModelSheetRead, WeightUnitsAndLabels) {
    struct Case {
        const char* what;
        Rows rows;
        double mass_kg;
    };
    // Each case has only what varies. A unit may be a blank cell, a missing cell or part of the
    // value text, and a bare weight counts as grains: 175 is then about 0.01134 kg, but with "g"
    // it is 0.175 kg. Of two weight rows the upper one wins, even though their capitals differ.
    const std::vector<Case> cases = {
        {"bare number is grains", {{"Made from", "Banded BC"}, {"Weight", "175", ""}}, 175 * kGrain},
        {"grams", {{"Made from", "Banded BC"}, {"Weight", "175", "g"}}, 0.175},
        {"label in capitals", {{"Made from", "BANDED BC"}, {"WEIGHT", "175", "gr"}}, 175 * kGrain},
        {"upper of two rows",
         {{"Made from", "banded bc"}, {"weight", "150"}, {"Weight", "175"}},
         150 * kGrain},
        {"unit word in the value", {{"Made from", "Banded BC"}, {"Weight", "'10 g", ""}}, 0.010},
    };
    for (const Case& c : cases) {
        Rows rows = {{"Model name", "M"}, {"BCs are on", "g7"}, {"Diameter", "0.308", "in"}};
        // The case's rows go below the shared ones, so "Made from" is not in its usual place. This
        // passes only if rows are found by their label and not by position.
        rows.insert(rows.end(), c.rows.begin(), c.rows.end());
        auto m = read_model(workbook({banded_sheet(rows), kBands}));
        ASSERT_TRUE(m) << c.what << ": " << m.error().front();
        const auto& b = std::get<BandedBc>(m->inputs);
        EXPECT_NEAR(b.mass_kg, c.mass_kg, 1e-15) << c.what;
        EXPECT_EQ(b.reference, "G7");
        EXPECT_EQ(b.bands, (std::vector<BcBand>{{1600 * kFps, 0.3}, {2800 * kFps, 0.315}}));
    }
}

// The expected field is the full list of messages. GoogleTest copies these cases as parameters, so
// they hold their sheets by value, while what points to a string literal.
struct ReadCase {
    const char* what;
    std::vector<Sheet> sheets;
    ModelMessages expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failing case would be shown as raw bytes instead of its description.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

class ModelSheetMessages : public ::testing::TestWithParam<ReadCase> {};

// Comparing the whole list checks the wording, the order and that nothing extra is reported.
// Messages from reading carry a row number, while those from the solver don't, so the expected
// texts also show which stage rejected the workbook.
TEST_P(ModelSheetMessages, InTheOrderFound) {
    const ReadCase& c = GetParam();
    auto m = read_model(workbook(c.sheets));
    ASSERT_FALSE(m) << c.what;
    EXPECT_EQ(m.error(), c.expected) << c.what;
}

// An unrecognised "Made from" has to be the only message, because the kind decides which other
// rows and sheets are needed.
const char* kMadeFromMessage = "\"Made from\" must be one of Banded BC, Chronograph, Cd curve, Bullet shape";

// Unreadable cells keep the solver from running: the fifth-row case also has an empty name and no
// BCs sheet, yet only its rows 5 and 6 are reported. Blank or missing values pass on to the
// solver, which words its own messages. In the BCs table a fully blank row is skipped, but a row
// with just "fps" counts as a band without numbers and so draws both the BC and the velocity
// message. The row with no unit, "0.31" and "2000", draws none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelSheetMessages,
    ::testing::Values(ReadCase{"no model sheet", {{"Sheet1", kHeader}}, {"no sheet named \"Bullet model\""}},
                      ReadCase{"no Made from", {banded_sheet({{"Model name", "M"}})}, {kMadeFromMessage}},
                      ReadCase{"hyphen in Made from hides every other problem",
                               {banded_sheet({{"Made from", "Banded-BC"}, {"Weight", "abc", "gr"}})},
                               {kMadeFromMessage}},
                      ReadCase{"unreadable weight in the fifth row, solver not run",
                               {banded_sheet({{"Model name", ""},
                                              {"Made from", "Banded BC"},
                                              {"BCs are on", "G7"},
                                              {"Weight", "abc", "gr"},
                                              {"Diameter", "9", "furlong"}})},
                               {"row 5: Weight \"abc\" in \"gr\" isn't readable",
                                "row 6: Diameter \"9\" in \"furlong\" isn't readable"}},
                      ReadCase{"a row without a label still counts",
                               {banded_sheet({{"Model name", "M"},
                                              {"", "stray"},
                                              {"Made from", "Banded BC"},
                                              {"", ""},
                                              {"Weight", "heavy"}})},
                               {"row 6: Weight \"heavy\" in \"\" isn't readable"}},
                      ReadCase{"empty weight: the solver reports it",
                               {banded_sheet({{"Model name", "M"},
                                              {"Made from", "Banded BC"},
                                              {"BCs are on", "G7"},
                                              {"Weight", ""},
                                              {"Diameter", "0.308", "in"}}),
                                kBands},
                               {"Enter the bullet weight."}},
                      ReadCase{"a unit alone gives a band of unreadable numbers",
                               {banded_sheet({{"Model name", "M"},
                                              {"Made from", "Banded BC"},
                                              {"BCs are on", "G1"},
                                              {"Weight", "175"},
                                              {"Diameter", "0.308"}}),
                                {"BCs",
                                 {{"BC", "Velocity", "Unit"},
                                  {"0.3", "1600", "fps"},
                                  {"", "", ""},
                                  {"0.31", "2000"},
                                  {"", "", "fps"}}}},
                               {"Each BC must be above 0 and at most 2.",
                                "Each BC needs the velocity it is for."}},
                      ReadCase{"missing readings and reference",
                               {banded_sheet({{"Model name", "M"},
                                              {"Made from", "Chronograph"},
                                              {"Weight", "175"},
                                              {"Diameter", "0.308"},
                                              {"Air temperature", "59", "°F"},
                                              {"Air pressure (station)", "29.92", "inHg"},
                                              {"Air humidity", "50", "%"}})},
                               {"Pick the reference drag model the BCs are on (G1 or G7).",
                                "Enter at least two readings, at different distances."}},
                      ReadCase{"humidity with a percent sign does not read",
                               {banded_sheet({{"Model name", "M"},
                                              {"Made from", "Chronograph"},
                                              {"BCs are on", "G7"},
                                              {"Weight", "175"},
                                              {"Diameter", "0.308"},
                                              {"Air temperature", "59"},
                                              {"Air pressure (station)", "29.92"},
                                              {"Air humidity", "50%"}}),
                                {"Readings",
                                 {{"Distance", "Unit", "Velocity", "Unit"},
                                  {"0", "yd", "2700", "fps"},
                                  {"100", "yd", "2600", "fps"}}}},
                               {"Enter the temperature, pressure and humidity the readings were taken in."}},
                      ReadCase{"shape: blank length reported alone",
                               {banded_sheet({{"Model name", "M"},
                                              {"Made from", "Bullet shape"},
                                              {"Diameter", "0.308"},
                                              {"Base diameter", "0.5"},
                                              {"Nose length", "0.7"}})},
                               {"Enter the bullet length."}},
                      ReadCase{"cd curve sheet missing",
                               {banded_sheet({{"Model name", "M"}, {"Made from", "Cd curve"}})},
                               {"A Cd curve needs at least two points."}}));

TEST(ModelSheetRead, RowNumbersAreTheSpreadsheetsEvenBelowEmptyTopRows) {
    // Two empty rows push the header to row 3, the name to row 4, "Made from" to row 5 and the
    // weight to row 6. Counting from the first filled row would wrongly give 4.
    Rows rows = {{}, {}};
    const Rows body = with_header({{"Model name", "M"}, {"Made from", "Banded BC"}, {"Weight", "abc", "gr"}});
    rows.insert(rows.end(), body.begin(), body.end());
    auto m = read_model(workbook({{"Bullet model", rows}}));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), (ModelMessages{"row 6: Weight \"abc\" in \"gr\" isn't readable"}));
}

TEST(ModelSheetRead, ShapeDefaults) {
    struct Case {
        const char* nose_text;  // empty: no Nose row
        NoseKind nose;
        double rt_r;
    };
    for (const Case& c : {Case{"SECANT", NoseKind::Secant, 0.5}, Case{"ogive", NoseKind::Tangent, 1.0},
                          Case{"hybrid", NoseKind::Hybrid, 0.75}, Case{"", NoseKind::Tangent, 1.0}}) {
        Rows rows = {{"Model name", "S"},
                     {"Made from", "bullet shape"},
                     {"Diameter", "0.308", "in"},
                     {"Length", "1.3"},
                     {"Nose length", "0.7"}};
        if (*c.nose_text != '\0') rows.push_back({"Nose", c.nose_text});
        auto m = read_model(workbook({banded_sheet(rows)}));
        ASSERT_TRUE(m) << c.nose_text << ": " << m.error().front();
        const auto& s = std::get<ShapeInputs>(m->inputs);
        EXPECT_EQ(s.nose, c.nose) << c.nose_text;
        EXPECT_EQ(s.rt_r, c.rt_r) << c.nose_text;
        EXPECT_EQ(s.mass_kg, 0.0);
        // A missing base diameter takes the bullet diameter. Together with a boat tail length of 0
        // that describes a flat base, and a missing meplat is 0, a pointed tip.
        EXPECT_EQ(s.base_m, s.diameter_m);
        EXPECT_EQ(s.boattail_m, 0.0);
        EXPECT_EQ(s.meplat_m, 0.0);
    }
}

// The name is padded with spaces that must be trimmed, the altitude row is left out and must read
// as 0, and the humidity has no unit and must still be taken as a percentage, 50 becoming 0.5.
TEST(ModelSheetRead, ChronographDefaultsAndSolvedCurveIgnored) {
    const Rows rows = {{"Model name", " Chrono "},
                       {"Made from", "Chronograph"},
                       {"BCs are on", "g7"},
                       {"Weight", "175"},
                       {"Diameter", "0.308"},
                       {"Air temperature", "15", "°C"},
                       {"Air pressure (station)", "1013.25", "hPa"},
                       {"Air humidity", "50"}};
    // The blank row between the two readings must be skipped. If it ended the table, a single
    // reading would remain, and the solver asks for at least two.
    const Sheet readings = {"Readings",
                            {{"Distance", "Unit", "Velocity", "Unit"},
                             {"0", "m", "823", "m/s"},
                             {"", "", "", ""},
                             {"300", "m", "730", "m/s"}}};
    auto plain = read_model(workbook({banded_sheet(rows), readings}));
    ASSERT_TRUE(plain) << plain.error().front();
    const auto& c = std::get<Chronograph>(plain->inputs);
    EXPECT_EQ(plain->name, "Chrono");
    EXPECT_EQ(c.air.altitude_m, 0.0);
    EXPECT_EQ(c.air.humidity, 0.5);
    EXPECT_NEAR(c.air.temperature_k, 288.15, 1e-9);
    EXPECT_EQ(c.readings, (std::vector<Reading>{{0, 823}, {300, 730}}));
    EXPECT_EQ(plain->fitted.size(), 1u);

    // The solved curve sheet is output only. This one holds a false point and cells that aren't
    // numbers, and the model must still equal the one read without it, with no message about the
    // junk.
    auto with_other_curve = read_model(workbook(
        {banded_sheet(rows), readings, {"Solved curve", {{"Mach", "Cd"}, {"1", "9"}, {"junk", "x"}}}}));
    ASSERT_TRUE(with_other_curve);
    EXPECT_EQ(*with_other_curve, *plain);
}

TEST(ModelSheetRead, FarAwayCellsReadFineAndASheetOverTheCapsIsNamed) {
    // The XML is written by hand so that cells can be placed at chosen addresses. Inline strings
    // keep each text inside its own cell, so the package needs no shared string table.
    const auto text = [](const char* ref, const char* t) {
        return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
    };
    // XFD1048576 is the last cell an xlsx sheet can have. Its used range spans over 17 billion
    // cells, so a reader that stored or walked the full rectangle would run out of memory or time,
    // though just seven cells are filled.
    const std::string model = "<row r=\"1\">" + text("A1", "Field") + text("B1", "Value") + "</row>" +
                              "<row r=\"2\">" + text("A2", "Model name") + text("B2", "Far") + "</row>" +
                              "<row r=\"3\">" + text("A3", "Made from") + text("B3", "Cd curve") + "</row>" +
                              "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>";
    // The header, a point, a blank row, a point far down with a note far right.
    const std::string curve =
        "<row r=\"1\">" + text("A1", "Mach") + text("B1", "Cd") + "</row>" +
        "<row r=\"2\"><c r=\"A2\"><v>0.5</v></c><c r=\"B2\"><v>0.2</v></c></row>" +
        "<row r=\"500000\"><c r=\"A500000\"><v>1.5</v></c><c r=\"B500000\"><v>0.35</v></c>" +
        text("XFD500000", "checked") + "</row>";
    auto m = read_model(test::make_zip(
        test::package({{"Bullet model", test::sheet_xml(model)}, {"Cd curve", test::sheet_xml(curve)}})));
    ASSERT_TRUE(m) << m.error().front();
    EXPECT_EQ(m->name, "Far");
    // The long gap between rows 2 and 500000 neither ends the table nor adds points, and the note
    // in the last column is ignored.
    EXPECT_EQ(std::get<CdCurve>(m->inputs).points, (std::vector<engine::MachCd>{{0.5, 0.2}, {1.5, 0.35}}));

    // More cells than a model workbook holds.
    std::string many;
    // One cell per row, one more than the limit. The cells carry no address of their own, which
    // the format allows: their place follows from the row and their order in it.
    for (std::size_t r = 1; r <= kProfileCells + 1; ++r)
        many += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
    m = read_model(test::make_zip(test::package({{"Bullet model", test::sheet_xml(many)}})));
    ASSERT_FALSE(m);
    EXPECT_EQ(
        m.error(),
        ModelMessages{"sheet \"Bullet model\" is too large: the workbook holds more than 100000 cells"});
}

TEST(ModelSheetRead, BadBytesGiveOneMessageAndNeverCrash) {
    // Input that isn't a zip archive must give exactly one message, with a prefix that tells it
    // apart from problems in a readable workbook.
    auto not_zip = read_model(std::string_view("this is not a workbook"));
    ASSERT_FALSE(not_zip);
    ASSERT_EQ(not_zip.error().size(), 1u);
    EXPECT_EQ(not_zip.error().front().rfind("not a spreadsheet: ", 0), 0u);

    const std::vector<std::uint8_t> good = *write_model(chrono_model(), DisplayUnits{});
    // The seed is fixed and the sequence of mt19937 is set by the standard, so the same damage is
    // done on every run and a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 60; ++i) {
        std::vector<std::uint8_t> bad = good;
        // Of the 60 rounds, 20 cut the file and 40 overwrite eight bytes at random places. The
        // remainder keeps the cut length below the full size, so a cut file is always missing
        // something, and it can be as short as 0 bytes.
        if (i % 3 == 0) {
            bad.resize(rng() % bad.size());
        } else {
            for (int k = 0; k < 8; ++k) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
        }
        // Damage may hit bytes that don't matter, so a model is an acceptable outcome as well. The
        // only demand on a failure is that it says something.
        auto m = read_model(bad);  // a model or messages; never a crash
        if (!m) {
            EXPECT_FALSE(m.error().empty());
        }
    }
    // An empty span has no bytes to look at, and it must end in one message like other unreadable
    // input.
    auto empty = read_model(std::span<const std::uint8_t>{});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().size(), 1u);
}

// ---- an independent reader ------------------------------------------------------------------------------

TEST(ModelSheetInterop, OpenpyxlSeesRowsStylesWidthsAndLists) {
    test::ScratchDir dir;
    const auto path = dir.path() / "match.model.xlsx";
    // Metric units are used so that rounded, converted and exact numbers all reach the other
    // reader.
    const auto bytes = *write_model(chrono_model(), metric_but_wind_and_diameter());
    test::write_file(path, bytes.data(), bytes.size());
    // openpyxl loads the file from disk and prints what it sees as one JSON object, so the checks
    // don't rest on this library's own reader. The test needs a Python with openpyxl installed.
    const std::string script = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames}
for ws in wb.worksheets:
    out[ws.title] = {
        "rows": [[c for c in row] for row in ws.iter_rows(values_only=True)],
        # Stored widths carry Excel's 5-pixel cell padding (0.7109375 of a 7-pixel character).
        "widths": {k: round(v.width - 0.7109375, 2) for k, v in ws.column_dimensions.items() if v.width},
        "header": [[c.font.b, c.border.bottom.style] for c in ws[1]],
        "body_bold": any(c.font.b for row in ws.iter_rows(min_row=2) for c in row),
        "lists": sorted([str(dv.sqref), dv.type, dv.formula1] for dv in ws.data_validations.dataValidation),
        "frozen": ws.freeze_panes,
        "merged": len(ws.merged_cells.ranges),
    }
print(json.dumps(out))
)PY";
    // The status is checked before parsing, so when the script fails its output is shown instead
    // of a JSON parse error.
    const auto [status, output] = test::run_python(script, {path.string()});
    ASSERT_EQ(status, 0) << output;
    const auto j = nlohmann::json::parse(output);
    EXPECT_EQ(j["sheets"], nlohmann::json::parse(R"(["Bullet model", "Readings", "Solved curve"])"));

    // The parsed document is const, and operator[] on a const json object needs the key to exist.
    // The sheet list has been compared just above, but that check doesn't stop the test if it
    // fails.
    const auto& main = j["Bullet model"];
    EXPECT_EQ(main["rows"][0], nlohmann::json::parse(R"(["Field", "Value", "Unit"])"));
    // The values are compared as JSON numbers, not strings, so this also proves that the weight is
    // a numeric cell. Row 0 is the header, hence index 4 is spreadsheet row 5.
    EXPECT_EQ(main["rows"][4], nlohmann::json::parse(R"(["Weight", 11.3, "g"])"));
    EXPECT_EQ(main["rows"][5], nlohmann::json::parse(R"(["Diameter", 7.8232, "mm"])"));
    EXPECT_EQ(main["rows"][6], nlohmann::json::parse(R"(["Air temperature", 15, "°C"])"));
    // The raw string needs its own delimiter here, because the text contains a closing parenthesis
    // followed by a quote, which would otherwise end the literal early.
    EXPECT_EQ(main["rows"][7], nlohmann::json::parse(R"J(["Air pressure (station)", 1013.25, "hPa"])J"));
    EXPECT_EQ(main["rows"][8], nlohmann::json::parse(R"(["Air humidity", 50, "%"])"));
    // 304.8 m is written as a whole number of metres, so 305 is expected.
    EXPECT_EQ(main["rows"][9], nlohmann::json::parse(R"(["Air altitude", 305, "m"])"));
    EXPECT_EQ(main["widths"], nlohmann::json::parse(R"({"A": 24, "B": 26, "C": 10})"));
    EXPECT_EQ(main["header"], nlohmann::json::parse(R"([[true, "thin"], [true, "thin"], [true, "thin"]])"));
    EXPECT_EQ(main["body_bold"], false);
    // Python's None arrives as JSON null, so this states that no panes are frozen.
    EXPECT_EQ(main["frozen"], nullptr);
    EXPECT_EQ(main["merged"], 0);
    // The lists are sorted by cell address as text, which puts C10 ahead of C5. The inner quotes
    // belong to the formula: that is how Excel stores a list typed in place. C9 has none, as
    // humidity has "%" as its only unit.
    EXPECT_EQ(main["lists"], nlohmann::json::parse(R"([
        ["B3", "list", "\"Banded BC,Chronograph,Cd curve,Bullet shape\""],
        ["B4", "list", "\"G1,G7\""],
        ["C10", "list", "\"ft,m\""],
        ["C5", "list", "\"gr,g\""],
        ["C6", "list", "\"in,mm\""],
        ["C7", "list", "\"°F,°C\""],
        ["C8", "list", "\"inHg,hPa,mmHg\""]])"));

    const auto& readings = j["Readings"];
    EXPECT_EQ(readings["rows"][0], nlohmann::json::parse(R"(["Distance", "Unit", "Velocity", "Unit"])"));
    // Index 2 is the second reading, after the header and the reading at distance 0. Each row
    // names its own units.
    EXPECT_EQ(readings["rows"][2], nlohmann::json::parse(R"([457.2, "m", 661, "m/s"])"));
    EXPECT_EQ(readings["widths"], nlohmann::json::parse(R"({"A": 14, "B": 14, "C": 14, "D": 14})"));
    // The drop-down lists are on the model sheet only. The units in the readings table are plain
    // cells.
    EXPECT_EQ(readings["lists"], nlohmann::json::array());
    EXPECT_EQ(j["Solved curve"]["widths"], nlohmann::json::parse(R"({"A": 14, "B": 14})"));
    // One row for each curve point plus the header, so the other reader finds neither missing rows
    // nor blank ones at the end.
    EXPECT_EQ(j["Solved curve"]["rows"].size(), chrono_model().curve.size() + 1);
}

}  // namespace
}  // namespace vesk::api
