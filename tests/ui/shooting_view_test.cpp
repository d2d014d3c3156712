// The Shooting View, headless: zoom by wheel and Ctrl+wheel, marking a hit, TRUING then SET, the rocker,
// Escape, the messages without a solution, the toast, and the layout rules of the range panels and zoom.
#include "ui/shooting_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "api/i18n.h"
#include "api/shoot.h"
#include "api/units.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/scope_kit.h"
#include "ui/shoot_screen_scope.h"

namespace vesk::ui {
namespace {

using testing::Harness;

class ShootingViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        api::set_language("en");
        auto opened = Session::open_in(app_dir::Found{scratch_.path(), app_dir::kFromLauncher},
                                       "VeskBallisticTest-view");
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, harness_.shell);
        ASSERT_TRUE(app_->form.to_profile()) << "the starter profile in use makes a profile";
        app_->shoot.distance_m = 600;
        app_->shoot.view = ShootingViewState{};
    }
    void TearDown() override { api::set_language("en"); }

    // The view's geometry solved apart from the window, for the unadjusted load every geometry here is of.
    api::ShootingView geometry() const {
        const ShootState& s = app_->shoot;
        EXPECT_EQ(s.velocity_adjust_pct, 0);
        const api::Shot shot{s.distance_m, s.wind_speed_mps, s.wind_from_deg, 1,
                             api::lead_speed_at(s.lead_position)};
        auto view = api::shooting_view(shot, *app_->form.to_profile(), app_->form.units.distance);
        EXPECT_TRUE(view);
        return *view;
    }
    double click() const { return app_->form.to_profile()->scope.click_rad; }

    ::vesk::test::TempDir scratch_;
    Harness harness_;
    std::unique_ptr<App> app_;
};

// The fixed parts stay inside the panel and apart at the window sizes people use, wherever the panel lies
// (the readings leave the centre in a narrow panel to clear the wind strip);
// the lead slider keeps left of the centre and the rocker right of it; a sliver of a window still gets
// areas at least a point wide.
TEST(ShootingViewLayout, FixedPartsStayInsideThePanelAndApart) {
    const auto inside = [](const theme::Rect& outer, const theme::Rect& inner) {
        return inner.min.x >= outer.min.x && inner.max.x <= outer.max.x && inner.min.y >= outer.min.y &&
               inner.max.y <= outer.max.y;
    };
    const auto apart = [](const theme::Rect& a, const theme::Rect& b) {
        return a.max.x <= b.min.x || b.max.x <= a.min.x || a.max.y <= b.min.y || b.max.y <= a.min.y;
    };
    for (const ImVec2 pos : {ImVec2(0, 0), ImVec2(40, 25)}) {
        for (const ImVec2 size : {ImVec2(900, 640), ImVec2(1280, 820), ImVec2(1920, 1080)}) {
            const auto l = shooting_view::view_layout(pos, size);
            const std::string where = fmt::format("{}x{} at {},{}", size.x, size.y, pos.x, pos.y);
            EXPECT_EQ(l.width(), size.x) << where;
            EXPECT_EQ(l.centre.x, pos.x + size.x / 2) << where;
            const std::array top_row{l.close, l.wind_strip, l.zoom_strip, l.truing};
            for (std::size_t i = 0; i < top_row.size(); ++i) {
                EXPECT_TRUE(inside(l.panel, top_row[i])) << where << " " << i;
                for (std::size_t j = i + 1; j < top_row.size(); ++j) {
                    EXPECT_TRUE(apart(top_row[i], top_row[j])) << where << " " << i << " " << j;
                }
            }
            for (const theme::Rect& area : {l.elev_window, l.wind_window, l.rocker, l.lead}) {
                EXPECT_TRUE(inside(l.panel, area)) << where;
            }
            EXPECT_TRUE(apart(l.elev_window, l.wind_window)) << where;
            for (const theme::Rect& reading : {l.elev_window, l.wind_window}) {
                for (const theme::Rect& strip : top_row) EXPECT_TRUE(apart(reading, strip)) << where;
            }
            // Over the centre where the panel leaves room, as at 1280 points and wider.
            if (size.x >= 1280) {
                EXPECT_EQ(l.centre.x - l.elev_window.max.x, l.wind_window.min.x - l.centre.x) << where;
            }
            EXPECT_LE(l.lead.max.x, l.centre.x - 60) << where;
            EXPECT_GT(l.rocker.min.x, l.centre.x) << where;
            EXPECT_EQ(l.lead.max.y - l.lead.min.y, shooting_view::kLeadAreaHeight) << where;
        }
    }
    const auto sliver = shooting_view::view_layout(ImVec2(0, 0), ImVec2(10, 10));
    EXPECT_GE(sliver.rocker_width, 1.0f);
    EXPECT_GE(sliver.lead_width, 1.0f);
}

