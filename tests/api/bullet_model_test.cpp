// Bullet models: solving with every message in its order, summaries, shape warnings, the library's name
// rules, and the strict JSON form of older libraries and conversion replies.

#include "api/bullet_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/shape.h"

namespace vesk::api {
namespace {

// Checks the path of a bullet model from typed inputs to the library. The `good_*` builders give
// inputs that solve, and a test changes a field or two to reach one rule, so an expected message
// can be traced to that change. Solving gives either a model, with its curve and any fitted
// coefficients, or a list of messages in a fixed order. The later tests put models into a library
// by hand, without solving, and read libraries from JSON, where the content is taken as stored.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Factors into the SI units that the inputs hold: 175 grains are about 0.01134 kg, 0.308 in is
// 0.0078232 m and 2800 ft/s are 853.44 m/s.
constexpr double kGrain = 6.479891e-5;
constexpr double kInch = 0.0254;
constexpr double kFps = 0.3048;

// A band is the velocity first, then the coefficient that holds there. Callers change their own
// copy.
BandedBc good_banded() {
    return BandedBc{"G7", 175 * kGrain, 0.308 * kInch, {{2800 * kFps, 0.315}, {1600 * kFps, 0.300}}};
}

// The air is in kelvin, pascals, humidity as a fraction from 0 to 1, and metres of altitude. The
// readings are a distance and the velocity there, slowing from 2700 to 1700 ft/s over 914.4 m
// (1000 yards), a loss the fit can explain.
Chronograph good_chrono() {
    return Chronograph{"G7",
                       175 * kGrain,
                       0.308 * kInch,
                       ModelAir{288.15, 101325, 0.5, 0},
                       {{0, 2700 * kFps}, {914.4, 1700 * kFps}}};
}

// The parts fit together: nose and boat tail take 0.745 + 0.183 = 0.928 of 1.342 in, and base and
// meplat are narrower than the 0.308 in body. Changing one dimension can therefore break a rule
// that involves another.
ShapeInputs good_shape() {
    ShapeInputs s;
    s.mass_kg = 175 * kGrain;
    s.diameter_m = 0.308 * kInch;
    s.length_m = 1.342 * kInch;
    s.nose_m = 0.745 * kInch;
    s.boattail_m = 0.183 * kInch;
    s.base_m = 0.26 * kInch;
    s.meplat_m = 0.06 * kInch;
    s.nose = NoseKind::Secant;
    s.rt_r = 0.5;
    return s;
}

// An empty list means the inputs solved, so a case that unexpectedly passes shows up as a mismatch
// with its expected messages.
ModelMessages messages_of(std::string_view name, ModelInputs inputs) {
    auto r = BulletModel::solve(name, std::move(inputs));
    return r ? ModelMessages{} : r.error();
}

// ---- solve: messages ------------------------------------------------------------------------------------

struct MessageCase {
    const char* what;
    std::string name;
    ModelInputs inputs;
    ModelMessages expected;
};

// Shows the label alone; without this overload GoogleTest would dump the bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.what;
}

class SolveMessages : public ::testing::TestWithParam<MessageCase> {};

// Compares whole lists, so a message that is missing, extra, repeated or out of order fails the
// case.
TEST_P(SolveMessages, InTheirOrder) {
    const MessageCase& c = GetParam();
    EXPECT_EQ(messages_of(c.name, c.inputs), c.expected) << c.what;
}

// Built by a function because the last case takes its expected text from the engine. `b`, `c` and
// `s` are reused, so each case starts from a fresh good value unless it builds on the one before.
std::vector<MessageCase> message_cases() {
    std::vector<MessageCase> cases;
    const auto curve = [](std::vector<engine::MachCd> p) { return CdCurve{std::move(p)}; };
    cases.push_back({"empty name, good banded", " \t", good_banded(), {"Give the model a name."}});
    // With fewer than two points only the count is reported; Mach 11 is out of range too but stays
    // unmentioned. The name is checked separately, so its message comes along.
    cases.push_back({"one Cd point, no name, Mach 11 unreported",
                     "",
                     curve({{11, 0.3}}),
                     {"Give the model a name.", "A Cd curve needs at least two points."}});
    // Mach 10 itself is allowed, so the value lies just above it. Cd 2 is already outside, since
    // that limit is exclusive.
    cases.push_back(
        {"Mach 10.0000001 and Cd 2",
         "m",
         curve({{10.0000001, 0.3}, {1, 2}}),
         {"Each Mach number must be above 0 and at most 10.", "Each Cd must be above 0 and below 2."}});
    // A rule broken by several points is reported once. NaN isn't equal to itself, so three of
    // them don't count as a repeated Mach number either.
    cases.push_back({"three NaN Mach: one message, no duplicate",
                     "m",
                     curve({{kNaN, 0.3}, {kNaN, 0.3}, {kNaN, 0.3}}),
                     {"Each Mach number must be above 0 and at most 10."}});
    // The two points at Mach 1 aren't neighbours, so comparing only adjacent points in the given
    // order would miss the repeat.
    cases.push_back({"repeated Mach checked after bad Cd",
                     "m",
                     curve({{1, 0.3}, {0.8, -1}, {1, 0.4}}),
                     {"Each Cd must be above 0 and below 2.", "Each Mach number can appear only once."}});
    cases.push_back(
        {"Cd infinite", "m", curve({{1, kInf}, {2, 0.3}}), {"Each Cd must be above 0 and below 2."}});

    BandedBc b = good_banded();
    b.reference = "custom";
    b.mass_kg = 0;
    b.diameter_m = kNaN;
    b.bands.clear();
    // The bullet checks don't stop at the first failure: reference, weight, diameter and bands are
    // each reported, in that order.
    cases.push_back({"banded: bullet checks then no bands",
                     "m",
                     b,
                     {"Pick the reference drag model the BCs are on (G1 or G7).", "Enter the bullet weight.",
                      "Enter the bullet diameter.", "Enter at least one BC."}});
    b = good_banded();
    // 2.5 is above the limit and 0 isn't above 0, yet they share one message. The coefficient
    // message comes before the velocity one, though a band holds the velocity first.
    b.bands = {{kNaN, 2.5}, {800, 0.3}, {800, 0}};
    cases.push_back({"banded: BC range, velocity, repeats",
                     "m",
                     b,
                     {"Each BC must be above 0 and at most 2.", "Each BC needs the velocity it is for.",
                      "Each velocity can appear only once."}});
    b = good_banded();
    // Only blanks around the code are trimmed: " g7 " is accepted further down, while a blank
    // inside makes it unknown.
    b.reference = "G 7";
    cases.push_back(
        {"blank inside the code", "m", b, {"Pick the reference drag model the BCs are on (G1 or G7)."}});

    Chronograph c = good_chrono();
    // Humidity is a fraction, so 1.01 is just past the top. Unlike the Cd curve, too few readings
    // don't hide the check on the single reading, whose distance is negative.
    c.air.humidity = 1.01;
    c.readings = {{-1, 800}};
    cases.push_back({"chronograph: air, count, reading",
                     "m",
                     c,
                     {"Enter the temperature, pressure and humidity the readings were taken in.",
                      "Enter at least two readings, at different distances.",
                      "Each reading needs a distance and a velocity."}});
    c = good_chrono();
    c.air.pressure_pa = kNaN;
    // Two readings satisfy the count, so just the NaN velocity is named. No message about slowing
    // down is added, because the fit isn't reached with a bad reading.
    c.readings = {{0, 800}, {100, kNaN}};
    cases.push_back({"chronograph: pressure and NaN velocity",
                     "m",
                     c,
                     {"Enter the temperature, pressure and humidity the readings were taken in.",
                      "Each reading needs a distance and a velocity."}});
    c = good_chrono();
    // Both readings are valid on their own; it is the gain from 800 to 810 m/s over 100 m that no
    // drag can explain, so the refusal comes from the fit.
    c.readings = {{0, 800}, {100, 810}};
    cases.push_back(
        {"chronograph: speeding up",
         "m",
         c,
         {"The readings must be at different distances and slow down with distance, by an amount a "
          "bullet can lose in that air."}});

    ShapeInputs s = good_shape();
    // Six fields are bad at once to show the order. The infinite meplat gets the "can't be
    // negative" message, and also being wider than the bullet adds nothing, since comparisons
    // between dimensions belong to the second stage.
    s.diameter_m = 0;
    s.length_m = kNaN;
    s.nose_m = -1;
    s.boattail_m = -0.001;
    s.meplat_m = kInf;
    s.rt_r = 1.5;
    cases.push_back({"shape: first stage in order",
                     "m",
                     s,
                     {"Enter the bullet diameter.", "Enter the bullet length.", "Enter the nose length.",
                      "The boat-tail length can't be negative (0 for a flat base).",
                      "The meplat diameter can't be negative.",
                      "Ogive RT/R must be from 0 to 1 (1 for a tangent ogive)."}});
    s = good_shape();
    s.length_m = kNaN;
    // A base of one metre is far wider than the bullet, but comparing dimensions waits until the
    // single values are sound.
    s.base_m = 1;
    cases.push_back({"shape: blank length hides the second stage", "m", s, {"Enter the bullet length."}});
    s = good_shape();
    // The limits are strict here: a body of length zero is refused, and so is a meplat exactly as
    // wide as the bullet. The base may equal the diameter, so it is set 1% over.
    s.length_m = s.nose_m + s.boattail_m;
    s.base_m = s.diameter_m * 1.01;
    s.meplat_m = s.diameter_m;
    cases.push_back(
        {"shape: second stage in order",
         "m",
         s,
         {"The nose and boat tail together must be shorter than the bullet.",
          "The base diameter must be above 0 and no larger than the bullet diameter (equal for a flat "
          "base).",
          "The meplat must be smaller than the bullet diameter."}});
    s = good_shape();
    s.base_m = s.diameter_m * 0.01;  // passes the checks, refused by the estimate's own range
    s.boattail_m = 0;
    s.meplat_m = 0;
    // Runs the engine on the same shape to get its error text, so the expected message follows the
    // engine's wording. The engine takes dimensions in calibres: a length of 1.342 in over 0.308
    // in is about 4.36.
    const auto failed = engine::cd_from_shape([&] {
        engine::BulletShape shape;
        shape.diameter_m = s.diameter_m;
        shape.length_cal = s.length_m / s.diameter_m;
        shape.nose_cal = s.nose_m / s.diameter_m;
        shape.base_cal = 0.01;
        shape.rt_r = s.rt_r;
        return shape;
    }());
    // The case exists only when the engine refuses the shape. The empty name shows that a missing
    // name doesn't keep the model from being solved, since both messages are expected.
    if (!failed) {
        cases.push_back(
            {"shape: estimate fails, no name: both messages",
             "",
             s,
             {"Give the model a name.", "The model couldn't be solved: " + failed.error().text() + "."}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, SolveMessages, ::testing::ValuesIn(message_cases()));

// ---- solve: values that pass ----------------------------------------------------------------------------

TEST(Solve, LimitsThatPass) {
    // Mach 10 is the inclusive top and 1.999 lies just below the exclusive Cd limit. The points
    // may come in falling order.
    EXPECT_TRUE(BulletModel::solve("m", CdCurve{{{10, 1.999}, {0.5, 0.2}}}));
    BandedBc b = good_banded();
    // One band is enough, and a coefficient of exactly 2 is still allowed.
    b.bands = {{800, 2.0}};
    EXPECT_TRUE(BulletModel::solve("m", b));
    // The code is read without regard to case or surrounding blanks. Standard models besides G1
    // and G7 pass too, though the message for a bad code names only those two.
    for (const char* ref : {" g7 ", "RA4", "gA", "G1"}) {
        b.reference = ref;
        EXPECT_TRUE(BulletModel::solve("m", b)) << ref;
    }
    Chronograph c = good_chrono();
    for (double h : {0.0, 1.0}) {
        c.air.humidity = h;
        EXPECT_TRUE(BulletModel::solve("m", c)) << h;
    }
    ShapeInputs s = good_shape();
    // A shape solves without a weight, while the banded form refuses a mass of 0. A base as wide
    // as the bullet and a meplat of 0 are the allowed ends of their ranges.
    s.mass_kg = 0;
    s.base_m = s.diameter_m;
    s.meplat_m = 0;
    for (double rt : {0.0, 1.0}) {
        s.rt_r = rt;
        EXPECT_TRUE(BulletModel::solve("m", s)) << rt;
    }
}

// Altitude reaches the fit unchecked, so NaN, infinity and absurd heights must end there in either
// a model or a single message.
TEST(Solve, ChronographAltitudeIsNotCheckedYetNeverBreaksTheFit) {
    for (double altitude : {kNaN, -kInf, 1e9, -500.0}) {
        Chronograph c = good_chrono();
        c.air.altitude_m = altitude;
        auto m = BulletModel::solve("m", c);  // a model or the readings message, never a crash or a hang
        if (!m) {
            EXPECT_EQ(m.error().size(), 1u);
        }
    }
    Chronograph far = good_chrono();
    // A finite, positive distance passes the check on single readings, so the fit has to give up
    // by itself on a flight of a million kilometres.
    far.readings.back().distance_m = 1e9;
    auto m = BulletModel::solve("m", far);
    ASSERT_FALSE(m);
    // `rfind` with position 0 matches only at the start, so this tests the beginning of the
    // message.
    EXPECT_EQ(m.error().front().rfind("The readings must be at different distances", 0), 0u);
}

TEST(Solve, CdCurveIsSortedWhileInputsKeepTheirOrder) {
    // The points are given with Mach falling. The curve must come out rising, while `inputs` keeps
    // the typed order so the user gets back what was entered. The name is trimmed, and a curve
    // typed in directly has no fitted coefficients.
    const CdCurve in{{{1.2, 0.5}, {0.8, 0.3}}};
    auto m = BulletModel::solve("  Match 140 \n", in);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "Match 140");
    EXPECT_EQ(m->version, 1u);
    EXPECT_EQ(m->curve, (std::vector<engine::MachCd>{{0.8, 0.3}, {1.2, 0.5}}));
    EXPECT_EQ(m->inputs, ModelInputs(in));
    EXPECT_TRUE(m->fitted.empty());
}

TEST(Solve, BandedBcMatchesTheSolverBuilder) {
    const BandedBc in = good_banded();
    auto m = BulletModel::solve("m", in);
    ASSERT_TRUE(m);
    // The bands become Mach numbers by dividing by the speed of sound in m/s: 853.44 / 340.29 is
    // about 2.508 and 487.68 / 340.29 about 1.433. The curves are compared exactly, so a slightly
    // different constant would fail.
    const std::vector<engine::BcAt> points = {{2800 * kFps / 340.29236345156716, 0.315},
                                              {1600 * kFps / 340.29236345156716, 0.300}};
    auto expected = engine::cd_from_bc(engine::DragKind::G7, points, in.mass_kg, in.diameter_m);
    ASSERT_TRUE(expected);
    EXPECT_EQ(m->curve, *expected);
    EXPECT_TRUE(m->fitted.empty());
}

TEST(Solve, ChronographFitsOnePairPerNeighbouringReadings) {
    Chronograph in = good_chrono();
    // Given out of order on purpose. Sorted by distance, the velocities are 2700, 2170 and 1700
    // ft/s, and three readings make two neighbouring pairs.
    in.readings = {{914.4, 1700 * kFps}, {0, 2700 * kFps}, {457.2, 2170 * kFps}};
    auto m = BulletModel::solve("m", in);
    ASSERT_TRUE(m) << m.error().front();
    ASSERT_EQ(m->fitted.size(), 2u);
    // At 288.15 K the fitted velocity is the pair's mean velocity.
    EXPECT_NEAR(m->fitted[0].velocity_mps, (2700 + 2170) / 2.0 * kFps, 1e-6);
    EXPECT_NEAR(m->fitted[1].velocity_mps, (2170 + 1700) / 2.0 * kFps, 1e-6);
    EXPECT_EQ(std::get<Chronograph>(m->inputs).readings.front().distance_m, 914.4);  // kept as given
    EXPECT_FALSE(m->curve.empty());
}

TEST(Solve, ShapeCurveComesFromTheEstimate) {
    auto m = BulletModel::solve("m", good_shape());
    ASSERT_TRUE(m);
    // One curve point per Mach number of the engine's grid. The loop starts at 1 because each
    // point is compared with the one before it.
    ASSERT_EQ(m->curve.size(), engine::kShapeMachGrid.size());
    for (std::size_t i = 1; i < m->curve.size(); ++i) EXPECT_LT(m->curve[i - 1].mach, m->curve[i].mach);
    for (const auto& p : m->curve) EXPECT_GT(p.cd, 0);
}

// ---- summary and warnings -------------------------------------------------------------------------------

TEST(Summary, ByKind) {
    struct Case {
        ModelInputs inputs;
        std::string expected;
    };
    BandedBc one = good_banded();
    // The summary puts the code in capitals but doesn't trim it, so the leading blank shows as two
    // spaces in the expected text.
    one.reference = " g7";
    // One band gives the singular "1 band".
    one.bands.resize(1);
    BandedBc three = good_banded();
    three.bands.push_back({500, 0.29});
    Chronograph chrono = good_chrono();
    chrono.reference = "g1";
    ShapeInputs hybrid = good_shape();
    hybrid.nose = NoseKind::Hybrid;
    const std::vector<Case> cases = {
        {CdCurve{{{1, 0.3}, {2, 0.25}, {3, 0.2}}}, "Cd curve, 3 points"},
        {one, "Banded BC on  G7, 1 band"},
        {three, "Banded BC on G7, 3 bands"},
        {chrono, "Chronograph on G1, 2 readings"},
        {hybrid, "Bullet shape, hybrid nose (estimate)"},
    };
    for (const Case& c : cases) {
        // Only the inputs are set: the summary is made from them alone and needs no solved curve.
        BulletModel m;
        m.inputs = c.inputs;
        EXPECT_EQ(m.summary(), c.expected);
    }
}

TEST(ShapeWarnings, FollowTheEstimateAndNeedADiameter) {
    ShapeInputs s = good_shape();
    // The warnings judge dimensions relative to the diameter, so without a usable one there is
    // nothing to judge, and the list stays empty.
    s.diameter_m = kNaN;
    EXPECT_TRUE(s.warnings().empty());
    s = good_shape();
    EXPECT_TRUE(s.warnings().empty());
    // The dimensions are set as multiples of the calibre to trigger four warnings at once. The
    // boat tail narrows from 1 to 0.6 calibre over 1.5 calibres, or 0.2 per side, an angle of
    // about 7.6 degrees. At 5 calibres the body still has room: 5 - 0.5 - 1.5 = 3.
    s.nose_m = 0.5 * s.diameter_m;
    s.meplat_m = 0.6 * s.diameter_m;
    s.boattail_m = 1.5 * s.diameter_m;
    s.base_m = 0.6 * s.diameter_m;
    s.length_m = 5 * s.diameter_m;
    EXPECT_EQ(s.warnings(), (std::vector<std::string>{
                                "The nose is very short: head drag is overestimated near and above Mach 1.",
                                "The nose is very blunt: head drag is overestimated near and above Mach 1.",
                                "The boattail is very long: boattail and base drag may be off.",
                                "The boattail is very steep: boattail and base drag may be off."}));
}

// ---- the library ----------------------------------------------------------------------------------------

BulletModel named(std::string name, double first_cd = 0.3) {
    // Fills the model in directly, so library tests don't depend on solving. `first_cd` marks one
    // model's curve apart from another's, which shows whether a replacement took effect.
    BulletModel m;
    m.name = std::move(name);
    m.inputs = CdCurve{{{1, first_cd}, {2, 0.2}}};
    m.curve = {{1, first_cd}, {2, 0.2}};
    return m;
}

TEST(Library, SameName) {
    EXPECT_TRUE(same_name(" Match 140 \t", "match 140"));
    // Blanks are trimmed only at the ends; a doubled blank inside makes another name.
    EXPECT_FALSE(same_name("Match 140", "Match  140"));
    EXPECT_FALSE(same_name("\xc3\x89lite", "\xc3\xa9lite"));  // only ASCII letters ignore case
    EXPECT_TRUE(same_name("\xc3\x89lite A", "\xc3\x89lite a"));
}

TEST(Library, PutAddsReplacesOrRefuses) {
    ModelLibrary lib;
    // A library built in code starts at version 0 and the first `put` sets it to 1.
    EXPECT_EQ(lib.version, 0u);
    ASSERT_TRUE(lib.put(named("Match 140")));
    EXPECT_EQ(lib.version, 1u);
    ASSERT_TRUE(lib.put(named("Other")));

    // Names clash regardless of case, and the message quotes the name being added, not the
    // spelling already stored.
    auto clash = lib.put(named("match 140"));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), "A model named \"match 140\" already exists.");

    // The second argument names the model being replaced, found without regard to case. That model
    // doesn't count as a clash with itself, so a change of capitals alone is possible.
    ASSERT_TRUE(lib.put(named("match 140", 0.4), "MATCH 140"));
    ASSERT_EQ(lib.models.size(), 2u);
    EXPECT_EQ(lib.models[0].name, "match 140");  // replaced in place
    EXPECT_EQ(lib.models[0].curve.front().cd, 0.4);

    ASSERT_TRUE(lib.put(named("Fresh"), "nobody"));  // no such model: appended
    EXPECT_EQ(lib.models.back().name, "Fresh");

    // A refused `put` must leave the library as it was. Replacing "Fresh" frees only its own name,
    // and "Other" belongs to another model.
    const ModelLibrary before = lib;
    auto rename_onto_other = lib.put(named("Other"), "Fresh");
    ASSERT_FALSE(rename_onto_other);
    EXPECT_EQ(lib, before);

    ASSERT_TRUE(lib.put(named("Renamed"), "Fresh"));  // rename to a free name
    EXPECT_EQ(lib.models.back().name, "Renamed");
    EXPECT_EQ(lib.models.size(), 3u);
}

TEST(Library, GetApplyAndMissing) {
    ModelLibrary lib;
    ASSERT_TRUE(lib.put(named("Match 140", 0.31)));
    ASSERT_NE(lib.get(" MATCH 140"), nullptr);
    // A lookup needs the whole name; the beginning of one doesn't match.
    EXPECT_EQ(lib.get("Match"), nullptr);

    // The setting carries its own copy of the curve. Applying the library overwrites that copy
    // with the stored points and takes over the stored spelling of the name.
    DragModelSetting custom = DragModelSetting::custom({{0.5, 0.1}}, "match 140");
    const ApplyOutcome applied = lib.apply(custom);
    EXPECT_EQ(applied, (ApplyOutcome{ApplyOutcome::Kind::Applied, "Match 140"}));
    EXPECT_EQ(custom.model, "Match 140");
    EXPECT_EQ(custom.points, (std::vector<std::pair<double, double>>{{1, 0.31}, {2, 0.2}}));

    // If the named model is gone, the setting keeps the points it carries, so it can still be
    // used; the outcome reports the name that wasn't found.
    DragModelSetting missing = DragModelSetting::custom({{0.5, 0.1}}, "gone");
    const DragModelSetting missing_before = missing;
    EXPECT_EQ(lib.apply(missing), (ApplyOutcome{ApplyOutcome::Kind::Missing, "gone"}));
    EXPECT_EQ(missing, missing_before);

    // A custom curve without a model name has nothing to look up, so it is treated like a standard
    // drag model.
    DragModelSetting unnamed = DragModelSetting::custom({{0.5, 0.1}});
    EXPECT_EQ(lib.apply(unnamed).kind, ApplyOutcome::Kind::NotCustom);
    DragModelSetting standard = DragModelSetting::standard(DragModelSetting::Kind::G7);
    EXPECT_EQ(lib.apply(standard).kind, ApplyOutcome::Kind::NotCustom);
}

TEST(Library, SortedByLowerCaseNameAndStable) {
    ModelLibrary lib;
    // Added straight to the vector, because `put` would refuse "case" beside "CASE".
    for (const char* n : {"bravo 2", "Bravo", "apex", "CASE", "case", "\xc3\x89lite"})
        lib.models.push_back(named(n));
    std::vector<std::string> names;
    for (const BulletModel& m : lib.sorted()) names.push_back(m.name);
    // Sorting goes by the lower-case name: "bravo" comes before "bravo 2", and the equal "CASE"
    // and "case" keep the order they were added in. The accented capital starts with byte C3,
    // above the ASCII letters, so it comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"apex", "Bravo", "bravo 2", "CASE", "case", "\xc3\x89lite"}));
}

TEST(Library, CopyName) {
    ModelLibrary lib;
    lib.models.push_back(named("Match 140"));
    EXPECT_EQ(lib.copy_name("  Match 140 "), "Match 140 copy");
    lib.models.push_back(named("Match 140 copy"));
    lib.models.push_back(named("match 140 copy 2"));
    // The blanks are trimmed first. The plain copy name is taken, and number 2 is taken as well
    // though stored in lower case, so 3 is the first free one.
    EXPECT_EQ(lib.copy_name("Match 140"), "Match 140 copy 3");
}

// ---- the JSON form --------------------------------------------------------------------------------------

TEST(LibraryText, ReadsModelsAsStored) {
    // One model of each kind, with oddities the reader must accept: an unknown "note", "kind" as
    // the last key, a mass of 9 kg, a negative Cd and a curve with falling Mach. Three of the four
    // models leave out "fitted".
    const std::string text = R"({
  "version": 1,
  "note": {"anything": [1, 2]},
  "models": [
    {"version": 1, "name": "Shape A", "curve": [[0.5, 0.2], [1, 0.4]],
     "inputs": {"mass_kg": 0.0113, "diameter_m": 0.0078, "length_m": 0.034, "nose_m": 0.019,
                "boattail_m": 0.0046, "base_m": 0.0066, "meplat_m": 0.0015, "nose": "secant", "rt_r": 0.5,
                "kind": "shape"}},
    {"version": 1, "name": "Chrono", "curve": [], "fitted": [{"velocity_mps": 700, "bc": 0.3}],
     "inputs": {"kind": "chronograph", "reference": "G7", "mass_kg": 9, "diameter_m": 0.0078,
                "air": {"temperature_k": 288.15, "pressure_pa": 101325, "humidity": 0.5, "altitude_m": 0},
                "readings": [{"distance_m": 0, "velocity_mps": 800}, {"distance_m": 300, "velocity_mps": 700}]}},
    {"version": 1, "name": "Banded", "curve": [[1, -5]],
     "inputs": {"kind": "banded_bc", "reference": "g1", "mass_kg": 0.01, "diameter_m": 0.007,
                "bands": [{"bc": 0.3, "velocity_mps": 800}]}},
    {"version": 1, "name": "Curve", "curve": [[2, 0.3], [1, 0.3]],
     "inputs": {"kind": "cd_curve", "points": [[2, 0.3], [1, 0.3]]}}
  ]
})";
    auto lib = ModelLibrary::from_text(text);
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ(lib->version, 1u);
    ASSERT_EQ(lib->models.size(), 4u);
    const auto& shape = std::get<ShapeInputs>(lib->models[0].inputs);
    EXPECT_EQ(shape.nose, NoseKind::Secant);
    EXPECT_EQ(shape.rt_r, 0.5);
    // An absent "fitted" reads as an empty list, whereas an absent "curve" is an error, as the bad
    // texts below show.
    EXPECT_TRUE(lib->models[0].fitted.empty());
    const auto& chrono = std::get<Chronograph>(lib->models[1].inputs);
    EXPECT_EQ(chrono.mass_kg, 9.0);
    EXPECT_EQ(chrono.readings.size(), 2u);
    EXPECT_EQ(lib->models[1].fitted, (std::vector<BcBand>{{700, 0.3}}));
    EXPECT_EQ(lib->models[2].curve, (std::vector<engine::MachCd>{{1, -5}}));  // not validated
    EXPECT_EQ(std::get<BandedBc>(lib->models[2].inputs).reference, "g1");
    EXPECT_EQ(std::get<CdCurve>(lib->models[3].inputs).points.front().mach, 2.0);
}

