/*
 * Draws the built-in reticles as lists of marks. A call to marks limits the view, sets up one Pen
 * and lends it to a Patterns, whose method for the kind appends to the pen's list in drawing
 * order. Positions stay in mil from the crosshair centre, while widths and radii are turned into
 * pixels here. Lines and dots go through the pen, which clips or drops them at the edge of the
 * view; the grid's labels, the ring and the chevron's areas go on the list directly.
 */
#include "api/reticle.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vesk::api {

namespace {

double dot_product(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

// Segment p -> p + d against the disc of radius e around the origin: |p + t d|^2 = e^2 solved for t,
// kept within 0..1. Nothing when the segment misses the disc or only touches it.
std::optional<std::pair<Vec2, Vec2>> clip(Vec2 p, Vec2 q, double e) {
    const Vec2 d{q.x - p.x, q.y - p.y};
    const double a = dot_product(d, d);
    const double b = 2.0 * dot_product(p, d);
    const double c = dot_product(p, p) - e * e;
    // A segment of no length would divide by zero below. It is kept when its point lies in the
    // disc or on the rim, although a real segment that only touches the rim is dropped.
    if (a == 0.0) {
        if (c <= 0.0) return std::pair{p, q};
        return std::nullopt;
    }
    const double disc = b * b - 4.0 * a * c;
    if (!(disc > 0.0)) return std::nullopt;
    const double root = std::sqrt(disc);
    // With p = (-12, 0), q = (12, 0) and e = 8: a = 576, b = -576, c = 80 and the root is 384, so
    // t0 = 1/6, t1 = 5/6 and the piece kept runs from x = -8 to x = 8.
    const double t0 = std::max((-b - root) / (2.0 * a), 0.0);
    const double t1 = std::min((-b + root) / (2.0 * a), 1.0);
    if (!(t0 < t1)) return std::nullopt;
    return std::pair{Vec2{p.x + t0 * d.x, p.y + t0 * d.y}, Vec2{p.x + t1 * d.x, p.y + t1 * d.y}};
}

std::string whole_number_text(double n) {
    if (n == 0.0) n = 0.0;  // no "-0"
    // A grid redrawn every frame labels a few hundred lines with small whole numbers: printed as integers
    // they give the same text for a fraction of the cost of formatting a double.
    if (n == std::trunc(n) && std::fabs(n) < 1e15) {
        std::array<char, 24> digits{};
        const auto end =
            std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<std::int64_t>(n)).ptr;
        return std::string(digits.data(), end);
    }
    return fmt::format("{:.0f}", n);
}

// Borrows the pen, so it must not outlive it. The sizes r, p and e repeat the pen's own view and
// have to be set from the same pen, as marks does.
struct Patterns {
    Pen& pen;
    double r;  // view radius, px
    double p;  // scale, px per mil
    double e;  // visible radius, mil
    double x;  // half-length of lines meant to run to the edge, mil

    // A stroke width that grows with the view and never gets thinner than 0.6 px: k = 0.9 gives
    // 1.8 px at a radius of 320 px.
    double w(double k) const { return std::max(k * r / 160.0, 0.6); }
    void line(Vec2 a, Vec2 b, double width) { pen.raw_line(a, b, width, 1.0); }
    void cross(double width) {
        line({-x, 0}, {x, 0}, width);
        line({0, -x}, {0, x}, width);
    }

    // Lines every b mil, labelled in units of d mil. Doubling n keeps drawn lines at least 7 px
    // apart, doubling m keeps labels at least 22 px apart: with b = 1 and p = 3, n = 4 and m = 8.
    // As m ends as a multiple of n, a label never falls on a line that was left out.
    void grid(double b, double d, double m0) {
        double n = 1.0;
        while (n * b * p < 7.0) n *= 2.0;
        double m = m0;
        while (m * b * p < 22.0) m *= 2.0;
        const double k = std::ceil(x / b);
        // Only multiples of n draw a line, so step through those alone.
        for (double i = -std::floor(k / n) * n; i <= k; i += n) {
            // The axes are left to the cross below, which draws them wider and at full opacity
            // after the grid.
            if (i == 0.0) continue;
            const double v = i * b;
            pen.raw_line({-x, v}, {x, v}, w(0.7), 0.55);
            pen.raw_line({v, -x}, {v, x}, w(0.7), 0.55);
            if (std::fmod(i, m) == 0.0 && r >= 100.0 && std::abs(v) * p < r - 10.0) {
                const std::string label = whole_number_text(std::round(std::abs(v) / d));
                for (const Vec2 at : {Vec2{v, 7.0 / p}, Vec2{10.0 / p, v}}) {
                    if (std::hypot(at.x, at.y) * p < r - 8.0) {
                        pen.marks.push_back(Mark{Mark::Text{at, 10.0, std::nullopt, label}});
                    }
                }
            }
        }
        cross(w(1.8));
    }

