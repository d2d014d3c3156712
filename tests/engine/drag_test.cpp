#include "engine/drag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vesk::engine {
namespace {

std::vector<MachCd> pts(std::initializer_list<MachCd> l) {
    return l;
}

TEST(Pchip, TwoPointsAreAStraightLineHeldOutside) {
    auto c = Pchip::make(pts({{1.0, 0.2}, {2.0, 0.4}}));
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->eval(1.5), 0.3);
    EXPECT_DOUBLE_EQ(c->eval(1.25), 0.25);
    EXPECT_EQ(c->eval(0.0), 0.2);
    EXPECT_EQ(c->eval(-5.0), 0.2);
    EXPECT_EQ(c->eval(2.0), 0.4);
    EXPECT_EQ(c->eval(9.0), 0.4);
}

TEST(Pchip, RefusesTooFewOrUnorderedPoints) {
    EXPECT_FALSE(Pchip::make({}));
    EXPECT_FALSE(Pchip::make(pts({{1.0, 0.2}})));
    EXPECT_FALSE(Pchip::make(pts({{1.0, 0.2}, {1.0, 0.3}})));
    EXPECT_FALSE(Pchip::make(pts({{2.0, 0.2}, {1.0, 0.3}, {3.0, 0.3}})));
    EXPECT_FALSE(Pchip::make(pts({{0.5, 0.2}, {std::nan(""), 0.3}})));
}

TEST(Pchip, KeepsAPeakWithoutOvershootAndHitsKnots) {
    auto c = Pchip::make(pts({{0.0, 0.2}, {1.0, 0.5}, {2.0, 0.3}, {3.0, 0.25}}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->knots()[1].m, 0.0);  // the peak knot is flat
    for (double x = 0.0; x <= 3.0; x += 0.01) {
        const double y = c->eval(x);
        EXPECT_LE(y, 0.5 + 1e-15) << x;
        EXPECT_GE(y, 0.2 - 1e-15) << x;
    }
    EXPECT_EQ(c->eval(1.0), 0.5);
    EXPECT_EQ(c->eval(2.0), 0.3);
    // Monotone data stays monotone between knots.
    double prev = c->eval(1.0);
    for (double x = 1.0; x <= 3.0; x += 0.01) {
        const double y = c->eval(x);
        EXPECT_LE(y, prev + 1e-15) << x;
        prev = y;
    }
}

TEST(Pchip, SlopesFollowTheFritschCarlsonRules) {
    // Hand-worked: h = (1, 2), secants d = (1, 0.5); interior w1 = 2*2+1 = 5, w2 = 2+2 = 4,
    // m1 = 9 / (5/1 + 4/0.5) = 9/13; m0 = ((2+2)*1 - 1*0.5)/3 = 7/6; m2 = ((4+1)*0.5 - 2*1)/3 = 1/6.
    auto c = Pchip::make(pts({{0.0, 0.0}, {1.0, 1.0}, {3.0, 2.0}}));
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->knots()[0].m, 7.0 / 6.0);
    EXPECT_DOUBLE_EQ(c->knots()[1].m, 9.0 / 13.0);
    EXPECT_DOUBLE_EQ(c->knots()[2].m, 1.0 / 6.0);
    // End slope of the wrong sign is set to 0; a too steep one next to a turn is limited to 3 secants.
    auto flat_end = Pchip::make(pts({{0.0, 0.0}, {1.0, 0.1}, {1.1, 1.0}}));
    ASSERT_TRUE(flat_end);
    EXPECT_EQ(flat_end->knots()[0].m, 0.0);
    auto limited = Pchip::make(pts({{0.0, 0.0}, {1.0, 1.0}, {3.0, -1.0}}));
    ASSERT_TRUE(limited);
    EXPECT_DOUBLE_EQ(limited->knots()[0].m, 5.0 / 3.0);  // ((2+2)*1 - 1*(-1))/3 = 5/3, under 3
    // (20.1*1 - 10*(-10))/10.1 = 11.9 is more than 3 x the first secant of 1.
    auto steep = Pchip::make(pts({{0.0, 0.0}, {10.0, 10.0}, {10.1, 9.0}}));
    ASSERT_TRUE(steep);
    EXPECT_DOUBLE_EQ(steep->knots()[0].m, 3.0);
}

TEST(Pchip, HintGivesTheSameValues) {
    const Pchip c = Pchip::standard(DragKind::G1);
    std::size_t hint = 0;
    for (double m = -0.1; m < 5.2; m += 0.0137) EXPECT_EQ(c.eval(m, hint), c.eval(m)) << m;
    hint = 70;
    for (double m = 5.2; m > -0.1; m -= 0.0291) EXPECT_EQ(c.eval(m, hint), c.eval(m)) << m;
    EXPECT_TRUE(std::isnan(c.eval(std::nan(""))));
}

