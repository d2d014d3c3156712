// End to end: the built window program exports the profiles of one folder to a zip and imports that zip
// into an empty folder, driven with xdotool under a virtual display; the file dialogs are answered from a
// file (VESK_DIALOG_ANSWERS). Where to click is found by drawing the same state headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "api/bundle.h"
#include "api/storage.h"
#include "profiles_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/import_ui.h"
#include "window_fixture.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Program;
using testing::VirtualDisplay;
using ::vesk::test::TempDir;

class ProfilesWindowTest : public ::testing::Test {
  protected:
    /// The program on the folder under `home`, on the Storage pop-up.
    Program program(const fs::path& home) const {
        return Program(
            testing::program_env(display_, home, "gles", {{"VESK_DIALOG_ANSWERS", answers_.string()}}),
            Program::Stderr::discarded);
    }

    /// The middle of a labelled item as the program draws it at its start size, from the same state drawn
    /// headless.
    static ImVec2 where(testing::Harness& harness, App& app, std::string_view label) {
        harness.frames(app, 2);
        return testing::middle_of(harness, label);
    }

    static std::unique_ptr<App> open_app(const fs::path& home, testing::Harness& harness) {
        auto session =
            Session::open_in(app_dir::Found{home, app_dir::kFromLauncher}, "VeskBallisticTest-e2e");
        EXPECT_TRUE(session.has_value());
        auto app = app::create(std::move(*session), std::vector<std::string>{"p", "--screen", "storage"},
                               harness.shell);
        // The program opens the folder a second time: seeding has no news then.
        app->status.reset();
        return app;
    }

    VirtualDisplay display_{2000, 1200};
    TempDir files_;
    fs::path answers_ = files_.path() / "answers.txt";
};

TEST_F(ProfilesWindowTest, ExportedZipImportsIntoAnEmptyFolderWithEveryProfileEqual) {
    TempDir source_home;
    TempDir target_home;
    const fs::path zip = files_.path() / "profiles.zip";
    std::ofstream(answers_) << zip.string() << "\n" << zip.string() << "\n";

    // The source folder holds the starter profiles, all ticked.
    ImVec2 export_at;
    fs::path source_folder;
    api::ProfileListing source;
    {
        testing::Harness harness;
        auto app = open_app(source_home.path(), harness);
        ASSERT_TRUE(app->session.store);
        source_folder = api::local_folder_store(*app->session.store)->folder();
        source = app->listing;
        ASSERT_GE(source.profiles.size(), 12u);
        export_at = where(harness, *app, "⇩ Export .zip");
        std::cerr << "export at " << export_at.x << "," << export_at.y << "\n";
    }
    {
        Program exporting = program(source_home.path());
        ASSERT_TRUE(exporting.start({"--screen", "storage"}));
        ASSERT_TRUE(exporting.click(export_at));
        // The zip is written beside and renamed: waited for until it reads with every profile.
        ASSERT_TRUE(exporting.idle_until([&] {
            std::ifstream in(zip, std::ios::binary);
            const api::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto read = api::bundle::read_zip(bytes);
            return read && read->profiles.size() == source.profiles.size();
        }));
    }

    // The target folder is empty: no starter profiles.
    testing::settings_without_starters(target_home.path());
    ImVec2 import_at;
    ImVec2 save_at;
    fs::path target_folder;
    {
        testing::Harness harness;
        auto app = open_app(target_home.path(), harness);
        ASSERT_TRUE(app->session.store);
        ASSERT_TRUE(app->listing.profiles.empty());
        target_folder = api::local_folder_store(*app->session.store)->folder();
        import_at = where(harness, *app, "⇪ Import .zip");
        harness.shell.dialogs.answers.push_back(std::optional<fs::path>(zip));
        import_ui::start_zip(app->import, *app, *app, harness.shell);
        ASSERT_TRUE(app->import.zip_read);
        app->import.zip_read->answer.wait();  // the worker's answer, taken by the next frame
        harness.frame(*app);
        ASSERT_TRUE(std::holds_alternative<ImportReview>(app->import.state));
        save_at = where(harness, *app, "Save selected");
    }
    {
        Program importing = program(target_home.path());
        ASSERT_TRUE(importing.start({"--screen", "storage"}));
        ASSERT_TRUE(importing.click(import_at));
        ASSERT_TRUE(importing.wait_idle());
        ASSERT_TRUE(importing.click(save_at));
        // Every profile readable in the folder, read as plain files: the test keeps no store of its own on
        // the folder the program is writing.
        ASSERT_TRUE(importing.idle_until([&] {
            std::size_t readable = 0;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(target_folder, ec)) {
                const std::string name = entry.path().filename().string();
                if (!api::is_profile_file(name)) continue;
                std::ifstream in(entry.path(), std::ios::binary);
                const api::Bytes bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                if (api::parse_profile(api::ProfileId(name), bytes)) ++readable;
            }
            return readable == source.profiles.size();
        }));
    }

    api::LocalFolderStore target_store(target_folder);
    auto target = target_store.list();
    ASSERT_TRUE(target.has_value());
    EXPECT_TRUE(target->problems.empty());
    ASSERT_EQ(target->profiles.size(), source.profiles.size());
    for (std::size_t i = 0; i < source.profiles.size(); ++i) {
        EXPECT_EQ(target->profiles[i].id, source.profiles[i].id);
        EXPECT_EQ(target->profiles[i].profile, source.profiles[i].profile) << source.profiles[i].profile.name;
    }
}

}  // namespace
}  // namespace vesk::ui
