// Saving the Set form: Save, Save as, New profile and the two name modals.
#include "ui/saving.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

#include "api/change_log.h"
#include "api/i18n.h"
#include "api/workbook.h"
#include "harness.h"
#include "tests/support/forked_holder.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/profiles_screen.h"
#include "ui/storage_screen.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

// Fixture for saving through the whole app without a window: a session opened in a temporary home
// folder, the app built on it, and a headless harness that draws frames and clicks. Tests either
// call the app's methods directly or go through the buttons, then check three places: the status
// line, the form, and what the store holds.
class SavingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests compare English status texts word for word, so the language has to be fixed
        // before the app is made.
        api::set_language("en");
        auto opened = Session::open_in(app_dir::Found{home_.path(), app_dir::kFromLauncher},
                                       "VeskBallisticTest-saving");
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, h_.shell);
        ASSERT_TRUE(app_->session.store);
        // The tests index profiles 0 and 1 of the starter set and need one profile besides the
        // shown one, hence at least two.
        ASSERT_GE(app_->listing.profiles.size(), 2u);
        // A copy, so it stays usable after the listing is reloaded or the store is replaced.
        template_ = app_->listing.profiles.front().profile;
    }
    // Some tests switch to German, and a failed ASSERT there returns before they switch back.
    // Resetting here keeps the language from leaking into the next test.
    void TearDown() override { api::set_language("en"); }

    // Needs a store in the session. A test that resets session.store must not call this, or the
    // helpers built on it, afterwards.
    api::ProfileStore& store() { return *app_->session.store; }
    // True when the store answers and has the file; a store error counts as not stored.
    bool stored(std::string_view file) {
        auto present = store().exists(api::ProfileId(std::string(file)));
        return present && *present;
    }
    // The ticked file names in the store's order, which the rename tests rely on. A read error
    // gives an empty list.
    std::vector<std::string> ticks() { return store().selected().value_or(std::vector<std::string>{}); }
    // The file name of the profile in use, or nothing both when none is set and when the store
    // can't tell.
    std::optional<std::string> active() {
        auto id = store().active();
        if (!id || !*id) return std::nullopt;
        return (*id)->text();
    }
    // A complete form of a starter profile under another name, as a new profile.
    api::ProfileForm new_form(std::string_view name) {
        // The template is written out in the app's current units, so the numbers in the form mean
        // the same as if typed on the screen.
        api::ProfileForm form = api::ProfileForm::from_profile_in(template_, app_->current_units());
        form.name = std::string(name);
        return form;
    }
    // Stores a profile named `name` through Save and gives its file name.
    std::string saved(std::string_view name) {
        app_->form = new_form(name);
        // With no shown profile the save makes a new file. Left set, it would be taken as a rename
        // of the profile that was on the form.
        app_->shown_id.reset();
        app_->save_form();
        EXPECT_FALSE(app_->status_is_error) << app_->status.value_or("");
        // After a good save the form stays on the new profile, so a test can go on to edit or
        // rename it straight away. An empty string means nothing was stored.
        return app_->shown_id ? app_->shown_id->text() : std::string();
    }
    // Puts the form on a stored profile, with a store of our own in place of the folder.
    void use_memory_store() {
        // The listing still describes the old folder after the swap; the reload takes it, and the
        // form, over to the new store.
        app_->session.store = std::make_unique<api::MemoryStore>();
        app_->reload();
    }
    // An unchecked cast: valid only after use_memory_store(), since the session otherwise holds a
    // folder store.
    api::MemoryStore& memory() { return static_cast<api::MemoryStore&>(store()); }

    ::vesk::test::TempDir home_;
    // Declared after the temporary folder and before the app. Members are destroyed in reverse
    // order, so the app goes first, while the shell it was created with and its folder still
    // exist.
    Harness h_;
    std::unique_ptr<App> app_;
    api::Profile template_;
};

// The name is trimmed, " copy" is added and the result trimmed again. That second trim matters for
// a blank name: "   " becomes "", then " copy", then "copy".
TEST(CopyName, TrimsTheNameAndTheResult) {
    const std::pair<std::string_view, std::string_view> cases[] = {{"Alpha", "Alpha copy"},
                                                                   {"  Alpha  ", "Alpha copy"},
                                                                   {"", "copy"},
                                                                   {"   ", "copy"},
                                                                   {"A b", "A b copy"}};
    for (const auto& [name, proposed] : cases) EXPECT_EQ(saving::copy_name(name), proposed) << name;
}

// The order of precedence: cancel or close wins even when confirm comes in the same frame, then a
// confirm with a name that isn't blank chooses it trimmed. Anything else leaves the modal open,
// with an empty name in the result.
TEST(NameChoice, CancelAndCloseWinAndABlankNameIsNeverChosen) {
    using Kind = saving::NameChoice::Kind;
    struct Case {
        std::string_view text;
        bool cancel, close, confirm;
        Kind kind;
        std::string_view name;
    };
    const Case cases[] = {
        {" Alpha ", false, false, true, Kind::Chosen, "Alpha"},
        {" Alpha ", false, false, false, Kind::Open, ""},
        {"Alpha", true, false, true, Kind::Closed, ""},
        {"Alpha", false, true, true, Kind::Closed, ""},
        {"   ", false, false, true, Kind::Open, ""},
        {"", false, false, true, Kind::Open, ""},
    };
    for (const auto& c : cases) {
        const auto choice = saving::choose(c.text, c.cancel, c.close, c.confirm);
        EXPECT_EQ(choice.kind, c.kind) << c.text;
        EXPECT_EQ(choice.name, c.name) << c.text;
    }
}

TEST_F(SavingTest, NameModalsTakeTheKeyboardAndCloseOnCancelEscapeAndAnOutsideClick) {
    struct Modal {
        // A pointer to the member of SetState that holds the modal's text, so one loop can drive
        // both modals. The modal is open while that optional has a value, even an empty one.
        std::optional<std::string> SetState::*text;
        std::string_view title;
        std::string_view primary;
    };
    const Modal modals[] = {{&SetState::new_profile_name, "New profile", "Create"},
                            {&SetState::save_as_name, "Save as", "Save"}};
    for (const auto& modal : modals) {
        SCOPED_TRACE(modal.title);
        const api::ProfileForm before = app_->form;
        const auto open = [&] {
            // Setting an empty text opens the modal. The frames that follow let it appear and its
            // field take the keyboard, which type_focused depends on.
            app_->set.*modal.text = std::string();
            h_.frames(*app_, 3);
            ASSERT_TRUE(h_.shows(modal.title));
        };

        // A blank name: the primary button and Enter do nothing.
        open();
        h_.type_focused(*app_, "   ");
        EXPECT_EQ(app_->set.*modal.text, std::optional<std::string>("   "));
        // The Set form beneath has a Save button of its own, so the last match is clicked: the one
        // in the modal.
        ASSERT_TRUE(h_.click_last(*app_, modal.primary));
        h_.key(*app_, ImGuiKey_Enter);
        h_.frame(*app_);
        // Checks that the optional still has a value, that is, the modal is still open after both
        // the click and Enter.
        EXPECT_TRUE(app_->set.*modal.text);

        ASSERT_TRUE(h_.click_last(*app_, "Cancel"));
        EXPECT_FALSE(app_->set.*modal.text);

        open();
        h_.type_focused(*app_, "Zulu");
        h_.key(*app_, ImGuiKey_Escape);
        EXPECT_FALSE(app_->set.*modal.text);

        open();
        // A point in the corner of the screen, outside the modal.
        h_.click_at(*app_, ImVec2(5, 5));
        EXPECT_FALSE(app_->set.*modal.text);

        // However the modal was closed, the form keeps its name and the profile in use stays the
        // one shown.
        EXPECT_EQ(app_->form.name, before.name);
        EXPECT_EQ(app_->shown_id, app_->listing.in_use(app_->in_use)->id);
    }
}

