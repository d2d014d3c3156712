#include "ui/platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <pthread.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ui/platform/context.h"
#include "ui/platform/file_dialog.h"
#include "ui/platform/font_cache.h"
#include "ui/platform/fonts.h"
#include "ui/platform/frame.h"
#include "ui/platform/input_queue.h"
#include "ui/platform/keys.h"
#include "ui/platform/link_opener.h"
#include "ui/platform/renderer.h"

namespace vesk::ui::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Frames drawn after an event: the toolkit settles hover and pop-ups a frame late.
constexpr int kFramesAfterEvent = 3;

// How far a held clock moves with each frame drawn. A fast double click (press, release, press in three
// frames) stays within the toolkit's 0.3 s; two clicks apart (each followed by the frames after an event)
// don't.
constexpr float kHeldFrameSeconds = 0.1f;

// The descriptor VESK_TRACE_FD names, when it is open on a pipe or a regular file. Read before anything
// of ours opens a descriptor: a number that is not open then would be given to the next file or socket
// opened (the display's), which the trace must never write into.
std::optional<int> trace_fd() {
    const char* text = std::getenv("VESK_TRACE_FD");
    if (text == nullptr) return std::nullopt;
    int fd = -1;
    const std::string_view view(text);
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), fd);
    if (error != std::errc() || end != view.data() + view.size() || fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISREG(status.st_mode))) {
        return std::nullopt;
    }
    return fd;
}

// What the end-to-end tests ask of the loop, all through the trace descriptor's presence: its lines, a PNG
// of each frame before going idle (VESK_CAPTURE_PNG), and a held clock (VESK_HELD_CLOCK): the toolkit's time
// moves a fixed step with each frame drawn and not otherwise, so what shows for a limited time or after a
// delay depends on what the program did, never on how fast the machine did it.
struct TestAids {
    std::optional<int> trace_to;
    const char* capture_path = nullptr;
    bool held_clock = false;
};

// Taken before SDL opens the display's socket (see `trace_fd`).
TestAids test_aids() {
    TestAids aids;
    aids.trace_to = trace_fd();
    if (!aids.trace_to) return aids;
    aids.capture_path = std::getenv("VESK_CAPTURE_PNG");
    const char* held = std::getenv("VESK_HELD_CLOCK");
    aids.held_clock = held != nullptr && std::string_view(held) == "1";
    return aids;
}

void trace(std::optional<int> fd, std::string_view line) {
    if (!fd) return;
    std::string text(line);
    text += '\n';
    [[maybe_unused]] auto written = ::write(*fd, text.data(), text.size());
}

// One line per item: "item", its rectangle, its host's id, rectangle and whether it scrolls, then the
// label with line breaks turned into blanks.
void trace_labelled(std::optional<int> fd, const std::vector<LabelledItem>& items) {
    for (const LabelledItem& item : items) {
        std::string label = item.label;
        std::replace(label.begin(), label.end(), '\n', ' ');
        std::replace(label.begin(), label.end(), '\r', ' ');
        trace(fd, fmt::format("item {} {} {} {} {} {} {} {} {} {} {}", item.min.x, item.min.y, item.max.x,
                              item.max.y, item.host.id, item.host.min.x, item.host.min.y, item.host.max.x,
                              item.host.max.y, item.host.scrolls ? 1 : 0, label));
    }
}

