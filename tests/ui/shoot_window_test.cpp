// The Shoot screen in the built program under Xvfb: the scope is drawn where the headless layout puts it, and
// Log Shot writes the profile's shot log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/shot_log.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/platform/image.h"
#include "ui/theme.h"
#include "window_fixture.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Program;
using testing::VirtualDisplay;

class ShootWindowTest : public ::testing::Test {
  protected:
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
        return testing::middle_of(harness, label);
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
    Program program(testing::program_env(display_, home_.path()));
    ASSERT_TRUE(program.start({"--screen", "shoot"}));

    // The lens is painted in the first theme's fixed colour at the middle of the glass.
    const ImVec2 glass = headless_middle("scope_glass");
    const auto picture = program.capture(home_.path() / "shot.png");
    ASSERT_TRUE(picture.has_value());
    // A point of the lens off the reticle's lines and the aim point.
    const int x = static_cast<int>(glass.x) + 7;
    const int y = static_cast<int>(glass.y) - 23;
    ASSERT_LT(x, picture->width);
    ASSERT_LT(y, picture->height);
    const std::uint32_t rgb = testing::rgb_at(*picture, x, y);
    const int r = static_cast<int>(rgb >> 16);
    const int g = static_cast<int>((rgb >> 8) & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);
    EXPECT_LT(std::abs(r - 0xC6) + std::abs(g - 0xCF) + std::abs(b - 0xBF), 24) << r << " " << g << " " << b;

    // Log Shot: the log appears once the click has been drawn.
    ASSERT_TRUE(shot_logs().empty());
    const ImVec2 button = headless_middle("Log Shot");
    ASSERT_TRUE(program.click(button));
    // Waited for as the whole workbook that holds the log, not as a file that merely exists.
    const auto one_log = [&] {
        const auto logs = shot_logs();
        if (logs.size() != 1) return false;
        std::ifstream log(logs.front(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        return api::shot_log::is_shot_log(api::Bytes(bytes.begin(), bytes.end()));
    };
    ASSERT_TRUE(program.idle_until(one_log));
}

}  // namespace
}  // namespace vesk::ui