// The compact lead slider of the smallest window: in languages with long words the names under its ticks
// are cut rather than run together ("FahrzeugLaufenGehen").
TEST(ShootingViewLead, TickNamesStayApartInTheSmallestWindow) {
    for (const std::string_view language : {"de", "fr", "ru", "hu", "en"}) {
        SCOPED_TRACE(language);
        ::vesk::test::TempDir scratch;
        Harness harness(ImVec2(900, 640));
        auto opened = Session::open_in(app_dir::Found{scratch.path(), app_dir::kFromLauncher},
                                       "VeskBallisticTest-lead");
        ASSERT_TRUE(opened.has_value());
        auto app = app::create(std::move(*opened), std::vector<std::string>{"p"}, harness.shell);
        app->shoot.distance_m = 600;
        app->shoot.view = ShootingViewState{};
        api::set_language(language);  // after the settings' own language
        harness.frames(*app, 3);
        std::vector<platform::LabelledItem> names;
        for (const auto& item : harness.items()) {
            if (item.label.starts_with("lead tick ")) names.push_back(item);
        }
        ASSERT_GE(names.size(), 5u);
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            EXPECT_LT(names[i].max.x, names[i + 1].min.x) << names[i].label << " | " << names[i + 1].label;
        }
        // Every name shown is shown whole: the fastest ticks keep theirs.
        for (const auto& name : names) EXPECT_FALSE(name.label.ends_with("…")) << name.label;
        EXPECT_EQ(names.front().label, "lead tick " + api::tr("Drive"));
        EXPECT_EQ(names.back().label, "lead tick " + api::tr("Drive"));
        if (language == "en") {
            EXPECT_EQ(names.size(), 7u);  // short names all fit
        }
    }
    api::set_language("en");
}

TEST_F(ShootingViewTest, WheelAndCtrlWheelZoomFromTheSuggestedZoomWithinOneTo35) {
    Harness& h = harness_;
    // A distance whose suggested zoom leaves room to zoom in.
    while (geometry().zoom > 20 && app_->shoot.distance_m < 2000) app_->shoot.distance_m += 100;
    const int suggested = geometry().zoom;
    ASSERT_LE(suggested, 20);
    ImGui::GetIO().MousePos = ImVec2(640, 500);
    h.frame(*app_);
    ASSERT_TRUE(app_->shoot.view);
    EXPECT_FALSE(app_->shoot.view->zoom);

    // Two wheel steps are 100 points of scrolling.
    h.shell.wheel = {1, 1};
    h.frame(*app_);
    ASSERT_TRUE(app_->shoot.view->zoom);
    EXPECT_NEAR(*app_->shoot.view->zoom, suggested * 1.1617, suggested * 0.0001);
    h.shell.wheel = {-2};
    h.frame(*app_);
    EXPECT_NEAR(*app_->shoot.view->zoom, suggested, 1e-9);

    // Ctrl+wheel is the zoom gesture: the same rate.
    ImGui::GetIO().KeyCtrl = true;
    h.shell.wheel = {-2};
    h.frame(*app_);
    ImGui::GetIO().KeyCtrl = false;
    EXPECT_NEAR(*app_->shoot.view->zoom, suggested * 0.8608, suggested * 0.0001);

    // Stops at 35 and at 1.
    h.shell.wheel = {400};
    h.frame(*app_);
    EXPECT_EQ(*app_->shoot.view->zoom, 35);
    EXPECT_TRUE(h.shows("35×"));
    h.shell.wheel = {-800};
    h.frame(*app_);
    EXPECT_EQ(*app_->shoot.view->zoom, 1);
    EXPECT_TRUE(h.shows("1×"));

    // Away from the window the wheel does nothing.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    h.shell.wheel = {5};
    h.frame(*app_);
    EXPECT_EQ(*app_->shoot.view->zoom, 1);
}

