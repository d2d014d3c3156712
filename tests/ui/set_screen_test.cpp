// The Set screen: its frame and profile block, the three tabs, the zero-conditions and drag-help modals, the
// language and theme buttons.
#include "ui/set_screen.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/config.h"
#include "api/i18n.h"
#include "api/model_store.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/platform/fonts.h"
#include "ui/theme.h"
#include "ui/ui_state.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

// Runs the whole app on a session in a temporary folder. A test changes app_ directly or clicks
// through the harness, then looks for items by their labels. Items belong to the frame last drawn,
// so after a direct change of state a frame must be drawn before shows or find can see it.
class SetScreenTest : public ::testing::Test {
  protected:
    // Language and theme come first because the labels that tests look for depend on both. Opening
    // the session in the empty folder also adds the starter profiles, which several tests rely on,
    // and the closing frame gives the first click something to find.
    void SetUp() override {
        api::set_language("en");
        theme::set_theme("ballistic");
        auto opened =
            Session::open_in(app_dir::Found{home_.path(), app_dir::kFromLauncher}, "VeskBallisticTest-set");
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, h_.shell);
        ASSERT_TRUE(app_->session.store);
        h_.frame(*app_);
    }
    // Language and theme are shared by the whole process. A test may end in another language, or
    // stop early at a failed ASSERT, so both are put back here and not at the end of each test.
    void TearDown() override {
        api::set_language("en");
        theme::set_theme("ballistic");
    }

    // Gives an empty string when the file can't be opened, so a search in it simply finds nothing.
    std::string read(const fs::path& file) const {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Switches by state, without clicking the tab itself, and draws once so that the new tab's
    // items can be found.
    void tab(SetTab which) {
        app_->set.tab = which;
        h_.frame(*app_);
    }
    // Clicks apart in time, so that two clicks on one spot are never taken for a double click.
    bool click(std::string_view label) {
        h_.frames(*app_, 20);
        return h_.click(*app_, label);
    }
    // For labels that occur more than once, such as "Set", which is both the screen's title and a
    // modal's button. The modal is drawn after the page, so the last match is the modal's.
    bool click_last(std::string_view label) {
        h_.frames(*app_, 20);
        return h_.click_last(*app_, label);
    }
    // Closes an open list by a click on an empty spot.
    void click_away() {
        h_.frames(*app_, 20);
        // Five points in from the right and bottom edges of the 1280 by 2400 window made below. If
        // that size changes, this spot has to move with it.
        h_.click_at(*app_, ImVec2(1275, 2395));
    }
    // Opens a combo by its label and clicks one of its entries.
    bool pick(std::string_view combo, std::string_view entry) {
        // False when either label isn't found. The frames drawn at the start of the second click
        // give the list time to open before the entry is looked for.
        if (!click(combo)) return false;
        return click(entry);
    }

    ::vesk::test::TempDir home_;
    // Tall enough that every card of a tab shows without scrolling.
    Harness h_{ImVec2(1280, 2400)};
    // Declared last so that it is destroyed first, while the harness it was created with and the
    // folder its session uses still exist.
    std::unique_ptr<App> app_;
};

TEST(SetLayout, TheTabBodyLeavesRoomForTheProfileBlockAndTheProblems) {
    struct Case {
        float available;
        bool folded;
        std::size_t problems;
        float body;
    };
    // Worked out from the rows: 600 leaves 386, so 214 is kept back, and folding the block returns
    // 138 of it. Each problem line takes 22, so three cost 66. Nine problems cost 154, seven
    // lines, because six are listed and the seventh gives the count. At 300 only 86 would remain,
    // and the lower limit of 120 holds.
    const Case cases[] = {
        {600, false, 0, 386}, {600, true, 0, 524},  {600, false, 3, 320},
        {600, false, 6, 254}, {600, false, 9, 232}, {300, false, 0, 120},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(set_screen::tab_body_height(c.available, c.folded, c.problems), c.body)
            << c.available << " " << c.folded << " " << c.problems;
    }
}

TEST(SetLayout, SixProblemsAreListedThenACount) {
    std::vector<std::string> problems;
    for (int i = 1; i <= 9; ++i) problems.push_back("p" + std::to_string(i));
    const auto shown = set_screen::problem_lines(problems);
    ASSERT_EQ(shown.lines.size(), 6u);
    EXPECT_EQ(shown.lines.front(), "• p1");
    EXPECT_EQ(shown.lines.back(), "• p6");
    EXPECT_EQ(shown.more, "…and 3 more");
    // Exactly six is the boundary: all of them fit, so there is no count line.
    problems.resize(6);
    EXPECT_FALSE(set_screen::problem_lines(problems).more);
    EXPECT_EQ(set_screen::language_caption("de"), "      DE ▾");
}

