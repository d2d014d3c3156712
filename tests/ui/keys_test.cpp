// The window driven by the keyboard alone, headless: Tab through both panes, Enter and Space on buttons,
// the arrows on sliders, selectors and turrets, the shortcuts, Escape, and the focus ring's colours.
#include "ui/platform/keys.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/i18n.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/theme.h"

namespace vesk::ui {
namespace {

using testing::Harness;
using namespace platform;

// Sends keys to a headless App and reads their effect from the App's state, from the focused label
// or from ImGui's navigation context. The fixture builds a new App in its own temporary home for
// each test, so tests don't see one another's changes. A typical test brings a control into focus
// with tab_to, presses a key and checks the state. Within a loop the cases share that App, so
// steps are measured as differences from the value just before the key.
constexpr Modifiers kCtrl{true, false, false, false};
// The first flag of Modifiers is Ctrl and the second is Shift; the other two stay false in these
// tests.
constexpr Modifiers kCtrlShift{true, true, false, false};
constexpr Modifiers kShift{false, true, false, false};

class KeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        api::set_language("en");
        auto opened =
            Session::open_in(app_dir::Found{home_, app_dir::kFromLauncher}, "VeskBallisticTest-keys");
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, h_.shell);
        ASSERT_TRUE(app_->session.store);
        // The form has to convert to a valid profile before a test starts.
        ASSERT_TRUE(app_->form.to_profile().has_value());
        h_.frames(*app_, 2);
    }
    void TearDown() override {
        app_.reset();
        // The language is set apart from the App, so destroying the App wouldn't bring it back to
        // English for the tests that follow.
        api::set_language("en");
    }

    void press(int key, Modifiers mods = {}) { h_.press(*app_, key, mods); }

    [[nodiscard]] std::string focused() const { return h_.focused_label(); }

    // Presses Tab until the item labelled `label` has the focus; false when a whole round went by.
    [[nodiscard]] bool tab_to(std::string_view label) { return h_.tab_to(*app_, label).has_value(); }

    // The labels Tab reaches in one round from the first stop, in order.
    [[nodiscard]] std::vector<std::string> round() {
        std::vector<std::string> seen;
        for (int i = 0; i < 200; ++i) {
            press(kKeyTab);
            const std::string now = focused();
            // The round is closed by label here, so it relies on the first stop's label not
            // occurring again further on. The repeated stop isn't recorded.
            if (!seen.empty() && now == seen.front()) break;
            seen.push_back(now);
        }
        return seen;
    }

    ::vesk::test::TempDir scratch_;
    const std::filesystem::path& home_ = scratch_.path();
    Harness h_;
    // Declared last, so it is destroyed first, while the harness and the temporary directory are
    // still there.
    std::unique_ptr<App> app_;
};

// Gives -1 for a label that Tab didn't reach. Callers check for that before comparing places,
// since -1 would otherwise pass as coming before everything.
std::ptrdiff_t place(const std::vector<std::string>& order, std::string_view label) {
    const auto found = std::find(order.begin(), order.end(), label);
    return found == order.end() ? -1 : found - order.begin();
}

TEST_F(KeysTest, TabWalksTheSetPaneThenTheShootPaneThenTheHeader) {
    const std::vector<std::string> order = round();
    const auto save = place(order, "Save");
    const auto distance = place(order, "distance");
    const auto lead = place(order, "lead slider");
    const auto elev = place(order, "elev_turret");
    const auto dope = place(order, "Dope");
    const auto logo = place(order, "logo");
    ASSERT_GE(save, 0);
    ASSERT_GE(distance, 0);
    ASSERT_GE(lead, 0);
    ASSERT_GE(elev, 0);
    ASSERT_GE(dope, 0);
    ASSERT_GE(logo, 0);
    EXPECT_LT(save, distance);
    EXPECT_LT(distance, lead);
    EXPECT_LT(lead, elev);
    EXPECT_LT(elev, dope);
    EXPECT_LT(dope, logo);
    // Needs no check of its own for a missing button: the -1 would not be greater than the logo's
    // place.
    EXPECT_GT(place(order, "Zozuvidez"), logo);  // the theme button, right of the logo
    EXPECT_GE(place(order, "profile"), 0);       // the toolkit's own combo

    // Shift+Tab walks back.
    ASSERT_TRUE(tab_to("distance"));
    press(kKeyTab, kShift);
    // With Save found before it, distance is at least 1, so the index one lower exists.
    EXPECT_EQ(focused(), order[static_cast<std::size_t>(distance - 1)]);
}

