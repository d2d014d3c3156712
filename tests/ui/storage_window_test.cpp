// End to end: the Storage pop-up of the built program under a virtual display switches the profiles
// folder through the folder picker (answered from a file) and back, and the settings follow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/config.h"
#include "api/i18n.h"
#include "harness.h"
#include "tests/temp_dir.h"
#include "ui/app.h"
#include "xvfb.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Harness;
using testing::VirtualDisplay;
using ::vesk::test::TempDir;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StorageWindowTest : public ::testing::Test {
  protected:
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"DISPLAY", display_.name()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"VESK_BALLISTIC_HOME", home_.path().string()},
                {"VESK_RENDERER", "gles"},
                {"VESK_TRACE_FD", "3"},
                {"VESK_DIALOG_ANSWERS", (home_.path() / "answers.txt").string()},
                {"ASAN_OPTIONS", "detect_leaks=0"},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", std::nullopt},
                {"LC_MESSAGES", std::nullopt}};
    }

    // The [storage] table as the program left it.
    api::StorageConfig storage() const {
        auto loaded = api::AppConfig::parse(read_text(home_.path() / "vesk-ballistic.toml"),
                                            home_.path() / "vesk-ballistic.toml");
        return loaded ? loaded->storage : api::StorageConfig{};
    }

    // Waits, frame after frame, until the settings show `folder` and it holds the starters: 12 profile
    // workbooks and their change logs. False when the program stops drawing first.
    bool settle_on(Child& child, const fs::path& folder) const {
        for (;;) {
            const api::StorageConfig now = storage();
            if (now.location == api::LocationKind::Local && now.local.folder == folder.string() &&
                workbooks(folder, ".xlsx") == 12 && workbooks(folder, ".log.xlsx") == 12) {
                return true;
            }
            if (!child.wait_for("idle")) return false;
        }
    }

    // Workbooks of a kind in a folder: profiles (".xlsx" not ending ".log.xlsx") or change logs.
    static std::size_t workbooks(const fs::path& folder, std::string_view ending) {
        std::error_code ec;
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            const bool log = name.ends_with(".log.xlsx");
            count += ending == ".log.xlsx" ? log : name.ends_with(".xlsx") && !log;
        }
        return count;
    }

    // Clicks at a point of the window (points = pixels here) and lets the program draw.
    void click(const std::string& id, ImVec2 at) const {
        const auto x = std::to_string(static_cast<int>(at.x));
        const auto y = std::to_string(static_cast<int>(at.y));
        ASSERT_EQ(testing::run({"xdotool", "mousemove", "--window", id, x, y, "click", "1"}, env()).status,
                  0);
    }

    VirtualDisplay display_{1600, 1000};
    TempDir home_;
};

// Where an item lies in the same window drawn headless from a twin folder of the same shape.
ImVec2 centre(const Harness& h, std::string_view label) {
    const auto* item = h.find(label);
    EXPECT_NE(item, nullptr) << label;
    if (item == nullptr) return ImVec2(0, 0);
    return ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
}

TEST_F(StorageWindowTest, AnotherFolderAndBackAndTheSettingsFollow) {
    api::set_language("en");
    // The twin: a folder of the same path length with the same steps, drawn headless, says where to click.
    TempDir twin_home;
    ASSERT_EQ(twin_home.path().string().size(), home_.path().string().size());
    auto opened =
        Session::open_in(app_dir::Found{twin_home.path(), app_dir::kFromLauncher}, "VeskBallisticTest-e2e");
    ASSERT_TRUE(opened.has_value());
    Harness twin;
    auto app =
        app::create(std::move(*opened), std::vector<std::string>{"p", "--screen", "storage"}, twin.shell);
    twin.frames(*app, 2);
    const fs::path first = std::get<api::LocalLocation>(app->session.location).folder;
    const fs::path twin_other = twin_home.path() / "elsewhere";

    const fs::path other = home_.path() / "elsewhere";
    const fs::path home_first = home_.path() / fs::relative(first, twin_home.path());
    std::ofstream(home_.path() / "answers.txt") << other.string() << "\n" << home_first.string() << "\n";

    Child child({{VESK_GUI, "--screen", "storage"}, env(), false, true, 3, false});
    ASSERT_EQ(child.trace_line(), std::optional<std::string>("renderer gles"));
    ASSERT_TRUE(child.wait_for("idle"));
    auto found = testing::run({"xdotool", "search", "--sync", "--name", "^VeskBallistic$"}, env());
    ASSERT_EQ(found.status, 0);
    const std::string id = found.out.substr(0, found.out.find('\n'));
    EXPECT_EQ(storage().local.folder, "VeskBallistic/Profiles");

    // Another folder: the settings name it and it gets the starter profiles.
    click(id, centre(twin, "Choose folder\u2026"));
    ASSERT_TRUE(settle_on(child, other));

    // The twin follows; Ctrl+Comma brings the Storage pop-up back over Profiles.
    twin.shell.dialogs.answers.push_back(std::optional<fs::path>(twin_other));
    ASSERT_TRUE(twin.click(*app, "Choose folder\u2026"));
    ASSERT_EQ(app->popup, Popup::Profiles);
    twin.shell.settings_shortcut = true;
    twin.frames(*app, 2);
    ASSERT_EQ(app->popup, Popup::Storage);
    ASSERT_EQ(testing::run({"xdotool", "windowfocus", "--sync", id}, env()).status, 0);
    ASSERT_EQ(testing::run({"xdotool", "key", "--window", id, "ctrl+comma"}, env()).status, 0);
    ASSERT_TRUE(child.wait_for("idle"));

    // And back to the first folder.
    click(id, centre(twin, "Choose folder\u2026"));
    ASSERT_TRUE(settle_on(child, home_first));
    EXPECT_EQ(storage().location, api::LocationKind::Local);
}

}  // namespace
}  // namespace vesk::ui
