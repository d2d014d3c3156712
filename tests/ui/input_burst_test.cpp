// Input that reaches the program in one burst, as it does on a busy machine: the window loop queues the
// events of a batch together and the headless harness takes them from the same queue, a frame's worth at a
// time. A click, a double click, Ctrl+A, and wheel notches used elsewhere before the turrets or the
// Shooting View see the wheel.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <string_view>

#include "api/i18n.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/platform/input_queue.h"
#include "ui/shoot_screen.h"

namespace vesk::ui {
namespace {

namespace input = platform::input;
using testing::Harness;

const platform::Modifiers kWithCtrl{true, false, false, false};

class InputBurstTest : public ::testing::Test {
  protected:
    void SetUp() override {
        api::set_language("en");
        auto opened = Session::open_in(app_dir::Found{scratch_.path(), app_dir::kFromLauncher},
                                       "VeskBallisticTest-burst");
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, h_.shell);
        ASSERT_TRUE(app_->form.to_profile().has_value());
        h_.frames(*app_, 2);
        ImGui::GetIO().MousePos = ImVec2(5, 5);
        h_.frame(*app_);
    }
    void TearDown() override {
        app_.reset();
        api::set_language("en");
    }

    ImVec2 middle(std::string_view label) const {
        const auto* item = h_.find(label);
        EXPECT_NE(item, nullptr) << label;
        if (item == nullptr) return ImVec2(0, 0);
        return ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
    }

    // The events of `count` clicks at `at` as the window loop queues them: each button event brings the
    // position it happened at.
    void push_clicks(ImVec2 at, int count = 1) {
        for (int i = 0; i < count; ++i) {
            for (const bool down : {true, false}) {
                h_.input.push(input::Move{at});
                h_.input.push(input::Button{0, down});
            }
        }
    }
    void push_wheel(ImVec2 at, float step, int count) {
        h_.input.push(input::Move{at});
        for (int i = 0; i < count; ++i) h_.input.push(input::Wheel{step});
    }
    // Presses at `from` and holds the button down while the pointer goes to `to` in `steps` even moves, a
    // frame or two each, then lets go there: a real click (`from` == `to`) or a slow drag.
    void hold(ImVec2 from, ImVec2 to, int steps = 8) {
        h_.input.push(input::Move{from});
        h_.input.push(input::Button{0, true});
        h_.settle(*app_);
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            h_.input.push(input::Move{ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t)});
            h_.settle(*app_);
        }
        h_.input.push(input::Button{0, false});
        h_.settle(*app_);
    }
    // A window of 900 × 640 with the pointer near the foot of the narrow Shoot pane, right above where the
    // WIND turret stands (found in a taller window of the same width, which shows it whole).
    ImVec2 over_narrow_pane() {
        h_.resize(ImVec2(900, 1400));
        h_.frames(*app_, 3);
        const float turret_x = middle("wind_turret").x;
        h_.resize(ImVec2(900, 640));
        h_.frames(*app_, 3);
        const auto* pane = h_.find("right column");
        EXPECT_NE(pane, nullptr);
        const ImVec2 at(turret_x, pane != nullptr ? pane->max.y - 40 : 0);
        h_.input.push(input::Move{at});
        h_.settle(*app_);
        return at;
    }
    // Frames drawn while the hand rests for `seconds` on the harness's clock, a tenth of a second each.
    void rest(double seconds) {
        ImGuiIO& io = ImGui::GetIO();
        const float frame = io.DeltaTime;
        io.DeltaTime = 0.1f;
        for (double left = seconds; left > 1e-9; left -= io.DeltaTime) h_.frame(*app_);
        io.DeltaTime = frame;
    }
    bool wind_turret_under(ImVec2 at) const {
        const auto* turret = h_.find("wind_turret");
        return turret != nullptr && turret->min.y <= at.y && at.y <= turret->max.y;
    }
    // The top of the item labelled `label` less the top of the Shoot pane, points.
    float below_pane_top(std::string_view label) const {
        const auto* item = h_.find(label);
        const auto* pane = h_.find("right column");
        EXPECT_TRUE(item != nullptr && pane != nullptr) << label;
        return item != nullptr && pane != nullptr ? item->min.y - pane->min.y : 0.0f;
    }

    ::vesk::test::TempDir scratch_;
    Harness h_;
    std::unique_ptr<App> app_;
};