TEST_F(SavingTest, NewProfileStartsABlankUnsavedFormOnTheRifleTabOverAnyPopUp) {
    // Counted before the new profile is begun, to show at the end that beginning one writes no
    // file.
    const std::size_t files = app_->listing.profiles.size();
    // Another tab, an open pop-up and a leftover problem are set up on purpose: starting a new
    // profile has to clear all three.
    app_->set.tab = SetTab::Conditions;
    app_->popup = Popup::Profiles;
    app_->form_problems = {"old problem"};
    saving::open_new_profile(app_->set, *app_, *app_);
    h_.frames(*app_, 3);
    // Enter confirms the modal like its primary button. The spaces around the name are there to be
    // trimmed.
    h_.type_focused(*app_, "  Bolt .308  ");
    h_.key(*app_, ImGuiKey_Enter);

    EXPECT_FALSE(app_->set.new_profile_name);
    EXPECT_EQ(app_->form.name, "Bolt .308");
    // The form is blank, not a copy of the profile that was shown; only the units carry over.
    EXPECT_TRUE(app_->form.muzzle_velocity.empty());
    EXPECT_EQ(app_->form.units, app_->current_units());
    // With no shown profile the next Save makes a new file and leaves the earlier profile alone.
    EXPECT_FALSE(app_->shown_id);
    EXPECT_TRUE(app_->form_problems.empty());
    EXPECT_EQ(app_->set.tab, SetTab::Rifle);
    EXPECT_EQ(app_->popup, Popup::None);
    EXPECT_EQ(app_->status, "New profile \"Bolt .308\": fill in every field on the three tabs, then Save.");
    // The listing is read again from the store, so a file written by mistake would show up in the
    // count.
    app_->reload();
    EXPECT_EQ(app_->listing.profiles.size(), files);
}

TEST_F(SavingTest, SaveOfANewProfileWritesTicksAndUsesIt) {
    // One tick is set by hand so the expected list is exact: the new profile's tick is added after
    // it.
    ASSERT_TRUE(store().set_selected({app_->listing.profiles[0].id}));
    app_->form = new_form("Alpha One");
    app_->shown_id.reset();
    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, "Save"));

    EXPECT_EQ(app_->status, "Saved Alpha One.");
    EXPECT_FALSE(app_->status_is_error);
    EXPECT_TRUE(stored("alpha-one.xlsx"));
    EXPECT_EQ(app_->shown_id, api::ProfileId("alpha-one.xlsx"));
    EXPECT_EQ(active(), "alpha-one.xlsx");
    EXPECT_EQ(ticks(), (std::vector<std::string>{app_->listing.profiles[0].id.text(), "alpha-one.xlsx"}));
    EXPECT_TRUE(std::any_of(app_->listing.profiles.begin(), app_->listing.profiles.end(),
                            [](const auto& entry) { return entry.profile.name == "Alpha One"; }));

    // Saving again is a plain save of the same file.
    app_->form.note = "second";
    // The shown profile is now alpha-one.xlsx, so the file already there is the form's own and is
    // not refused as a taken name.
    app_->save_form();
    EXPECT_EQ(app_->status, "Saved Alpha One.");
    EXPECT_EQ(app_->form.note, "second");
}

TEST_F(SavingTest, AnIncompleteFormOrNoStoreIsNotSaved) {
    // A blank form has a name but none of the required values, so the refusal comes from the
    // fields and not from the name.
    app_->form = api::ProfileForm::blank("Empty");
    app_->shown_id.reset();
    app_->save_form();
    EXPECT_EQ(app_->status, "Not saved: fix the problems listed below.");
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_FALSE(app_->form_problems.empty());
    EXPECT_FALSE(stored("empty.xlsx"));

    // Translated, as a fixed text.
    api::set_language("de");
    app_->save_form();
    EXPECT_EQ(app_->status, api::tr("Not saved: fix the problems listed below."));
    // Guards the line above: were the German text absent and the English given back, both sides
    // there would be equal and prove nothing.
    EXPECT_NE(app_->status, "Not saved: fix the problems listed below.");
    api::set_language("en");

    app_->form = new_form("Nowhere");
    // The form is complete at this point, so the missing store is the one reason left for a
    // refusal. Save and Save as word it differently.
    app_->session.store.reset();
    app_->save_form();
    EXPECT_EQ(app_->status, "No profiles folder: choose Local on Storage.");
    saving::save_as(app_->set, *app_, *app_, "Nowhere 2");
    EXPECT_EQ(app_->status, "No profiles folder: choose one on Storage.");
}

TEST_F(SavingTest, ACharacterTheFieldsCantHoldIsToldAndRefusedNeverStoredAsAMark) {
    // Typed into a field, an emoji becomes U+FFFD: the toolkit's characters are 16 bits wide.
    app_->set.new_profile_name = std::string();
    h_.frames(*app_, 2);
    h_.type_focused(*app_, "\xF0\x9F\x98\x80\xF0\x9F\x8E\xAF Emoji rifle");
    ASSERT_TRUE(app_->set.new_profile_name);
    const std::string typed = *app_->set.new_profile_name;
    // Each emoji is four bytes of UTF-8 beyond U+FFFF and turns into one mark of three bytes, EF
    // BF BD. Two emoji give two marks, and the rest of the name is kept.
    EXPECT_EQ(typed, "\xEF\xBF\xBD\xEF\xBF\xBD Emoji rifle");
    // The form says so under the field, before anything is saved.
    h_.frame(*app_);
    EXPECT_TRUE(
        h_.shows("Name: Emoji and other characters beyond U+FFFF can't be kept here; remove the ones "
                 "shown as \xEF\xBF\xBD."));

    // Save refuses it, naming the field, and writes nothing; other problems still follow.
    const std::size_t before = store().file_names().value().size();
    app_->form = new_form(typed);
    app_->form.note = "box \xEF\xBF\xBD";
    app_->shown_id.reset();
    app_->save_form();
    EXPECT_EQ(app_->status, "Not saved: fix the problems listed below.");
    // One problem for the name and one for the note, in that order; the other fields come from a
    // complete profile.
    ASSERT_EQ(app_->form_problems.size(), 2u);
    EXPECT_EQ(
        app_->form_problems[0],
        "Profile name holds characters that can't be kept: emoji and other characters beyond U+FFFF show "
        "as \xEF\xBF\xBD here; remove them");
    // rfind with position 0 can match only at the start, so this reads "begins with".
    EXPECT_EQ(app_->form_problems[1].rfind("Note holds", 0), 0u);
    saving::save_as(app_->set, *app_, *app_, typed);
    EXPECT_EQ(app_->status, "Not saved: fix the problems listed below.");
    // An empty required field adds a problem of its own to the two about marks: a refused
    // character must not hide the rest of the list.
    app_->form.sight_height.clear();
    app_->save_form();
    EXPECT_GT(app_->form_problems.size(), 2u);
    // Covers the three refused attempts above, two through Save and one through Save as.
    EXPECT_EQ(store().file_names().value().size(), before);

    // Without the marks it saves.
    app_->form = new_form("Emoji rifle");
    app_->save_form();
    EXPECT_EQ(app_->status, "Saved Emoji rifle.");

    // A rename to such a name is refused too, the editor kept with the typed text.
    app_->profiles.rename.emplace(api::ProfileId("emoji-rifle.xlsx"), typed);
    // The action is handed over directly, as the screen would after a click on its save button, so
    // no frame has to be drawn.
    profiles_screen::apply(
        app_->profiles, *app_, *app_,
        profiles_screen::Action{
            profiles_screen::Action::Kind::SaveRename, api::ProfileId("emoji-rifle.xlsx"), false, {}});
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(app_->status.value_or("").rfind("Not renamed: The name holds characters that can't be kept", 0),
              0u);
    // An ASSERT because the next line reads through the optional.
    ASSERT_TRUE(app_->profiles.rename);
    EXPECT_EQ(app_->profiles.rename->second, typed);
    EXPECT_TRUE(stored("emoji-rifle.xlsx"));
}

