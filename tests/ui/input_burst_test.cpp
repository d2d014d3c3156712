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

}  // namespace
}  // namespace vesk::ui