// A connection to the X display through libX11 loaded by name, made to read the desktop's font DPI setting
// (the X resource Xft.dpi). Kept open until SDL has a connection of its own: a bare X server (Xvfb without a
// desktop) resets itself when its last client leaves, and SDL would wait for that.
class XDpi {
  public:
    XDpi() {
        x11_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11_ == nullptr) return;
        using Open = void* (*)(const char*);
        using Default = char* (*)(void*, const char*, const char*);
        auto open = reinterpret_cast<Open>(::dlsym(x11_, "XOpenDisplay"));
        close_ = reinterpret_cast<Close>(::dlsym(x11_, "XCloseDisplay"));
        auto get = reinterpret_cast<Default>(::dlsym(x11_, "XGetDefault"));
        if (open == nullptr || close_ == nullptr || get == nullptr) return;
        display_ = open(nullptr);
        if (display_ == nullptr) return;
        if (const char* text = get(display_, "Xft", "dpi")) {
            char* end = nullptr;
            const float value = std::strtof(text, &end);
            if (end != text && value > 0) dpi_ = value;
        }
    }
    ~XDpi() { close(); }
    XDpi(const XDpi&) = delete;
    XDpi& operator=(const XDpi&) = delete;

    /// Whether an X display answered.
    [[nodiscard]] bool display() const { return display_ != nullptr; }
    /// Its Xft.dpi; none when there is no display or no such setting.
    [[nodiscard]] std::optional<float> dpi() const { return dpi_; }
    void close() {
        if (display_ != nullptr) close_(display_);
        display_ = nullptr;
        if (x11_ != nullptr) ::dlclose(x11_);
        x11_ = nullptr;
    }

  private:
    using Close = int (*)(void*);
    void* x11_ = nullptr;
    Close close_ = nullptr;
    void* display_ = nullptr;
    std::optional<float> dpi_;
};

// Pixels per point from a DPI, in quarter steps, 1 … 4.
float pixels_per_point_at(float dpi) {
    return std::clamp(std::round(dpi / 96.0f * 4.0f) / 4.0f, 1.0f, 4.0f);
}

// Pixels per point from the desktop's DPI (`xft`, else the display's), once SDL has the display.
float display_pixels_per_point(std::optional<float> xft) {
    float dpi = xft.value_or(0);
    if (!(dpi > 0) && (SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0 || !(dpi > 0))) return 1;
    return pixels_per_point_at(dpi);
}

// The usable area of the first display (where the window opens centred) in points, less the frame a
// window manager usually puts round a window; none when the display doesn't say.
std::optional<SizePt> usable_area_pt(float ppp) {
    constexpr int kFramePt = 40;  // title bar and borders, which the inner size doesn't count
    SDL_Rect bounds{};
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return std::nullopt;
    const auto points = [ppp](int pixels) {
        return static_cast<int>(std::floor(static_cast<float>(pixels) / ppp));
    };
    return SizePt{points(bounds.w) - 8, points(bounds.h) - kFramePt};
}

std::vector<RendererKind> renderer_order() {
    const char* choice = std::getenv("VESK_RENDERER");
    const std::string_view pick = choice == nullptr ? "" : choice;
    if (pick == "gles") return {RendererKind::Gles};
    if (pick == "vulkan") return {RendererKind::Vulkan};
    return {RendererKind::Vulkan, RendererKind::Gles};
}

void set_icon(SDL_Window* window, std::span<const unsigned char> png) {
    auto image = decode_png(png);
    if (!image) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image->rgba.data(), image->width, image->height,
                                                              32, image->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// The modifier keys of an SDL key event.
Modifiers modifiers(Uint16 mod) {
    return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

// The toolkit's button number of an SDL mouse button; none for buttons it has no place for.
std::optional<int> toolkit_button(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        case SDL_BUTTON_X1:
            return 3;
        case SDL_BUTTON_X2:
            return 4;
        default:
            return std::nullopt;
    }
}

// Queues what an SDL event says about the pointer, the buttons, the wheel, the keys, typed text and the
// focus; positions in points.
void queue_input(InputQueue& queue, const SDL_Event& event, float ppp) {
    const auto at = [ppp](Sint32 x, Sint32 y) {
        return ImVec2(static_cast<float>(x) / ppp, static_cast<float>(y) / ppp);
    };
    switch (event.type) {
        case SDL_MOUSEMOTION:
            queue.push(input::Move{at(event.motion.x, event.motion.y)});
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // The press happened where the event says, wherever the last motion left the pointer.
            queue.push(input::Move{at(event.button.x, event.button.y)});
            if (const auto button = toolkit_button(event.button.button)) {
                queue.push(input::Button{*button, event.type == SDL_MOUSEBUTTONDOWN});
            }
            return;
        case SDL_MOUSEWHEEL: {
            const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            queue.push(input::Wheel{sign * event.wheel.preciseY, sign * event.wheel.preciseX});
            return;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_Keysym& key = event.key.keysym;
            const bool down = event.type == SDL_KEYDOWN;
            queue.push(input::Key{static_cast<int>(key.scancode), down, modifiers(key.mod),
                                  down && key.sym == SDLK_COMMA && (key.mod & KMOD_CTRL) != 0});
            return;
        }
        case SDL_TEXTINPUT:
            queue.push(input::Text{event.text.text});
            return;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_LEAVE:
                    queue.push(input::Leave{});
                    return;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    queue.push(input::Focus{event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED});
                    return;
                default:
                    return;
            }
        default:
            return;
    }
}

