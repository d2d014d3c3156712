// End-to-end tests of the window program: the built program on a virtual display of its own, driven with
// xdotool, inspected with xprop and captured with ImageMagick, on both renderers.
#include "ui/platform/window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "api/config.h"
#include "build/version.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"
#include "ui/platform/image.h"
#include "ui/theme.h"
#include "ui/ui_state.h"
#include "window_fixture.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Program;
using testing::VirtualDisplay;

using ::vesk::test::TempDir;

struct Pixel {
    int r, g, b;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "rgb(" << p.r << "," << p.g << "," << p.b << ")";
}

Pixel pixel_of(std::uint32_t rgb) {
    return {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
            static_cast<int>(rgb & 0xFF)};
}

struct Picture {
    platform::Image image;
    Pixel at(int x, int y) const { return pixel_of(testing::rgb_at(image, x, y)); }
};

// The x of the line between the two panes on row `y`: a vertical line with the background on both sides.
// -1 when there is none.
int separator_x(const Picture& picture, int y, int pixels_per_point) {
    const Pixel bg = pixel_of(theme::palettes()[0][theme::Slot::bg]);
    const int side = 4 * pixels_per_point;
    const int up = 40 * pixels_per_point;
    for (int x = side; x + side < picture.image.width; ++x) {
        const Pixel p = picture.at(x, y);
        if (p != bg && picture.at(x - side, y) == bg && picture.at(x + side, y) == bg &&
            picture.at(x, y - up) == p && picture.at(x, y + up) == p) {
            return x;
        }
    }
    return -1;
}

class WindowTest : public ::testing::TestWithParam<const char*> {
  protected:
    testing::Env env() const {
        return testing::program_env(display_, home_.path(), GetParam(),
                                    {{"VESK_CAPTURE_PNG", (home_.path() / "capture.png").string()}});
    }

    /// Starts the program and waits until it has drawn its first frames and gone idle.
    std::unique_ptr<Program> start(std::vector<std::string> args = {}) {
        auto program = std::make_unique<Program>(env(), Program::Stderr::captured);
        EXPECT_TRUE(program->start(std::move(args)));
        return program;
    }

    static Picture read_png(const fs::path& file) {
        Picture picture;
        auto decoded = testing::read_png(file);
        EXPECT_TRUE(decoded.has_value()) << file;
        if (decoded) picture.image = std::move(*decoded);
        return picture;
    }

    Picture capture(const Program& program) const {
        static int count = 0;
        Picture picture;
        auto decoded = program.capture(home_.path() / "shot.png",
                                       std::string(GetParam()) + "-" + std::to_string(++count));
        EXPECT_TRUE(decoded.has_value());
        if (decoded) picture.image = std::move(*decoded);
        return picture;
    }

    /// Waits for the window to go idle until a capture shows what `shows` expects (an idle from events that
    /// came in before the test's own input may come first); the last capture.
    template <class Shows>
    Picture settle(Program& program, Shows shows) const {
        Picture picture;
        while (program.wait_idle()) {
            picture = capture(program);
            if (shows(picture)) break;
        }
        return picture;
    }

    /// Sends keys to the window and waits until it has drawn and gone idle again.
    static void press(Program& program, const std::string& keys) {
        ASSERT_TRUE(program.key(keys));
        ASSERT_TRUE(program.wait_idle());
    }

    VirtualDisplay display_{3000, 1400};
    TempDir home_;
};

TEST_P(WindowTest, TitleClassSizesAndFirstStartFiles) {
    auto program = start();
    const std::string& id = program->id();

    auto props = program->run({"xprop", "-id", id, "WM_NAME", "WM_CLASS", "WM_NORMAL_HINTS"});
    ASSERT_EQ(props.status, 0);
    EXPECT_NE(props.out.find("WM_NAME(STRING) = \"VeskBallistic\""), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("WM_CLASS(STRING) = \"VeskBallistic\", \"VeskBallistic\""), std::string::npos)
        << props.out;
    EXPECT_NE(props.out.find("program specified minimum size: 900 by 640"), std::string::npos) << props.out;
    auto icon = program->run({"xprop", "-id", id, "-len", "16", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"});
    EXPECT_NE(icon.out.find("= 256, 256"), std::string::npos) << icon.out;
    auto geometry = program->run({"xdotool", "getwindowgeometry", id});
    EXPECT_NE(geometry.out.find("Geometry: 1280x820"), std::string::npos) << geometry.out;

    // The settings and the starters, as the console program writes them on its first run.
    TempDir cli_home;
    auto cli = testing::run({VESK_CLI, "--no-pause"}, {{"VESK_BALLISTIC_HOME", cli_home.path().string()}});
    ASSERT_EQ(cli.status, 0);
    const auto files = [](const fs::path& root) {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string name = fs::relative(entry.path(), root).string();
            if (name != "shot.png" && name != "capture.png") names.insert(name);
        }
        return names;
    };
    EXPECT_EQ(files(home_.path()), files(cli_home.path()));
    EXPECT_EQ(api::AppConfig::load_or_create(home_.path())->config,
              api::AppConfig::load_or_create(cli_home.path())->config);
    // Nothing on the console.
    ::kill(program->child().pid(), SIGTERM);
    EXPECT_EQ(program->child().read_err(), "");
}

// SIGTERM, SIGINT and SIGHUP (a closed terminal, a logout) end an idle window as its close button does. Each
// is sent the moment the window says it is idle, as it goes to wait for events, where a signal could once go
// unseen until the next event (rarely: a hang here is the sign).
TEST_P(WindowTest, TermInterruptAndHangupEndAnIdleWindow) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        auto program = start();
        ::kill(program->child().pid(), signal);
        EXPECT_EQ(program->child().wait_for_end(), 0);
    }
}

