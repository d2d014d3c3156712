// What the end-to-end tests of the window program share: its environment, starting it and finding its window,
// driving it with xdotool and looking at it with ImageMagick. Every wait is on a trace line of the program or
// the end of a command, never on a fixed time.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/platform/image.h"
#include "xvfb.h"

namespace vesk::ui::testing {

using Env = std::map<std::string, std::optional<std::string>>;

/// The program's environment: its display, app folder and renderer (none: its own choice), the trace pipe on
/// descriptor 3 and a fixed locale. `extra` adds variables or overrides these.
inline Env program_env(const VirtualDisplay& display, const std::filesystem::path& app_home,
                       std::optional<std::string> renderer = "gles", const Env& extra = {}) {
    Env env{{"DISPLAY", display.name()},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"VESK_BALLISTIC_HOME", app_home.string()},
            {"VESK_RENDERER", std::move(renderer)},
            {"VESK_TRACE_FD", "3"},
            // The program's clock moves with the frames it draws, not the wall clock: what shows for a
            // limited time (a status box, a toast) is still there when a slow machine looks at it.
            {"VESK_HELD_CLOCK", "1"},
            // The baked font atlas goes to the build's own cache, shared by the tests, never the user's.
            {"XDG_CACHE_HOME", (std::filesystem::path(VESK_BINARY_DIR) / "test-cache").string()},
            // The display and GPU libraries keep a few allocations until exit; the headless tests check ours.
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"COMPUTERNAME", std::nullopt},
            {"LANG", "C.UTF-8"},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt}};
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
}

/// A PNG file decoded; none when it is missing or not a whole PNG.
inline std::optional<platform::Image> read_png(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    return platform::decode_png(bytes);
}

/// The colour at a pixel as 0xRRGGBB; 0xFFFFFFFF outside the image.
inline std::uint32_t rgb_at(const platform::Image& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0xFFFFFFFF;
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) *
        4;
    return (static_cast<std::uint32_t>(image.rgba[i]) << 16) |
           (static_cast<std::uint32_t>(image.rgba[i + 1]) << 8) | image.rgba[i + 2];
}

/// The middle of the item labelled `label` in the last frame drawn headless; a failure and (0, 0) without
/// one.
inline ImVec2 middle_of(const Harness& harness, std::string_view label) {
    const auto* item = harness.find(label);
    EXPECT_NE(item, nullptr) << label;
    if (item == nullptr) return ImVec2(0, 0);
    return ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
}

/// The built window program on a virtual display: started with `start`, its trace pipe and its window.
class Program {
  public:
    /// Where the program's standard error goes: the test's, a pipe for `child().read_err()`, or nowhere.
    enum class Stderr { shown, captured, discarded };

    explicit Program(Env env, Stderr err = Stderr::shown) : env_(std::move(env)), err_(err) {}

    /// Starts the program (ending one started before) and waits until it has drawn its first frame and gone
    /// idle, then finds its window. Fails unless it traces "renderer <VESK_RENDERER>" and "frame 1" first.
    ::testing::AssertionResult start(std::vector<std::string> args = {}) {
        child_.reset();
        id_.clear();
        args.insert(args.begin(), VESK_GUI);
        child_ = std::make_unique<Child>(
            Child::Options{args, env_, false, err_ == Stderr::captured, 3, err_ == Stderr::discarded});
        first_lines_.clear();
        for (;;) {
            auto line = child_->trace_line();
            if (!line) return ::testing::AssertionFailure() << "no idle after the start; traced:" << traced();
            if (*line == "idle") break;
            first_lines_.push_back(std::move(*line));
        }
        const auto renderer = env_.find("VESK_RENDERER");
        const std::string expected =
            "renderer " + (renderer != env_.end() && renderer->second ? *renderer->second : std::string());
        const bool renderer_ok =
            !first_lines_.empty() &&
            (expected.back() == ' ' ? first_lines_[0].starts_with(expected) : first_lines_[0] == expected);
        if (!renderer_ok || first_lines_.size() < 2 || first_lines_[1] != "frame 1") {
            return ::testing::AssertionFailure()
                   << "expected \"" << expected << "\" and \"frame 1\"; traced:" << traced();
        }
        auto found = run({"xdotool", "search", "--sync", "--name", "^VeskBallistic$"});
        if (found.status != 0) return ::testing::AssertionFailure() << "no window found";
        id_ = found.out.substr(0, found.out.find('\n'));
        return ::testing::AssertionSuccess();
    }
    /// Ends the program with SIGTERM; its exit status.
    int stop() {
        if (!child_) return -1;
        const int status = child_->terminate();
        child_.reset();
        return status;
    }

