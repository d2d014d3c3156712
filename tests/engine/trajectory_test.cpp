#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "engine/solve.h"

namespace vesk::engine {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = std::numbers::pi;
constexpr double inch = 0.0254;
constexpr double grain = 6.479891e-5;
constexpr double fps = 0.3048;
constexpr double mph = 0.44704;

// .308 Win, 175 gr, G7 0.243, 2600 ft/s, 1.5 in sight height, 100 yd zero in standard air (15 C, 1013.25 hPa,
// dry), target 1000 m, no spin drift.
ShotInput base_308() {
    ShotInput in;
    in.rifle = {1.5 * inch, 0.0, 100.0 * 0.9144};
    in.bullet.mass_kg = 175.0 * grain;
    in.bullet.diameter_m = 0.308 * inch;
    in.bullet.drag_model = DragModel::standard(DragKind::G7);
    in.bullet.bc = 0.243;
    in.bullet.muzzle_velocity_mps = 2600.0 * fps;
    in.atmosphere = standard_atmosphere();
    in.target = {1000.0, 0.0};
    return in;
}

ShotInput crosswind_308() {
    ShotInput in = base_308();
    in.winds = {{10.0 * mph, pi / 2.0, 100000.0}};  // 10 mph full value from the right
    return in;
}

// Hot, high and humid: 35 C, 850 hPa station, 80 %, 1500 m, zeroed in standard air; 1:10 in right twist,
// 1.24 in long; powder 0.3 m/s per K from 15 C; 10 mph from the left; 5 degrees uphill.
ShotInput hot_high_humid_308() {
    ShotInput in = base_308();
    in.atmosphere = {308.15, 85000.0, 0.8, 1500.0};
    in.zero_atmosphere = standard_atmosphere();
    in.rifle.twist_m = 10.0 * inch;
    in.bullet.length_m = 1.24 * inch;
    in.bullet.powder_temp_k = 288.15;
    in.bullet.powder_sensitivity_mps_per_k = 0.3;
    in.winds = {{10.0 * mph, 3.0 * pi / 2.0, 100000.0}};
    in.target.look_angle_rad = 5.0 * pi / 180.0;
    return in;
}

// Reference rows from tests/engine/reference/trajectory_reference.py, an independent Python calculation of
// the same physics with other numerics (RK4 at a 16 times smaller step, exact crossings by partial steps,
// zeroing by the secant method). Columns: range_m, time_s, speed_mps, mach, drop_m, windage_m, energy_j.
const std::vector<Row> calm_reference = {
    {100, 0.131343067, 731.513277, 2.14966107, -0.00383654409, 0, 3034.03216},
    {200, 0.273839087, 673.315435, 1.97863468, -0.15333061, 0, 2570.4721},
    {300, 0.428875936, 617.955321, 1.81594348, -0.519755827, 0, 2165.15956},
    {400, 0.59809852, 565.113633, 1.6606495, -1.14380431, 0, 1810.70342},
    {500, 0.783559733, 514.465275, 1.51179775, -2.07604077, 0, 1500.67928},
    {600, 0.987829318, 465.859822, 1.36894656, -3.38032728, 0, 1230.51317},
    {700, 1.21409914, 419.374446, 1.23232311, -5.13861646, 0, 997.194057},
    {800, 1.46620485, 375.450233, 1.10322387, -7.45743033, 0, 799.246071},
    {900, 1.7483203, 335.856808, 0.986848865, -10.4757233, 0, 639.564083},
    {1000, 2.05714709, 315.269773, 0.926317385, -14.3575505, 0, 563.560341},
};
const std::vector<Row> crosswind_reference = {
    {100, 0.131343114, 731.512833, 2.14965976, -0.0038365831, -0.0230533089, 3034.02847},
    {200, 0.273839293, 673.314739, 1.97863263, -0.153330962, -0.0959652784, 2570.46679},
    {300, 0.428876447, 617.954631, 1.81594145, -0.519757167, -0.224940426, 2165.15472},
    {400, 0.598099507, 565.113273, 1.66064844, -1.14380788, -0.417332244, 1810.70111},
    {500, 0.783561395, 514.465577, 1.51179864, -2.07604857, -0.682318122, 1500.68104},
    {600, 0.987831904, 465.861145, 1.36895045, -3.38034236, -1.03138606, 1230.52016},
    {700, 1.21410298, 419.377183, 1.23233115, -5.13864338, -1.47880532, 997.207073},
    {800, 1.46621039, 375.454821, 1.10323735, -7.45747598, -2.04172332, 799.265606},
    {900, 1.74832822, 335.86328, 0.98686788, -10.4757982, -2.73879993, 639.588732},
    {1000, 2.0571589, 315.276914, 0.926338362, -14.3576729, -3.55529366, 563.585867},
};
const std::vector<Row> hot_high_humid_reference = {
    {100, 0.129196074, 750.387507, 2.13256137, -0.00117941831, 0.0208393683, 3192.6179},
    {200, 0.266766109, 704.033312, 2.00100629, -0.138163276, 0.0847791, 2810.3614},
    {300, 0.413488765, 659.470958, 1.87451673, -0.47248963, 0.195613684, 2465.85255},
    {400, 0.570240233, 616.573042, 1.75273214, -1.03167693, 0.357988631, 2155.48407},
    {500, 0.738051755, 575.140843, 1.6350891, -1.84804441, 0.577494676, 1875.53068},
    {600, 0.918149712, 535.052661, 1.52124297, -2.95990324, 0.860855823, 1623.18795},
    {700, 1.11198813, 496.233226, 1.41098102, -4.41309628, 1.21612081, 1396.19935},
    {800, 1.32128377, 458.685949, 1.30431421, -6.26298912, 1.65288985, 1192.90711},
    {900, 1.54803445, 422.543905, 1.20162223, -8.57699809, 2.18248207, 1012.32377},
    {1000, 1.79449306, 388.057363, 1.10361819, -11.4376342, 2.81790648, 853.822527},
};

// Per-field tolerances. The two calculations agree far closer (the printed reference has 9 digits); these
// leave room for printing and still catch any real change: 0.1 mm on drop and windage is 0.0001 mil at
// 1000 m.
struct Tolerance {
    double time_s = 1e-6;
    double speed_mps = 1e-4;
    double mach = 1e-6;
    double drop_m = 1e-4;
    double windage_m = 1e-4;
    double energy_j = 1e-3;
};

void expect_rows_near(const std::vector<Row>& got, const std::vector<Row>& want, const char* name) {
    const Tolerance tol;
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(want[i].range_m) + " m");
        EXPECT_EQ(got[i].range_m, want[i].range_m);
        EXPECT_NEAR(got[i].time_s, want[i].time_s, tol.time_s);
        EXPECT_NEAR(got[i].speed_mps, want[i].speed_mps, tol.speed_mps);
        EXPECT_NEAR(got[i].mach, want[i].mach, tol.mach);
        EXPECT_NEAR(got[i].drop_m, want[i].drop_m, tol.drop_m);
        EXPECT_NEAR(got[i].windage_m, want[i].windage_m, tol.windage_m);
        EXPECT_NEAR(got[i].energy_j, want[i].energy_j, tol.energy_j);
    }
}

