#include "engine/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/atmosphere.h"

namespace vesk::engine {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double grain = 6.479891e-5;

// 175 gr .308: sectional density 0.025 lb / 0.308^2 in^2 = 0.263535 lb/in^2.
constexpr double mass_kg = 175.0 * grain;
constexpr double diameter_m = 0.308 * 0.0254;
constexpr double sd_175_308 = 0.025 / (0.308 * 0.308);

TEST(CdFromBc, OnePointScalesTheReferenceTable) {
    const std::vector<BcAt> one{{2.0, 0.243}};
    const auto cd = cd_from_bc(DragKind::G7, one, mass_kg, diameter_m);
    ASSERT_TRUE(cd) << cd.error();
    const auto table = standard_table(DragKind::G7);
    ASSERT_EQ(cd->size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ((*cd)[i].mach, table[i].mach);
        EXPECT_NEAR((*cd)[i].cd, table[i].cd * sd_175_308 / 0.243, 1e-9 * table[i].cd);
    }
}

TEST(CdFromBc, BandsHoldAtTheEndsAndBlendBetween) {
    // Given out of order: sorted by Mach first.
    const std::vector<BcAt> bands{{2.0, 0.30}, {1.0, 0.25}};
    const auto cd = cd_from_bc(DragKind::G1, bands, mass_kg, diameter_m);
    ASSERT_TRUE(cd);
    const auto table = standard_table(DragKind::G1);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double m = table[i].mach;
        const double bc = m <= 1.0 ? 0.25 : m >= 2.0 ? 0.30 : 0.25 + 0.05 * (m - 1.0);
        EXPECT_NEAR((*cd)[i].cd, table[i].cd * sd_175_308 / bc, 1e-9) << m;
    }
    EXPECT_DOUBLE_EQ(bc_at(std::vector<BcAt>{{1.0, 0.25}, {2.0, 0.30}}, 1.5), 0.275);
    EXPECT_EQ(bc_at(std::vector<BcAt>{{1.0, 0.25}}, 3.0), 0.25);
}

TEST(CdFromBc, RefusesBadInputInOrder) {
    const std::vector<BcAt> good{{1.0, 0.25}};
    const struct {
        DragKind ref;
        std::vector<BcAt> pts;
        double mass, dia;
        const char* field;
    } cases[] = {
        {DragKind::Custom, good, mass_kg, diameter_m, "model.reference"},
        {DragKind::G1, good, 0.0, 0.0, "model.mass"},
        {DragKind::G1, good, nan, diameter_m, "model.mass"},
        {DragKind::G1, good, mass_kg, -1.0, "model.diameter"},
        {DragKind::G1, {}, mass_kg, diameter_m, "model.bc_points"},
        {DragKind::G1, {{1.0, 0.0}}, mass_kg, diameter_m, "model.bc_points"},
        {DragKind::G1, {{nan, 0.2}}, mass_kg, diameter_m, "model.bc_points"},
        {DragKind::G1, {{0.0, 0.2}}, mass_kg, diameter_m, "model.bc_points"},
        {DragKind::G1, {{1.0, 0.2}, {2.0, 0.3}, {1.0, 0.25}}, mass_kg, diameter_m, "model.bc_points"},
    };
    for (const auto& c : cases) {
        const auto r = cd_from_bc(c.ref, c.pts, c.mass, c.dia);
        ASSERT_FALSE(r) << c.field;
        EXPECT_EQ(r.error().field(), c.field);
    }
}

