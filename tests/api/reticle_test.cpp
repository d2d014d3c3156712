/*
 * Checks the geometry that the reticle code produces, as lists of marks with positions in mil and
 * sizes in px. The first tests drive a Pen directly and read back what it let through for a given
 * view radius R (px) and scale P (px per mil). The others call marks(kind, R, P) and compare
 * counts, order and coordinates with values worked out by hand. The visible disc has radius R / P
 * mil, and most expected numbers follow from that. Small helpers pick one sort of mark out of the
 * mixed list.
 */
#include "api/reticle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace vesk::api {
namespace {

// Copies out the marks that hold a T and keeps their relative order. Tests that index the result,
// such as lines[2] or labels[0], depend on that order as well as on the values.
template <class T>
std::vector<T> only(const std::vector<Mark>& marks) {
    std::vector<T> out;
    for (const Mark& m : marks) {
        // get_if yields null when the variant holds another alternative, so other marks are
        // skipped without an exception.
        if (const auto* t = std::get_if<T>(&m.kind)) out.push_back(*t);
    }
    return out;
}

std::vector<std::string> texts(const std::vector<Mark>& marks) {
    std::vector<std::string> out;
    for (const auto& t : only<Mark::Text>(marks)) out.push_back(t.text);
    return out;
}

// Tolerance for positions, which are in mil. Clipped endpoints come out of floating-point
// arithmetic and need not match exactly.
constexpr double kEps = 1e-9;

// Compares direction too: a line with its ends swapped fails. The checks are non-fatal, so one
// call reports each field that differs.
void expect_line(const Mark::Line& got, const Mark::Line& want) {
    EXPECT_NEAR(got.from.x, want.from.x, kEps);
    EXPECT_NEAR(got.from.y, want.from.y, kEps);
    EXPECT_NEAR(got.to.x, want.to.x, kEps);
    EXPECT_NEAR(got.to.y, want.to.y, kEps);
    EXPECT_DOUBLE_EQ(got.width_px, want.width_px);
    EXPECT_DOUBLE_EQ(got.opacity, want.opacity);
    EXPECT_EQ(got.colour, want.colour);
}

// ---------------------------------------------------------------------------------------------------
// Pen

TEST(Pen, ClipsLinesToTheVisibleDisc) {
    // For cases with kept false the wanted endpoints stay empty and are never read. Touching the
    // disc at one point counts as outside for a line with length, but a zero-length line exactly
    // on the edge is kept: {6, 8} is 10 mil from the centre.
    struct Case {
        const char* what;
        Vec2 from, to;
        bool kept;
        Vec2 want_from, want_to;
    };
    // R = 200 px at 20 px/mil: the visible disc has a radius of 10 mil.
    const Case cases[] = {
        {"crossing the whole disc", {-100, 0}, {100, 0}, true, {-10, 0}, {10, 0}},
        {"wholly inside", {-1, 1}, {2, 3}, true, {-1, 1}, {2, 3}},
        {"leaving the disc", {0, 0}, {0, 20}, true, {0, 0}, {0, 10}},
        {"wholly outside", {11, -5}, {11, 5}, false, {}, {}},
        {"touching the edge only", {10, -5}, {10, 5}, false, {}, {}},
        {"pointing away outside", {12, 0}, {20, 0}, false, {}, {}},
        {"a point inside", {3, 4}, {3, 4}, true, {3, 4}, {3, 4}},
        {"a point on the edge", {6, 8}, {6, 8}, true, {6, 8}, {6, 8}},
        {"a point outside", {8, 8}, {8, 8}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Marks accumulate in the pen, so each case starts with an empty one.
        Pen pen{{}, 200.0, 20.0};
        pen.raw_line(c.from, c.to, 1.5, 0.4);
        // A failed ASSERT leaves the whole test, which also protects the marks[0] access below.
        // The remaining cases are then not run.
        ASSERT_EQ(pen.marks.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        const auto& line = std::get<Mark::Line>(pen.marks[0].kind);
        EXPECT_NEAR(line.from.x, c.want_from.x, kEps);
        EXPECT_NEAR(line.from.y, c.want_from.y, kEps);
        EXPECT_NEAR(line.to.x, c.want_to.x, kEps);
        EXPECT_NEAR(line.to.y, c.want_to.y, kEps);
        // Clipping may move the ends, but width, opacity and the unset colour must pass through
        // unchanged.
        EXPECT_EQ(line.width_px, 1.5);
        EXPECT_EQ(line.opacity, 0.4);
        EXPECT_FALSE(line.colour);
    }
}

// The edge is excluded for dots, unlike for zero-length lines. {6, 8} is exactly 10 mil out and is
// dropped, while {6, 7.9} is about 9.92 mil out and stays.
TEST(Pen, DotsOnlyStrictlyInside) {
    Pen pen{{}, 200.0, 20.0};
    pen.dot({6, 8}, 2.0);    // on the edge
    pen.dot({6, 7.9}, 2.0);  // inside
    pen.dot({0, 11}, 2.0);   // outside
    ASSERT_EQ(pen.marks.size(), 1u);
    EXPECT_EQ(std::get<Mark::Dot>(pen.marks[0].kind), (Mark::Dot{{6, 7.9}, 2.0, std::nullopt}));
}

TEST(Pen, TextNeedsABigEnoughViewAndRoomInside) {
    struct Case {
        double r, p;
        Vec2 at;
        bool shown;
    };
    // Each hidden case breaks one condition alone: the radius (99.9 px), the scale (11.99 px per
    // mil), or the room left at the edge. At x = 7.59 the text is 151.8 px out, which leaves 8.2
    // px and is enough; exactly 8 px is not.
    const Case cases[] = {
        {160, 12, {0, 0}, true},    {99.9, 12, {0, 0}, false}, {160, 11.99, {0, 0}, false},
        {160, 20, {7.6, 0}, false},  // 152 px from the centre is 8 px from the edge
        {160, 20, {7.59, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.p << " " << c.at.x);
        Pen pen{{}, c.r, c.p};
        pen.text(-12, c.at, 9.0);
        ASSERT_EQ(pen.marks.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            const auto& t = std::get<Mark::Text>(pen.marks[0].kind);
            EXPECT_EQ(t.text, "-12");
            // Text size grows with the view radius, relative to 160 px. The same rule gives the 18
            // px ladder labels at R = 320: 9 x 320 / 160.
            EXPECT_DOUBLE_EQ(t.size_px, 9.0 * c.r / 160.0);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Patterns

TEST(Patterns, KindIsTakenModuloTwelve) {
    // 12 wraps to 0 and 23 to 11, so a kind past the end selects an existing pattern.
    EXPECT_EQ(marks(12, 320, 20), marks(0, 320, 20));
    EXPECT_EQ(marks(23, 320, 20), marks(11, 320, 20));
    EXPECT_EQ(builtin_pattern(23).name, "Chevron");
    EXPECT_TRUE(builtin_is_moa(1));
    EXPECT_TRUE(builtin_is_moa(9));
    EXPECT_FALSE(builtin_is_moa(8));
}

// Positions of the grid's horizontal lines (the ones drawn at opacity 0.55), in base steps.
std::set<long> grid_rows(const std::vector<Mark>& ms, double step) {
    // The centre cross has opacity 1.0 and so is left out. Rounding to whole steps absorbs
    // floating-point error, and the set merges lines that fall on the same row.
    std::set<long> rows;
    for (const auto& l : only<Mark::Line>(ms)) {
        if (l.opacity == 0.55 && l.from.y == l.to.y) rows.insert(std::lround(l.from.y / step));
    }
    return rows;
}

TEST(Patterns, MilGridAt20PxPerMil) {
    const auto ms = marks(0, 320, 20);
    std::set<long> want;
    // E = 320 / 20 = 16 mil. Rows at 16 and -16 would only touch the disc and are dropped, so 15
    // is the last. Row 0 is missing because the centre cross takes its place.
    for (long i = -15; i <= 15; ++i) {
        if (i != 0) want.insert(i);
    }
    EXPECT_EQ(grid_rows(ms, 1.0), want);
    // Labels every 2 mil up to 14, each once beside the horizontal and once beside the vertical line.
    std::multiset<std::string> labels;
    for (const auto& t : only<Mark::Text>(ms)) {
        labels.insert(t.text);
        EXPECT_EQ(t.size_px, 10.0);
        // The offsets are fixed in px, hence the division by the scale: 7 px is 0.35 mil above the
        // horizontal line, and 10 px is 0.5 mil beside the vertical one.
        const bool beside_x = std::abs(t.at.y - 7.0 / 20) < kEps;
        const bool beside_y = std::abs(t.at.x - 10.0 / 20) < kEps;
        EXPECT_TRUE(beside_x || beside_y) << t.at.x << "," << t.at.y;
    }
    std::multiset<std::string> want_labels;
    for (int v = 2; v <= 14; v += 2) {
        // Labels carry no sign, so each value appears at +v and -v on both axes, four times in
        // all.
        for (int copies = 0; copies < 4; ++copies) want_labels.insert(std::to_string(v));
    }
    EXPECT_EQ(labels, want_labels);
    // The centre cross comes last, thicker.
    const auto lines = only<Mark::Line>(ms);
    ASSERT_GE(lines.size(), 2u);
    expect_line(lines[lines.size() - 2], {{-16, 0}, {16, 0}, 3.6, 1.0, std::nullopt});
    expect_line(lines.back(), {{0, -16}, {0, 16}, 3.6, 1.0, std::nullopt});
}

TEST(Patterns, MoaGridAt20PxPerMil) {
    const auto ms = marks(1, 320, 20);
    // Grid lines lie in mil even for the MOA pattern, so one step of 2 MOA has to be converted
    // first.
    const double step = 2 * kMilPerMoa;
    const auto rows = grid_rows(ms, step);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(*rows.rbegin(), 27);  // 27 steps of 2 MOA = 15.7 mil
    // 27 rows on each side of the centre. A 28th step would lie at about 16.3 mil, outside the 16
    // mil disc.
    EXPECT_EQ(rows.size(), 54u);
    std::set<int> labels;
    for (const auto& t : texts(ms)) labels.insert(std::stoi(t));
    for (int label : labels) EXPECT_EQ(label % 4, 0) << label;
    EXPECT_EQ(*labels.begin(), 4);
}

// At 3 px per mil, lines one mil apart would crowd together. Every fourth is kept, 12 px apart,
// with a label on every eighth, 24 px apart.
TEST(Patterns, MilGridThinsOutAtSmallScale) {
    const auto ms = marks(0, 320, 3);
    const auto rows = grid_rows(ms, 1.0);
    for (long r : rows) EXPECT_EQ(r % 4, 0) << r;
    EXPECT_TRUE(rows.count(4));
    std::set<int> labels;
    for (const auto& t : texts(ms)) labels.insert(std::stoi(t));
    for (int label : labels) EXPECT_EQ(label % 8, 0) << label;
    // The disc reaches about 106.7 mil, but 104 x 3 = 312 px is too close to the 320 px edge for a
    // label, so 96 is the last.
    EXPECT_EQ(*labels.rbegin(), 96);
}

TEST(Patterns, WhichViewsShowText) {
    // The two grids (kinds 0 and 1) keep their labels in views where the other labelled patterns
    // lose them: a scale of 8 or 11.9 hides only the others, while a radius of 99 hides all
    // labels.
    struct Case {
        double r, p;
        bool grids, others;
    };
    const Case cases[] = {
        {320, 20, true, true}, {150, 8, true, false}, {99, 20, false, false}, {320, 11.9, true, false}};
    for (const Case& c : cases) {
        for (unsigned kind = 0; kind < kBuiltinCount; ++kind) {
            SCOPED_TRACE(testing::Message() << "R " << c.r << " P " << c.p << " kind " << kind);
            // Kinds outside this list must have no text in any of the views, whatever the radius
            // and scale.
            const bool has_labels =
                kind <= 1 || kind == 6 || kind == 7 || kind == 8 || kind == 9 || kind == 11;
            const bool want = kind <= 1 ? c.grids : (has_labels && c.others);
            EXPECT_EQ(!texts(marks(kind, c.r, c.p)).empty(), want);
        }
    }
    // A small grid still labels 10 px texts at 7 and 10 px from its lines.
    const auto small = only<Mark::Text>(marks(0, 150, 8));
    ASSERT_FALSE(small.empty());
    // At 8 px per mil the offsets become 7 / 8 = 0.875 and 10 / 8 = 1.25 mil. Grid text stays at
    // 10 px here, not scaled by the radius.
    for (const auto& t : small) {
        EXPECT_TRUE(std::abs(t.at.y - 0.875) < kEps || std::abs(t.at.x - 1.25) < kEps);
        EXPECT_EQ(t.size_px, 10.0);
    }
}

TEST(Patterns, LadderTicksAtTheEdge) {
    // E = 10 mil: the 10-mil ticks only touch the disc and are dropped.
    for (const auto& l : only<Mark::Line>(marks(6, 200, 20))) {
        EXPECT_FALSE(std::abs(l.from.x - 10) < kEps && std::abs(l.to.x - 10) < kEps);
    }
    // Slightly larger: the 10-mil tick is cut short at the edge.
    const double e = 10.003;
    // Half the chord of the disc at x = 10, about 0.245 mil. That is shorter than the 0.32 mil
    // half-length of a whole-mil tick, so the clip decides where the tick ends.
    const double half = std::sqrt(e * e - 100);
    // Without this flag the test would also pass if the tick were missing altogether.
    bool found = false;
    for (const auto& l : only<Mark::Line>(marks(6, e * 20, 20))) {
        if (std::abs(l.from.x - 10) < kEps && std::abs(l.to.x - 10) < kEps) {
            found = true;
            EXPECT_NEAR(l.from.y, -half, 1e-9);
            EXPECT_NEAR(l.to.y, half, 1e-9);
        }
    }
    EXPECT_TRUE(found);
}

TEST(Patterns, MilLadderGeometry) {
    const auto ms = marks(6, 320, 20);
    const auto lines = only<Mark::Line>(ms);
    // Cross, then four ticks for each half mil from 0.5 to 10.
    ASSERT_EQ(lines.size(), 2u + 4u * 20u);
    // After the two cross lines, each half mil adds a group of four ticks, so index 2 starts the
    // 0.5 mil group and index 6 the 1.0 mil group. Whole-mil ticks are twice as long.
    EXPECT_EQ(lines[2], (Mark::Line{{0.5, -0.16}, {0.5, 0.16}, 1.8, 1.0, std::nullopt}));
    EXPECT_EQ(lines[6], (Mark::Line{{1.0, -0.32}, {1.0, 0.32}, 1.8, 1.0, std::nullopt}));
    // Labels 2, 4, ... 10, three each, none above the centre.
    const auto labels = only<Mark::Text>(ms);
    ASSERT_EQ(labels.size(), 15u);
    // Each value is labelled right, left and then below the centre, so five values give 15 texts.
    EXPECT_EQ(labels[0], (Mark::Text{{2, 0.75}, 18, std::nullopt, "2"}));
    EXPECT_EQ(labels[1], (Mark::Text{{-2, 0.75}, 18, std::nullopt, "2"}));
    EXPECT_EQ(labels[2], (Mark::Text{{0.8, -2}, 18, std::nullopt, "2"}));
    for (const auto& t : labels) EXPECT_LE(t.at.y, 0.75);
}

TEST(Patterns, MilDotOnASmallView) {
    const auto dots = only<Mark::Dot>(marks(5, 60, 20));  // E = 3 mil
    // Four dots each at 1 and 2 mil. A dot at 3 mil would sit exactly on the edge, which Pen::dot
    // excludes.
    ASSERT_EQ(dots.size(), 8u);
    for (const auto& d : dots) {
        EXPECT_LT(std::hypot(d.centre.x, d.centre.y), 2.0 + kEps);
        EXPECT_EQ(d.radius_px, 2.5);
    }
    EXPECT_EQ(dots[0].centre, (Vec2{1, 0}));
    EXPECT_EQ(dots[1].centre, (Vec2{-1, 0}));
    EXPECT_EQ(dots[2].centre, (Vec2{0, 1}));
    EXPECT_EQ(dots[3].centre, (Vec2{0, -1}));
}

TEST(Patterns, GermanPostsVanishInsideFourMil) {
    const auto posts = [](double r) {
        int n = 0;
        // The comparison adds 0 or 1, so n counts the lines that are exactly 22 px wide.
        for (const auto& l : only<Mark::Line>(marks(4, r, 20))) n += l.width_px == 22.0;
        return n;
    };
    EXPECT_EQ(posts(80), 0);   // E = 4
    EXPECT_EQ(posts(320), 3);  // no top post
    const auto dots = only<Mark::Dot>(marks(4, 320, 20));
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_DOUBLE_EQ(dots[0].radius_px, 1.8);
}

TEST(Patterns, DuplexGeometry) {
    const auto lines = only<Mark::Line>(marks(3, 320, 20));
    // Two thin lines form the inner cross out to 3 mil, and four thick posts follow. The first
    // post begins at its inner end, the last one finishes there.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], (Mark::Line{{-3, 0}, {3, 0}, 2.0, 1.0, std::nullopt}));
    EXPECT_EQ(lines[2].from, (Vec2{3, 0}));
    EXPECT_NEAR(lines[2].to.x, 16, kEps);
    EXPECT_EQ(lines[2].width_px, 7.0);
    EXPECT_EQ(lines[5].to, (Vec2{0, -3}));
}

TEST(Patterns, TreeRowsAndLabels) {
    // u is the row spacing in mil. Kind 8 has 10 rows, so rows 5 to 10 carry six dots a side: 2 x
    // (14 + 36) = 100. Kind 9 has 17 rows: 2 x (14 + 78) = 184, and each even row k is labelled 2k
    // MOA.
    struct Case {
        unsigned kind;
        double u;
        std::vector<std::string> labels;
        std::size_t dots;
    };
    // Rows k = 1 .. K carry min(k + 1, 6) dots on each side; labels on even rows.
    const Case cases[] = {
        {8, 1.0, {"2", "4", "6", "8", "10"}, 2 * (2 + 3 + 4 + 5 + 6 * 6)},
        {9, 2 * kMilPerMoa, {"4", "8", "12", "16", "20", "24", "28", "32"}, 2 * (2 + 3 + 4 + 5 + 6 * 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto ms = marks(c.kind, 320, 20);
        EXPECT_EQ(texts(ms), c.labels);
        const auto dots = only<Mark::Dot>(ms);
        EXPECT_EQ(dots.size(), c.dots);
        EXPECT_EQ(dots[0].centre, (Vec2{c.u, -c.u}));
        EXPECT_EQ(dots[1].centre, (Vec2{-c.u, -c.u}));
        const auto first_label = only<Mark::Text>(ms).front();
        EXPECT_NEAR(first_label.at.x, 3.9 * c.u, kEps);
        EXPECT_NEAR(first_label.at.y, -2 * c.u, kEps);
        EXPECT_EQ(first_label.size_px, 16.0);
    }
}

TEST(Patterns, CrossCircleDotAndChevronGeometry) {
    using L = Mark::Line;
    const std::nullopt_t none = std::nullopt;
    // R = 320 px at 20 px/mil: E = 16 mil, thin widths w(k) = 2k px.
    const auto fine = only<L>(marks(2, 320, 20));
    ASSERT_EQ(fine.size(), 2u);
    expect_line(fine[0], {{-16, 0}, {16, 0}, 1.8, 1, none});
    expect_line(fine[1], {{0, -16}, {0, 16}, 1.8, 1, none});

    const auto circle = marks(10, 320, 20);
    ASSERT_EQ(circle.size(), 5u);
    // The ring radius is in px: 30 / 20 = 1.5 mil, which is where the three arms begin. There is
    // no upper arm.
    EXPECT_EQ(std::get<Mark::Ring>(circle[0].kind), (Mark::Ring{{0, 0}, 30, 2.8, none}));
    EXPECT_EQ(std::get<Mark::Dot>(circle[1].kind), (Mark::Dot{{0, 0}, 3, none}));
    expect_line(std::get<L>(circle[2].kind), {{1.5, 0}, {16, 0}, 1.8, 1, none});
    expect_line(std::get<L>(circle[3].kind), {{-16, 0}, {-1.5, 0}, 1.8, 1, none});
    expect_line(std::get<L>(circle[4].kind), {{0, -16}, {0, -1.5}, 1.8, 1, none});

    const auto chevron = marks(11, 320, 20);
    const auto lines = only<L>(chevron);
    ASSERT_EQ(lines.size(), 4u + 8u);
    expect_line(lines[0], {{-16, 0}, {-1.2, 0}, 1.8, 1, none});
    expect_line(lines[2], {{0, 1.2}, {0, 16}, 1.8, 1, none});
    expect_line(lines[3], {{0, -1}, {0, -16}, 1.4, 1, none});
    // The eight ticks lie 1 mil apart from -1.5 to -8.5. Tick n sits at -(n + 0.5), and every
    // second one is labelled with n, so "2" stands at -2.5.
    expect_line(lines[4], {{-0.3, -1.5}, {0.3, -1.5}, 2.0, 1, none});
    expect_line(lines[11], {{-0.3, -8.5}, {0.3, -8.5}, 2.0, 1, none});
    const auto labels = only<Mark::Text>(chevron);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0], (Mark::Text{{0.9, -2.5}, 16, none, "2"}));
    EXPECT_EQ(labels[3], (Mark::Text{{0.9, -8.5}, 16, none, "8"}));
}

// A 5 px radius shows only 0.25 mil, yet the 1.5 mil ring and both polygons remain: these marks
// are not cut to the disc as lines and dots are.
TEST(Patterns, RingAndPolygonsStayOnTinyViews) {
    const auto circle = marks(10, 5, 20);
    const auto rings = only<Mark::Ring>(circle);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0], (Mark::Ring{{0, 0}, 30, 0.6, std::nullopt}));
    EXPECT_EQ(only<Mark::Polygon>(marks(11, 5, 20)).size(), 2u);
    const auto chevrons = only<Mark::Polygon>(marks(11, 320, 20));
    ASSERT_EQ(chevrons.size(), 2u);
    EXPECT_EQ(chevrons[0].points, (std::vector<Vec2>{{0, 0}, {-0.6, -0.6}, {-0.45, -0.6}, {0, -0.15}}));
}

TEST(Patterns, WidthsAndRadiiHaveFloors) {
    for (unsigned kind = 0; kind < kBuiltinCount; ++kind) {
        SCOPED_TRACE(kind);
        // At R = 20 the scaled widths fall far below the floors: a line of 1.8 px at R = 320 would
        // shrink to about 0.11 px.
        for (const Mark& m : marks(kind, 20, 0.5)) {
            if (const auto* l = std::get_if<Mark::Line>(&m.kind)) {
                EXPECT_GE(l->width_px, 0.6);
            }
            if (const auto* d = std::get_if<Mark::Dot>(&m.kind)) {
                EXPECT_GE(d->radius_px, 0.8);
            }
        }
    }
    // Posts keep 1.5 px where thin lines fall to 0.6.
    const auto duplex = only<Mark::Line>(marks(3, 20, 0.5));
    ASSERT_FALSE(duplex.empty());
    // The last duplex line is a post. Scaled from 7 px at R = 320 it would be about 0.44 px, so
    // the floor sets its width.
    EXPECT_EQ(duplex.back().width_px, 1.5);
}

TEST(Patterns, OddViewsDrawNothingOrStayBounded) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (unsigned kind = 0; kind < kBuiltinCount; ++kind) {
        SCOPED_TRACE(kind);
        // A radius that is not a number, or a scale that is infinite or not a number, must give an
        // empty list for every kind.
        EXPECT_TRUE(marks(kind, nan, 20).empty());
        EXPECT_TRUE(marks(kind, 320, inf).empty());
        EXPECT_TRUE(marks(kind, 320, nan).empty());
        // A zero or negative scale is raised to the minimum; the grid then stays a handful of lines.
        EXPECT_LT(marks(kind, 320, 0).size(), 500u);
        EXPECT_LT(marks(kind, 320, -5).size(), 500u);
        // Rings and polygons survive tiny views, so a zero radius is only required to give a short
        // list, not an empty one.
        EXPECT_LT(marks(kind, 0, 20).size(), 10u);
    }
}

// A view larger than any screen is drawn at the largest radius a screen shows. At R = 8192 px and P = 20 px
// per mil, E = 409.6 mil: grid lines every mil for 0 < |i| <= 409, both ways (1636), plus the centre cross
// (2); labels every 2 mil while |v| x 20 < 8182, so |v| <= 408 (204 a side), two each: 816 texts.
TEST(Patterns, AViewBeyondAnyScreenIsDrawnAtTheLargestRadius) {
    const auto grid = marks(0, 1e9, 20);
    EXPECT_EQ(only<Mark::Line>(grid).size(), 1638u);
    EXPECT_EQ(only<Mark::Text>(grid).size(), 816u);
    EXPECT_EQ(grid, marks(0, kMaxViewRadiusPx, 20));
    const auto texts_of = texts(grid);
    // Once on each side of the centre along both axes. 408 x 20 = 8160 is below the 8182 px limit,
    // while 410 x 20 = 8200 is past it.
    EXPECT_EQ(std::count(texts_of.begin(), texts_of.end(), "408"), 4);
    EXPECT_EQ(std::count(texts_of.begin(), texts_of.end(), "410"), 0);

    // Whatever the radius and scale, every pattern stays a bounded list (and is built at once).
    for (unsigned kind = 0; kind < kBuiltinCount; ++kind) {
        SCOPED_TRACE(kind);
        // The first element spells out std::pair so that the list type can be deduced; the bare
        // braces then convert to it. The values pair huge and negative radii with tiny and huge
        // scales, where an unlimited R / P would ask for an enormous number of grid lines.
        for (const auto& [r, p] : {std::pair{1e9, 20.0}, {1e300, 1e-6}, {1e300, 1e300}, {-1e300, 1e-6}}) {
            EXPECT_LT(marks(kind, r, p).size(), 10'000u) << r << " " << p;
        }
    }
}

}  // namespace
}  // namespace vesk::api
