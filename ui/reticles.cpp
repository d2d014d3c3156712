#include "ui/reticles.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <variant>

#include "ui/platform/context.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::reticles {

namespace {

// A draw list numbers its vertices with 16 bits unless the renderer can offset them (the OpenGL ES one
// can't): the reticle keeps well below that limit and leaves the rest of the window room for its own.
constexpr int kVertexCeiling = 48 * 1024;
// No single shape may come near one index range either, offsets or not.
constexpr int kMaxShapeVertices = 16 * 1024;
// Strokes shorter than this on screen join the next stroke of the same line: a traced outline of
// thousands of points costs what its picture needs, not what its file holds.
constexpr float kMinStroke = 0.75f;
// A stroke continues another when it starts this close to where that one ended.
constexpr float kJoinGap = 0.01f;
// Circles wider than this are drawn as the part of them that crosses the clip rectangle: the toolkit
// counts a circle's segments from its radius in an int, and far out its points lose their precision.
constexpr double kLargeRadius = 4096;
// What the toolkit's circles may deviate from the true one, px (its default tessellation).
constexpr float kCircleError = 0.3f;
constexpr int kMaxPolygonPoints = 4096;

std::uint8_t channel(double value) {
    if (!(value > 0)) return 0;  // NaN too
    return static_cast<std::uint8_t>(std::min(value, 255.0));
}

ImU32 opaque(const std::optional<api::Rgb>& colour) {
    return colour ? theme::rgb(*colour) : theme::colour(theme::Slot::ink);
}

// The toolkit's filled shapes get clean edges only from clockwise points on screen.
void make_clockwise(std::vector<ImVec2>& points) {
    double twice_area = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ImVec2& a = points[i];
        const ImVec2& b = points[(i + 1) % points.size()];
        twice_area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    if (twice_area < 0) std::reverse(points.begin(), points.end());
}

bool finite(ImVec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

float distance(ImVec2 a, ImVec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

int circle_segments(double radius) {
    const auto r = static_cast<float>(std::min(radius, kLargeRadius));
    if (!(r > 0)) return IM_DRAWLIST_CIRCLE_AUTO_SEGMENT_MIN;
    return IM_DRAWLIST_CIRCLE_AUTO_SEGMENT_CALC(r, kCircleError);
}

struct Point {
    double x = 0;
    double y = 0;
};

// The clip rectangle in double precision, for shapes whose far parts a float can't hold.
struct Box {
    Point min;
    Point max;

    bool meets(ImVec2 lo, ImVec2 hi) const {
        return lo.x <= max.x && hi.x >= min.x && lo.y <= max.y && hi.y >= min.y;
    }
    bool contains(Point p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    double nearest(Point c) const {
        const double dx = std::max({min.x - c.x, 0.0, c.x - max.x});
        const double dy = std::max({min.y - c.y, 0.0, c.y - max.y});
        return std::hypot(dx, dy);
    }
    double farthest(Point c) const {
        return std::hypot(std::max(c.x - min.x, max.x - c.x), std::max(c.y - min.y, max.y - c.y));
    }
    std::array<Point, 4> corners() const { return {{min, {max.x, min.y}, max, {min.x, max.y}}}; }
};

// A convex polygon cut to an axis-aligned box, one side at a time (Sutherland–Hodgman).
std::vector<Point> cut_to(std::vector<Point> polygon, const Box& box) {
    const auto cut = [&](auto inside, auto cross) {
        std::vector<Point> kept;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const Point a = polygon[i];
            const Point b = polygon[(i + 1) % polygon.size()];
            if (inside(a)) kept.push_back(a);
            if (inside(a) != inside(b)) kept.push_back(cross(a, b));
        }
        polygon = std::move(kept);
    };
    const auto at_x = [](double x) {
        return [x](Point a, Point b) { return Point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    };
    const auto at_y = [](double y) {
        return [y](Point a, Point b) { return Point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    };
    cut([&](Point p) { return p.x >= box.min.x; }, at_x(box.min.x));
    cut([&](Point p) { return p.x <= box.max.x; }, at_x(box.max.x));
    cut([&](Point p) { return p.y >= box.min.y; }, at_y(box.min.y));
    cut([&](Point p) { return p.y <= box.max.y; }, at_y(box.max.y));
    return polygon;
}

// The arc of a circle whose centre lies outside the box, over the angles under which the box is seen
// from the centre (less than half a turn), widened by `margin` radians on both sides.
std::vector<Point> arc_across(Point c, double r, const Box& box, double margin) {
    const double base = std::atan2((box.min.y + box.max.y) / 2 - c.y, (box.min.x + box.max.x) / 2 - c.x);
    double lo = 0;
    double hi = 0;
    for (const Point& corner : box.corners()) {
        const double a =
            std::remainder(std::atan2(corner.y - c.y, corner.x - c.x) - base, 2 * std::numbers::pi);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    lo -= margin;
    hi += margin;
    const double step = 2 * std::acos(1 - std::min(static_cast<double>(kCircleError), r) / r);
    const int count = std::clamp(static_cast<int>(std::ceil((hi - lo) / std::max(step, 1e-12))) + 1, 8, 512);
    std::vector<Point> arc;
    arc.reserve(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        const double a = base + lo + (hi - lo) * i / (count - 1);
        arc.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return arc;
}

std::vector<ImVec2> to_floats(const std::vector<Point>& points) {
    std::vector<ImVec2> out;
    out.reserve(points.size());
    for (const Point& p : points) out.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return out;
}

// Screen points with those closer than `gap` to the last one kept left out, then at most `most` of
// them, taken at even steps.
std::vector<ImVec2> thinned(const std::vector<ImVec2>& points, float gap, std::size_t most) {
    std::vector<ImVec2> kept;
    kept.reserve(points.size());
    for (const ImVec2& p : points) {
        if (kept.empty() || distance(kept.back(), p) >= gap) kept.push_back(p);
    }
    if (kept.size() <= most) return kept;
    std::vector<ImVec2> fewer;
    fewer.reserve(most);
    for (std::size_t i = 0; i < most; ++i) fewer.push_back(kept[i * kept.size() / most]);
    return fewer;
}

// Paints marks into one draw list within its vertex budget. Marks are taken in order; one that would
// overrun the budget or lies wholly outside the clip rectangle is left out, the rest still drawn.
class Painter {
  public:
    Painter(ImDrawList& list, ImVec2 centre, float scale)
        : list_(list), centre_(centre), scale_(scale), start_(list.VtxBuffer.Size) {
        const ImVec2 lo = list.GetClipRectMin();
        const ImVec2 hi = list.GetClipRectMax();
        box_ = Box{{lo.x, lo.y}, {hi.x, hi.y}};
        const bool offsets = (list.Flags & ImDrawListFlags_AllowVtxOffset) != 0;
        const int used = offsets ? 0 : static_cast<int>(list._VtxCurrentIdx);
        budget_ = std::max(kVertexCeiling - used, 0);
    }

    void line(const api::Mark::Line& mark, std::uint32_t ink) {
        const auto pre = line_colour(mark.colour.value_or(ink), mark.opacity);
        // The toolkit blends straight colours: hand it the un-premultiplied equivalent.
        const auto straight = [&](std::uint8_t c) {
            if (pre[3] == 0) return std::uint8_t{0};
            return static_cast<std::uint8_t>(std::min(255, c * 255 / pre[3]));
        };
        const Stroke next{to_screen(mark.from, centre_, scale_), to_screen(mark.to, centre_, scale_),
                          static_cast<float>(mark.width_px),
                          IM_COL32(straight(pre[0]), straight(pre[1]), straight(pre[2]), pre[3])};
        if (!finite(next.from) || !finite(next.to) || !std::isfinite(next.width)) return;
        if (pending_ && pending_->continued_by(next) && distance(pending_->from, pending_->to) < kMinStroke) {
            pending_->to = next.to;
            return;
        }
        flush();
        pending_ = next;
    }

    void dot(const api::Mark::Dot& mark) {
        flush();
        const ImVec2 c = to_screen(mark.centre, centre_, scale_);
        const double r = mark.radius_px;
        if (!finite(c) || !(r > 0) || !std::isfinite(r)) return;
        const Point pc = precise(mark.centre);
        if (box_.nearest(pc) >= r) return;
        const ImU32 colour = opaque(mark.colour);
        if (box_.farthest(pc) <= r) {
            if (fits(4)) list_.AddRectFilled(to_float(box_.min), to_float(box_.max), colour);
            return;
        }
        if (r > kLargeRadius && !box_.contains(pc)) {
            std::vector<Point> slice = arc_across(pc, r, box_, 0);
            slice.push_back(pc);
            fill(to_floats(cut_to(std::move(slice), box_)), colour);
            return;
        }
        const int segments = circle_segments(r);
        if (!fits(2 * segments + 2)) return;
        list_.AddCircleFilled(c, static_cast<float>(r), colour, r > kLargeRadius ? segments : 0);
    }

    void ring(const api::Mark::Ring& mark) {
        flush();
        const ImVec2 c = to_screen(mark.centre, centre_, scale_);
        const double r = mark.radius_px;
        const double half = std::max(mark.width_px, 0.0) / 2 + 1;
        if (!finite(c) || !(r > 0) || !std::isfinite(r) || !std::isfinite(half)) return;
        const Point pc = precise(mark.centre);
        if (box_.nearest(pc) >= r + half || box_.farthest(pc) <= r - half) return;
        const ImU32 colour = opaque(mark.colour);
        const auto width = static_cast<float>(mark.width_px);
        if (r > kLargeRadius && !box_.contains(pc)) {
            const std::vector<ImVec2> arc = to_floats(arc_across(pc, r, box_, half / r));
            if (fits(4 * static_cast<int>(arc.size()) + 4)) {
                list_.AddPolyline(arc.data(), static_cast<int>(arc.size()), colour, 0, width);
            }
            return;
        }
        const int segments = circle_segments(r);
        if (!fits(4 * segments + 4)) return;
        list_.AddCircle(c, static_cast<float>(r), colour, r > kLargeRadius ? segments : 0, width);
    }

    void polygon(const api::Mark::Polygon& mark) {
        flush();
        std::vector<ImVec2> points;
        points.reserve(mark.points.size());
        for (const api::Vec2& p : mark.points) {
            points.push_back(to_screen(p, centre_, scale_));
            if (!finite(points.back())) return;
        }
        // Only a shape the toolkit would fill is thinned: one or two points stay as they are.
        if (points.size() > 3) points = thinned(points, kMinStroke / 2, kMaxPolygonPoints);
        fill(std::move(points), opaque(mark.colour));
    }

    void text(const api::Mark::Text& mark) {
        flush();
        const auto size = static_cast<float>(mark.size_px);
        const ImVec2 at = to_screen(mark.at, centre_, scale_);
        if (!finite(at) || !(size > 0) || !std::isfinite(size)) return;
        // Four vertices a letter at most.
        if (!fits(4 * static_cast<int>(std::min<std::size_t>(mark.text.size(), kMaxShapeVertices)) + 4))
            return;
        ImFont* mono = theme::mono(size);
        const ImVec2 extent = theme::text_size(mono, size, mark.text);
        const ImVec2 corner(at.x - extent.x / 2, at.y - extent.y / 2);
        if (!box_.meets(corner, ImVec2(corner.x + extent.x, corner.y + extent.y))) return;
        theme::text_at(list_, mono, size, corner, opaque(mark.colour), mark.text);
    }

    void flush() {
        if (!pending_) return;
        const Stroke s = *pending_;
        pending_.reset();
        const float reach = s.width / 2 + 1;
        const ImVec2 lo(std::min(s.from.x, s.to.x) - reach, std::min(s.from.y, s.to.y) - reach);
        const ImVec2 hi(std::max(s.from.x, s.to.x) + reach, std::max(s.from.y, s.to.y) + reach);
        if (!box_.meets(lo, hi) || !fits(8)) return;
        list_.AddLine(s.from, s.to, s.colour, s.width);
    }

  private:
    struct Stroke {
        ImVec2 from;
        ImVec2 to;
        float width = 0;
        ImU32 colour = 0;
        bool continued_by(const Stroke& next) const {
            return next.width == width && next.colour == colour && distance(to, next.from) < kJoinGap;
        }
    };

    // Where a point lands on screen, in double precision: a float can't place the centre of a circle
    // far away closely enough to draw the edge that passes the glass.
    Point precise(api::Vec2 mil) const {
        return {centre_.x + mil.x * static_cast<double>(scale_),
                centre_.y - mil.y * static_cast<double>(scale_)};
    }

    static ImVec2 to_float(Point p) { return ImVec2(static_cast<float>(p.x), static_cast<float>(p.y)); }

    // Whether `vertices` more stay within this call's budget and within one shape's limit.
    bool fits(int vertices) const {
        return vertices <= kMaxShapeVertices && list_.VtxBuffer.Size - start_ + vertices <= budget_;
    }

    void fill(std::vector<ImVec2> points, ImU32 colour) {
        if (points.empty()) return;
        ImVec2 lo = points.front();
        ImVec2 hi = points.front();
        for (const ImVec2& p : points) {
            lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
            hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
        }
        if (!box_.meets(lo, hi) || !fits(2 * static_cast<int>(points.size()) + 2)) return;
        make_clockwise(points);
        list_.AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), colour);
    }

    ImDrawList& list_;
    ImVec2 centre_;
    float scale_;
    int start_;
    int budget_ = 0;
    Box box_;
    std::optional<Stroke> pending_;
};

}  // namespace

std::array<std::uint8_t, 4> line_colour(std::uint32_t rgb, double opacity) {
    const auto scaled = [&](std::uint32_t shift) {
        return channel(static_cast<double>((rgb >> shift) & 0xFF) * opacity + 0.5);
    };
    return {scaled(16), scaled(8), scaled(0), channel(255 * opacity + 0.5)};
}

ImVec2 to_screen(api::Vec2 mil, ImVec2 centre, float scale) {
    return ImVec2(centre.x + static_cast<float>(mil.x) * scale, centre.y - static_cast<float>(mil.y) * scale);
}

void draw_marks(ImDrawList& painter, const std::vector<api::Mark>& marks, ImVec2 centre, float scale) {
    const std::uint32_t ink = theme::current()[theme::Slot::ink];
    Painter paint(painter, centre, scale);
    for (const api::Mark& mark : marks) {
        std::visit(
            [&](const auto& shape) {
                using Kind = std::decay_t<decltype(shape)>;
                if constexpr (std::is_same_v<Kind, api::Mark::Line>) {
                    paint.line(shape, ink);
                } else if constexpr (std::is_same_v<Kind, api::Mark::Dot>) {
                    paint.dot(shape);
                } else if constexpr (std::is_same_v<Kind, api::Mark::Ring>) {
                    paint.ring(shape);
                } else if constexpr (std::is_same_v<Kind, api::Mark::Polygon>) {
                    paint.polygon(shape);
                } else {
                    paint.text(shape);
                }
            },
            mark.kind);
    }
    paint.flush();
}

}  // namespace vesk::ui::reticles