std::vector<double> every_100_m() {
    std::vector<double> d;
    for (int i = 1; i <= 10; ++i) d.push_back(100.0 * i);
    return d;
}

TEST(Trajectory, MatchesIndependentReferenceTables) {
    const struct {
        const char* name;
        ShotInput input;
        const std::vector<Row>* want;
    } cases[] = {
        {"calm", base_308(), &calm_reference},
        {"crosswind", crosswind_308(), &crosswind_reference},
        {"hot high humid", hot_high_humid_308(), &hot_high_humid_reference},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.input.validate().has_value()) << c.name;
        const auto zero = zero_elevation(c.input);
        ASSERT_TRUE(zero.has_value()) << c.name;
        const auto rows = trajectory(c.input, every_100_m(), *zero + c.input.target.look_angle_rad);
        ASSERT_TRUE(rows.has_value()) << c.name << ": " << rows.error();
        expect_rows_near(*rows, *c.want, c.name);

        // The solution at 1000 m carries the same numbers and turns them into angles.
        const auto sol = solve(c.input);
        ASSERT_TRUE(sol.has_value()) << c.name << ": " << sol.error();
        const Row& at = c.want->back();
        const Tolerance tol;
        EXPECT_NEAR(sol->time_s, at.time_s, tol.time_s) << c.name;
        EXPECT_NEAR(sol->velocity_mps, at.speed_mps, tol.speed_mps) << c.name;
        EXPECT_NEAR(sol->mach, at.mach, tol.mach) << c.name;
        EXPECT_NEAR(sol->energy_j, at.energy_j, tol.energy_j) << c.name;
        EXPECT_NEAR(sol->drop_m, at.drop_m, tol.drop_m) << c.name;
        EXPECT_NEAR(sol->windage_m, at.windage_m, tol.windage_m) << c.name;
        // Corrections: 1e-7 rad = 0.0001 mil.
        EXPECT_NEAR(sol->elevation_rad, -std::atan(at.drop_m / 1000.0), 1e-7) << c.name;
        EXPECT_NEAR(sol->windage_rad, -std::atan(at.windage_m / 1000.0), 1e-7) << c.name;
    }
}