// Numbers at the edges give an error, never an infinite Cd. The reference Cd of G1 at Mach 0 is 0.2629; SD
// of 1 kg over a 1 mm (0.03937 in) calibre is 2.2046 / 0.0015500 = 1422.3 lb/in^2.
TEST(CdFromBc, ExtremeNumbersGiveAnErrorNotInf) {
    const std::vector<BcAt> good{{1.0, 0.25}};
    const struct {
        std::vector<BcAt> pts;
        double mass, dia;
        const char* field;  // empty: a curve
    } cases[] = {
        {good, mass_kg, 1e-200, "model.diameter"},         // (3.9e-199 in)^2 = 0: SD was inf
        {good, mass_kg, 1e200, "model.diameter"},          // (3.9e201 in)^2 = inf
        {good, 1e308, 0.001, "model.mass"},                // SD 1.4e311 = inf
        {good, 1e-323, 1.0, "model.mass"},                 // SD 2.2e-323 / 1550 underflows to 0
        {{{1.0, 1e-307}}, 1.0, 0.001, "model.bc_points"},  // Cd 0.2629 x 1422 / 1e-307 = inf
        {good, 1.0, 0.001, ""},
        {good, mass_kg, 1.0, ""},
        {good, mass_kg, 1e-7, ""},
    };
    for (const auto& c : cases) {
        const auto r = cd_from_bc(DragKind::G1, c.pts, c.mass, c.dia);
        if (std::string_view(c.field).empty()) {
            ASSERT_TRUE(r) << c.dia;
            for (const MachCd& p : *r) EXPECT_TRUE(std::isfinite(p.cd) && p.cd > 0) << p.mach;
        } else {
            ASSERT_FALSE(r) << c.field << " " << c.dia;
            EXPECT_EQ(r.error().field(), c.field);
        }
    }
    const auto edge = cd_from_bc(DragKind::G1, good, 1.0, 0.001).value();
    EXPECT_NEAR(edge.front().cd,
                0.2629 * 1.0 * 2.2046226218 / (0.03937007874015748 * 0.03937007874015748) / 0.25,
                1e-9 * edge.front().cd);
}

// Readings made by tests/engine/reference/model_reference.py: speeds integrated in time for G7 BC 0.25 over
// the first 300 m and BC 0.22 over the next 400 m, at 20 C, 980 hPa, 50 % humidity.
const Atmosphere fit_air{293.15, 98000.0, 0.5, 0.0};
const std::vector<VelocityAt> fit_readings{{700.0, 440.794528}, {0.0, 820.0}, {300.0, 654.623674}};

TEST(BcFromVelocities, RecoversTheBcOfEachPair) {
    const auto bcs = bc_from_velocities(DragKind::G7, fit_air, fit_readings);
    ASSERT_TRUE(bcs) << bcs.error();
    ASSERT_EQ(bcs->size(), 2u);
    // Tolerance: the two fits agree to 1e-9; the printed speeds (9 digits) are worth about 1e-7 in BC.
    EXPECT_NEAR((*bcs)[0].bc, 0.25, 1e-6);
    EXPECT_NEAR((*bcs)[1].bc, 0.22, 1e-6);
    EXPECT_NEAR((*bcs)[0].mach, 2.14814388, 1e-7);
    EXPECT_NEAR((*bcs)[1].mach, 1.59573995, 1e-7);
}

TEST(BcFromVelocities, FittedBcReproducesTheReading) {
    const std::vector<VelocityAt> r{{0.0, 300.0}, {45.72, 280.0}};  // an air rifle pellet over 50 yd
    const auto bcs = bc_from_velocities(DragKind::GA, fit_air, r);
    ASSERT_TRUE(bcs) << bcs.error();
    const double ratio = AirModel::make(fit_air).density_ratio;
    const double a = speed_of_sound(fit_air.temperature_k);
    EXPECT_NEAR(model::fly(Pchip::standard(DragKind::GA), ratio, a, bcs->front().bc, 300.0, 45.72), 280.0,
                1e-9);
    EXPECT_EQ(model::fly(Pchip::standard(DragKind::GA), ratio, a, 0.03, 300.0, 0.0), 300.0);
}

