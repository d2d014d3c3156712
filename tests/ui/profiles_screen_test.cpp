// The Profiles pop-up: the list with its ticks, the profile in use, renaming and removing, new profile.
#include "ui/profiles_screen.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "profiles_fixture.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using profiles_screen::Action;
using Kind = profiles_screen::Action::Kind;

// Drives the profile list over a real store that starts with alpha.xlsx, bravo.xlsx and
// charlie.xlsx. A test either clicks labelled items in drawn frames or hands an Action straight to
// profiles_screen::apply, which needs no drawing. The outcome is then read from the application's
// state, from the store or from the files in the profiles folder. Tests that click draw a frame
// first, and press draws another afterwards, so the labels checked next show the new state.
class ProfilesScreenTest : public testing::ProfilesFixture {
  protected:
    // The base class has already opened the application without profiles; opening again over the
    // same folder saves the three and builds a new App. The pop-up is set last because open
    // replaces app_, and anything set on the old one would be lost.
    void SetUp() override {
        ProfilesFixture::SetUp();
        open({"Alpha", "Bravo", "Charlie"});
        app_->popup = Popup::Profiles;
    }

    // Reads the raw list from the store, where empty stands for no choice made. A failed read is
    // recorded as a test failure and yields an empty list, so the test carries on.
    std::vector<std::string> stored_ticks() {
        auto ticks = store().selected();
        EXPECT_TRUE(ticks.has_value());
        return ticks.value_or(std::vector<std::string>{});
    }
    // Gives the ids whose rows show a tick, which differs from stored_ticks when nothing is
    // stored: that list is then empty while this one names every listed profile.
    std::vector<std::string> ticked() const {
        std::vector<std::string> ids;
        for (const auto& id : profiles_screen::ticked_rows(*app_)) ids.push_back(id.text());
        return ids;
    }
    void tick(const std::string& id, bool on) {
        profiles_screen::apply(app_->profiles, *app_, *app_, Action{Kind::Tick, api::ProfileId(id), on, {}});
    }
};

TEST_F(ProfilesScreenTest, ListsEveryProfileWithFileNameTicksAndUnreadableFiles) {
    // The stream closes within this statement, so the reload below, needed because the listing was
    // taken earlier, meets the finished file.
    std::ofstream(profiles_folder() / "broken.xlsx") << "not a workbook";
    app_->reload();
    harness_.frame(*app_);
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
        EXPECT_TRUE(harness_.shows(name)) << name;
        EXPECT_TRUE(harness_.shows(std::string("Rename ") + name)) << name;
        EXPECT_TRUE(harness_.shows(std::string("Remove ") + name)) << name;
    }
    for (const char* id : {"alpha.xlsx", "bravo.xlsx", "charlie.xlsx"}) {
        EXPECT_TRUE(harness_.shows(std::string("Tick ") + id)) << id;
    }
    // The unreadable file has a line of its own, and no tick box or buttons.
    ASSERT_EQ(app_->listing.problems.size(), 1u);
    // The error text comes from the listing itself, which keeps the test independent of how the
    // reader words it.
    EXPECT_TRUE(harness_.shows(fmt::format("Problem in broken.xlsx: {}", app_->listing.problems[0].error)));
    EXPECT_FALSE(harness_.shows("Tick broken.xlsx"));
    // The unreadable file is not counted, so the total is 3 and not 4; 3 are ticked because no
    // selection has been stored.
    EXPECT_TRUE(
        harness_.shows("3 profiles in this folder; Set lists the ticked ones (3). Click a name to load it "
                       "on Set."));
}