TEST(Pchip, CopiesKeepTheirOwnKnots) {
    auto made = Pchip::make(pts({{1.0, 0.2}, {2.0, 0.4}, {3.0, 0.5}}));
    ASSERT_TRUE(made);
    Pchip copy = *made;
    made.reset();
    EXPECT_DOUBLE_EQ(copy.eval(1.0), 0.2);
    Pchip moved = std::move(copy);
    EXPECT_DOUBLE_EQ(moved.eval(3.0), 0.5);
    Pchip assigned = Pchip::standard(DragKind::G7);
    assigned = moved;
    EXPECT_DOUBLE_EQ(assigned.eval(2.0), 0.4);
}

TEST(StandardTables, HaveTheirRowsAndEnds) {
    struct T {
        DragKind kind;
        std::size_t rows;
        double last_mach, first_cd, last_cd;
    };
    const T tables[] = {
        {DragKind::G1, 79, 5.0, 0.2629, 0.4988},  {DragKind::G7, 84, 5.0, 0.1198, 0.1618},
        {DragKind::G2, 85, 5.0, 0.2303, 0.1648},  {DragKind::G5, 76, 5.0, 0.171, 0.228},
        {DragKind::G6, 79, 5.0, 0.2617, 0.1574},  {DragKind::G8, 78, 5.0, 0.2105, 0.1713},
        {DragKind::GL, 66, 3.2, 0.2629, 0.8253},  {DragKind::GS, 81, 4.0, 0.4662, 0.928},
        {DragKind::RA4, 87, 4.0, 0.2283, 0.4969}, {DragKind::GA, 37, 3.6, 0.25, 0.503},
    };
    for (const T& t : tables) {
        const auto rows = standard_table(t.kind);
        ASSERT_EQ(rows.size(), t.rows) << drag_code(t.kind);
        EXPECT_EQ(rows.front().mach, 0.0);
        EXPECT_EQ(rows.back().mach, t.last_mach);
        for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].mach, rows[i].mach);
        const Pchip c = Pchip::standard(t.kind);
        EXPECT_EQ(c.eval(-0.3), t.first_cd);
        EXPECT_EQ(c.eval(t.last_mach + 0.7), t.last_cd);
        // The constant knots are exactly what building the curve from the table gives.
        auto built = Pchip::make(rows);
        ASSERT_TRUE(built);
        ASSERT_EQ(built->knots().size(), c.knots().size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(built->knots()[i].m, c.knots()[i].m) << drag_code(t.kind) << " " << i;
            EXPECT_EQ(c.knots()[i].y, rows[i].cd);
        }
    }
    EXPECT_TRUE(standard_table(DragKind::Custom).empty());
    // Spot values inside the tables.
    EXPECT_EQ(Pchip::standard(DragKind::G7).eval(1.0), 0.3803);
    EXPECT_EQ(Pchip::standard(DragKind::G1).eval(2.0), 0.5934);
    EXPECT_EQ(Pchip::standard(DragKind::RA4).eval(1.175), 0.5933);
    EXPECT_EQ(Pchip::standard(DragKind::GA).eval(1.4), 0.672);
}

TEST(StandardTables, LeadNoseMatchesG1UpToMach1_3) {
    const Pchip g1 = Pchip::standard(DragKind::G1);
    const Pchip gl = Pchip::standard(DragKind::GL);
    for (double m = 0.0; m <= 1.25; m += 0.005) EXPECT_EQ(g1.eval(m), gl.eval(m)) << m;
    EXPECT_EQ(g1.eval(1.3), gl.eval(1.3));
    EXPECT_NE(g1.eval(1.35), gl.eval(1.35));
}

TEST(DragCurve, ConstantsOfStandardAndCustomCurves) {
    BulletInput b;
    b.mass_kg = 0.01134;
    b.diameter_m = 0.00782;
    b.bc = 0.243;
    b.drag_model = DragModel::standard(DragKind::G7);
    auto d = Drag::make(b);
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->drag_constant, 0.0006842224409448818 / 0.243);
    // Independent check of the standard constant: rho0 * pi/8 / (1 lb/in^2 in kg/m^2) per unit BC (to 1 ppm).
    EXPECT_NEAR(d->drag_constant * 0.243, 1.225 * 3.141592653589793 / 8.0 / (0.45359237 / 0.00064516), 1e-9);

    b.drag_model = DragModel::custom({{0.5, 0.3}, {1.0, 0.4}});
    d = Drag::make(b);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->drag_constant, 0.00782 * 0.00782 * 3.141592653589793 / 4.0 * 1.225 / (2.0 * 0.01134),
                1e-15);
    EXPECT_DOUBLE_EQ(d->curve.eval(0.75), 0.35);

    b.drag_model = DragModel::custom({{0.5, 0.3}});
    auto bad = Drag::make(b);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "invalid or missing input: bullet.drag_model");
}

}  // namespace
}  // namespace vesk::engine
