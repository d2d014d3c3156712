// The Shooting View in the built program on a virtual display: opened from the scope glass, TRUING, a
// mark and SET write a Truing row into the shot log, Escape goes back to Shoot. Both renderers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/temp_dir.h"
#include "ui/platform/image.h"
#include "xvfb.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::VirtualDisplay;

// The lens colour of the first theme, which the view fills the window with.
constexpr std::uint8_t kLens[3] = {0xC6, 0xCF, 0xBF};

struct Picture {
    platform::Image image;

    bool lens_at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                               static_cast<std::size_t>(x)) *
                              4;
        return image.rgba[i] == kLens[0] && image.rgba[i + 1] == kLens[1] && image.rgba[i + 2] == kLens[2];
    }
    /// The share of pixels in the lens colour, and the centre of those pixels.
    struct Lens {
        double share = 0;
        int x = 0;
        int y = 0;
    };
    Lens lens() const {
        Lens found;
        long long count = 0;
        long long sx = 0;
        long long sy = 0;
        for (int y = 0; y < image.height; y += 2) {
            for (int x = 0; x < image.width; x += 2) {
                if (!lens_at(x, y)) continue;
                ++count;
                sx += x;
                sy += y;
            }
        }
        const long long all = static_cast<long long>((image.width + 1) / 2) * ((image.height + 1) / 2);
        if (count > 0) {
            found.share = static_cast<double>(count) / static_cast<double>(all);
            found.x = static_cast<int>(sx / count);
            found.y = static_cast<int>(sy / count);
        }
        return found;
    }
};

class ShootingViewWindowTest : public ::testing::TestWithParam<const char*> {
  protected:
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"DISPLAY", display_.name()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"VESK_BALLISTIC_HOME", home_.path().string()},
                {"VESK_RENDERER", std::string(GetParam())},
                {"VESK_TRACE_FD", "3"},
                {"ASAN_OPTIONS", "detect_leaks=0"},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", std::nullopt},
                {"LC_MESSAGES", std::nullopt}};
    }

    std::unique_ptr<Child> start() {
        auto child = std::make_unique<Child>(
            Child::Options{{VESK_GUI, "--screen", "shoot"}, env(), false, true, 3, false});
        EXPECT_TRUE(child->wait_for("idle"));
        auto found = testing::run({"xdotool", "search", "--sync", "--name", "^VeskBallistic$"}, env());
        EXPECT_EQ(found.status, 0);
        id_ = found.out.substr(0, found.out.find('\n'));
        return child;
    }

    Picture capture() const {
        const fs::path file = home_.path() / "shot.png";
        EXPECT_EQ(testing::run({"import", "-window", id_, file.string()}, env()).status, 0);
        std::ifstream in(file, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        Picture picture;
        auto decoded = platform::decode_png(bytes);
        EXPECT_TRUE(decoded.has_value());
        if (decoded) picture.image = std::move(*decoded);
        return picture;
    }

    /// Captures until `shows` holds (the last frame's pixels can still be on their way to the display when
    /// the program reports idle), within a generous deadline; the last capture.
    template <class Shows>
    Picture settle(Shows shows) const {
        Picture picture;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        do {
            picture = capture();
            if (picture.image.width > 0 && shows(picture)) break;
        } while (std::chrono::steady_clock::now() < deadline);
        return picture;
    }

    void click(int x, int y) const {
        ASSERT_EQ(testing::run({"xdotool", "mousemove", "--window", id_, std::to_string(x), std::to_string(y),
                                "click", "1"},
                               env())
                      .status,
                  0);
    }

    VirtualDisplay display_{1600, 1000};
    ::vesk::test::TempDir home_;
    std::string id_;
};

TEST_P(ShootingViewWindowTest, OpenedFromTheGlassTruedWithSetAndClosedWithEscape) {
    auto child = start();
    // The scope glass is the lens-coloured disc of the Shoot screen.
    const Picture shoot = settle([](const Picture& p) { return p.lens().share > 0.01; });
    const Picture::Lens glass = shoot.lens();
    ASSERT_GT(glass.share, 0.01);
    ASSERT_LT(glass.share, 0.3);
    const int width = shoot.image.width;
    click(glass.x, glass.y);
    const Picture view = settle([](const Picture& p) { return p.lens().share > 0.5; });
    ASSERT_GT(view.lens().share, 0.5) << "the view fills the window with the lens";

    // TRUING, a hit well below the hold, SET: the truing lands in the profile's shot log.
    const fs::path logs = home_.path() / "VeskBallistic" / "Shot logs";
    ASSERT_FALSE(fs::exists(logs) && !fs::is_empty(logs));
    click(width - 71, 36);
    ASSERT_TRUE(child->wait_for("idle"));
    click(width / 2 + 40, view.image.height / 2 + 60);
    ASSERT_TRUE(child->wait_for("idle"));
    click(width - 71, 36);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!(fs::exists(logs) && !fs::is_empty(logs))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no shot log appeared";
        ASSERT_TRUE(child->wait_for("idle"));
    }
    bool xlsx = false;
    for (const auto& entry : fs::directory_iterator(logs)) xlsx = xlsx || entry.path().extension() == ".xlsx";
    EXPECT_TRUE(xlsx);

    // Escape: back to the Shoot screen.
    ASSERT_EQ(testing::run({"xdotool", "windowfocus", "--sync", id_}, env()).status, 0);
    ASSERT_EQ(testing::run({"xdotool", "key", "--window", id_, "Escape"}, env()).status, 0);
    const Picture back = settle([](const Picture& p) { return p.lens().share < 0.3; });
    EXPECT_LT(back.lens().share, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Renderers, ShootingViewWindowTest, ::testing::Values("gles", "vulkan"));

}  // namespace
}  // namespace vesk::ui
