#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/solve.h"

namespace vesk::engine {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

ShotInput good_input() {
    ShotInput in;
    in.rifle = {0.0381, 0.254, 91.44};
    in.bullet.mass_kg = 0.01134;
    in.bullet.diameter_m = 0.00782;
    in.bullet.length_m = 0.0315;
    in.bullet.drag_model = DragModel::standard(DragKind::G7);
    in.bullet.bc = 0.243;
    in.bullet.muzzle_velocity_mps = 792.48;
    in.atmosphere = standard_atmosphere();
    in.target = {500.0, 0.0};
    return in;
}

std::string field_of(const ShotInput& in) {
    auto r = in.validate();
    return r ? std::string("ok") : std::string(r.error().field());
}

TEST(Validate, AcceptsAGoodInput) {
    EXPECT_TRUE(good_input().validate().has_value());
}

struct Case {
    const char* name;
    std::function<void(ShotInput&)> change;
    const char* field;  // "ok" when the input must pass
};

TEST(Validate, NamesTheFirstBadField) {
    const std::vector<Case> cases = {
        {"nan sight height", [](ShotInput& i) { i.rifle.sight_height_m = nan; }, "rifle.sight_height_m"},
        {"zero and negative sight height pass", [](ShotInput& i) { i.rifle.sight_height_m = -0.01; }, "ok"},
        {"zero distance 0", [](ShotInput& i) { i.rifle.zero_distance_m = 0.0; }, "rifle.zero_distance_m"},
        {"zero distance inf", [](ShotInput& i) { i.rifle.zero_distance_m = inf; }, "rifle.zero_distance_m"},
        {"length 0", [](ShotInput& i) { i.bullet.length_m = 0.0; }, "bullet.length_m"},
        {"length absent", [](ShotInput& i) { i.bullet.length_m.reset(); }, "ok"},
        {"custom of one point",
         [](ShotInput& i) {
             i.bullet.drag_model = DragModel::custom({{1.0, 0.3}});
         },
         "bullet.drag_model"},
        {"custom with repeated Mach",
         [](ShotInput& i) {
             i.bullet.drag_model = DragModel::custom({{0.9, 0.3}, {0.9, 0.4}});
         },
         "bullet.drag_model"},
        {"custom with NaN Mach",
         [](ShotInput& i) {
             i.bullet.drag_model = DragModel::custom({{0.5, 0.3}, {nan, 0.4}});
         },
         "bullet.drag_model"},
        {"custom with zero Cd",
         [](ShotInput& i) {
             i.bullet.drag_model = DragModel::custom({{0.5, 0.3}, {1.0, 0.0}});
         },
         "bullet.drag_model"},
        {"custom with negative first Mach passes",
         [](ShotInput& i) {
             i.bullet.drag_model = DragModel::custom({{-0.5, 0.3}, {1.0, 0.4}});
         },
         "ok"},
        {"humidity 0 passes", [](ShotInput& i) { i.atmosphere.humidity = 0.0; }, "ok"},
        {"humidity 1 passes", [](ShotInput& i) { i.atmosphere.humidity = 1.0; }, "ok"},
        {"humidity in per cent", [](ShotInput& i) { i.atmosphere.humidity = 50.0; }, "atmosphere.humidity"},
        {"humidity NaN", [](ShotInput& i) { i.atmosphere.humidity = nan; }, "atmosphere.humidity"},
        {"look 1.5", [](ShotInput& i) { i.target.look_angle_rad = 1.5; }, "target.look_angle_rad"},
        {"look -1.5", [](ShotInput& i) { i.target.look_angle_rad = -1.5; }, "target.look_angle_rad"},
        {"look NaN", [](ShotInput& i) { i.target.look_angle_rad = nan; }, "target.look_angle_rad"},
        {"twist 0 passes", [](ShotInput& i) { i.rifle.twist_m = 0.0; }, "ok"},
        {"left twist passes", [](ShotInput& i) { i.rifle.twist_m = -0.254; }, "ok"},
        {"twist inf", [](ShotInput& i) { i.rifle.twist_m = inf; }, "rifle.twist_m"},
        {"mass 0", [](ShotInput& i) { i.bullet.mass_kg = 0.0; }, "bullet.mass_kg"},
        {"diameter negative", [](ShotInput& i) { i.bullet.diameter_m = -0.00782; }, "bullet.diameter_m"},
        {"velocity NaN", [](ShotInput& i) { i.bullet.muzzle_velocity_mps = nan; },
         "bullet.muzzle_velocity_mps"},
        {"bc 0", [](ShotInput& i) { i.bullet.bc = 0.0; }, "bullet.bc"},
        {"bc 0 with custom passes",
         [](ShotInput& i) {
             i.bullet.bc = 0.0;
             i.bullet.drag_model = DragModel::custom({{0.5, 0.3}, {1.0, 0.4}});
         },
         "ok"},
        {"temperature 0", [](ShotInput& i) { i.atmosphere.temperature_k = 0.0; }, "atmosphere.temperature_k"},
        {"pressure 0", [](ShotInput& i) { i.atmosphere.pressure_pa = 0.0; }, "atmosphere.pressure_pa"},
        {"distance inf", [](ShotInput& i) { i.target.distance_m = inf; }, "target.distance_m"},
        {"distance 0", [](ShotInput& i) { i.target.distance_m = 0.0; }, "target.distance_m"},
        {"NaN sight height and zero mass: the earlier is named",
         [](ShotInput& i) {
             i.rifle.sight_height_m = nan;
             i.bullet.mass_kg = 0.0;
         },
         "rifle.sight_height_m"},
        // The rest of what is flown is checked by the same rules.
        {"altitude NaN", [](ShotInput& i) { i.atmosphere.altitude_m = nan; }, "atmosphere.altitude_m"},
        {"negative altitude passes", [](ShotInput& i) { i.atmosphere.altitude_m = -400.0; }, "ok"},
        {"zero air without pressure",
         [](ShotInput& i) {
             i.zero_atmosphere = Atmosphere{288.15, 0.0, 0.0, 0.0};
         },
         "zero_atmosphere.pressure_pa"},
        {"zero air NaN temperature",
         [](ShotInput& i) {
             i.zero_atmosphere = Atmosphere{nan, 101325.0, 0.0, 0.0};
         },
         "zero_atmosphere.temperature_k"},
        {"zero air humidity in per cent",
         [](ShotInput& i) {
             i.zero_atmosphere = Atmosphere{288.15, 101325.0, 40.0, 0.0};
         },
         "zero_atmosphere.humidity"},
        {"zero air too high",
         [](ShotInput& i) {
             i.zero_atmosphere = Atmosphere{288.15, 101325.0, 0.0, 11000.5};
         },
         "zero_atmosphere.altitude_m"},
        {"zero air fine",
         [](ShotInput& i) {
             i.zero_atmosphere = Atmosphere{300.0, 90000.0, 0.3, 900.0};
         },
         "ok"},
        {"wind speed NaN",
         [](ShotInput& i) {
             i.winds = {{nan, 0.0, 1000.0}};
         },
         "winds.speed_mps"},
        {"wind speed negative passes: a wind from the other side",
         [](ShotInput& i) {
             i.winds = {{-3.0, 0.0, 1000.0}};
         },
         "ok"},
        {"calm zone passes",
         [](ShotInput& i) {
             i.winds = {{0.0, 0.0, 1000.0}};
         },
         "ok"},
        {"wind direction inf",
         [](ShotInput& i) {
             i.winds = {{3.0, inf, 1000.0}};
         },
         "winds.from_rad"},
        {"wind until 0 passes: the zone never applies",
         [](ShotInput& i) {
             i.winds = {{3.0, 1.0, 100.0}, {3.0, 1.0, 0.0}};
         },
         "ok"},
        {"wind until NaN",
         [](ShotInput& i) {
             i.winds = {{3.0, 1.0, nan}};
         },
         "winds.until_m"},
        {"powder temperature 0", [](ShotInput& i) { i.bullet.powder_temp_k = 0.0; }, "bullet.powder_temp_k"},
        {"powder sensitivity NaN", [](ShotInput& i) { i.bullet.powder_sensitivity_mps_per_k = nan; },
         "bullet.powder_sensitivity_mps_per_k"},
        {"negative powder sensitivity passes",
         [](ShotInput& i) {
             i.bullet.powder_temp_k = 290.0;
             i.bullet.powder_sensitivity_mps_per_k = -0.2;
         },
         "ok"},
    };
    for (const Case& c : cases) {
        ShotInput in = good_input();
        c.change(in);
        EXPECT_EQ(field_of(in), c.field) << c.name;
    }
}

// Each bound at its edge and just beyond, and the extreme values that used to fly to inf or NaN.
TEST(Validate, HoldsNumbersToPhysicalRanges) {
    const std::vector<Case> cases = {
        {"twist 1e-200", [](ShotInput& i) { i.rifle.twist_m = 1e-200; }, "rifle.twist_m"},
        {"twist 0.009 mm", [](ShotInput& i) { i.rifle.twist_m = 9e-6; }, "rifle.twist_m"},
        {"twist 0.01 mm passes", [](ShotInput& i) { i.rifle.twist_m = 1e-5; }, "ok"},
        {"left twist 0.01 mm passes", [](ShotInput& i) { i.rifle.twist_m = -1e-5; }, "ok"},
        {"twist 10 m passes", [](ShotInput& i) { i.rifle.twist_m = -10.0; }, "ok"},
        {"twist 10.5 m", [](ShotInput& i) { i.rifle.twist_m = 10.5; }, "rifle.twist_m"},
        {"twist 1e300", [](ShotInput& i) { i.rifle.twist_m = 1e300; }, "rifle.twist_m"},
        {"length 1e-300", [](ShotInput& i) { i.bullet.length_m = 1e-300; }, "bullet.length_m"},
        {"length 0.9 mm", [](ShotInput& i) { i.bullet.length_m = 0.0009; }, "bullet.length_m"},
        {"length 1 mm passes", [](ShotInput& i) { i.bullet.length_m = 0.001; }, "ok"},
        {"length 2 m passes", [](ShotInput& i) { i.bullet.length_m = 2.0; }, "ok"},
        {"length 2.1 m", [](ShotInput& i) { i.bullet.length_m = 2.1; }, "bullet.length_m"},
        {"pressure 1e300", [](ShotInput& i) { i.atmosphere.pressure_pa = 1e300; }, "atmosphere.pressure_pa"},
        {"pressure 9,999 Pa", [](ShotInput& i) { i.atmosphere.pressure_pa = 9999.0; },
         "atmosphere.pressure_pa"},
        {"pressure 10 kPa passes", [](ShotInput& i) { i.atmosphere.pressure_pa = 10000.0; }, "ok"},
        {"pressure 200 kPa passes", [](ShotInput& i) { i.atmosphere.pressure_pa = 200000.0; }, "ok"},
        {"zero air pressure 1e300",
         [](ShotInput& i) {
             i.zero_atmosphere = Atmosphere{288.15, 1e300, 0.0, 0.0};
         },
         "zero_atmosphere.pressure_pa"},
        {"velocity 10 km/s passes", [](ShotInput& i) { i.bullet.muzzle_velocity_mps = 10000.0; }, "ok"},
        {"velocity 10,001 m/s", [](ShotInput& i) { i.bullet.muzzle_velocity_mps = 10001.0; },
         "bullet.muzzle_velocity_mps"},
        {"velocity 1e300", [](ShotInput& i) { i.bullet.muzzle_velocity_mps = 1e300; },
         "bullet.muzzle_velocity_mps"},
        {"wind either way passes",
         [](ShotInput& i) {
             i.winds = {{150.0, 0.0, 100.0}, {-150.0, 0.0, 1000.0}};
         },
         "ok"},
        {"wind -inf",
         [](ShotInput& i) {
             i.winds = {{-inf, 0.0, 1000.0}};
         },
         "winds.speed_mps"},
        {"wind until -1 m",
         [](ShotInput& i) {
             i.winds = {{3.0, 0.0, -1.0}};
         },
         "winds.until_m"},
        {"sensitivity 1e300",
         [](ShotInput& i) {
             i.bullet.powder_temp_k = 290.0;
             i.bullet.powder_sensitivity_mps_per_k = 1e300;
         },
         "bullet.powder_sensitivity_mps_per_k"},
        // 792.48 + (288.15 - 290) x 100 = 607.48 m/s.
        {"sensitivity 100 passes",
         [](ShotInput& i) {
             i.bullet.powder_temp_k = 290.0;
             i.bullet.powder_sensitivity_mps_per_k = 100.0;
         },
         "ok"},
    };
    for (const Case& c : cases) {
        ShotInput in = good_input();
        c.change(in);
        EXPECT_EQ(field_of(in), c.field) << c.name;
    }
}

// The inputs that flew to inf or NaN before: `solve` refuses them by name instead.
TEST(Validate, ExtremeInputsAreRefusedNotFlown) {
    const std::vector<Case> cases = {
        {"twist 1e-200 (windage was inf)", [](ShotInput& i) { i.rifle.twist_m = 1e-200; }, "rifle.twist_m"},
        {"length 1e-300 (drift was 1.2e299 m)", [](ShotInput& i) { i.bullet.length_m = 1e-300; },
         "bullet.length_m"},
        {"pressure 1e300 (flew as in vacuum)", [](ShotInput& i) { i.atmosphere.pressure_pa = 1e300; },
         "atmosphere.pressure_pa"},
    };
    for (const Case& c : cases) {
        ShotInput in = good_input();
        c.change(in);
        const auto r = solve(in);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), SolverError(InvalidInput{c.field})) << c.name;
    }
}

