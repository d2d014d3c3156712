/*
 * Lays out and strokes a small drag plot on the toolkit's draw list. chart reserves the space,
 * takes the inner rectangle from plot_area and a vertical scale shared by both curves from
 * chart_top, and maps Mach and Cd to screen points through them. Each curve is resampled by
 * chart_samples over the Mach range on show before it is stroked. Nothing is kept between frames.
 */
#include "ui/model_popup_drag_chart.h"

#include <algorithm>
#include <cmath>

#include "api/i18n.h"
#include "api/model_form.h"
#include "api/units.h"
#include "ui/platform/context.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::model_popup {

namespace {

constexpr std::uint32_t kGridColour = 0x1E252A;
constexpr std::uint32_t kReferenceColour = 0x6B7680;
constexpr float kLabelSize = 10;

// Strokes the polyline as dashes of `dash` points with `gap` points between them, carried across corners.
void dashed(ImDrawList& list, const std::vector<ImVec2>& line, ImU32 colour, float width, float dash,
            float gap) {
    // With dash 5 and gap 4, a first segment 7 long gets a stroke of 5 and uses up 2 of the gap;
    // the next segment starts with the other 2.
    bool drawing = true;
    float left = dash;  // of the current dash or gap
    for (std::size_t i = 1; i < line.size(); ++i) {
        ImVec2 from = line[i - 1];
        const ImVec2 to = line[i];
        float length = std::hypot(to.x - from.x, to.y - from.y);
        while (length > 0) {
            // Taking the smaller of the two makes each pass end the segment, the dash or gap, or
            // both. The share t is of what is left of the segment, since `from` moves along it;
            // the loop's test keeps repeated points from dividing by zero.
            const float step = std::min(left, length);
            const float t = step / length;
            const ImVec2 at(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
            if (drawing) list.AddLine(from, at, colour, width);
            from = at;
            length -= step;
            left -= step;
            if (left <= 0) {
                drawing = !drawing;
                left = drawing ? dash : gap;
            }
        }
    }
}

}  // namespace

PlotArea plot_area(ImVec2 min, ImVec2 max) {
    return {min.x + 34, max.x - 8, min.y + 8, max.y - 16};
}

double chart_top(std::span<const engine::MachCd> reference, std::span<const engine::MachCd> model) {
    double largest = 0;
    for (const auto points : {reference, model}) {
        for (const auto& point : points) {
            // The range test is negated so that a NaN Mach is skipped too.
            if (std::isnan(point.cd) || !(point.mach >= kChartMachLo && point.mach <= kChartMachHi)) continue;
            largest = std::max(largest, point.cd);
        }
    }
    // A largest Cd of 0.42 gives 0.462, which is 9.24 steps of 0.05, so 10 steps and a top of 0.5.
    // The floor of 0.2 also keeps chart from dividing by zero when there are no points.
    return std::max(std::ceil(largest * 1.1 / 0.05) * 0.05, 0.2);
}

std::string chart_top_label(double top) {
    return api::num(2, top);
}

std::vector<engine::MachCd> chart_samples(std::span<const engine::MachCd> points) {
    std::vector<engine::MachCd> samples;
    if (points.empty()) return samples;
    // Taking the covered range from the first and last point needs points in rising order of Mach.
    const double lo = std::max(kChartMachLo, points.front().mach);
    const double hi = std::min(kChartMachHi, points.back().mach);
    if (!(lo <= hi)) return samples;
    samples.reserve(kChartSamples);
    for (int i = 0; i < kChartSamples; ++i) {
        // Dividing by one less than the count puts the first sample on lo and the last on hi; over
        // the full range they lie 2.5 / 120, about 0.021 Mach, apart.
        const double mach = lo + i * (hi - lo) / (kChartSamples - 1);
        samples.push_back({mach, api::lerp(points, mach)});
    }
    return samples;
}

void chart(std::optional<std::span<const engine::MachCd>> curve, std::span<const engine::MachCd> reference,
           bool estimate) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 max(min.x + width, min.y + kChartHeight);
    // Takes up the space in the layout. label_item notes the last drawn item, so no other item may
    // come between the two.
    ImGui::Dummy(ImVec2(width, kChartHeight));
    platform::label_item("drag chart");

    const PlotArea plot = plot_area(min, max);
    const double top = chart_top(reference, curve.value_or(std::span<const engine::MachCd>()));
    const auto x_of = [&](double mach) {
        return plot.left + static_cast<float>((mach - kChartMachLo) / (kChartMachHi - kChartMachLo)) *
                               (plot.right - plot.left);
    };
    // Screen y grows downwards: a Cd of 0 lands on plot.bottom and one equal to top on plot.top.
    const auto y_of = [&](double cd) {
        return plot.bottom - static_cast<float>(cd / top) * (plot.bottom - plot.top);
    };
    const auto line_of = [&](std::span<const engine::MachCd> points) {
        std::vector<ImVec2> line;
        for (const auto& sample : chart_samples(points)) {
            // A dropped point leaves no break in the line: its neighbours are joined directly.
            if (std::isfinite(sample.cd)) line.emplace_back(x_of(sample.mach), y_of(sample.cd));
        }
        return line;
    };

    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImU32 muted = theme::colour(theme::Slot::muted);
    list.PushClipRect(min, max, true);
    for (const double mach : {1.0, 2.0, 3.0}) {
        const float x = x_of(mach);
        list.AddLine(ImVec2(x, plot.top), ImVec2(x, plot.bottom), theme::rgb(kGridColour), 1);
        const std::string text = mach == 1.0 ? api::tr("Mach 1") : api::num(0, mach);
        theme::text_at(list, kLabelSize,
                       ImVec2(x - theme::text_size(kLabelSize, text).x / 2, plot.bottom + 3), muted, text);
    }
    const ImU32 axis = theme::colour(theme::Slot::border);
    list.AddLine(ImVec2(plot.left, plot.bottom), ImVec2(plot.right, plot.bottom), axis, 1);
    list.AddLine(ImVec2(plot.left, plot.top), ImVec2(plot.left, plot.bottom), axis, 1);
    for (const auto& [text, y] :
         {std::pair{chart_top_label(top), plot.top}, std::pair{std::string("0"), plot.bottom}}) {
        const ImVec2 extent = theme::text_size(kLabelSize, text);
        theme::text_at(list, kLabelSize, ImVec2(plot.left - 5 - extent.x, y - extent.y / 2), muted, text);
    }

    dashed(list, line_of(reference), theme::rgb(kReferenceColour), 1.5f, 5, 4);
    if (curve) {
        const std::vector<ImVec2> line = line_of(*curve);
        const ImU32 accent = theme::colour(theme::Slot::accent);
        if (estimate) {
            dashed(list, line, accent, 2.5f, 7, 5);
        } else if (line.size() > 1) {
            list.AddPolyline(line.data(), static_cast<int>(line.size()), accent, ImDrawFlags_None, 2.5f);
        }
    }
    list.PopClipRect();
}

}  // namespace vesk::ui::model_popup
