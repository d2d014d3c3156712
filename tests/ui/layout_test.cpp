// Every screen in every language at the window sizes people use: no labelled item leaves the window or runs
// into a sibling, and the firing solution stays in view without scrolling. Drawn headless from the items'
// rectangles the screens register.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "api/i18n.h"
#include "api/strings.h"
#include "harness.h"
#include "layout_check.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/shoot_screen_controls.h"
#include "ui/shoot_screen_scope.h"
#include "ui/shooting_view.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using ::vesk::test::TempDir;

enum class View { Rifle, Bullet, Conditions, Storage, Profiles, Model, Reticles, ShootingView };

constexpr std::array kViews{View::Rifle,    View::Bullet, View::Conditions, View::Storage,
                            View::Profiles, View::Model,  View::Reticles,   View::ShootingView};

std::string_view name_of(View view) {
    switch (view) {
        case View::Rifle:
            return "Shoot + Rifle";
        case View::Bullet:
            return "Shoot + Bullet";
        case View::Conditions:
            return "Shoot + Conditions";
        case View::Storage:
            return "Storage pop-up";
        case View::Profiles:
            return "Profiles pop-up";
        case View::Model:
            return "bullet-model pop-up";
        case View::Reticles:
            return "Reticles screen";
        case View::ShootingView:
            return "Shooting View";
    }
    return "";
}

void show(App& app, View view) {
    app.popup = Popup::None;
    app.model_draft.reset();
    app.reticle_editor.reset();
    app.shoot.view.reset();
    app.set.tab = SetTab::Rifle;
    switch (view) {
        case View::Rifle:
            break;
        case View::Bullet:
            app.set.tab = SetTab::Bullet;
            break;
        case View::Conditions:
            app.set.tab = SetTab::Conditions;
            break;
        case View::Storage:
            app.popup = Popup::Storage;
            break;
        case View::Profiles:
            app.popup = Popup::Profiles;
            break;
        case View::Model:
            app.open_new_model();
            break;
        case View::Reticles:
            app.reticle_editor.emplace();
            break;
        case View::ShootingView:
            app.shoot.view = ShootingViewState{};
            break;
    }
}

const std::array kSizes{ImVec2(900, 640), ImVec2(1280, 820), ImVec2(1920, 1080)};

// One pass over the matrix at one scale: each language at each size in every view, the theme turning
// over from case to case so that all four are drawn.
void check_matrix(float pixels_per_point) {
    TempDir home;
    Harness harness(ImVec2(1280, 820), pixels_per_point);
    auto opened =
        Session::open_in(app_dir::Found{home.path(), app_dir::kFromLauncher}, "VeskBallisticTest-layout");
    ASSERT_TRUE(opened.has_value());
    auto app = app::create(std::move(*opened), std::vector<std::string>{"vesk-ballistic"}, harness.shell);
    ASSERT_TRUE(app->form.to_profile().has_value());
    // A long shot with wind: the read-outs carry their widest numbers.
    app->shoot.distance_m = 457.2;
    app->shoot.wind_speed_mps = 4.4704;
    std::size_t turn = 0;
    for (const api::Language& language : api::languages()) {
        api::set_language(language.code);
        for (const ImVec2 size : kSizes) {
            harness.resize(size);
            for (const View view : kViews) {
                theme::set_theme(theme::palettes()[turn++ % theme::palettes().size()].key);
                show(*app, view);
                harness.frames(*app, 3);
                const std::string where = fmt::format("{} at {}x{} ({}x) in {}", name_of(view), size.x,
                                                      size.y, pixels_per_point, language.code);
                for (const std::string& fault : testing::layout_faults(harness.items(), size)) {
                    ADD_FAILURE() << where << ": " << fault;
                }
                // The firing solution without scrolling; at 1280 x 820 the whole summary too.
                if (view == View::Rifle && size.x <= 1280) {
                    std::vector<std::string_view> solution{"Elevation: ", "Windage: "};
                    if (size.x == 1280) solution.insert(solution.end(), {"Drop: ", "Drift: ", "Mach"});
                    for (const std::string_view shown : solution) {
                        EXPECT_TRUE(testing::in_view(harness.items(), shown, size)) << where << ": " << shown;
                    }
                }
            }
        }
    }
    api::set_language("en");
    theme::set_theme("ballistic");
}

TEST(Layout, EveryLanguageFitsEveryWindowSizeAtOnePixelPerPoint) {
    check_matrix(1);
}