TEST_F(InputBurstTest, AMoveAPressAndAReleaseInOneBatchClickOnceWhereThePointerWent) {
    push_clicks(middle("Log Shot"));
    h_.settle(*app_);
    ASSERT_TRUE(app_->shoot.toast);
    EXPECT_EQ(app_->shoot.toast->text, "Shot 1 logged");
}

TEST_F(InputBurstTest, ADoubleClickInOneBatchIsTwoClicksAndADoubleClick) {
    // Two clicks of a button: two shots logged.
    push_clicks(middle("Log Shot"), 2);
    h_.settle(*app_);
    ASSERT_TRUE(app_->shoot.toast);
    EXPECT_EQ(app_->shoot.toast->text, "Shot 2 logged");

    // The elevation turret counts a double click: it dials the solution.
    ASSERT_TRUE(h_.click(*app_, "Holdover"));
    ASSERT_EQ(app_->shoot.dialed_elev, 0);
    const auto solution = shoot_screen::fire(app_->shoot, *app_->form.to_profile()).elev;
    ASSERT_NE(solution, 0);
    push_clicks(middle("elev_turret"), 2);
    h_.settle(*app_);
    EXPECT_EQ(app_->shoot.dialed_elev, solution);
}

TEST_F(InputBurstTest, CtrlAInOneBatchSelectsTheWholeField) {
    push_clicks(middle("distance"));
    h_.settle(*app_);
    ASSERT_TRUE(ImGui::IsAnyItemActive()) << "the distance field takes the keys";
    // Key array indices as the harness maps them (the window loop's are SDL scancodes); Ctrl has none.
    const ImGuiIO& io = ImGui::GetIO();
    const int ctrl = io.KeyMap[ImGuiKey_COUNT - 1] + 1;
    const int a = io.KeyMap[ImGuiKey_A];
    h_.input.push(input::Key{ctrl, true, kWithCtrl});
    h_.input.push(input::Key{a, true, kWithCtrl});
    h_.input.push(input::Key{a, false, kWithCtrl});
    h_.input.push(input::Key{ctrl, false, {}});
    h_.input.push(input::Text{"437"});
    h_.settle(*app_);
    h_.key(*app_, ImGuiKey_Enter);
    h_.frame(*app_);
    EXPECT_NEAR(app_->shoot.distance_m, 437 * 0.9144, 1e-9) << "the typed text replaced the whole field";
}

TEST_F(InputBurstTest, WheelNotchesUsedOverTheSetFormNeverReachATurret) {
    const std::int64_t before = app_->shoot.dialed_elev;
    push_wheel(middle("left column"), -1, 8);
    push_wheel(middle("elev_turret"), 1, 1);
    h_.settle(*app_);
    EXPECT_EQ(app_->shoot.dialed_elev, before + 1) << "one notch up over the turret is one click up";

    // Notches of a frame in which the pointer is over no turret are gone for good.
    push_wheel(middle("left column"), -1, 3);
    h_.settle(*app_);
    push_wheel(middle("elev_turret"), 1, 2);
    h_.settle(*app_);
    EXPECT_EQ(app_->shoot.dialed_elev, before + 3);
}

TEST_F(InputBurstTest, TheShootingViewOpensAtItsSuggestedZoomAfterTheWheelWasUsedElsewhere) {
    push_wheel(middle("left column"), -1, 6);
    push_clicks(middle("scope_glass"));
    h_.settle(*app_);
    ASSERT_TRUE(app_->shoot.view) << "the glass opens the view";
    h_.frames(*app_, 2);
    EXPECT_FALSE(app_->shoot.view->zoom) << "no wheel was used over the view: it shows the suggested zoom";
}

