// The pop-ups, the Shooting View and the reticle editor driven by the keyboard alone, headless: Tab walks
// every labelled control of the open one in reading order and stays inside it, Enter presses, Escape
// closes as Cancel does, and F1 opens the help of the pane the keyboard is in.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "api/i18n.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/about.h"
#include "ui/app.h"
#include "ui/platform/keys.h"

namespace vesk::ui {
namespace {

using testing::Harness;
using namespace platform;

// Opens the app's pop-ups on a headless harness, walks them with Tab and checks what Enter,
// Escape, the arrows and F1 do to the App's state. A table of entries says how a pop-up is opened,
// how to tell that it is open and which labels Tab should meet, and pop_up fetches an entry by
// name. The tests put the state in place, run a few frames so that the pop-up is drawn, and then
// send keys. One App serves a whole loop of cases, so a pass closes what it opened before the next
// one starts.
class KeysPopupsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        api::set_language("en");
        auto opened =
            Session::open_in(app_dir::Found{home_, app_dir::kFromLauncher}, "VeskBallisticTest-keys-popups");
        // GoogleTest skips the test body after a fatal failure in SetUp, so the tests use app_
        // without a null check.
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, h_.shell);
        ASSERT_TRUE(app_->session.store);
        h_.resize(ImVec2(1280, 1500));
        h_.frames(*app_, 2);
    }
    void TearDown() override {
        // The App goes before the shell it was created with, which belongs to h_, and before the
        // temporary directory that holds its session.
        app_.reset();
        api::set_language("en");
    }

    void press(int key, Modifiers mods = {}) { h_.press(*app_, key, mods); }
    [[nodiscard]] std::string focused() const { return h_.focused_label(); }
    // Tests has_value and not the number of presses, so a label reached in zero presses still
    // counts as found.
    [[nodiscard]] bool tab_to(std::string_view label) { return h_.tab_to(*app_, label).has_value(); }

    // The labels Tab reaches in one round, in order, and whether every stop lay outside the main view.
    struct Round {
        std::vector<std::string> labels;
        bool inside = true;
    };
    // Stops when the focus is back on the id that the first press reached. Ids are compared and
    // not labels, so two controls with the same label don't end the round early. With stops A, B
    // and C the fourth press lands on A again and three labels are returned; with a lone Close
    // button the second press ends it.
    [[nodiscard]] Round round() {
        Round seen;
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        std::vector<ImGuiID> ids;
        // The cap ends the walk when the focus doesn't come back to its first stop; what was
        // gathered by then is still returned and judged.
        for (int i = 0; i < 200; ++i) {
            press(kKeyTab);
            if (!ids.empty() && g.NavId == ids.front()) break;
            ids.push_back(g.NavId);
            seen.labels.push_back(focused());
            // The root window is compared, so a child window of the main view counts as the main
            // view. No focused window at all fails too, and testing that first keeps the name from
            // being read through null.
            if (g.NavWindow == nullptr || std::string_view(g.NavWindow->RootWindow->Name) == "##main") {
                seen.inside = false;
            }
        }
        return seen;
    }

    ::vesk::test::TempDir scratch_;
    const std::filesystem::path& home_ = scratch_.path();
    Harness h_;
    std::unique_ptr<App> app_;
};

// Where `expected` appears in `round` in this order, taking the round as a ring that starts anywhere.
bool in_reading_order(const std::vector<std::string>& round, const std::vector<std::string>& expected) {
    if (expected.empty()) return true;
    const auto first = std::find(round.begin(), round.end(), expected.front());
    if (first == round.end()) return false;
    // The round starts wherever the focus happened to be, so it is turned to begin at the first
    // expected label: B, C, A with A expected first becomes A, B, C.
    std::vector<std::string> ring(first, round.end());
    ring.insert(ring.end(), round.begin(), first);
    auto at = ring.begin();
    for (const std::string& label : expected) {
        at = std::find(at, ring.end(), label);
        if (at == ring.end()) return false;
        // Stepping past the match makes a label listed twice need two stops. Stops that aren't
        // expected are skipped: in the ring A, B, C the list A, C passes, while A, C, B fails
        // because nothing is left after C.
        ++at;
    }
    return true;
}

