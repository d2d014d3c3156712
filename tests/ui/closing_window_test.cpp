// End to end: the built window program closed while "Save selected" stores many profiles, the way a desktop
// closes it: a window manager's close (WM_DELETE_WINDOW) and a logout's hang-up. Another program holds the
// folder's writer lock meanwhile, so the save is in flight for as long as the test needs it to be.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/bundle.h"
#include "api/profile.h"
#include "api/storage.h"
#include "profiles_fixture.h"
#include "tests/support/forked_holder.h"
#include "tests/support/temp_dir.h"
#include "ui/import_ui.h"
#include "window_fixture.h"

// Last: its macros (None, Status, …) would clash with names of the program.
#include <X11/Xlib.h>

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Program;
using testing::VirtualDisplay;
using ::vesk::test::TempDir;

// Sends a window what a window manager sends when its close button is pressed: a WM_PROTOCOLS client
// message naming WM_DELETE_WINDOW. libX11 is loaded by name, as the program loads it.
bool send_wm_delete(const std::string& display_name, const std::string& window_id) {
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) return false;
    const auto open = reinterpret_cast<decltype(&XOpenDisplay)>(::dlsym(x11, "XOpenDisplay"));
    const auto atom = reinterpret_cast<decltype(&XInternAtom)>(::dlsym(x11, "XInternAtom"));
    const auto send = reinterpret_cast<decltype(&XSendEvent)>(::dlsym(x11, "XSendEvent"));
    const auto sync = reinterpret_cast<decltype(&XSync)>(::dlsym(x11, "XSync"));
    const auto close = reinterpret_cast<decltype(&XCloseDisplay)>(::dlsym(x11, "XCloseDisplay"));
    bool sent = false;
    if (open != nullptr && atom != nullptr && send != nullptr && sync != nullptr && close != nullptr) {
        if (Display* display = open(display_name.c_str())) {
            const Window window = std::stoul(window_id);
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = atom(display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(atom(display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            sent = send(display, window, False, NoEventMask, &event) != 0;
            sync(display, False);
            close(display);
        }
    }
    ::dlclose(x11);
    return sent;
}

// Another program of this user holding the folder's writer lock, from a child process, until let go.
class OtherWriter {
  public:
    explicit OtherWriter(const fs::path& base)
        : child_([lock_file = (base / std::string(api::kLockFileName)).string()] {
              const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0600);
              return static_cast<char>(fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0);
          }) {
        if (child_.reported() != 1) ADD_FAILURE() << "the other writer holds nothing";
    }
    void let_go() { child_.let_go(); }

  private:
    ::vesk::test::ForkedHolder child_;
};

class ClosingWindowTest : public ::testing::Test {
  protected:
    static constexpr std::size_t kProfiles = 6;  // more than a review saves on the drawing thread

    void SetUp() override {
        testing::settings_without_starters(home_.path());
        // The review to save: a zip of many profiles, as a backup brings them.
        std::vector<api::Profile> profiles;
        for (std::size_t i = 0; i < kProfiles; ++i) {
            profiles.push_back(testing::profile_named("Load " + std::to_string(i), i));
        }
        auto zip = api::bundle::export_zip(profiles, api::DisplayUnits{});
        ASSERT_TRUE(zip.has_value()) << zip.error();
        std::ofstream(zip_, std::ios::binary)
            .write(reinterpret_cast<const char*>(zip->data()), static_cast<std::streamsize>(zip->size()));
        std::ofstream(files_.path() / "answers.txt") << zip_.string() << "\n";

        // Where to click, from the same state drawn headless.
        testing::Harness harness;
        auto session = Session::open_in(app_dir::Found{home_.path(), app_dir::kFromLauncher},
                                        "VeskBallisticTest-closing-window");
        ASSERT_TRUE(session.has_value());
        auto app = app::create(std::move(*session), std::vector<std::string>{"p", "--screen", "storage"},
                               harness.shell);
        ASSERT_TRUE(app->session.store);
        const auto* local = api::local_folder_store(*app->session.store);
        folder_ = local->folder();
        base_ = local->base();
        harness.frames(*app, 2);
        import_at_ = testing::middle_of(harness, "⇪ Import .zip");
        harness.shell.dialogs.answers.push_back(std::optional<fs::path>(zip_));
        import_ui::start_zip(app->import, *app, *app, harness.shell);
        ASSERT_TRUE(app->import.zip_read);
        app->import.zip_read->answer.wait();  // the worker's answer, taken by the next frame
        harness.frame(*app);
        ASSERT_TRUE(std::holds_alternative<ImportReview>(app->import.state));
        harness.frames(*app, 2);
        save_at_ = testing::middle_of(harness, "Save selected");
    }

    Program program() const {
        return Program(
            testing::program_env(display_, home_.path(), "gles",
                                 {{"VESK_DIALOG_ANSWERS", (files_.path() / "answers.txt").string()},
                                  {"VESK_TRACE_ITEMS", "1"}}),
            Program::Stderr::discarded);
    }

    /// Starts the program on the Storage pop-up, has another program take the folder's writer lock and
    /// begins "Save selected" of the zip's profiles, which waits for it. The other program is started after
    /// the window's, which so holds none of its pipes.
    void start_saving(Program& running, std::optional<OtherWriter>& other) {
        ASSERT_TRUE(running.start({"--screen", "storage"}));
        ASSERT_TRUE(running.click(import_at_));
        ASSERT_TRUE(shows(running, "Save selected"));
        other.emplace(base_);
        ASSERT_TRUE(running.click(save_at_));
        // The save says why it doesn't move on.
        ASSERT_TRUE(shows(running, "Saving 0 / " + std::to_string(kProfiles) +
                                       " \u2014 waiting for another program using this folder\u2026"));
        ASSERT_TRUE(running.wait_idle());
    }

    /// Reads the trace until a frame drawn holds an item labelled `label`; false when the program ends first.
    static bool shows(Program& running, const std::string& label) {
        while (auto line = running.child().trace_line()) {
            if (line->starts_with("item ") && line->ends_with(" " + label)) return true;
        }
        return false;
    }

    /// The profiles in the folder, read as plain files: the test keeps no store of its own on the folder
    /// the program is writing.
    std::size_t stored() const {
        std::size_t readable = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_, ec)) {
            const std::string name = entry.path().filename().string();
            if (!api::is_profile_file(name)) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const api::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (api::parse_profile(api::ProfileId(name), bytes)) ++readable;
        }
        return readable;
    }

    static bool alive(Program& program) {
        int status = 0;
        return ::waitpid(program.child().pid(), &status, WNOHANG) == 0;
    }

    VirtualDisplay display_{2000, 1200};
    TempDir home_;
    TempDir files_;
    fs::path zip_ = files_.path() / "backup.zip";
    fs::path folder_;
    fs::path base_;
    ImVec2 import_at_;
    ImVec2 save_at_;
};