TEST_F(KeysTest, TabReachesEachFieldBeforeItsUnitButton) {
    // Every unit button of both panes, on each tab of the Set screen, and of the bullet-model pop-up comes
    // right after the field to its left on the same row.
    int units = 0;
    for (const char* tab : {"Rifle", "Bullet", "Conditions", "bullet model"}) {
        SCOPED_TRACE(tab);
        if (std::string_view(tab) == "bullet model") {
            // The pop-up is the last of the four, so nothing has to close it before another tab is
            // clicked.
            app_->open_new_model();
        } else {
            ASSERT_TRUE(h_.click(*app_, tab));
        }
        h_.frames(*app_, 2);
        struct Stop {
            std::string label;
            ImRect box;
        };
        std::vector<Stop> stops;
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int i = 0; i < 200; ++i) {
            press(kKeyTab);
            // Without a focused window there is no rectangle to read, so this press adds no stop.
            if (g.NavWindow == nullptr) continue;
            // ImGui keeps the focused item's rectangle relative to its window. Turned into screen
            // coordinates, stops from different child windows can be compared; index 0 is the main
            // navigation layer.
            const ImRect box = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[0]);
            // The round is closed by position and not by label, so a label that occurs twice
            // doesn't cut it short.
            if (!stops.empty() && stops.front().box.Min.x == box.Min.x &&
                stops.front().box.Min.y == box.Min.y) {
                break;
            }
            stops.push_back({focused(), box});
        }
        // Starts at 1, because a unit button is judged against the stop before it.
        for (std::size_t i = 1; i < stops.size(); ++i) {
            if (!stops[i].label.starts_with("unit ")) continue;
            ++units;
            const ImRect& unit = stops[i].box;
            const ImRect& before = stops[i - 1].box;
            // The field may reach at most one pixel into the button: with the button starting at
            // 200, a field ending at 201 passes and one ending at 202 fails.
            EXPECT_LE(before.Max.x, unit.Min.x + 1) << stops[i - 1].label << " then " << stops[i].label;
            // On the same row means that the vertical spans overlap. Spans of 100 to 130 and 104
            // to 126 do; 100 to 130 and 130 to 160 merely touch and fail.
            EXPECT_TRUE(before.Min.y < unit.Max.y && unit.Min.y < before.Max.y)
                << stops[i - 1].label << " then " << stops[i].label;
        }
    }
    // Without a minimum the test would pass if no label began with the unit prefix and nothing had
    // been compared.
    EXPECT_GE(units, 8);
}

TEST_F(KeysTest, TabReachesAFieldBelowTheSetPaneAndBringsItIntoView) {
    // The Rifle tab's last field lies below the pane at this height; the round reaches it all the same.
    h_.resize(ImVec2(1280, 640));
    h_.frames(*app_, 2);
    const auto* profile_block = h_.find("profile");
    ASSERT_NE(profile_block, nullptr);
    const auto* hidden = h_.find("Click value");
    // The field may be missing from the harness or lie below the profile block; both mean out of
    // view. The message dereferences hidden only after a failure, which needs it to be non-null.
    ASSERT_TRUE(hidden == nullptr || hidden->min.y > profile_block->min.y) << hidden->min.y;
    ASSERT_TRUE(tab_to("Click value"));
    h_.frame(*app_);
    // Looked up again after a frame, because bringing the field into view changes where it is
    // drawn.
    const auto* field = h_.find("Click value");
    ASSERT_NE(field, nullptr);
    EXPECT_LT(field->max.y, h_.find("profile")->min.y);  // above the profile block under the tab's body
    EXPECT_TRUE(text_editing());
}

TEST_F(KeysTest, TabIntoANumberFieldEditsItAndTabOutCommitsIt) {
    ASSERT_TRUE(tab_to("distance"));
    h_.frame(*app_);
    EXPECT_TRUE(text_editing());
    // Select all, then type over it.
    // Reached by Tab, the field starts with all its text selected, so typing replaces it.
    h_.input.push(input::Text{"300"});
    h_.settle(*app_);
    ASSERT_TRUE(text_editing());
    press(kKeyTab);
    EXPECT_FALSE(focused() == "distance");
    // The field takes yards and the state holds metres, so 300 becomes 300 × 0.9144 = 274.32.
    EXPECT_NEAR(app_->shoot.distance_m, 300 * 0.9144, 1e-9);
}