// The backend's start of a frame, for the time step and the cursor's shape: the pointer and the buttons it
// reads from SDL's state are put back as the input queue left them.
void backend_new_frame(ImGuiIO& io) {
    const ImVec2 pointer = io.MousePos;
    const auto buttons = std::to_array(io.MouseDown);
    ImGui_ImplSDL2_NewFrame();
    io.MousePos = pointer;
    std::ranges::copy(buttons, io.MouseDown);
}

void draw_with(void* renderer, ImDrawList& list, ImTextureID texture, ImVec2 min, ImVec2 max, ImU32 tint) {
    static_cast<Renderer*>(renderer)->draw_image(list, texture, min, max, tint);
}

// Where helper programs such as the link opener are looked for: PATH, or the usual folders without one.
std::string search_path() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

class LoopShell final : public Shell {
  public:
    LoopShell(SDL_Window* window, float ppp, Uint32 wake_event, bool held_clock)
        : window_(window), ppp_(ppp), wake_event_(wake_event), held_clock_(held_clock) {
        links_.set_waker(waker());
    }

    void request_repaint() override { frames_due = std::max(frames_due, 1); }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        const auto when = Clock::now() + delay;
        if (!deadline || when < *deadline) deadline = when;
    }
    void request_repaint_on_clock(std::chrono::milliseconds delay) override {
        if (!held_clock_) request_repaint_after(delay);
    }
    void request_screenshot(ScreenshotSink sink) override { sinks.push_back(std::move(sink)); }
    float pixels_per_point() const override { return ppp_; }
    bool take_settings_shortcut() override { return std::exchange(settings_shortcut, false); }
    std::function<void()> waker() override {
        const Uint32 type = wake_event_;
        return [type] {
            SDL_Event event{};
            event.type = type;
            SDL_PushEvent(&event);
        };
    }
    void raise_window() override { SDL_RaiseWindow(window_); }
    FontSet& fonts() override { return fonts_; }
    std::vector<float> take_wheel_steps() override { return std::exchange(wheel, {}); }
    void set_cursor(Cursor cursor) override { wanted_cursor = cursor; }
    bool open_url(const std::string& url) override { return links_.open(url); }
    std::vector<LinkFailure> take_link_failures() override { return links_.take_failures(); }
    FileDialogs& file_dialogs() override { return *dialogs_; }
    std::uint64_t x11_window() const override {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
        return static_cast<std::uint64_t>(info.info.x11.window);
    }
    void close_window() override {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    }

    // Shows the shape asked for in the last frame; the toolkit's own shapes while none is asked for.
    void apply_cursor() {
        ImGuiIO& io = ImGui::GetIO();
        if (wanted_cursor == Cursor::Crosshair) {
            if (crosshair_ == nullptr) crosshair_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
            io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
            if (crosshair_ != nullptr && SDL_GetCursor() != crosshair_) SDL_SetCursor(crosshair_);
        } else if ((io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) != 0) {
            io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
        }
        wanted_cursor = Cursor::Default;
    }
    ~LoopShell() override {
        if (crosshair_ != nullptr) SDL_FreeCursor(crosshair_);
    }
    LoopShell(const LoopShell&) = delete;
    LoopShell& operator=(const LoopShell&) = delete;

    std::vector<float> wheel;
    Cursor wanted_cursor = Cursor::Default;

    int frames_due = kFramesAfterEvent;
    std::optional<Clock::time_point> deadline;
    std::vector<ScreenshotSink> sinks;
    bool settings_shortcut = false;

  private:
    SDL_Window* window_;
    std::unique_ptr<FileDialogs> dialogs_ = system_file_dialogs();
    LinkOpener links_{search_path()};
    float ppp_;
    Uint32 wake_event_;
    bool held_clock_;
    FontSet fonts_;
    SDL_Cursor* crosshair_ = nullptr;
};

