// End to end: the dope card opened from the Shoot screen of the built program on a virtual display at two
// pixels per point, and its "Screenshot" saved as a JPEG in a temporary $HOME/Downloads, on both renderers.
// Where to click is found by drawing the same state headless.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cfloat>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness.h"
#include "tests/temp_dir.h"
#include "ui/app.h"
#include "ui/dope_picture.h"
#include "ui/platform/image.h"
#include "ui/theme.h"
#include "xvfb.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Child;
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
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"DISPLAY", display_.name()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"VESK_BALLISTIC_HOME", app_home_.path().string()},
                {"HOME", home_.path().string()},
                {"VESK_RENDERER", std::string(GetParam())},
                {"VESK_TRACE_FD", "3"},
                {"VESK_CAPTURE_PNG", (files_.path() / "capture.png").string()},
                {"ASAN_OPTIONS", "detect_leaks=0"},
                {"COMPUTERNAME", std::nullopt},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", std::nullopt},
                {"LC_MESSAGES", std::nullopt}};
    }

    testing::Ran run(const std::vector<std::string>& argv) const { return testing::run(argv, env()); }

    std::string window_id() const {
        auto found = run({"xdotool", "search", "--sync", "--name", "^VeskBallistic$"});
        EXPECT_EQ(found.status, 0);
        return found.out.substr(0, found.out.find('\n'));
    }

    void click(const std::string& id, Point at) const {
        ASSERT_EQ(run({"xdotool", "mousemove", "--window", id, std::to_string(at.x), std::to_string(at.y),
                       "click", "1"})
                      .status,
                  0);
    }

    // The window as the program read it back before its last idle wait.
    platform::Image last_capture() const {
        std::ifstream in(files_.path() / "capture.png", std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        return platform::decode_png(bytes).value_or(platform::Image{});
    }
    // The window as the X server shows it now.
    platform::Image screen(const std::string& id) const {
        const fs::path file = files_.path() / "screen.png";
        EXPECT_EQ(run({"import", "-window", id, file.string()}).status, 0);
        if (const char* keep = std::getenv("VESK_KEEP_SCREENSHOTS")) {
            fs::copy_file(file, fs::path(keep) / ("dope-" + std::string(GetParam()) + ".png"),
                          fs::copy_options::overwrite_existing);
        }
        std::ifstream in(file, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        return platform::decode_png(bytes).value_or(platform::Image{});
    }
    static std::uint32_t rgb_at(const platform::Image& image, int x, int y) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0xFFFFFFFF;
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                               static_cast<std::size_t>(x)) *
                              4;
        return (static_cast<std::uint32_t>(image.rgba[i]) << 16) |
               (static_cast<std::uint32_t>(image.rgba[i + 1]) << 8) | image.rgba[i + 2];
    }

    /// Waits for idle waits until `done` holds; false when the program stops drawing first.
    template <class Done>
    static bool idle_until(Child& child, Done done) {
        while (!done()) {
            if (!child.wait_for("idle")) return false;
        }
        return true;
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
        const auto* dope = harness.find("Dope");
        ASSERT_NE(dope, nullptr);
        dope_at = pixels(ImVec2((dope->min.x + dope->max.x) / 2, (dope->min.y + dope->max.y) / 2));
        ASSERT_TRUE(harness.click(*app, "Dope"));
        ASSERT_TRUE(app->dope.has_value()) << app->status.value_or("");
        harness.frame(*app);
        start_card_rect = app->dope->card_rect;
        harness.resize(kWindowPt);
        harness.frame(*app);
        const auto* screenshot = harness.find("Screenshot");
        ASSERT_NE(screenshot, nullptr);
        screenshot_at = pixels(
            ImVec2((screenshot->min.x + screenshot->max.x) / 2, (screenshot->min.y + screenshot->max.y) / 2));
        profile_name = app->dope->profile_name;
        card = app->dope->content;
        card_rect = app->dope->card_rect;
    }
    ASSERT_FLOAT_EQ(card_rect.max.x - card_rect.min.x, 1120);
    ASSERT_EQ(card.rows.size(), 51u);

    // A desktop at 192 DPI: two pixels per point.
    ASSERT_EQ(
        run({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", "Xft.dpi:\t192\n"})
            .status,
        0);
    auto child = std::make_unique<Child>(Child::Options{{VESK_GUI}, env(), false, false, 3, true});
    ASSERT_TRUE(child->wait_for("idle"));
    const std::string id = window_id();
    ASSERT_TRUE(idle_until(*child, [&] { return last_capture().width == 2 * app::kWidthPt; }));

    // Dope opens the card; the window then gets the size for scale 1.
    click(id, dope_at);
    // Paper in the margin between the card's edge and its printed frame.
    const Point start_top =
        pixels(ImVec2((start_card_rect.min.x + start_card_rect.max.x) / 2, start_card_rect.min.y + 8));
    ASSERT_TRUE(
        idle_until(*child, [&] { return rgb_at(last_capture(), start_top.x, start_top.y) == 0xF1E7B2; }));
    ASSERT_EQ(run({"xdotool", "windowsize", "--sync", id, "2336", "1820"}).status, 0);
    const Point card_top = pixels(ImVec2((card_rect.min.x + card_rect.max.x) / 2, card_rect.min.y + 8));
    ASSERT_TRUE(idle_until(*child, [&] {
        const platform::Image shown = last_capture();
        return shown.width == 2336 && shown.height == 1820 &&
               rgb_at(shown, card_top.x, card_top.y) == 0xF1E7B2;
    }));

    const std::tm before = local_now();
    click(id, screenshot_at);
    const fs::path downloads = home_.path() / "Downloads";
    ASSERT_TRUE(idle_until(*child, [&] { return !jpegs_in(downloads).empty(); }));
    const std::tm after = local_now();
    const auto saved = jpegs_in(downloads);
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = saved[0].filename().string();
    EXPECT_TRUE(name == dope_picture::file_name(profile_name, before) ||
                name == dope_picture::file_name(profile_name, after))
        << name;

    // The status box, bottom right, as wide as "Saved {name} to Downloads" plus its margins; looked at
    // first, while it shows (3.5 s).
    ASSERT_TRUE(child->wait_for("idle"));
    const platform::Image now = screen(id);
    const std::uint32_t panel = theme::palettes()[0][theme::Slot::panel];
    const Point box_corner = pixels(ImVec2(kWindowPt.x - 24, kWindowPt.y - 88));
    // A row 5 points over the box's bottom edge, under its text (which may wrap into lines).
    const int row = box_corner.y - static_cast<int>(kPpp * 5);
    int left = box_corner.x - static_cast<int>(kPpp * 12);
    while (rgb_at(now, left - 1, row) == panel) --left;
    const float box_pt = static_cast<float>(box_corner.x - left) / kPpp;
    const std::string status = "Saved " + name + " to Downloads";
    // Measured with the fonts baked as the program bakes them at two pixels per point.
    testing::Harness measuring;
    measuring.shell.fonts().install(kPpp, dope_view::handwriting_font());
    const float text_pt = platform::font(platform::Family::Proportional, 14)
                              ->CalcTextSizeA(14, FLT_MAX, 420, status.data(), status.data() + status.size())
                              .x;
    // The scan stops inside the 1-point outline and the rounded corner.
    EXPECT_NEAR(box_pt, text_pt + 32 - 1, 3) << status;

    // Another reader decodes it: the card alone, 1120 × 760 points at two pixels per point.
    const auto identified = run({"identify", "-regard-warnings", "-format", "%m %w %h", saved[0].string()});
    EXPECT_EQ(identified.status, 0);
    EXPECT_EQ(identified.out, "JPEG 2240 1520");
    // Cropped to the card: paper in the margin inside its edge, the black panel in its rounded corner.
    const auto pixel_of_jpeg = [&](int x, int y) {
        const auto raw = run({"convert", saved[0].string(), "-crop",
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