TEST(LibraryText, DefaultsAndVersions) {
    // An object without "version" reads as format 1, unlike a library built in code, which starts
    // at 0; an explicit 0 is kept.
    auto empty = ModelLibrary::from_text("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->version, 1u);
    EXPECT_TRUE(empty->models.empty());

    auto zero = ModelLibrary::from_text(R"({"version": 0, "models": []})");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->version, 0u);

    // A newer format refuses the whole library, even though the model inside has the fields that
    // format 1 asks for.
    auto newer = ModelLibrary::from_text(
        R"({"version": 2, "models": [{"version": 1, "name": "a", "curve": [],
            "inputs": {"kind": "cd_curve", "points": []}}]})");
    ASSERT_FALSE(newer);
    EXPECT_EQ(newer.error(), "the model library was written by a newer app (format 2); update this app");
}

struct BadText {
    const char* what;
    std::string text;
    // Follows the fixed "is damaged: " opening. Left empty where the wording comes from a syntax
    // error, so such a case checks just the opening and the position.
    std::string starts_with;
};

void PrintTo(const BadText& c, std::ostream* os) {
    *os << c.what;
}

class LibraryTextErrors : public ::testing::TestWithParam<BadText> {};

TEST_P(LibraryTextErrors, GiveTheReadersText) {
    const BadText& c = GetParam();
    auto lib = ModelLibrary::from_text(c.text);
    ASSERT_FALSE(lib) << c.what;
    EXPECT_EQ(lib.error().rfind("the model library is damaged: " + c.starts_with, 0), 0u)
        << c.what << ": " << lib.error();
    // Besides its reason, the error has to say where in the text the reader stopped.
    EXPECT_NE(lib.error().find(" at line "), std::string::npos) << lib.error();
}