TEST_F(ProfilesScreenTest, TheListHeaderStandsOverItsColumnsInEveryLanguage) {
    // The destructor puts English back on any way out of the test, including the early return of
    // the ASSERT inside the loop.
    struct English {
        ~English() { api::set_language("en"); }
    } restore;
    for (const char* language :
         {"en", "de", "ru", "hu", "bg", "fr", "es", "it", "nl", "pl", "pt", "ro", "tr", "cs"}) {
        SCOPED_TRACE(language);
        api::set_language(language);
        harness_.frames(*app_, 2);
        // The lookup labels are the same in each language, so the loop can compare positions
        // without knowing the translated texts.
        const auto* use = harness_.find("header Use");
        const auto* profile = harness_.find("header Profile");
        const auto* edit = harness_.find("header Edit");
        const auto* tick = harness_.find("Tick alpha.xlsx");
        const auto* name = harness_.find("Alpha");
        // The pointers are dereferenced below, so a missing item has to end the test here.
        ASSERT_TRUE(use && profile && edit && tick && name);
        // Left to right with room between: "Use", "Profile", "Edit".
        EXPECT_GT(use->max.x, use->min.x);
        EXPECT_LT(use->max.x, profile->min.x);
        EXPECT_LT(profile->max.x, edit->min.x);
        // "Use" stays over the tick boxes, clear of the names, and "Profile" starts where the names do.
        EXPECT_LT(use->max.x, name->min.x);
        EXPECT_LE(use->min.x, tick->min.x);
        EXPECT_LT(tick->max.x, name->min.x);
        // Unlike the looser checks above, this one asks for a shared left edge, within float
        // tolerance.
        EXPECT_FLOAT_EQ(profile->min.x, name->min.x);
    }
}

TEST_F(ProfilesScreenTest, ALongListDrawsTheRowsInViewEveryRowTakesItsRoomAndTheWheelReachesTheEnd) {
    // The 400 entries exist just in memory; the store still holds its three files. The selection
    // is therefore set by hand too, and a reload here would replace the made-up listing.
    api::ProfileListing listing;
    for (int i = 0; i < 400; ++i) {
        api::Profile profile = testing::profile_named(fmt::format("Load {}", i));
        listing.profiles.push_back({api::file_name_for(profile.name), profile, std::nullopt});
    }
    app_->listing = std::move(listing);
    // The last row starts ticked so that the click at the end of the test unticks it.
    app_->selected = {api::ProfileId("load-1.xlsx"), api::ProfileId("load-399.xlsx")};
    harness_.frame(*app_);
    EXPECT_TRUE(harness_.shows("Tick load-0.xlsx"));
    EXPECT_FALSE(harness_.shows("Tick load-399.xlsx"));
    EXPECT_TRUE(harness_.shows(
        "400 profiles in this folder; Set lists the ticked ones (2). Click a name to load it on Set."));

    // A row being removed is drawn wherever it is, every row above it taking its room as a drawn one would.
    app_->profiles.to_remove = api::ProfileId("load-399.xlsx");
    harness_.frame(*app_);
    EXPECT_TRUE(harness_.shows("Remove Load 399 for good"));
    const platform::LabelledItem* first = harness_.find("Tick load-0.xlsx");
    const platform::LabelledItem* last = harness_.find("Tick load-399.xlsx");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    // Rows 0 to 398 lie above the last one, which makes 399 steps of 44 plus the item spacing.
    // With a spacing of 4, for example, the distance would be 399 * 48 = 19152.
    EXPECT_FLOAT_EQ(last->min.y - first->min.y, 399 * (44 + ImGui::GetStyle().ItemSpacing.y));
    // ImGui scrolls the window under the mouse, so the wheel steps below need a point inside the
    // list; it is worked out here while the first row's rectangle is at hand.
    const ImVec2 over_first((first->min.x + first->max.x) / 2, (first->min.y + first->max.y) / 2);
    // Its neighbour 399 is drawn for being removed, yet this row is still skipped: the exception
    // covers the one row and not those around it.
    EXPECT_FALSE(harness_.shows("Tick load-398.xlsx"));

    // Out of view again, the last row comes into view under the wheel, and its tick works.
    app_->profiles.to_remove.reset();
    harness_.frame(*app_);
    EXPECT_FALSE(harness_.shows("Tick load-399.xlsx"));
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = over_first;
    // Stops as soon as the last row is drawn; the limit of 300 turns a list that does not scroll
    // into a failed check instead of an endless loop.
    for (int i = 0; i < 300 && !harness_.shows("Tick load-399.xlsx"); ++i) {
        // Negative scrolls down. ImGui clears the wheel at the end of a frame, so it is set again
        // on each pass.
        io.MouseWheel = -20;
        harness_.frame(*app_);
    }
    io.MouseWheel = 0;
    EXPECT_TRUE(harness_.shows("Tick load-399.xlsx"));
    EXPECT_FALSE(harness_.shows("Tick load-0.xlsx"));
    ASSERT_TRUE(harness_.click(*app_, "Tick load-399.xlsx"));
    // Taking load-399 out of the two selected ids leaves load-1.
    EXPECT_EQ(app_->selected, std::vector<api::ProfileId>{api::ProfileId("load-1.xlsx")});
}