// SIGTERM, SIGINT and SIGHUP end the program without a question (a logout, `kill` or a closed terminal waits
// on no one): work in flight finishes first (a second signal stops it), the application keeps what it would
// have asked about, then the window closes. A thread of ours waits for them:
// SDL's own handler only sets a flag that its event wait checks before sleeping, so a signal landing between
// the check and the sleep, or on one of the renderer's threads, went unseen until the next event, and an idle
// window never ended.
class QuitSignals {
  public:
    /// Blocks the three signals in this thread and so in every thread started after (the renderer's among
    /// them); call before SDL starts. Child programs get a clean mask where they are spawned.
    QuitSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    }
    /// Starts turning the signals into events of the type `event_type`; once SDL's event queue is up.
    void listen(Uint32 event_type) {
        waiter_ = std::thread([this, event_type] {
            for (;;) {
                int signal = 0;
                if (sigwait(&set_, &signal) != 0) continue;
                if (stopping_.load()) return;
                SDL_Event event{};
                event.type = event_type;
                SDL_PushEvent(&event);
            }
        });
    }
    /// Stops the waiter. The signals stay blocked: one arriving while the program winds down changes nothing.
    ~QuitSignals() {
        if (!waiter_.joinable()) return;
        stopping_.store(true);
        // Blocked in every thread, so it ends nothing: the waiter takes it with sigwait.
        pthread_kill(waiter_.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
        waiter_.join();
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

  private:
    sigset_t set_{};
    std::atomic<bool> stopping_{false};
    std::thread waiter_;
};

// Owns SDL, the toolkit context, the window and the renderer, and takes them down in the right order.
struct Resources {
    bool sdl = false;
    std::unique_ptr<ImFontAtlas> fonts;  // the context's atlas when it was filled before the context was made
    ImGuiContext* imgui = nullptr;
    SDL_Window* window = nullptr;
    std::unique_ptr<Renderer> renderer;

    ~Resources() {
        renderer.reset();
        if (imgui != nullptr) ImGui::DestroyContext(imgui);
        if (fonts) fonts->Locked = false;  // a context unlocks only an atlas of its own at its end
        if (window != nullptr) SDL_DestroyWindow(window);
        if (sdl) SDL_Quit();
    }
};

}  // namespace

StartSizes start_sizes(SizePt wished, SizePt minimum, std::optional<SizePt> usable) {
    const auto fit = [](int wish, int least, std::optional<int> room) {
        wish = std::max(wish, 1);
        least = std::clamp(least, 0, wish);
        if (!room || *room < 1) return std::pair{wish, least};  // a display that gives nonsense
        const int size = std::clamp(*room, 1, wish);
        return std::pair{size, std::min(least, size)};
    };
    const auto [width, least_width] =
        fit(wished.width, minimum.width, usable ? std::optional(usable->width) : std::nullopt);
    const auto [height, least_height] =
        fit(wished.height, minimum.height, usable ? std::optional(usable->height) : std::nullopt);
    return {{width, height}, {least_width, least_height}};
}