TEST_F(KeysTest, EnterAndSpacePressTheFocusedButton) {
    ASSERT_TRUE(tab_to("Log Shot"));
    press(kKeyEnter);
    ASSERT_TRUE(app_->shoot.toast.has_value());
    // The number is 1 because the test has its own temporary home, with no shots logged earlier.
    EXPECT_EQ(app_->shoot.toast->text, "Shot 1 logged");
    ASSERT_TRUE(tab_to("Dope"));
    press(kKeySpace);
    EXPECT_TRUE(app_->dope.has_value());
}

TEST_F(KeysTest, ArrowsStepTheFocusedControlOneClickAPressAndPageKeysTen) {
    struct Case {
        const char* label;
        int key;
        double expected_change;
        double (*read)(const App&);
    };
    // The readers convert to double so that integer clicks and fractional sliders fit one function
    // type in the table.
    const auto elev = [](const App& a) { return static_cast<double>(a.shoot.dialed_elev); };
    const auto wind = [](const App& a) { return static_cast<double>(a.shoot.dialed_wind); };
    const auto lead = [](const App& a) { return a.shoot.lead_position; };
    const auto velocity = [](const App& a) { return a.shoot.velocity_adjust_pct; };
    const auto yards = [](const App& a) { return a.shoot.distance_m / 0.9144; };
    const auto direction = [](const App& a) { return a.shoot.wind_from_deg; };
    // The changes are in the unit of the reader. A page key moves ten arrow steps: 0.5 and 5 for
    // the velocity, 5 and 50 yards for the distance, 1 and 10 clicks for the turrets.
    const Case cases[] = {
        {"elev_turret", kKeyUp, 1, elev},
        {"elev_turret", kKeyDown, -1, elev},
        {"elev_turret", kKeyPageUp, 10, elev},
        {"wind_turret", kKeyRight, 1, wind},
        {"wind_turret", kKeyPageDown, -10, wind},
        {"lead slider", kKeyRight, 0.05, lead},
        {"lead slider", kKeyLeft, -0.05, lead},
        {"velocity slider", kKeyRight, 0.5, velocity},
        {"velocity slider", kKeyPageDown, -5, velocity},
        {"distance slider", kKeyRight, 5, yards},
        {"distance slider", kKeyPageUp, 50, yards},
        {"wind compass", kKeyRight, 1, direction},
        {"wind compass", kKeyLeft, -1, direction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.label << " key " << c.key);
        ASSERT_TRUE(tab_to(c.label));
        // Read after tab_to and right before the key, so neither the way to the control nor an
        // earlier case counts towards the change.
        const double before = c.read(*app_);
        press(c.key);
        EXPECT_NEAR(c.read(*app_) - before, c.expected_change, 1e-6);
        EXPECT_EQ(focused(), c.label);  // the arrow didn't move the focus away
    }
}

TEST_F(KeysTest, ArrowsMoveASegmentedControlAndTheRocker) {
    // From Rifle, Right gives Bullet, then Conditions, and a third press changes nothing. The
    // single Left back to Bullet shows that the surplus press wasn't stored up.
    ASSERT_TRUE(tab_to("Rifle"));
    press(kKeyRight);
    EXPECT_EQ(app_->set.tab, SetTab::Bullet);
    EXPECT_EQ(focused(), "Bullet");
    press(kKeyRight);
    press(kKeyRight);  // stays on the last one
    EXPECT_EQ(app_->set.tab, SetTab::Conditions);
    press(kKeyLeft);
    EXPECT_EQ(app_->set.tab, SetTab::Bullet);

    ASSERT_FALSE(app_->shoot.dial_mode);
    // With dial_mode false, Holdover is the chosen side. Left has to change the mode and carry the
    // focus to Dial, without Enter.
    ASSERT_TRUE(tab_to("Holdover"));
    press(kKeyLeft);
    EXPECT_TRUE(app_->shoot.dial_mode);
    EXPECT_EQ(focused(), "Dial");
    press(kKeyRight);
    EXPECT_FALSE(app_->shoot.dial_mode);
}