// The renderer's own read-back (the screenshots the program takes) shows what the display shows.
TEST_P(WindowTest, ReadBackMatchesTheScreen) {
    auto program = start({"--screen", "storage"});
    const Picture screen = capture(*program);
    const Picture own = read_png(home_.path() / "capture.png");
    ASSERT_EQ(own.image.width, screen.image.width);
    ASSERT_EQ(own.image.height, screen.image.height);
    std::size_t differing = 0;
    for (int y = 0; y < own.image.height; ++y) {
        for (int x = 0; x < own.image.width; ++x) {
            const Pixel a = own.at(x, y);
            const Pixel b = screen.at(x, y);
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6) ++differing;
        }
    }
    EXPECT_EQ(differing, 0u);
}

TEST_P(WindowTest, CtrlCommaOpensStorage) {
    auto program = start();
    const Pixel bg = pixel_of(theme::palettes()[0][theme::Slot::bg]);
    EXPECT_EQ(capture(*program).at(4, 4), bg);
    press(*program, "ctrl+comma");
    // The pop-up dims the main view around it.
    Pixel dimmed = capture(*program).at(4, 4);
    if (dimmed == bg) dimmed = settle(*program, [&](const Picture& p) { return p.at(4, 4) != bg; }).at(4, 4);
    EXPECT_NE(dimmed, bg);
    EXPECT_LT(dimmed.r + dimmed.g + dimmed.b, bg.r + bg.g + bg.b);
    press(*program, "Escape");
    Pixel after = capture(*program).at(4, 4);
    if (after != bg) after = settle(*program, [&](const Picture& p) { return p.at(4, 4) == bg; }).at(4, 4);
    EXPECT_EQ(after, bg);
}

// The logo is a picture drawn by the renderer; a click on it opens About.
TEST_P(WindowTest, TheLogoIsDrawnAndOpensAbout) {
    auto program = start();
    const Picture before = capture(*program);
    const Pixel amber = pixel_of(theme::palettes()[0][theme::Slot::accent]);
    int amber_pixels = 0;
    for (int y = 12; y < 12 + 90; ++y) {
        for (int x = 18; x < 18 + 107; ++x) {
            const Pixel p = before.at(x, y);
            if (std::abs(p.r - amber.r) + std::abs(p.g - amber.g) + std::abs(p.b - amber.b) < 30)
                ++amber_pixels;
        }
    }
    EXPECT_GT(amber_pixels, 200);
    ASSERT_TRUE(program->click(70, 57));
    // The About modal dims the main view.
    const Picture after = settle(*program, [&](const Picture& p) { return p.at(4, 4) != before.at(4, 4); });
    EXPECT_NE(after.at(4, 4), before.at(4, 4));
    // Escape closes it again.
    ASSERT_TRUE(program->xdotool({"key", "--window", program->id(), "Escape"}));
    const Picture closed = settle(*program, [&](const Picture& p) { return p.at(4, 4) == before.at(4, 4); });
    EXPECT_EQ(closed.at(4, 4), before.at(4, 4));
}

TEST_P(WindowTest, ScreenStorageOpensThePopupButStorageDoesNot) {
    const Pixel bg = pixel_of(theme::palettes()[0][theme::Slot::bg]);
    {
        auto program = start({"--screen", "Storage"});
        EXPECT_EQ(capture(*program).at(4, 4), bg);
    }
    auto program = start({"--screen", "storage"});
    EXPECT_NE(capture(*program).at(4, 4), bg);
}

TEST_P(WindowTest, EachThemePaintsItsBackground) {
    { auto first = start(); }
    for (const auto& palette : theme::palettes()) {
        ASSERT_TRUE(
            api::config::save_look(home_.path() / "vesk-ballistic.toml", palette.key, "en").has_value());
        auto program = start();
        EXPECT_EQ(capture(*program).at(4, 4), pixel_of(palette[theme::Slot::bg])) << palette.key;
    }
}