// The mass is left out as well, yet the expected error names "rt_r": mass is optional for a shape
// and reads as 0.
const std::string kShapeNoRtR =
    R"({"kind": "shape", "diameter_m": 1, "length_m": 1, "nose_m": 1, "boattail_m": 0, "base_m": 1,
        "meplat_m": 0, "nose": "tangent"})";

// Wraps the inputs in a library whose other fields are complete, so the error can only come from
// the inputs.
std::string in_model(const std::string& inputs) {
    return R"({"models": [{"version": 1, "name": "a", "curve": [], "inputs": )" + inputs + "}]}";
}

// The reader is strict: a number in quotes isn't converted, "Shape" isn't "shape", a point takes
// exactly two numbers and a repeated key is refused. With several fields missing, the first in
// declared order is named, so a model holding only "curve" reports "version". Five thousand nested
// arrays must end in an error instead of exhausting the stack.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryTextErrors,
    ::testing::Values(
        BadText{"empty text", "", ""}, BadText{"trailing text", "{} x", ""},
        BadText{"version 1.5", R"({"version": 1.5})", "invalid type: floating point `1.5`"},
        BadText{"version -1", R"({"version": -1})", "invalid value: integer `-1`"},
        BadText{"duplicate", R"({"models": [], "models": []})", "duplicate field `models`"},
        BadText{"model without curve",
                R"({"models": [{"version": 1, "name": "a", "inputs": {"kind": "cd_curve", "points": []}}]})",
                "missing field `curve`"},
        BadText{"first missing in declared order", R"({"models": [{"curve": []}]})",
                "missing field `version`"},
        BadText{"shape without rt_r", in_model(kShapeNoRtR), "missing field `rt_r`"},
        BadText{"capital kind", in_model(R"({"kind": "Shape"})"),
                "unknown variant `Shape`, expected one of `cd_curve`, `banded_bc`, `chronograph`, `shape`"},
        BadText{"nose text", in_model(R"({"kind": "shape", "nose": "Ogive"})"),
                "unknown variant `Ogive`, expected one of `tangent`, `secant`, `hybrid`"},
        BadText{"no kind", in_model(R"({"points": []})"), "missing field `kind`"},
        BadText{"string for a number", in_model(R"({"kind": "cd_curve", "points": [[1, "0.3"]]})"),
                "invalid type: string \"0.3\""},
        BadText{"pair of three", in_model(R"({"kind": "cd_curve", "points": [[1, 0.3, 2]]})"),
                "invalid length 3"},
        BadText{"air member missing",
                in_model(R"({"kind": "chronograph", "reference": "G7", "mass_kg": 1, "diameter_m": 1,
                             "readings": [], "air": {"temperature_k": 1, "pressure_pa": 1, "humidity": 0}})"),
                "missing field `altitude_m`"},
        BadText{"deep nesting", std::string(5000, '[') + std::string(5000, ']'), ""}));

