// The drag-curve chart: its Cd scale, the stretch of Mach each curve is drawn over, and its place.
#include "ui/model_popup_drag_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/drag.h"
#include "harness.h"

namespace vesk::ui {
namespace {

using engine::MachCd;
using model_popup::chart_samples;
using model_popup::chart_top;
using model_popup::chart_top_label;

// Pins how high the Cd axis reaches for a reference and a model curve taken together, and the text
// printed for that height. The expected tops lie on steps of 0.05 and leave room over the peak:
// 0.455 ends at 0.55, past 0.50, and 0.40 at 0.45.
TEST(DragChart, TopOfTheCdScale) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<MachCd> reference;
        std::vector<MachCd> model;
        double top;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"everything below 0.18 keeps the floor", {{0.5, 0.12}, {3, 0.17}}, {{0.6, 0.179}}, 0.2, "0.2"},
        {"a peak of 0.455 is raised to the next 0.05", {{0.5, 0.2}, {3, 0.3}}, {{0.9, 0.455}}, 0.55, "0.55"},
        {"the reference alone", {{0.5, 0.3}, {1.1, 0.4}, {3, 0.25}}, {}, 0.45, "0.45"},
        {"points outside Mach 0.5 to 3 don't count",
         {{0.3, 2.0}, {0.5, 0.1}, {3.5, 2.0}},
         {{3.01, 9}},
         0.2,
         "0.2"},
        {"NaN is ignored", {{0.5, 0.1}}, {{1.0, nan}, {2.0, 0.3}}, 0.35, "0.35"},
        {"no points at all", {}, {}, 0.2, "0.2"},
    };
    for (const auto& c : cases) {
        const double top = chart_top(c.reference, c.model);
        // Multiples of 0.05 have no exact binary form, so the number is compared with a tolerance
        // and the label exactly.
        EXPECT_NEAR(top, c.top, 1e-9) << c.what;
        EXPECT_EQ(chart_top_label(top), c.label) << c.what;
    }
    // The standard tables: G7 peaks near 0.40 and G1 near 0.66 in this range.
    EXPECT_EQ(chart_top_label(chart_top(engine::standard_table(engine::DragKind::G7), {})), "0.45");
    EXPECT_EQ(chart_top_label(chart_top(engine::standard_table(engine::DragKind::G1), {})), "0.75");
}

TEST(DragChart, CurvesAreSampledOverTheMachTheyCover) {
    const auto reference = chart_samples(engine::standard_table(engine::DragKind::G7));
    // 120 equal steps need 121 points. Over Mach 0.5 to 3.0 one step is 2.5 / 120, about 0.0208.
    ASSERT_EQ(reference.size(), 121u);
    EXPECT_DOUBLE_EQ(reference.front().mach, 0.5);
    EXPECT_DOUBLE_EQ(reference.back().mach, 3.0);
    EXPECT_NEAR(reference[1].mach - reference[0].mach, 2.5 / 120, 1e-12);

    // A model that starts at Mach 0.8 is drawn from there; values between its points are interpolated.
    const std::vector<MachCd> model = {{0.8, 0.30}, {1.0, 0.40}, {4.0, 0.20}};
    const auto drawn = chart_samples(model);
    ASSERT_EQ(drawn.size(), 121u);
    EXPECT_DOUBLE_EQ(drawn.front().mach, 0.8);
    EXPECT_DOUBLE_EQ(drawn.front().cd, 0.30);
    EXPECT_DOUBLE_EQ(drawn.back().mach, 3.0);
    // Mach 3 lies two thirds of the way from 1.0 to 4.0, so Cd falls from 0.40 by two thirds of
    // 0.20, to about 0.267.
    EXPECT_NEAR(drawn.back().cd, 0.40 - 0.20 * 2.0 / 3.0, 1e-12);

    EXPECT_TRUE(chart_samples({}).empty());
    // This curve begins past the chart's right end at Mach 3, which leaves no stretch to sample.
    const std::vector<MachCd> beyond = {{3.2, 0.2}, {4.0, 0.1}};
    EXPECT_TRUE(chart_samples(beyond).empty());
}

TEST(DragChart, PlotAreaInsideTheRectangle) {
    // The arguments are two opposite corners, not a corner and a size. The margins are 34 on the
    // left, 8 on the right, 8 on top and 16 below.
    const auto plot = model_popup::plot_area(ImVec2(100, 50), ImVec2(600, 180));
    EXPECT_FLOAT_EQ(plot.left, 134);
    EXPECT_FLOAT_EQ(plot.right, 592);
    EXPECT_FLOAT_EQ(plot.top, 58);
    EXPECT_FLOAT_EQ(plot.bottom, 164);
}

// Draws the chart alone in a window of its own.
class ChartOnly final : public platform::Application {
  public:
    std::vector<MachCd> model;
    bool estimate = false;
    bool with_model = true;
    void logic(platform::Shell&) override {}
    void ui(platform::Shell&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 300));
        ImGui::Begin("chart", nullptr, ImGuiWindowFlags_NoDecoration);
        // An empty optional means no model, which differs from a model without points. The span
        // views the member vector, so no copy is made for the frame.
        std::optional<std::span<const MachCd>> curve;
        if (with_model) curve = std::span<const MachCd>(model);
        model_popup::chart(curve, engine::standard_table(engine::DragKind::G7), estimate);
        ImGui::End();
    }
};

TEST(DragChart, TakesTheAvailableWidthAnd130PointsWithOrWithoutAModel) {
    testing::Harness h;
    ChartOnly app;
    app.model = {{0.8, 0.3}, {2.0, 0.25}};
    // The four combinations must take the same space, so that the layout doesn't jump when a model
    // appears or goes.
    for (const bool with_model : {true, false}) {
        for (const bool estimate : {false, true}) {
            app.with_model = with_model;
            app.estimate = estimate;
            h.frame(app);
            const auto* chart = h.find("drag chart");
            ASSERT_NE(chart, nullptr);
            EXPECT_FLOAT_EQ(chart->max.y - chart->min.y, model_popup::kChartHeight);
            // The window is 520 wide, and its padding counts on both sides.
            EXPECT_FLOAT_EQ(chart->max.x - chart->min.x, 520 - 2 * ImGui::GetStyle().WindowPadding.x);
        }
    }
}

}  // namespace
}  // namespace vesk::ui
