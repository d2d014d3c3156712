/*
 * Pins down how a Shot turns a profile into solver input, solves it, and adds the lead for a
 * moving target. The tests build shots from fixture profiles and compare the results with values
 * worked out from the profile's own input or from a second solve. Failures must come back as
 * solver errors, either unreachable distance or a named invalid field, and the shooting view must
 * pass the same error on. The last test covers the separate mapping from slider position to target
 * speed.
 */
#include "api/shoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "api/shooting_view.h"
#include "shot_fixtures.h"

namespace vesk::api {
namespace {

TEST(Shot, InputTakesTodaysDistanceVelocityAndWind) {
    const Profile profile = testing::rifle_308();
    const Shot shot{800, 4.4704, 270, 1.02, 0};
    const engine::ShotInput in = shot.input(profile);
    engine::ShotInput expected = profile.to_shot_input();
    EXPECT_EQ(in.target.distance_m, 800);
    // The factor scales the profile's velocity rather than replacing it: 1.02 means 2% faster.
    EXPECT_DOUBLE_EQ(in.bullet.muzzle_velocity_mps, expected.bullet.muzzle_velocity_mps * 1.02);
    ASSERT_EQ(in.winds.size(), 1u);
    EXPECT_EQ(in.winds[0].speed_mps, 4.4704);
    // Degrees become radians, so 270 gives about 4.712. The comparison is exact, so computing the
    // conversion in another order could fail on the last bit.
    EXPECT_EQ(in.winds[0].from_rad, 270 * 0.017453292519943295);
    // A single zone reaches 100 km, so the same wind covers the whole flight.
    EXPECT_EQ(in.winds[0].until_m, 100000);
    EXPECT_EQ(in.atmosphere, expected.atmosphere);
    EXPECT_EQ(in.zero_atmosphere, expected.zero_atmosphere);

    // Still air replaces the profile's own wind zones.
    for (double calm : {0.0, -1.0}) {
        EXPECT_TRUE(Shot({800, calm, 90, 1, 0}).input(profile).winds.empty());
    }
}

TEST(Shot, LeadIsAddedToTheWindageOnly) {
    const Profile profile = testing::rifle_308();
    const Shot still{500, 0, 90, 1, 0};
    const Shot moving{500, 0, 90, 1, 2.0};
    auto base = still.solve(profile);
    auto led = moving.solve(profile);
    ASSERT_TRUE(base && led);
    // The target moves speed times flight time while the bullet flies, and the lead is the angle
    // of that offset at the distance. With a flight of 0.7 s, 2.0 * 0.7 / 500 gives about 0.0028
    // rad.
    const double lead = std::atan(2.0 * base->time_s / 500);
    EXPECT_GT(lead, 0);
    EXPECT_DOUBLE_EQ(led->windage_rad, base->windage_rad + lead);
    EXPECT_EQ(led->elevation_rad, base->elevation_rad);
    EXPECT_DOUBLE_EQ(moving.lead_of(*base), lead);

    EXPECT_LT(Shot({500, 0, 90, 1, -2.0}).lead_of(*base), 0);
    // At zero distance the quotient would be infinite and its arctangent a quarter turn, so the
    // lead must be 0 instead.
    EXPECT_EQ(Shot({0, 0, 90, 1, 2.0}).lead_of(*base), 0);
    EXPECT_EQ(still.lead_of(*base), 0);
}

TEST(Shot, ErrorsComeFromTheSolver) {
    auto far = Shot{5000, 0, 90, 1, 0}.solve(testing::airgun_177());
    ASSERT_FALSE(far);
    EXPECT_TRUE(far.error().is_beyond_max_range());
    auto nan = Shot{NAN, 0, 90, 1, 0}.solve(testing::rifle_308());
    ASSERT_FALSE(nan);
    EXPECT_TRUE(nan.error().is_invalid_input());
}

// The zero angle of a still shot serves every wind and target speed, and gives each the solution `solve`
// gives it, to the bit; the shot's own checks still come first.
TEST(Shot, AKnownZeroSolvesLikeSolve) {
    const Profile profile = testing::rifle_308();
    // The velocity factor must match the shots below, all 1.03, because bullet speed changes the
    // zero angle.
    const auto zero = engine::zero_elevation(Shot{1000, 0, 90, 1.03, 0}.input(profile));
    ASSERT_TRUE(zero);
    for (const Shot& shot :
         {Shot{1000, 0, 90, 1.03, 0}, Shot{1000, 6.5, 90, 1.03, 2}, Shot{450, 3, 250, 1.03, -4},
          Shot{3000, 9, 30, 1.03, 0}, Shot{1000, NAN, 90, 1.03, 0}}) {
        const auto own = shot.solve(profile);
        const auto known = shot.solve_zeroed(profile, *zero);
        // Stops here on a mismatch, since the branches below read the value or the error of both
        // results.
        ASSERT_EQ(own.has_value(), known.has_value()) << shot.distance_m << " " << shot.wind_speed_mps;
        if (own) {
            EXPECT_EQ(*own, *known) << shot.distance_m << " " << shot.wind_speed_mps;
        } else {
            EXPECT_EQ(own.error(), known.error()) << shot.distance_m << " " << shot.wind_speed_mps;
        }
    }
}

// A shot's own numbers at the edges: refused by name, never a NaN or inf in the solution.
TEST(Shot, NumbersAtTheEdgesAreRefusedByName) {
    const Profile profile = testing::rifle_308();
    Profile fast_twist = profile;
    // Positive and finite, so a check for sign or NaN alone would let it through.
    fast_twist.rifle.twist_m = 1e-200;
    const double inf = INFINITY;
    // Target speeds of -340 and 340.5 sit on either side of the accepted limit, while a negative
    // wind counts as still air.
    const struct {
        Shot shot;
        const Profile* profile;
        const char* field;  // "ok": a finite solution
    } cases[] = {
        {{300, 4, 90, 1, NAN}, &profile, "shot.target_speed_mps"},
        {{300, 4, 90, 1, -inf}, &profile, "shot.target_speed_mps"},
        {{300, 4, 90, 1, 340.5}, &profile, "shot.target_speed_mps"},
        {{300, 4, 90, 1, -340}, &profile, "ok"},
        {{300, NAN, 90, 1, 1}, &profile, "shot.wind_speed_mps"},
        {{300, inf, 90, 1, 1}, &profile, "shot.wind_speed_mps"},
        {{300, 150.5, 90, 1, 1}, &profile, "ok"},
        {{300, -5, 90, 1, 1}, &profile, "ok"},  // still air
        {{300, 4, NAN, 1, 1}, &profile, "winds.from_rad"},
        {{300, 4, 90, 1e300, 1}, &profile, "bullet.muzzle_velocity_mps"},
        {{300, 4, 90, 1, 1}, &fast_twist, "rifle.twist_m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const auto solved = c.shot.solve(*c.profile);
        if (std::string_view(c.field) == "ok") {
            ASSERT_TRUE(solved) << solved.error();
            EXPECT_TRUE(engine::check_finite(*solved));
        } else {
            ASSERT_FALSE(solved);
            EXPECT_EQ(solved.error(), engine::SolverError(engine::InvalidInput{c.field}));
        }
    }
    const auto view = shooting_view(Shot{300, 4, 90, 1, NAN}, profile, DistUnit::yd);
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error(), engine::SolverError(engine::InvalidInput{"shot.target_speed_mps"}));
}

TEST(LeadSlider, ExponentialWithThirtyMphAtTheEnds) {
    struct Case {
        double position;
        double speed_mps;
        double tolerance;
    };
    const Case cases[] = {
        {0, 0, 0},           {1, 13.4112, 1e-9},    {1.7, 13.4112, 1e-9}, {-1, -13.4112, 1e-9},
        {0.5, 1.670, 0.001}, {-0.5, -1.670, 0.001}, {NAN, 0, 0},
    };
    // Position 0.5 gives 1.670 m/s where a linear slider would give about 6.7, leaving finer
    // control near the middle. Positions past the end clamp, so 1.7 equals 1, and NaN gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_NEAR(lead_speed_at(c.position), c.speed_mps, c.tolerance);
    }
}

}  // namespace
}  // namespace vesk::api