unsigned window_flag(RendererKind kind) {
    return kind == RendererKind::Vulkan ? SDL_WINDOW_VULKAN : SDL_WINDOW_OPENGL;
}

namespace {

// A real display or nothing: SDL's off-screen driver would make a window nobody sees. Wayland is tried only
// where a session of it can exist (its library complains on the console otherwise).
void set_sdl_hints(const WindowOptions& options) {
    const bool wayland =
        std::getenv("WAYLAND_DISPLAY") != nullptr && std::getenv("XDG_RUNTIME_DIR") != nullptr;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland ? "x11,wayland" : "x11");
    ::setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 1);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 1);
    SDL_SetHint(SDL_HINT_APP_NAME, options.app_id.c_str());
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A window manager's close (WM_DELETE_WINDOW) is one request: SDL would follow its window event with a
    // quit of its own, which the application would take for the user closing a second time.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
}

void create_toolkit(Resources& res) {
    if (res.imgui != nullptr) return;
    res.imgui = ImGui::CreateContext(res.fonts.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

// The hidden window and its renderer, trying the renderers in order; the reasons of every failure when none
// can be used. `toolkit_ready` makes the toolkit's context once a renderer's GPU side stands.
std::expected<void, std::string> open_window(Resources& res, const WindowOptions& options, float ppp,
                                             const std::function<void()>& toolkit_ready) {
    const StartSizes sizes = start_sizes({options.width_pt, options.height_pt},
                                         {options.min_width_pt, options.min_height_pt}, usable_area_pt(ppp));
    const auto pixels = [ppp](int points) {
        return static_cast<int>(std::lround(static_cast<float>(points) * ppp));
    };

    prepare_gles();
    std::string failures;
    for (RendererKind kind : renderer_order()) {
        const Uint32 flags =
            SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | window_flag(kind);
        SDL_Window* window =
            SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             pixels(sizes.size.width), pixels(sizes.size.height), flags);
        if (window == nullptr) {
            failures += (failures.empty() ? "" : "; ") + std::string(SDL_GetError());
            continue;
        }
        auto made = kind == RendererKind::Vulkan ? make_vulkan(window, toolkit_ready)
                                                 : make_gles(window, toolkit_ready);
        if (made) {
            res.window = window;
            res.renderer = std::move(*made);
            break;
        }
        failures += (failures.empty() ? "" : "; ") + made.error();
        SDL_DestroyWindow(window);
    }
    if (!res.renderer) return std::unexpected("no usable renderer: " + failures);

    SDL_SetWindowMinimumSize(res.window, pixels(sizes.minimum.width), pixels(sizes.minimum.height));
    set_icon(res.window, options.icon_png);
    return {};
}

// The loop over an open window: waits for events, deadlines and wake-ups, and draws the frames they are
// worth.
class Loop {
  public:
    Loop(Resources& res, float ppp, Uint32 wake_event, const TestAids& aids)
        : res_(res),
          ppp_(ppp),
          wake_event_(wake_event),
          trace_to_(aids.trace_to),
          capture_path_(aids.capture_path),
          held_clock_(aids.held_clock),
          shell_(res.window, ppp, wake_event, aids.held_clock) {
        // With VESK_TRACE_ITEMS set as well, the labelled items of the last frame are traced before each
        // idle, so end-to-end tests can check the layout the program really drew.
        trace_items_ = trace_to_ && std::getenv("VESK_TRACE_ITEMS") != nullptr;
        if (trace_items_) layer_.labels = &items_;
        layer_.fonts = &shell_.fonts();
        layer_.renderer = res_.renderer.get();
        layer_.draw_image = &draw_with;
        layer_.shell = &shell_;
        attach(layer_);
    }

    /// `fonts_ahead`, when there is one, holds the fonts begun before the window opened.
    void create_app(const CreateStep& create, std::optional<std::filesystem::path> font_cache,
                    std::unique_ptr<FontsAhead> fonts_ahead) {
        // The baked fonts are kept in the user's cache folder: baking them is a large share of the start.
        shell_.fonts().use_cache(std::move(font_cache));
        shell_.fonts().take_ahead(std::move(fonts_ahead));
        app_ = create(shell_);
        if (shell_.fonts().font(Family::Proportional, 0) == nullptr) shell_.fonts().install(ppp_, {}, {});
    }

    void run() {
        while (!quit_) {
            wait_and_handle();
            if (quit_) break;
            // Told to end: what was typed before the signal is taken in first (a few frames at most), then
            // work in flight finishes (frames as it asks for them), and the application keeps what it would
            // have asked about; the loop ends without a question.
            if (ending_ && (input_.empty() || ending_frames_ >= kEndingFrames)) {
                if (app_->may_end(shell_, end_requests_ > 1)) {
                    app_->keep_unsaved();
                    break;
                }
            } else if (ending_) {
                ++ending_frames_;
                shell_.frames_due = std::max(shell_.frames_due, 1);
            }
            if (shell_.deadline && Clock::now() >= *shell_.deadline) {
                shell_.deadline.reset();
                shell_.frames_due = std::max(shell_.frames_due, 1);
            }
            if (!frame_due()) continue;
            --shell_.frames_due;
            idle_traced_ = false;
            draw_frame();
        }
        app_.reset();
    }

    /// The event a SIGTERM, SIGINT or SIGHUP becomes.
    Uint32 signal_event = static_cast<Uint32>(-1);

    /// The display went away: nothing can be drawn or asked any more. The application keeps what it would
    /// have asked about. Called on the drawing thread, inside the display library's call that found the
    /// connection gone, which never returns to the loop.
    void display_lost() {
        if (app_) app_->keep_unsaved();
    }

  private:
    // With no frame due, traces going idle once and sleeps until an event or the next deadline; then takes
    // every event waiting.
    void wait_and_handle() {
        SDL_Event event;
        if (shell_.frames_due == 0) {
            if (!idle_traced_ && trace_items_) trace_labelled(trace_to_, items_.this_frame());
            if (!idle_traced_) trace(trace_to_, "idle");
            idle_traced_ = true;
            bool got = false;
            if (shell_.deadline) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*shell_.deadline - Clock::now());
                if (left.count() > 0) {
                    got = SDL_WaitEventTimeout(
                              &event, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) != 0;
                }
            } else {
                got = SDL_WaitEvent(&event) != 0;
            }
            if (got) handle(event);
        }
        while (SDL_PollEvent(&event)) handle(event);
    }

    void handle(const SDL_Event& event) {
        idle_traced_ = false;
        if (event.type == wake_event_) {
            shell_.frames_due = std::max(shell_.frames_due, 1);
            return;
        }
        if (event.type == signal_event) {
            ending_ = true;
            ++end_requests_;
            shell_.frames_due = std::max(shell_.frames_due, 1);
            return;
        }
        queue_input(input_, event, ppp_);
        switch (event.type) {
            case SDL_QUIT:
                if (app_->may_close(shell_)) quit_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE && app_->may_close(shell_)) quit_ = true;
                if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) minimised_ = true;
                if (event.window.event == SDL_WINDOWEVENT_RESTORED ||
                    event.window.event == SDL_WINDOWEVENT_SHOWN ||
                    event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    minimised_ = false;
                }
                break;
            default:
                break;
        }
        shell_.frames_due = kFramesAfterEvent;
    }

    // Whether a frame is to be drawn now. A minimised window has no size to lay out in: nothing is drawn
    // until it comes back, and the input waits for it.
    bool frame_due() {
        SDL_GetWindowSize(res_.window, &width_px_, &height_px_);
        if (shown_ && (minimised_ || width_px_ <= 0 || height_px_ <= 0 ||
                       (SDL_GetWindowFlags(res_.window) & SDL_WINDOW_MINIMIZED) != 0)) {
            shell_.frames_due = 0;
            return false;
        }
        return shell_.frames_due != 0;
    }

    void draw_frame() {
        ImGuiIO& io = ImGui::GetIO();
        res_.renderer->upload(layer_.images);
        res_.renderer->new_frame();
        backend_new_frame(io);
        if (held_clock_) io.DeltaTime = kHeldFrameSeconds;
        set_display_size(io);
        // This frame's input; what it leaves of the wheel and the shortcut is dropped with it.
        FrameInput got = input_.apply(io);
        shell_.wheel = std::move(got.wheel_steps);
        shell_.settings_shortcut = got.settings_shortcut;
        route_keys(io);
        if (!input_.empty()) shell_.frames_due = std::max(shell_.frames_due, kFramesAfterEvent);

        ImGui::NewFrame();
        begin_frame();
        app_->logic(shell_);
        app_->ui(shell_);
        end_frame();
        shell_.apply_cursor();
        ImGui::Render();
        capture_when_idle();
        res_.renderer->render(ImGui::GetDrawData(), ImGui::GetStyle().Colors[ImGuiCol_WindowBg],
                              !shell_.sinks.empty());
        hand_out_screenshots();
        res_.renderer->present();
        ++frame_;
        if (!shown_) {
            // Shown only once something is drawn, so the desktop never sees an empty window.
            SDL_ShowWindow(res_.window);
            shown_ = true;
            shell_.frames_due = std::max(shell_.frames_due, kFramesAfterEvent);
        }
        trace(trace_to_, "frame " + std::to_string(frame_));
    }

    // The toolkit works in points; the backend gave window pixels.
    void set_display_size(ImGuiIO& io) const {
        io.DisplaySize = ImVec2(static_cast<float>(width_px_) / ppp_, static_cast<float>(height_px_) / ppp_);
        int drawable_w = 0;
        int drawable_h = 0;
        SDL_GetWindowSizeInPixels(res_.window, &drawable_w, &drawable_h);
        const float scale =
            width_px_ > 0 ? static_cast<float>(drawable_w) / static_cast<float>(width_px_) * ppp_ : ppp_;
        io.DisplayFramebufferScale = ImVec2(scale, scale);
    }

    // For end-to-end tests: the last frame before going idle is read back and written as a PNG.
    void capture_when_idle() {
        if (capture_path_ == nullptr || shell_.frames_due != 0 || shell_.deadline) return;
        shell_.sinks.push_back([capture_path = capture_path_, trace_to = trace_to_](Screenshot shot) {
            if (shot.width > 0 && stbi_write_png(capture_path, shot.width, shot.height, 4, shot.rgba.data(),
                                                 shot.width * 4) != 0) {
                trace(trace_to, "captured");
            }
        });
    }

    void hand_out_screenshots() {
        if (shell_.sinks.empty()) return;
        auto shot = res_.renderer->read_back();
        auto sinks = std::exchange(shell_.sinks, {});
        for (auto& sink : sinks) {
            Screenshot copy = shot ? *shot : Screenshot{};
            copy.pixels_per_point = ppp_;
            sink(std::move(copy));
        }
    }

    Resources& res_;
    float ppp_;
    Uint32 wake_event_;
    std::optional<int> trace_to_;
    const char* capture_path_;
    bool held_clock_;
    LoopShell shell_;
    Context layer_;
    LabelRegistry items_;
    bool trace_items_ = false;
    std::unique_ptr<Application> app_;
    // The toolkit reads input as state when a frame starts: the queue hands it over a frame's worth at a
    // time, and every event waiting in it is worth a frame.
    InputQueue input_;
    bool shown_ = false;
    bool minimised_ = false;
    bool quit_ = false;
    // A SIGTERM, SIGINT or SIGHUP came in; how many, and the frames drawn since, for the input that was
    // waiting.
    static constexpr int kEndingFrames = 30;
    bool ending_ = false;
    int end_requests_ = 0;
    int ending_frames_ = 0;
    bool idle_traced_ = false;
    unsigned long frame_ = 0;
    int width_px_ = 0;
    int height_px_ = 0;
};