TEST(Solve, GivesTheDialledCorrectionsOfTheReferenceShot) {
    // What a shooter dials at 1000 m, in mil: 14.36 up calm, 3.56 left-wind hold to the right.
    const auto calm = solve(base_308());
    ASSERT_TRUE(calm);
    EXPECT_NEAR(calm->elevation_rad * 1000.0, 14.3566, 0.0005);
    EXPECT_EQ(calm->windage_rad, 0.0);
    const auto wind = solve(crosswind_308());
    ASSERT_TRUE(wind);
    EXPECT_NEAR(wind->windage_rad * 1000.0, 3.5553, 0.0005);  // wind from the right pushes left: aim right
    EXPECT_LT(wind->windage_m, 0.0);
}

TEST(Trajectory, MuzzleRowAndRowsOutOfOrder) {
    ShotInput in = base_308();
    in.target.look_angle_rad = 0.2;
    const auto rows = trajectory(in, std::vector<double>{0.0, -5.0, 300.0, 300.0, 200.0, 400.0}, 0.2);
    ASSERT_TRUE(rows);
    const Row& muzzle = (*rows)[0];
    EXPECT_EQ(muzzle.time_s, 0.0);
    EXPECT_EQ(muzzle.speed_mps, 2600.0 * fps);
    EXPECT_DOUBLE_EQ(muzzle.drop_m, -1.5 * inch * std::cos(0.2));
    EXPECT_EQ(muzzle.windage_m, 0.0);
    EXPECT_EQ((*rows)[1].time_s, 0.0);
    EXPECT_EQ((*rows)[1].range_m, -5.0);
    EXPECT_EQ((*rows)[2], (*rows)[3]);
    // 200 m asked after 300 m: the current state's row, not an interpolated one: the start of the step in
    // which 300 m was found.
    EXPECT_EQ((*rows)[4].range_m, 200.0);
    EXPECT_LE((*rows)[4].time_s, (*rows)[2].time_s);
    EXPECT_GT((*rows)[4].time_s, (*rows)[2].time_s - kTimeStepS);
    EXPECT_NEAR(std::remainder((*rows)[4].time_s, kTimeStepS), 0.0, 1e-12);  // a step boundary
    EXPECT_NEAR((*rows)[4].drop_m, (*rows)[2].drop_m, 0.01);                 // close to 300 m, not 200 m
    EXPECT_GT((*rows)[5].time_s, (*rows)[2].time_s);
}

