// The system's file dialogs: open a file, save a file, pick a folder. A dialog is shown from a thread of its
// own, so the window keeps drawing while the user chooses; the drawing thread takes the answer when it
// comes, or ends the dialog. The desktop portal answers where one runs, else zenity or kdialog; tests use
// the scripted dialogs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::ui::platform {

/// One filter of a dialog: its name and the extensions it shows (lower case, without the dot). No
/// extensions: every file.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
};

struct SaveFileRequest {
    std::string title;
    std::string suggested_name;
    std::vector<FileFilter> filters;
};

struct FolderRequest {
    std::string title;
    std::filesystem::path start_folder;  // empty: the dialog's own choice
};

/// What the user chose: a path, or none when the dialog was cancelled. The error, in English and ready for
/// the status line, when no dialog could be shown at all.
using DialogAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;

/// Any of the three dialogs.
using DialogRequest = std::variant<OpenFileRequest, SaveFileRequest, FolderRequest>;

/// The window a dialog belongs to, so that the desktop keeps the dialog over it: its X11 id, 0 when the
/// window has none (another display system, or no window).
struct DialogParent {
    std::uint64_t x11_window = 0;
};

/// Between the thread that shows a dialog and the drawing thread: the answer one way, the wish to end the
/// dialog the other way. Thread-safe.
class DialogChannel {
  public:
    DialogChannel();
    ~DialogChannel();
    DialogChannel(const DialogChannel&) = delete;
    DialogChannel& operator=(const DialogChannel&) = delete;

    /// The dialog's side: gives the answer once (later ones are dropped) and calls the waker, unless the
    /// dialog was ended from the drawing side.
    void give(DialogAnswer answer);
    /// Whether the drawing side wants the dialog ended.
    [[nodiscard]] bool stopped() const;
    /// A descriptor that becomes readable once the dialog is to end: for poll() next to the dialog's own.
    [[nodiscard]] int stop_fd() const { return stop_fd_; }

    /// The drawing side: the call made after the answer is given (from the dialog's thread).
    void set_waker(std::function<void()> wake);
    /// The answer, once given; taken once.
    [[nodiscard]] std::optional<DialogAnswer> take();
    /// Waits until the answer is given and takes it.
    [[nodiscard]] DialogAnswer wait();
    /// Asks the dialog to end; no waker is called afterwards.
    void stop();
    /// Whether the answer was given (taken or not).
    [[nodiscard]] bool answered() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable given_;
    std::optional<DialogAnswer> answer_;
    bool answered_ = false;
    bool stopped_ = false;
    std::function<void()> wake_;
    int stop_fd_ = -1;
};

/// A dialog that was shown: its answer comes later, or at once. Dropping it ends a dialog still open.
class PendingDialog {
  public:
    explicit PendingDialog(std::shared_ptr<DialogChannel> channel) : channel_(std::move(channel)) {}
    ~PendingDialog() {
        if (channel_) channel_->stop();
    }
    PendingDialog(PendingDialog&&) noexcept = default;
    PendingDialog& operator=(PendingDialog&& other) noexcept {
        if (this != &other) {
            if (channel_) channel_->stop();
            channel_ = std::move(other.channel_);
        }
        return *this;
    }
    PendingDialog(const PendingDialog&) = delete;
    PendingDialog& operator=(const PendingDialog&) = delete;
    /// A dialog answered already.
    [[nodiscard]] static PendingDialog answered(DialogAnswer answer);

    /// The answer when it has come (without waiting); taken once.
    [[nodiscard]] std::optional<DialogAnswer> take() { return channel_->take(); }
    /// Waits for the answer: for programs and tests without a window to keep drawing.
    [[nodiscard]] DialogAnswer wait() { return channel_->wait(); }
    /// Ends the dialog: the portal's request is closed, a dialog program is ended. Its answer is dropped.
    void cancel() { channel_->stop(); }
    [[nodiscard]] DialogChannel& channel() { return *channel_; }