TEST_F(InputBurstTest, EveryPaintedControlTakesAPressHeldOverSeveralFramesAndASlowDrag) {
    const auto rect = [this](std::string_view label) {
        const auto* item = h_.find(label);
        EXPECT_NE(item, nullptr) << label;
        return item != nullptr ? *item : platform::LabelledItem{};
    };
    const double mph = 0.44704;

    // The fine wind slider: a held click sets the point clicked, a slow drag moves it a quarter as fast.
    {
        const auto slider = rect("wind_slider");
        hold(middle("wind_slider"), middle("wind_slider"));
        EXPECT_NEAR(app_->shoot.wind_speed_mps / mph, 15.0, 1e-9) << "half way along the 0-30 mph track";
        app_->shoot.wind_speed_mps = 0;
        h_.frames(*app_, 2);
        const float track_left = slider.min.x + 9;
        const float track = slider.max.x - slider.min.x - 18;
        const float y = (slider.min.y + slider.max.y) / 2;
        hold(ImVec2(track_left, y), ImVec2(track_left + track, y), 40);
        EXPECT_NEAR(app_->shoot.wind_speed_mps / mph, 7.5, 1e-9) << "the whole track dragged is a quarter";
    }
    // The lead slider: the knob follows the pointer while the button is down, on the slider as it was drawn
    // at the press (a lead may bring the pane's scroll bar, but only once the knob is let go).
    {
        const auto position_under = [](const platform::LabelledItem& slider, float x) {
            return 2.0 * (x - (slider.min.x + 22)) / (slider.max.x - slider.min.x - 44) - 1;
        };
        const auto first = rect("lead slider");
        const float y = (first.min.y + first.max.y) / 2;
        const float quarter = (first.max.x - first.min.x - 44) / 4;
        const float at = first.min.x + 22 + 3 * quarter;
        hold(ImVec2(at, y), ImVec2(at, y));
        EXPECT_GT(app_->shoot.lead_position, 0.3);
        EXPECT_NEAR(app_->shoot.lead_position, position_under(first, at), 0.01);
        const auto second = rect("lead slider");
        hold(ImVec2(at, y), ImVec2(at - 2 * quarter, y), 30);
        EXPECT_LT(app_->shoot.lead_position, -0.3);
        EXPECT_NEAR(app_->shoot.lead_position, position_under(second, at - 2 * quarter), 0.01);
    }
    // A turret dragged slowly turns a click per 7 points.
    {
        const std::int64_t before = app_->shoot.dialed_elev;
        const ImVec2 at = middle("elev_turret");
        hold(at, ImVec2(at.x - 35, at.y), 5);
        EXPECT_EQ(app_->shoot.dialed_elev, before + 5);
    }
    // The wind compass: its point follows a slow drag, here out to the right (wind from the right).
    {
        const auto compass = rect("wind compass");
        const ImVec2 centre = middle("wind compass");
        app_->shoot.wind_speed_mps = 0;
        h_.frames(*app_, 2);
        hold(centre, ImVec2(centre.x + (compass.max.x - compass.min.x) / 4, centre.y), 20);
        EXPECT_EQ(app_->shoot.wind_from_deg, 90);
        EXPECT_GT(app_->shoot.wind_speed_mps, 0);
    }
    // Buttons of every kind count a press held over several frames once it is let go.
    hold(middle("Log Shot"), middle("Log Shot"));
    ASSERT_TRUE(app_->shoot.toast);
    EXPECT_EQ(app_->shoot.toast->text, "Shot 1 logged");
    const bool dial = app_->shoot.dial_mode;
    hold(middle(dial ? "Holdover" : "Dial"), middle(dial ? "Holdover" : "Dial"));
    EXPECT_NE(app_->shoot.dial_mode, dial) << "the segmented control";
    hold(middle("⚙"), middle("⚙"));
    EXPECT_EQ(app_->popup, Popup::Storage) << "the kit's painted buttons";
    app_->popup = Popup::None;
    h_.frames(*app_, 2);
    hold(middle("scope_glass"), middle("scope_glass"));
    ASSERT_TRUE(app_->shoot.view) << "the scope's glass";
    h_.frames(*app_, 2);
    hold(middle("TRUING"), middle("TRUING"));
    ASSERT_TRUE(app_->shoot.view && app_->shoot.view->marking) << "the Shooting View's buttons";
    const ImVec2 glass = middle("shooting_view_reticle");
    hold(glass, glass);
    ASSERT_TRUE(app_->shoot.view);
    const auto pressed_at = app_->shoot.view->hit;
    hold(glass, ImVec2(glass.x + 40, glass.y - 30), 20);
    ASSERT_TRUE(app_->shoot.view);
    EXPECT_GT(app_->shoot.view->hit[0], pressed_at[0]) << "the hit mark follows a slow drag right";
    EXPECT_GT(app_->shoot.view->hit[1], pressed_at[1]) << "and up";
    hold(middle("Close"), middle("Close"));
    EXPECT_FALSE(app_->shoot.view);
    h_.frames(*app_, 2);
    app_->about_open = true;
    h_.frames(*app_, 3);
    hold(middle("Website"), middle("Website"));
    EXPECT_EQ(h_.shell.opened_urls.size(), 1U) << "About's links";
}