TEST(Trajectory, SeveralDistancesInOneStepAreEachLocated) {
    const ShotInput in = base_308();
    const auto zero = zero_elevation(in);
    ASSERT_TRUE(zero);
    const auto together = trajectory(in, std::vector<double>{500.0, 500.2, 500.4}, *zero);
    ASSERT_TRUE(together);
    for (double d : {500.0, 500.2, 500.4}) {
        const auto alone = trajectory(in, std::vector<double>{d}, *zero);
        ASSERT_TRUE(alone);
        const Row& r = (*together)[static_cast<std::size_t>(std::lround((d - 500.0) * 5.0))];
        EXPECT_EQ(r, alone->front()) << d;
    }
    EXPECT_LT((*together)[0].time_s, (*together)[1].time_s);
    EXPECT_LT((*together)[1].time_s, (*together)[2].time_s);
}

TEST(Trajectory, BeyondReachNamesTheDistanceAndTheReach) {
    ShotInput in = base_308();
    in.target.look_angle_rad = 0.3;
    const auto rows = trajectory(in, std::vector<double>{100.0, 50000.0}, 0.3);
    ASSERT_FALSE(rows);
    const auto* e = std::get_if<BeyondMaxRange>(&rows.error().value);
    ASSERT_NE(e, nullptr) << rows.error();
    EXPECT_EQ(e->target_m, 50000.0);
    EXPECT_GT(e->max_m, 1000.0);
    EXPECT_LT(e->max_m, 50000.0);
    EXPECT_EQ(rows.error().text().rfind("target at 50000.0 m is beyond max range ", 0), 0u) << rows.error();

    // A zero distance beyond reach fails zeroing, and so the solve, with the zero distance as the target.
    ShotInput weak = base_308();
    weak.bullet.muzzle_velocity_mps = 20.0;
    weak.rifle.zero_distance_m = 300.0;
    const auto sol = solve(weak);
    ASSERT_FALSE(sol);
    const auto* z = std::get_if<BeyondMaxRange>(&sol.error().value);
    ASSERT_NE(z, nullptr) << sol.error();
    EXPECT_EQ(z->target_m, 300.0);
}

TEST(Trajectory, AltitudeLimitAndZeroAir) {
    ShotInput in = base_308();
    in.atmosphere.altitude_m = 11000.0;
    in.atmosphere.pressure_pa = 22632.0;
    in.atmosphere.temperature_k = 216.65;
    EXPECT_TRUE(solve(in));
    in.atmosphere.altitude_m = 11000.1;
    EXPECT_EQ(solve(in).error().text(), "invalid or missing input: atmosphere.altitude_m");

    ShotInput z = base_308();
    z.zero_atmosphere = Atmosphere{216.65, 22632.0, 0.0, 11500.0};
    EXPECT_EQ(solve(z).error().text(), "invalid or missing input: zero_atmosphere.altitude_m");
    EXPECT_EQ(zero_elevation(z).error().text(), "invalid or missing input: zero_atmosphere.altitude_m");
}

TEST(Trajectory, SpinDriftNeedsLengthAndTwistAndFollowsItsSign) {
    ShotInput right = base_308();
    right.bullet.length_m = 1.24 * inch;
    right.rifle.twist_m = 10.0 * inch;
    ShotInput left = right;
    left.rifle.twist_m = -10.0 * inch;
    ShotInput no_twist = right;
    no_twist.rifle.twist_m = 0.0;
    ShotInput no_length = right;
    no_length.bullet.length_m.reset();

    const auto r = solve(right), l = solve(left), n = solve(no_twist), m = solve(no_length);
    ASSERT_TRUE(r && l && n && m);
    EXPECT_GT(r->windage_m, 0.3);  // about 0.36 m at 1000 m for this bullet
    EXPECT_LT(r->windage_m, 0.45);
    EXPECT_EQ(l->windage_m, -r->windage_m);
    EXPECT_EQ(n->windage_m, 0.0);
    EXPECT_EQ(m->windage_m, 0.0);
    EXPECT_EQ(r->drop_m, n->drop_m);
}

