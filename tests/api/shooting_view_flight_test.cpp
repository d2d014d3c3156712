// The Shooting View flies its candidate steps as one shared flight. It must give exactly the view of each
// step flown on its own: the same dots, step, zoom, and the same error (distance sought and reach) when a
// dot is out of reach.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "api/shooting_view.h"
#include "shot_fixtures.h"

namespace vesk::api {
namespace {

double metres_per(DistUnit unit) {
    return unit == DistUnit::yd ? 0.9144 : unit == DistUnit::ft ? 0.3048 : 1.0;
}

// The view with every dot of every candidate step flown from the muzzle by its own trajectory.
engine::SolverResult<ShootingView> view_step_by_step(const Shot& shot, const Profile& profile,
                                                     DistUnit unit) {
    ShootingView view;
    view.unit = unit;
    const auto solution = shot.solve(profile);
    if (!solution) return std::unexpected(solution.error());
    view.solution = *solution;
    const engine::ShotInput input = shot.input(profile);
    const double bore = engine::zero_elevation(input).value() + input.target.look_angle_rad;
    const double d = shot.distance_m / metres_per(unit);
    double spread = 0;
    for (double step : candidate_steps(d)) {
        const auto listed = dots_at_step(d, step);
        std::array<double, 7> metres{};
        for (size_t i = 0; i < 7; ++i) {
            metres[i] = i == 3 ? shot.distance_m : std::max(listed[i] * metres_per(unit), 1.0);
        }
        std::array<engine::Row, 7> rows{};
        for (size_t i = 0; i < 7; ++i) {
            const auto row = engine::trajectory(input, std::span<const double>(&metres[i], 1), bore);
            if (!row) return std::unexpected(row.error());
            rows[i] = row->front();
        }
        for (size_t i = 0; i < 7; ++i) {
            const engine::Row& r = rows[i];
            view.dots[i] = ViewDot{metres[i],
                                   listed[i],
                                   -std::atan(r.drop_m / metres[i]),
                                   -std::atan(r.windage_m / metres[i]),
                                   lead_angle(shot.target_speed_mps, r.time_s, metres[i]),
                                   i == 3};
        }
        view.step = step;
        spread = std::fabs(view.dots[6].elevation_rad - view.dots[0].elevation_rad);
        if (spread >= 0.228 / 70) break;
    }
    view.zoom = static_cast<int>(std::clamp(std::round(0.38 / std::max(spread / 0.6, 1e-9)), 1.0, 35.0));
    view.fov_rad = 0.38 / view.zoom;
    return view;
}

void expect_same_view(const Shot& shot, const Profile& profile, DistUnit unit) {
    SCOPED_TRACE(::testing::Message() << shot.distance_m << " m, unit " << static_cast<int>(unit));
    const auto got = shooting_view(shot, profile, unit);
    const auto want = view_step_by_step(shot, profile, unit);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) {
        EXPECT_EQ(got.error(), want.error());
        return;
    }
    EXPECT_EQ(got->dots, want->dots);
    EXPECT_EQ(got->step, want->step);
    EXPECT_EQ(got->zoom, want->zoom);
    EXPECT_EQ(got->fov_rad, want->fov_rad);
    EXPECT_EQ(got->solution, want->solution);
}

TEST(ShootingViewFlight, EveryStepGivesTheDotsOfItsOwnFlight) {
    const Profile rifle = testing::rifle_308();
    for (DistUnit unit : {DistUnit::yd, DistUnit::m, DistUnit::ft}) {
        for (double metres : {11.0, 91.44, 400.0, 914.4, 1500.0}) {
            expect_same_view(Shot{metres, 4.4704, 60, 1.0, 1.5}, rifle, unit);
        }
    }
    // Nearer than 1 m the near dots (solved at 1 m) lie beyond the shot, whose own row is still its own.
    for (DistUnit unit : {DistUnit::yd, DistUnit::m, DistUnit::ft}) {
        expect_same_view(Shot{0.5, 0, 90, 1, 0}, rifle, unit);
        expect_same_view(Shot{0.8, 4.4704, 60, 1.0, 1.5}, rifle, unit);
    }
}

// The view fails with the shot's own error whenever the shot alone can't be solved, also where a dot nearer
// than the shot or the shot's own numbers would fail first in the shared flight.
TEST(ShootingViewFlight, AShotThatCantBeSolvedGivesItsOwnError) {
    const Profile pellet = testing::airgun_177();
    const double reach =
        std::get<engine::BeyondMaxRange>(engine::solve(Shot{3000, 0, 90, 1, 0}.input(pellet)).error().value)
            .max_m;
    Profile no_sight = pellet;
    no_sight.rifle.sight_height_m = std::nan("");
    const double nan = std::nan("");
    const struct {
        Shot shot;
        const Profile& profile;
    } cases[] = {
        {{reach + 0.5, 0, 90, 1, 0}, pellet},  // only the shot and the dots beyond it out of reach
        {{reach + 40, 0, 90, 1, 0}, pellet},   // the nearest dots out of reach too
        {{2 * reach, 4.4704, 60, 1, 1.5}, pellet},
        {{100, nan, 90, 1, 0}, pellet},
        {{100, 3, 90, 1, 1e9}, pellet},
        {{100, 3, 90, 1, nan}, no_sight},  // the shot's own numbers are checked before the profile's
        {{100, 3, 90, 1, 0}, no_sight},
        {{0, 0, 90, 1, 0}, pellet},
        {{-5, 0, 90, 1, 0}, pellet},
        {{nan, 0, 90, 1, 0}, pellet},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.shot.solve(c.profile)) << c.shot.distance_m;
        for (DistUnit unit : {DistUnit::yd, DistUnit::m, DistUnit::ft})
            expect_same_view(c.shot, c.profile, unit);
    }
}

TEST(ShootingViewFlight, ADotOutOfReachGivesTheErrorOfItsOwnStep) {
    const Profile pellet = testing::airgun_177();
    const auto reach_m = [&](double velocity_factor) {
        const auto beyond = engine::solve(Shot{3000, 0, 90, velocity_factor, 0}.input(pellet));
        return std::get<engine::BeyondMaxRange>(beyond.error().value).max_m;
    };
    for (DistUnit unit : {DistUnit::yd, DistUnit::m}) {
        for (double short_of : {1.0, 5.0, 12.0, 30.0})
            expect_same_view(Shot{reach_m(1) - short_of, 0, 90, 1, 0}, pellet, unit);
    }

    // In feet, at 1350 ft, the first step (15 ft) has its far dots at 1365, 1380 and 1395 ft, the next one
    // (25 ft) at 1375, 1400 and 1425 ft. With the reach between 1365 and 1375 ft the shared flight stops
    // seeking 1375 ft, a distance of the second step; the first step's own flight stops seeking 1380 ft.
    const double slower = 0.92;
    ASSERT_GT(reach_m(slower), 1365 * 0.3048);
    ASSERT_LT(reach_m(slower), 1375 * 0.3048);
    const Shot shot{1350 * 0.3048, 0, 90, slower, 0};
    expect_same_view(shot, pellet, DistUnit::ft);
    const auto view = shooting_view(shot, pellet, DistUnit::ft);
    ASSERT_FALSE(view);
    const auto* e = std::get_if<engine::BeyondMaxRange>(&view.error().value);
    ASSERT_NE(e, nullptr) << view.error();
    EXPECT_EQ(e->target_m, 1380 * 0.3048);
}

}  // namespace
}  // namespace vesk::api