TEST_P(WindowTest, PaneWidthsFollowTheWindowSize) {
    auto program = start();
    struct Case {
        int width;
        int left;  // the pane's width in points (pixels here)
    };
    for (const Case c : {Case{900, 380}, Case{1280, 447}, Case{2000, 460}}) {
        ASSERT_TRUE(program->resize(c.width, 820));
        const Picture picture = settle(*program, [&](const Picture& p) { return p.image.width == c.width; });
        ASSERT_EQ(picture.image.width, c.width);
        // Margin 18, the pane, then the separator line in the middle of its 24 points.
        EXPECT_NEAR(separator_x(picture, 400, 1), 18 + c.left + 12, 1) << c.width;
    }
}

// A minimised window has no size to lay out in: it draws nothing until it is shown again.
TEST_P(WindowTest, AMinimisedWindowDrawsNothing) {
    auto program = start();
    const auto set_state = [&](const std::string& state) {
        ASSERT_EQ(program
                      ->run({"xprop", "-id", program->id(), "-f", "_NET_WM_STATE", "32a", "-set",
                             "_NET_WM_STATE", state})
                      .status,
                  0);
    };
    const auto frames_until_idle = [&] {
        int frames = 0;
        while (auto line = program->child().trace_line()) {
            if (*line == "idle") break;
            if (line->rfind("frame ", 0) == 0) ++frames;
        }
        return frames;
    };
    set_state("_NET_WM_STATE_HIDDEN");
    EXPECT_EQ(frames_until_idle(), 0);
    ASSERT_TRUE(program->xdotool({"mousemove", "--window", program->id(), "100", "100"}));
    EXPECT_EQ(frames_until_idle(), 0);
    set_state("_NET_WM_STATE_FOCUSED");
    EXPECT_GT(frames_until_idle(), 0);
}