// A result that is not a number anyway becomes an error, never a number: a mass of 1e308 kg (not bounded)
// gives an energy of 0.5 x 1e308 x 792^2 = inf (and, with a length, an infinite spin drift).
TEST(Validate, ANonFiniteResultIsAnError) {
    ShotInput in = good_input();
    in.bullet.mass_kg = 1e308;
    in.bullet.length_m.reset();
    const auto solved = solve(in);
    ASSERT_FALSE(solved);
    EXPECT_EQ(solved.error(), SolverError(InvalidInput{"solution.energy_j"}));

    const double distances[] = {100.0, 200.0};
    const auto rows = trajectory(in, distances, 0.001);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), SolverError(InvalidInput{"row.energy_j"}));

    auto path = FlightPath::make(in, 0.001);
    ASSERT_TRUE(path);
    const auto first = path->rows(distances);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), SolverError(InvalidInput{"row.energy_j"}));

    Solution s{};
    EXPECT_TRUE(check_finite(s));
    s.windage_m = nan;
    EXPECT_EQ(check_finite(s).error(), SolverError(InvalidInput{"solution.windage_m"}));
    s.elevation_rad = -inf;
    EXPECT_EQ(check_finite(s).error(), SolverError(InvalidInput{"solution.elevation_rad"}));

    // A diameter of 1e-200 m is not bounded: its stability is 0 (a twist of 1.3e199 calibres squared is inf),
    // and the shot flies with a finite drift.
    ShotInput tiny = good_input();
    tiny.bullet.diameter_m = 1e-200;
    const auto tiny_solved = solve(tiny);
    ASSERT_TRUE(tiny_solved) << tiny_solved.error();
    EXPECT_TRUE(check_finite(*tiny_solved));

    in.bullet.length_m = 0.0315;
    EXPECT_EQ(trajectory(in, distances, 0.001).error(), SolverError(InvalidInput{"row.windage_m"}));
}

