// The application object's operations: status messages, reading the store, units, zero conditions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "api/config.h"
#include "api/i18n.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/units.h"
#include "ui/app.h"

namespace vesk::ui {
namespace {

using ::vesk::test::metric_temperature_distance_velocity_weight;

namespace fs = std::filesystem;
using testing::Harness;

// The fixture opens the folder as its launcher would and creates the app on it, so a test starts
// from the state of a first run. Members are destroyed in reverse order of declaration: the app
// goes before the harness whose shell it was given, and the temporary folder goes last.
class AppOpsTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests may use the store and
    // the listed profiles without checking for them again.
    void SetUp() override {
        api::set_language("en");
        auto opened =
            Session::open_in(app_dir::Found{home_, app_dir::kFromLauncher}, "VeskBallisticTest-ops");
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, harness_.shell);
        ASSERT_TRUE(app_->session.store);
        ASSERT_FALSE(app_->listing.profiles.empty());
    }
    // The language belongs to the process, not to the app. A test that switches it to German would
    // otherwise change the message texts the next test compares.
    void TearDown() override {
        app_.reset();
        api::set_language("en");
    }

    // Reads the file from disk at each call, so a test sees what was really written and not the
    // configuration the app holds in memory.
    std::string settings_text() const {
        std::ifstream in(home_ / "vesk-ballistic.toml");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ::vesk::test::TempDir scratch_;
    // A reference into scratch_, so scratch_ has to stay declared above it.
    const fs::path& home_ = scratch_.path();
    Harness harness_;
    std::unique_ptr<App> app_;
};

TEST_F(AppOpsTest, UnitsGoToTheFolderAndTheSettingsAndTheFolderWinsAtStartUp) {
    app_->remember_units(metric_temperature_distance_velocity_weight());
    EXPECT_FALSE(app_->status_is_error);
    EXPECT_EQ(app_->units, metric_temperature_distance_velocity_weight());
    auto folder = app_->session.store->units();
    // Two layers are checked: the outer one says whether the folder's units could be read, the
    // inner one whether the folder has any. The double dereference below needs both.
    ASSERT_TRUE(folder && *folder);
    EXPECT_EQ(**folder, metric_temperature_distance_velocity_weight());
    auto loaded = api::AppConfig::parse(settings_text(), home_ / "vesk-ballistic.toml");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->display, metric_temperature_distance_velocity_weight());
    EXPECT_EQ(app_->session.config.display, metric_temperature_distance_velocity_weight());

    // The settings change behind the folder's back: the folder's units still win at start-up.
    ASSERT_TRUE(api::config::save_display_units(home_ / "vesk-ballistic.toml", api::DisplayUnits{}));
    auto opened = Session::open_in(app_dir::Found{home_, app_dir::kFromLauncher}, "VeskBallisticTest-ops");
    ASSERT_TRUE(opened);
    auto again = app::create(std::move(*opened), std::vector<std::string>{"p"}, harness_.shell);
    EXPECT_EQ(again->units, metric_temperature_distance_velocity_weight());
    EXPECT_EQ(again->current_units(), metric_temperature_distance_velocity_weight());
}

TEST_F(AppOpsTest, WithoutAStoreUnitsAndTicksStayInTheSettingsAndThisRun) {
    // From here on there is no folder to write to, so remember_units can reach the settings alone,
    // and the app's own units end up without a value.
    app_->session.store.reset();
    app_->remember_units(metric_temperature_distance_velocity_weight());
    EXPECT_FALSE(app_->units.has_value());
    EXPECT_EQ(app_->session.config.display, metric_temperature_distance_velocity_weight());
    // This id isn't among the listed profiles: without a store the ticks are taken as given, until
    // reload empties them together with the listing.
    const std::vector<api::ProfileId> ticks{api::ProfileId("a.xlsx")};
    app_->set_selected(ticks);
    EXPECT_EQ(app_->selected, ticks);
    app_->reload();
    EXPECT_TRUE(app_->listing.profiles.empty());
    EXPECT_FALSE(app_->in_use.has_value());
    EXPECT_TRUE(app_->selected.empty());
}

TEST_F(AppOpsTest, AnErrorOfAnActionIsNotHiddenByItsLaterInformation) {
    {
        // While this object lives, an error in the status line isn't replaced by later
        // information. The inner block ends it before the checks, so the information sent further
        // down gets through again.
        App::Action action(*app_);
        app_->error("Couldn't remember the profile in use: disk full");
        app_->info("Profile in use changed.");
        EXPECT_TRUE(action.failed());
    }
    EXPECT_EQ(app_->status, "Couldn't remember the profile in use: disk full");
    EXPECT_TRUE(app_->status_is_error);
    // A new action starts clean.
    app_->info("Saved x.");
    EXPECT_EQ(app_->status, "Saved x.");
    EXPECT_FALSE(app_->status_is_error);
}

TEST_F(AppOpsTest, AFailedUseProfileKeepsItsErrorVisible) {
    // The folder state can't be written: a folder sits where its file goes.
    const fs::path folder = std::get<api::LocalLocation>(app_->session.location).folder;
    // The state file's name is blocked in the profiles folder and in its parent, so the test holds
    // whichever of the two the file goes to. An existing file has to be removed first, since a
    // folder can't be created over it.
    for (const fs::path& place : {folder, folder.parent_path()}) {
        fs::remove(place / api::kStateFileName);
        fs::create_directory(place / api::kStateFileName);
    }
    const api::ListedProfile second = app_->listing.profiles.at(1);
    // The success message depends on the result, as in a real caller: sent after a failed write,
    // it would replace the error checked below.
    if (app_->use_profile(second.id)) app_->info("Profile in use changed.");
    ASSERT_TRUE(app_->status.has_value());
    EXPECT_TRUE(app_->status->starts_with("Couldn't remember the profile in use: ")) << *app_->status;
    EXPECT_TRUE(app_->status_is_error);
}