TEST(Trajectory, PowderCorrectionNeedsBothFields) {
    ShotInput hot = base_308();
    hot.atmosphere.temperature_k = 308.15;
    const auto plain = solve(hot);
    ShotInput one = hot;
    one.bullet.powder_temp_k = 288.15;
    ShotInput other = hot;
    other.bullet.powder_sensitivity_mps_per_k = 0.5;
    ShotInput both = hot;
    both.bullet.powder_temp_k = 288.15;
    both.bullet.powder_sensitivity_mps_per_k = 0.5;
    ASSERT_TRUE(plain && solve(one) && solve(other) && solve(both));
    EXPECT_EQ(*solve(one), *plain);
    EXPECT_EQ(*solve(other), *plain);
    EXPECT_GT(solve(both)->velocity_mps, plain->velocity_mps);

    // The muzzle row shows the corrected velocity: 20 K warmer at 0.5 m/s per K.
    const auto rows = trajectory(both, std::vector<double>{0.0}, 0.0);
    ASSERT_TRUE(rows);
    EXPECT_NEAR(rows->front().speed_mps, 2600.0 * fps + 10.0, 1e-9);

    // A sensitivity that leaves no velocity is refused, not flown.
    ShotInput absurd = both;
    absurd.bullet.powder_sensitivity_mps_per_k = -100.0;
    EXPECT_EQ(solve(absurd).error().text(), "invalid or missing input: bullet.powder_sensitivity_mps_per_k");
}

TEST(Zeroing, HitsTheZeroAndKeepsTheZeroAir) {
    ShotInput in = base_308();
    in.target.distance_m = in.rifle.zero_distance_m;
    const auto at_zero = solve(in);
    ASSERT_TRUE(at_zero);
    EXPECT_LE(std::fabs(at_zero->drop_m), 1.5e-6);
    EXPECT_LT(std::fabs(at_zero->elevation_rad), 2e-8);

    // Zeroed in thin air, shot in the same air: still on at the zero distance. Zeroed in thin air, shot in
    // dense air: low at the zero distance.
    ShotInput thin = in;
    thin.atmosphere = {288.15, 80000.0, 0.0, 2000.0};
    ASSERT_TRUE(solve(thin));
    EXPECT_LE(std::fabs(solve(thin)->drop_m), 1.5e-6);
    ShotInput mixed = in;
    mixed.zero_atmosphere = thin.atmosphere;
    mixed.target.distance_m = 600.0;
    ShotInput same = in;
    same.target.distance_m = 600.0;
    ASSERT_TRUE(solve(mixed) && solve(same));
    EXPECT_LT(solve(mixed)->drop_m, solve(same)->drop_m);

    // Zeroing is level and windless whatever the shot's look angle and wind.
    ShotInput windy = crosswind_308();
    windy.target.look_angle_rad = 0.4;
    EXPECT_EQ(*zero_elevation(windy), *zero_elevation(base_308()));
}

TEST(Zeroing, ReportsTheMissWhenItCannotConverge) {
    // A 20 m/s bullet zeroed at 1 cm, 3.8 cm under the sight: the passes swing between steep angles.
    ShotInput in = base_308();
    in.rifle.zero_distance_m = 0.01;
    in.bullet.muzzle_velocity_mps = 20.0;
    const auto z = zero_elevation(in);
    ASSERT_FALSE(z);
    const auto* e = std::get_if<ZeroNotFound>(&z.error().value);
    ASSERT_NE(e, nullptr) << z.error();
    EXPECT_EQ(e->iterations, 40u);
    EXPECT_GT(e->last_error_m, 1.5e-6);
    EXPECT_EQ(z.error().text().rfind("zero not found after 40 iterations (last error ", 0), 0u);
    EXPECT_EQ(solve(in).error(), z.error());
}