  private:
    std::shared_ptr<DialogChannel> channel_;
};

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    /// Shows the dialog over `parent` and returns without waiting for the user; `wake` (may be empty) is
    /// called from another thread once the answer has come.
    [[nodiscard]] virtual PendingDialog show(const DialogRequest& request, const DialogParent& parent,
                                             std::function<void()> wake) = 0;

    // The dialogs shown without a parent, waiting for the answer.
    [[nodiscard]] DialogAnswer open_file(const OpenFileRequest& request) {
        return show(request, {}, {}).wait();
    }
    [[nodiscard]] DialogAnswer save_file(const SaveFileRequest& request) {
        return show(request, {}, {}).wait();
    }
    [[nodiscard]] DialogAnswer pick_folder(const FolderRequest& request) {
        return show(request, {}, {}).wait();
    }
};

/// Dialogs that give queued answers and record what was asked: for tests. With no answer queued a dialog
/// is cancelled. While `hold` is set a dialog is not answered until the test gives its answer with
/// `release` (or it is cancelled).
class ScriptedFileDialogs final : public FileDialogs {
  public:
    struct Asked {
        enum class Kind { Open, Save, Folder } kind;
        std::string title;
        std::vector<FileFilter> filters;
        std::string suggested_name;          // save
        std::filesystem::path start_folder;  // folder
        DialogParent parent;
    };

    PendingDialog show(const DialogRequest& request, const DialogParent& parent,
                       std::function<void()> wake) override {
        if (const auto* open = std::get_if<OpenFileRequest>(&request)) {
            asked.push_back({Asked::Kind::Open, open->title, open->filters, {}, {}, parent});
        } else if (const auto* save = std::get_if<SaveFileRequest>(&request)) {
            asked.push_back(
                {Asked::Kind::Save, save->title, save->filters, save->suggested_name, {}, parent});
        } else if (const auto* folder = std::get_if<FolderRequest>(&request)) {
            asked.push_back({Asked::Kind::Folder, folder->title, {}, {}, folder->start_folder, parent});
        }
        if (!hold) return PendingDialog::answered(next());
        held = std::make_shared<DialogChannel>();
        held->set_waker(std::move(wake));
        return PendingDialog(held);
    }

    /// Answers the held dialog with the next queued answer (cancelled when none is queued).
    void release() {
        if (held) held->give(next());
    }

    std::deque<DialogAnswer> answers;
    std::vector<Asked> asked;
    bool hold = false;
    /// The last dialog shown while `hold` was set.
    std::shared_ptr<DialogChannel> held;

  private:
    DialogAnswer next() {
        if (answers.empty()) return std::optional<std::filesystem::path>();
        DialogAnswer answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

/// The text shown when this desktop has no file dialog at all.
inline constexpr std::string_view kNoDialog =
    "No file dialog is available here: install zenity or kdialog, or run a desktop portal.";

/// Where the desktop's dialogs are looked for.
struct DesktopTools {
    std::string bus_address;                            // the session bus; empty: no portal
    std::string search_path;                            // PATH, for zenity and kdialog
    std::optional<std::filesystem::path> answers_file;  // scripted answers instead of dialogs
};

/// The portal when it answers, else zenity, else kdialog, chosen at each call and shown from a thread of
/// its own; with an answers file, its lines in order, answered at once (an empty line: cancelled; past the
/// last line: cancelled).
[[nodiscard]] std::unique_ptr<FileDialogs> desktop_file_dialogs(DesktopTools tools);

/// The dialogs of this desktop: the portal over D-Bus, else zenity, else kdialog, chosen at each call.
/// When VESK_DIALOG_ANSWERS names a file, its lines are the answers instead, one per dialog in order (an
/// empty line: cancelled): the end-to-end tests drive the program that way.
[[nodiscard]] std::unique_ptr<FileDialogs> system_file_dialogs();

}  // namespace vesk::ui::platform
