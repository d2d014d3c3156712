// End to end: the built window program exports the profiles of one folder to a zip and imports that zip
// into an empty folder, driven with xdotool under a virtual display; the file dialogs are answered from a
// file (VESK_DIALOG_ANSWERS). Where to click is found by drawing the same state headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "api/storage.h"
#include "profiles_fixture.h"
#include "tests/temp_dir.h"
#include "ui/import_ui.h"
#include "xvfb.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::VirtualDisplay;
using ::vesk::test::TempDir;

struct Point {
    int x = 0;
    int y = 0;
};

class ProfilesWindowTest : public ::testing::Test {
  protected:
    std::map<std::string, std::optional<std::string>> env(const fs::path& home) const {
        return {{"DISPLAY", display_.name()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"VESK_BALLISTIC_HOME", home.string()},
                {"VESK_RENDERER", "gles"},
                {"VESK_TRACE_FD", "3"},
                {"VESK_DIALOG_ANSWERS", answers_.string()},
                {"ASAN_OPTIONS", "detect_leaks=0"},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", std::nullopt},
                {"LC_MESSAGES", std::nullopt}};
    }

    std::unique_ptr<Child> start(const fs::path& home, std::vector<std::string> args) {
        args.insert(args.begin(), VESK_GUI);
        auto child = std::make_unique<Child>(Child::Options{args, env(home), false, false, 3, true});
        EXPECT_TRUE(child->wait_for("idle"));
        return child;
    }

    std::string window_id(const fs::path& home) const {
        auto found = testing::run({"xdotool", "search", "--sync", "--name", "^VeskBallistic$"}, env(home));
        EXPECT_EQ(found.status, 0);
        return found.out.substr(0, found.out.find('\n'));
    }

    void click(const fs::path& home, const std::string& id, Point at) const {
        ASSERT_EQ(testing::run({"xdotool", "mousemove", "--window", id, std::to_string(at.x),
                                std::to_string(at.y), "click", "1"},
                               env(home))
                      .status,
                  0);
    }

    /// The middle of a labelled item as the program draws it at its start size, from the same state drawn
    /// headless.
    static Point where(testing::Harness& harness, App& app, std::string_view label) {
        harness.frames(app, 2);
        const auto* item = harness.find(label);
        EXPECT_NE(item, nullptr) << label;
        if (item == nullptr) return {};
        return {static_cast<int>((item->min.x + item->max.x) / 2),
                static_cast<int>((item->min.y + item->max.y) / 2)};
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

    /// Waits for the program to go idle until `done` holds; false when it stops drawing first.
    template <class Done>
    static bool idle_until(Child& child, Done done) {
        while (!done()) {
            if (!child.wait_for("idle")) return false;
        }
        return true;
    }

    static std::size_t workbooks_in(const fs::path& folder) {
        std::size_t count = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (api::is_profile_file(entry.path().filename().string())) ++count;
        }
        return count;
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
    Point export_at;
    fs::path source_folder;
    api::ProfileListing source;
    {
        testing::Harness harness;
        auto app = open_app(source_home.path(), harness);
        ASSERT_TRUE(app->session.store);
        source_folder = dynamic_cast<api::LocalFolderStore&>(*app->session.store).folder();
        source = app->listing;
        ASSERT_GE(source.profiles.size(), 12u);
        export_at = where(harness, *app, "⇩ Export .zip");
        std::cerr << "export at " << export_at.x << "," << export_at.y << "\n";
    }
    {
        auto child = start(source_home.path(), {"--screen", "storage"});
        click(source_home.path(), window_id(source_home.path()), export_at);
        ASSERT_TRUE(idle_until(*child, [&] { return fs::exists(zip); }));
    }

    // The target folder is empty: no starter profiles.
    testing::settings_without_starters(target_home.path());
    Point import_at;
    Point save_at;
    fs::path target_folder;
    {
        testing::Harness harness;
        auto app = open_app(target_home.path(), harness);
        ASSERT_TRUE(app->session.store);
        ASSERT_TRUE(app->listing.profiles.empty());
        target_folder = dynamic_cast<api::LocalFolderStore&>(*app->session.store).folder();
        import_at = where(harness, *app, "⇪ Import .zip");
        harness.shell.dialogs.answers.push_back(std::optional<fs::path>(zip));
        import_ui::start_zip(*app, harness.shell);
        ASSERT_TRUE(std::holds_alternative<ImportReview>(app->import));
        save_at = where(harness, *app, "Save selected");
    }
    {
        auto child = start(target_home.path(), {"--screen", "storage"});
        const std::string id = window_id(target_home.path());
        click(target_home.path(), id, import_at);
        ASSERT_TRUE(child->wait_for("idle"));
        click(target_home.path(), id, save_at);
        ASSERT_TRUE(
            idle_until(*child, [&] { return workbooks_in(target_folder) == source.profiles.size(); }));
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
