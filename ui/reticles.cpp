#include "ui/reticles.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <variant>

#include "ui/platform/context.h"
#include "ui/platform/fonts.h"
#include "ui/theme.h"

namespace vesk::ui::reticles {

namespace {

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

void draw_marks(ImDrawList& painter, std::vector<api::Mark> marks, ImVec2 centre, float scale) {
    const std::uint32_t ink = theme::current()[theme::Slot::ink];
    for (api::Mark& mark : marks) {
        std::visit(
            [&](auto& shape) {
                using Kind = std::decay_t<decltype(shape)>;
                if constexpr (std::is_same_v<Kind, api::Mark::Line>) {
                    const auto pre = line_colour(shape.colour.value_or(ink), shape.opacity);
                    // The toolkit blends straight colours: hand it the un-premultiplied equivalent.
                    const auto straight = [&](std::uint8_t c) {
                        if (pre[3] == 0) return std::uint8_t{0};
                        return static_cast<std::uint8_t>(std::min(255, c * 255 / pre[3]));
                    };
                    painter.AddLine(to_screen(shape.from, centre, scale), to_screen(shape.to, centre, scale),
                                    IM_COL32(straight(pre[0]), straight(pre[1]), straight(pre[2]), pre[3]),
                                    static_cast<float>(shape.width_px));
                } else if constexpr (std::is_same_v<Kind, api::Mark::Dot>) {
                    painter.AddCircleFilled(to_screen(shape.centre, centre, scale),
                                            static_cast<float>(shape.radius_px), opaque(shape.colour));
                } else if constexpr (std::is_same_v<Kind, api::Mark::Ring>) {
                    painter.AddCircle(to_screen(shape.centre, centre, scale),
                                      static_cast<float>(shape.radius_px), opaque(shape.colour), 0,
                                      static_cast<float>(shape.width_px));
                } else if constexpr (std::is_same_v<Kind, api::Mark::Polygon>) {
                    std::vector<ImVec2> points;
                    points.reserve(shape.points.size());
                    for (const api::Vec2& p : shape.points) points.push_back(to_screen(p, centre, scale));
                    make_clockwise(points);
                    painter.AddConvexPolyFilled(points.data(), static_cast<int>(points.size()),
                                                opaque(shape.colour));
                } else {
                    const auto size = static_cast<float>(shape.size_px);
                    ImFont* mono = platform::font(platform::Family::Mono, size);
                    const char* begin = shape.text.data();
                    const char* end = begin + shape.text.size();
                    const ImVec2 extent = mono->CalcTextSizeA(size, FLT_MAX, 0, begin, end);
                    const ImVec2 at = to_screen(shape.at, centre, scale);
                    painter.AddText(mono, size, ImVec2(at.x - extent.x / 2, at.y - extent.y / 2),
                                    opaque(shape.colour), begin, end);
                }
            },
            mark.kind);
    }
}

}  // namespace vesk::ui::reticles
