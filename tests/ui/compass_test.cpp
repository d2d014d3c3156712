// The wind compass: picks at the rings, the arrow and handle, its label sizes.
#include "ui/compass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "ui/theme.h"

namespace vesk::ui {
namespace {

using testing::Harness;

// A compass of 400 points at the window's corner: centre (200, 200), inner radius R = 160. The toolkit
// floors the pointer to whole points, so picks are given as whole-point offsets from the centre.
class CompassTest : public ::testing::Test, public platform::Application {
  protected:
    static constexpr float kSize = 400;
    static constexpr float kR = 160;
    static constexpr double kMax = 20;

    void logic(platform::Shell&) override {}
    void ui(platform::Shell& shell) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 500));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("##compass", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar();
        if (compass::wind_compass(shell, direction_, speed_, "mph", kMax, kSize,
                                  theme::colour(theme::Slot::panel)))
            ++changes_;
        ImGui::End();
    }

    // Clicks at an offset from the centre (y down).
    void click(float dx, float dy) { harness_.click_at(*this, ImVec2(200 + dx, 200 + dy)); }
    ImVec2 handle() const {
        const auto* item = harness_.find("wind handle");
        return item == nullptr ? ImVec2(-1, -1)
                               : ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
    }

    Harness harness_;
    double direction_ = 90;
    double speed_ = 0;
    int changes_ = 0;
};

TEST_F(CompassTest, PicksAtTheRingsGiveDirectionAndSpeed) {
    struct Case {
        float dx;
        float dy;
        double direction;
        double speed;
    };
    const Case cases[] = {
        {0, -kR, 360, kMax},   // above the centre on the full-scale ring
        {kR / 2, 0, 90, 10},   // right, half way out
        {0, 53, 180, 7},       // the first ring (R / 3): 6.6 rounds to 7
        {-107, 0, 270, 13},    // the second ring (2R / 3): 13.4 rounds to 13
        {0, -170, 360, kMax},  // beyond the inner radius: still the maximum
        {-1, -kR, 360, kMax},  // 0.36° left of the top: 360, never 0
        {113, -113, 45, kMax},
    };
    harness_.frame(*this);
    for (const auto& c : cases) {
        click(c.dx, c.dy);
        EXPECT_EQ(direction_, c.direction) << c.dx << " " << c.dy;
        EXPECT_EQ(speed_, c.speed) << c.dx << " " << c.dy;
    }
    EXPECT_EQ(harness_.shell.cursor, platform::Cursor::Crosshair);
}

TEST_F(CompassTest, APickOnTheCurrentValuesChangesNothing) {
    direction_ = 90;
    speed_ = kMax / 2;
    harness_.frame(*this);
    click(kR / 2, 0);
    EXPECT_EQ(changes_, 0);
    click(113, -113);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(direction_, 45);
}

TEST_F(CompassTest, TheHandleSitsOnTheScaleAndStopsAtTheInnerRadius) {
    struct Case {
        double direction;
        double speed;
        ImVec2 at;
    };
    const Case cases[] = {
        {90, kMax / 2, ImVec2(200 + kR / 2, 200)},
        {360, 3 * kMax, ImVec2(200, 200 - kR)},
        {180, 0, ImVec2(200, 200)},
    };
    for (const auto& c : cases) {
        direction_ = c.direction;
        speed_ = c.speed;
        harness_.frame(*this);
        EXPECT_NEAR(handle().x, c.at.x, 0.01) << c.direction;
        EXPECT_NEAR(handle().y, c.at.y, 0.01) << c.direction;
    }
}

TEST_F(CompassTest, DraggingFollowsThePointer) {
    harness_.frame(*this);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(200, 200 - kR);
    harness_.frame(*this);
    io.MouseDown[0] = true;
    harness_.frame(*this);
    io.MousePos = ImVec2(200 + kR, 200);
    harness_.frame(*this);
    EXPECT_EQ(direction_, 90);
    // Outside the disc while dragging: still picked.
    io.MousePos = ImVec2(200, 200 + 1.5f * kR);
    harness_.frame(*this);
    io.MouseDown[0] = false;
    harness_.frame(*this);
    EXPECT_EQ(direction_, 180);
    EXPECT_EQ(speed_, kMax);
}

TEST(CompassLabels, SizeFollowsTheAreaWithin9And13) {
    EXPECT_FLOAT_EQ(compass::label_size(136), 9);
    EXPECT_NEAR(compass::label_size(184), 10.82, 0.01);
    EXPECT_FLOAT_EQ(compass::label_size(240), 13);
}

// The compass fills its square: centred, the full scale at 0.4 of the side and the disc a little beyond.
TEST(CompassLayout, CentresTheDialInItsSquare) {
    struct Case {
        ImVec2 at;
        float size;
        ImVec2 centre;
        float radius;
        float disc;
    };
    const Case cases[] = {
        {ImVec2(0, 0), 400, ImVec2(200, 200), 160, 177.6f},
        {ImVec2(30, 12), 200, ImVec2(130, 112), 80, 88.8f},
        {ImVec2(-10, 5), 136, ImVec2(58, 73), 54.4f, 60.384f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const compass::Layout dial = compass::layout(c.at, c.size);
        EXPECT_FLOAT_EQ(dial.centre.x, c.centre.x);
        EXPECT_FLOAT_EQ(dial.centre.y, c.centre.y);
        EXPECT_FLOAT_EQ(dial.radius, c.radius);
        EXPECT_FLOAT_EQ(dial.disc, c.disc);
    }
}

// Each bearing sits 1.5 label sizes above its letter, the pair centred on the cross lines at 0.78 of the
// disc, clockwise from the target at the top.
TEST(CompassLayout, LabelsPairBearingsWithTheirLetters) {
    const compass::Layout dial{ImVec2(200, 200), 160, 177.6f};
    const float f = 10;
    const float reach = 0.78f * 177.6f;
    const auto places = compass::label_places(dial, f);
    struct Expected {
        std::string_view bearing;
        std::string_view letter;
        ImVec2 middle;
    };
    const Expected expected[] = {
        {"360", "N", ImVec2(200, 200 - reach)},
        {"90", "E", ImVec2(200 + reach, 200)},
        {"180", "S", ImVec2(200, 200 + reach)},
        {"270", "W", ImVec2(200 - reach, 200)},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const compass::LabelPlace& bearing = places[2 * i];
        const compass::LabelPlace& letter = places[2 * i + 1];
        SCOPED_TRACE(expected[i].letter);
        EXPECT_EQ(bearing.text, expected[i].bearing);
        EXPECT_FALSE(bearing.letter);
        EXPECT_EQ(letter.text, expected[i].letter);
        EXPECT_TRUE(letter.letter);
        EXPECT_FLOAT_EQ(bearing.point.x, expected[i].middle.x);
        EXPECT_FLOAT_EQ(letter.point.x, expected[i].middle.x);
        EXPECT_FLOAT_EQ(bearing.point.y, expected[i].middle.y - 0.75f * f);
        EXPECT_FLOAT_EQ(letter.point.y, expected[i].middle.y + 0.75f * f);
        // Inside the disc, clear of its edge by more than half a label.
        const float dx = letter.point.x - dial.centre.x;
        const float dy = letter.point.y - dial.centre.y;
        EXPECT_LT(std::hypot(dx, dy) + f / 2, dial.disc);
    }
}

}  // namespace
}  // namespace vesk::ui