// A negative speed is the same wind from the opposite side; a zone ending at 0 m is never met.
TEST(Validate, WindZonesThatFly) {
    const auto windage = [](std::vector<WindZone> winds) {
        ShotInput in = good_input();
        in.winds = std::move(winds);
        return solve(in).value().windage_m;
    };
    constexpr double pi = 3.141592653589793;
    const double from_right = windage({{3.0, pi / 2, 1000.0}});
    EXPECT_LT(from_right, -0.1);  // pushed left, 500 m out
    EXPECT_NEAR(windage({{-3.0, 3 * pi / 2, 1000.0}}), from_right, 1e-9);
    EXPECT_NEAR(windage({{-3.0, pi / 2, 1000.0}}), windage({{3.0, 3 * pi / 2, 1000.0}}), 1e-9);
    EXPECT_EQ(windage({{9.0, pi / 2, 0.0}, {3.0, pi / 2, 1000.0}}), from_right);
    EXPECT_EQ(windage({{9.0, pi / 2, 0.0}}), windage({}));
}

TEST(Validate, DoesNotChangeTheInput) {
    ShotInput in = good_input();
    in.atmosphere.humidity = 1.7;
    const ShotInput copy = in;
    (void)in.validate();
    EXPECT_EQ(in, copy);
}