TEST(BcFromVelocities, IsThePlainBisectionOfTheFlight) {
    // One halving at a time with `model::fly`, as the fit is defined: the result must be the same to the bit.
    const double ratio = AirModel::make(fit_air).density_ratio;
    const double a = speed_of_sound(fit_air.temperature_k);
    const Pchip g7 = Pchip::standard(DragKind::G7);
    const std::vector<VelocityAt> sorted{{0.0, 820.0}, {300.0, 654.623674}, {700.0, 440.794528}};
    const auto bcs = bc_from_velocities(DragKind::G7, fit_air, fit_readings);
    ASSERT_TRUE(bcs);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const double u1 = sorted[i - 1].velocity_mps;
        const double u2 = sorted[i].velocity_mps;
        const double span = sorted[i].distance_m - sorted[i - 1].distance_m;
        double lo = 0.01;
        double hi = 5.0;
        for (int k = 0; k < 80; ++k) {
            const double mid = (lo + hi) / 2.0;
            if (model::fly(g7, ratio, a, mid, u1, span) < u2) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        EXPECT_EQ((*bcs)[i - 1].bc, (lo + hi) / 2.0);
        EXPECT_EQ((*bcs)[i - 1].mach, (u1 + u2) / 2.0 / a);
    }
}

TEST(BcFromVelocities, RefusesBadReadings) {
    const struct {
        const char* name;
        DragKind ref;
        Atmosphere air;
        std::vector<VelocityAt> readings;
        const char* field;
    } cases[] = {
        {"custom reference", DragKind::Custom, fit_air, fit_readings, "model.reference"},
        {"no pressure", DragKind::G7, {293.15, 0.0, 0.5, 0.0}, fit_readings, "model.atmosphere"},
        {"NaN temperature", DragKind::G7, {nan, 98000.0, 0.5, 0.0}, fit_readings, "model.atmosphere"},
        {"one reading", DragKind::G7, fit_air, {{0.0, 800.0}}, "model.readings"},
        {"negative distance", DragKind::G7, fit_air, {{-1.0, 800.0}, {100.0, 750.0}}, "model.readings"},
        {"zero velocity", DragKind::G7, fit_air, {{0.0, 800.0}, {100.0, 0.0}}, "model.readings"},
        {"NaN distance", DragKind::G7, fit_air, {{0.0, 800.0}, {nan, 750.0}}, "model.readings"},
        {"same distance", DragKind::G7, fit_air, {{100.0, 800.0}, {100.0, 750.0}}, "model.readings"},
        {"speed not dropping", DragKind::G7, fit_air, {{0.0, 800.0}, {100.0, 800.0}}, "model.readings"},
        {"loss beyond BC 0.01", DragKind::G7, fit_air, {{0.0, 800.0}, {100.0, 100.0}}, "model.readings"},
        {"loss below BC 5", DragKind::G7, fit_air, {{0.0, 800.0}, {1000.0, 799.9}}, "model.readings"},
        // A mistyped distance used to run the fit for hours (two RK4 steps per metre, 82 flights).
        {"distance typo", DragKind::G7, fit_air, {{0.0, 800.0}, {1e9, 300.0}}, "model.readings"},
        {"beyond the limit",
         DragKind::G7,
         fit_air,
         {{0.0, 800.0}, {kMaxReadingDistanceM + 1.0, 300.0}},
         "model.readings"},
    };
    for (const auto& c : cases) {
        const auto r = bc_from_velocities(c.ref, c.air, c.readings);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), std::string("invalid or missing input: ") + c.field) << c.name;
    }
}

TEST(BcFromVelocities, ReadingsUpToTheLimitAreFitted) {
    // A slow, heavy bullet still measurable far out: the last reading at the limit itself.
    const std::vector<VelocityAt> r{{0.0, 900.0}, {kMaxReadingDistanceM, 120.0}};
    const auto bcs = bc_from_velocities(DragKind::G1, fit_air, r);
    ASSERT_TRUE(bcs) << bcs.error();
    EXPECT_GT(bcs->front().bc, 0.01);
    EXPECT_LT(bcs->front().bc, 5.0);
}

}  // namespace
}  // namespace vesk::engine