TEST(Layout, EveryLanguageFitsEveryWindowSizeAtTwoPixelsPerPoint) {
    check_matrix(2);
}

// The whole text shown on hover over the item labelled `label`: the pointer rests on its middle until the
// hover text is drawn and shown.
void hover(Harness& harness, App& app, std::string_view label) {
    const auto* item = harness.find(label);
    ASSERT_NE(item, nullptr) << label;
    harness.input.push(platform::input::Move{
        ImVec2((item->min.x + std::min(item->max.x, 200.0f)) / 2, (item->min.y + item->max.y) / 2)});
    harness.frame(app);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1;
    harness.frames(app, 3);
    io.DeltaTime = 1.0f / 60.0f;
}

// Long texts stay on the window in every language: the status line's whole text on hover, the problem lines
// under the Set tabs (cut with "…", whole on hover), and the hints of empty fields (shrunk, then cut).
TEST(Layout, LongTextsAndTheirHoverTextsStayOnTheWindowInEveryLanguage) {
    TempDir home;
    Harness harness(ImVec2(900, 640), 1);
    auto opened =
        Session::open_in(app_dir::Found{home.path(), app_dir::kFromLauncher}, "VeskBallisticTest-layout");
    ASSERT_TRUE(opened.has_value());
    auto app = app::create(std::move(*opened), std::vector<std::string>{"vesk-ballistic"}, harness.shell);
    std::string saved = "Saved";
    for (int i = 0; i < 13; ++i)
        saved += fmt::format(" Tikka T3x Tac A1 .308 Winchester long range ({}),", i + 2);
    const std::vector<std::string> problems{
        "The custom drag curve needs at least two points, with Mach rising from row to row and every Cd more "
        "than 0",
        "Powder sensitivity must be from -182.2689 to 182.2689 feet per second per degree Fahrenheit",
        "Muzzle velocity must be more than 0 and at most 32808.399 feet per second",
        "Zero distance 2400 yards is beyond the bullet's reach"};
    const std::string& longest = problems.front();
    for (const api::Language& language : api::languages()) {
        api::set_language(language.code);
        for (const ImVec2 size : {ImVec2(900, 640), ImVec2(1280, 820)}) {
            harness.resize(size);
            for (const View view : {View::Rifle, View::Bullet, View::Conditions}) {
                show(*app, view);
                // Every field empty, so that every hint shows.
                app->form = api::ProfileForm::blank("");
                app->form_problems = problems;
                app->status = saved;
                app->status_is_error = false;
                harness.frames(*app, 3);
                const std::string where =
                    fmt::format("{} at {}x{} in {}", name_of(view), size.x, size.y, language.code);
                for (const std::string& fault : testing::layout_faults(harness.items(), size)) {
                    ADD_FAILURE() << where << ": " << fault;
                }
                EXPECT_TRUE(std::ranges::any_of(
                    harness.items(),
                    [](const platform::LabelledItem& item) { return item.label.starts_with("hint "); }))
                    << where << ": no hint drawn";
                for (const std::string& label : {std::string("status"), "• " + longest}) {
                    hover(harness, *app, label);
                    EXPECT_TRUE(harness.shows("hover text"))
                        << where << ": nothing shown on hover over " << label;
                    for (const std::string& fault : testing::layout_faults(harness.items(), size)) {
                        ADD_FAILURE() << where << ", hovering " << label << ": " << fault;
                    }
                }
                harness.input.push(platform::input::Move{ImVec2(-100, -100)});
            }
        }
    }
    api::set_language("en");
}