TEST(SolverErrorText, ShowsEachCaseWithItsDecimals) {
    EXPECT_EQ(SolverError(InvalidInput{"bullet.bc"}).text(), "invalid or missing input: bullet.bc");
    EXPECT_EQ(SolverError(BeyondMaxRange{914.4, 100.0}).text(),
              "target at 914.4 m is beyond max range 100.0 m");
    EXPECT_EQ(SolverError(BeyondMaxRange{1500.0, 1234.56}).text(),
              "target at 1500.0 m is beyond max range 1234.6 m");
    EXPECT_EQ(SolverError(ZeroNotFound{40, 0.00012345}).text(),
              "zero not found after 40 iterations (last error 0.0001 m)");
    EXPECT_EQ(SolverError(ZeroNotFound{40, 1.5}).text(),
              "zero not found after 40 iterations (last error 1.5000 m)");
    EXPECT_EQ(to_string(SolverError(InvalidInput{"x"})), "invalid or missing input: x");
    EXPECT_EQ(SolverError(InvalidInput{"x"}).field(), "x");
    EXPECT_EQ(SolverError(ZeroNotFound{1, 1.0}).field(), "");
}

TEST(Catalogue, ListsTheTenTablesInOrder) {
    const auto cat = drag_catalogue();
    ASSERT_EQ(cat.size(), 10u);
    const char* codes[] = {"G1", "G7", "G2", "G5", "G6", "G8", "GL", "GS", "RA4", "GA"};
    for (std::size_t i = 0; i < cat.size(); ++i) {
        EXPECT_EQ(cat[i].code, codes[i]);
        EXPECT_EQ(cat[i].index, i);
        EXPECT_EQ(static_cast<std::size_t>(cat[i].kind), i);
        EXPECT_FALSE(cat[i].reference_shape.empty());
        EXPECT_FALSE(cat[i].best_for.empty());
        EXPECT_EQ(drag_code(cat[i].kind), codes[i]);
    }
    EXPECT_EQ(cat[1].reference_shape, "Long 7.5\u00b0 boat tail, long tangent ogive");
    EXPECT_EQ(cat[8].best_for, ".22 Long Rifle. Close to G1 at subsonic speeds.");
    EXPECT_EQ(drag_code(DragKind::Custom), "Custom");
}

