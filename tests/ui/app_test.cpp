/*
 * These tests start the app on temporary folders and drive it through a harness that draws frames,
 * sends keys and clicks, and reports what was shown. A run of the program is an App object:
 * destroying it and starting another on the same folder checks what survives on disk, such as
 * unsaved edits, look and folded state. A second Session on that folder plays another program
 * changing files in between. The rest covers the command line, layout sizes, fonts, stacked layers
 * and file dialogs. Theme and language are shared by the process, so a test that changes them has
 * to put them back.
 */
#include "ui/app.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "api/config.h"
#include "api/i18n.h"
#include "api/strings.h"
#include "harness.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"
#include "ui/recovery.h"
#include "ui/theme.h"
#include "ui/ui_state.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

using ::vesk::test::TempDir;

// Each call opens a session of its own, so a second call on the same folder stands for another
// program or window. The check is an EXPECT because GoogleTest's ASSERT macros can't be used in a
// function that returns a value.
Session open_in(const fs::path& folder) {
    auto opened = Session::open_in(app_dir::Found{folder, app_dir::kFromLauncher}, "VeskBallisticTest-app");
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
    return std::move(*opened);
}

// The first argument is the program's own name and is skipped when the options are read, so the
// default means a start without options.
std::unique_ptr<App> start(Harness& harness, const fs::path& folder,
                           std::vector<std::string> args = {"vesk-ballistic"}) {
    return app::create(open_in(folder), args, harness.shell);
}