TEST_F(ShootingViewTest, TruingThenSetTruesFromTheRedMark) {
    Harness& h = harness_;
    h.frame(*app_);
    ASSERT_TRUE(h.shows("TRUING"));
    ASSERT_TRUE(h.click(*app_, "TRUING"));
    ASSERT_TRUE(app_->shoot.view->marking);
    h.frame(*app_);
    EXPECT_TRUE(h.shows("SET"));
    EXPECT_TRUE(h.shows("Click or drag where the shot hit, then press SET"));

    // SET with the mark still on the hold: nothing to true, the toast asks for the mark.
    ASSERT_TRUE(h.click(*app_, "SET"));
    ASSERT_TRUE(app_->shoot.view);
    EXPECT_TRUE(app_->shoot.view->marking);
    ASSERT_TRUE(app_->shoot.toast);
    EXPECT_EQ(app_->shoot.toast->text, "Put the red mark where the shot hit, then press SET");
    h.frame(*app_);
    EXPECT_TRUE(h.shows("Put the red mark where the shot hit, then press SET"));

    // Mark a hit 1.5 mil low and 0.8 mil right of the hold (no lead: the hold is the panel's centre).
    const double z = geometry().zoom;  // the fitted zoom without lead is the suggested one
    const double k = 820 * z / 0.38;
    const ImVec2 mark(static_cast<float>(640 + 0.0008 * k), static_cast<float>(410 + 0.0015 * k));
    // Moved and pressed in one frame, as a quick click arrives: the mark still lands.
    ImGui::GetIO().MousePos = mark;
    ImGui::GetIO().MouseDown[0] = true;
    h.frame(*app_);
    ImGui::GetIO().MouseDown[0] = false;
    h.frame(*app_);
    EXPECT_NEAR(app_->shoot.view->hit[0], 0.0008, 1.5 / k);
    EXPECT_NEAR(app_->shoot.view->hit[1], -0.0015, 1.5 / k);
    EXPECT_EQ(app_->shoot.truing_elev, 0);

    ASSERT_TRUE(h.click(*app_, "SET"));
    ASSERT_TRUE(app_->shoot.view);
    EXPECT_FALSE(app_->shoot.view->marking);
    EXPECT_EQ(app_->shoot.view->hit, (std::array<double, 2>{0, 0}));
    // A low hit: slower than the profile says; to the right: the truing turrets went back to 0.
    EXPECT_LT(app_->shoot.velocity_adjust_pct, 0);
    EXPECT_TRUE(app_->shoot.velocity_note);
    EXPECT_TRUE(app_->shoot.wind_note);
    EXPECT_EQ(app_->shoot.truing_elev, 0);
    EXPECT_EQ(app_->shoot.truing_wind, 0);
    ASSERT_TRUE(app_->shoot.toast);
    EXPECT_TRUE(app_->shoot.toast->text.starts_with("Trued · Truing logged (row "))
        << app_->shoot.toast->text;
}

