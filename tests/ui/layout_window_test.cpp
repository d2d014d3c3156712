// The layout check on what the window program really draws: a few screens, each theme once, long
// languages, the smallest window and two pixels per point, from the items the program traces.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "api/config.h"
#include "layout_check.h"
#include "tests/support/temp_dir.h"
#include "window_fixture.h"

namespace vesk::ui {
namespace {

using testing::Program;
using testing::VirtualDisplay;
using ::vesk::test::TempDir;

// The items of one "item …" trace line each; lines of other kinds are left out.
std::vector<platform::LabelledItem> traced_items(const std::vector<std::string>& lines) {
    std::vector<platform::LabelledItem> items;
    for (const std::string& line : lines) {
        if (!line.starts_with("item ")) continue;
        std::istringstream in(line.substr(5));
        platform::LabelledItem item;
        int scrolls = 0;
        in >> item.min.x >> item.min.y >> item.max.x >> item.max.y >> item.host.id >> item.host.min.x >>
            item.host.min.y >> item.host.max.x >> item.host.max.y >> scrolls;
        item.host.scrolls = scrolls != 0;
        std::getline(in >> std::ws, item.label);
        if (in || in.eof()) items.push_back(std::move(item));
    }
    return items;
}

struct Case {
    const char* theme;
    const char* language;
    int display_width;  // pixels; the window opens at what the display leaves (less 8 by 40 points)
    int display_height;
    bool two_pixels_per_point;
    const char* screen;      // the --screen argument, or none
    ImVec2 window_pt;        // the window's size in points
    bool resize_to = false;  // the window is made window_pt large after it opened (at one pixel per point)
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.theme << " " << c.language << " " << c.window_pt.x << "x" << c.window_pt.y
         << (c.two_pixels_per_point ? " 2x" : "") << (c.screen != nullptr ? " " : "")
         << (c.screen != nullptr ? c.screen : "");
}

class LayoutWindowTest : public ::testing::TestWithParam<Case> {};

TEST_P(LayoutWindowTest, NothingLeavesTheWindowOrRunsIntoASibling) {
    const Case& c = GetParam();
    VirtualDisplay display(c.display_width, c.display_height);
    TempDir home;
    ASSERT_TRUE(api::AppConfig::load_or_create(home.path()).has_value());
    ASSERT_TRUE(api::config::save_look(home.path() / "vesk-ballistic.toml", c.theme, c.language).has_value());
    if (c.two_pixels_per_point) {
        ASSERT_EQ(testing::run({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                                "Xft.dpi:\t192\n"},
                               testing::program_env(display, home.path()))
                      .status,
                  0);
    }
    Program program(testing::program_env(display, home.path(), "gles", {{"VESK_TRACE_ITEMS", "1"}}));
    std::vector<std::string> args;
    if (c.screen != nullptr) args = {"--screen", c.screen};
    ASSERT_TRUE(program.start(args));
    std::vector<std::string> lines = program.first_lines();
    if (c.resize_to) {
        ASSERT_TRUE(program.xdotool({"windowmove", "--sync", program.id(), "0", "0"}));
        ASSERT_TRUE(program.resize(static_cast<int>(c.window_pt.x), static_cast<int>(c.window_pt.y)));
        // The items traced before an idle, until a frame has been laid out at the new width (an idle from
        // events that came before the resize may come first).
        const auto laid_out_wide = [&](const std::vector<std::string>& block) {
            for (const auto& item : traced_items(block)) {
                if (item.label == "right column") return item.max.x > c.window_pt.x - 30;
            }
            return false;
        };
        do {
            lines.clear();
            for (;;) {
                auto line = program.child().trace_line();
                ASSERT_TRUE(line.has_value()) << "no idle after the resize";
                if (*line == "idle") break;
                lines.push_back(std::move(*line));
            }
        } while (!laid_out_wide(lines));
    }
    const auto items = traced_items(lines);
    ASSERT_FALSE(items.empty());
    for (const std::string& fault : testing::layout_faults(items, c.window_pt)) ADD_FAILURE() << fault;
    for (const std::string_view shown : {"Elevation: ", "Windage: "}) {
        EXPECT_TRUE(testing::in_view(items, shown, c.window_pt)) << shown;
    }
    (void)program.capture(home.path() / "shot.png",
                          fmt::format("layout-{}-{}-{}x{}{}", c.theme, c.language, c.window_pt.x,
                                      c.window_pt.y, c.two_pixels_per_point ? "-2x" : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LayoutWindowTest,
    ::testing::Values(Case{"ballistic", "bg", 908, 680, false, nullptr, ImVec2(900, 640)},
                      Case{"day", "hu", 2560, 1600, true, nullptr, ImVec2(1272, 760)},
                      Case{"night", "fr", 1288, 860, false, "profiles", ImVec2(1280, 820)},
                      Case{"night", "ro", 1288, 860, false, nullptr, ImVec2(1280, 820)},
                      Case{"contrast", "ro", 908, 680, false, nullptr, ImVec2(900, 640)},
                      Case{"contrast", "ru", 1928, 1120, false, "storage", ImVec2(1920, 1080), true}));

}  // namespace
}  // namespace vesk::ui