TEST_F(SavingTest, ANameThatKeepsItsFileNameIsAPlainSave) {
    const std::string file = saved("Alpha");
    ASSERT_EQ(file, "alpha.xlsx");
    // Both "Alpha" and "ALPHA!" give the file name alpha.xlsx. The name inside the file changes,
    // but there is no move and no clash with the profile's own file.
    app_->form.name = "ALPHA!";
    app_->save_form();
    EXPECT_EQ(app_->status, "Saved ALPHA!.");
    EXPECT_EQ(app_->shown_id, api::ProfileId("alpha.xlsx"));
    // Loaded from the store rather than read from the form, to show that the new name reached the
    // file.
    auto again = store().load(api::ProfileId("alpha.xlsx"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name, "ALPHA!");
}

TEST_F(SavingTest, ASaveOverAnotherProgramsChangeAsksOverwriteReloadOrCancel) {
    saved("Alpha");
    const api::ProfileId id("alpha.xlsx");
    // Another window on the same folder saves the profile after this one showed it.
    api::LocalFolderStore other(api::local_folder_store(store())->folder());
    // Loads the current file, changes its note and saves it through the second store, so the app's
    // own store has no part in the write.
    const auto change_elsewhere = [&](const std::string& note) {
        auto theirs = other.load(id);
        ASSERT_TRUE(theirs);
        theirs->note = note;
        ASSERT_TRUE(other.save(*theirs));
    };
    // Reads the file each time it is called, so it tells what is stored and not what the form
    // holds.
    const auto stored_note = [&] { return store().load(id).value().note; };
    const std::string question = "Alpha was changed by another program.";

    // Cancel: nothing written, the form keeps what was typed.
    change_elsewhere("theirs");
    app_->form.note = "mine";
    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, "Save"));
    h_.frames(*app_, 2);  // the modal settles on its height
    // The pending question is kept as the name of the profile it is about. While it has a value
    // the modal shows.
    EXPECT_EQ(app_->set.changed_elsewhere, std::optional<std::string>("Alpha"));
    EXPECT_TRUE(h_.shows(question));
    // The question is asked before anything is written, so the other program's note is still in
    // the file.
    EXPECT_EQ(stored_note(), "theirs");
    ASSERT_TRUE(h_.click_last(*app_, "Cancel"));
    EXPECT_FALSE(app_->set.changed_elsewhere);
    h_.frame(*app_);
    EXPECT_FALSE(h_.shows(question));
    EXPECT_EQ(app_->form.note, "mine");
    EXPECT_EQ(stored_note(), "theirs");

    // Reload: the form shows the file as it is, and a Save after that writes without asking.
    ASSERT_TRUE(h_.click(*app_, "Save"));
    h_.frames(*app_, 2);
    ASSERT_TRUE(h_.click_last(*app_, "Reload"));
    // Reload drops the note typed before and takes the file as it now stands as the form's new
    // starting point. That is why the save a few lines on raises no question, although the file
    // differs from what was first shown.
    EXPECT_FALSE(app_->set.changed_elsewhere);
    EXPECT_EQ(app_->form.note, "theirs");
    EXPECT_EQ(app_->shown_id, id);
    app_->form.note = "mine after reload";
    app_->save_form();
    EXPECT_FALSE(app_->set.changed_elsewhere);
    EXPECT_EQ(app_->status, "Saved Alpha.");
    EXPECT_EQ(stored_note(), "mine after reload");

    // Overwrite: the form's values go over the other change.
    change_elsewhere("theirs again");
    app_->form.note = "mine over theirs";
    app_->save_form();
    // save_form is called directly here, so the modal has not been drawn yet. The frames that
    // follow are needed before its button can be clicked.
    ASSERT_TRUE(app_->set.changed_elsewhere);
    h_.frames(*app_, 2);
    ASSERT_TRUE(h_.click_last(*app_, "Overwrite"));
    EXPECT_FALSE(app_->set.changed_elsewhere);
    EXPECT_EQ(app_->status, "Saved Alpha.");
    EXPECT_EQ(stored_note(), "mine over theirs");

    // Translated, with the name filled in.
    change_elsewhere("theirs once more");
    api::set_language("de");
    app_->save_form();
    h_.frames(*app_, 2);
    EXPECT_TRUE(h_.shows(api::tr_args("{0} was changed by another program.", {"Alpha"})));
    EXPECT_TRUE(h_.shows("Overwrite"));
    // The button was found above by its English text while the language is German. This makes sure
    // a translation exists, so that the search didn't succeed merely because the texts are the
    // same.
    EXPECT_NE(api::tr("Overwrite"), "Overwrite");
    // Escape answers the question as Cancel does and clears it.
    h_.key(*app_, ImGuiKey_Escape);
    EXPECT_FALSE(app_->set.changed_elsewhere);
    api::set_language("en");
}

// Another program of this user holding the folder's writer lock, from a child process, until let go.
class OtherWriter {
  public:
    // The child opens the lock file and takes an exclusive flock on it, then reports 1 if it got
    // the lock. The descriptor is left open on purpose: closing it would release the lock.
    explicit OtherWriter(const fs::path& base)
        : child_([lock_file = (base / std::string(api::kLockFileName)).string()] {
              const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0600);
              return static_cast<char>(fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0);
          }) {
        // gtest's ASSERT macros return from the function and can't be used in a constructor, so
        // the failure is added without stopping.
        if (child_.reported() != 1) ADD_FAILURE() << "the other writer holds nothing";
    }

  private:
    ::vesk::test::ForkedHolder child_;
};