TEST_F(ShootingViewTest, EscapeClosesAndForgetsZoomAndMarkButTheTurretsKeepTheDial) {
    Harness& h = harness_;
    app_->shoot.dial_mode = true;
    ImGui::GetIO().MousePos = ImVec2(640, 500);
    h.frame(*app_);
    h.shell.wheel = {1};
    h.frame(*app_);
    ASSERT_TRUE(h.click(*app_, "TRUING"));
    ASSERT_TRUE(app_->shoot.view->zoom && app_->shoot.view->marking);
    const api::ShootingView sv = geometry();
    const auto e = std::llround(sv.solution.elevation_rad / click());
    EXPECT_EQ(app_->shoot.dialed_elev, e);

    h.key(*app_, ImGuiKey_Escape);
    EXPECT_FALSE(app_->shoot.view);
    EXPECT_EQ(app_->shoot.dialed_elev, e);
    app_->shoot.view = ShootingViewState{};
    h.frame(*app_);
    EXPECT_FALSE(app_->shoot.view->zoom);
    EXPECT_FALSE(app_->shoot.view->marking);

    // The Close button closes too.
    ASSERT_TRUE(h.click(*app_, "Close"));
    EXPECT_FALSE(app_->shoot.view);
}

TEST_F(ShootingViewTest, RockerPutsTheSolutionOnOrOffTheTurretsAndClearsTheTruingClicks) {
    Harness& h = harness_;
    app_->shoot.dial_mode = true;
    h.frame(*app_);
    const api::ShootingView sv = geometry();
    const auto e = std::llround(sv.solution.elevation_rad / click());
    // The user turned the turret off the solution and set truing clicks.
    app_->shoot.dialed_elev = e + 3;
    app_->shoot.truing_elev = 4;
    app_->shoot.truing_wind = -2;
    h.frame(*app_);
    EXPECT_EQ(app_->shoot.dialed_elev, e + 3)
        << "Dial mode leaves the user's clicks while the solution stands";
    ASSERT_TRUE(h.click(*app_, "Dial"));
    EXPECT_EQ(app_->shoot.dialed_elev, e);
    EXPECT_EQ(app_->shoot.truing_elev, 0);
    EXPECT_EQ(app_->shoot.truing_wind, 0);

    app_->shoot.truing_elev = 4;
    ASSERT_TRUE(h.click(*app_, "Holdover"));
    EXPECT_FALSE(app_->shoot.dial_mode);
    EXPECT_EQ(app_->shoot.dialed_elev, 0);
    EXPECT_EQ(app_->shoot.dialed_wind, 0);
    EXPECT_FALSE(app_->shoot.last_auto_dial);
    EXPECT_EQ(app_->shoot.truing_elev, 0);
    ASSERT_TRUE(app_->shoot.view);
}

TEST_F(ShootingViewTest, TheWindWindowHoldsTheLeadInHoldoverAndLeavesItOutInDial) {
    Harness& h = harness_;
    app_->shoot.lead_position = 0.6;
    const api::ShootingView sv = geometry();
    const api::ViewDot& target = sv.dots[3];
    ASSERT_NE(target.lead_rad, 0);
    const double c = click();
    const auto reading = [&](double angle) {
        return "WIND " + api::turret_reading(std::llround(angle / c), c / 0.001);
    };
    ASSERT_NE(reading(target.windage_rad), reading(target.windage_rad + target.lead_rad));
    h.frame(*app_);
    EXPECT_TRUE(h.shows(reading(target.windage_rad + target.lead_rad)));
    app_->shoot.dial_mode = true;
    h.frame(*app_);
    EXPECT_TRUE(h.shows(reading(target.windage_rad)));
    EXPECT_TRUE(h.shows("ELEV " + api::turret_reading(std::llround(target.elevation_rad / c), c / 0.001)));
}

TEST_F(ShootingViewTest, WithoutASolutionOnlyTheMessageAndClose) {
    Harness& h = harness_;
    app_->shoot.distance_m = 0.5;
    h.frame(*app_);
    EXPECT_TRUE(h.shows("Distance is 0"));
    EXPECT_TRUE(h.shows("Close"));
    EXPECT_FALSE(h.shows("TRUING"));
    EXPECT_FALSE(h.shows("Dial"));

    app_->shoot.distance_m = 600;
    app_->form.muzzle_velocity = "";
    h.frame(*app_);
    EXPECT_TRUE(h.shows("This profile isn't complete yet."));
    EXPECT_FALSE(h.shows("TRUING"));
    ASSERT_TRUE(h.click(*app_, "Close"));
    EXPECT_FALSE(app_->shoot.view);
}