// One press of the close button during the save asks once; the window and the work stay until answered, and
// every profile is stored once the other writer is done. SDL turns the one close into a window event and a
// quit: they are one request, not the user asking again.
TEST_F(ClosingWindowTest, TheCloseButtonDuringASaveAsksOnceAndLosesNoProfile) {
    std::optional<OtherWriter> other;
    Program window = program();
    start_saving(window, other);

    ASSERT_TRUE(send_wm_delete(display_.name(), window.id()));
    ASSERT_TRUE(shows(window, "Saving 0 / " + std::to_string(kProfiles) + " \u2014 stop and close?"))
        << "the window closed without asking";
    other.reset();
    ASSERT_TRUE(window.until([&] { return stored() == kProfiles || !alive(window); }));
    EXPECT_EQ(stored(), kProfiles);
    EXPECT_TRUE(alive(window)) << "closed while saving";

    // With nothing left to do, the close button closes.
    ASSERT_TRUE(send_wm_delete(display_.name(), window.id()));
    EXPECT_EQ(window.child().wait_for_end(), 0);
}

// A logout's hang-up during the save lets the save finish, says so, then ends the program without a question.
TEST_F(ClosingWindowTest, AHangupDuringASaveFinishesItThenEnds) {
    std::optional<OtherWriter> other;
    Program window = program();
    start_saving(window, other);

    ::kill(window.child().pid(), SIGHUP);
    ASSERT_TRUE(
        shows(window, "Saving 0 / " + std::to_string(kProfiles) + " \u2014 finishing before closing\u2026"))
        << "ended without finishing";
    other.reset();
    EXPECT_EQ(window.child().wait_for_end(), 0);
    EXPECT_EQ(stored(), kProfiles);
}

}  // namespace
}  // namespace vesk::ui
