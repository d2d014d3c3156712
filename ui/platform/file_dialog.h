// The system's file dialogs: open a file, save a file, pick a folder. Each call waits for the user. The
// desktop portal answers where one runs, else zenity or kdialog; tests use the scripted dialogs.
#pragma once

#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    [[nodiscard]] virtual DialogAnswer open_file(const OpenFileRequest& request) = 0;
    [[nodiscard]] virtual DialogAnswer save_file(const SaveFileRequest& request) = 0;
    [[nodiscard]] virtual DialogAnswer pick_folder(const FolderRequest& request) = 0;
};

/// Dialogs that give queued answers and record what was asked: for tests. With no answer queued a dialog
/// is cancelled.
class ScriptedFileDialogs final : public FileDialogs {
  public:
    struct Asked {
        enum class Kind { Open, Save, Folder } kind;
        std::string title;
        std::vector<FileFilter> filters;
        std::string suggested_name;          // save
        std::filesystem::path start_folder;  // folder
    };

    DialogAnswer open_file(const OpenFileRequest& request) override {
        asked.push_back({Asked::Kind::Open, request.title, request.filters, {}, {}});
        return next();
    }
    DialogAnswer save_file(const SaveFileRequest& request) override {
        asked.push_back({Asked::Kind::Save, request.title, request.filters, request.suggested_name, {}});
        return next();
    }
    DialogAnswer pick_folder(const FolderRequest& request) override {
        asked.push_back({Asked::Kind::Folder, request.title, {}, {}, request.start_folder});
        return next();
    }

    std::deque<DialogAnswer> answers;
    std::vector<Asked> asked;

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

/// The portal when it answers, else zenity, else kdialog, chosen at each call; with an answers file, its
/// lines in order (an empty line: cancelled; past the last line: cancelled).
[[nodiscard]] std::unique_ptr<FileDialogs> desktop_file_dialogs(DesktopTools tools);

/// The dialogs of this desktop: the portal over D-Bus, else zenity, else kdialog, chosen at each call.
/// When VESK_DIALOG_ANSWERS names a file, its lines are the answers instead, one per dialog in order (an
/// empty line: cancelled): the end-to-end tests drive the program that way.
[[nodiscard]] std::unique_ptr<FileDialogs> system_file_dialogs();

}  // namespace vesk::ui::platform