// One row of the table. The labels need not be complete, as the check asks for their order and
// lets other stops lie between them.
struct PopUp {
    const char* name;
    std::function<void(App&, Harness&)> open;
    std::function<bool(const App&)> is_open;
    std::vector<std::string> labels;  // reading order
};

// About's links as this build has them (a build without the maker's addresses shows none), then Close.
std::vector<std::string> about_labels() {
    std::vector<std::string> labels;
    for (const about::Link& link : about::kLinks) {
        if (link.set) labels.emplace_back(link.caption);
    }
    labels.emplace_back("Close");
    return labels;
}

// Built on the first call and kept for the whole run, so the references that pop_up returns stay
// valid.
const std::vector<PopUp>& pop_ups() {
    static const std::vector<PopUp> table{
        {"bullet model",
         [](App& a, Harness&) { a.open_new_model(); },
         [](const App& a) { return a.model_draft.has_value(); },
         {"Name", "Banded BC", "Chronograph", "Cd curve", "Bullet shape", "G1", "G7", "Weight", "Diameter",
          "+ Add a BC", "Cancel", "Save and use on this profile"}},
        {"about", [](App& a, Harness&) { a.about_open = true; }, [](const App& a) { return a.about_open; },
         about_labels()},
        {"profiles",
         [](App& a, Harness&) { a.popup = Popup::Profiles; },
         [](const App& a) { return a.popup == Popup::Profiles; },
         {"+ New profile", "All", "None", ".22 LR · 40 gr match solid", "✏", ".308 Win · 175 gr match OTM",
          "‹ Storage"}},
        {"storage",
         [](App& a, Harness&) { a.popup = Popup::Storage; },
         [](const App& a) { return a.popup == Popup::Storage; },
         {"Local", "Microsoft OneDrive", "Google Drive", "Choose folder…", "⇪ Import .zip", "⇩ Export .zip",
          "‹ Set"}},
        {"drag help",
         [](App& a, Harness&) { a.set.drag_help_open = true; },
         [](const App& a) { return a.set.drag_help_open; },
         {"drag help G1", "drag help G7", "drag help G8", "drag help RA4", "Close"}},
        {"truing help",
         [](App& a, Harness&) { a.shoot.truing_help_open = true; },
         [](const App& a) { return a.shoot.truing_help_open; },
         {"Close"}},
        {"reticle help",
         [](App& a, Harness&) {
             // The help flag lives inside the editor's state, so an editor has to exist before the
             // flag can be set.
             a.reticle_editor = ReticleEditor{};
             a.reticle_editor->help_open = true;
         },
         [](const App& a) { return a.reticle_editor && a.reticle_editor->help_open; },
         {"Example reticle file", "Close"}},
        {"shooting view",
         [](App& a, Harness&) { a.shoot.view = ShootingViewState{}; },
         [](const App& a) { return a.shoot.view.has_value(); },
         {"Close", "TRUING", "Dial", "Holdover", "lead slider"}},
        {"dope card",
         [](App& a, Harness& h) {
             // Opened by its shortcut, Ctrl+D, and not by setting a field, which is why open also
             // takes the harness.
             h.press(a, kKeyD, {true, false, false, false});
         },
         [](const App& a) { return a.dope.has_value(); },
         {"\u2715  Close Card", "Screenshot"}},
    };
    return table;
}

// The name must be one from the table, as the search result is dereferenced directly. The
// comparison is by text, since one side is a string_view.
const PopUp& pop_up(std::string_view name) {
    const auto& table = pop_ups();
    return *std::find_if(table.begin(), table.end(), [name](const PopUp& p) { return p.name == name; });
}

