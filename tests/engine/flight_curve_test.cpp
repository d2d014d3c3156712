// The flight's fast forms of the drag curve and of the air along the path against their plain forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/atmosphere.h"
#include "engine/drag.h"

namespace vesk::engine {
namespace {

// Distance in units in the last place (both finite, same sign).
std::int64_t ulps(double a, double b) {
    const auto ia = std::bit_cast<std::int64_t>(a);
    const auto ib = std::bit_cast<std::int64_t>(b);
    return ia > ib ? ia - ib : ib - ia;
}

TEST(CdPieces, FollowTheMonotoneCubicOfEveryCurve) {
    std::vector<Pchip> curves;
    for (std::size_t k = 0; k < kStandardDragCount; ++k)
        curves.push_back(Pchip::standard(static_cast<DragKind>(k)));
    curves.push_back(*Pchip::make(std::vector<MachCd>{{0.5, 0.25}, {2.5, 0.45}}));
    curves.push_back(
        *Pchip::make(std::vector<MachCd>{{-0.2, 0.3}, {0.8, 0.32}, {1.0, 0.55}, {1.2, 0.62}, {2.0, 0.48}}));
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const Pchip& curve = curves[c];
        const CdPieces pieces =
            c < kStandardDragCount ? CdPieces::standard(static_cast<DragKind>(c)) : CdPieces::of(curve);
        const auto knots = curve.knots();
        ASSERT_EQ(pieces.pieces().size(), knots.size() - 1);
        double largest = 0.0;
        for (const Knot& k : knots) largest = std::max(largest, std::fabs(k.y));
        std::size_t hint = 0;
        for (double m = knots.front().x - 0.3; m < knots.back().x + 0.3; m += 0.00173) {
            const double want = curve.eval(m);
            const double got = pieces.eval(m, hint);
            // A few ulps of the curve's size: the two forms round differently.
            EXPECT_LE(std::fabs(got - want), 4 * (std::nextafter(largest, 2.0) - largest))
                << c << " at " << m;
        }
        for (const Knot& k : knots) EXPECT_EQ(pieces.eval(k.x, hint), k.y) << c << " at the knot " << k.x;
        EXPECT_EQ(pieces.eval(knots.front().x - 1.0, hint), knots.front().y);
        EXPECT_EQ(pieces.eval(knots.back().x + 1.0, hint), knots.back().y);
        // Any hint gives the same value.
        for (std::size_t h = 0; h < knots.size() + 3; h += 5) {
            std::size_t start = h;
            EXPECT_EQ(pieces.eval(0.97, start), pieces.eval(0.97, hint)) << c << " from " << h;
        }
        EXPECT_TRUE(std::isnan(pieces.eval(std::nan(""), hint)));
    }
    // The standard tables' constant pieces are those of their curves.
    const CdPieces g7 = CdPieces::standard(DragKind::G7);
    const CdPieces built = CdPieces::of(Pchip::standard(DragKind::G7));
    ASSERT_EQ(g7.pieces().size(), built.pieces().size());
    for (std::size_t j = 0; j < g7.pieces().size(); ++j) {
        EXPECT_EQ(g7.pieces()[j].c3, built.pieces()[j].c3) << j;
        EXPECT_EQ(g7.pieces()[j].x1, built.pieces()[j].x1) << j;
    }
    std::size_t hint = 0;
    EXPECT_EQ(CdPieces::standard(DragKind::Custom).eval(1.0, hint), 0.0);
}

TEST(AirAlongThePath, SeriesAgreeWithTheirPowers) {
    std::int64_t worst_density = 0;
    std::int64_t worst_sound = 0;
    // x on a grid of 2^-17, so that 1 + x is exact for the powers.
    for (int k = -2621; k <= 2621; ++k) {
        const double x = k / 131072.0;
        worst_density =
            std::max(worst_density, ulps(density_power(x), std::pow(1.0 + x, kBarometricExponent - 1.0)));
        worst_sound = std::max(worst_sound, ulps(inverse_root(x), 1.0 / std::sqrt(1.0 + x)));
    }
    EXPECT_LE(worst_density, 2);
    EXPECT_LE(worst_sound, 2);
    EXPECT_EQ(density_power(0.0), 1.0);
    EXPECT_EQ(inverse_root(0.0), 1.0);
}

}  // namespace
}  // namespace vesk::engine
