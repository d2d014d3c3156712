#include "api/shooting_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "shot_fixtures.h"

namespace vesk::api {
namespace {

TEST(ShootingView, CandidateSteps) {
    EXPECT_EQ(candidate_steps(100), (std::vector<double>{5, 10}));
    EXPECT_EQ(candidate_steps(750), (std::vector<double>{10, 25, 50}));
    EXPECT_EQ(candidate_steps(1000), (std::vector<double>{10, 25, 50, 100}));
    EXPECT_EQ(candidate_steps(20), (std::vector<double>{5}));
}

TEST(ShootingView, DotsSitOnWholeStepsAwayFromTheShot) {
    EXPECT_EQ(dots_at_step(300, 25), (std::array<double, 7>{225, 250, 275, 300, 325, 350, 375}));
    EXPECT_EQ(dots_at_step(320, 25), (std::array<double, 7>{250, 275, 300, 320, 350, 375, 400}));
}

TEST(ShootingView, EachDotIsTheSolutionForItsOwnDistance) {
    const Profile profile = testing::rifle_308();
    for (DistUnit unit : {DistUnit::yd, DistUnit::m, DistUnit::ft}) {
        SCOPED_TRACE(static_cast<int>(unit));
        const Shot shot{914.4, 4.4704, 60, 1.0, 1.5};
        auto view = shooting_view(shot, profile, unit);
        ASSERT_TRUE(view) << view.error();
        EXPECT_EQ(view->unit, unit);
        EXPECT_GE(view->zoom, 1);
        EXPECT_LE(view->zoom, 35);
        EXPECT_DOUBLE_EQ(view->fov_rad, 0.38 / view->zoom);
        EXPECT_EQ(view->solution, *shot.solve(profile));
        for (size_t i = 0; i < 7; ++i) {
            const ViewDot& dot = view->dots[i];
            EXPECT_EQ(dot.is_shot, i == 3);
            Shot alone = shot;
            alone.distance_m = dot.distance_m;
            auto solved = engine::solve(alone.input(profile));
            ASSERT_TRUE(solved);
            EXPECT_EQ(dot.elevation_rad, solved->elevation_rad) << i;
            EXPECT_EQ(dot.windage_rad, solved->windage_rad) << i;
            EXPECT_DOUBLE_EQ(dot.lead_rad, alone.lead_of(*solved)) << i;
        }
        EXPECT_EQ(view->dots[3].distance_m, shot.distance_m);
    }
}

// Every dot, the shot's own included, holds exactly what `solve` gives for its distance: under 1 m too, where
// the near dots (raised to 1 m) lie beyond the shot, and for a projectile slow enough to drop fast there.
TEST(ShootingView, EveryDotIsSolveForItsDistanceAtEveryDistance) {
    Profile slow = testing::rifle_308();
    slow.bullet.muzzle_velocity_mps = 60;
    slow.rifle.zero_distance_m = 10;
    const struct {
        const char* name;
        Profile profile;
        std::vector<double> metres;
    } cases[] = {
        {".308", testing::rifle_308(), {0.3, 0.5, 0.8, 0.999, 1.0, 1.5, 3.0, 11.0, 914.4}},
        {"60 m/s", slow, {0.3, 0.5, 0.8, 0.999, 1.0, 2.0, 5.0, 10.0, 20.0}},
    };
    for (const auto& c : cases) {
        for (DistUnit unit : {DistUnit::yd, DistUnit::m, DistUnit::ft}) {
            for (double metres : c.metres) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << " at " << metres << " m, unit " << static_cast<int>(unit));
                const Shot shot{metres, 4.4704, 60, 1.0, 1.5};
                auto view = shooting_view(shot, c.profile, unit);
                ASSERT_TRUE(view) << view.error();
                EXPECT_EQ(view->dots[3].distance_m, metres);
                for (const ViewDot& dot : view->dots) {
                    Shot alone = shot;
                    alone.distance_m = dot.distance_m;
                    const auto solved = engine::solve(alone.input(c.profile));
                    ASSERT_TRUE(solved) << solved.error();
                    EXPECT_EQ(dot.elevation_rad, solved->elevation_rad) << dot.distance;
                    EXPECT_EQ(dot.windage_rad, solved->windage_rad) << dot.distance;
                    EXPECT_EQ(dot.lead_rad, alone.lead_of(*solved)) << dot.distance;
                }
            }
        }
    }
}

// The elevation spread of a step's seven dots, each solved on its own.
double spread_of(const Shot& shot, const Profile& profile, double step) {
    const auto listed = dots_at_step(shot.distance_m / 0.9144, step);
    Shot near = shot, far = shot;
    near.distance_m = std::max(listed[0] * 0.9144, 1.0);
    far.distance_m = listed[6] * 0.9144;
    return std::fabs(engine::solve(far.input(profile))->elevation_rad -
                     engine::solve(near.input(profile))->elevation_rad);
}

TEST(ShootingView, KeepsTheFirstStepWideEnoughToSee) {
    const Profile profile = testing::rifle_308();
    const double threshold = 0.228 / 70;
    for (double yards : {100.0, 400.0, 1000.0}) {
        SCOPED_TRACE(yards);
        const Shot shot{yards * 0.9144, 0, 90, 1, 0};
        auto view = shooting_view(shot, profile, DistUnit::yd);
        ASSERT_TRUE(view);
        const auto steps = candidate_steps(yards);
        double spread = 0;
        for (double step : steps) {
            spread = spread_of(shot, profile, step);
            if (step == view->step) break;
            EXPECT_LT(spread, threshold) << "a narrower step " << step << " was wide enough";
        }
        if (view->step != steps.back()) {
            EXPECT_GE(spread, threshold);
        }
        const double zoom = std::round(0.38 / std::max(spread / 0.6, 1e-9));
        EXPECT_EQ(view->zoom, std::clamp(zoom, 1.0, 35.0));
    }
    // Close in, no step is wide enough: the last candidate stays.
    auto close = shooting_view(Shot{100 * 0.9144, 0, 90, 1, 0}, profile, DistUnit::yd);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->step, 10);
    EXPECT_EQ(close->dots[0].distance, 70);
}

TEST(ShootingView, NearDotsBelowOneMetreAreSolvedAtOneMetre) {
    auto view = shooting_view(Shot{12 * 0.9144, 0, 90, 1, 0}, testing::rifle_308(), DistUnit::yd);
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->step, 5);
    EXPECT_EQ(view->dots[0].distance, -5);
    EXPECT_EQ(view->dots[0].distance_m, 1);
    EXPECT_EQ(view->dots[1].distance, 0);
    EXPECT_EQ(view->dots[1].distance_m, 1);
}

TEST(ShootingView, AFarDotBeyondReachFailsTheView) {
    const Profile pellet = testing::airgun_177();
    // Find the pellet's reach, then aim just inside it: the shot solves, its far dots do not.
    auto beyond = engine::solve(Shot{3000, 0, 90, 1, 0}.input(pellet));
    ASSERT_FALSE(beyond);
    const double reach = std::get<engine::BeyondMaxRange>(beyond.error().value).max_m;
    const Shot shot{reach - 1, 0, 90, 1, 0};
    ASSERT_TRUE(shot.solve(pellet));
    auto view = shooting_view(shot, pellet, DistUnit::m);
    ASSERT_FALSE(view);
    EXPECT_TRUE(view.error().is_beyond_max_range());
}

}  // namespace
}  // namespace vesk::api