TEST_F(SavingTest, ASaveWhileAnotherProgramWritesTheFolderWaitsBetweenFramesWithCancel) {
    // Stored before the other writer exists, so this first save meets no lock.
    saved("Alpha");
    const api::ProfileId id("alpha.xlsx");
    const auto stored_note = [&] { return store().load(id).value().note; };
    const std::string waiting = "Waiting for another program using this folder\u2026";
    // As on the window's drawing thread: never a wait for the lock.
    const api::LockWaitScope never_wait([](const fs::path&, std::chrono::milliseconds) { return false; });
    // The lock file lies in the store's base folder, so the child must lock it there to stand in
    // this store's way.
    const fs::path base = api::local_folder_store(store())->base();

    // The window keeps drawing while the other program writes; the save goes through once it is done.
    std::optional<OtherWriter> other(std::in_place, base);
    app_->form.note = "mine";
    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, "Save"));
    h_.frames(*app_, 3);
    EXPECT_TRUE(h_.shows(waiting));
    // Reading works while the lock is held; only the write is put off.
    EXPECT_NE(stored_note(), "mine");
    // Ends the child process, and its lock goes with it.
    other.reset();
    // The waiting save is tried again while a frame is drawn: one frame after the lock is free, it
    // has gone through without another click.
    h_.frame(*app_);
    EXPECT_FALSE(app_->folder_wait);
    h_.frame(*app_);
    EXPECT_FALSE(h_.shows(waiting));
    EXPECT_EQ(app_->status, "Saved Alpha.");
    EXPECT_EQ(stored_note(), "mine");

    // Cancel gives the save up: nothing written, the form keeps what was typed, the status says so.
    other.emplace(base);
    app_->form.note = "mine again";
    ASSERT_TRUE(h_.click(*app_, "Save"));
    h_.frames(*app_, 2);
    ASSERT_TRUE(h_.click_last(*app_, "Cancel"));
    EXPECT_FALSE(app_->folder_wait);
    // The lock is freed after the cancel and more frames are drawn, so a save that was still
    // queued would now be written and change the stored note.
    other.reset();
    h_.frames(*app_, 2);
    EXPECT_FALSE(h_.shows(waiting));
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(app_->form.note, "mine again");
    EXPECT_EQ(stored_note(), "mine");
}

TEST_F(SavingTest, ThisProgramsOwnWritesOfTheShownFileNeverAsk) {
    saved("Alpha");
    // Zero conditions are written straight into the shown file.
    api::ZeroFields fields = app_->form.zero_fields();
    fields.temperature = "41";
    app_->set.zero_fields = fields;
    // Writes the stored file without going through Save. The app has to take this write as its
    // own, or the save below would ask about another program's change.
    app_->set_zero_conditions();
    ASSERT_FALSE(app_->status_is_error) << app_->status.value_or("");
    app_->form.note = "after the zero";
    app_->save_form();
    EXPECT_FALSE(app_->set.changed_elsewhere);
    EXPECT_EQ(app_->status, "Saved Alpha.");
    EXPECT_EQ(store().load(api::ProfileId("alpha.xlsx")).value().note, "after the zero");
}

TEST_F(SavingTest, ARenameOntoAnExistingFileWritesNothing) {
    saved("Bravo");
    // Alpha is saved last, which leaves it on the form; the change of name below is then a rename
    // from Alpha to Bravo.
    saved("Alpha");
    app_->form.name = "Bravo";
    app_->form.note = "changed";
    app_->save_form();
    EXPECT_EQ(app_->status, "Not saved: a profile named like this already exists (bravo.xlsx)");
    EXPECT_EQ(app_->shown_id, api::ProfileId("alpha.xlsx"));
    EXPECT_TRUE(stored("alpha.xlsx"));
    // The refusal must leave the file that owns the name as it was, besides keeping alpha.xlsx.
    EXPECT_NE(store().load(api::ProfileId("bravo.xlsx"))->note, "changed");
}

TEST_F(SavingTest, ARenameDeletesTheOldFileAndMovesItsTickInPlace) {
    const std::string first = app_->listing.profiles[0].id.text();
    const std::string last = app_->listing.profiles[1].id.text();
    saved("Alpha");
    // The tick to be renamed stands between two others. Were it removed and added at the end, the
    // order would differ and the check below would fail.
    ASSERT_TRUE(
        store().set_selected({api::ProfileId(first), api::ProfileId("alpha.xlsx"), api::ProfileId(last)}));
    app_->reload();

    app_->form.name = "Charlie";
    app_->save_form();
    EXPECT_EQ(app_->status, "Saved Charlie.");
    EXPECT_FALSE(stored("alpha.xlsx"));
    EXPECT_TRUE(stored("charlie.xlsx"));
    EXPECT_EQ(ticks(), (std::vector<std::string>{first, "charlie.xlsx", last}));
    EXPECT_EQ(active(), "charlie.xlsx");
    EXPECT_EQ(app_->shown_id, api::ProfileId("charlie.xlsx"));

    // An unticked profile stays unticked when renamed.
    saved("Delta");
    // Saving Delta ticked it; this leaves only the first profile ticked. The rename must not tick
    // the profile again as a save of a new one does.
    ASSERT_TRUE(store().set_selected({api::ProfileId(first)}));
    app_->form.name = "Echo";
    app_->save_form();
    EXPECT_EQ(ticks(), (std::vector<std::string>{first}));
    EXPECT_FALSE(stored("delta.xlsx"));
}

TEST_F(SavingTest, SaveAsLeavesTheProfileItStartedFrom) {
    saved("Alpha");
    // Kept whole, to compare every field of the original at the end and not just its note.
    const auto original = store().load(api::ProfileId("alpha.xlsx"));
    ASSERT_TRUE(original);

    // Each case starts again from the stored Alpha. The first shows the order of the checks:
    // "Alpha" is taken, yet an unchanged form is told "No change" before the clash is looked at.
    // The second shows that an edit of the zero temperature alone doesn't count as a change.
    struct Case {
        std::string_view name;
        std::function<void(api::ProfileForm&)> edit;
        std::string status;
    };
    const Case cases[] = {
        {"Alpha", [](api::ProfileForm&) {}, "No change, nothing to save as."},
        {"Alpha", [](api::ProfileForm& form) { form.zero_temperature = "80"; },
         "No change, nothing to save as."},
        {"Alpha", [](api::ProfileForm& form) { form.note = "other"; },
         "Not saved: a profile named like this already exists (alpha.xlsx)"},
        {"Alpha copy", [](api::ProfileForm& form) { form.note = "copied"; }, "Saved as Alpha copy."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Puts the form back on the stored profile, so the edit of the case before doesn't carry
        // over.
        app_->use_profile(api::ProfileId("alpha.xlsx"));
        c.edit(app_->form);
        saving::save_as(app_->set, *app_, *app_, c.name);
        EXPECT_EQ(app_->status, c.status);
    }
    // Even the case that saved wrote only to the new file.
    EXPECT_EQ(*store().load(api::ProfileId("alpha.xlsx")), *original);
    EXPECT_EQ(store().load(api::ProfileId("alpha-copy.xlsx"))->note, "copied");
    EXPECT_EQ(app_->shown_id, api::ProfileId("alpha-copy.xlsx"));
    EXPECT_EQ(app_->form.name, "Alpha copy");
    EXPECT_EQ(active(), "alpha-copy.xlsx");

    // From the button: the modal proposes "{} copy" of the name and saves on its primary button.
    app_->form.name = "  Alpha copy ";
    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, "Save as…"));
    // The spaces are trimmed first, then " copy" is added: "  Alpha copy " gives "Alpha copy
    // copy".
    EXPECT_EQ(app_->set.save_as_name, "Alpha copy copy");
    h_.frame(*app_);
    ASSERT_TRUE(h_.click_last(*app_, "Save"));
    EXPECT_EQ(app_->status, "Saved as Alpha copy copy.");
    EXPECT_TRUE(stored("alpha-copy-copy.xlsx"));
}