TEST_F(AppOpsTest, UseProfileShowsItAndAnUnknownIdLeavesTheForm) {
    const api::ListedProfile second = app_->listing.profiles.at(1);
    EXPECT_TRUE(app_->use_profile(second.id));
    EXPECT_EQ(app_->shown_id, second.id);
    EXPECT_EQ(app_->form.name, second.profile.name);
    EXPECT_EQ(app_->in_use, second.id);

    const std::string before = app_->form.name;
    // An id that isn't listed still gives true, and the form keeps what it showed.
    EXPECT_TRUE(app_->use_profile(api::ProfileId("gone.xlsx")));
    EXPECT_EQ(app_->form.name, before);
}

TEST_F(AppOpsTest, AFailedListingDropsTheOldStoresProfiles) {
    const api::ProfileId first = app_->listing.profiles.front().id;
    ASSERT_TRUE(app_->use_profile(first));
    app_->set_selected({first});
    ASSERT_TRUE(app_->in_use.has_value());
    ASSERT_FALSE(app_->selected.empty());
    auto& local = std::get<api::LocalLocation>(app_->session.location);
    fs::remove_all(local.folder);
    // A plain file in the folder's place makes the listing fail, where a folder that was merely
    // empty could be listed without an error.
    std::ofstream(local.folder) << "not a folder";
    app_->reload();
    app_->load_in_use();
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_TRUE(app_->listing.profiles.empty());
    EXPECT_FALSE(app_->in_use.has_value());
    EXPECT_TRUE(app_->selected.empty());
    EXPECT_FALSE(app_->shown_id.has_value());
}

TEST_F(AppOpsTest, ZeroConditionsAreWrittenOverTheStoredFileNotTheListedCopy) {
    const api::ListedProfile shown = *app_->listing.in_use(app_->in_use);
    ASSERT_EQ(app_->shown_id, shown.id);
    // Edited in a spreadsheet after the listing was read.
    api::Profile edited = shown.profile;
    // The listed copy keeps the old velocity. The difference of 17 is far above the 0.5 tolerance
    // used below, so saving the listed copy back would be noticed.
    edited.bullet.muzzle_velocity_mps += 17;
    ASSERT_TRUE(app_->session.store->save(edited));
    // An unsaved edit on the form.
    app_->form.note = "typed, not saved";

    api::ZeroFields fields = app_->form.zero_fields();
    fields.temperature = "41";
    app_->set.zero_fields = fields;
    // The zero conditions go into the stored file and into the form, while the form's other edits
    // stay unsaved. Fields that were taken are cleared; a refusal leaves them in place to be
    // corrected.
    app_->set_zero_conditions();
    EXPECT_FALSE(app_->set.zero_fields.has_value()) << app_->status.value_or("");
    EXPECT_EQ(app_->status, "Zero conditions saved to " + shown.profile.name + ".");
    EXPECT_EQ(app_->form.note, "typed, not saved");
    EXPECT_EQ(app_->form.zero_temperature, "41");

    auto stored = app_->session.store->load(shown.id);
    ASSERT_TRUE(stored);
    // Kept in the folder's units, so to their rounding.
    EXPECT_NEAR(stored->bullet.muzzle_velocity_mps, edited.bullet.muzzle_velocity_mps, 0.5);
    EXPECT_NE(stored->note, "typed, not saved");
}

TEST_F(AppOpsTest, ZeroConditionsOnANewProfileAreNotStored) {
    // Without a shown id the form is a new profile, which has no stored file to write the
    // conditions to.
    app_->shown_id.reset();
    api::ZeroFields fields = app_->form.zero_fields();
    fields.humidity = "abc";
    app_->set.zero_fields = fields;
    app_->set_zero_conditions();
    EXPECT_TRUE(app_->set.zero_fields.has_value());
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_TRUE(app_->status->starts_with("Zero conditions not set: "));

    fields.humidity = "20";
    app_->set.zero_fields = fields;
    app_->set_zero_conditions();
    EXPECT_FALSE(app_->set.zero_fields.has_value());
    EXPECT_EQ(app_->status, "Zero conditions set. Save the new profile to keep them.");
    EXPECT_EQ(app_->form.zero_humidity, "20");
}

TEST_F(AppOpsTest, LookIsAppliedKeptAndRepainted) {
    // The count is taken first because starting the app may already have asked for repaints.
    const int repaints = harness_.shell.repaints;
    app_->set_look(harness_.shell, "night", "de");
    EXPECT_EQ(theme::current().key, "night");
    EXPECT_EQ(api::language(), "de");
    EXPECT_EQ(app_->session.config.look.theme, "night");
    EXPECT_EQ(app_->session.config.look.language, "de");
    EXPECT_GT(harness_.shell.repaints, repaints);
    auto loaded = api::AppConfig::parse(settings_text(), home_ / "vesk-ballistic.toml");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->look.theme, "night");
    // The theme is shared by the whole process and TearDown puts back the language alone, so the
    // theme is restored here.
    theme::set_theme("ballistic");
}

}  // namespace
}  // namespace vesk::ui