// A desktop at 192 DPI (Xft.dpi) gets two pixels per point: the same layout in points, twice the pixels. The
// display is 700 points high at that scale, so the window opens as high as it leaves room for (less 40 points
// for a window frame), and as wide as it wished.
TEST_P(WindowTest, TwoPixelsPerPointDoubleEverySize) {
    ASSERT_EQ(testing::run({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                            "Xft.dpi:\t192\n"},
                           env())
                  .status,
              0);
    auto program = start();
    const std::string& id = program->id();
    auto geometry = program->run({"xdotool", "getwindowgeometry", id});
    EXPECT_NE(geometry.out.find("Geometry: 2560x1320"), std::string::npos) << geometry.out;
    auto hints = program->run({"xprop", "-id", id, "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.out.find("program specified minimum size: 1800 by 1280"), std::string::npos) << hints.out;
    const Picture picture = capture(*program);
    ASSERT_EQ(picture.image.width, 2560);
    EXPECT_NEAR(separator_x(picture, 1200, 2), 2 * (18 + 447 + 12), 2);
}

TEST(StartSizes, TheWishedSizeWhereItFitsElseTheUsableArea) {
    using platform::SizePt;
    using platform::StartSizes;
    struct Case {
        std::optional<SizePt> usable;
        StartSizes expected;
    };
    const SizePt wished{1280, 820};
    const SizePt minimum{900, 640};
    for (const Case& c : {
             Case{std::nullopt, {{1280, 820}, {900, 640}}},        // the display doesn't say
             Case{SizePt{1920, 1040}, {{1280, 820}, {900, 640}}},  // room to spare
             Case{SizePt{1280, 820}, {{1280, 820}, {900, 640}}},   // just fits
             Case{SizePt{1272, 760}, {{1272, 760}, {900, 640}}},   // 2560 x 1600 at 2x, less a frame
             Case{SizePt{1016, 728}, {{1016, 728}, {900, 640}}},   // 1024 x 768 less a frame
             Case{SizePt{792, 560}, {{792, 560}, {792, 560}}},  // smaller than the minimum: never beyond it
             Case{SizePt{0, -40}, {{1280, 820}, {900, 640}}},   // nonsense from the display
         }) {
        EXPECT_EQ(platform::start_sizes(wished, minimum, c.usable), c.expected)
            << (c.usable ? c.usable->width : -1) << " x " << (c.usable ? c.usable->height : -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowTest, ::testing::Values("gles", "vulkan"));

// Vulkan is tried first; without a Vulkan driver the window opens on OpenGL ES.
TEST(WindowProgram, WithoutVulkanItFallsBackToGles) {
    VirtualDisplay display;
    TempDir home;
    Program fallback(testing::program_env(display, home.path(), std::nullopt,
                                          {{"VK_ICD_FILENAMES", (home.path() / "no-driver.json").string()}}),
                     Program::Stderr::discarded);
    ASSERT_TRUE(fallback.start());
    EXPECT_EQ(fallback.first_lines().front(), "renderer gles");

    TempDir other;
    Program preferred(testing::program_env(display, other.path(), std::nullopt), Program::Stderr::discarded);
    ASSERT_TRUE(preferred.start());
    EXPECT_EQ(preferred.first_lines().front(), "renderer vulkan");
}

// Whatever stands in the place of the settings file and of the UI-state file, the window opens at once,
// says nothing on the console and ends cleanly.
TEST(WindowProgram, OpensWhateverStandsInThePlaceOfItsFiles) {
    VirtualDisplay display;
    const auto settings = ::vesk::test::hostile_files(api::kMaxSettingsFileBytes);
    const auto ui = ::vesk::test::hostile_files(ui_state::kMaxFileBytes);
    ASSERT_EQ(settings.size(), ui.size());
    for (std::size_t i = 0; i < settings.size(); ++i) {
        SCOPED_TRACE(settings[i].kind);
        TempDir home;
        settings[i].make(home.path() / api::kSettingsFileName, api::config::default_text());
        ui[i].make(home.path() / ui_state::kFileName, "profile_folded = true\n");
        Program program(testing::program_env(display, home.path()), Program::Stderr::captured);
        ASSERT_TRUE(program.start());
        ::kill(program.child().pid(), SIGTERM);
        EXPECT_EQ(program.child().read_err(), "");
        EXPECT_EQ(program.child().wait(), 0);
    }
}

// A trace descriptor that is not open at start-up is ignored: its number goes to the next file or socket the
// program opens (the display's), which must never get trace text. The window maps and SIGTERM ends it.
TEST(WindowProgram, ATraceDescriptorThatIsNotOpenIsIgnored) {
    VirtualDisplay display;
    TempDir home;
    testing::Env env = testing::program_env(display, home.path(), "gles",
                                            {{"VESK_CAPTURE_PNG", (home.path() / "capture.png").string()}});
    // The shell closes descriptors 3 to 9 and becomes the program, so that 3 is the first it opens.
    Child child({{"/bin/sh", "-c", "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; exec \"$0\"", VESK_GUI},
                 env,
                 false,
                 false,
                 -1,
                 true});
    const auto found =
        testing::run({"timeout", "120", "xdotool", "search", "--sync", "--name", "^VeskBallistic$"}, env);
    EXPECT_EQ(found.status, 0) << "the window maps";
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(fs::exists(home.path() / "capture.png")) << "no capture without a trace";
}

// The built program started with `args` and no display, `home` as its app folder, its output captured.
Child without_display(const std::vector<std::string>& args, const fs::path& home) {
    std::vector<std::string> argv{VESK_GUI};
    argv.insert(argv.end(), args.begin(), args.end());
    return Child({argv,
                  {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"VESK_BALLISTIC_HOME", home.string()}},
                  true,
                  true,
                  -1,
                  false});
}

TEST(WindowProgram, WithoutADisplayItSaysWhyAndEndsWithStatusOne) {
    TempDir home;
    Child child = without_display({}, home.path());
    const std::string out = child.read_out();
    const std::string err = child.read_err();
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind("Error: can't open a window: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    // The second line points to the program that needs no display.
    EXPECT_TRUE(err.ends_with("\n" + std::string(app::kNoWindowHint) + "\n")) << err;
    EXPECT_TRUE(fs::is_empty(home.path()));
}

// Help, the version and a mistyped option are answered without a display and without touching the app
// folder.
TEST(WindowProgram, HelpVersionAndUnknownOptionsNeedNoDisplayNorFolder) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::string again = "Run 'vesk-ballistic --help' for the options.\n";
    const Case cases[] = {
        {{"--help"}, 0, app::help_text(), ""},
        {{"-h"}, 0, app::help_text(), ""},
        {{"--version"}, 0, fmt::format("VeskBallistic {}\n", build::kVersion), ""},
        {{"--screen", "shoot", "--version"}, 0, fmt::format("VeskBallistic {}\n", build::kVersion), ""},
        {{"--fly"}, 2, "", "Error: unknown option: --fly\n" + again},
        {{"--screen", "shoot", "--screen=storage"},
         2,
         "",
         "Error: unknown option: --screen=storage\n" + again},
        {{"--import", "a b.xlsx", "stray word"}, 2, "", "Error: unexpected argument: stray word\n" + again},
        {{"--bad\x1b[2Joption"}, 2, "", "Error: unknown option: --bad\xef\xbf\xbd[2Joption\n" + again},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        TempDir home;
        Child child = without_display(c.args, home.path());
        const std::string out = child.read_out();
        const std::string err = child.read_err();
        EXPECT_EQ(child.wait(), c.status);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_TRUE(fs::is_empty(home.path()));
    }
}

}  // namespace
}  // namespace vesk::ui