    [[nodiscard]] Child& child() { return *child_; }
    [[nodiscard]] const std::string& id() const { return id_; }
    [[nodiscard]] const Env& env() const { return env_; }
    /// The trace lines before the first idle, as `start` saw them.
    [[nodiscard]] const std::vector<std::string>& first_lines() const { return first_lines_; }

    /// Runs a command in the program's environment (its display) to its end.
    Ran run(const std::vector<std::string>& argv) const { return testing::run(argv, env_); }
    /// How the events of an xdotool command reach the program: as xdotool sends them, or all in one batch
    /// (the program is held still while xdotool runs, which ends only when the display has queued them all),
    /// as input arrives on a busy machine.
    enum class Delivery { as_sent, one_batch };

    /// Runs `xdotool args…`; fails when it does.
    ::testing::AssertionResult xdotool(std::vector<std::string> args,
                                       Delivery delivery = Delivery::as_sent) const {
        args.insert(args.begin(), "xdotool");
        const pid_t held = delivery == Delivery::one_batch && child_ ? child_->pid() : 0;
        if (held > 0) ::kill(held, SIGSTOP);
        const auto ran = run(args);
        if (held > 0) ::kill(held, SIGCONT);
        if (ran.status != 0)
            return ::testing::AssertionFailure() << "xdotool " << args[1] << ": " << ran.status;
        return ::testing::AssertionSuccess();
    }
    /// Moves the pointer to a point of the window (in pixels) and clicks there: the move, the press and the
    /// release reach the program in one batch.
    ::testing::AssertionResult click(int x, int y) const {
        return xdotool(click_args(x, y), Delivery::one_batch);
    }
    ::testing::AssertionResult click(ImVec2 at) const {
        return click(static_cast<int>(at.x), static_cast<int>(at.y));
    }
    /// As `click`, and waits until the program has drawn the frames that follow and gone idle.
    ::testing::AssertionResult click_handled(int x, int y) {
        return send(click_args(x, y), Delivery::one_batch);
    }
    /// Focuses the window and sends it keys.
    ::testing::AssertionResult key(const std::string& keys) const {
        if (auto focused = xdotool({"windowfocus", "--sync", id_}); !focused) return focused;
        return xdotool({"key", "--window", id_, keys});
    }
    ::testing::AssertionResult resize(int width, int height) const {
        return xdotool({"windowsize", "--sync", id_, std::to_string(width), std::to_string(height)});
    }
    /// Runs one xdotool command and waits until the program has handled it: lines traced before the command
    /// are dropped, then a frame drawn after it and the idle that follows are awaited.
    ::testing::AssertionResult send(std::vector<std::string> args, Delivery delivery = Delivery::as_sent) {
        while (child_->trace_line(std::chrono::seconds(0))) {
        }
        const std::string what = args.front();
        if (auto sent = xdotool(std::move(args), delivery); !sent) return sent;
        for (;;) {
            const auto line = child_->trace_line();
            if (!line) return ::testing::AssertionFailure() << "no frame after xdotool " << what;
            if (line->starts_with("frame ")) break;
        }
        if (!wait_idle()) return ::testing::AssertionFailure() << "no idle after xdotool " << what;
        return ::testing::AssertionSuccess();
    }

