// Ways of flying that must not change a single bit: a shot that goes on from its zeroing flight, distances
// located side by side, and a flight flown on demand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/solve.h"

namespace vesk::engine {
namespace {

constexpr double inch = 0.0254;

ShotInput calm_308() {
    ShotInput in;
    in.rifle = {1.5 * inch, 10.0 * inch, 100.0 * 0.9144};
    in.bullet.mass_kg = 175.0 * 6.479891e-5;
    in.bullet.diameter_m = 0.308 * inch;
    in.bullet.length_m = 1.24 * inch;
    in.bullet.drag_model = DragModel::standard(DragKind::G7);
    in.bullet.bc = 0.243;
    in.bullet.muzzle_velocity_mps = 2600.0 * 0.3048;
    in.atmosphere = standard_atmosphere();
    in.target = {1000.0, 0.0};
    return in;
}

// The solution as `solve` builds it, from a flight that starts at the muzzle.
Solution from_the_muzzle(const ShotInput& in) {
    const double theta = zero_elevation(in).value();
    const std::vector<double> d{in.target.distance_m};
    const Row row = trajectory(in, d, theta + in.target.look_angle_rad).value().front();
    const double r = in.target.distance_m;
    return Solution{-std::atan(row.drop_m / r),
                    -std::atan(row.windage_m / r),
                    row.time_s,
                    row.speed_mps,
                    row.mach,
                    row.energy_j,
                    row.drop_m,
                    row.windage_m};
}

TEST(FlightPath, AShotThatGoesOnFromItsZeroingFlightIsTheSameToTheBit) {
    struct Case {
        std::string name;
        void (*change)(ShotInput&);
    };
    const Case cases[] = {
        {"calm and level", [](ShotInput&) {}},
        {"zero air given and the same", [](ShotInput& i) { i.zero_atmosphere = i.atmosphere; }},
        {"zero air a little warmer",
         [](ShotInput& i) {
             i.zero_atmosphere = Atmosphere{289.15, 101325.0, 0.0, 0.0};
         }},
        {"target at the zero distance", [](ShotInput& i) { i.target.distance_m = i.rifle.zero_distance_m; }},
        {"target short of the zero", [](ShotInput& i) { i.target.distance_m = 50.0; }},
        {"within the zeroing's last step",
         [](ShotInput& i) { i.target.distance_m = i.rifle.zero_distance_m + 0.3; }},
        {"a zone without wind",
         [](ShotInput& i) {
             i.winds = {{0.0, 2.0, 300.0}, {0.0, 5.0, 5000.0}};
         }},
        {"a wind",
         [](ShotInput& i) {
             i.winds = {{4.0, 1.0, 5000.0}};
         }},
        {"a wind that starts later",
         [](ShotInput& i) {
             i.winds = {{0.0, 1.0, 500.0}, {4.0, 1.0, 5000.0}};
         }},
        {"look angle -0", [](ShotInput& i) { i.target.look_angle_rad = -0.0; }},
        {"uphill", [](ShotInput& i) { i.target.look_angle_rad = 0.1; }},
        {"high, humid, left twist, powder",
         [](ShotInput& i) {
             i.atmosphere = Atmosphere{268.15, 70000.0, 0.8, 3000.0};
             i.rifle.twist_m = -8.0 * inch;
             i.bullet.powder_temp_k = 290.0;
             i.bullet.powder_sensitivity_mps_per_k = 0.8;
         }},
        {"custom curve",
         [](ShotInput& i) {
             i.bullet.drag_model = DragModel::custom({{0.5, 0.3}, {1.0, 0.45}, {3.0, 0.3}});
         }},
    };
    for (const Case& c : cases) {
        ShotInput in = calm_308();
        c.change(in);
        const auto solved = solve(in);
        ASSERT_TRUE(solved) << c.name << ": " << solved.error();
        EXPECT_EQ(*solved, from_the_muzzle(in)) << c.name;
    }
}

TEST(FlightPath, AShotThatCannotReachItsTargetStillSaysHowFarItGot) {
    ShotInput in = calm_308();
    in.target.distance_m = 20000.0;
    const auto solved = solve(in);
    ASSERT_FALSE(solved);
    const auto alone = trajectory(in, std::vector<double>{20000.0}, zero_elevation(in).value());
    ASSERT_FALSE(alone);
    EXPECT_EQ(solved.error(), alone.error());
}

// Rows are located four at a time; each must be what its distance gives flown alone. Lists of 1 to 9
// distances fill every number of lanes, with several distances inside one step and one asked twice.
TEST(FlightPath, RowsLocatedSideBySideAreTheRowsOfEachDistanceAlone) {
    ShotInput in = calm_308();
    in.winds = {{3.0, 1.2, 400.0}, {5.0, 4.0, 5000.0}};
    in.target.look_angle_rad = 0.05;
    const double bore = zero_elevation(in).value() + in.target.look_angle_rad;
    const std::vector<double> all{37.0, 300.0, 300.1, 300.3, 300.3, 512.5, 640.08, 800.0, 1000.0};
    for (std::size_t n = 1; n <= all.size(); ++n) {
        const std::vector<double> d(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        const auto together = trajectory(in, d, bore);
        ASSERT_TRUE(together) << together.error();
        for (std::size_t i = 0; i < n; ++i) {
            const auto alone = trajectory(in, std::vector<double>{d[i]}, bore);
            ASSERT_TRUE(alone);
            EXPECT_EQ((*together)[i], alone->front()) << n << " distances, row " << i;
        }
    }
}

TEST(FlightPath, FlownOnDemandItGivesTheRowsOfOneTrajectory) {
    ShotInput in = calm_308();
    in.winds = {{4.0, 2.0, 5000.0}};
    in.target.look_angle_rad = -0.2;
    const double bore = zero_elevation(in).value() + in.target.look_angle_rad;
    // Batches as a caller may ask them: ascending, then one behind the bullet, one asked again, a step's
    // worth.
    const std::vector<std::vector<double>> batches{
        {0.0, 100.0, 200.0}, {150.0, 250.0}, {250.0, 700.0, 700.2, 700.4, 700.6, 700.8}, {}, {1200.0}};
    std::vector<double> all;
    for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
    const auto whole = trajectory(in, all, bore);
    ASSERT_TRUE(whole);

    auto path = FlightPath::make(in, bore);
    ASSERT_TRUE(path);
    std::vector<Row> rows;
    for (const auto& b : batches) {
        const auto part = path->rows(b);
        ASSERT_TRUE(part) << part.error();
        ASSERT_EQ(part->size(), b.size());
        rows.insert(rows.end(), part->begin(), part->end());
    }
    EXPECT_EQ(rows, *whole);
}

TEST(FlightPath, ErrorsAreTheTrajectorysAndTheFlightStaysOver) {
    ShotInput in = calm_308();
    const double bore = zero_elevation(in).value();
    const auto whole = trajectory(in, std::vector<double>{500.0, 30000.0}, bore);
    ASSERT_FALSE(whole);
    auto path = FlightPath::make(in, bore);
    ASSERT_TRUE(path);
    ASSERT_TRUE(path->rows(std::vector<double>{500.0}));
    const auto far = path->rows(std::vector<double>{30000.0});
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error(), whole.error());
    EXPECT_EQ(path->rows(std::vector<double>{600.0}).error(), whole.error());

    auto fresh = FlightPath::make(in, bore);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->rows(std::vector<double>{100.0, std::nan("")}).error().text(),
              "invalid or missing input: target.distance_m");

    ShotInput high = in;
    high.atmosphere.altitude_m = 11000.5;
    EXPECT_EQ(FlightPath::make(high, bore).error().text(), "invalid or missing input: atmosphere.altitude_m");
}

}  // namespace
}  // namespace vesk::engine