TEST_F(ShootingViewTest, TheToastShowsFor2Point4SecondsThenGoes) {
    Harness& h = harness_;
    h.frame(*app_);
    app_->shoot.toast = Toast{"Shot 3 logged", ImGui::GetTime()};
    h.frame(*app_);
    EXPECT_TRUE(h.shows("Shot 3 logged"));
    EXPECT_FALSE(h.shell.timed_repaints.empty());
    app_->shoot.toast->time_s = ImGui::GetTime() - 2.4;
    h.frame(*app_);
    EXPECT_FALSE(app_->shoot.toast);
    EXPECT_FALSE(h.shows("Shot 3 logged"));
}

TEST_F(ShootingViewTest, TheToastCoversNoReading) {
    // After SET the turret windows show the trued solution; the toast must leave them, and every other
    // reading and control, in view.
    Harness& h = harness_;
    app_->shoot.lead_position = 0.6;
    h.frame(*app_);
    const std::string text =
        "Trued · Truing logged (row 12) and a message long enough to wrap onto a second line of the toast";
    app_->shoot.toast = Toast{text, ImGui::GetTime()};
    h.frame(*app_);
    const auto* toast = h.find(text);
    ASSERT_NE(toast, nullptr);
    int readings = 0;
    for (const auto& item : h.items()) {
        // The panel itself and its marking area span the whole window.
        if (&item == toast || item.label == "Shooting View" || item.label == "shooting_view_reticle")
            continue;
        readings += item.label.starts_with("ELEV ") || item.label.starts_with("WIND ");
        const bool apart = item.max.x <= toast->min.x || toast->max.x <= item.min.x ||
                           item.max.y <= toast->min.y || toast->max.y <= item.min.y;
        EXPECT_TRUE(apart) << "the toast covers " << item.label;
    }
    EXPECT_EQ(readings, 5);  // both turret windows, their clicks lines and the wind-speed strip were checked
    EXPECT_LE(toast->max.y, 820);
}

// A minimised window has a height of 0: the automatic zoom divided by it and turned infinity into an
// integer. Every frame there must stay defined (the sanitizer build checks) and keep the view open.
TEST_F(ShootingViewTest, AMinimisedWindowDrawsWithoutFault) {
    Harness& h = harness_;
    app_->shoot.lead_position = 0.8;
    h.resize(ImVec2(1280, 0));
    h.frames(*app_, 2);
    ASSERT_TRUE(app_->shoot.view);
    EXPECT_TRUE(h.shows(fmt::format("{}×", geometry().zoom)));
    h.resize(ImVec2(1280, 820));
    h.frame(*app_);
    EXPECT_TRUE(app_->shoot.view);
}

// The marks kept from the last frame are the ones asked for afresh, whichever pattern, radius or scale came
// before.
TEST(ShootingViewReticle, KeptMarksAreTheFreshOnesForEachPatternRadiusAndScale) {
    const struct {
        unsigned builtin;
        double radius;
        double per_mil;
    } asked[] = {{0, 500, 40}, {0, 500, 40}, {1, 500, 40}, {0, 500, 40}, {0, 520, 40},
                 {0, 520, 41}, {0, 520, 41}, {5, 90, 12},  {0, 500, 40}};
    for (const auto& a : asked) {
        SCOPED_TRACE(::testing::Message() << a.builtin << " " << a.radius << " " << a.per_mil);
        const scope_kit::MarksSource source{nullptr, a.builtin};
        const auto fresh = shooting_view::weighted_marks(source, a.radius, a.per_mil);
        EXPECT_FALSE(fresh.empty());
        EXPECT_EQ(shooting_view::view_marks(source, a.radius, a.per_mil), fresh);
    }
}

