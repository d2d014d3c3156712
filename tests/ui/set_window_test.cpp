// The Set screen end to end: the built program on a virtual display, typed into with xdotool, on a
// temporary app folder. Where to click comes from the same screen laid out headless at the window's size.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/storage.h"
#include "harness.h"
#include "ui/app.h"
#include "ui/recovery.h"
#include "ui/saving.h"
#include "ui/set_screen.h"
#include "window_fixture.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SetWindowTest : public testing::MirroredWindowTest {
  protected:
    SetWindowTest() : MirroredWindowTest("VeskBallisticTest-set-window") {}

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

    /// Keeps a picture of the window for a look when VESK_KEEP_SCREENSHOTS names a folder.
    void keep(std::string_view name) { program_->keep("set-window-" + std::string(name)); }

    void type(std::string_view text) { xdotool({"type", "--window", id(), std::string(text)}); }
    void key(std::string_view keys) { xdotool({"key", "--window", id(), std::string(keys)}); }
    /// Clicks into a field, removes what it holds and types over it.
    void fill(std::string_view label, std::string_view text) {
        click(label);
        key("End");
        xdotool({"key", "--window", id(), "--repeat", "12", "--delay", "20", "BackSpace"});
        type(text);
    }
    void tab(SetTab which) {
        mirror_->set.tab = which;
        click(std::string(label(which)));
    }
};

/// A profile typed from nothing, saved, read back by openpyxl; units kept across a restart; a Save that
/// renames the file moves its tick and removes the old file.
TEST_F(SetWindowTest, ATypedProfileIsSavedRenamedAndKeepsItsUnits) {
    map_letters();
    start();

    // Metres for distances, remembered in the folder and the settings.
    click("unit yd");
    set_screen::change_unit(*mirror_, *mirror_, api::Quantity::Distance);
    ASSERT_TRUE(until([&] {
        return read(state_file()).find("\"distance\": \"m\"") != std::string::npos &&
               read(settings()).find("distance = \"m\"") != std::string::npos;
    }));

    click("+ New");
    saving::open_new_profile(mirror_->set, *mirror_, *mirror_);
    type("Test ș İ");
    key("Return");
    saving::new_profile(mirror_->set, *mirror_, *mirror_, "Test ș İ");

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
    // The saved workbook, read back whole with the profile as typed (the store writes it beside and renames).
    // Read as plain bytes: the test keeps no store of its own on the folder the program is writing.
    const auto saved_as = [&](std::string_view name, double zero_m) {
        auto profile = api::parse_profile(api::ProfileId(file), api::to_bytes(read(saved)));
        return profile && profile->name == name && std::abs(profile->rifle.zero_distance_m - zero_m) < 1e-9;
    };
    ASSERT_TRUE(until([&] { return saved_as("Test ș İ", 100); }));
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
    ASSERT_TRUE(until([&] { return !fs::exists(profiles() / "first.xlsx") && saved_as("Test ș İ", 250); }));
    auto state = api::FolderState::parse(read(state_file()));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->selected_profiles, (std::vector<std::string>{first, file, last}));
    EXPECT_EQ(state->active_profile, std::optional(api::ProfileId(file)));
    auto again = testing::run({"/usr/bin/python3", "-c", script, saved.string()});
    EXPECT_NE(again.out.find("Zero distance=250|m\n"), std::string::npos) << again.out;
    EXPECT_NE(read(settings()).find("distance = \"m\""), std::string::npos);

    // Told to end with an unsaved edit (a logout, `kill`), the program asks nothing: it keeps the edit in
    // the app folder and ends with status 0. The next start puts it back, and Ctrl+S saves it.
    const auto make_is = [&](std::string_view make) {
        auto profile = api::parse_profile(api::ProfileId(file), api::to_bytes(read(saved)));
        return profile && profile->rifle.make == make;
    };
    ASSERT_TRUE(make_is(""));
    click("Make");
    type("Z");
    // Sent the moment xdotool is done: what was typed before the signal is taken in before the program ends.
    const fs::path kept = home_.path() / recovery::kFileName;
    EXPECT_EQ(program_->stop(), 0);
    program_.reset();
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_NE(read(kept).find("\"Make\": \"Z\""), std::string::npos) << read(kept);
    EXPECT_TRUE(make_is("")) << "nothing saved without the user";
    start();
    EXPECT_FALSE(fs::exists(kept)) << "offered once";
    key("ctrl+s");
    ASSERT_TRUE(until([&] { return make_is("Z"); }));
    stop();
}

// A hang-up (a closed terminal, a logout) keeps the unsaved edits as SIGTERM does, and so does the display
// going away under the program (on X11 a logout often ends the display before any signal comes): the
// program can draw nothing more and ends with status 1, but the edits are in the app folder.
TEST_F(SetWindowTest, AHangupAndALostDisplayKeepTheUnsavedEdits) {
    const fs::path kept = home_.path() / recovery::kFileName;
    start();
    tab(SetTab::Rifle);
    click("Make");
    type("Z");
    ::kill(program_->child().pid(), SIGHUP);
    EXPECT_EQ(program_->child().wait_for_end(), 0);
    program_.reset();
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_NE(read(kept).find("\"Make\": \"Z\""), std::string::npos) << read(kept);

    start();
    EXPECT_FALSE(fs::exists(kept)) << "offered once";
    tab(SetTab::Rifle);
    click("Note");
    type("Y");
    display_.end();
    EXPECT_EQ(program_->child().wait_for_end(), 1);
    program_.reset();
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_NE(read(kept).find("\"Make\": \"Z\""), std::string::npos) << read(kept);
    EXPECT_NE(read(kept).find("\"Note\": \"Y\""), std::string::npos) << read(kept);
}

}  // namespace
}  // namespace vesk::ui