// Only an absent computer name falls back to the host. An empty one still wins and gives the bare
// label: "" with host "box" yields "Linux desktop", not "Linux desktop (box)".
TEST(DeviceLabel, ComputerNameWinsEvenWhenEmpty) {
    struct Case {
        std::optional<std::string> computer;
        std::optional<std::string> host;
        std::string label;
    };
    const Case cases[] = {
        {std::string(), std::string("box"), "Linux desktop"},
        {std::nullopt, std::nullopt, "Linux desktop"},
        {std::string("PC-7"), std::string("box"), "Linux desktop (PC-7)"},
        {std::nullopt, std::string("box"), "Linux desktop (box)"},
        {std::nullopt, std::string(), "Linux desktop"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::device_label(c.computer, c.host), c.label);
}

// A screen word that isn't known gives Popup::None, while a missing word leaves the popup unset;
// "Storage" with a capital is such an unknown word. An import file decides the popup whatever
// --screen says, so "--import a.xlsx --screen storage" opens Profiles. Of a repeated option the
// first counts.
TEST(CommandLine, OnlyExactFirstOccurrencesCount) {
    struct Case {
        std::vector<std::string> args;
        std::optional<Popup> popup;
        std::optional<std::string> import;
    };
    const Case cases[] = {
        {{"p", "--screen", "shoot"}, Popup::Shoot, std::nullopt},
        {{"p", "--screen", "storage"}, Popup::Storage, std::nullopt},
        {{"p", "--screen", "Storage"}, Popup::None, std::nullopt},
        {{"p", "--screen", "profiles"}, Popup::Profiles, std::nullopt},
        {{"p", "--screen"}, std::nullopt, std::nullopt},
        {{"p", "--import"}, std::nullopt, std::nullopt},
        {{"p", "--screen", "profiles", "--import", "a.xlsx"}, Popup::Profiles, "a.xlsx"},
        {{"p", "--import", "a.xlsx", "--screen", "storage"}, Popup::Profiles, "a.xlsx"},
        {{"p", "--screen", "storage", "--screen", "profiles"}, Popup::Storage, std::nullopt},
        {{"p", "--import", "a.pdf", "--import", "b.pdf"}, Popup::Profiles, "a.pdf"},
        {{"--screen", "storage"}, std::nullopt, std::nullopt},  // the program's own name comes first
        {{"p", "--SCREEN", "storage", "--screen=storage"}, std::nullopt, std::nullopt},
        // Each option is looked for on its own: one may stand where the other's word goes.
        {{"p", "--screen", "--import", "a.xlsx"}, Popup::Profiles, "a.xlsx"},
        {{"p", "--import", "--screen", "profiles"}, Popup::Profiles, "--screen"},
    };
    // The arguments are printed with a failure, since the rows of the table have no names of their
    // own.
    for (const auto& c : cases) {
        const auto line = app::read_command_line(c.args);
        EXPECT_EQ(line.popup, c.popup) << ::testing::PrintToString(c.args);
        EXPECT_EQ(line.import_file, c.import) << ::testing::PrintToString(c.args);
    }
}

// Of --help and --version the first one given wins, but an argument the program doesn't take is an
// error even after --help. A word standing as an option's value isn't read as an option itself, so
// "--import --help" runs the program with a file of that name.
TEST(CommandLine, HelpVersionAndArgumentsTheProgramDoesntTake) {
    struct Case {
        std::vector<std::string> args;
        std::expected<app::Asked, std::string> asked;
    };
    // What no option has taken is left over and refused. In "--screen shoot shoot" the first
    // "shoot" is the screen's word and the second is unexpected. A leftover that starts with a
    // dash, even a lone "-", is reported as an unknown option instead.
    const Case cases[] = {
        {{"p"}, app::Asked::Run},
        {{"p", "--screen", "storage", "--import", "a.xlsx"}, app::Asked::Run},
        {{"p", "--screen"}, app::Asked::Run},
        {{"p", "--import", "--help"}, app::Asked::Run},  // a file named "--help"
        {{"p", "--screen", "--version"}, app::Asked::Run},
        {{"p", "--help"}, app::Asked::Help},
        {{"p", "-h", "--version"}, app::Asked::Help},
        {{"p", "--version", "--help"}, app::Asked::Version},
        {{"p", "--screen", "shoot", "--version"}, app::Asked::Version},
        // Whatever the command line's reading takes is taken together, in any order.
        {{"p", "--import", "a b.xlsx", "--screen", "profiles"}, app::Asked::Run},
        {{"p", "--screen", "--import", "a.xlsx"}, app::Asked::Run},
        {{"p", "--import", "--screen", "profiles"}, app::Asked::Run},
        {{"p", "--screen", "storage", "--screen", "profiles", "--import", "a.xlsx"}, app::Asked::Run},
        {{"p", "--SCREEN", "storage"}, std::unexpected("unknown option: --SCREEN")},
        {{"p", "--help", "--no-pause"}, std::unexpected("unknown option: --no-pause")},
        {{"p", "-"}, std::unexpected("unknown option: -")},
        {{"p", "file.xlsx"}, std::unexpected("unexpected argument: file.xlsx")},
        {{"p", "--screen", "shoot", "shoot"}, std::unexpected("unexpected argument: shoot")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::read_request(c.args), c.asked) << ::testing::PrintToString(c.args);

    const std::string help = app::help_text();
    // Only the presence of these words is checked, so the help text can be reworded freely as long
    // as it still names them.
    for (const std::string_view word :
         {"Usage: vesk-ballistic ", "--screen", "--import", "--help", "--version", "vesk-ballistic-cli",
          "VESK_BALLISTIC_HOME", "VESK_RENDERER"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

// The left column takes 36% of the width, kept between 380 and 460: 1000 gives 360 and is raised
// to 380, 1200 gives 432 as it is, and 1500 gives 540 and is cut to 460. The popup's content stops
// growing at 820.
TEST(Layout, LeftColumnAndPopupHeightAreClamped) {
    EXPECT_FLOAT_EQ(app::left_column_width(1000), 380);
    EXPECT_FLOAT_EQ(app::left_column_width(1200), 432);
    EXPECT_FLOAT_EQ(app::left_column_width(1500), 460);
    EXPECT_FLOAT_EQ(app::popup_content_height(400), 400);
    EXPECT_FLOAT_EQ(app::popup_content_height(900), 820);
}

TEST(Layout, PaneWidthsFollowTheWindow) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path());
    struct Case {
        float window;
        float left;
    };
    // Inside the 18-point margins on both sides; the Shoot pane takes what the 24-point separator leaves.
    // The toolkit lays panes out on whole points.
    for (const Case c : {Case{900, 380}, Case{1280, 447.84f}, Case{2000, 460}}) {
        harness.resize(ImVec2(c.window, 820));
        harness.frames(*app, 2);
        // The rectangles are looked up again after each resize, because those of the previous size
        // no longer apply.
        const auto* left = harness.find("left column");
        const auto* right = harness.find("right column");
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_NEAR(left->max.x - left->min.x, c.left, 1.0) << c.window;
        EXPECT_NEAR(left->min.x, 18, 0.01);
        EXPECT_NEAR(right->min.x - left->max.x, 24, 1.0);
        EXPECT_NEAR(right->max.x, c.window - 18, 1.0) << c.window;
        // Top and bottom margins together take 24 points of the window's 820.
        EXPECT_NEAR(left->max.y - left->min.y, 820 - 24, 1.0);
    }
}

// The first start writes the settings file, fills the empty folder with starter profiles, gives
// the folder its display units and puts the profile in use on the form. The second start in the
// same folder has nothing to add and so leaves the status empty.
TEST(Startup, AFreshFolderGetsTheStartersAndShowsTheProfileInUse) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path());
    EXPECT_TRUE(fs::exists(home.path() / "vesk-ballistic.toml"));
    ASSERT_TRUE(app->session.store);
    EXPECT_EQ(app->listing.profiles.size(), 12u);
    EXPECT_EQ(app->reticles.size(), 12u);
    ASSERT_TRUE(app->status.has_value());
    EXPECT_EQ(*app->status, "New profiles folder: added 12 starter profiles.");
    EXPECT_FALSE(app->status_is_error);
    ASSERT_TRUE(app->shown_id.has_value());
    // The lookup gives a pointer into the listing, null when no listed profile is in use, so it is
    // checked before the form is compared with it.
    const auto* in_use = app->listing.in_use(app->in_use);
    ASSERT_NE(in_use, nullptr);
    EXPECT_EQ(*app->shown_id, in_use->id);
    EXPECT_EQ(app->form.name, in_use->profile.name);
    EXPECT_EQ(app->units, app->session.config.display);  // written to the folder that had none
    EXPECT_EQ(app->popup, Popup::None);
    EXPECT_EQ(app->set.tab, SetTab::Rifle);
    EXPECT_EQ(theme::current().key, "ballistic");

    // A second start finds the profiles and adds nothing.
    auto again = start(harness, home.path());
    EXPECT_EQ(again->listing.profiles.size(), 12u);
    EXPECT_FALSE(again->status.has_value());
}

// Told to end with unsaved edits, the window keeps them in the app folder without a question; the next start
// puts them back on Set as unsaved edits of the same profile, once. A new profile's edits come back as a new
// profile, and a damaged file is dropped.
TEST(Startup, EditsKeptWhenTheProgramWasEndedComeBackOnce) {
    TempDir home;
    Harness harness;
    const fs::path kept = home.path() / recovery::kFileName;
    {
        auto app = start(harness, home.path());
        // The form still equals what was read from the file, so there is nothing to keep and no
        // file may appear.
        app->keep_unsaved();
        EXPECT_FALSE(fs::exists(kept)) << "nothing to keep";
        // A number typed as text, a note with quotes and a letter outside ASCII, and a flag:
        // together they show that the kept file brings back different kinds of field unchanged.
        app->form.zero_distance = "123";
        app->form.note = "a note \"quoted\" ș";
        app->form.twist_right = false;
        app->keep_unsaved();
        ASSERT_TRUE(fs::exists(kept));
    }
    std::optional<api::ProfileId> edited;
    {
        auto app = start(harness, home.path());
        // The start removes the kept file as it takes the edits, which is why they come back once
        // and not at each later start.
        EXPECT_FALSE(fs::exists(kept));
        ASSERT_TRUE(app->shown_id.has_value());
        edited = app->shown_id;
        EXPECT_EQ(app->form.zero_distance, "123");
        EXPECT_EQ(app->form.note, "a note \"quoted\" ș");
        EXPECT_FALSE(app->form.twist_right);
        EXPECT_TRUE(app->form_changed());
        ASSERT_TRUE(app->status.has_value());
        EXPECT_EQ(*app->status,
                  "Your unsaved edits were kept when the program was ended. Save keeps them for good.");
        app->save_form();
        EXPECT_FALSE(app->form_changed());
        // The distance was typed in the form's units, so the expected metres rest on yards: 123 *
        // 0.9144 = 112.4712. The check stops the test if the starter profile uses another unit.
        ASSERT_EQ(app->form.units.distance, api::DistUnit::yd);
        EXPECT_NEAR(app->session.store->load(*edited)->rifle.zero_distance_m, 123 * 0.9144, 1e-9);
    }
    {
        auto app = start(harness, home.path());
        EXPECT_EQ(app->form.zero_distance, "123") << "saved, and nothing kept is put back again";
        EXPECT_FALSE(app->form_changed());
        // take_form also sets what the form is compared with, so the blank profile alone is not a
        // change. The coefficient typed after it is what makes the form differ and gets it kept.
        app->take_form(api::ProfileForm::blank("Brand new"));
        app->shown_id.reset();
        app->form.bc = "0.3";
        app->keep_unsaved();
    }
    {
        auto app = start(harness, home.path());
        EXPECT_FALSE(app->shown_id.has_value()) << "a new profile stays new";
        EXPECT_EQ(app->form.name, "Brand new");
        EXPECT_EQ(app->form.bc, "0.3");
        EXPECT_TRUE(app->form_changed());
    }
    // The text breaks off before its closing brace, and its texts entry is a number. Such a file
    // is dropped and the form stays as the profile has it.
    std::ofstream(kept) << "{\"kind\": \"VeskBallistic unsaved edits\", \"texts\": 7";
    auto app = start(harness, home.path());
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_FALSE(app->form_changed());
}

// The profile file as it is stored now, read by another program's store.
api::Profile stored_profile(const fs::path& home, const api::ProfileId& id) {
    Session other = open_in(home);
    auto profile = other.store->load(id);
    EXPECT_TRUE(profile.has_value());
    // EXPECT doesn't end the function, so a failed load returns a blank profile and the caller's
    // own comparisons report the failure too.
    return profile.value_or(api::Profile{});
}

// Kept edits are edits of the version of the file they were made on. Edit only the note and end the program;
// another program then raises the muzzle velocity and sets the gun number. The next start puts the note on
// the file as it is now (the Shoot screen solves with the new velocity), and asks the question of a Save over
// another program's change, showing the kept edit alone; a Save writes nothing until it is answered.
TEST(Startup, KeptEditsOfAFileChangedSinceGoOnItsNewValuesAndAsk) {
    TempDir home;
    Harness harness;
    api::ProfileId id("");
    std::string name;
    double before_mps = 0;
    {
        auto app = start(harness, home.path());
        ASSERT_TRUE(app->shown_id.has_value());
        id = *app->shown_id;
        name = app->form.name;
        app->form.note = "only the note";
        // Taken through the form, as the Shoot screen would get it, so that the later comparison
        // covers the conversion from typed text as well.
        before_mps = app->form.to_profile().value().bullet.muzzle_velocity_mps;
        app->keep_unsaved();
    }
    double theirs_mps = 0;
    {
        Session other = open_in(home.path());
        auto profile = other.store->load(id);
        ASSERT_TRUE(profile);
        profile->bullet.muzzle_velocity_mps += 25;
        profile->gun_no = "7";
        ASSERT_TRUE(other.store->save(*profile));
        // Read back rather than computed, because storing rounds the velocity to the folder's
        // units. The next check makes sure that of the 25 added more than 20 is still there.
        theirs_mps = stored_profile(home.path(), id).bullet.muzzle_velocity_mps;
        ASSERT_GT(theirs_mps - before_mps, 20);
    }

    auto app = start(harness, home.path());
    ASSERT_EQ(app->shown_id, id);
    EXPECT_EQ(app->form.note, "only the note");
    // Three versions meet here: the form as first read, the kept edits and the file as it is now.
    // A field the user left alone, like this one, takes the file's new value; the note differs
    // from the form as read and so keeps the edit.
    EXPECT_EQ(app->form.gun_no, "7");
    // What the Shoot screen solves: the form's profile, with the velocity the file has now.
    auto solved = app->form.to_profile();
    ASSERT_TRUE(solved);
    EXPECT_NEAR(solved->bullet.muzzle_velocity_mps, theirs_mps, 1e-9);
    EXPECT_TRUE(app->form_changed());
    // The question is marked by the profile's name in changed_elsewhere, and the kept edits are
    // listed beside it. The other program's velocity and gun number aren't in that list.
    EXPECT_EQ(app->set.changed_elsewhere, std::optional(name));
    EXPECT_EQ(app->set.kept_edits, std::vector<std::string>{"Note: “only the note”"});
    harness.frames(*app, 3);
    EXPECT_TRUE(harness.shows(fmt::format("{} was changed by another program.", name)));
    EXPECT_TRUE(harness.shows("Note: “only the note”"));

    // Cancel keeps the edits unsaved; Save asks again and writes nothing.
    ASSERT_TRUE(harness.click_last(*app, "Cancel"));
    EXPECT_FALSE(app->set.changed_elsewhere);
    // The question was cancelled but not settled: the file still differs from the version the
    // edits were made on, so Save finds the same conflict and stops before writing.
    app->save_form();
    EXPECT_EQ(app->set.changed_elsewhere, std::optional(name));
    EXPECT_TRUE(app->set.kept_edits.empty()) << "a Save's question is about the form as it is";
    EXPECT_NE(stored_profile(home.path(), id).note, "only the note");

    // Overwrite writes the note over the file's new values, which stay.
    harness.frames(*app, 2);
    ASSERT_TRUE(harness.click_last(*app, "Overwrite"));
    EXPECT_FALSE(app->set.changed_elsewhere);
    EXPECT_FALSE(app->form_changed());
    const api::Profile saved = stored_profile(home.path(), id);
    EXPECT_EQ(saved.note, "only the note");
    EXPECT_EQ(saved.gun_no, "7");
    EXPECT_NEAR(saved.bullet.muzzle_velocity_mps, theirs_mps, 1e-9);
}

// Edits kept by the earlier version, which kept neither the file's version nor the form as read, come back
// with the question, since whether the file changed since can't be told; the fields that differ from the
// file are listed as the edits.
TEST(Startup, KeptEditsWithoutTheirVersionComeBackWithTheQuestion) {
    TempDir home;
    Harness harness;
    recovery::Kept earlier{std::nullopt, api::ProfileForm::blank("")};
    {
        auto app = start(harness, home.path());
        ASSERT_TRUE(app->shown_id.has_value());
        // Only the id and the form are given. The remaining members keep their defaults, which is
        // how edits without a file version or a form as read look.
        earlier = recovery::Kept{app->shown_id, app->form};
        earlier.form.note = "kept by the earlier version";
    }
    // Written directly instead of through keep_unsaved, which would record the file's version
    // along with the edits.
    std::ofstream(home.path() / recovery::kFileName) << recovery::to_text(earlier);
    auto app = start(harness, home.path());
    EXPECT_EQ(app->shown_id, earlier.id);
    EXPECT_EQ(app->form.note, "kept by the earlier version");
    // The file has not changed in between, yet the question comes: without a recorded version the
    // start can't tell, so it asks rather than overwrite.
    EXPECT_EQ(app->set.changed_elsewhere, std::optional(earlier.form.name));
    EXPECT_EQ(app->set.kept_edits, std::vector<std::string>{"Note: “kept by the earlier version”"});
    app->save_form();
    EXPECT_EQ(app->set.changed_elsewhere, std::optional(earlier.form.name)) << "Save asks too";
}

// A form kept with many edits is told by its first eight fields and a count of the rest, so that the question
// stays inside the window.
TEST(Startup, TheQuestionListsTheFirstKeptEditsAndCountsTheRest) {
    TempDir home;
    Harness harness;
    recovery::Kept earlier{std::nullopt, api::ProfileForm::blank("")};
    {
        auto app = start(harness, home.path());
        earlier = recovery::Kept{app->shown_id, app->form};
    }
    std::vector<std::string> lines;
    for (const api::ProfileField& field : api::kProfileFields) {
        // The field table gives the form's member as a pointer to member, null where a text field
        // has no plain text member behind it. The profile name is left out, so the kept form still
        // carries the name of its profile.
        if (field.kind != api::Kind::Text || field.text == nullptr || field.label == "Profile name") continue;
        earlier.form.*field.text = fmt::format("edited {}", field.label);
        lines.push_back(fmt::format("{}: “edited {}”", field.label, field.label));
    }
    // Two numeric fields bring the edits to ten. They come after the eight text fields in the
    // list, so they are the ones counted as "2 more".
    earlier.form.bc = "0.9";
    earlier.form.shot_angle = "12";
    // The test relies on the table having exactly eight such text fields. A field added to the
    // table stops it here, with a clear count, before the lines on the screen are compared.
    ASSERT_EQ(lines.size(), 8u);
    std::ofstream(home.path() / recovery::kFileName) << recovery::to_text(earlier);
    auto app = start(harness, home.path());
    ASSERT_EQ(app->set.kept_edits.size(), 10u);
    harness.frames(*app, 3);
    for (const std::string& line : lines) EXPECT_TRUE(harness.shows(line)) << line;
    // Index 8 is the ninth edit, the first one past the limit of eight.
    EXPECT_FALSE(harness.shows(app->set.kept_edits[8]));
    EXPECT_TRUE(harness.shows("…and 2 more"));
}

// Reload drops the kept edits for the file as it is; a file unchanged since brings no question.
TEST(Startup, KeptEditsOfAnUnchangedFileAskNothingAndReloadDropsThem) {
    TempDir home;
    Harness harness;
    api::ProfileId id("");
    // One run of the program that ends with an unsaved note. The app is destroyed when the lambda
    // returns, so the next start reads from disk. An ASSERT in here leaves the lambda, not the
    // test.
    const auto end_with_note = [&](const std::string& note) {
        auto app = start(harness, home.path());
        ASSERT_TRUE(app->shown_id.has_value());
        id = *app->shown_id;
        app->form.note = note;
        app->keep_unsaved();
    };
    end_with_note("unchanged file");
    {
        auto app = start(harness, home.path());
        EXPECT_EQ(app->form.note, "unchanged file");
        // The file's version is the one the edits were made on, so they go back on the form with
        // no question and no list of edits.
        EXPECT_FALSE(app->set.changed_elsewhere);
        EXPECT_TRUE(app->set.kept_edits.empty());
    }
    // The first note was neither saved nor kept again, and its kept file was removed when it came
    // back. This run therefore starts from the stored profile.
    end_with_note("dropped");
    {
        Session other = open_in(home.path());
        auto profile = other.store->load(id);
        ASSERT_TRUE(profile);
        // Both sides change the same field this time. The kept note shows on the form until Reload
        // gives it up for the stored one.
        profile->note = "theirs";
        ASSERT_TRUE(other.store->save(*profile));
    }
    auto app = start(harness, home.path());
    EXPECT_EQ(app->form.note, "dropped");
    harness.frames(*app, 3);
    ASSERT_TRUE(harness.click_last(*app, "Reload"));
    EXPECT_EQ(app->form.note, "theirs");
    EXPECT_FALSE(app->form_changed());
    EXPECT_EQ(stored_profile(home.path(), id).note, "theirs");
}

// Kept edits of a profile renamed since go onto it under its new name (asked about, as a changed file) rather
// than into a second profile; those of a profile removed since come back as a new profile, told so.
TEST(Startup, KeptEditsFollowARenamedProfileAndTellARemovedOne) {
    TempDir home;
    Harness harness;
    api::ProfileId id("");
    std::string name;
    std::size_t profiles = 0;
    // Besides the id, the name and the number of profiles are recorded: the name for the message
    // about the renaming, the number to show later that saving made no second profile.
    const auto end_with_note = [&](const std::string& note) {
        auto app = start(harness, home.path());
        ASSERT_TRUE(app->shown_id.has_value());
        id = *app->shown_id;
        name = app->form.name;
        profiles = app->listing.profiles.size();
        app->form.note = note;
        app->keep_unsaved();
    };
    end_with_note("on the renamed one");
    api::ProfileId renamed("");
    {
        Session other = open_in(home.path());
        // Renaming gives the profile a new id, so the id recorded with the kept edits no longer
        // leads to a stored profile and the start has to find where it went.
        auto moved = other.store->rename(id, "Renamed elsewhere");
        ASSERT_TRUE(moved);
        renamed = *moved;
        ASSERT_NE(renamed, id);
    }
    {
        auto app = start(harness, home.path());
        EXPECT_EQ(app->shown_id, renamed);
        EXPECT_EQ(app->form.name, "Renamed elsewhere");
        EXPECT_EQ(app->form.note, "on the renamed one");
        EXPECT_EQ(app->status,
                  fmt::format("{} was renamed Renamed elsewhere since your edits were kept: they "
                              "are on it now.",
                              name));
        EXPECT_EQ(app->set.changed_elsewhere, std::optional<std::string>("Renamed elsewhere"));
        // Passing true answers the overwrite question in advance, so this save writes although the
        // file counts as changed elsewhere.
        app->save_form(true);
        EXPECT_FALSE(app->status_is_error) << app->status.value_or("");
        EXPECT_EQ(app->listing.profiles.size(), profiles) << "no second profile";
        EXPECT_EQ(stored_profile(home.path(), renamed).note, "on the renamed one");
    }

    // This run starts on the renamed profile, and the lambda records its new id and name. The
    // deletion below and the expected message both rest on that.
    end_with_note("on a removed one");
    {
        Session other = open_in(home.path());
        ASSERT_TRUE(other.store->delete_profile(id));
    }
    auto app = start(harness, home.path());
    // Other profiles are still in the folder, but the kept edits belong to none of them, so no id
    // is shown and a Save would make a new profile.
    EXPECT_FALSE(app->shown_id.has_value());
    EXPECT_EQ(app->form.note, "on a removed one");
    EXPECT_EQ(app->status,
              "Renamed elsewhere is no longer in this folder: your kept edits are on Set as a new profile.");
}

// A kept file that can't be read is named in the status line and moved aside, whatever stands in its place;
// the start goes on.
TEST(Startup, AKeptFileThatCantBeReadIsNamedAndKeptAside) {
    Harness harness;
    for (const auto& hostile : ::vesk::test::hostile_files(recovery::kMaxBytes)) {
        SCOPED_TRACE(hostile.kind);
        // A fresh folder for each kind, so the file moved aside in one pass can't be mistaken for
        // that of the next.
        TempDir home;
        const fs::path kept = home.path() / recovery::kFileName;
        hostile.make(kept, R"({"kind": "VeskBallistic unsaved edits", "form": {}})");
        auto app = start(harness, home.path());
        // The link itself is looked at, not its target: plain exists() follows a link and would
        // report a dangling one as gone while it still stands there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(kept)));
        ASSERT_TRUE(app->status.has_value());
        EXPECT_TRUE(app->status_is_error);
        EXPECT_NE(app->status->find(api::path_text(kept)), std::string::npos) << *app->status;
        fs::path aside = kept;
        // This appends the suffix to the file name itself, where the / operator would make it a
        // separate path component.
        aside += recovery::kDamagedSuffix;
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside))) << *app->status;
        EXPECT_FALSE(app->form_changed());
    }
}