TEST_F(ProfilesScreenTest, TicksStoreTheOthersAndAnEmptyListMeansAll) {
    // Nothing ticked: every row shows ticked.
    EXPECT_EQ(ticked(), (std::vector<std::string>{"alpha.xlsx", "bravo.xlsx", "charlie.xlsx"}));

    // A click on a tick box: unticking one stores all the others.
    harness_.frame(*app_);
    // Nothing is stored yet, so the click has to start from the full list: alpha, bravo, charlie
    // without bravo gives the two ids expected below.
    ASSERT_TRUE(press("Tick bravo.xlsx"));
    EXPECT_EQ(stored_ticks(), (std::vector<std::string>{"alpha.xlsx", "charlie.xlsx"}));
    EXPECT_TRUE(
        harness_.shows("3 profiles in this folder; Set lists the ticked ones (2). Click a name to load it "
                       "on Set."));

    // Ticking it again stores an empty list, not the full one.
    tick("bravo.xlsx", true);
    // Alpha and charlie plus bravo cover the whole listing, which is stored as the empty list.
    EXPECT_TRUE(stored_ticks().empty());
    EXPECT_TRUE(app_->selected.empty());

    // Unticking the last ticked profile stores an empty list: Set lists all again.
    profiles_screen::apply(app_->profiles, *app_, *app_, Action{Kind::TickInUseOnly, {}, false, {}});
    EXPECT_EQ(stored_ticks(), std::vector<std::string>{"alpha.xlsx"});
    // Removing alpha from a list of one leaves nothing, and nothing means all, so there is no
    // stored state in which Set lists no profile.
    tick("alpha.xlsx", false);
    EXPECT_TRUE(stored_ticks().empty());

    // Makes the stored list non-empty again, so that the press on "All" has something to clear.
    tick("charlie.xlsx", false);
    EXPECT_EQ(stored_ticks(), (std::vector<std::string>{"alpha.xlsx", "bravo.xlsx"}));
    harness_.frame(*app_);
    ASSERT_TRUE(press("All"));
    EXPECT_TRUE(stored_ticks().empty());
}

TEST_F(ProfilesScreenTest, NoneKeepsTheProfileInUseOrTheFirstListed) {
    // This changes the store behind the application's back; the reload carries it over to in_use.
    ASSERT_TRUE(store().set_active(api::ProfileId("bravo.xlsx")));
    app_->reload();
    harness_.frame(*app_);
    ASSERT_TRUE(press("None"));
    EXPECT_EQ(stored_ticks(), std::vector<std::string>{"bravo.xlsx"});

    // The profile in use is gone: the first listed one stands for it.
    app_->in_use = api::ProfileId("gone.xlsx");
    // gone.xlsx matches no listed profile, so the choice falls to alpha, the first in the listing.
    profiles_screen::apply(app_->profiles, *app_, *app_, Action{Kind::TickInUseOnly, {}, false, {}});
    EXPECT_EQ(stored_ticks(), std::vector<std::string>{"alpha.xlsx"});

    // Without profiles nothing changes.
    app_->listing = {};
    app_->in_use.reset();
    profiles_screen::apply(app_->profiles, *app_, *app_, Action{Kind::TickInUseOnly, {}, false, {}});
    // Still the list stored by the previous step: with no profile to keep, the action must not
    // overwrite it with an empty one, which would mean all.
    EXPECT_EQ(stored_ticks(), std::vector<std::string>{"alpha.xlsx"});
}

