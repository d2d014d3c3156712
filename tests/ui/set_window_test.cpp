// The Set screen end to end: the built program on a virtual display, typed into with xdotool, on a
// temporary app folder. Where to click comes from the same screen laid out headless at the window's size.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/storage.h"
#include "harness.h"
#include "tests/temp_dir.h"
#include "ui/app.h"
#include "ui/saving.h"
#include "ui/set_screen.h"
#include "xvfb.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Harness;
using testing::VirtualDisplay;
using ::vesk::test::TempDir;

constexpr int kWidth = 1280;
constexpr int kHeight = 1400;  // every card of a tab shows without scrolling

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SetWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = Session::open_in(app_dir::Found{mirror_home_.path(), app_dir::kFromLauncher},
                                       "VeskBallisticTest-set-window");
        ASSERT_TRUE(opened.has_value());
        mirror_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, mirror_view_.shell);
    }

    std::map<std::string, std::optional<std::string>> env() const {
        return {{"DISPLAY", display_.name()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"VESK_BALLISTIC_HOME", home_.path().string()},
                {"VESK_RENDERER", "gles"},
                {"VESK_TRACE_FD", "3"},
                {"ASAN_OPTIONS", "detect_leaks=0"},
                {"COMPUTERNAME", std::nullopt},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", std::nullopt},
                {"LC_MESSAGES", std::nullopt}};
    }

    fs::path profiles() const { return home_.path() / "VeskBallistic" / "Profiles"; }
    fs::path state_file() const { return home_.path() / "VeskBallistic" / std::string(api::kStateFileName); }
    fs::path settings() const { return home_.path() / "vesk-ballistic.toml"; }

    /// Puts "ș" and "İ" on two free keys of the display's keyboard. Without them there, xdotool maps a key
    /// for each such letter just before pressing it, and the program may see the key before the new map.
    void map_letters() {
        const fs::path keymap = home_.path() / "keymap.xkb";
        ASSERT_EQ(testing::run({"xkbcomp", "-xkb", display_.name(), keymap.string()}, env()).status, 0);
        std::string text = read(keymap);
        const auto symbols = text.find("xkb_symbols");
        ASSERT_NE(symbols, std::string::npos);
        const auto end = text.find("\n};", symbols);
        ASSERT_NE(end, std::string::npos);
        text.insert(end, "\n    key <I120> { [ U0219, U0218 ] };\n    key <I149> { [ U0130, U0130 ] };");
        std::ofstream(keymap) << text;
        ASSERT_EQ(testing::run({"xkbcomp", keymap.string(), display_.name()}, env()).status, 0);
        fs::remove(keymap);
    }

    /// Starts the program, makes its window as large as the headless layout and waits until it is idle.
    void start() {
        child_ = std::make_unique<Child>(Child::Options{{VESK_GUI}, env(), false, true, 3, false});
        ASSERT_EQ(child_->trace_line(), std::optional<std::string>("renderer gles"));
        ASSERT_TRUE(child_->wait_for("idle"));
        auto found = testing::run({"xdotool", "search", "--sync", "--name", "^VeskBallistic$"}, env());
        ASSERT_EQ(found.status, 0);
        id_ = found.out.substr(0, found.out.find('\n'));
        ASSERT_EQ(testing::run({"xdotool", "windowsize", "--sync", id_, std::to_string(kWidth),
                                std::to_string(kHeight)},
                               env())
                      .status,
                  0);
        ASSERT_TRUE(child_->wait_for("idle"));
    }
    /// Keeps a picture of the window for a look when VESK_KEEP_SCREENSHOTS names a folder.
    void keep(std::string_view name) {
        if (const char* folder = std::getenv("VESK_KEEP_SCREENSHOTS")) {
            (void)testing::run({"import", "-window", id_,
                                (fs::path(folder) / ("set-window-" + std::string(name) + ".png")).string()},
                               env());
        }
    }
    void stop() {
        ::kill(child_->pid(), SIGTERM);
        child_->wait();
        child_.reset();
    }

    /// Waits until the program has done what `done` checks: checked again after each line the program
    /// traces (a frame, going idle), within a generous deadline.
    template <class Done>
    bool until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            (void)child_->trace_line(std::chrono::seconds(1));
        }
        return true;
    }

    /// The middle of the item labelled `label` on the mirrored screen.
    ImVec2 at(std::string_view label) {
        mirror_view_.frames(*mirror_, 3);
        const auto* item = mirror_view_.find(label);
        EXPECT_NE(item, nullptr) << label;
        if (item == nullptr) return {};
        return ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
    }
    /// Runs one xdotool command and waits until the program has handled what it sent: lines traced before
    /// the command are dropped, then a frame drawn after it and the idle that follows are awaited.
    void xdotool(std::vector<std::string> args) {
        while (child_->trace_line(std::chrono::seconds(0))) {
        }
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(testing::run(args, env()).status, 0);
        for (;;) {
            const auto line = child_->trace_line();
            ASSERT_TRUE(line) << "no frame after xdotool " << args[1];
            if (line->rfind("frame ", 0) == 0) break;
        }
        ASSERT_TRUE(child_->wait_for("idle"));
    }
    // Press and release reach the program apart, so that no frame sees the button go down and up at once.
    void click(std::string_view label) {
        const ImVec2 point = at(label);
        xdotool({"mousemove", "--window", id_, std::to_string(static_cast<int>(point.x)),
                 std::to_string(static_cast<int>(point.y))});
        xdotool({"mousedown", "1"});
        xdotool({"mouseup", "1"});
    }
    void type(std::string_view text) { xdotool({"type", "--window", id_, std::string(text)}); }
    void key(std::string_view keys) { xdotool({"key", "--window", id_, std::string(keys)}); }
    /// Clicks into a field, removes what it holds and types over it.
    void fill(std::string_view label, std::string_view text) {
        click(label);
        key("End");
        xdotool({"key", "--window", id_, "--repeat", "12", "--delay", "20", "BackSpace"});
        type(text);
    }
    void tab(SetTab which) {
        mirror_->set_tab = which;
        click(std::string(label(which)));
    }

    // The window opens in the middle and grows downwards: the display leaves it room to. (Moving it would
    // leave the program's idea of where it is behind, without a window manager.)
    VirtualDisplay display_{2000, 2000};
    TempDir home_;
    TempDir mirror_home_;
    Harness mirror_view_{ImVec2(kWidth, kHeight)};
    std::unique_ptr<App> mirror_;
    std::unique_ptr<Child> child_;
    std::string id_;
};