// Mended: in Russian and Romanian the "Log Shot" caption shrank inside its 110-point button (to 9 points in
// Romanian); the button now widens so the caption keeps its size, and the row stays inside the window.
TEST(Layout, TheLogShotCaptionKeepsAReadableSizeInEveryLanguage) {
    TempDir home;
    Harness harness(ImVec2(900, 640), 1);
    auto opened =
        Session::open_in(app_dir::Found{home.path(), app_dir::kFromLauncher}, "VeskBallisticTest-layout");
    ASSERT_TRUE(opened.has_value());
    auto app = app::create(std::move(*opened), std::vector<std::string>{"vesk-ballistic"}, harness.shell);
    for (const std::string_view code : {"ru", "ro", "en", "de", "hu"}) {
        api::set_language(code);
        for (const ImVec2 size : kSizes) {
            harness.resize(size);
            show(*app, View::Rifle);
            harness.frames(*app, 3);
            const auto* button = harness.find("Log Shot");
            ASSERT_NE(button, nullptr) << code;
            const float natural = theme::text_size(15, api::tr("Log Shot")).x;
            const float room = button->max.x - button->min.x - shoot_screen::kFlatCaptionMargin;
            // The row has the room at these sizes: the caption keeps its full 15 points, well above the
            // kit's floor of 11.
            EXPECT_EQ(shoot_screen::flat_caption_size(natural, room), 15.0f)
                << code << " at " << size.x << "x" << size.y;
            const auto* dope = harness.find("Dope");
            ASSERT_NE(dope, nullptr) << code;
            EXPECT_GE(button->min.x, dope->max.x + shoot_screen::kRowButtonGap - 1e-3f) << code;
            for (const std::string& fault : testing::layout_faults(harness.items(), size)) {
                ADD_FAILURE() << code << " at " << size.x << "x" << size.y << ": " << fault;
            }
        }
    }
    api::set_language("en");
}

// Mended: at 900 x 640 the Dial/Holdover rocker covered the WIND window's clicks line, and the French and
// Portuguese ELEV clicks line ("275 clics vers le haut") was wider than its window. Each clicks line is now
// labelled and lies inside its window, in every language, at a long shot with wind from the side; the layout
// check sees a child pane drawn over the view's own readings. Mended too: the rocker and the marking hint
// covered the right range panel's top rows; they now end left of it.
TEST(Layout, TheShootingViewsClicksLinesStayInTheirWindows) {
    TempDir home;
    Harness harness(ImVec2(900, 640), 1);
    auto opened =
        Session::open_in(app_dir::Found{home.path(), app_dir::kFromLauncher}, "VeskBallisticTest-layout");
    ASSERT_TRUE(opened.has_value());
    auto app = app::create(std::move(*opened), std::vector<std::string>{"vesk-ballistic"}, harness.shell);
    app->shoot.distance_m = 1000;
    app->shoot.wind_speed_mps = 8;
    for (const api::Language& language : api::languages()) {
        api::set_language(language.code);
        for (const ImVec2 size : kSizes) {
            harness.resize(size);
            show(*app, View::ShootingView);
            harness.frames(*app, 3);
            const std::string where = fmt::format("{} at {}x{}", language.code, size.x, size.y);
            for (const std::string_view title : {"ELEV", "WIND"}) {
                const platform::LabelledItem* window = nullptr;
                std::vector<const platform::LabelledItem*> lines;
                for (const auto& item : harness.items()) {
                    if (item.label.starts_with(std::string(title) + " clicks ")) lines.push_back(&item);
                    if (window == nullptr && item.label.starts_with(std::string(title) + " ") &&
                        !item.label.starts_with(std::string(title) + " clicks ")) {
                        window = &item;
                    }
                }
                ASSERT_NE(window, nullptr) << where << ": " << title;
                ASSERT_FALSE(lines.empty()) << where << ": no clicks line under " << title;
                for (const auto* line : lines) {
                    EXPECT_TRUE(testing::contains(window->min, window->max, *line))
                        << where << ": " << testing::describe(*line) << " leaves "
                        << testing::describe(*window);
                }
            }
            for (const std::string& fault : testing::layout_faults(harness.items(), size)) {
                ADD_FAILURE() << where << ": " << fault;
            }
            // Marking a hit at the lowest zoom: the range panels are short lists from the top limit, and
            // the hint comes under the rocker; neither rocker nor hint covers a range panel.
            app->shoot.view->zoom = 1;
            app->shoot.view->marking = true;
            harness.frames(*app, 3);
            for (const std::string& fault : testing::layout_faults(harness.items(), size)) {
                ADD_FAILURE() << where << ", marking at zoom 1: " << fault;
            }
        }
    }
    api::set_language("en");
}