TEST_F(SetScreenTest, TheProblemsOfAFailedSaveAreListedUnderTheTabs) {
    // A blank form with no shown id is a new profile whose required fields are empty, so Save must
    // refuse it.
    app_->form = api::ProfileForm::blank("Empty");
    app_->shown_id.reset();
    h_.frame(*app_);
    ASSERT_TRUE(click("Save"));
    // At least seven are needed for the checks below, which read the sixth and seventh problems
    // and the count of the rest.
    ASSERT_GE(app_->form_problems.size(), 9u);
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("• " + app_->form_problems[0]));
    EXPECT_TRUE(h_.shows("• " + app_->form_problems[5]));
    // Index 6 is the seventh problem, the first one covered by the count and not listed.
    EXPECT_FALSE(h_.shows("• " + app_->form_problems[6]));
    EXPECT_TRUE(h_.shows(fmt::format("…and {} more", app_->form_problems.size() - 6)));
    EXPECT_TRUE(h_.shows("New profile, not saved yet"));
    // Everything below the tab body still fits in the window.
    EXPECT_LE(h_.find("Save")->max.y, 2400.0f - 12);
}

TEST_F(SetScreenTest, TheProfileBlockFoldsAndRemembersIt) {
    ASSERT_TRUE(h_.shows("Save"));
    ASSERT_TRUE(click("Profile"));
    EXPECT_TRUE(app_->set.profile_folded);
    // The fold is written to the app folder by the click itself, with no Save in between.
    EXPECT_TRUE(ui_state::profile_folded(home_.path()));
    h_.frame(*app_);
    EXPECT_FALSE(h_.shows("Save"));
    EXPECT_FALSE(h_.shows("profile"));
    // The status line is not part of the block and stays visible when the block is folded.
    EXPECT_TRUE(h_.shows("status"));

    ASSERT_TRUE(click("Profile"));
    EXPECT_FALSE(app_->set.profile_folded);
    EXPECT_NE(read(home_.path() / ui_state::kFileName).find("profile_folded = false"), std::string::npos);

    // A folder that can't be written: the block still folds, and the failure is told.
    app_->session.app_folder = home_.path() / "vesk-ballistic.toml";
    // The app folder now names the settings file, a plain file, so no state file can be written
    // below it. The fold must not depend on that write succeeding.
    ASSERT_TRUE(click("Profile"));
    EXPECT_TRUE(app_->set.profile_folded);
    ASSERT_TRUE(app_->status_is_error);
    EXPECT_EQ(app_->status->rfind("Couldn't remember the folded profile block: ", 0), 0u) << *app_->status;
}

TEST_F(SetScreenTest, TheProfileListShowsTheTickedProfilesAndANewOne) {
    const auto& profiles = app_->listing.profiles;
    ASSERT_GE(profiles.size(), 3u);
    // Copies, whereas profiles is a reference into the app's listing. The expected ids and names
    // thus stay the same whatever the clicks below do to that listing.
    const api::ListedProfile second = profiles[1];
    const api::ListedProfile third = profiles[2];
    app_->set_selected({second.id, third.id});
    h_.frame(*app_);
    ASSERT_TRUE(click("profile"));
    EXPECT_TRUE(h_.shows(second.profile.name));
    EXPECT_FALSE(h_.shows(profiles[0].profile.name));
    EXPECT_TRUE(h_.shows("+ New profile"));
    // A leftover message that switching profiles has to clear.
    app_->status = "old news";
    ASSERT_TRUE(click(third.profile.name));
    EXPECT_EQ(app_->shown_id, third.id);
    EXPECT_EQ(app_->form.name, third.profile.name);
    EXPECT_FALSE(app_->status);
    // The choice is recorded in the store too, not just in the app's own state.
    EXPECT_EQ(app_->session.store->active().value(), std::optional(third.id));

    // A ticked file that is gone: every profile is listed.
    app_->set_selected({api::ProfileId("gone.xlsx")});
    h_.frame(*app_);
    // The only ticked id matches no file. Filtering by it would leave an empty list, so the filter
    // is dropped.
    ASSERT_TRUE(click("profile"));
    EXPECT_TRUE(h_.shows(profiles[0].profile.name));
    click_away();

    // A new, unsaved profile with a name is listed as new; "+ New profile" opens the name modal once the
    // unsaved name is consciously dropped.
    app_->form.name = "Zulu";
    app_->shown_id.reset();
    h_.frame(*app_);
    ASSERT_TRUE(click("profile"));
    EXPECT_TRUE(h_.shows("Zulu (new)"));
    ASSERT_TRUE(click("+ New profile"));
    // The form has an unsaved name, so a question comes first, and the name modal opens only after
    // it is answered.
    ASSERT_TRUE(click_last("Don't save"));
    // An empty string here means that the modal is open with nothing typed; nullopt would mean
    // that it is closed.
    EXPECT_EQ(app_->set.new_profile_name, std::optional<std::string>(""));
}