// One click has to move four things together: the id in use, the id shown on Set, the form's
// contents and the active profile in the store.
TEST_F(ProfilesScreenTest, ClickingANameMakesItTheProfileInUseAndShowsIt) {
    harness_.frame(*app_);
    ASSERT_TRUE(press("Charlie"));
    EXPECT_EQ(app_->in_use, api::ProfileId("charlie.xlsx"));
    EXPECT_EQ(app_->shown_id, api::ProfileId("charlie.xlsx"));
    EXPECT_EQ(app_->form.name, "Charlie");
    EXPECT_EQ(store().active().value(), api::ProfileId("charlie.xlsx"));
    EXPECT_EQ(status(), "Profile in use changed.");
    EXPECT_FALSE(app_->status_is_error);
}

TEST_F(ProfilesScreenTest, RenamingTheShownProfileFollowsItOnSetAndMakesItTheOneInUse) {
    ASSERT_EQ(app_->shown_id, api::ProfileId("alpha.xlsx"));
    harness_.frame(*app_);
    ASSERT_TRUE(press("Rename Alpha"));
    // The editor's state is an optional pair: the id of the file being renamed, then the typed
    // text, which starts as the current name.
    ASSERT_TRUE(app_->profiles.rename);
    EXPECT_EQ(app_->profiles.rename->second, "Alpha");
    // The outer spaces are trimmed on saving, so this becomes "Alpine" and the file alpine.xlsx.
    app_->profiles.rename->second = "  Alpine ";
    harness_.frame(*app_);
    ASSERT_TRUE(press("Save the new name"));
    EXPECT_FALSE(app_->profiles.rename);
    EXPECT_EQ(status(), "Renamed to Alpine.");
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpine.xlsx", "bravo.xlsx", "charlie.xlsx"}));
    EXPECT_EQ(app_->shown_id, api::ProfileId("alpine.xlsx"));
    EXPECT_EQ(app_->in_use, api::ProfileId("alpine.xlsx"));
    EXPECT_EQ(app_->form.name, "Alpine");
    EXPECT_FALSE(fs::exists(profiles_folder() / "alpha.xlsx"));
}

TEST_F(ProfilesScreenTest, RenamingTheShownProfileKeepsTheUnsavedEditsOnSet) {
    ASSERT_EQ(app_->shown_id, api::ProfileId("alpha.xlsx"));
    // Changes the form alone; the stored profile keeps its empty note, which the last check relies
    // on.
    app_->form.note = "edited, not saved";
    profiles_screen::apply(app_->profiles, *app_, *app_,
                           Action{Kind::StartRename, api::ProfileId("alpha.xlsx"), false, "Alpha"});
    app_->profiles.rename->second = "Alpine";
    profiles_screen::apply(app_->profiles, *app_, *app_, Action{Kind::SaveRename, {}, false, {}});
    EXPECT_EQ(status(), "Renamed to Alpine.");
    EXPECT_EQ(app_->shown_id, api::ProfileId("alpine.xlsx"));
    EXPECT_EQ(app_->form.name, "Alpine");
    EXPECT_EQ(app_->form.note, "edited, not saved");
    // The rename reached the file and the form, but the note did not reach the file, so the two
    // still differ and the form counts as changed.
    EXPECT_TRUE(app_->form_changed());
    auto stored = store().load(api::ProfileId("alpine.xlsx"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->note, "");
}

TEST_F(ProfilesScreenTest, RenamingAnotherProfileLeavesSetAndTheProfileInUse) {
    profiles_screen::apply(app_->profiles, *app_, *app_,
                           Action{Kind::StartRename, api::ProfileId("charlie.xlsx"), false, "Charlie"});
    app_->profiles.rename->second = "Delta";
    profiles_screen::apply(app_->profiles, *app_, *app_, Action{Kind::SaveRename, {}, false, {}});
    EXPECT_EQ(status(), "Renamed to Delta.");
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "bravo.xlsx", "delta.xlsx"}));
    // Charlie was not the profile on Set, so neither the shown id nor the form follows the rename.
    EXPECT_EQ(app_->shown_id, api::ProfileId("alpha.xlsx"));
    EXPECT_EQ(app_->form.name, "Alpha");
}