TEST(ShootingViewZoom, TheFitKeepsTheLargestLeadWithinFortyPerCentOfTheWidth) {
    EXPECT_EQ(shooting_view::fitted_zoom(12, 0, 1280, 820), 12) << "no lead: the suggested zoom";
    // 0.38 × 1280 ÷ (2.5 × 0.01 × 820) = 23.7: the suggested 30 is cut to 23.
    EXPECT_EQ(shooting_view::fitted_zoom(30, 0.01, 1280, 820), 23);
    EXPECT_EQ(shooting_view::fitted_zoom(12, 0.01, 1280, 820), 12);
    EXPECT_EQ(shooting_view::fitted_zoom(30, 2, 1280, 820), 1) << "never below 1";
    // Height 0 counts as 1 point: a finite fit, no division by zero.
    EXPECT_EQ(shooting_view::fitted_zoom(12, 0.002, 1280, 0), 12);
    EXPECT_EQ(shooting_view::fitted_zoom(12, 0.002, 0, 0), 12);
}

TEST(ShootingViewZoom, ScrollingMultipliesBy1Point0015APoint) {
    EXPECT_NEAR(shooting_view::zoomed(std::nullopt, 10, 1, 100), 11.617, 0.001);
    EXPECT_NEAR(shooting_view::zoomed(10.0, 4, 1, -100), 8.608, 0.001) << "from the user's zoom when set";
    EXPECT_NEAR(shooting_view::zoomed(std::nullopt, 10, 1.5, 0), 15, 1e-12) << "a pinch multiplies";
    EXPECT_EQ(shooting_view::zoomed(30.0, 4, 1, 1000), 35);
    EXPECT_EQ(shooting_view::zoomed(2.0, 4, 1, -1000), 1);
    EXPECT_EQ(shooting_view::zoomed(2.0, 4, std::nan(""), 0), 2) << "a broken gesture changes nothing";

    const auto plain = shooting_view::zoom_input(std::vector<float>{1, 0.5f}, false);
    EXPECT_EQ(plain.factor, 1);
    EXPECT_EQ(plain.scroll_pt, 75);
    const auto ctrl = shooting_view::zoom_input(std::vector<float>{2}, true);
    EXPECT_NEAR(ctrl.factor, 1.1617, 0.0001);
    EXPECT_EQ(ctrl.scroll_pt, 0);
}

TEST(ShootingViewLayout, RangePanelsFollowTheRowsOrBecomeCompactLists) {
    const std::array<float, 7> apart{200, 220, 240, 260, 280, 300, 320};
    auto follow = shooting_view::range_layout(apart, 100);
    EXPECT_TRUE(follow.follow);
    EXPECT_EQ(follow.top, 163);
    EXPECT_EQ(follow.bottom, 337);
    EXPECT_EQ(follow.rows, apart);

    const std::array<float, 7> close{200, 210, 220, 230, 240, 250, 260};
    auto compact = shooting_view::range_layout(close, 163);
    EXPECT_FALSE(compact.follow);
    EXPECT_EQ(compact.top, 163);
    EXPECT_EQ(compact.bottom, 163 + 22 * 7 + 32);
    EXPECT_EQ(compact.rows[0], 163 + 26 + 11);
    EXPECT_EQ(compact.rows[6], 163 + 26 + 6.5f * 22);

    // Rows too near the top limit are listed too.
    EXPECT_FALSE(shooting_view::range_layout(apart, 170).follow);
}

TEST(ShootingViewLayout, DistancesAndZoomTexts) {
    EXPECT_EQ(shooting_view::distance_text(100), "100");
    EXPECT_EQ(shooting_view::distance_text(99.5), "99.5");
    EXPECT_EQ(shooting_view::distance_text(99.96), "100");
    EXPECT_EQ(shooting_view::zoom_text(12), "12×");
    EXPECT_EQ(shooting_view::zoom_text(11.617), "11.6×");
    EXPECT_EQ(shooting_view::zoom_text(1.02), "1×");
}

}  // namespace
}  // namespace vesk::ui