// What the closed profile list shows, read from its label ("profile shows …").
std::string profile_shown(const Harness& h) {
    // The label carries the text as it is drawn, with any cut and mark, which makes the fitted
    // name testable without reading pixels.
    constexpr std::string_view kPrefix = "profile shows ";
    for (const auto& item : h.items()) {
        if (item.label.starts_with(kPrefix)) return item.label.substr(kPrefix.size());
    }
    return "<none>";
}

TEST_F(SetScreenTest, ALongProfileNameEndsInAnEllipsisWithItsMarkKept) {
    std::string long_name;
    // Twelve times 27 characters and the final "end" make 327, far more than the list can show.
    for (int i = 0; i < 12; ++i) long_name += "Lapua Scenar 6.5 Creedmoor ";
    long_name += "end";
    app_->form.name = "Short";
    h_.frames(*app_, 2);
    const std::string short_shown = profile_shown(h_);
    // Either form is accepted, as this step only shows that a short name is not cut. The mark
    // itself is demanded of the long name below.
    EXPECT_TRUE(short_shown == "Short" || short_shown == "Short •") << short_shown;

    app_->form.name = long_name;
    h_.frames(*app_, 2);
    const std::string shown = profile_shown(h_);
    const std::string_view mark = " •";
    ASSERT_TRUE(shown.ends_with(mark)) << shown;  // the form differs from the stored profile
    // The mark is taken off first, since the ellipsis belongs to the name and stands before it. A
    // cut of the whole text would have lost the mark.
    const std::string name = shown.substr(0, shown.size() - mark.size());
    ASSERT_TRUE(name.ends_with("…")) << shown;
    // The ellipsis takes three bytes in UTF-8, so its length is taken from the literal and not
    // counted as one.
    const std::string start = name.substr(0, name.size() - std::string_view("…").size());
    EXPECT_TRUE(long_name.starts_with(start)) << shown;
    // The two bounds rule out a name cut down to almost nothing and one that was hardly cut at
    // all.
    EXPECT_GT(start.size(), 20u) << shown;
    EXPECT_LT(start.size(), 200u) << shown;
}

TEST_F(SetScreenTest, HeaderAndRowButtonsOpenTheirPopUps) {
    ASSERT_TRUE(click("⚙"));
    EXPECT_EQ(app_->popup, Popup::Storage);
    // Closed by hand and drawn again, so that the next header button is looked for on a screen
    // without the pop-up.
    app_->popup = Popup::None;
    h_.frame(*app_);
    ASSERT_TRUE(click("↗"));
    EXPECT_EQ(app_->popup, Popup::Profiles);
    app_->popup = Popup::None;
    h_.frame(*app_);
    ASSERT_TRUE(click("+ New"));
    // The name modal is held in the Set screen's own state, not in popup like the other two.
    EXPECT_EQ(app_->set.new_profile_name, std::optional<std::string>(""));
}

TEST_F(SetScreenTest, AUnitButtonSwitchesTheWholeFormAndIsRemembered) {
    tab(SetTab::Rifle);
    const std::string zero = app_->form.zero_distance;
    ASSERT_EQ(app_->form.units.distance, api::DistUnit::yd);
    // One click has to reach four places: the form, the app's units, the units kept in the store
    // and the display settings in the config. The zero distance is converted as well, so its text
    // changes.
    ASSERT_TRUE(click("unit yd"));
    EXPECT_EQ(app_->form.units.distance, api::DistUnit::m);
    EXPECT_NE(app_->form.zero_distance, zero);
    EXPECT_EQ(app_->units->distance, api::DistUnit::m);
    EXPECT_EQ(app_->session.store->units().value()->distance, api::DistUnit::m);
    EXPECT_EQ(app_->session.config.display.distance, api::DistUnit::m);

    // Sight height's length unit is the bullet length's too.
    ASSERT_TRUE(click("unit in"));
    EXPECT_EQ(app_->form.units.length, api::LenUnit::mm);
    tab(SetTab::Bullet);
    EXPECT_TRUE(h_.shows("unit mm"));

    // The diameter has its own cycle, ending where it started.
    const std::string diameter = app_->form.diameter;
    for (api::DiaUnit next :
         {api::DiaUnit::mm, api::DiaUnit::caliber, api::DiaUnit::gauge, api::DiaUnit::in}) {
        // The button is labelled with the current unit, so the label is built anew on each round.
        // The order is in, mm, caliber, gauge and back to in.
        ASSERT_TRUE(click(fmt::format("unit {}", api::label(app_->form.units.diameter))));
        EXPECT_EQ(app_->form.units.diameter, next);
        EXPECT_EQ(app_->units->diameter, next);
    }
    // Four conversions in a row must give back the very same text, with no digits lost to rounding
    // on the way.
    EXPECT_EQ(app_->form.diameter, diameter);
}