// Two windows on one folder ended together keep their own edits: one comes back at the next start, saying
// that the other waits, and the other at the start after.
TEST(Startup, TwoWindowsEndedTogetherBothKeepTheirEdits) {
    TempDir home;
    Harness harness;
    {
        auto first = start(harness, home.path());
        // The second window has to start before the first keeps its edits, or it would take them
        // up as edits from an earlier run.
        auto second = start(harness, home.path());
        first->form.note = "first window";
        second->form.gun_no = "second window";
        first->keep_unsaved();
        second->keep_unsaved();
        // The first window's file is already there, so the second has to choose another name
        // instead of writing over it.
        EXPECT_NE(first->kept_file, second->kept_file);
        // Kept again, a window writes over its own file alone.
        first->form.note = "first window, kept again";
        // The app remembers its file in kept_file, so keeping again replaces it. That is why two
        // files are counted below, not three.
        first->keep_unsaved();
    }
    EXPECT_EQ(recovery::kept_files(home.path()).size(), 2u);
    bool first_back = false;
    bool second_back = false;
    // Which window's edits come back first is left open, so the two flags collect the answers over
    // both starts. The first window must bring its later note, not the one it kept first.
    const auto came_back = [&](const App& app) {
        EXPECT_TRUE(app.form_changed());
        first_back = first_back || app.form.note == "first window, kept again";
        second_back = second_back || app.form.gun_no == "second window";
    };
    {
        auto app = start(harness, home.path());
        ASSERT_TRUE(app->status.has_value());
        EXPECT_NE(app->status->find("Edits kept by 1 more window come back at the next start."),
                  std::string::npos)
            << *app->status;
        came_back(*app);
        // With the form back at its saved state the run ends without unsaved edits, so the next
        // start has just the waiting window's file to bring back.
        app->take_form(app->saved_form);  // dropped by the user
    }
    came_back(*start(harness, home.path()));
    EXPECT_TRUE(first_back);
    EXPECT_TRUE(second_back);
    EXPECT_TRUE(recovery::kept_files(home.path()).empty());
}