TEST_F(InputBurstTest, TheLeadSliderDraggedOffZeroAndBackComesBackToZeroAtEveryHeightNearTheStartSize) {
    // Off 0 the lead adds a line under the slider, which may bring the Shoot pane's scroll bar: nothing may
    // move under the held knob, so a hand that comes back to where it pressed finds 0 again.
    for (const float height : {815.0f, 820.0f, 825.0f, 830.0f, 835.0f}) {
        SCOPED_TRACE(height);
        h_.resize(ImVec2(1280, height));
        app_->shoot.lead_position = 0;
        h_.frames(*app_, 3);
        const auto* slider = h_.find("lead slider");
        ASSERT_NE(slider, nullptr);
        const float track = slider->max.x - slider->min.x - 44;
        const ImVec2 zero(slider->min.x + 22 + track / 2, (slider->min.y + slider->max.y) / 2);
        const float right = zero.x + track / 8;
        h_.input.push(input::Move{zero});
        h_.input.push(input::Button{0, true});
        h_.settle(*app_);
        for (int i = 1; i <= 10; ++i) {
            h_.input.push(
                input::Move{ImVec2(zero.x + (right - zero.x) * static_cast<float>(i) / 10, zero.y)});
            h_.settle(*app_);
        }
        EXPECT_GT(app_->shoot.lead_position, 0.1) << "the knob followed the hand off 0";
        for (int i = 9; i >= 0; --i) {
            h_.input.push(
                input::Move{ImVec2(zero.x + (right - zero.x) * static_cast<float>(i) / 10, zero.y)});
            h_.settle(*app_);
        }
        EXPECT_EQ(app_->shoot.lead_position, 0) << "back where it was pressed, still held";
        h_.input.push(input::Button{0, false});
        h_.settle(*app_);
        EXPECT_EQ(app_->shoot.lead_position, 0) << "let go where it was pressed";
    }
}

TEST_F(InputBurstTest, NoHoverTextCoversTheLeadSliderWhileItIsDragged) {
    const auto* slider = h_.find("lead slider");
    ASSERT_NE(slider, nullptr);
    const ImVec2 at((slider->min.x + slider->max.x) / 2, (slider->min.y + slider->max.y) / 2);
    h_.input.push(input::Move{at});
    h_.input.push(input::Button{0, true});
    h_.settle(*app_);
    // A slow drag of two seconds, a point every tenth of a second.
    for (int i = 1; i <= 120; ++i) {
        if (i % 6 == 0) h_.input.push(input::Move{ImVec2(at.x + static_cast<float>(i) / 6, at.y)});
        h_.frame(*app_);
        ASSERT_FALSE(h_.shows("hover text")) << "frame " << i;
    }
    h_.input.push(input::Button{0, false});
    h_.settle(*app_);
    h_.frames(*app_, 60);
    EXPECT_TRUE(h_.shows("hover text")) << "the pointer resting on the slider afterwards gets it";
}

TEST_F(InputBurstTest, AWheelGestureThatBeganAsAScrollStaysAScrollOverATurret) {
    const ImVec2 at = over_narrow_pane();
    const std::int64_t elev = app_->shoot.dialed_elev;
    const std::int64_t wind = app_->shoot.dialed_wind;
    // Notches near the pane's foot, one a frame as a hand turns the wheel: the pane scrolls the turret
    // up under the still pointer, and the notches stay scrolls.
    const float first = below_pane_top("distance");
    bool passed_under = false;
    for (const float notch : {-1.0f, 1.0f}) {
        for (int i = 0; i < 20; ++i) {
            h_.input.push(input::Wheel{notch});
            h_.settle(*app_);
            passed_under = passed_under || wind_turret_under(at);
        }
        if (notch < 0) {
            EXPECT_LT(below_pane_top("distance"), first) << "the pane scrolled";
        }
    }
    ASSERT_TRUE(passed_under) << "the turret came under the pointer";
    EXPECT_EQ(app_->shoot.dialed_elev, elev);
    EXPECT_EQ(app_->shoot.dialed_wind, wind);
    EXPECT_FLOAT_EQ(below_pane_top("distance"), first) << "every notch scrolled";

    // A pointer moved onto the turret: the wheel turns it at once.
    for (int i = 0; i < 20; ++i) {
        h_.input.push(input::Wheel{-1});
        h_.settle(*app_);
    }
    ASSERT_NE(h_.find("wind_turret"), nullptr);
    h_.input.push(input::Move{middle("wind_turret")});
    h_.settle(*app_);
    h_.input.push(input::Wheel{1});
    h_.settle(*app_);
    EXPECT_EQ(app_->shoot.dialed_wind, wind + 1);
}

