#include "engine/atmosphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vesk::engine {
namespace {

// CIPM-2007 densities from the independent calculation in tests/engine/reference/trajectory_reference.py.
TEST(MoistAir, MatchesTheIndependentCipmValues) {
    struct Case {
        double t_k, p_pa, humidity, density;
    };
    const Case cases[] = {
        {288.15, 101325.0, 0.0, 1.22552134473},
        {288.15, 101325.0, 1.0, 1.21775109856},
        {308.15, 85000.0, 0.8, 0.941965118883},
        {253.15, 70000.0, 0.5, 0.963571449122},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(moist_air_density(c.t_k, c.p_pa, c.humidity), c.density, 1e-9)
            << c.t_k << " " << c.humidity;
    }
}

TEST(MoistAir, RatioOfStandardAirAndClampedHumidity) {
    const AirModel dry = AirModel::make(standard_atmosphere());
    EXPECT_NEAR(dry.density_ratio, 1.00043, 1e-5);
    EXPECT_EQ(dry.temperature_k, 288.15);
    EXPECT_EQ(dry.pressure_pa, 101325.0);
    const AirModel wet = AirModel::make(Atmosphere{288.15, 101325.0, 1.0, 250.0});
    EXPECT_NEAR(wet.density_ratio, 0.99408, 1e-5);
    EXPECT_EQ(wet.altitude_m, 250.0);
    EXPECT_EQ(AirModel::make(Atmosphere{288.15, 101325.0, 1.7, 0.0}).density_ratio, wet.density_ratio);
    EXPECT_EQ(AirModel::make(Atmosphere{288.15, 101325.0, -0.3, 0.0}).density_ratio, dry.density_ratio);
}

TEST(AirAlongThePath, LapsesAndStopsAtTheTropopause) {
    const AirAtHeight ground = air_at_height(288.15, 1.0, 0.0);
    EXPECT_EQ(ground.temperature_k, 288.15);
    EXPECT_EQ(ground.pressure_ratio, 1.0);
    EXPECT_EQ(ground.density_ratio, 1.0);
    EXPECT_NEAR(ground.speed_of_sound_mps, 340.29, 0.01);

    // 1000 m up in the standard atmosphere: 281.65 K, 0.8870 of the pressure, 0.9075 of the density.
    const AirAtHeight up = air_at_height(288.15, 1.0, 1000.0);
    EXPECT_NEAR(up.temperature_k, 281.65, 1e-9);
    EXPECT_NEAR(up.pressure_ratio, 0.88700, 1e-4);
    EXPECT_NEAR(up.density_ratio, 0.90748, 1e-4);

    const AirAtHeight high = air_at_height(288.15, 1.0, 20000.0);
    EXPECT_EQ(high.temperature_k, 183.15);
    const AirAtHeight beyond = air_at_height(288.15, 1.0, 50000.0);
    EXPECT_EQ(beyond.pressure_ratio, 0.0);
    EXPECT_EQ(beyond.density_ratio, 0.0);
    EXPECT_EQ(speed_of_sound(288.15), ground.speed_of_sound_mps);
}

}  // namespace
}  // namespace vesk::engine

namespace vesk::engine {
namespace {

// The series for the pressure ratio stands in for std::pow near the firing point: it must agree to the
// last bit or the one next to it, and be std::pow itself farther out.
TEST(AirAlongThePath, PressurePowerAgreesWithPow) {
    std::int64_t worst = 0;
    int same = 0;
    int n = 0;
    for (double x = -0.05; x <= 0.05; x += 1.0 / 65536.0) {
        for (double tiny : {0.0, 1e-7, -3e-9}) {
            const double base = 1.0 + x + tiny;
            const double want = std::pow(base, kBarometricExponent);
            const double got = barometric_power(base);
            std::int64_t a;
            std::int64_t b;
            std::memcpy(&a, &want, sizeof a);
            std::memcpy(&b, &got, sizeof b);
            worst = std::max(worst, a > b ? a - b : b - a);
            same += a == b;
            ++n;
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(same, n * 9 / 10);
    for (double base : {0.0, 0.3, 0.9, 1.06, 1.5})
        EXPECT_EQ(barometric_power(base), std::pow(base, kBarometricExponent));
    EXPECT_EQ(barometric_power(1.0), 1.0);
}

}  // namespace
}  // namespace vesk::engine
