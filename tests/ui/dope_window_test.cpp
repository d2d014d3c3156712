// End to end: the dope card opened from the Shoot screen of the built program on a virtual display at two
// pixels per point, and its "Screenshot" saved as a JPEG in a temporary $HOME/Downloads, on both renderers.
// Where to click is found by drawing the same state headless.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cfloat>
#include <ctime>
#include <filesystem>

#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/dope_picture.h"
#include "ui/platform/image.h"
#include "ui/theme.h"
#include "window_fixture.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Program;
using testing::VirtualDisplay;
using ::vesk::test::TempDir;

// The card at scale 1 needs 1168 × 910 points: 2336 × 1820 pixels at two pixels per point.
constexpr float kPpp = 2;
const ImVec2 kWindowPt(1168, 910);

struct Point {
    int x = 0;
    int y = 0;
};

Point pixels(ImVec2 points) {
    return {static_cast<int>(points.x * kPpp), static_cast<int>(points.y * kPpp)};
}

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::vector<fs::path> jpegs_in(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) found.push_back(entry.path());
    return found;
}

class DopeWindowTest : public ::testing::TestWithParam<const char*> {
  protected:
    testing::Env env() const {
        return testing::program_env(display_, app_home_.path(), GetParam(),
                                    {{"HOME", home_.path().string()},
                                     {"XDG_CONFIG_HOME", (home_.path() / ".config").string()},
                                     {"VESK_CAPTURE_PNG", (files_.path() / "capture.png").string()}});
    }

    // The window as the program read it back before its last idle wait.
    platform::Image last_capture() const {
        return testing::read_png(files_.path() / "capture.png").value_or(platform::Image{});
    }

    VirtualDisplay display_{2600, 2000};
    TempDir app_home_;
    TempDir home_;
    TempDir files_;
};