TEST_F(SetScreenTest, AGaugeDiameterPicksFromTheGaugeList) {
    tab(SetTab::Bullet);
    app_->form.diameter = "0.729";
    app_->form.units.diameter = api::DiaUnit::in;
    // Three steps lead from inches over mm and caliber to gauge. The bore of 0.729 inches then
    // reads as 12 gauge.
    app_->form.cycle_diameter_unit();
    app_->form.cycle_diameter_unit();
    app_->form.cycle_diameter_unit();
    ASSERT_EQ(app_->form.units.diameter, api::DiaUnit::gauge);
    EXPECT_EQ(app_->form.diameter_gauge(), std::optional<std::string>("12"));
    // In gauge the diameter is a list and not a text field, and the entry picked goes into the
    // form as the bare number.
    ASSERT_TRUE(pick("diameter_gauge", "gauge 20"));
    EXPECT_EQ(app_->form.diameter, "20");
}

TEST_F(SetScreenTest, TheDragListOffersTablesTheMeasuredCurveAndModels) {
    tab(SetTab::Bullet);
    // A measured curve from a profile file: "Custom" is offered; a table clears the curve.
    app_->form.drag_choice = api::DragChoice::Custom;
    app_->form.custom_model.reset();
    app_->form.custom_points = {{0.5, 0.3}, {1.0, 0.4}, {2.0, 0.35}};
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Measured drag curve from the profile file (3 points)."));
    ASSERT_TRUE(click("drag_model"));
    EXPECT_TRUE(h_.shows("Custom"));
    EXPECT_TRUE(h_.shows("None yet"));
    ASSERT_TRUE(click("G7"));
    EXPECT_EQ(app_->form.drag_choice, api::DragChoice::G7);
    // Choosing a table drops the measured points. With them gone there is nothing for "Custom" to
    // stand for, so the reopened list below no longer has it.
    EXPECT_TRUE(app_->form.custom_points.empty());
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Zozuvidez coefficient"));
    ASSERT_TRUE(click("drag_model"));
    EXPECT_FALSE(h_.shows("Custom"));
    click_away();

    // A model the library doesn't hold.
    app_->form.drag_choice = api::DragChoice::Custom;
    app_->form.custom_model = "Lost Model";
    app_->form.custom_points = {{0.5, 0.3}, {1.0, 0.4}};
    // The name can't be found in the library but the form holds two points of its own, so the
    // curve stays usable and the message says where it comes from. The coefficient field is
    // hidden, as it belongs to the tables.
    h_.frame(*app_);
    EXPECT_TRUE(
        h_.shows("Model \"Lost Model\" isn't in your model library: this profile flies the curve saved in it "
                 "(2 points)."));
    EXPECT_FALSE(h_.shows("Zozuvidez coefficient"));

    // "New Model" and "?" open the model pop-up and the help.
    ASSERT_TRUE(click("New Model"));
    // A draft that is present means the pop-up is open, so resetting it closes the pop-up without
    // a click.
    EXPECT_TRUE(app_->model_draft);
    app_->model_draft.reset();
    h_.frame(*app_);
    ASSERT_TRUE(click("?"));
    EXPECT_TRUE(app_->set.drag_help_open);
}