// The loop whose application keeps its unsaved edits when the X display goes away (a logout often ends the
// display before any signal comes). Xlib calls its I/O error handler on the thread whose call found the
// connection gone, the drawing thread (no other thread of ours talks to the display through Xlib); it must
// not return, or Xlib ends the process at once with nothing kept.
std::atomic<Loop*> display_loop{nullptr};

int on_display_lost(void* /*display*/) {
    if (Loop* loop = display_loop.exchange(nullptr)) loop->display_lost();
    std::fputs("Error: the connection to the display was lost\n", stderr);
    // The renderer's and the workers' threads still run: no destructors of statics under them.
    std::_Exit(1);
}

// Has Xlib, as SDL loaded it, call `on_display_lost` when the display goes away.
class DisplayLostHandler {
  public:
    explicit DisplayLostHandler(Loop& loop) {
        x11_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (x11_ == nullptr) return;
        set_ = reinterpret_cast<Set>(::dlsym(x11_, "XSetIOErrorHandler"));
        if (set_ == nullptr) return;
        display_loop.store(&loop);
        before_ = set_(&on_display_lost);
    }
    ~DisplayLostHandler() {
        display_loop.store(nullptr);
        if (set_ != nullptr) set_(before_);
        if (x11_ != nullptr) ::dlclose(x11_);
    }
    DisplayLostHandler(const DisplayLostHandler&) = delete;
    DisplayLostHandler& operator=(const DisplayLostHandler&) = delete;