TEST(Startup, AProfileWhoseReticleCantBeDrawnOpensWithTheReticlesErrorInTheStatusLine) {
    TempDir home;
    Harness harness;
    // A small file whose one circle reaches far beyond the permitted distance: its fault lies in
    // the size of the mark, not in the amount of data.
    const std::string huge =
        R"(<svg xmlns="http://www.w3.org/2000/svg" data-kwt-reticle="1" data-kwt-units="mil" )"
        R"(data-kwt-plane="FFP"><circle r="2e8" fill="#000"/></svg>)";
    std::string points = "M0 0";
    // The loop adds 50,999 points to the starting one. Sine and cosine keep them on a circle of
    // radius 1, about 81 times round, so the distances are harmless and the number of points alone
    // makes this reticle heavy.
    for (int i = 1; i < 51'000; ++i)
        points += fmt::format("L{:.2f} {:.2f}", std::sin(i * 0.01), std::cos(i * 0.01));
    const std::string dense =
        R"(<svg xmlns="http://www.w3.org/2000/svg" data-kwt-reticle="1" data-kwt-units="mil" )"
        R"(data-kwt-plane="FFP"><path fill="none" stroke="#000" stroke-width="0.05" d=")" +
        points + R"("/></svg>)";
    api::ProfileId id("");
    bool moa = false;
    {
        auto app = start(harness, home.path());
        ASSERT_TRUE(app->shown_id.has_value());
        id = *app->shown_id;
        // Remembered from the first run, because the grid shown in place of a reticle that can't
        // be drawn follows the scope's units and the expected message names it.
        moa = app->form.scope_units == api::AngleUnit::moa;
        // Reticle files are put straight into the folder, which needs the local folder store
        // behind the general one; the pointer is null for a store of another kind.
        auto* local = api::local_folder_store(*app->session.store);
        ASSERT_NE(local, nullptr);
        std::ofstream(local->area_path(api::Area::Reticles) / "huge.reticle.svg") << huge;
        std::ofstream(local->area_path(api::Area::Reticles) / "dense.reticle.svg") << dense;
        app->form.reticle = "huge.reticle.svg";
        // Saving accepts the name of a reticle that can't be drawn. The drawing error belongs to
        // the next start, where it has to reach the status line without keeping the profile from
        // opening.
        app->save_form();
        ASSERT_FALSE(app->status_is_error) << app->status.value_or("");
    }

    auto app = start(harness, home.path());
    ASSERT_EQ(app->shown_id, id);
    EXPECT_EQ(app->form.reticle, std::optional<std::string>("huge.reticle.svg"));
    ASSERT_TRUE(app->status.has_value());
    EXPECT_TRUE(app->status_is_error);
    // The circle's radius of 2e8 is written out in full as 200000000 mil, set against the limit of
    // 1000 mil.
    EXPECT_EQ(*app->status,
              fmt::format("The reticle huge.reticle.svg can't be drawn, so the {} grid is shown: A "
                          "circle reaches 200000000 mil from the crosshair; a reticle's marks must "
                          "stay within 1000 mil.",
                          moa ? "MOA" : "MIL"));
    harness.frames(*app, 3);
    EXPECT_TRUE(harness.shows("scope_glass"));
    EXPECT_TRUE(harness.shows("status"));
    // The Reticles screen lists both files with their errors.
    app->reticle_editor.emplace();
    harness.frames(*app, 3);
    EXPECT_TRUE(harness.shows("Reticle preview"));
    EXPECT_TRUE(harness.shows("reticle_files"));
}