/// A profile typed from nothing, saved, read back by openpyxl; units kept across a restart; a Save that
/// renames the file moves its tick and removes the old file.
TEST_F(SetWindowTest, ATypedProfileIsSavedRenamedAndKeepsItsUnits) {
    map_letters();
    start();

    // Metres for distances, remembered in the folder and the settings.
    click("unit yd");
    set_screen::change_unit(*mirror_, api::Quantity::Distance);
    ASSERT_TRUE(until([&] {
        return read(state_file()).find("\"distance\": \"m\"") != std::string::npos &&
               read(settings()).find("distance = \"m\"") != std::string::npos;
    }));

    click("+ New");
    saving::open_new_profile(*mirror_);
    type("Test ș İ");
    key("Return");
    saving::new_profile(*mirror_, "Test ș İ");

    fill("Name", "Bolt ș İ");
    fill("Sight height", "4,25");
    fill("Twist, 1 turn in", "10");
    fill("Zero distance", "100");
    fill("Click value", "0,1");
    tab(SetTab::Bullet);
    fill("Muzzle velocity", "2700");
    fill("Weight", "175");
    fill("Diameter", "0.308");
    fill("Zozuvidez coefficient", "0,243");
    tab(SetTab::Conditions);
    fill("Temperature", "59");
    fill("Humidity", "50");
    fill("Pressure", "29,92");
    fill("Altitude", "0");
    keep("before-save");
    click("Save");
    keep("after-save");

    const std::string file = api::file_name_for("Test ș İ").text();
    const fs::path saved = profiles() / file;
    ASSERT_TRUE(until([&] { return fs::exists(saved); }));
    const std::string script =
        "import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1])['Profile']\n"
        "for row in ws.iter_rows(min_row=2, values_only=True):\n"
        "    if row[0]: print(f'{row[0]}={row[1]}|{row[2]}')\n";
    auto read_back = testing::run({"/usr/bin/python3", "-c", script, saved.string()});
    ASSERT_EQ(read_back.status, 0);
    for (std::string_view line : {"Profile name=Test ș İ|None", "Rifle name=Bolt ș İ|None",
                                  "Sight height=4.25|in", "Zero distance=100|m", "Click value=0.1|mil",
                                  "Weight=175|gr", "Diameter=0.308|in", "Zozuvidez coefficient=0.243|lb/in²",
                                  "Muzzle velocity=2700|fps", "Pressure=29.92|inHg", "Humidity=50|%"}) {
        EXPECT_NE(read_back.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n"
                                                                                   << read_back.out;
    }
    stop();

    // The file under another name, ticked between two others and in use: Save gives it its own name back.
    const std::string first = "22-lr-40-gr-match-solid.xlsx";
    const std::string last = "308-win-175-gr-match-otm.xlsx";
    fs::rename(saved, profiles() / "first.xlsx");
    {
        auto state = api::FolderState::parse(read(state_file()));
        ASSERT_TRUE(state);
        state->selected_profiles = {first, "first.xlsx", last};
        state->active_profile = api::ProfileId("first.xlsx");
        std::ofstream(state_file()) << state->to_text();
    }
    start();
    mirror_->status.reset();  // a restart shows no message
    // Still metres after the restart: typed 250 is 250 m, not 250 yd.
    tab(SetTab::Rifle);
    fill("Zero distance", "250");
    click("Save");
    keep("after-rename");
    ASSERT_TRUE(until([&] { return !fs::exists(profiles() / "first.xlsx"); }));
    EXPECT_TRUE(fs::exists(saved));
    auto state = api::FolderState::parse(read(state_file()));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->selected_profiles, (std::vector<std::string>{first, file, last}));
    EXPECT_EQ(state->active_profile, std::optional(api::ProfileId(file)));
    auto again = testing::run({"/usr/bin/python3", "-c", script, saved.string()});
    EXPECT_NE(again.out.find("Zero distance=250|m\n"), std::string::npos) << again.out;
    EXPECT_NE(read(settings()).find("distance = \"m\""), std::string::npos);
    stop();
}

}  // namespace
}  // namespace vesk::ui