TEST_F(ProfilesScreenTest, TheRenameMessageNamesTheProfileAsTheStoreKeepsIt) {
    // The store trims every kind of white space around a name (a no-break space, an em space); so does
    // the message.
    profiles_screen::apply(app_->profiles, *app_, *app_,
                           Action{Kind::StartRename, api::ProfileId("charlie.xlsx"), false, "Charlie"});
    app_->profiles.rename->second = "\u00a0 Delta\u2003";
    profiles_screen::apply(app_->profiles, *app_, *app_, Action{Kind::SaveRename, {}, false, {}});
    EXPECT_EQ(status(), "Renamed to Delta.");
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "bravo.xlsx", "delta.xlsx"}));
}

TEST_F(ProfilesScreenTest, ANameWhoseFileIsTakenKeepsTheEditorWithTheTypedText) {
    harness_.frame(*app_);
    ASSERT_TRUE(press("Rename Bravo"));
    ASSERT_TRUE(press("New name"));
    // Select all and type over it.
    ImGui::GetIO().KeyCtrl = true;
    harness_.key(*app_, ImGuiKey_A);
    // Ctrl must be up before the text arrives, as an ImGui text field ignores typed characters
    // while it is held.
    ImGui::GetIO().KeyCtrl = false;
    // The characters are queued in ImGui's input and reach the field in the next frame.
    ImGui::GetIO().AddInputCharactersUTF8("charlie");
    harness_.frame(*app_);
    harness_.key(*app_, ImGuiKey_Enter);  // leaves the field, saves nothing
    EXPECT_EQ(app_->profiles.rename->second, "charlie");
    // An empty status shows that Enter did not attempt the rename.
    EXPECT_EQ(status(), "");
    // "charlie" differs from "Charlie" in case, yet both lead to charlie.xlsx, so the clash is on
    // the file name.
    ASSERT_TRUE(press("Save the new name"));
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(status(), "Not renamed: a profile named like this already exists (charlie.xlsx)");
    ASSERT_TRUE(app_->profiles.rename);
    // The editor stays open on bravo with the rejected text, ready to be corrected.
    EXPECT_EQ(app_->profiles.rename->first, api::ProfileId("bravo.xlsx"));
    EXPECT_EQ(app_->profiles.rename->second, "charlie");
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "bravo.xlsx", "charlie.xlsx"}));
}

TEST_F(ProfilesScreenTest, RemoveAsksFirstAndKeepCancels) {
    harness_.frame(*app_);
    ASSERT_TRUE(press("Remove Bravo"));
    // The first press just marks the row; the file goes after the second, confirming one.
    EXPECT_EQ(app_->profiles.to_remove, api::ProfileId("bravo.xlsx"));
    ASSERT_TRUE(press("Keep Bravo"));
    EXPECT_FALSE(app_->profiles.to_remove);
    EXPECT_TRUE(fs::exists(profiles_folder() / "bravo.xlsx"));

    ASSERT_TRUE(press("Remove Bravo"));
    ASSERT_TRUE(press("Remove Bravo for good"));
    EXPECT_FALSE(app_->profiles.to_remove);
    EXPECT_FALSE(fs::exists(profiles_folder() / "bravo.xlsx"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "charlie.xlsx"}));
    EXPECT_EQ(status(), "Profile removed.");
    EXPECT_EQ(app_->shown_id, api::ProfileId("alpha.xlsx"));  // another profile: Set stays
}