TEST_F(SetScreenTest, ALibraryModelIsPickedEditedAndDuplicatedFromTheDragCard) {
    auto model = api::BulletModel::solve("SMK 168", api::CdCurve{{{0.5, 0.30}, {1.0, 0.45}, {2.0, 0.35}}});
    ASSERT_TRUE(model) << (model ? "" : model.error().front());
    // Put only into the library in memory. That is enough here because this test doesn't save the
    // profile, which would read the library from the store again.
    ASSERT_TRUE(app_->models.put(*model));
    tab(SetTab::Bullet);
    // The entry is found by its full text: the name, the spacing, the dot and the kind of model.
    ASSERT_TRUE(pick("drag_model", "SMK 168   ·  Cd curve"));
    EXPECT_EQ(app_->form.drag_choice, api::DragChoice::Custom);
    EXPECT_EQ(app_->form.custom_model, std::optional<std::string>("SMK 168"));
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows(
        fmt::format("Custom model · {}. No BC needed: the curve is the bullet's own.", model->summary())));
    // Shown picked while the form names it in other letter case.
    app_->form.custom_model = "smk 168";
    h_.frame(*app_);
    // The button works only if the model is found in the library, so the look-up has to ignore
    // letter case.
    ASSERT_TRUE(click("Edit model"));
    ASSERT_TRUE(app_->model_draft);
    app_->model_draft.reset();
    h_.frame(*app_);
    ASSERT_TRUE(click("Duplicate"));
    ASSERT_TRUE(app_->model_draft);
    // The copy is named after the library's spelling, not after the lower-case name that the form
    // holds at this point.
    EXPECT_EQ(app_->model_draft->name_text, "SMK 168 copy");
}

TEST_F(SetScreenTest, TheTypedBcOutlivesALibraryModelPickedAndSavedInBetween) {
    ASSERT_TRUE(app_->shown_id);
    const api::ProfileId id = *app_->shown_id;
    auto model = api::BulletModel::solve("SMK 168", api::CdCurve{{{0.5, 0.30}, {1.0, 0.45}, {2.0, 0.35}}});
    ASSERT_TRUE(model);
    // In the store: every save reads the library again.
    ASSERT_TRUE(api::save_model(*app_->session.store, *model, std::nullopt));
    // The model was written behind the app's back, so the app must load again before its drag list
    // can offer it.
    app_->reload();
    tab(SetTab::Bullet);
    ASSERT_TRUE(pick("drag_model", "G7"));
    app_->form.bc = "0.305";
    // The first save puts 0.305 into the workbook, giving the later steps a stored value that they
    // could lose.
    app_->save_form();
    ASSERT_FALSE(app_->status_is_error) << app_->status.value_or("");

    // The model is picked and the profile saved with it, as a reticle pick saves it.
    ASSERT_TRUE(pick("drag_model", "SMK 168   ·  Cd curve"));
    // Saved while the custom curve is chosen and the coefficient isn't in use. This is the step
    // where the typed value could be dropped.
    app_->save_form();
    ASSERT_FALSE(app_->status_is_error) << app_->status.value_or("");
    // Still the same profile: the save must not have moved the form to another file.
    ASSERT_EQ(app_->shown_id, id);

    // Back on G7 the field shows what was typed, and Save keeps it in the workbook.
    ASSERT_TRUE(pick("drag_model", "G7"));
    h_.frame(*app_);
    EXPECT_EQ(app_->form.bc, "0.305");
    EXPECT_TRUE(h_.shows("Zozuvidez coefficient"));
    app_->save_form();
    ASSERT_FALSE(app_->status_is_error) << app_->status.value_or("");
    // Loaded from the store again, since the form alone would not show what Save wrote.
    const auto stored = app_->session.store->load(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bullet.drag_model.code(), "G7");
    EXPECT_EQ(stored->bullet.bc, 0.305);
}

TEST_F(SetScreenTest, TheDragHelpPicksATableAndKeepsTheModelName) {
    app_->form.drag_choice = api::DragChoice::Custom;
    app_->form.custom_model = "SMK 168";
    app_->set.drag_help_open = true;
    h_.frame(*app_);
    ASSERT_TRUE(h_.shows("Which drag model?"));
    ASSERT_TRUE(click("drag help G7"));
    EXPECT_FALSE(app_->set.drag_help_open);
    EXPECT_EQ(app_->form.drag_choice, api::DragChoice::G7);
    // Picking a table changes the choice but leaves the model's name in the form.
    EXPECT_EQ(app_->form.custom_model, std::optional<std::string>("SMK 168"));

    app_->set.drag_help_open = true;
    h_.frame(*app_);
    ASSERT_TRUE(click("Close"));
    EXPECT_FALSE(app_->set.drag_help_open);
    // Picking a table, Close and Escape all shut the help; the last two must leave the drag choice
    // as it was.
    app_->set.drag_help_open = true;
    h_.frames(*app_, 2);
    h_.key(*app_, ImGuiKey_Escape);
    EXPECT_FALSE(app_->set.drag_help_open);
    EXPECT_EQ(app_->form.drag_choice, api::DragChoice::G7);
}