TEST(Startup, TheFallbackSessionOpensTheWindowWithItsNoteAsInformation) {
    TempDir home;
    Harness harness;
    // The fallback session has paths but no store, and the text handed to it becomes the first
    // status message, shown as information and not as an error.
    Session fallback =
        app::fallback_session({home.path(), app_dir::kFromLauncher}, "Can't read the config file: x");
    EXPECT_EQ(fallback.config_path, home.path() / "vesk-ballistic.toml");
    EXPECT_EQ(std::get<api::LocalLocation>(fallback.location).folder, home.path() / "profiles");
    auto app = app::create(std::move(fallback), std::vector<std::string>{"p"}, harness.shell);
    EXPECT_FALSE(app->session.store);
    ASSERT_TRUE(app->status.has_value());
    EXPECT_EQ(*app->status, "Can't read the config file: x");
    EXPECT_FALSE(app->status_is_error);
    EXPECT_FALSE(app->shown_id.has_value());
    // No settings and no folder were read, so the form can only have the default units.
    EXPECT_EQ(app->form.units, api::DisplayUnits{});
    harness.frames(*app, 2);
    EXPECT_TRUE(harness.shows("Set"));
    EXPECT_TRUE(harness.shows("Shoot"));
}

// Whatever stands in the settings file's place, the window opens at once on the fallback session with the
// reason as its status.
TEST(Startup, ASettingsFileThatCantBeReadOpensTheFallbackSession) {
    Harness harness;
    // The harness is shared by the passes, while the folder and the app are new in each one, so
    // nothing left behind by one kind of file reaches the next.
    for (const auto& hostile : ::vesk::test::hostile_files(api::kMaxSettingsFileBytes)) {
        SCOPED_TRACE(hostile.kind);
        TempDir home;
        const fs::path settings = home.path() / "vesk-ballistic.toml";
        // The content is the valid default text, so the start fails because of what stands in the
        // file's place and not because of a mistake in the settings.
        hostile.make(settings, api::config::default_text());
        auto app = app::create(app::open_session({home.path(), app_dir::kFromLauncher}),
                               std::vector<std::string>{"p"}, harness.shell);
        EXPECT_FALSE(app->session.store);
        ASSERT_TRUE(app->status.has_value());
        // The message joins a fixed opening, the full path and the reason expected for this kind,
        // so the user can tell which file is meant and what is wrong with it.
        EXPECT_EQ(*app->status, "Can't read the config file: " + settings.string() + ": " + hostile.reason);
        EXPECT_FALSE(app->status_is_error);
        EXPECT_EQ(app->form.units, api::DisplayUnits{});
        harness.frames(*app, 2);
        EXPECT_TRUE(harness.shows("Set"));
    }
}