TEST_F(ProfilesScreenTest, RemovingTheShownProfileShowsTheProfileInUse) {
    // Makes bravo both shown and in use. Alpha is shown from the start, so without this step the
    // checks below would pass with no switch having happened.
    ASSERT_TRUE(app_->use_profile(api::ProfileId("bravo.xlsx")));
    profiles_screen::apply(app_->profiles, *app_, *app_,
                           Action{Kind::AskRemove, api::ProfileId("bravo.xlsx"), false, {}});
    profiles_screen::apply(app_->profiles, *app_, *app_,
                           Action{Kind::Remove, api::ProfileId("bravo.xlsx"), false, {}});
    // The removed one was in use: the first listed profile takes over.
    EXPECT_EQ(app_->shown_id, api::ProfileId("alpha.xlsx"));
    EXPECT_EQ(app_->form.name, "Alpha");
}

// Each press starts one of the two on a different row and must clear the other, so a pending
// removal and an open editor never stand side by side here.
TEST_F(ProfilesScreenTest, RenameAndRemoveEndEachOther) {
    profiles_screen::apply(app_->profiles, *app_, *app_,
                           Action{Kind::AskRemove, api::ProfileId("alpha.xlsx"), false, {}});
    harness_.frame(*app_);
    ASSERT_TRUE(press("Rename Bravo"));
    EXPECT_FALSE(app_->profiles.to_remove);
    EXPECT_EQ(app_->profiles.rename->first, api::ProfileId("bravo.xlsx"));
    ASSERT_TRUE(press("Remove Charlie"));
    EXPECT_FALSE(app_->profiles.rename);
    EXPECT_EQ(app_->profiles.to_remove, api::ProfileId("charlie.xlsx"));
}

TEST_F(ProfilesScreenTest, WithoutAStoreSaveAndRemoveOnlyClose) {
    // Taken first because profiles_folder goes through the store, which the next line drops.
    const fs::path folder = profiles_folder();
    app_->session.store.reset();
    profiles_screen::apply(app_->profiles, *app_, *app_,
                           Action{Kind::StartRename, api::ProfileId("alpha.xlsx"), false, "Alpha"});
    profiles_screen::apply(app_->profiles, *app_, *app_, Action{Kind::SaveRename, {}, false, {}});
    EXPECT_FALSE(app_->profiles.rename);
    profiles_screen::apply(app_->profiles, *app_, *app_,
                           Action{Kind::AskRemove, api::ProfileId("alpha.xlsx"), false, {}});
    profiles_screen::apply(app_->profiles, *app_, *app_,
                           Action{Kind::Remove, api::ProfileId("alpha.xlsx"), false, {}});
    EXPECT_FALSE(app_->profiles.to_remove);
    // Neither a success nor an error is reported, and the file checked next is untouched.
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(fs::exists(folder / "alpha.xlsx"));
}

TEST_F(ProfilesScreenTest, NewProfileOpensItsModalAndTheBackLinkOpensStorage) {
    harness_.frame(*app_);
    ASSERT_TRUE(press("+ New profile"));
    // An optional holding an empty string means the modal is open with no name typed; an optional
    // without a value means it is closed.
    EXPECT_EQ(app_->set.new_profile_name, std::optional<std::string>(""));
    EXPECT_EQ(app_->popup, Popup::Profiles);
    // Closes the modal by hand, so that the back link underneath can be clicked.
    app_->set.new_profile_name.reset();
    harness_.frame(*app_);
    ASSERT_TRUE(press("‹ Storage"));
    EXPECT_EQ(app_->popup, Popup::Storage);
}

}  // namespace
}  // namespace vesk::ui