TEST_F(KeysTest, ShortcutsOpenTheirScreensAndEscapeClosesThem) {
    press(kKeyS, kCtrlShift);
    // An optional that holds a value marks its screen as open; Escape has to empty it. The same
    // goes for new_profile_name and dope below.
    ASSERT_TRUE(app_->set.save_as_name.has_value());
    // A modal's keys are its own: the main view's shortcuts wait.
    press(kKeyN, kCtrl);
    EXPECT_FALSE(app_->set.new_profile_name.has_value());
    press(kKeyEscape);
    EXPECT_FALSE(app_->set.save_as_name.has_value());

    press(kKeyN, kCtrl);
    ASSERT_TRUE(app_->set.new_profile_name.has_value());
    press(kKeyEscape);
    EXPECT_FALSE(app_->set.new_profile_name.has_value());

    press(kKeyF1);
    ASSERT_TRUE(app_->set.drag_help_open);
    press(kKeyEscape);
    EXPECT_FALSE(app_->set.drag_help_open);

    press(kKeyD, kCtrl);
    ASSERT_TRUE(app_->dope.has_value());
    press(kKeyEscape);
    EXPECT_FALSE(app_->dope.has_value());

    // Without Ctrl the letters are no shortcuts.
    press(kKeyD);
    press(kKeyN);
    EXPECT_FALSE(app_->dope.has_value());
    EXPECT_FALSE(app_->set.new_profile_name.has_value());
}

TEST_F(KeysTest, CtrlSSavesTheFormEvenWhileAFieldIsBeingEdited) {
    ASSERT_TRUE(tab_to("Name"));
    h_.frame(*app_);
    ASSERT_TRUE(text_editing());
    h_.input.push(input::Text{"X"});
    h_.settle(*app_);
    // Taken after the typed X has settled, so the later comparison shows any letter that the
    // shortcut itself added.
    const std::string typed = app_->form.rifle_name;
    ASSERT_TRUE(app_->form_changed());
    press(kKeyS, kCtrl);
    EXPECT_FALSE(app_->form_changed());
    EXPECT_EQ(app_->form.rifle_name, typed);  // the shortcut typed nothing
    // Saving must not end the edit: the field still has the text cursor afterwards.
    EXPECT_TRUE(text_editing());
}

TEST_F(KeysTest, TabStaysInsideAnOpenModal) {
    press(kKeyS, kCtrlShift);
    ASSERT_TRUE(app_->set.save_as_name.has_value());
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < 8; ++i) {
        press(kKeyTab);
        ASSERT_NE(g.NavWindow, nullptr);
        // The root window's name is tested, because a focused child window carries a name of its
        // own.
        EXPECT_EQ(std::string(g.NavWindow->RootWindow->Name).find("##main"), std::string::npos)
            << g.NavWindow->Name;
    }
    EXPECT_TRUE(app_->set.save_as_name.has_value());
}

// WCAG 2 relative luminance and contrast ratio of two 0xRRGGBB colours.
double luminance(std::uint32_t rgb) {
    const auto channel = [](std::uint32_t c) {
        const double v = static_cast<double>(c) / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white gives 1 and black gives 0.
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
           0.0722 * channel(rgb & 0xFF);
}
double contrast(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. Black and
    // white give 1.05 / 0.05 = 21, two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(KeysTest, TheFocusRingStandsOutInEveryTheme) {
    for (const theme::Palette& row : theme::palettes()) {
        SCOPED_TRACE(std::string(row.key));
        theme::set_theme(row.key);
        const ImVec4 ring = ImGui::GetStyle().Colors[ImGuiCol_NavHighlight];
        // The contrast below is computed from the colour alone, which holds just for an opaque
        // ring; a translucent one would blend with what lies behind it.
        EXPECT_EQ(ring.w, 1.0f);
        // Packs ImGui's 0 to 1 floats into the 0xRRGGBB form of the palette, rounding to the
        // nearest byte: 0.5 gives 127.5 and so 128.
        const auto to_rgb = [](const ImVec4& c) {
            const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
            return (byte(c.x) << 16) | (byte(c.y) << 8) | byte(c.z);
        };
        for (const theme::Slot behind : {theme::Slot::bg, theme::Slot::panel}) {
            // WCAG asks for at least 3 to 1 for parts of an interface that aren't text, such as a
            // focus ring.
            EXPECT_GE(contrast(to_rgb(ring), row[behind]), 3.0);
        }
    }
    // The theme is set outside the App, so it would otherwise stay on the last palette for the
    // tests that follow.
    theme::set_theme("ballistic");
}

}  // namespace
}  // namespace vesk::ui