// Whatever stands in the UI-state file's place, the window opens at once with the profile block unfolded.
TEST(Startup, AUiStateFileThatCantBeReadIsNotFolded) {
    Harness harness;
    for (const auto& hostile : ::vesk::test::hostile_files(ui_state::kMaxFileBytes)) {
        SCOPED_TRACE(hostile.kind);
        TempDir home;
        // The content asks for a folded block. Finding it unfolded shows that the file was not
        // taken, and the store opens all the same, since the UI state isn't needed for it.
        hostile.make(home.path() / ui_state::kFileName, "profile_folded = true\n");
        auto app = app::create(app::open_session({home.path(), app_dir::kFromLauncher}),
                               std::vector<std::string>{"p"}, harness.shell);
        EXPECT_TRUE(app->session.store);
        EXPECT_FALSE(app->set.profile_folded);
        harness.frames(*app, 2);
        EXPECT_TRUE(harness.shows("Set"));
    }
}

TEST(Fonts, EveryFamilyHasItsSizesAndTheAtlasFitsAGpuTexture) {
    Harness harness;
    const platform::FontSet& fonts = harness.shell.fonts();
    for (auto family : {platform::Family::Proportional, platform::Family::Mono, platform::Family::Hand}) {
        for (float size : {9.0f, 13.0f, 16.0f, 30.0f, 34.0f}) {
            const ImFont* font = fonts.font(family, size);
            ASSERT_NE(font, nullptr);
            // A request is met at full size up to a cap, 20 for the Mono family and 34 for the
            // others: Mono at 30 needs at least 20, Proportional at 30 needs 30. The 0.01 absorbs
            // rounding of float sizes.
            EXPECT_GE(font->FontSize + 0.01f,
                      std::min(size, family == platform::Family::Mono ? 20.0f : 34.0f));
        }
    }
    EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, 16);
    // Letters of every interface language are baked, not drawn as the fallback box.
    for (ImWchar c : {u'ß', u'ő', u'ı', u'ș', u'ț', u'Ж', u'№', u'…', u'−', u'✕'}) {
        // The lookup without fallback returns null for a letter that isn't in the font. The
        // ordinary lookup would return the fallback glyph and hide the gap.
        EXPECT_NE(fonts.font(platform::Family::Proportional, 16)->FindGlyphNoFallback(c), nullptr) << int(c);
    }
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // A larger atlas might not fit in one texture on some graphics hardware, so adding sizes or
    // letter ranges to the fonts has to stay within this bound.
    EXPECT_LE(atlas.TexWidth, 4096);
    EXPECT_LE(atlas.TexHeight, 4096);
    std::cout << "font atlas " << atlas.TexWidth << " x " << atlas.TexHeight << "\n";
}