    /// The window as the X server shows it now, through `file`; kept as `keep_as`.png as well when
    /// VESK_KEEP_SCREENSHOTS names a folder.
    std::optional<platform::Image> capture(const std::filesystem::path& file,
                                           std::string_view keep_as = {}) const {
        if (run({"import", "-window", id_, file.string()}).status != 0) return std::nullopt;
        const char* folder = std::getenv("VESK_KEEP_SCREENSHOTS");
        if (folder != nullptr && !keep_as.empty()) {
            std::error_code ec;
            std::filesystem::copy_file(file, std::filesystem::path(folder) / (std::string(keep_as) + ".png"),
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        return read_png(file);
    }
    /// Keeps a picture of the window as `name`.png for a look when VESK_KEEP_SCREENSHOTS names a folder.
    void keep(std::string_view name) const {
        if (const char* folder = std::getenv("VESK_KEEP_SCREENSHOTS")) {
            (void)run({"import", "-window", id_,
                       (std::filesystem::path(folder) / (std::string(name) + ".png")).string()});
        }
    }

    /// Waits for the next idle; false when the program stops drawing first.
    bool wait_idle() { return child_->wait_for("idle"); }
    /// Waits for one idle after another until `done` holds; false when the program stops drawing first.
    template <class Done>
    bool idle_until(Done done) {
        while (!done()) {
            if (!wait_idle()) return false;
        }
        return true;
    }
    /// Waits until `done` holds, checked again after each line the program traces (a frame, going idle) and
    /// at least once a second, for work that ends between frames. The give-up, far beyond what the slowest
    /// machine takes, only turns a hang into a failure before the test's own time limit.
    template <class Done>
    bool until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            (void)child_->trace_line(std::chrono::seconds(1));
        }
        return true;
    }

  private:
    std::vector<std::string> click_args(int x, int y) const {
        return {"mousemove", "--window", id_, std::to_string(x), std::to_string(y), "click", "1"};
    }
    std::string traced() const {
        std::string text;
        for (const auto& line : first_lines_) text += " \"" + line + "\"";
        return text;
    }

    Env env_;
    Stderr err_ = Stderr::shown;
    std::unique_ptr<Child> child_;
    std::string id_;
    std::vector<std::string> first_lines_;
};

/// A test of one program on a display of its own that finds where to click by laying out the same screens
/// headless at the window's size (the mirror); the test steps the mirror's state along with the window's.
class MirroredWindowTest : public ::testing::Test {
  protected:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 1400;  // every card of a Set tab, "Reticle ›" too, shows without scrolling

    /// `instance` names the mirror's session.
    explicit MirroredWindowTest(std::string instance) : instance_(std::move(instance)) {}

    void SetUp() override {
        auto opened =
            Session::open_in(app_dir::Found{mirror_home_.path(), app_dir::kFromLauncher}, instance_);
        ASSERT_TRUE(opened.has_value());
        mirror_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, mirror_view_.shell);
    }
    // The program ends before what a test added for it (a service it talks to) goes.
    void TearDown() override { program_.reset(); }

    /// Variables a test adds to the program's environment.
    virtual Env extra_env() const { return {}; }
    Env env() const { return program_env(display_, home_.path(), "gles", extra_env()); }

    /// Starts the program, makes its window as large as the mirror and waits until it is idle.
    void start() {
        program_ = std::make_unique<Program>(env());
        ASSERT_TRUE(program_->start());
        ASSERT_TRUE(program_->resize(kWidth, kHeight));
        ASSERT_TRUE(program_->wait_idle());
    }
    void stop() {
        EXPECT_EQ(program_->stop(), 0);
        program_.reset();
    }
    const std::string& id() const { return program_->id(); }
    template <class Done>
    bool until(Done done) {
        return program_->until(done);
    }

    /// The middle of the item labelled `label` on the mirrored screen.
    ImVec2 at(std::string_view label) {
        mirror_view_.frames(*mirror_, 3);
        return middle_of(mirror_view_, label);
    }
    void xdotool(std::vector<std::string> args) { ASSERT_TRUE(program_->send(std::move(args))); }
    // Press and release reach the program apart, so that no frame sees the button go down and up at once.
    void click(std::string_view label) {
        const ImVec2 point = at(label);
        xdotool({"mousemove", "--window", id(), std::to_string(static_cast<int>(point.x)),
                 std::to_string(static_cast<int>(point.y))});
        xdotool({"mousedown", "1"});
        xdotool({"mouseup", "1"});
    }

    // The window opens in the middle and grows downwards: the display leaves it room to. (Moving it would
    // leave the program's idea of where it is behind, without a window manager.)
    VirtualDisplay display_{2000, 2000};
    ::vesk::test::TempDir home_;
    ::vesk::test::TempDir mirror_home_;
    Harness mirror_view_{ImVec2(kWidth, kHeight)};
    std::unique_ptr<App> mirror_;
    std::unique_ptr<Program> program_;

  private:
    std::string instance_;
};

}  // namespace vesk::ui::testing
