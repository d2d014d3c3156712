/*
 * Checks the path from an observed miss to a corrected ballistic input. The view tests cover what
 * is offered for dragging: offsets in whole clicks, their limits, labels and messages. The other
 * tests mostly work backwards: they solve a shot, solve it again with a known different velocity
 * or wind, turn the angle between the two into clicks, and expect true_shot or true_wind to
 * recover the known value. Refusals come back as error text in the result, so success is asserted
 * before a value is read.
 */
#include "api/truing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "api/i18n.h"
#include "shot_fixtures.h"

namespace vesk::api {
namespace {

// One minute of angle in radians, pi / 10800.
constexpr double kMoa = 0.0002908882086657216;

TEST(TruingView, OfferedFromTenClicksOfCorrection) {
    // The messages below are compared as English text, so the language is set before any view is
    // built.
    set_language("en");
    // One click is 0.0001 rad, or 0.1 mil, so an offset of 25 clicks reads as 2.5.
    const double click = 0.0001;
    // 9 clicks of elevation: nothing offered, whatever the offsets.
    auto off = truing_view(AngleUnit::mil, 5, 9 * click, click);
    EXPECT_FALSE(off.enabled);
    EXPECT_FALSE(off.has_offset);
    EXPECT_EQ(off.offset, 0);
    EXPECT_EQ(off.correction, 9);
    EXPECT_EQ(off.label, "0.0");
    EXPECT_EQ(off.message, "truing");
    auto wind_off = wind_truing_view(AngleUnit::mil, -5, 9 * click, click);
    EXPECT_FALSE(wind_off.enabled);
    EXPECT_EQ(wind_off.offset, 0);
    EXPECT_EQ(wind_off.message, "truing");

    // 25 clicks: offsets are held within +-25, the windage one by the elevation correction.
    auto high = truing_view(AngleUnit::mil, 40, -25 * click, click);
    EXPECT_TRUE(high.enabled);
    EXPECT_TRUE(high.has_offset);
    EXPECT_EQ(high.correction, 25);
    EXPECT_EQ(high.offset, 25);
    EXPECT_DOUBLE_EQ(high.offset_units, 2.5);
    EXPECT_EQ(high.label, "+2.5");
    EXPECT_EQ(high.message, "25 clicks high");
    auto left = wind_truing_view(AngleUnit::mil, -40, 25 * click, click);
    EXPECT_EQ(left.offset, -25);
    // Negative labels use the typographic minus U+2212, not the ASCII hyphen, so a plain "-2.5"
    // would not match.
    EXPECT_EQ(left.label, "\u22122.5");
    EXPECT_EQ(left.message, "25 clicks left");
    EXPECT_EQ(truing_view(AngleUnit::mil, 0, 25 * click, click).message, "drag to hit");
    EXPECT_EQ(wind_truing_view(AngleUnit::mil, 0, 25 * click, click).message, "drag to hit");
    EXPECT_EQ(truing_view(AngleUnit::mil, -1, 25 * click, click).message, "1 click low");
}

TEST(TruingView, LabelsInTheHoldUnit) {
    struct Case {
        AngleUnit unit;
        double click_rad;
        std::int64_t offset;
        const char* label;
    };
    // The decimals follow the click size: 3 clicks of 0.25 give "+0.75", while one click of 0.125
    // needs three places. Zero carries no sign.
    const Case cases[] = {
        {AngleUnit::moa, 0.25 * kMoa, 3, "+0.75"},
        {AngleUnit::moa, 1 * kMoa, -2, "\u22122.0"},
        {AngleUnit::mil, 0.0001, 0, "0.0"},
        {AngleUnit::moa, 0.125 * kMoa, 1, "+0.125"},
    };
    for (const auto& c : cases) {
        // A correction of 100 clicks keeps these small offsets clear of both the ten-click
        // threshold and the clamp.
        auto view = truing_view(c.unit, c.offset, 100 * c.click_rad, c.click_rad);
        EXPECT_EQ(view.label, c.label);
    }
    // A solution that is not a number offers nothing and never misbehaves.
    EXPECT_EQ(truing_view(AngleUnit::mil, 3, NAN, 0.0001).correction, 0);
}

TEST(Truing, VelocityReproducesTheObservedElevation) {
    const Profile profile = testing::rifle_308();
    const Shot shot{1000, 0, 90, 1, 0};
    auto base = shot.solve(profile);
    ASSERT_TRUE(base);
    // The load is really 5 % faster: it hits high by this many clicks.
    Shot faster = shot;
    faster.velocity_factor = 1.05;
    // Base minus real: a faster load needs less elevation, so a high hit gives a positive count.
    // The same order is used for windage below.
    const auto clicks = std::llround((base->elevation_rad - faster.solve(profile)->elevation_rad) / 0.0001);
    ASSERT_GT(clicks, 10);

    auto trued = true_shot(profile, shot, DisplayUnits{}, clicks, 0);
    ASSERT_TRUE(trued) << trued.error();
    ASSERT_TRUE(trued->velocity);
    EXPECT_FALSE(trued->wind);
    const VelocityTruing& v = *trued->velocity;
    EXPECT_EQ(v.note, "Trued from 2600.0 fps");
    // 2600 fps times 1.05 is 2730.
    EXPECT_NEAR(v.mv_display, 2730, 15);
    // The displayed speed is rounded to a tenth first, then the metric speed and the factor are
    // derived from it, so all three describe the same velocity.
    EXPECT_EQ(v.mv_display, std::round(v.mv_display * 10) / 10);
    EXPECT_DOUBLE_EQ(v.mv_mps, v.mv_display * 0.3048);
    EXPECT_DOUBLE_EQ(v.factor, v.mv_mps / (2600 * 0.3048));
    Shot check = shot;
    check.velocity_factor = v.factor;
    const double target = base->elevation_rad - static_cast<double>(clicks) * 0.0001;
    // Solving again with the trued factor must land within half a click of the observed elevation,
    // with 1e-6 rad of slack.
    EXPECT_LE(std::fabs(check.solve(profile)->elevation_rad - target), 0.0001 / 2 + 1e-6);
}

// The search covers the whole ±20 %: a load that really runs near either end trues to it, one past
// either end is refused.
TEST(Truing, VelocityTruesAtEitherEndOfItsSearch) {
    const Profile profile = testing::rifle_308();
    const Shot shot{1000, 0, 90, 1, 0};
    const auto base = shot.solve(profile);
    ASSERT_TRUE(base);
    // The clicks of elevation a load that really runs at `really` of the profile's velocity is seen to need.
    const auto clicks_for = [&](double really) {
        Shot real = shot;
        real.velocity_factor = really;
        const auto landed = real.solve(profile);
        EXPECT_TRUE(landed);
        return landed ? std::llround((base->elevation_rad - landed->elevation_rad) / profile.scope.click_rad)
                      : 0;
    };
    // The outer values sit 0.01 inside the limits of 0.8 and 1.2; the refused ones further down
    // sit 0.02 outside.
    for (const double really : {0.81, 0.85, 1.15, 1.19}) {
        SCOPED_TRACE(really);
        auto trued = true_shot(profile, shot, DisplayUnits{}, clicks_for(really), 0);
        ASSERT_TRUE(trued) << trued.error();
        ASSERT_TRUE(trued->velocity);
        EXPECT_NEAR(trued->velocity->factor, really, 0.01);
    }
    for (const double really : {0.78, 1.22}) {
        SCOPED_TRACE(really);
        auto trued = true_shot(profile, shot, DisplayUnits{}, clicks_for(really), 0);
        ASSERT_FALSE(trued);
        EXPECT_EQ(trued.error(), "No velocity within \u00b120 % of the profile's fits");
    }
}

TEST(Truing, OutsideTwentyPerCentIsRefused) {
    const Profile profile = testing::rifle_308();
    Shot shot{800, 0, 90, 1.15, 0};
    // 200 clicks of 0.0001 rad is 0.02 rad high, more than any velocity in the range can explain.
    auto trued = true_shot(profile, shot, DisplayUnits{}, 200, 0);
    ASSERT_FALSE(trued);
    EXPECT_EQ(trued.error(), "No velocity within \u00b120 % of the profile's fits");
}

TEST(Truing, WindFromWhereTheShotLanded) {
    const Profile profile = testing::rifle_308();
    const Shot shot{600, 10 * 0.44704, 90, 1, 0};
    auto base = shot.solve(profile);
    ASSERT_TRUE(base);
    // The wind was really 14 mph: the shot landed left of the hold.
    Shot stronger = shot;
    stronger.wind_speed_mps = 14 * 0.44704;
    const auto clicks = std::llround((base->windage_rad - stronger.solve(profile)->windage_rad) / 0.0001);
    ASSERT_NE(clicks, 0);
    auto trued = true_shot(profile, shot, DisplayUnits{}, 0, clicks);
    ASSERT_TRUE(trued) << trued.error();
    // No elevation clicks were given, so velocity stays unset and only the wind is trued.
    EXPECT_FALSE(trued->velocity);
    ASSERT_TRUE(trued->wind);
    EXPECT_EQ(trued->wind->note, "Trued from 10.0 mph");
    EXPECT_NEAR(trued->wind->speed_display, 14, 0.5);
    EXPECT_EQ(trued->wind->from_deg, 90);
    EXPECT_DOUBLE_EQ(trued->wind->speed_mps, trued->wind->speed_display * 0.44704);

    // Pushed past still air, the wind comes back from the other side.
    Shot calm_side = shot;
    calm_side.wind_speed_mps = 4 * 0.44704;
    calm_side.wind_from_deg = 270;
    const auto past = std::llround((base->windage_rad - calm_side.solve(profile)->windage_rad) / 0.0001);
    // The shot assumed 10 mph from 90 degrees but landed as if 4 mph blew from 270. That equals
    // minus 4 mph from 90, which is reported as a positive speed with the direction turned by 180
    // degrees.
    auto opposite = true_wind(profile, shot, DisplayUnits{}, past, 1);
    ASSERT_TRUE(opposite) << opposite.error();
    EXPECT_EQ(opposite->from_deg, 270);
    EXPECT_NEAR(opposite->speed_display, 4, 0.5);
}

TEST(Truing, WindAlongTheLineOfFireIsRefused) {
    const Profile profile = testing::rifle_308();
    // All three lie within 5 degrees of the line of fire, from ahead or behind, where the
    // crosswind share is at most sin 5°, about 0.09. At 10 degrees, checked after the loop, truing
    // is accepted.
    for (double from : {5.0, 175.0, -4.0}) {
        auto trued = true_wind(profile, Shot{600, 4, from, 1, 0}, DisplayUnits{}, 3, 1);
        ASSERT_FALSE(trued);
        EXPECT_EQ(trued.error(), "The wind is along the line of fire: set a crosswind direction first");
    }
    EXPECT_TRUE(true_wind(profile, Shot{600, 4, 10, 1, 0}, DisplayUnits{}, -1, 1));
}

TEST(Truing, ErrorsInTheirOrder) {
    const Profile pellet = testing::airgun_177();
    // Both elevation and windage clicks are passed, yet the missing solution is what gets
    // reported.
    auto none = true_shot(pellet, Shot{5000, 4, 90, 1, 0}, DisplayUnits{}, 3, 3);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "No solution at this distance");

    DisplayUnits kmh;
    kmh.wind = WindUnit::kmh;
    // 5000 clicks is far beyond what the wind limit allows, and the error states that limit in the
    // chosen display unit.
    auto too_much = true_wind(testing::rifle_308(), Shot{600, 4, 90, 1, 0}, kmh, 5000, 1);
    ASSERT_FALSE(too_much);
    EXPECT_EQ(too_much.error(), "No wind up to 50 km/h fits");

    // Zero clicks both ways is not an error: the call succeeds and leaves velocity unset.
    EXPECT_FALSE(true_shot(testing::rifle_308(), Shot{600, 4, 90, 1, 0}, DisplayUnits{}, 0, 0)->velocity);
}

}  // namespace
}  // namespace vesk::api