    void fine_cross() { cross(w(0.9)); }

    void duplex() {
        line({-3, 0}, {3, 0}, w(1.0));
        line({0, -3}, {0, 3}, w(1.0));
        // The posts are 0.35 mil thick, so they grow with the scale (7 px at 20 px per mil), down
        // to a least width of 1.5 px.
        const double post = std::max(0.35 * p, 1.5);
        line({3, 0}, {x, 0}, post);
        line({-x, 0}, {-3, 0}, post);
        line({0, 3}, {0, x}, post);
        line({0, -x}, {0, -3}, post);
    }

    void german4() {
        cross(w(0.9));
        const double post = std::max(1.1 * p, 1.5);
        line({4, 0}, {x, 0}, post);
        line({-x, 0}, {-4, 0}, post);
        line({0, -x}, {0, -4}, post);
        pen.dot({0, 0}, std::max(0.09 * p, 0.8));
    }

    void mil_dot() {
        line({-5.5, 0}, {5.5, 0}, w(0.9));
        line({0, -5.5}, {0, 5.5}, w(0.9));
        const double radius = std::max(0.125 * p, 0.8);
        for (int i = 1; i <= 5; ++i) {
            const double v = i;
            pen.dot({v, 0}, radius);
            pen.dot({-v, 0}, radius);
            pen.dot({0, v}, radius);
            pen.dot({0, -v}, radius);
        }
        const double post = std::max(0.35 * p, 1.5);
        line({5.5, 0}, {x, 0}, post);
        line({-x, 0}, {-5.5, 0}, post);
        line({0, 5.5}, {0, x}, post);
        line({0, -x}, {0, -5.5}, post);
    }

    void ticks4(double v, double h, double width) {
        line({v, -h}, {v, h}, width);
        line({-v, -h}, {-v, h}, width);
        line({-h, v}, {h, v}, width);
        line({-h, -v}, {h, -v}, width);
    }

    void mil_ladder() {
        cross(w(0.9));
        for (int n = 1; n <= 20; ++n) {
            const double v = 0.5 * n;
            ticks4(v, n % 2 == 0 ? 0.32 : 0.16, w(0.9));
            if (n % 4 == 0) {
                const int label = n / 2;
                pen.text(label, {v, 0.75}, 9.0);
                pen.text(label, {-v, 0.75}, 9.0);
                pen.text(label, {0.8, -v}, 9.0);
            }
        }
    }

    void moa_ladder() {
        cross(w(0.9));
        for (int n = 1; n <= 40; ++n) {
            const double v = n * kMilPerMoa;
            ticks4(v, n % 5 == 0 ? 0.32 : 0.15, w(0.8));
            if (n % 10 == 0) {
                pen.text(n, {v, 0.75}, 9.0);
                pen.text(n, {-v, 0.75}, 9.0);
                pen.text(n, {0.85, -v}, 9.0);
            }
        }
    }

    // Rows of dots lie u mil apart below the centre, ticks s mil apart on the other three arms,
    // both out to about 10 mil; f turns a row number into its label. With u = 1, s = 0.5 and f = 1
    // that is 20 ticks and 10 rows; row 4 has five dots a side and its label at x = 5.9.
    void tree(double u, double s, int f) {
        line({-x, 0}, {x, 0}, w(0.9));
        line({0, 0}, {0, x}, w(0.9));
        line({0, 0}, {0, -x}, w(0.6));
        const int ticks = static_cast<int>(std::lround(10.0 / s));
        for (int i = 1; i <= ticks; ++i) {
            const double v = i * s;
            const double h = i % 2 == 0 ? 0.3 : 0.15;
            line({v, -h}, {v, h}, w(0.8));
            line({-v, -h}, {-v, h}, w(0.8));
            line({-h, v}, {h, v}, w(0.8));
        }
        const int rows = static_cast<int>(std::floor(10.0 / u));
        const double radius = std::max(0.08 * p, 0.8);
        for (int k = 1; k <= rows; ++k) {
            const double y = -k * u;
            line({-0.3, y}, {0.3, y}, w(1.0));
            const int c = std::min(k + 1, 6);
            for (int j = 1; j <= c; ++j) {
                pen.dot({j * u, y}, radius);
                pen.dot({-j * u, y}, radius);
            }
            if (k % 2 == 0) pen.text(k * f, {(c + 0.9) * u, y}, 8.0);
        }
    }

