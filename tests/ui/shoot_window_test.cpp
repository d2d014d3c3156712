// The Shoot screen in the built program under Xvfb: the scope is drawn where the headless layout puts it, and
// Log Shot writes the profile's shot log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/shot_log.h"
#include "harness.h"
#include "tests/temp_dir.h"
#include "ui/app.h"
#include "ui/platform/image.h"
#include "ui/theme.h"
#include "xvfb.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::VirtualDisplay;

class ShootWindowTest : public ::testing::Test {
  protected:
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"DISPLAY", display_.name()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"VESK_BALLISTIC_HOME", home_.path().string()},
                {"VESK_RENDERER", "gles"},
                {"VESK_TRACE_FD", "3"},
                {"ASAN_OPTIONS", "detect_leaks=0"},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", std::nullopt},
                {"LC_MESSAGES", std::nullopt}};
    }

    std::string window_id() const {
        auto found = testing::run({"xdotool", "search", "--sync", "--name", "^VeskBallistic$"}, env());
        EXPECT_EQ(found.status, 0);
        return found.out.substr(0, found.out.find('\n'));
    }

    // Where the headless layout of the same folder at 1280 × 820 puts a labelled item's middle.
    ImVec2 headless_middle(std::string_view label) const {
        testing::Harness harness;
        auto session =
            Session::open_in(app_dir::Found{home_.path(), app_dir::kFromLauncher}, "VeskBallisticTest-sw");
        EXPECT_TRUE(session.has_value());
        if (!session) return ImVec2(0, 0);
        auto app = app::create(std::move(*session), std::vector<std::string>{"p", "--screen", "shoot"},
                               harness.shell);
        harness.frames(*app, 3);
        const auto* item = harness.find(label);
        EXPECT_NE(item, nullptr) << label;
        if (item == nullptr) return ImVec2(0, 0);
        return ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
    }

    std::vector<fs::path> shot_logs() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
            if (entry.path().parent_path().filename() == "Shot logs" && entry.path().extension() == ".xlsx") {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    VirtualDisplay display_{1280, 820};
    ::vesk::test::TempDir home_;
};

TEST_F(ShootWindowTest, TheScopeIsDrawnAndLogShotWritesTheLog) {
    Child child({{VESK_GUI, "--screen", "shoot"}, env(), false, true, 3, false});
    ASSERT_EQ(child.trace_line(), std::optional<std::string>("renderer gles"));
    ASSERT_TRUE(child.wait_for("idle"));
    const std::string id = window_id();

    // The lens is painted in the first theme's fixed colour at the middle of the glass.
    const ImVec2 glass = headless_middle("scope_glass");
    const fs::path file = home_.path() / "shot.png";
    ASSERT_EQ(testing::run({"import", "-window", id, file.string()}, env()).status, 0);
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    auto picture = platform::decode_png(bytes);
    ASSERT_TRUE(picture.has_value());
    // A point of the lens off the reticle's lines and the aim point.
    const int x = static_cast<int>(glass.x) + 7;
    const int y = static_cast<int>(glass.y) - 23;
    ASSERT_LT(x, picture->width);
    ASSERT_LT(y, picture->height);
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->width) +
                            static_cast<std::size_t>(x)) *
                           4;
    const int r = picture->rgba[at];
    const int g = picture->rgba[at + 1];
    const int b = picture->rgba[at + 2];
    EXPECT_LT(std::abs(r - 0xC6) + std::abs(g - 0xCF) + std::abs(b - 0xBF), 24) << r << " " << g << " " << b;

    // Log Shot: the log appears once the click has been drawn.
    ASSERT_TRUE(shot_logs().empty());
    const ImVec2 button = headless_middle("Log Shot");
    ASSERT_EQ(
        testing::run({"xdotool", "mousemove", "--window", id, std::to_string(static_cast<int>(button.x)),
                      std::to_string(static_cast<int>(button.y)), "click", "1"},
                     env())
            .status,
        0);
    while (shot_logs().empty() && child.wait_for("idle")) {
    }
    const auto logs = shot_logs();
    ASSERT_EQ(logs.size(), 1u);
    std::ifstream log(logs.front(), std::ios::binary);
    const std::string log_bytes((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(api::shot_log::is_shot_log(api::Bytes(log_bytes.begin(), log_bytes.end())));
}

}  // namespace
}  // namespace vesk::ui