TEST_F(SetScreenTest, ZeroConditionsOfAStoredProfileAreSavedAtOnce) {
    tab(SetTab::Conditions);
    const std::string summary = app_->form.zero_summary();
    ASSERT_TRUE(click("Set Zero Conditions"));
    // The modal edits its own set of fields, present just while it is open. The form is not
    // touched by typing, which is why Cancel can drop the change.
    ASSERT_TRUE(app_->set.zero_fields);
    h_.frame(*app_);
    ASSERT_TRUE(h_.shows("Set Zero Conditions"));

    // Cancel leaves everything as it was.
    app_->set.zero_fields->temperature = "20";
    ASSERT_TRUE(click_last("Cancel"));
    EXPECT_FALSE(app_->set.zero_fields);
    EXPECT_EQ(app_->form.zero_summary(), summary);

    // A unit change in the modal switches the form and is remembered; Set saves to the profile.
    ASSERT_TRUE(click("Set Zero Conditions"));
    h_.frame(*app_);
    // Unlike a typed value, a unit change doesn't wait for Set: the modal, the form and the app's
    // remembered units all switch at once.
    ASSERT_TRUE(click_last("unit °F"));
    ASSERT_TRUE(app_->set.zero_fields);
    EXPECT_EQ(app_->set.zero_fields->units.temperature, api::TempUnit::c);
    EXPECT_EQ(app_->form.units.temperature, api::TempUnit::c);
    EXPECT_EQ(app_->units->temperature, api::TempUnit::c);
    app_->set.zero_fields->temperature = "25";
    ASSERT_TRUE(click_last("Set"));
    EXPECT_FALSE(app_->set.zero_fields);
    // The profile is already stored, so Set writes it without a click on Save, and the status
    // names the profile.
    EXPECT_EQ(app_->status, fmt::format("Zero conditions saved to {}.", app_->form.name));
    EXPECT_EQ(app_->form.zero_temperature, "25");

    // A bad value keeps the modal open with the problem told.
    ASSERT_TRUE(click("Set Zero Conditions"));
    app_->set.zero_fields->humidity = "150";
    h_.frame(*app_);
    ASSERT_TRUE(click_last("Set"));
    // The fields stay present after a refusal, so what was typed isn't lost and can be corrected.
    EXPECT_TRUE(app_->set.zero_fields);
    EXPECT_TRUE(app_->status_is_error);
}

TEST_F(SetScreenTest, AZeroConditionsErrorIsToldInsideTheModal) {
    tab(SetTab::Conditions);
    ASSERT_TRUE(app_->shown_id);
    // The file's content before the attempt, to show below that a refused Set leaves the stored
    // profile unchanged.
    const auto before = app_->session.store->read_file(app_->shown_id->text());
    ASSERT_TRUE(before);
    ASSERT_TRUE(click("Set Zero Conditions"));
    // A temperature Save would refuse: the box writes nothing and tells it under the field, in the unit
    // typed, with Save's range.
    app_->set.zero_fields->temperature = "5000";
    h_.frame(*app_);
    // Nothing is told while typing; the value is checked when Set is clicked.
    EXPECT_FALSE(h_.shows("modal error"));
    ASSERT_TRUE(click_last("Set"));
    ASSERT_TRUE(app_->set.zero_fields);
    h_.frame(*app_);
    // The limits are given in the unit typed: -112 and 176 °F are -80 and 80 °C.
    const std::string problem = "Temperature must be between -112 and 176 degrees Fahrenheit";
    EXPECT_EQ(app_->status, "Zero conditions not set: " + problem);
    EXPECT_EQ(app_->session.store->read_file(app_->shown_id->text()).value(), *before);
    const auto* told = h_.find_last(problem);
    ASSERT_NE(told, nullptr);
    // Told once, under its field: not again on the modal's error line.
    EXPECT_FALSE(h_.shows("modal error"));
    const auto* field = h_.find_last("Temperature");
    const auto* set = h_.find_last("Set");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(set, nullptr);
    // The message has to lie between its field and the Set button, and so is checked by position
    // as well as by text.
    EXPECT_GT(told->min.y, field->max.y);
    EXPECT_LT(told->max.y, set->min.y);

    // Mended, Set takes it and the modal closes with its error.
    app_->set.zero_fields->temperature = "20";
    ASSERT_TRUE(click_last("Set"));
    EXPECT_FALSE(app_->set.zero_fields);
    EXPECT_FALSE(app_->modal_error);

    // An error left by Cancel is not shown when the modal opens again.
    ASSERT_TRUE(click("Set Zero Conditions"));
    app_->set.zero_fields->humidity = "150";
    ASSERT_TRUE(click_last("Set"));
    ASSERT_TRUE(app_->modal_error);
    ASSERT_TRUE(click_last("Cancel"));
    // Cancel must clear the error along with the fields, or the next opening would start with an
    // old message.
    EXPECT_FALSE(app_->modal_error);
    ASSERT_TRUE(click("Set Zero Conditions"));
    h_.frame(*app_);
    EXPECT_FALSE(h_.shows("modal error"));
}