TEST(Startup, SavedLookAndLanguageAreApplied) {
    TempDir home;
    Harness harness;
    { auto first = start(harness, home.path()); }
    // The first start above has created the settings file. The look is changed in it from outside,
    // so the second start can know it only by reading the file.
    ASSERT_TRUE(api::config::save_look(home.path() / "vesk-ballistic.toml", "night", "de").has_value());
    auto app = start(harness, home.path(), {"p", "--screen", "storage"});
    EXPECT_EQ(theme::current().key, "night");
    EXPECT_EQ(api::language(), "de");
    EXPECT_EQ(app->popup, Popup::Storage);
    // Theme and language outlive the app, and later tests compare English texts and the default
    // theme.
    theme::set_theme("ballistic");
    api::set_language("en");
}

TEST(Startup, TheFoldedProfileBlockIsRemembered) {
    TempDir home;
    Harness harness;
    // The app is a temporary that ends with the statement, so the state written next is read by a
    // new start and not by a running app.
    EXPECT_FALSE(start(harness, home.path())->set.profile_folded);
    ASSERT_TRUE(ui_state::write(home.path(), "true").has_value());
    EXPECT_TRUE(start(harness, home.path())->set.profile_folded);
}

TEST(Frame, CtrlCommaOpensStorageEvenOverProfiles) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path(), {"p", "--screen", "profiles"});
    harness.frame(*app);
    EXPECT_TRUE(harness.shows("Profiles pop-up"));
    // The shell reports the shortcut through this flag, and the next frame picks it up. An app has
    // one popup at a time, so Storage takes the place of Profiles instead of opening above it.
    harness.shell.settings_shortcut = true;
    harness.frame(*app);
    EXPECT_EQ(app->popup, Popup::Storage);
    EXPECT_TRUE(harness.shows("Storage pop-up"));
}

TEST(Frame, CtrlCommaDoesNothingOverTheShootingViewAndIsNotKeptForLater) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path());
    // A value here is what opens the shooting view, which replaces the main screen: Set isn't
    // drawn while it shows.
    app->shoot.view = ShootingViewState{};
    harness.shell.settings_shortcut = true;
    harness.frame(*app);
    EXPECT_TRUE(harness.shows("Shooting View"));
    EXPECT_FALSE(harness.shows("Set"));
    app->shoot.view.reset();
    // With the view gone, a shortcut still waiting from the earlier frame would open Storage now.
    // The popup staying at None shows that the press was used up.
    harness.frame(*app);
    EXPECT_EQ(app->popup, Popup::None);
}

TEST(Frame, EscapeClosesOnlyTheTopmostModal) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path(), {"p", "--screen", "profiles"});
    app->about_open = true;
    harness.frames(*app, 2);
    harness.key(*app, ImGuiKey_Escape);
    EXPECT_FALSE(app->about_open);
    EXPECT_EQ(app->popup, Popup::Profiles);
    // A frame passes between the two presses, so that About is off the screen before the second
    // Escape looks for the topmost layer.
    harness.frame(*app);
    harness.key(*app, ImGuiKey_Escape);
    EXPECT_EQ(app->popup, Popup::None);
}

TEST(Frame, EachEscapeClosesTheTopLayerOfAStack) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path(), {"p", "--screen", "profiles"});
    EXPECT_EQ(app->top_layer(), Layer::Popup);
    EXPECT_FALSE(app->covering_layer());
    app->open_about();
    app->dope.emplace();
    // The form has to differ from the saved one, or leaving it would ask nothing and the question
    // would not join the stack.
    app->form.name += " changed";
    app->leave_form([] {});
    EXPECT_EQ(app->top_layer(), Layer::Unsaved);
    // The top layer and the covering layer are different things: the question lies on top of the
    // dope card, but the card is the one that takes the whole window.
    EXPECT_EQ(app->covering_layer(), Layer::DopeCard);
    EXPECT_TRUE(app->is_open(Layer::About));
    EXPECT_FALSE(app->is_open(Layer::ShootingView));
    // From the top down the stack is the question, the dope card, About and the popup. The list
    // names what should be on top after each Escape, ending with an empty value when nothing is
    // left.
    for (const std::optional<Layer> next : {std::optional(Layer::DopeCard), std::optional(Layer::About),
                                            std::optional(Layer::Popup), std::optional<Layer>()}) {
        harness.frames(*app, 2);
        harness.key(*app, ImGuiKey_Escape);
        EXPECT_EQ(app->top_layer(), next);
    }
}

TEST(Frame, AClickOutsideThePopupClosesIt) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path(), {"p", "--screen", "storage"});
    harness.frames(*app, 2);
    const auto* popup = harness.find("Storage pop-up");
    ASSERT_NE(popup, nullptr);
    // A click in the middle of the popup comes first, to show that clicks inside leave it open.
    // The point (5, 5) after it lies near the window's corner, outside the popup.
    harness.click_at(*app, ImVec2((popup->min.x + popup->max.x) / 2, (popup->min.y + popup->max.y) / 2));
    EXPECT_EQ(app->popup, Popup::Storage);
    harness.click_at(*app, ImVec2(5, 5));
    EXPECT_EQ(app->popup, Popup::None);
}