TEST_F(SavingTest, ARefusedSaveAsStaysOpenWithItsErrorInside) {
    saved("Alpha");
    saved("Bravo");
    // Saving Bravo left it on the form, so Alpha is chosen again before the edit.
    app_->use_profile(api::ProfileId("alpha.xlsx"));
    app_->form.note = "changed";
    saving::open_save_as(app_->set, *app_, *app_);
    // A taken name in place of the proposed one, before the field takes the keyboard.
    app_->set.save_as_name = "Bravo";
    h_.frames(*app_, 3);
    ASSERT_TRUE(h_.click_last(*app_, "Save"));
    // The modal stays open with the refused name, so the user can correct it rather than type it
    // again.
    ASSERT_TRUE(app_->set.save_as_name);
    EXPECT_EQ(*app_->set.save_as_name, "Bravo");
    // The modal takes its new height in the frames after the error came.
    h_.frames(*app_, 3);
    const auto* error = h_.find_last("modal error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(app_->modal_error->text, "Not saved: a profile named like this already exists (bravo.xlsx)");
    const auto* title = h_.find_last("Save as");
    const auto* cancel = h_.find_last("Cancel");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(cancel, nullptr);
    // The screen's y grows downwards: the error has to lie below the title and above the buttons,
    // without overlapping either.
    EXPECT_GT(error->min.y, title->max.y);
    EXPECT_LT(error->max.y, cancel->min.y);

    // Another name saves and closes the modal and its error.
    ASSERT_TRUE(h_.click_last(*app_, "New profile name"));
    // The text goes in at the end of the field, after the refused name: "Bravo" becomes "Bravo 2".
    h_.type_focused(*app_, " 2");
    EXPECT_EQ(app_->set.save_as_name, "Bravo 2");
    ASSERT_TRUE(h_.click_last(*app_, "Save"));
    EXPECT_FALSE(app_->set.save_as_name);
    EXPECT_FALSE(app_->modal_error);
    EXPECT_EQ(app_->status, "Saved as Bravo 2.");
    EXPECT_TRUE(stored("bravo-2.xlsx"));
}

TEST_F(SavingTest, ASaveAsOfAnIncompleteFormTellsItsProblemsInsideTheModal) {
    // Two different kinds of problem, a missing value and one that isn't a number, to show that
    // the modal lists both, each on a line of its own.
    app_->form.muzzle_velocity.clear();
    app_->form.weight = "heavy";
    saving::open_save_as(app_->set, *app_, *app_);
    h_.frames(*app_, 3);
    ASSERT_TRUE(h_.click_last(*app_, "Save"));
    ASSERT_TRUE(app_->set.save_as_name);
    ASSERT_TRUE(app_->modal_error);
    EXPECT_EQ(app_->modal_error->text,
              "Not saved: fix the problems listed below.\n• Bullet weight is not a number "
              "of grains\n• Muzzle velocity is missing");
    h_.frames(*app_, 3);
    EXPECT_TRUE(h_.shows("modal error"));
    ASSERT_TRUE(h_.click_last(*app_, "Cancel"));
    EXPECT_FALSE(app_->set.save_as_name);
    // Cancel must clear the error with the name, or it would show when the modal is opened next.
    EXPECT_FALSE(app_->modal_error);
}

TEST_F(SavingTest, AProfileInItsOlderAsciiFileIsSavedBackToThatFile) {
    const std::string rifle =
        "\xD0\x92\xD0\xB8\xD0\xBD\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0 2";  // Винтовка 2
    api::Profile older = template_;
    older.name = rifle;
    // Only the bytes are used, from the second part of the result. The file name is given by hand
    // below to set up the older name.
    auto file = api::profile_file(older, app_->current_units());
    ASSERT_TRUE(file);
    // Written as a raw file, because saving it as a profile would choose the file name itself.
    ASSERT_TRUE(store().write_file("2.xlsx", file->second, api::kWorkbookContentType));
    app_->reload();
    ASSERT_TRUE(app_->use_profile(api::ProfileId("2.xlsx")));
    // Counted with the older file already in the listing, so a save that made a second file would
    // raise the number.
    const std::size_t files = app_->listing.profiles.size();

    app_->form.note = "edited";
    app_->save_form();
    EXPECT_FALSE(app_->status_is_error) << app_->status.value_or("");
    EXPECT_EQ(app_->shown_id, api::ProfileId("2.xlsx"));
    EXPECT_EQ(store().load(api::ProfileId("2.xlsx"))->note, "edited");
    // The name has a file name of its own under the present rule. A save must not create that file
    // next to 2.xlsx, or the profile would be listed twice.
    EXPECT_FALSE(stored(api::file_name_for(rifle).text()));
    app_->reload();
    EXPECT_EQ(app_->listing.profiles.size(), files);

    // Another name that shares the digit is another profile, in a file of its own.
    saving::save_as(app_->set, *app_, *app_,
                    "\xD0\x9A\xD0\xB0\xD1\x80\xD0\xB0\xD0\xB1\xD0\xB8\xD0\xBD 2");  // Карабин 2
    EXPECT_FALSE(app_->status_is_error) << app_->status.value_or("");
    app_->reload();
    // Exactly one more file: the copy has its own, and 2.xlsx still holds the rifle it held
    // before.
    EXPECT_EQ(app_->listing.profiles.size(), files + 1);
    EXPECT_EQ(store().load(api::ProfileId("2.xlsx"))->name, rifle);
}

// Numbers no rifle can have are refused like any other problem, each listed; a stored profile holding one
// still opens, with the problem listed, and its file is not rewritten.
TEST_F(SavingTest, ValuesNoRifleCanHaveAreRefusedAndAStoredOneOpensWithItsProblems) {
    app_->form = new_form("Odd");
    app_->shown_id.reset();
    app_->form.sight_height = "1e20";
    // A diameter typed with its unit is accepted, as the list of problems below has none about it.
    // The weight limits that follow are worked out for this diameter.
    app_->form.diameter = "0.308 in";
    app_->form.weight = "1e20";
    app_->save_form();
    EXPECT_EQ(app_->status, "Not saved: fix the problems listed below.");
    EXPECT_EQ(
        app_->form_problems,
        (std::vector<std::string>{"Sight height must be between -10 and 10 inches",
                                  "Bullet weight must be between 2.7 and 398.4 grains for this diameter"}));
    EXPECT_FALSE(stored("odd.xlsx"));

    api::Profile odd = template_;
    odd.name = "Tall";
    // One metre is about 39.4 inches, well over the limit of 10. The value is put straight into
    // the profile, since the form would refuse to save it.
    odd.rifle.sight_height_m = 1.0;
    auto file = api::profile_file(odd, app_->current_units());
    ASSERT_TRUE(file);
    ASSERT_TRUE(store().write_file("tall.xlsx", file->second, api::kWorkbookContentType));
    app_->reload();
    ASSERT_TRUE(app_->use_profile(api::ProfileId("tall.xlsx")));
    EXPECT_EQ(app_->form.name, "Tall");
    EXPECT_EQ(app_->form_problems,
              std::vector<std::string>{"Sight height must be between -10 and 10 inches"});
    // Compared byte for byte: opening a profile with problems must leave its file exactly as it
    // was.
    EXPECT_EQ(store().read_file("tall.xlsx").value(), std::optional<api::Bytes>(file->second));
}

// The change log's rows below its header: field, old value, new value.
std::vector<std::vector<std::string>> logged_rows(api::ProfileStore& store, std::string_view log) {
    std::vector<std::vector<std::string>> out;
    auto bytes = store.read_file(log);
    // A log that can't be read or doesn't exist gives no rows, the same as an empty one, so
    // callers check the number of rows before they index them.
    if (!bytes || !*bytes) return out;
    auto read = api::read_workbook(std::span<const std::uint8_t>(**bytes));
    if (!read) return out;
    const api::SheetData* sheet = read->find("Change log");
    if (sheet == nullptr) return out;
    // Row 0 is the header.
    for (std::uint32_t r = 1; r < sheet->rows; ++r) {
        std::vector<std::string> row;
        for (const auto& cell : sheet->row(r)) row.push_back(api::display_text(cell));
        // Columns 2 to 4 are kept and the ones before them skipped. at() throws on a shorter row,
        // which fails the test instead of reading past the end.
        out.push_back({row.at(2), row.at(3), row.at(4)});
    }
    return out;
}

// An older version named a non-Latin name "profile.xlsx": its first Save moves it to its own file name and
// logs that move and the edit made in the same Save, like any other Save.
TEST_F(SavingTest, TheFirstSaveOfAnOldNonLatinFileLogsTheMoveAndTheEdit) {
    const std::string rifle = "\xD0\x92\xD0\xB8\xD0\xBD\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0";  // Винтовка
    api::Profile older = template_;
    older.name = rifle;
    // 11 yards in metres, at 0.9144 m to the yard; the log below shows it as "11 yd".
    older.rifle.zero_distance_m = 11 * 0.9144;
    auto file = api::profile_file(older, api::DisplayUnits{});
    ASSERT_TRUE(file);
    ASSERT_TRUE(store().write_file("profile.xlsx", file->second, api::kWorkbookContentType));
    app_->reload();
    ASSERT_TRUE(app_->use_profile(api::ProfileId("profile.xlsx")));

    // Put the form in the default units before typing, so that "44" is read as yards whatever
    // units the app is using.
    app_->form.switch_display(api::DisplayUnits{});
    app_->form.zero_distance = "44";
    app_->save_form();
    EXPECT_FALSE(app_->status_is_error) << app_->status.value_or("");
    const std::string own = api::file_name_for(rifle).text();
    EXPECT_EQ(app_->shown_id, api::ProfileId(own));
    EXPECT_FALSE(stored("profile.xlsx"));
    // The log is looked up under the new file name: the history follows the profile when its file
    // is moved.
    const auto rows = logged_rows(store(), api::change_log::log_name(own));
    // One Save, two rows: the move first, then the edit.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"File name", "profile.xlsx", own}));
    EXPECT_EQ(rows[1][0], "Zero distance");
    EXPECT_EQ(rows[1][1], "11 yd Rifle");
    EXPECT_EQ(rows[1][2], "44 yd Rifle");
}

// An old file and a new one holding the same name: each is saved where it is, and the user is told once,
// with both file names.
TEST_F(SavingTest, AnOldAndANewFileOfOneNameAreEachSavedWhereTheyAre) {
    const std::string rifle =
        "\xD0\x92\xD0\xB8\xD0\xBD\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0 2";  // Винтовка 2
    const std::string own = api::file_name_for(rifle).text();
    api::Profile older = template_;
    older.name = rifle;
    older.note = "old";
    auto file = api::profile_file(older, app_->current_units());
    ASSERT_TRUE(file);
    ASSERT_TRUE(store().write_file("2.xlsx", file->second, api::kWorkbookContentType));
    // The bytes for 2.xlsx were made before this change and keep the note "old". The two files
    // then differ in their note, which tells them apart below.
    older.note = "new";
    auto newer = api::profile_file(older, app_->current_units());
    ASSERT_TRUE(newer);
    ASSERT_TRUE(store().write_file(own, newer->second, api::kWorkbookContentType));
    app_->reload();

    ASSERT_TRUE(app_->use_profile(api::ProfileId("2.xlsx")));
    app_->form.gun_no = "7";
    app_->save_form();
    EXPECT_FALSE(app_->status_is_error) << app_->status.value_or("");
    EXPECT_EQ(app_->status,
              fmt::format("Saved {} in 2.xlsx. Another file, {}, holds the same name.", rifle, own));
    EXPECT_EQ(app_->shown_id, api::ProfileId("2.xlsx"));
    // The edit goes to the file that was opened, and the other file of the same name is left
    // alone.
    EXPECT_EQ(store().load(api::ProfileId("2.xlsx"))->gun_no, "7");
    EXPECT_EQ(store().load(api::ProfileId(own))->gun_no, "");
    // Told once.
    app_->form.gun_no = "8";
    app_->save_form();
    // The second save gives the plain message, although both files still exist.
    EXPECT_EQ(app_->status, fmt::format("Saved {}.", rifle));
    EXPECT_EQ(store().load(api::ProfileId("2.xlsx"))->gun_no, "8");

    ASSERT_TRUE(app_->use_profile(api::ProfileId(own)));
    EXPECT_EQ(app_->form.note, "new");
    app_->form.gun_no = "9";
    app_->save_form();
    EXPECT_FALSE(app_->status_is_error) << app_->status.value_or("");
    EXPECT_EQ(app_->shown_id, api::ProfileId(own));
    EXPECT_EQ(store().load(api::ProfileId(own))->gun_no, "9");
    // The same the other way round: saving the new file leaves the 8 in 2.xlsx.
    EXPECT_EQ(store().load(api::ProfileId("2.xlsx"))->gun_no, "8");

    // Renamed in the form to the name another file holds, a profile is still refused.
    ASSERT_TRUE(app_->use_profile(api::ProfileId(saved("Alpha"))));
    // Unlike the two files above, this profile gets the name by being renamed, so the file that
    // already holds it is a clash. The refused profile keeps alpha.xlsx.
    app_->form.name = rifle;
    app_->save_form();
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_TRUE(stored("alpha.xlsx"));
}

TEST_F(SavingTest, SaveAsOfANewProfileSkipsTheNoChangeTest) {
    app_->form = new_form("Fresh");
    // With no stored profile behind the form there is nothing to compare it with, so keeping the
    // form's own name can't be answered with "No change".
    app_->shown_id.reset();
    saving::save_as(app_->set, *app_, *app_, "Fresh");
    EXPECT_EQ(app_->status, "Saved as Fresh.");
    EXPECT_TRUE(stored("fresh.xlsx"));
}

// Once the file is written, a later step that fails must not leave the form on the old file: the next
// Save would then find the new file and refuse it as taken.
TEST_F(SavingTest, AFileWrittenBeforeAFailureIsFollowedAndTheGapReported) {
    struct Case {
        std::string_view what;
        std::string_view failing_op;  // fails for the old file or the state file
        std::string status_start;
    };
    const Case cases[] = {
        {"old file not removed", "delete_file", "Saved Bravo, but moving it from alpha.xlsx didn't finish: "},
        {"state not written", "write_in", "Saved Bravo, but moving it from alpha.xlsx didn't finish: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store for each case, which also drops the Bravo left by the case before;
        // otherwise the rename would be refused as taken.
        use_memory_store();
        saved("Alpha");
        // The profile is ticked, so the rename also has to change the state file, the step that
        // the second case makes fail.
        ASSERT_TRUE(store().set_selected({api::ProfileId("alpha.xlsx")}));
        app_->reload();
        const std::string op(c.failing_op);
        memory().fault = [op](std::string_view what, api::Area area,
                              std::string_view name) -> std::optional<api::StoreError> {
            const bool state = area == api::Area::Base && name == api::kStateFileName;
            // Chosen so that writing bravo.xlsx still succeeds. In the first case removing
            // alpha.xlsx fails, in the second the write of the state file, so each failure comes
            // after the new file exists.
            if (what == op && (name == "alpha.xlsx" || (op == "write_in" && state))) {
                return api::StoreError::io("disk says no");
            }
            return std::nullopt;
        };
        app_->form.name = "Bravo";
        app_->save_form();
        EXPECT_TRUE(app_->status_is_error);
        // Only the beginning is compared, because the store's own reason follows the colon.
        EXPECT_EQ(app_->status->rfind(c.status_start, 0), 0u) << *app_->status;
        EXPECT_EQ(app_->shown_id, api::ProfileId("bravo.xlsx"));
        EXPECT_TRUE(std::any_of(app_->listing.profiles.begin(), app_->listing.profiles.end(),
                                [](const auto& entry) { return entry.id.text() == "bravo.xlsx"; }));

        // With the fault gone, the next save must treat bravo.xlsx as the form's own file and not
        // as a name already taken.
        memory().fault = nullptr;
        app_->save_form();
        EXPECT_EQ(app_->status, "Saved Bravo.");
    }
}

TEST_F(SavingTest, ANewFileThatCanNotBeMadeTheProfileInUseIsStillShown) {
    use_memory_store();
    memory().fault = [](std::string_view what, api::Area area,
                        std::string_view) -> std::optional<api::StoreError> {
        // Fails each write to the base area, where the state file is, and lets the profile's own
        // file through. The profile is stored but can't be recorded as the one in use.
        if (what == "write_in" && area == api::Area::Base) return api::StoreError::io("state locked");
        return std::nullopt;
    };
    app_->form = new_form("Kilo");
    app_->shown_id.reset();
    app_->save_form();
    EXPECT_EQ(app_->status,
              "Saved Kilo, but it couldn't be made the profile in use: storage error: state locked");
    EXPECT_EQ(app_->shown_id, api::ProfileId("kilo.xlsx"));

    // Nothing was edited since Kilo was saved, so a new name alone is enough for Save as to go
    // ahead.
    saving::save_as(app_->set, *app_, *app_, "Lima");
    EXPECT_EQ(app_->status,
              "Saved as Lima, but it couldn't be made the profile in use: storage error: state locked");
    EXPECT_EQ(app_->shown_id, api::ProfileId("lima.xlsx"));

    // The next Save is a plain save of the file written, not a clash with it.
    app_->save_form();
    // The fault is still set, so the whole status isn't compared, only that it speaks of no clash.
    EXPECT_EQ(app_->status->find("already exists"), std::string::npos) << *app_->status;
}

// ------------------------------------------------------------------------------------------------
// Unsaved edits: kept or consciously dropped

class UnsavedTest : public SavingTest {
  protected:
    void SetUp() override {
        SavingTest::SetUp();
        ASSERT_TRUE(app_->shown_id);
        // The fixture's shown profile is remembered, because the tests move the form to another
        // one and then look at what was stored for this one.
        shown_ = *app_->shown_id;
        for (const auto& entry : app_->listing.profiles) {
            // Takes the first listed profile that isn't the shown one; later ones are passed over.
            if (entry.id != shown_ && !other_) other_ = entry;
        }
        ASSERT_TRUE(other_);
        h_.frame(*app_);
    }
    // after_unsaved holds the action put off until the question is answered. It is set while the
    // question is open and empty otherwise.
    bool asked() { return static_cast<bool>(app_->after_unsaved); }
    // Picks the other profile from the Set screen's profile list.
    void pick_other() {
        h_.frames(*app_, 20);
        // The first click opens the list, the second picks the entry by its profile name. Whether
        // the form then moves on or a question appears is left to the caller.
        ASSERT_TRUE(h_.click(*app_, "profile"));
        h_.frames(*app_, 20);
        ASSERT_TRUE(h_.click(*app_, other_->profile.name));
        h_.frames(*app_, 3);
    }
    void answer(std::string_view how) {
        // Looked up by the text with {0} still in it, so the same check works whatever profile is
        // named.
        ASSERT_TRUE(h_.shows("Save changes to {0}?"));
        h_.frames(*app_, 20);
        if (how == "Escape") {
            h_.key(*app_, ImGuiKey_Escape);
        } else {
            // "Save" is also a button of the form beneath, so the last match is the one in the
            // question.
            ASSERT_TRUE(h_.click_last(*app_, how));
        }
        h_.frames(*app_, 2);
    }
    std::optional<api::Profile> stored_shown() {
        // Reads from the store in use now. After a switch of storage that is another folder, so a
        // test of the switch has to open the old one itself.
        auto loaded = store().load(shown_);
        if (!loaded) return std::nullopt;
        return *loaded;
    }

    // An id must be given some text here; SetUp replaces it before a test reads it.
    api::ProfileId shown_{std::string("none")};
    std::optional<api::ListedProfile> other_;
};

TEST_F(UnsavedTest, NothingChangedAsksNothingEvenAfterAUnitSwitch) {
    EXPECT_FALSE(app_->form_changed());
    api::DisplayUnits metric = app_->form.units;
    for (api::Quantity q : {api::Quantity::Distance, api::Quantity::Velocity, api::Quantity::Pressure,
                            api::Quantity::Temperature, api::Quantity::Weight, api::Quantity::Length}) {
        // Moves each quantity on to its next unit, so the text of the number fields changes with
        // the switch while the profile behind them doesn't.
        metric = metric.cycled(q);
    }
    app_->form.switch_display(metric);
    // The switch rewrites and rounds the numbers shown, and that must not count as an edit, or
    // each later move would ask about changes nobody made.
    EXPECT_FALSE(app_->form_changed());
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Rifle, bullet and conditions"));

    pick_other();
    EXPECT_FALSE(asked());
    EXPECT_EQ(app_->shown_id, other_->id);

    saving::open_new_profile(app_->set, *app_, *app_);
    EXPECT_FALSE(asked());
    EXPECT_EQ(app_->set.new_profile_name, std::optional<std::string>(""));
    // Closes the name modal again, so that it has no part in the check of closing the window.
    app_->set.new_profile_name.reset();

    EXPECT_TRUE(app_->may_close(h_.shell));
    // Agreeing to a close is not the same as asking for one: the app requests it itself only after
    // a question has held it up.
    EXPECT_EQ(h_.shell.close_requests, 0);
}

TEST_F(UnsavedTest, PickingAnotherProfileAsksAndCarriesOutTheAnswer) {
    struct Case {
        std::string_view answer;
        bool moves_on;
        bool stored;
    };
    // For each answer, whether the form goes on to the other profile and whether the edit reaches
    // the file. Cancel and Escape do neither.
    const Case cases[] = {
        {"Save", true, true},
        {"Don't save", true, false},
        {"Cancel", false, false},
        {"Escape", false, false},
    };
    const double stored_mps = stored_shown()->bullet.muzzle_velocity_mps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Starts each case from the stored values, which also drops the edit that Cancel or Escape
        // kept in the form.
        ASSERT_TRUE(app_->use_profile(shown_));
        app_->form.muzzle_velocity = "1234";
        h_.frame(*app_);
        EXPECT_TRUE(app_->form_changed());
        EXPECT_TRUE(h_.shows("Changed, not saved yet"));

        pick_other();
        ASSERT_TRUE(asked());
        // While the question is open the form stays where it is; the pick is carried out only
        // after the answer.
        EXPECT_EQ(app_->shown_id, shown_);
        answer(c.answer);

        EXPECT_FALSE(asked());
        EXPECT_FALSE(h_.shows("Save changes to {0}?"));
        EXPECT_EQ(app_->shown_id, c.moves_on ? other_->id : shown_);
        if (!c.moves_on) {
            EXPECT_EQ(app_->form.muzzle_velocity, "1234");
        }
        const double mps = stored_shown()->bullet.muzzle_velocity_mps;
        // 1234 ft/s at 0.3048 m to the foot is 376.1232 m/s when saved; otherwise the file keeps
        // the speed it had at the start.
        EXPECT_NEAR(mps, c.stored ? 1234 * 0.3048 : stored_mps, 1e-9);

        // Put the stored profile back as it was for the next case.
        if (c.stored) {
            ASSERT_TRUE(app_->use_profile(shown_));
            // The cases that follow compare with stored_mps to within 1e-9, so the text written
            // here has to bring back the same speed.
            app_->form.muzzle_velocity = api::num(0, stored_mps / 0.3048);
            app_->save_form();
        }
    }
}

TEST_F(UnsavedTest, ASaveThatIsRefusedKeepsTheFormAndItsProblems) {
    app_->form.muzzle_velocity.clear();
    pick_other();
    answer("Save");
    // The user chose Save and the save failed, so the pick is given up too: moving on would lose
    // the edits.
    EXPECT_EQ(app_->shown_id, shown_);
    EXPECT_TRUE(app_->form.muzzle_velocity.empty());
    EXPECT_FALSE(app_->form_problems.empty());
    EXPECT_EQ(app_->status, "Not saved: fix the problems listed below.");
}

TEST_F(UnsavedTest, NewProfileAsksFirst) {
    app_->form.note = "edited";
    saving::open_new_profile(app_->set, *app_, *app_);
    h_.frames(*app_, 3);
    // The name modal must wait for the answer, so its text is still unset.
    EXPECT_FALSE(app_->set.new_profile_name);
    answer("Cancel");
    EXPECT_FALSE(app_->set.new_profile_name);
    EXPECT_EQ(app_->form.note, "edited");

    saving::open_new_profile(app_->set, *app_, *app_);
    h_.frames(*app_, 3);
    answer("Don't save");
    // Don't save carries out the action that was put off, and the name modal opens without a
    // second request.
    EXPECT_EQ(app_->set.new_profile_name, std::optional<std::string>(""));
    EXPECT_EQ(stored_shown()->note, "");
}

TEST_F(UnsavedTest, AStorageSwitchAsksAndSavesIntoTheStoreItLeaves) {
    const auto* local = api::local_folder_store(*app_->session.store);
    ASSERT_NE(local, nullptr);
    // Copied out now, because the switch replaces the store that local points to.
    const fs::path first_folder = local->folder();
    const fs::path other_folder = home_.path() / "other profiles";
    app_->form.note = "kept";
    storage_screen::use_location(*app_, *app_, api::LocationKind::Local, other_folder.string());
    h_.frames(*app_, 3);
    ASSERT_TRUE(asked());
    answer("Save");

    // Looked up again, as the earlier pointer belongs to the store that was left.
    const auto* now = api::local_folder_store(*app_->session.store);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->folder(), other_folder);
    EXPECT_FALSE(app_->form_changed());
    // Opens the first folder on its own, since the app's store is the new folder. The edit has to
    // be where the profile came from.
    api::LocalFolderStore left(first_folder);
    auto kept = left.load(shown_);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->note, "kept");
}