TEST_F(InputBurstTest, ASlowScrollWithShortPausesStaysAScrollOverATurret) {
    const ImVec2 at = over_narrow_pane();
    const std::int64_t wind = app_->shoot.dialed_wind;
    const float first = below_pane_top("distance");
    // Notches at a person's pace, 0.3 to 0.6 s apart, with pauses of up to 1.4 s between bursts.
    const double gaps[] = {0.3, 0.45, 0.6, 1.4, 0.35, 0.5, 1.2};
    bool passed_under = false;
    int notches = 0;
    for (const float notch : {-1.0f, 1.0f}) {
        for (int i = 0; i < 12; ++i, ++notches) {
            rest(gaps[notches % std::size(gaps)]);
            h_.input.push(input::Wheel{notch});
            h_.settle(*app_);
            passed_under = passed_under || wind_turret_under(at);
            EXPECT_EQ(app_->shoot.dialed_wind, wind) << "notch " << notches;
        }
        if (notch < 0) {
            EXPECT_LT(below_pane_top("distance"), first) << "the pane scrolled";
        }
    }
    ASSERT_TRUE(passed_under) << "the turret came under the pointer";
    EXPECT_FLOAT_EQ(below_pane_top("distance"), first) << "every notch scrolled";

    // Then the hand moves the pointer onto the turret: the next notch turns it.
    for (int i = 0; i < 20; ++i) {
        h_.input.push(input::Wheel{-1});
        h_.settle(*app_);
    }
    rest(0.3);
    h_.input.push(input::Move{middle("wind_turret")});
    h_.settle(*app_);
    h_.input.push(input::Wheel{1});
    h_.settle(*app_);
    EXPECT_EQ(app_->shoot.dialed_wind, wind + 1);
}

TEST_F(InputBurstTest, OnceTheWheelRestedTheTurretUnderTheStillPointerTakesTheNextNotch) {
    const ImVec2 at = over_narrow_pane();
    const std::int64_t wind = app_->shoot.dialed_wind;
    for (int i = 0; i < 20 && !wind_turret_under(at); ++i) {
        h_.input.push(input::Wheel{-1});
        h_.settle(*app_);
    }
    ASSERT_TRUE(wind_turret_under(at)) << "the scroll brought the turret under the pointer";
    EXPECT_EQ(app_->shoot.dialed_wind, wind);
    rest(1.6);  // longer than a person's pause between bursts of scrolling
    const float rested = below_pane_top("distance");
    h_.input.push(input::Wheel{1});
    h_.settle(*app_);
    EXPECT_EQ(app_->shoot.dialed_wind, wind + 1);
    EXPECT_FLOAT_EQ(below_pane_top("distance"), rested) << "the pane stayed";
}

TEST_F(InputBurstTest, APaneScrolledInASmallWindowShowsItsTopOnceTheWindowIsBigEnough) {
    h_.resize(ImVec2(1920, 1080));
    h_.frames(*app_, 3);
    const float fresh = below_pane_top("distance");
    h_.resize(ImVec2(900, 640));
    h_.frames(*app_, 3);
    const float unscrolled = below_pane_top("distance");
    const auto* pane = h_.find("right column");
    ASSERT_NE(pane, nullptr);
    h_.input.push(input::Move{ImVec2(pane->min.x + 40, pane->max.y - 40)});
    h_.settle(*app_);
    for (int i = 0; i < 20; ++i) {
        h_.input.push(input::Wheel{-1});
        h_.settle(*app_);
    }
    ASSERT_LT(below_pane_top("distance"), unscrolled) << "the pane scrolled";
    h_.resize(ImVec2(1920, 1080));
    h_.frames(*app_, 3);
    EXPECT_FLOAT_EQ(below_pane_top("distance"), fresh) << "as in a window opened at that size";
}

}  // namespace
}  // namespace vesk::ui
