// The bullet-model pop-up's drag-curve chart: the solved Cd over Mach 0.5 to 3 against a standard table.
#pragma once

#include <imgui.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/input.h"

namespace vesk::ui::model_popup {

inline constexpr float kChartHeight = 130;
inline constexpr double kChartMachLo = 0.5;
inline constexpr double kChartMachHi = 3.0;
/// Samples drawn per curve.
inline constexpr int kChartSamples = 121;

/// Where the plot lies inside the chart's rectangle, points.
struct PlotArea {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
};
[[nodiscard]] PlotArea plot_area(ImVec2 min, ImVec2 max);

/// The Cd at the top of the axis: the largest Cd of either curve between Mach 0.5 and 3, plus a tenth,
/// raised to the next 0.05; at least 0.2.
[[nodiscard]] double chart_top(std::span<const engine::MachCd> reference,
                               std::span<const engine::MachCd> model);

/// The text of the top value: "0.55", "0.2".
[[nodiscard]] std::string chart_top_label(double top);

/// The points a curve is drawn through: evenly over the part of Mach 0.5 to 3 that the curve covers,
/// interpolated in it; none when it covers nothing of that range.
[[nodiscard]] std::vector<engine::MachCd> chart_samples(std::span<const engine::MachCd> points);

/// Draws the chart as wide as the available width: the model's curve (none while it doesn't solve) over
/// the reference table, dashed when the model is an estimate from the bullet's shape.
void chart(std::optional<std::span<const engine::MachCd>> curve, std::span<const engine::MachCd> reference,
           bool estimate);

}  // namespace vesk::ui::model_popup