TEST(InputsJson, KindMayStandAnywhereAndUnknownKeysAreSkipped) {
    const auto first = nlohmann::json::parse(
        R"({"kind": "banded_bc", "reference": "G7", "mass_kg": 9, "diameter_m": 0.0078,
            "bands": [{"velocity_mps": 800, "bc": 0.3, "note": "x"}]})");
    // The same inputs with "kind" at the end and unknown keys at the top level; the first text has
    // its unknown key inside a band. Both must give equal inputs.
    const auto last = nlohmann::json::parse(
        R"({"reference": "G7", "mass_kg": 9, "diameter_m": 0.0078, "extra": [1, {"a": null}],
            "bands": [{"velocity_mps": 800, "bc": 0.3}], "kind": "banded_bc"})");
    auto a = inputs_from_json(first);
    auto b = inputs_from_json(last);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(std::get<BandedBc>(*a).mass_kg, 9.0);

    auto shape = inputs_from_json(nlohmann::json::parse(
        R"({"kind": "shape", "diameter_m": 1, "length_m": 3, "nose_m": 1, "boattail_m": 0, "base_m": 1,
            "meplat_m": 0, "nose": "hybrid", "rt_r": 0.75})"));
    ASSERT_TRUE(shape);
    // The text has no "mass_kg", and the result is 0, which solving accepts for a shape.
    EXPECT_EQ(std::get<ShapeInputs>(*shape).mass_kg, 0.0);
    EXPECT_EQ(std::get<ShapeInputs>(*shape).nose, NoseKind::Hybrid);

    // A "kind" that isn't text is reported as a wrong type, not as an unknown variant. This error
    // comes without the library's opening words, since no library is being read.
    auto bad = inputs_from_json(nlohmann::json::parse(R"({"kind": 3})"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "invalid type: integer `3`, expected a variant name");
}

}  // namespace
}  // namespace vesk::api