TEST(Catalogue, FindsCodesTrimmedAndInAnyCase) {
    const std::pair<const char*, const char*> found[] = {{"G7", "G7"},   {"g7", "G7"},   {"  G7\t", "G7"},
                                                         {"ra4", "RA4"}, {"Ra4", "RA4"}, {"gs", "GS"},
                                                         {"GA\n", "GA"}};
    for (const auto& [text, code] : found) {
        auto e = by_code(text);
        ASSERT_TRUE(e.has_value()) << text;
        EXPECT_EQ(e->code, code);
    }
    for (const char* text : {"G 7", "G07", "", "   ", "Custom", "custom", "G", "G11"}) {
        EXPECT_FALSE(by_code(text).has_value()) << text;
    }
}

TEST(Numeric, SaturatingCastNeverOverflows) {
    EXPECT_EQ(saturating_cast<int>(nan), 0);
    EXPECT_EQ(saturating_cast<int>(inf), std::numeric_limits<int>::max());
    EXPECT_EQ(saturating_cast<int>(-inf), std::numeric_limits<int>::min());
    EXPECT_EQ(saturating_cast<int>(3.99), 3);
    EXPECT_EQ(saturating_cast<int>(-3.99), -3);
    EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::int64_t>(-9.3e18), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturating_cast<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
    EXPECT_EQ(saturating_cast<std::int16_t>(-40000.0), -32768);
    EXPECT_EQ(saturating_cast<float>(1e300), std::numeric_limits<float>::max());
    EXPECT_EQ(saturating_cast<std::size_t>(nan), 0u);
    EXPECT_EQ(saturating_round<int>(2.5), 3);
    EXPECT_EQ(saturating_round<int>(-2.5), -3);
    EXPECT_EQ(saturating_round<int>(nan), 0);
}

TEST(Numeric, TotalOrderSortsNaNLast) {
    std::vector<double> v{3.0, nan, -inf, 1.0, nan, inf, -2.0, 0.0};
    std::sort(v.begin(), v.end(), TotalLess{});
    EXPECT_EQ(v[0], -inf);
    EXPECT_EQ(v[1], -2.0);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(v[3], 1.0);
    EXPECT_EQ(v[4], 3.0);
    EXPECT_EQ(v[5], inf);
    EXPECT_TRUE(std::isnan(v[6]) && std::isnan(v[7]));
    EXPECT_FALSE(total_less(nan, nan));
    EXPECT_TRUE(total_less(inf, nan));
    EXPECT_FALSE(total_less(nan, 1.0));
}

}  // namespace
}  // namespace vesk::engine