TEST_F(KeysPopupsTest, TabWalksEveryControlOfTheOpenPopUpInReadingOrderAndEscapeClosesIt) {
    for (const PopUp& p : pop_ups()) {
        SCOPED_TRACE(p.name);
        p.open(*app_, h_);
        h_.frames(*app_, 3);
        // A pop-up that didn't open ends the test, because the walk would then describe some other
        // window. The later checks are not fatal, so the remaining pop-ups are still tried.
        ASSERT_TRUE(p.is_open(*app_));
        const Round walked = round();
        std::string seen;
        for (const std::string& label : walked.labels) seen += "[" + label + "] ";
        EXPECT_TRUE(in_reading_order(walked.labels, p.labels)) << seen;
        EXPECT_TRUE(walked.inside) << seen;  // never into the main view under it
        press(kKeyEscape);
        EXPECT_FALSE(p.is_open(*app_));
        h_.frames(*app_, 2);
    }
}

TEST_F(KeysPopupsTest, EnterPressesTheFocusedControl) {
    struct Case {
        const char* pop_up;
        const char* label;
        // Receives the harness as well, for effects that show outside the App, such as an opened
        // address.
        std::function<bool(const App&, const Harness&)> done;
    };
    const Case cases[] = {
        {"bullet model", "+ Add a BC",
         [](const App& a, const Harness&) { return a.model_draft && a.model_draft->bc_rows.size() == 2; }},
        {"bullet model", "Cancel", [](const App& a, const Harness&) { return !a.model_draft; }},
        {"about", "Website",
         [](const App&, const Harness& h) {
             // The shell is shared by the cases, so the count of one also fails if an earlier case
             // opened an address.
             return h.shell.opened_urls.size() == 1 &&
                    h.shell.opened_urls.front().find("maker.invalid") != std::string::npos;
         }},
        {"drag help", "drag help G8",
         [](const App& a, const Harness&) {
             // Enter on an entry has to do two things: close the help and set the drag choice in
             // the form.
             return !a.set.drag_help_open && a.form.drag_choice == api::DragChoice::from_index(5);
         }},
        {"reticle help", "Close",
         [](const App& a, const Harness&) { return a.reticle_editor && !a.reticle_editor->help_open; }},
        {"shooting view", "Close", [](const App& a, const Harness&) { return !a.shoot.view; }},
        {"shooting view", "TRUING",
         [](const App& a, const Harness&) { return a.shoot.view && a.shoot.view->marking; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pop_up << " / " << c.label);
        if (std::string_view(c.label) == "Website" && !about::kLinks[3].set) continue;  // no maker's site
        const PopUp& p = pop_up(c.pop_up);
        p.open(*app_, h_);
        h_.frames(*app_, 3);
        ASSERT_TRUE(tab_to(c.label));
        press(kKeyEnter);
        h_.frame(*app_);
        EXPECT_TRUE(c.done(*app_, h_));
        // Cancel and Close have already shut their pop-up, so Escape is sent just when one is
        // still open.
        if (p.is_open(*app_)) press(kKeyEscape);
        // Closing the reticle help leaves its editor open, as that case demands, so the editor is
        // removed here before the next case.
        app_->reticle_editor.reset();
        h_.frames(*app_, 2);
    }
}

TEST_F(KeysPopupsTest, EscapeAndEnterGoToTheQuestionOverTheShootingViewOrTheDopeCardAlone) {
    for (const char* name : {"shooting view", "dope card"}) {
        SCOPED_TRACE(name);
        const PopUp& p = pop_up(name);
        p.open(*app_, h_);
        h_.frames(*app_, 3);
        ASSERT_TRUE(p.is_open(*app_));
        // The focus rests on the view's first control when the question comes up over it.
        ASSERT_TRUE(tab_to(p.labels.front()));
        // Makes the form differ from the saved one, so leave_form asks its question and holds the
        // callback back. The flag left would show that the callback had run.
        app_->form.name += " changed";
        bool left = false;
        app_->leave_form([&left] { left = true; });
        h_.frames(*app_, 2);
        ASSERT_TRUE(h_.shows("Save changes to {0}?"));

        press(kKeyEscape);
        EXPECT_FALSE(app_->after_unsaved) << "Escape cancelled the question";
        EXPECT_FALSE(left);
        EXPECT_TRUE(p.is_open(*app_)) << "the same Escape left the view behind it open";

        // Enter goes to the question too (its first button, Cancel), never to the view behind it.
        app_->leave_form([&left] { left = true; });
        h_.frames(*app_, 2);
        ASSERT_TRUE(h_.shows("Save changes to {0}?"));
        press(kKeyEnter);
        EXPECT_TRUE(p.is_open(*app_)) << "Enter pressed nothing behind the question";
        EXPECT_FALSE(left);
        // If Enter already answered the question, another Escape would reach the view and close it
        // too early for the check below.
        if (app_->after_unsaved) press(kKeyEscape);
        ASSERT_FALSE(app_->after_unsaved);
        h_.frames(*app_, 2);
        press(kKeyEscape);
        EXPECT_FALSE(p.is_open(*app_)) << "the next Escape closes the view";
        // Drops the changed name, so the second pass starts from an unchanged form again.
        app_->form = app_->saved_form;
        h_.frames(*app_, 2);
    }
}

TEST_F(KeysPopupsTest, ArrowsMoveTheShootingViewsMarkAClickAtATime) {
    const auto profile = app_->form.to_profile();
    ASSERT_TRUE(profile.has_value());
    // The size of one click comes from the profile in the form, so the expected positions follow
    // its scope and not a fixed number.
    const double click = profile->scope.click_rad;
    app_->shoot.view = ShootingViewState{};
    h_.frames(*app_, 3);
    ASSERT_TRUE(tab_to("TRUING"));
    press(kKeyEnter);
    ASSERT_TRUE(app_->shoot.view && app_->shoot.view->marking);
    struct Step {
        int key;
        double across;
        double up;
    };
    // The rows hold the position after the key, counted in clicks from the start, not the change
    // it makes. Right, Right, Up gives 1,0 then 2,0 then 2,1; two Downs pass through 2,0 to 2,-1,
    // and Left ends at 1,-1. The mark therefore has to start at zero, and up is positive.
    const Step steps[] = {
        {kKeyRight, 1, 0}, {kKeyRight, 2, 0}, {kKeyUp, 2, 1},
        {kKeyDown, 2, 0},  {kKeyDown, 2, -1}, {kKeyLeft, 1, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        press(step.key);
        ASSERT_TRUE(app_->shoot.view);
        EXPECT_NEAR(app_->shoot.view->hit[0], step.across * click, 1e-12);
        EXPECT_NEAR(app_->shoot.view->hit[1], step.up * click, 1e-12);
        EXPECT_EQ(focused(), "SET");  // the arrow didn't move the focus away
    }
}

TEST_F(KeysPopupsTest, F1OpensTheHelpOfThePaneTheKeyboardIsIn) {
    struct Case {
        const char* where;
        bool reticle_editor;
        // Each check also asks that the other pane's help is closed, so F1 opening two at once
        // fails.
        bool (*open)(const App&);
    };
    const Case cases[] = {
        {"distance", false, [](const App& a) { return a.shoot.truing_help_open && !a.set.drag_help_open; }},
        {"Dope", false, [](const App& a) { return a.shoot.truing_help_open && !a.set.drag_help_open; }},
        {"Name", false, [](const App& a) { return a.set.drag_help_open && !a.shoot.truing_help_open; }},
        {"+ Add Reticle", true,
         [](const App& a) {
             return a.reticle_editor && a.reticle_editor->help_open && !a.set.drag_help_open &&
                    !a.shoot.truing_help_open;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // The editor is opened for its own case alone; in the others the focus is looked for with
        // no editor over the main view.
        if (c.reticle_editor) app_->reticle_editor = ReticleEditor{};
        h_.frames(*app_, 2);
        ASSERT_TRUE(tab_to(c.where));
        press(kKeyF1);
        EXPECT_TRUE(c.open(*app_));
        press(kKeyEscape);
        // Escape has to close the help but may leave the reticle editor open, hence the test of
        // its flag and not of the editor.
        EXPECT_FALSE(app_->shoot.truing_help_open || app_->set.drag_help_open ||
                     (app_->reticle_editor && app_->reticle_editor->help_open));
        app_->reticle_editor.reset();
        h_.frames(*app_, 2);
    }
}

}  // namespace
}  // namespace vesk::ui
