// The Shooting View in the built program on a virtual display: opened from the scope glass, TRUING, a
// mark and SET write a Truing row into the shot log, Escape goes back to Shoot. Both renderers. Every click
// reaches the program in one batch (move, press and release together), as on a busy machine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "api/shot_log.h"
#include "api/storage.h"
#include "tests/support/temp_dir.h"
#include "ui/platform/image.h"
#include "ui/scope_kit.h"
#include "ui/truing.h"
#include "window_fixture.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Program;
using testing::VirtualDisplay;

// The name of the profile the program shows from a profiles folder: the one in use, else the first listed.
std::string profile_in_use(const fs::path& profiles) {
    api::LocalFolderStore store(profiles);
    const auto listing = store.list();
    const auto active = store.active();
    if (!listing || !active) return {};
    const api::ListedProfile* shown = listing->in_use(*active);
    return shown != nullptr ? shown->profile.name : std::string();
}

// The lens colour of the first theme, which the view fills the window with.
constexpr std::uint32_t kLens = 0xC6CFBF;

struct Picture {
    platform::Image image;

    bool lens_at(int x, int y) const { return testing::rgb_at(image, x, y) == kLens; }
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
    Picture capture() const {
        Picture picture;
        auto decoded = program_.capture(home_.path() / "shot.png");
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

    VirtualDisplay display_{1600, 1000};
    ::vesk::test::TempDir home_;
    Program program_{testing::program_env(display_, home_.path(), GetParam())};
};

TEST_P(ShootingViewWindowTest, OpenedFromTheGlassTruedWithSetAndClosedWithEscape) {
    ASSERT_TRUE(program_.start({"--screen", "shoot"}));
    // The scope glass is the lens-coloured disc of the Shoot screen.
    const Picture shoot = settle([](const Picture& p) { return p.lens().share > 0.01; });
    const Picture::Lens glass = shoot.lens();
    ASSERT_GT(glass.share, 0.01);
    ASSERT_LT(glass.share, 0.3);
    const int width = shoot.image.width;
    ASSERT_TRUE(program_.click_handled(glass.x, glass.y));
    const Picture view = settle([](const Picture& p) { return p.lens().share > 0.5; });
    ASSERT_GT(view.lens().share, 0.5) << "the view fills the window with the lens";
    program_.keep("shooting-view");

    // TRUING, a hit well below the hold, SET: the truing lands in the profile's shot log.
    const fs::path folder = home_.path() / "VeskBallistic";
    const std::string profile = profile_in_use(folder / "Profiles");
    ASSERT_FALSE(profile.empty());
    const fs::path logs = folder / "Shot logs";
    ASSERT_FALSE(fs::exists(logs) && !fs::is_empty(logs));
    const auto before = scope_kit::local_now();
    ASSERT_TRUE(program_.click_handled(width - 71, 36));
    program_.keep("shooting-view-marking");
    ASSERT_TRUE(program_.click_handled(width / 2 + 40, view.image.height / 2 + 60));
    ASSERT_TRUE(program_.click_handled(width - 71, 36));
    // The log's own name (dated the day of the truing), which the store gives the whole file in one rename.
    fs::path log;
    ASSERT_TRUE(program_.until([&] {
        for (const auto& stamp : {before, scope_kit::local_now()}) {
            const fs::path named = logs / api::shot_log::log_file_name(profile, stamp);
            if (fs::exists(named)) log = named;
        }
        return !log.empty();
    })) << "no shot log appeared";
    const std::string script =
        "import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1])['Shot log']\n"
        "h = [c.value for c in ws[1]]\n"
        "print([r[h.index('Entry')] for r in ws.iter_rows(min_row=2, values_only=True)])\n";
    const auto read_back = testing::run({"/usr/bin/python3", "-c", script, log.string()});
    ASSERT_EQ(read_back.status, 0) << log;
    EXPECT_EQ(read_back.out, "['Truing']\n");

    // Escape: back to the Shoot screen.
    ASSERT_TRUE(program_.key("Escape"));
    const Picture back = settle([](const Picture& p) { return p.lens().share < 0.3; });
    EXPECT_LT(back.lens().share, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Renderers, ShootingViewWindowTest, ::testing::Values("gles", "vulkan"));

}  // namespace
}  // namespace vesk::ui
