// End to end: the Storage pop-up of the built program under a virtual display switches the profiles
// folder through the folder picker (answered from a file) and back, and the settings follow; a picker that
// stays open leaves the window drawing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "api/config.h"
#include "api/i18n.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "window_fixture.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using testing::Program;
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
    // The Storage pop-up over a folder of its own, drawn headless: it says where to click in the window.
    static std::unique_ptr<App> storage_twin(const fs::path& home, Harness& twin) {
        auto opened = Session::open_in(app_dir::Found{home, app_dir::kFromLauncher}, "VeskBallisticTest-e2e");
        EXPECT_TRUE(opened.has_value());
        if (!opened) return nullptr;
        auto app =
            app::create(std::move(*opened), std::vector<std::string>{"p", "--screen", "storage"}, twin.shell);
        twin.frames(*app, 2);
        return app;
    }

    testing::Env env() const {
        return testing::program_env(display_, home_.path(), "gles",
                                    {{"VESK_DIALOG_ANSWERS", (home_.path() / "answers.txt").string()}});
    }

    // The [storage] table as the program left it.
    api::StorageConfig storage() const {
        auto loaded = api::AppConfig::parse(read_text(home_.path() / "vesk-ballistic.toml"),
                                            home_.path() / "vesk-ballistic.toml");
        return loaded ? loaded->storage : api::StorageConfig{};
    }

    // Waits, frame after frame, until the settings show `folder` and it holds the starters: 12 profile
    // workbooks and their change logs. False when the program stops drawing first.
    bool settle_on(Program& program, const fs::path& folder) const {
        return program.idle_until([&] {
            const api::StorageConfig now = storage();
            return now.location == api::LocationKind::Local && now.local.folder == folder.string() &&
                   workbooks(folder, ".xlsx") == 12 && workbooks(folder, ".log.xlsx") == 12;
        });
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

    VirtualDisplay display_{1600, 1000};
    TempDir home_;
};

TEST_F(StorageWindowTest, AnotherFolderAndBackAndTheSettingsFollow) {
    api::set_language("en");
    // The twin: a folder of the same path length with the same steps, drawn headless, says where to click.
    TempDir twin_home;
    ASSERT_EQ(twin_home.path().string().size(), home_.path().string().size());
    Harness twin;
    auto app = storage_twin(twin_home.path(), twin);
    ASSERT_TRUE(app);
    const fs::path first = std::get<api::LocalLocation>(app->session.location).folder;
    const fs::path twin_other = twin_home.path() / "elsewhere";

    const fs::path other = home_.path() / "elsewhere";
    const fs::path home_first = home_.path() / fs::relative(first, twin_home.path());
    std::ofstream(home_.path() / "answers.txt") << other.string() << "\n" << home_first.string() << "\n";

    Program program(env());
    ASSERT_TRUE(program.start({"--screen", "storage"}));
    EXPECT_EQ(storage().local.folder, "VeskBallistic/Profiles");

    // Another folder: the settings name it and it gets the starter profiles. (Points are pixels here.)
    ASSERT_TRUE(program.click(testing::middle_of(twin, "Choose folder\u2026")));
    ASSERT_TRUE(settle_on(program, other));

    // The twin follows; Ctrl+Comma brings the Storage pop-up back over Profiles.
    twin.shell.dialogs.answers.push_back(std::optional<fs::path>(twin_other));
    ASSERT_TRUE(twin.click(*app, "Choose folder\u2026"));
    ASSERT_EQ(app->popup, Popup::Profiles);
    twin.shell.settings_shortcut = true;
    twin.frames(*app, 2);
    ASSERT_EQ(app->popup, Popup::Storage);
    ASSERT_TRUE(program.key("ctrl+comma"));
    ASSERT_TRUE(program.wait_idle());

    // And back to the first folder.
    ASSERT_TRUE(program.click(testing::middle_of(twin, "Choose folder\u2026")));
    ASSERT_TRUE(settle_on(program, home_first));
    EXPECT_EQ(storage().location, api::LocationKind::Local);
}

// The folder picker as the desktop's dialog program, a stand-in zenity that stays open until it is ended:
// the window keeps drawing while it is open, it names the window as its parent, and Escape ends it.
TEST_F(StorageWindowTest, APickerOverTheWindowLeavesItDrawingAndEscapeEndsIt) {
    api::set_language("en");
    TempDir twin_home;
    Harness twin;
    auto app = storage_twin(twin_home.path(), twin);
    ASSERT_TRUE(app);

    // Shell built-ins only: the search path holds nothing else.
    TempDir tools;
    std::ofstream(tools.path() / "zenity")
        << "#!/bin/sh\n"
           "d=${0%/*}\n"
           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
           "echo $$ > \"$d/ready\"\n"
           "read x < \"$d/never\"\n";
    fs::permissions(tools.path() / "zenity", fs::perms::owner_all);
    ASSERT_EQ(::mkfifo((tools.path() / "ready").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((tools.path() / "never").c_str(), 0600), 0);

    Program program(testing::program_env(display_, home_.path(), "gles",
                                         {{"PATH", tools.path().string()},
                                          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                          {"XDG_RUNTIME_DIR", std::nullopt}}));
    ASSERT_TRUE(program.start({"--screen", "storage"}));
    const std::string before = read_text(home_.path() / "vesk-ballistic.toml");
    ASSERT_TRUE(program.click(testing::middle_of(twin, "Choose folder\u2026")));
    const pid_t picker = std::stoi(read_text(tools.path() / "ready"));  // waits until the picker runs

    // Input while the picker is open is drawn.
    ASSERT_TRUE(program.send({"mousemove", "--window", program.id(), "20", "20"}));
    ASSERT_TRUE(program.send({"mousemove", "--window", program.id(), "40", "30"}));
    const std::string args = read_text(tools.path() / "args");
    EXPECT_NE(args.find("--attach=" + program.id() + "\n"), std::string::npos) << args;

    // Escape ends the picker, which the program reaps; nothing changed.
    ASSERT_TRUE(program.key("Escape"));
    EXPECT_TRUE(program.until([&] { return ::kill(picker, 0) != 0; })) << "the picker is still open";
    EXPECT_EQ(read_text(home_.path() / "vesk-ballistic.toml"), before);
}

}  // namespace
}  // namespace vesk::ui