TEST_F(SetScreenTest, ALongStatusNeverPushesSaveOutOfThePane) {
    std::string words;
    for (int i = 0; i < 120; ++i) words += fmt::format("storage error: /home/user/profiles/file-{}.xlsx ", i);
    for (const std::string_view language : {"en", "de", "hu"}) {
        SCOPED_TRACE(language);
        api::set_language(language);
        // The smallest window the app allows is the hardest case: the status, the buttons and the
        // longest translations share the least room.
        h_.resize(ImVec2(static_cast<float>(app::kMinWidthPt), static_cast<float>(app::kMinHeightPt)));
        app_->error(words);
        // Several frames let the layout settle after the resize, the new language and the new
        // status before anything is measured.
        h_.frames(*app_, 3);
        const auto* pane = h_.find("left column");
        const auto* status = h_.find("status");
        const auto* save = h_.find("Save");
        const auto* save_as = h_.find("Save as…");
        ASSERT_NE(pane, nullptr);
        ASSERT_NE(status, nullptr);
        ASSERT_NE(save, nullptr);
        ASSERT_NE(save_as, nullptr);
        // Checked on all four sides, since a long message can push items down out of the pane or
        // stretch them past its right edge.
        for (const auto* item : {status, save, save_as}) {
            SCOPED_TRACE(item->label);
            EXPECT_GE(item->min.x, pane->min.x);
            EXPECT_LE(item->max.x, pane->max.x);
            EXPECT_GE(item->min.y, pane->min.y);
            EXPECT_LE(item->max.y, pane->max.y);
        }
        EXPECT_GT(save->min.y, status->max.y);
        // Two lines at most.
        EXPECT_LE(status->max.y - status->min.y, 2 * theme::kSmallSize + 1);
    }
    // A short message is drawn whole.
    app_->info("Saved Alpha.");
    h_.frame(*app_);
    ASSERT_NE(h_.find("status"), nullptr);
    EXPECT_LE(h_.find("status")->max.y - h_.find("status")->min.y, theme::kSmallSize + 1);
}

TEST_F(SetScreenTest, ALongStatusIsCutBetweenCharactersWithItsStartKept) {
    h_.frame(*app_);
    // Text can be measured only with a font in use, so the frame is opened by hand and the status
    // font is pushed as the app would use it. PopFont and EndFrame at the end must match these two
    // calls.
    ImGui::NewFrame();
    ImGui::PushFont(platform::font(platform::Family::Proportional, theme::kSmallSize));
    // The Cyrillic letters take two bytes each in UTF-8, so a length in bytes is not a number of
    // characters. The long run of x offers no space to break at.
    const std::string text = "Ошибка хранилища: " + std::string(400, 'x') + " конец";
    const std::string cut = app::fitted_status(text, 300, 2);
    ASSERT_TRUE(cut.ends_with("…"));
    const std::string start = cut.substr(0, cut.size() - std::string_view("…").size());
    EXPECT_TRUE(text.starts_with(start));
    EXPECT_GT(start.size(), 20u);
    // Measured with the same wrap width of 300 that was passed in, the cut text including its
    // ellipsis must fit in two lines.
    EXPECT_LE(ImGui::CalcTextSize(cut.c_str(), nullptr, false, 300).y, 2 * ImGui::GetFontSize());
    EXPECT_EQ(app::fitted_status("Saved Alpha.", 300, 2), "Saved Alpha.");
    // Too narrow for even one letter: the "…" alone.
    EXPECT_EQ(app::fitted_status(text, 1, 1), "…");
    ImGui::PopFont();
    ImGui::EndFrame();
}

TEST_F(SetScreenTest, TheCompassWritesWholeDegreesAndAWholeSpeed) {
    tab(SetTab::Conditions);
    // Starts from a clock direction and an empty speed, so both results below must come from the
    // click.
    app_->form.wind_from = "3:00";
    app_->form.wind_speed = "";
    h_.frame(*app_);
    const auto* compass = h_.find("wind compass");
    ASSERT_NE(compass, nullptr);
    const ImVec2 centre((compass->min.x + compass->max.x) / 2, (compass->min.y + compass->max.y) / 2);
    // A quarter of the compass's height above its centre, which is halfway to the upper edge.
    // Straight up is north, written as 360 and not 0, and the distance from the centre gives the
    // speed.
    h_.click_at(*app_, ImVec2(centre.x, centre.y - (compass->max.y - compass->min.y) / 4));
    EXPECT_EQ(app_->form.wind_from, "360");
    ASSERT_FALSE(app_->form.wind_speed.empty());
    EXPECT_EQ(app_->form.wind_speed.find('.'), std::string::npos) << app_->form.wind_speed;
}