TEST(Wind, DirectionsAndZones) {
    ShotInput head = base_308();
    head.winds = {{5.0, 0.0, 100000.0}};
    const auto h = solve(head);
    const auto calm = solve(base_308());
    ASSERT_TRUE(h && calm);
    EXPECT_NEAR(h->windage_m, 0.0, 1e-12);
    EXPECT_LT(h->drop_m, calm->drop_m);  // a headwind slows the bullet

    ShotInput tail = base_308();
    tail.winds = {{5.0, pi, 100000.0}};
    EXPECT_GT(solve(tail)->drop_m, calm->drop_m);

    // A zone that ends at 300 m: identical flight before it, less drift after it, and the next zone applies.
    ShotInput full = crosswind_308();
    ShotInput part = crosswind_308();
    part.winds = {{10.0 * mph, pi / 2.0, 300.0}};
    ShotInput two = crosswind_308();
    two.winds = {{10.0 * mph, pi / 2.0, 300.0}, {10.0 * mph, 3.0 * pi / 2.0, 2000.0}};
    const auto zero = zero_elevation(full);
    ASSERT_TRUE(zero);
    const std::vector<double> d{250.0, 1000.0};
    const auto rf = trajectory(full, d, *zero), rp = trajectory(part, d, *zero),
               rt = trajectory(two, d, *zero);
    ASSERT_TRUE(rf && rp && rt);
    EXPECT_EQ((*rf)[0], (*rp)[0]);
    EXPECT_EQ((*rf)[0], (*rt)[0]);
    EXPECT_LT((*rp)[1].windage_m, 0.0);
    EXPECT_GT((*rp)[1].windage_m, (*rf)[1].windage_m);
    EXPECT_GT((*rt)[1].windage_m, (*rp)[1].windage_m);
    // A zone listed after a farther one never applies.
    ShotInput shadowed = crosswind_308();
    shadowed.winds.push_back({20.0, 0.0, 500.0});
    EXPECT_EQ(*solve(shadowed), *solve(crosswind_308()));
}

TEST(Solve, LookAngleShotsHitLowerThanLevelHolds) {
    ShotInput up = base_308();
    up.target.look_angle_rad = 0.5;
    ShotInput down = base_308();
    down.target.look_angle_rad = -0.5;
    const auto u = solve(up), d = solve(down), level = solve(base_308());
    ASSERT_TRUE(u && d && level);
    EXPECT_LT(u->elevation_rad, level->elevation_rad);
    EXPECT_LT(d->elevation_rad, level->elevation_rad);
    EXPECT_GT(u->elevation_rad, 0.0);
}

// Shots that differ only in target and wind share one zeroing: solved from it, each gives the very solution
// `solve` gives, to the bit, and an input `solve` refuses is refused with the same error.
TEST(Solve, AKnownZeroGivesTheSameSolutionToTheBit) {
    const ShotInput bases[] = {base_308(), crosswind_308(), hot_high_humid_308()};
    for (const ShotInput& base : bases) {
        const auto zero = zero_elevation(base);
        ASSERT_TRUE(zero);
        for (double distance : {1.0, 91.44, 300.0, 1000.0, 1800.0}) {
            for (double wind : {0.0, 2.5, 9.0}) {
                for (double look : {0.0, 0.1, -0.3}) {
                    ShotInput in = base;
                    in.target = {distance, look};
                    in.winds = {{wind, 2.0, 100000.0}};
                    const auto own = solve(in);
                    const auto known = solve_zeroed(in, *zero);
                    ASSERT_EQ(own.has_value(), known.has_value()) << distance << " " << wind << " " << look;
                    if (own) {
                        EXPECT_EQ(*own, *known) << distance << " " << wind << " " << look;
                    } else {
                        EXPECT_EQ(own.error(), known.error());
                    }
                }
            }
        }
    }
    ShotInput bad = base_308();
    bad.target.distance_m = nan;
    EXPECT_EQ(solve_zeroed(bad, 0.001).error(), solve(bad).error());
}