    void circle_dot() {
        pen.marks.push_back(Mark{Mark::Ring{{0, 0}, 1.5 * p, w(1.4), std::nullopt}});
        pen.dot({0, 0}, std::max(0.15 * p, 0.8));
        line({1.5, 0}, {x, 0}, w(0.9));
        line({-x, 0}, {-1.5, 0}, w(0.9));
        line({0, -x}, {0, -1.5}, w(0.9));
    }

    void chevron() {
        // Each half is a convex area of its own, mirrored at the vertical axis; one outline around
        // both would be concave.
        pen.marks.push_back(
            Mark{Mark::Polygon{std::nullopt, {{0, 0}, {-0.6, -0.6}, {-0.45, -0.6}, {0, -0.15}}}});
        pen.marks.push_back(
            Mark{Mark::Polygon{std::nullopt, {{0, 0}, {0, -0.15}, {0.45, -0.6}, {0.6, -0.6}}}});
        line({-x, 0}, {-1.2, 0}, w(0.9));
        line({1.2, 0}, {x, 0}, w(0.9));
        line({0, 1.2}, {0, x}, w(0.9));
        line({0, -1}, {0, -x}, w(0.7));
        for (int k = 1; k <= 8; ++k) {
            const double y = -(k + 0.5);
            line({-0.3, y}, {0.3, y}, w(1.0));
            if (k % 2 == 0) pen.text(k, {0.9, y}, 8.0);
        }
    }
};

}  // namespace

void Pen::raw_line(Vec2 from, Vec2 to, double width_px, double opacity) {
    if (auto clipped = clip(from, to, edge_mil())) {
        marks.push_back(Mark{Mark::Line{clipped->first, clipped->second, width_px, opacity, std::nullopt}});
    }
}

void Pen::text(double n, Vec2 at, double k) {
    if (radius_px < 100.0 || px_per_mil < 12.0) return;
    if (!(std::hypot(at.x, at.y) * px_per_mil < radius_px - 8.0)) return;
    marks.push_back(Mark{Mark::Text{at, k * radius_px / 160.0, std::nullopt, whole_number_text(n)}});
}

void Pen::dot(Vec2 centre, double radius_px_) {
    if (std::hypot(centre.x, centre.y) < edge_mil()) {
        marks.push_back(Mark{Mark::Dot{centre, radius_px_, std::nullopt}});
    }
}

const BuiltinPattern& builtin_pattern(unsigned kind) {
    return kBuiltinPatterns[kind % kBuiltinCount];
}

// Goes by the name alone, and builtin_svg takes a file's units from it, so renaming a pattern can
// change its units.
bool builtin_is_moa(unsigned kind) {
    return builtin_pattern(kind).name.find("MOA") != std::string_view::npos;
}

std::vector<Mark> marks(unsigned kind, double radius_px, double px_per_mil) {
    if (!std::isfinite(radius_px) || !std::isfinite(px_per_mil)) return {};
    Pen pen;
    // No screen shows more than this, and the grids' line count grows with the radius.
    pen.radius_px = std::min(radius_px, kMaxViewRadiusPx);
    // A scale above zero keeps the edge finite and lets the grid's doubling loops end.
    pen.px_per_mil = std::max(px_per_mil, 0.000001);
    const double e = pen.edge_mil();
    // Lines to the edge overshoot it by 5% and the pen cuts them: 320 px at 20 px per mil gives e
    // = 16 and x = 16.8. The floor of 12 mil keeps x beyond the 5.5 mil where the outermost posts
    // start.
    Patterns patterns{pen, pen.radius_px, pen.px_per_mil, e, std::max(1.05 * e, 12.0)};
    // The case numbers are positions in kBuiltinPatterns, so a pattern moved or added there must
    // move here too.
    switch (kind % kBuiltinCount) {
        case 0:
            patterns.grid(1.0, 1.0, 1.0);
            break;
        case 1:
            patterns.grid(2.0 * kMilPerMoa, kMilPerMoa, 2.0);
            break;
        case 2:
            patterns.fine_cross();
            break;
        case 3:
            patterns.duplex();
            break;
        case 4:
            patterns.german4();
            break;
        case 5:
            patterns.mil_dot();
            break;
        case 6:
            patterns.mil_ladder();
            break;
        case 7:
            patterns.moa_ladder();
            break;
        case 8:
            patterns.tree(1.0, 0.5, 1);
            break;
        case 9:
            patterns.tree(2.0 * kMilPerMoa, kMilPerMoa, 2);
            break;
        case 10:
            patterns.circle_dot();
            break;
        case 11:
            patterns.chevron();
            break;
    }
    return std::move(pen.marks);
}

}  // namespace vesk::api