TEST_F(SetScreenTest, TheRifleTabEditsTheFormAndOpensTheReticles) {
    tab(SetTab::Rifle);
    ASSERT_TRUE(h_.type(*app_, "Name", "ș İ 4,25"));
    // Compares only the end, so text that was in the field before doesn't matter. The letters
    // outside ASCII and the comma must arrive unchanged.
    EXPECT_EQ(app_->form.rifle_name.substr(app_->form.rifle_name.size() - std::string("ș İ 4,25").size()),
              "ș İ 4,25");
    ASSERT_TRUE(click("Left"));
    EXPECT_FALSE(app_->form.twist_right);
    const std::string click_value = app_->form.click_value;
    ASSERT_TRUE(click("MOA"));
    EXPECT_EQ(app_->form.scope_units, api::AngleUnit::moa);
    // Switching the scope's unit leaves the click value's text alone, whereas the distance unit
    // button converts its field.
    EXPECT_EQ(app_->form.click_value, click_value);
    ASSERT_TRUE(click("Reticle ›"));
    EXPECT_TRUE(app_->reticle_editor);
}

// A long title takes a smaller size rather than running under the header's buttons.
TEST_F(SetScreenTest, TheTitleEndsBeforeTheHeaderButtonsInEveryLanguage) {
    for (const api::Language& language : api::languages()) {
        api::set_language(language.code);
        // Drawn twice after the language change, so that the title is measured in the layout of
        // the new language.
        h_.frames(*app_, 2);
        const auto* title = h_.find("Set");
        const auto* button = h_.find(set_screen::language_caption(language.code));
        ASSERT_NE(title, nullptr);
        ASSERT_NE(button, nullptr);
        EXPECT_LE(title->max.x, button->min.x) << language.code;
    }
}

TEST_F(SetScreenTest, TheThemeButtonStaysPutWhateverTheThemeIsCalled) {
    for (const api::Language& language : api::languages()) {
        SCOPED_TRACE(std::string(language.code));
        api::set_language(language.code);
        std::optional<platform::LabelledItem> first;
        for (const theme::Palette& row : theme::palettes()) {
            theme::set_theme(row.key);
            h_.frame(*app_);
            const auto* button = h_.find(row.label);
            ASSERT_NE(button, nullptr) << row.key;
            // The first theme's button is the yardstick for the others. It is kept as a copy
            // because later frames are compared with it, and it starts afresh for each language,
            // whose labels may need another width.
            if (!first) first = *button;
            EXPECT_FLOAT_EQ(button->min.x, first->min.x) << row.key;
            EXPECT_FLOAT_EQ(button->max.x, first->max.x) << row.key;
            EXPECT_FLOAT_EQ(button->min.y, first->min.y) << row.key;
            EXPECT_FLOAT_EQ(button->max.y, first->max.y) << row.key;
        }
    }
    // So clicks on one spot go round the four themes.
    api::set_language("en");
    theme::set_theme("ballistic");
    h_.frame(*app_);
    const auto* button = h_.find(theme::current().label);
    ASSERT_NE(button, nullptr);
    // Six points in from the left edge and halfway down. The spot is fixed once and not looked up
    // again, so the clicks below land only if the button keeps its place.
    const ImVec2 spot(button->min.x + 6, (button->min.y + button->max.y) / 2);
    for (const char* key : {"day", "night", "contrast", "ballistic"}) {
        // Twenty frames between the clicks keep two on the same spot from being taken for a double
        // click.
        h_.frames(*app_, 20);
        h_.click_at(*app_, spot);
        EXPECT_EQ(theme::current().key, key);
    }
}

TEST_F(SetScreenTest, LanguageAndThemeButtonsChangeTheLookAndKeepIt) {
    const std::string start(theme::current().key);
    // The label is read again on every round, as the button bears the name of the theme in use.
    // Four clicks go once round the four themes.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(click(theme::current().label));
    EXPECT_EQ(theme::current().key, start);

    ASSERT_TRUE(click(set_screen::language_caption("en")));
    ASSERT_TRUE(click("Deutsch"));
    EXPECT_EQ(api::language(), "de");
    // The choice goes into the config as well as into the running language, so that it can be kept
    // for later sessions.
    EXPECT_EQ(app_->session.config.look.language, std::optional<std::string>("de"));
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("      DE ▾"));

    // A language code not in the list shows English.
    api::set_language("xx");
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("      EN ▾"));
}

}  // namespace
}  // namespace vesk::ui