TEST(Solve, CustomCurveFliesLikeTheSameTable) {
    // The G7 table given as a custom curve with the constant of the bullet's own BC flies identically
    // when mass and diameter give a sectional density equal to the BC.
    ShotInput in = base_308();
    const auto table = standard_table(DragKind::G7);
    in.bullet.drag_model = DragModel::custom(std::vector<MachCd>(table.begin(), table.end()));
    in.bullet.bc = 0.0;
    const double d_in = in.bullet.diameter_m / inch;
    const double sd = in.bullet.mass_kg / 0.45359237 / (d_in * d_in);
    // Scale Cd by SD / BC so that the custom constant equals the G7 constant of BC 0.243.
    for (MachCd& p : in.bullet.drag_model.points) p.cd *= sd / 0.243;
    const auto custom = solve(in);
    const auto standard = solve(base_308());
    ASSERT_TRUE(custom && standard);
    EXPECT_NEAR(custom->drop_m, standard->drop_m, 1e-4);
    EXPECT_NEAR(custom->time_s, standard->time_s, 1e-5);
}

// Fault found in review: only `atmosphere` was checked, so a zero atmosphere without pressure flew
// 120,000 steps of NaN and reported "beyond max range 0.0 m".
TEST(Solve, BadNumbersAnywhereGiveTheFieldNeverAHang) {
    const struct {
        const char* field;
        std::function<void(ShotInput&)> change;
    } cases[] = {
        {"zero_atmosphere.pressure_pa",
         [](ShotInput& i) {
             i.zero_atmosphere = Atmosphere{288.15, 0.0, 0.0, 0.0};
         }},
        {"zero_atmosphere.temperature_k",
         [](ShotInput& i) {
             i.zero_atmosphere = Atmosphere{-5.0, 101325.0, 0.0, 0.0};
         }},
        {"winds.speed_mps",
         [](ShotInput& i) {
             i.winds = {{inf, 1.0, 1000.0}};
         }},
        {"winds.until_m",
         [](ShotInput& i) {
             i.winds = {{3.0, 1.0, -1.0}};
         }},
        {"atmosphere.altitude_m", [](ShotInput& i) { i.atmosphere.altitude_m = -inf; }},
        {"bullet.powder_temp_k", [](ShotInput& i) { i.bullet.powder_temp_k = nan; }},
        {"bullet.mass_kg", [](ShotInput& i) { i.bullet.mass_kg = -1.0; }},
        {"bullet.bc", [](ShotInput& i) { i.bullet.bc = inf; }},
        {"target.distance_m", [](ShotInput& i) { i.target.distance_m = nan; }},
        {"atmosphere.pressure_pa", [](ShotInput& i) { i.atmosphere.pressure_pa = -101325.0; }},
    };
    for (const auto& c : cases) {
        ShotInput in = base_308();
        c.change(in);
        const auto sol = solve(in);
        ASSERT_FALSE(sol) << c.field;
        EXPECT_EQ(sol.error().text(), std::string("invalid or missing input: ") + c.field);
    }
}

TEST(Trajectory, UnvalidatedPathsRefuseNonNumbers) {
    // The dope card and truing fly without `solve`: non-numbers still end as errors, not as long flights.
    ShotInput in = base_308();
    const auto rows = trajectory(in, std::vector<double>{100.0, nan}, 0.001);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text(), "invalid or missing input: target.distance_m");
    in.atmosphere.altitude_m = nan;
    EXPECT_EQ(trajectory(in, std::vector<double>{100.0}, 0.001).error().text(),
              "invalid or missing input: atmosphere.altitude_m");

    // Air with no pressure: the state turns into NaN at once and the flight stops at its first step.
    ShotInput empty_air = base_308();
    empty_air.atmosphere.pressure_pa = 0.0;
    const auto r = trajectory(empty_air, std::vector<double>{100.0}, 0.001);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_beyond_max_range()) << r.error();
    EXPECT_EQ(r.error().text(), "target at 100.0 m is beyond max range 0.0 m");

    ShotInput huge_drag = base_308();
    huge_drag.bullet.bc = 1e-300;
    const auto hd = trajectory(huge_drag, std::vector<double>{100.0}, 0.001);
    ASSERT_FALSE(hd);
    EXPECT_TRUE(hd.error().is_beyond_max_range());
}

}  // namespace
}  // namespace vesk::engine