TEST_P(DopeWindowTest, ScreenshotSavesTheCardAsAJpegInDownloads) {
    // The same state headless: where Dope and Screenshot are and the card that opens.
    Point dope_at;
    Point screenshot_at;
    std::string profile_name;
    api::DopeCard card;
    theme::Rect card_rect;
    theme::Rect start_card_rect;
    {
        // Dope is clicked at the start size; the card then follows the window to 1168 × 910.
        testing::Harness harness(ImVec2(app::kWidthPt, app::kHeightPt));
        auto session = Session::open_in(app_dir::Found{app_home_.path(), app_dir::kFromLauncher},
                                        "VeskBallisticTest-dope-e2e");
        ASSERT_TRUE(session.has_value());
        auto app = app::create(std::move(*session), std::vector<std::string>{"p"}, harness.shell);
        harness.frames(*app, 2);
        ASSERT_TRUE(harness.shows("Dope"));
        dope_at = pixels(testing::middle_of(harness, "Dope"));
        ASSERT_TRUE(harness.click(*app, "Dope"));
        ASSERT_TRUE(app->dope.has_value()) << app->status.value_or("");
        harness.frame(*app);
        start_card_rect = app->dope->card_rect;
        harness.resize(kWindowPt);
        harness.frame(*app);
        ASSERT_TRUE(harness.shows("Screenshot"));
        screenshot_at = pixels(testing::middle_of(harness, "Screenshot"));
        profile_name = app->dope->profile_name;
        card = app->dope->content;
        card_rect = app->dope->card_rect;
    }
    ASSERT_FLOAT_EQ(card_rect.max.x - card_rect.min.x, 1120);
    ASSERT_EQ(card.rows.size(), 51u);

    // A desktop at 192 DPI: two pixels per point.
    Program program(env(), Program::Stderr::discarded);
    ASSERT_EQ(program
                  .run({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                        "Xft.dpi:\t192\n"})
                  .status,
              0);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.idle_until([&] { return last_capture().width == 2 * app::kWidthPt; }));

    // Dope opens the card; the window then gets the size for scale 1.
    ASSERT_TRUE(program.click(dope_at.x, dope_at.y));
    // Paper in the margin between the card's edge and its printed frame.
    const Point start_top =
        pixels(ImVec2((start_card_rect.min.x + start_card_rect.max.x) / 2, start_card_rect.min.y + 8));
    ASSERT_TRUE(program.idle_until(
        [&] { return testing::rgb_at(last_capture(), start_top.x, start_top.y) == 0xF1E7B2; }));
    ASSERT_TRUE(program.resize(2336, 1820));
    const Point card_top = pixels(ImVec2((card_rect.min.x + card_rect.max.x) / 2, card_rect.min.y + 8));
    ASSERT_TRUE(program.idle_until([&] {
        const platform::Image shown = last_capture();
        return shown.width == 2336 && shown.height == 1820 &&
               testing::rgb_at(shown, card_top.x, card_top.y) == 0xF1E7B2;
    }));

    const std::tm before = local_now();
    ASSERT_TRUE(program.click(screenshot_at.x, screenshot_at.y));
    const fs::path downloads = home_.path() / "Downloads";
    // The picture is written to a hidden file beside it and renamed: waited for under its own name, whole
    // (another reader decodes it at its full size).
    std::vector<fs::path> saved;
    ASSERT_TRUE(program.idle_until([&] {
        const std::tm after = local_now();
        saved = jpegs_in(downloads);
        if (saved.size() != 1) return false;
        const std::string name = saved[0].filename().string();
        if (name != dope_picture::file_name(profile_name, before) &&
            name != dope_picture::file_name(profile_name, after)) {
            return false;
        }
        const auto identified =
            program.run({"identify", "-regard-warnings", "-format", "%m %w %h", saved[0].string()});
        return identified.status == 0 && identified.out == "JPEG 2240 1520";
    }));
    const std::string name = saved[0].filename().string();

    // The status box, bottom right, as wide as "Saved {name} to {folder}" plus its margins. It shows for
    // 3.5 s of the program's clock, which the test holds: it is there however long the checks above took.
    const std::string status = "Saved " + name + " to " + downloads.string();
    // Measured with the fonts baked as the program bakes them at two pixels per point.
    testing::Harness measuring;
    measuring.shell.fonts().install(kPpp, dope_view::handwriting_font(), theme::glyph_ranges());
    const float text_pt = platform::font(platform::Family::Proportional, 14)
                              ->CalcTextSizeA(14, FLT_MAX, 420, status.data(), status.data() + status.size())
                              .x;
    const std::uint32_t panel = theme::palettes()[0][theme::Slot::panel];
    const Point box_corner = pixels(ImVec2(kWindowPt.x - 24, kWindowPt.y - 88));
    // A row 5 points over the box's bottom edge, under its text (which may wrap into lines).
    const int row = box_corner.y - static_cast<int>(kPpp * 5);
    const auto box_width_pt = [&](const platform::Image& shown) {
        int left = box_corner.x - static_cast<int>(kPpp * 12);
        while (left > 0 && testing::rgb_at(shown, left - 1, row) == panel) --left;
        return static_cast<float>(box_corner.x - left) / kPpp;
    };
    // The frame that wrote the picture drew the box; the display may still be taking its pixels.
    float box_pt = 0;
    ASSERT_TRUE(program.until([&] {
        const auto now = program.capture(files_.path() / "screen.png", "dope-" + std::string(GetParam()));
        box_pt = now ? box_width_pt(*now) : 0;
        return box_pt > 12;
    }));
    // The scan stops inside the 1-point outline and the rounded corner.
    EXPECT_NEAR(box_pt, text_pt + 32 - 1, 3) << status;

    // Another reader decoded it above: the card alone, 1120 × 760 points at two pixels per point.
    // Cropped to the card: paper in the margin inside its edge, the black panel in its rounded corner.
    const auto pixel_of_jpeg = [&](int x, int y) {
        const auto raw =
            program.run({"convert", saved[0].string(), "-crop",
                         "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "rgb:-"});
        EXPECT_EQ(raw.out.size(), 3u);
        std::array<int, 3> rgb{};
        for (std::size_t i = 0; i < 3 && i < raw.out.size(); ++i)
            rgb[i] = static_cast<unsigned char>(raw.out[i]);
        return rgb;
    };
    const auto paper = pixel_of_jpeg(1120, 16);
    EXPECT_NEAR(paper[0], 0xF1, 8);
    EXPECT_NEAR(paper[1], 0xE7, 8);
    EXPECT_NEAR(paper[2], 0xB2, 8);
    const auto corner = pixel_of_jpeg(1, 1);
    EXPECT_LT(corner[0] + corner[1] + corner[2], 40);
}

INSTANTIATE_TEST_SUITE_P(Renderers, DopeWindowTest, ::testing::Values("gles", "vulkan"));

}  // namespace
}  // namespace vesk::ui