  private:
    using Handler = int (*)(void*);
    using Set = Handler (*)(Handler);
    void* x11_ = nullptr;
    Set set_ = nullptr;
    Handler before_ = nullptr;
};

}  // namespace

std::expected<void, std::string> run_window(const WindowOptions& options, const CreateStep& create) {
    set_sdl_hints(options);
    const TestAids aids = test_aids();
    // Asked before SDL opens the display, so the fonts can be begun while SDL and the renderer start.
    XDpi x_dpi;
    auto font_cache = cache_folder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));

    Resources res;
    QuitSignals quit_signals;
    // Begun after the signals are blocked (its thread must never take one) and ended before the resources
    // are: no toolkit context exists while it runs. The pixels per point are those of Xft.dpi, else the
    // common 1, which the display's own DPI seldom changes; an install for others does the work itself.
    std::unique_ptr<FontsAhead> fonts_ahead;
    if (x_dpi.display() && !options.glyph_ranges.empty()) {
        fonts_ahead = std::make_unique<FontsAhead>(x_dpi.dpi() ? pixels_per_point_at(*x_dpi.dpi()) : 1.0f,
                                                   font_cache, options.handwriting_ttf, options.glyph_ranges);
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return std::unexpected(std::string("can't open a window: ") + SDL_GetError());
    }
    res.sdl = true;
    x_dpi.close();
    const Uint32 wake_event = SDL_RegisterEvents(1);
    const Uint32 signal_event = SDL_RegisterEvents(1);
    quit_signals.listen(signal_event == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_QUIT)
                                                                : signal_event);
    const float ppp = display_pixels_per_point(x_dpi.dpi());
    const auto toolkit_ready = [&res, &fonts_ahead, ppp] {
        if (res.imgui == nullptr && fonts_ahead) res.fonts = fonts_ahead->take_atlas(ppp);
        create_toolkit(res);
    };
    if (auto opened = open_window(res, options, ppp, toolkit_ready); !opened) return opened;
    trace(aids.trace_to, res.renderer->kind() == RendererKind::Vulkan ? "renderer vulkan" : "renderer gles");

    Loop loop(res, ppp, wake_event, aids);
    loop.signal_event = signal_event;
    const DisplayLostHandler display_lost(loop);
    loop.create_app(create, std::move(font_cache), std::move(fonts_ahead));
    loop.run();
    return {};
}

}  // namespace vesk::ui::platform
