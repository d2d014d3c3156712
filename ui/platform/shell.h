// What the window loop offers the application: the per-frame services and the application interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk::ui::platform {

class FontSet;
class FileDialogs;

/// A picture of the window as drawn: RGBA rows from the top, in pixels.
struct Screenshot {
    int width = 0;
    int height = 0;
    float pixels_per_point = 1;
    std::vector<std::uint8_t> rgba;
};

/// Receives one screenshot; called on the GUI thread.
using ScreenshotSink = std::function<void(Screenshot)>;

/// The pointer's shape over the window.
enum class Cursor { Default, Crosshair };

/// Why an address given to `Shell::open_url` wasn't opened.
enum class LinkProblem { NoOpener, OpenerFailed };
struct LinkFailure {
    std::string url;
    LinkProblem problem = LinkProblem::OpenerFailed;
    bool operator==(const LinkFailure&) const = default;
};

/// The window loop's services during a frame. The headless harness of the tests has its own.
class Shell {
  public:
    virtual ~Shell() = default;

    /// Draws another frame soon.
    virtual void request_repaint() = 0;
    /// Draws another frame after `delay` at the latest, by the wall clock: for looking again at work outside
    /// the frame (a worker, a child program).
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
    /// Draws another frame once the program's clock (the toolkit's time) has moved on by `delay`: for what
    /// shows for a limited time or after a delay (status boxes, toasts, hover texts). A held clock asks for
    /// no frame: its time moves only with the frames drawn for other reasons.
    virtual void request_repaint_on_clock(std::chrono::milliseconds delay) { request_repaint_after(delay); }
    /// Reads back the next drawn frame and hands it to `sink`.
    virtual void request_screenshot(ScreenshotSink sink) = 0;
    /// Physical pixels per point.
    [[nodiscard]] virtual float pixels_per_point() const = 0;
    /// Whether Ctrl+Comma was pressed in this frame's input; taking it consumes it.
    [[nodiscard]] virtual bool take_settings_shortcut() = 0;
    /// A thread-safe call that makes the loop draw a frame; for worker threads that finished.
    [[nodiscard]] virtual std::function<void()> waker() = 0;
    /// Brings the window to the front.
    virtual void raise_window() = 0;
    /// The fonts of the window, installed by the creation step.
    [[nodiscard]] virtual FontSet& fonts() = 0;
    /// This frame's wheel steps, one entry per wheel event (up positive, fractions from touchpads kept);
    /// taking them empties the list. Steps no one takes in their frame are dropped with it, never kept for a
    /// later frame. The toolkit's own wheel input of the frame is their sum.
    [[nodiscard]] virtual std::vector<float> take_wheel_steps() = 0;
    /// The pointer's shape for this frame (the toolkit's shapes when Default).
    virtual void set_cursor(Cursor cursor) = 0;
    /// Opens a web address in the user's browser; false when that can't be started.
    virtual bool open_url(const std::string& url) = 0;
    /// The addresses given to `open_url` that weren't opened since the last call: no opener could be
    /// started, or it ended with a failure. The loop draws a frame when one comes in.
    [[nodiscard]] virtual std::vector<LinkFailure> take_link_failures() { return {}; }
    /// The system's file dialogs (shown without waiting for the user).
    [[nodiscard]] virtual FileDialogs& file_dialogs() = 0;
    /// The window's X11 id, which the dialogs of other programs take as their parent; 0 when the window
    /// has none (another display system, or no window).
    [[nodiscard]] virtual std::uint64_t x11_window() const { return 0; }
    /// Closes the window as the user's own close would, asking `Application::may_close` again.
    virtual void close_window() = 0;
};

/// The application that the loop runs: a logic step, then a drawing step, every frame.
class Application {
  public:
    virtual ~Application() = default;
    virtual void logic(Shell& shell) = 0;
    virtual void ui(Shell& shell) = 0;
    /// Asked when the user closes the window: false keeps it open (the application may ask the user first and
    /// close it later with `Shell::close_window`).
    [[nodiscard]] virtual bool may_close(Shell& shell) {
        (void)shell;
        return true;
    }
    /// Asked when the program is told to end (SIGTERM, SIGINT, SIGHUP), and again at every pass of the loop
    /// until it answers true: false while work in flight finishes first (the application shows that it
    /// does). `again` is true once the program was told to end more than once: the work is then stopped,
    /// and the answer is true once it has. Nothing here may wait on the user.
    [[nodiscard]] virtual bool may_end(Shell& shell, bool again) {
        (void)shell;
        (void)again;
        return true;
    }
    /// Called when the program ends without asking (told to, or its display gone): keep what `may_close`
    /// would have asked about. It must not wait on the user or on the network, nor draw.
    virtual void keep_unsaved() {}
};

/// Run once by the loop when the window and the toolkit context exist.
using CreateStep = std::function<std::unique_ptr<Application>(Shell&)>;

}  // namespace vesk::ui::platform