// A clicks line too wide for its window shrinks to the floor and then goes on two lines at it.
TEST(Layout, AClicksLineShrinksThenWraps) {
    // Every character 6 points wide at 11 points.
    const auto width = [](std::string_view text, float size) {
        return static_cast<float>(api::code_points(text)) * 6 * size / 11;
    };
    const auto fits = shooting_view::clicks_lines("41 clicks right", 104, width);
    EXPECT_EQ(fits.size, shooting_view::kClicksSize);
    EXPECT_EQ(fits.lines, std::vector<std::string>{"41 clicks right"});
    const auto shrunk = shooting_view::clicks_lines("275 clicks upward", 96, width);  // 102 wide at 11
    EXPECT_LT(shrunk.size, shooting_view::kClicksSize);
    EXPECT_GE(shrunk.size, shooting_view::kClicksFloor);
    EXPECT_EQ(shrunk.lines.size(), 1u);
    const auto wrapped = shooting_view::clicks_lines("275 cliques para cima", 70, width);
    EXPECT_EQ(wrapped.size, shooting_view::kClicksFloor);
    EXPECT_EQ(wrapped.lines, (std::vector<std::string>{"275 cliques", "para cima"}));
    for (const std::string& line : wrapped.lines) EXPECT_LE(width(line, wrapped.size), 70);
}

// The check itself: it finds an item off the window and two siblings on top of each other, and leaves
// nested items, items of different windows and items scrolled out of a scrolling pane alone.
TEST(Layout, TheCheckFindsWhatItShould) {
    using platform::LabelHost;
    using platform::LabelledItem;
    const LabelHost pane{1, ImVec2(0, 0), ImVec2(900, 640), false};
    const LabelHost scroll{2, ImVec2(0, 100), ImVec2(900, 640), true};
    const LabelHost popup{3, ImVec2(200, 100), ImVec2(700, 540), false};
    const LabelHost child{4, ImVec2(584, 60), ImVec2(884, 114), false, pane.id};
    const LabelHost scrolled{5, ImVec2(584, 60), ImVec2(884, 114), true, pane.id};
    struct Case {
        std::vector<LabelledItem> items;
        std::size_t faults;
    };
    const std::vector<Case> cases{
        {{{"a", ImVec2(10, 10), ImVec2(100, 40), pane}}, 0},
        {{{"a", ImVec2(850, 10), ImVec2(950, 40), pane}}, 1},      // off the right
        {{{"a", ImVec2(10, 600), ImVec2(100, 700), pane}}, 1},     // below the window
        {{{"a", ImVec2(10, 600), ImVec2(100, 700), scroll}}, 0},   // scrolled
        {{{"a", ImVec2(-20, 600), ImVec2(100, 700), scroll}}, 1},  // cut at the side
        {{{"a", ImVec2(10, 10), ImVec2(100, 40), pane}, {"b", ImVec2(50, 20), ImVec2(150, 60), pane}}, 1},
        {{{"a", ImVec2(200, 100), ImVec2(300, 140), pane}, {"b", ImVec2(250, 110), ImVec2(350, 150), popup}},
         0},
        {{{"a", ImVec2(10, 10), ImVec2(100, 40), pane}, {"b", ImVec2(20, 20), ImVec2(90, 30), pane}}, 0},
        {{{"a", ImVec2(10, 10), ImVec2(100, 40), pane}, {"b", ImVec2(96, 10), ImVec2(150, 40), pane}}, 0},
        {{{"a", ImVec2(210, 110), ImVec2(720, 140), popup}}, 1},  // past its pop-up's edge
        // A child pane's item drawn over an item of the window the child lies in, and what it leaves alone:
        // items it holds wholly, items of other windows, the part of an item scrolled out of the child.
        {{{"a", ImVec2(500, 30), ImVec2(610, 90), pane}, {"b", ImVec2(585, 66), ImVec2(735, 114), child}}, 1},
        {{{"a", ImVec2(500, 10), ImVec2(900, 200), pane}, {"b", ImVec2(585, 66), ImVec2(735, 114), child}},
         0},
        {{{"a", ImVec2(590, 100), ImVec2(690, 130), popup}, {"b", ImVec2(585, 66), ImVec2(735, 114), child}},
         0},
        {{{"a", ImVec2(500, 20), ImVec2(610, 55), pane}, {"b", ImVec2(585, 20), ImVec2(735, 114), scrolled}},
         0},
        {{{"a", ImVec2(200, 110), ImVec2(720, 140), popup}}, 1},  // from its pop-up's edge past the other
        {{{"a", ImVec2(200, 100), ImVec2(700, 540), popup}}, 0},  // the pop-up labelled as a whole
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(testing::layout_faults(cases[i].items, ImVec2(900, 640)).size(), cases[i].faults) << i;
    }
}

}  // namespace
}  // namespace vesk::ui