TEST_F(UnsavedTest, ClosingTheWindowAsksFirst) {
    app_->form.note = "edited";
    // Refuses the close and puts up the question. The window stays open until the answer decides.
    EXPECT_FALSE(app_->may_close(h_.shell));
    EXPECT_FALSE(app_->may_close(h_.shell));  // the system may send its close twice
    h_.frames(*app_, 3);
    answer("Escape");
    // close_requests counts the closes the app itself asks the shell for; backing out of the
    // question must ask for none.
    EXPECT_EQ(h_.shell.close_requests, 0);
    EXPECT_EQ(app_->form.note, "edited");

    EXPECT_FALSE(app_->may_close(h_.shell));
    h_.frames(*app_, 3);
    answer("Cancel");
    EXPECT_EQ(h_.shell.close_requests, 0);

    EXPECT_FALSE(app_->may_close(h_.shell));
    h_.frames(*app_, 3);
    answer("Don't save");
    // One request, although the close was refused several times before: the answer, not the
    // attempts, sets it off.
    EXPECT_EQ(h_.shell.close_requests, 1);
    // The shell asks again when the requested close arrives. The answer has to be yes this time,
    // or the question would come back without end.
    EXPECT_TRUE(app_->may_close(h_.shell));
    EXPECT_EQ(stored_shown()->note, "");
}

TEST_F(UnsavedTest, SaveBeforeClosingStoresTheEditsThenCloses) {
    app_->form.note = "before closing";
    // The question shows over the Shooting View too.
    app_->shoot.view = ShootingViewState{};
    EXPECT_FALSE(app_->may_close(h_.shell));
    h_.frames(*app_, 3);
    answer("Save");
    EXPECT_EQ(h_.shell.close_requests, 1);
    // The edit is in the file by the time the close is requested, so nothing is lost when the
    // window goes.
    EXPECT_EQ(stored_shown()->note, "before closing");
    EXPECT_TRUE(app_->may_close(h_.shell));
}

}  // namespace
}  // namespace vesk::ui