TEST(Frame, TheLogoOpensAbout) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path());
    harness.frame(*app);
    ASSERT_TRUE(harness.click(*app, "logo"));
    EXPECT_TRUE(app->about_open);
    harness.frame(*app);
    EXPECT_TRUE(harness.shows("About"));
    harness.frame(*app);
    harness.key(*app, ImGuiKey_Escape);
    EXPECT_FALSE(app->about_open);
}

TEST(Frame, AboutOpenedUnderTheDopeCardShowsOnceTheCardCloses) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path());
    app->dope.emplace();
    // Opening About under the card is remembered without drawing it. Closing the card is enough to
    // bring it up, with no second request.
    app->open_about();
    harness.frame(*app);
    EXPECT_FALSE(harness.shows("About"));
    app->dope.reset();
    harness.frame(*app);
    EXPECT_TRUE(app->about_open);
    EXPECT_TRUE(harness.shows("About"));
}

TEST(Frame, TheDopeCardTakesTheWholeWindow) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path(), {"p", "--screen", "storage"});
    app->dope.emplace();
    harness.frame(*app);
    EXPECT_TRUE(harness.shows("Dope card"));
    // The popup is merely left undrawn while the card covers the window; its state stays, so it is
    // back in the first frame after the card closes.
    EXPECT_FALSE(harness.shows("Storage pop-up"));
    app->dope.reset();
    harness.frame(*app);
    EXPECT_TRUE(harness.shows("Storage pop-up"));
}

TEST(Frame, ALoneBulletModelPopupClosesAndDropsItsRead) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path());
    // The draft is set with no Profiles popup beneath it, so Escape has to close this box by
    // itself. The messages of its read go with it and can't turn up beside a later draft.
    app->model_draft = api::ModelDraft{};
    app->model_read.messages.push_back("x");
    harness.frames(*app, 2);
    harness.key(*app, ImGuiKey_Escape);
    EXPECT_FALSE(app->model_draft.has_value());
    EXPECT_TRUE(app->model_read.messages.empty());
}

// std::get throws if the session's location isn't a local folder, so a test that ends up elsewhere
// fails at this point.
fs::path local_folder(const App& app) {
    return std::get<api::LocalLocation>(app.session.location).folder;
}

TEST(FileDialogWait, TheWindowKeepsDrawingWhileADialogIsOpenAndTakesTheAnswerWhenItComes) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path(), {"p", "--screen", "storage"});
    harness.frames(*app, 2);
    const fs::path first = local_folder(*app);
    const fs::path other = home.path() / "elsewhere";
    // Holding has to be set before the click, so that the answer queued next waits for release()
    // and the frames in between run with the dialog open.
    harness.shell.dialogs.hold = true;
    harness.shell.dialogs.answers.push_back(std::optional<fs::path>(other));
    ASSERT_TRUE(harness.click(*app, "Choose folder\u2026"));
    ASSERT_EQ(harness.shell.dialogs.asked.size(), 1u);
    ASSERT_TRUE(app->file_dialog.has_value());

    // Every frame is drawn while the user chooses: the screen, and over it the waiting box, which holds
    // the screen's input.
    for (int i = 0; i < 5; ++i) {
        harness.frame(*app);
        EXPECT_TRUE(harness.shows("Waiting for the file dialog\u2026"));
        EXPECT_TRUE(harness.shows("Storage pop-up"));
    }
    // The button is still drawn under the waiting box, so the click finds it, but the box keeps
    // the input: no second dialog is asked for and the folder stays as it was.
    ASSERT_TRUE(harness.click(*app, "Choose folder\u2026"));
    EXPECT_EQ(harness.shell.dialogs.asked.size(), 1u);
    EXPECT_TRUE(app->file_dialog.has_value());
    EXPECT_EQ(local_folder(*app), first);

    // The answer is taken in the next frame.
    harness.shell.dialogs.release();
    // One frame is enough to take the answer: the dialog is cleared and the folder switched within
    // it. The box itself is gone from the following frame.
    harness.frame(*app);
    EXPECT_FALSE(app->file_dialog.has_value());
    EXPECT_EQ(local_folder(*app), other);
    harness.frame(*app);
    EXPECT_FALSE(harness.shows("Waiting for the file dialog\u2026"));
}

TEST(FileDialogWait, EscapeOrCancelEndsTheDialogAndALateAnswerIsDropped) {
    TempDir home;
    Harness harness;
    auto app = start(harness, home.path(), {"p", "--screen", "storage"});
    harness.frames(*app, 2);
    const fs::path first = local_folder(*app);
    harness.shell.dialogs.hold = true;

    // Both ways of ending the wait run in one window. The second pass needs the first to have left
    // the Storage popup open and the folder unchanged, which the checks at the end of the pass
    // confirm.
    for (const bool by_escape : {true, false}) {
        SCOPED_TRACE(by_escape ? "Escape" : "Cancel");
        ASSERT_TRUE(harness.click(*app, "Choose folder\u2026"));
        ASSERT_TRUE(app->file_dialog.has_value());
        // Taken while the dialog is open, so that it can still be asked after the wait has ended
        // whether it was told to stop.
        const auto held = harness.shell.dialogs.held;
        ASSERT_TRUE(held);
        harness.frame(*app);
        if (by_escape) {
            harness.key(*app, ImGuiKey_Escape);
        } else {
            ASSERT_TRUE(harness.click_last(*app, "Cancel"));
        }
        EXPECT_FALSE(app->file_dialog.has_value());
        EXPECT_TRUE(held->stopped());           // the dialog itself is closed
        EXPECT_EQ(app->popup, Popup::Storage);  // the key went to the waiting box alone

        // An answer that comes all the same changes nothing.
        harness.shell.dialogs.answers.push_back(std::optional<fs::path>(home.path() / "late"));
        harness.shell.dialogs.release();
        harness.frames(*app, 2);
        EXPECT_EQ(local_folder(*app), first);
        EXPECT_FALSE(harness.shows("Waiting for the file dialog\u2026"));
    }
}

}  // namespace
}  // namespace vesk::ui
