// The import section of the Profiles pop-up: profile files read at once, other files converted into
// profiles by the conversion service on a worker, a review of what came back, and the zip export and
// import of profiles.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "api/bundle.h"
#include "api/import/import.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"

namespace vesk::ui {

struct ImportIdle {};

struct ImportReading {
    std::future<std::expected<api::import::Conversion, api::import::ImportError>> result;
    std::string file_name;
};

struct ImportReview {
    std::string file_name;
    api::import::Conversion conversion;
    std::vector<bool> ticks;  // one per profile
};

using ImportState = std::variant<ImportIdle, ImportReading, ImportReview>;

/// What a zip read's worker answers: the profiles for the review, or the whole status line of its failure.
using ZipAnswer = std::expected<api::import::Conversion, std::string>;

/// What the drawing thread and a zip read's worker share; the worker owns its own reference, so the read
/// can be given up at any time.
struct ZipShared {
    /// Entries taken so far, of how many; 0 of 0 until the archive's directory is read.
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    /// Set when nobody waits for the answer any more: the worker stops at its next entry.
    std::atomic<bool> abandoned{false};
    /// Set when the user stops work whose answer is still wanted (a save tells what it stored).
    std::atomic<bool> stop{false};
    /// Set while the worker waits for another program to finish writing the folder.
    std::atomic<bool> waiting_for_lock{false};
    /// Held while the worker wakes the window, so that no waker runs once the read is given up (the window
    /// may be going away).
    std::mutex wake_lock;
    std::function<void()> wake;
};

/// What a zip export's worker answers: the whole status line, and whether it tells an error.
struct ExportAnswer {
    std::string text;
    bool error = false;
};

/// A zip being read or written on a worker. Dropping it gives the work up: the worker stops at its next
/// entry and its answer is lost.
template <class Answer>
struct ZipJob {
    std::string file_name;
    std::future<Answer> answer;
    std::shared_ptr<ZipShared> shared;

    ZipJob(std::string name, std::future<Answer> channel, std::shared_ptr<ZipShared> with)
        : file_name(std::move(name)), answer(std::move(channel)), shared(std::move(with)) {}
    ZipJob(ZipJob&&) noexcept = default;
    ZipJob& operator=(ZipJob&& other) noexcept {
        if (this != &other) {
            give_up();
            file_name = std::move(other.file_name);
            answer = std::move(other.answer);
            shared = std::move(other.shared);
        }
        return *this;
    }
    ZipJob(const ZipJob&) = delete;
    ZipJob& operator=(const ZipJob&) = delete;
    ~ZipJob() { give_up(); }

  private:
    void give_up() noexcept {
        if (!shared) return;
        shared->abandoned = true;
        const std::lock_guard<std::mutex> held(shared->wake_lock);
        shared->wake = nullptr;
    }
};

using ZipRead = ZipJob<ZipAnswer>;
using ZipWrite = ZipJob<ExportAnswer>;

/// What a picked file's worker answers: the file's profile, or none when it isn't a readable profile file
/// (it then goes on to the conversion service).
struct FileAnswer {
    std::filesystem::path path;
    std::optional<api::Profile> profile;
};
using FileRead = ZipJob<FileAnswer>;

/// What a review save's worker answers, one entry per review row: the stored profile's name, the failure's
/// text, or nothing for a row that was not ticked or not reached before the save was stopped.
struct SaveAnswer {
    std::vector<std::optional<std::expected<std::string, std::string>>> rows;
    bool stopped = false;
};

/// A review being saved on a worker, which owns a store of its own on the same folder. The review stays
/// here, so that whatever was not stored goes back to it.
struct ReviewSave {
    ImportReview review;
    ZipJob<SaveAnswer> job;
};

/// What the import section keeps between frames: the file being imported and the workers of the section.
struct ImportSection {
    ImportState state;
    /// A zip being read for the review; given up when dropped.
    std::optional<ZipRead> zip_read;
    /// A zip being written by "Export .zip"; given up when dropped.
    std::optional<ZipWrite> zip_write;
    /// Where an export asked for while the listing was being read goes, once the listing is in.
    std::optional<std::filesystem::path> export_waiting;
    /// A large picked profile file being read for the review; given up when dropped.
    std::optional<FileRead> file_read;
    /// The review being saved on a worker; stopped when dropped.
    std::optional<ReviewSave> review_save;
    /// The window closes once the running work has stopped: what wasn't saved is told by name, since no
    /// review is left to hold it.
    bool closing = false;
};

namespace import_ui {

/// Largest profile file (".xlsx", ".json") read here before it would go to the conversion service.
inline constexpr std::size_t kMaxProfileFileBytes = 16u * 1'048'576u;

/// Profile files up to this size are read at once on the drawing thread: that costs less than a frame.
/// Larger ones, up to `kMaxProfileFileBytes`, are read on a worker.
inline constexpr std::size_t kReadFileAtOnce = 256u * 1024u;

/// Reviews with at most this many ticked profiles are saved at once on the drawing thread; more are saved on
/// a worker.
inline constexpr std::size_t kSaveAtOnce = 4;

/// How picked files are read and reviews saved; tests use the workers for small ones and hold them there.
struct Tuning {
    std::size_t read_at_once = kReadFileAtOnce;
    /// Called on the worker before the file is read.
    std::function<void()> before_read;
    std::size_t save_at_once = kSaveAtOnce;
    /// Called on the worker before each ticked profile is saved, with the number saved so far.
    std::function<void(std::size_t)> before_save;
    /// What one exported zip holds at most: the import's limits.
    api::bundle::ZipLimits zip_limits;
};
void set_tuning(Tuning tuning);

/// Starts importing a file (from the file dialog or the command line): a small profile file goes to the
/// review at once, a larger one is read on a worker first (`take_file`), any other file goes to the
/// conversion service on a worker. `wake`, when given, is called by a reading worker once it has answered.
void start_file(ImportSection& section, Workspace& work, ScreenOps& ops, const std::filesystem::path& path,
                std::function<void()> wake = {});
/// Takes a finished read of a picked file into the review, or on to the conversion service; called every
/// frame, whatever is shown.
void take_file(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// Draws the running file read's progress line and its "Cancel", which gives the read up.
void file_progress(ImportSection& section, Workspace& work, ScreenOps& ops);
/// Gives the running file read up.
void cancel_file(ImportSection& section, Workspace& work, ScreenOps& ops);

/// Collects a finished conversion and draws the section. Called only by the Profiles pop-up, so a
/// conversion that finishes while the pop-up is closed waits until it opens again.
void show(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell);

/// Takes a finished conversion, if any, into the review (the first step of `show`).
void collect(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell);

/// "Save selected": stores the ticked profiles of the review under free names, on a worker when they are
/// many (`take_save`). Profiles that could not be saved stay in the review.
void save_selected(ImportSection& section, Workspace& work, ScreenOps& ops);
/// Takes a finished review save: what was stored leaves the review, the listing is read again and the
/// status tells both; called every frame, whatever is shown.
void take_save(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// Draws the running save's progress line and its "Cancel", which stops it before its next profile.
void save_progress(ImportSection& section, Workspace& work, ScreenOps& ops);
/// Stops the running save before its next profile; what was stored stays stored.
void cancel_save(ImportSection& section, Workspace& work, ScreenOps& ops);
/// "Discard": drops the review.
void discard(ImportSection& section, Workspace& work, ScreenOps& ops);

/// Whether a worker of the section saves, reads or writes profiles now.
[[nodiscard]] bool working(const ImportSection& section);
/// The running work as the question on closing names it: "Saving 44 / 200", "Writing a.zip… 3 / 10" or
/// "Reading a.zip…"; empty when nothing runs.
[[nodiscard]] std::string work_line(const ImportSection& section);
/// Stops the running work because the window closes: a save stops before its next profile (what it stored
/// stays stored, and once it has stopped the status names what it didn't store), a read or an export is
/// given up.
void stop_for_close(ImportSection& section, Workspace& work, ScreenOps& ops);
/// Waits until every worker started here has ended; their work must have been given up or stopped first
/// (they end at their next profile). Called as the window goes, before anything they read is destroyed.
void wait_for_workers();

/// Asks for a zip and puts its profiles into the review (`read_zip_file`, once the dialog has answered).
void start_zip(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// Starts reading the zip at `path` on a worker, which calls `wake` once it has answered; a read already
/// running is given up. `before_entry`, when given, is called on the worker before each entry is taken,
/// with the number taken so far (tests hold the worker there).
void read_zip_file(ImportSection& section, Workspace& work, ScreenOps& ops, const std::filesystem::path& path,
                   std::function<void()> wake, std::function<void(std::size_t)> before_entry = {});
/// Takes a finished zip read into the review, or its failure into the status; called every frame,
/// whatever is shown.
void take_zip(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// Draws the running zip read's progress line and its "Cancel", which gives the read up.
void zip_progress(ImportSection& section, Workspace& work, ScreenOps& ops);
/// Gives the running zip read up.
void cancel_zip(ImportSection& section, Workspace& work, ScreenOps& ops);
/// Writes every readable listed profile into a zip file that the user names (`write_zip_file`, once the
/// dialog has answered). While the listing is being read the export waits for it, so that it holds what the
/// folder holds.
void export_zip(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// Starts writing every readable listed profile into a zip at `path`, whole or not at all, on a worker that
/// calls `wake` once it has answered; an export already running is given up. `before_entry`, when given,
/// is called on the worker before each workbook is written, with the number written so far.
void write_zip_file(ImportSection& section, Workspace& work, ScreenOps& ops,
                    const std::filesystem::path& path, std::function<void()> wake = {},
                    std::function<void(std::size_t)> before_entry = {});
/// Starts an export that waited for the listing once the listing is in, and takes a finished export's answer
/// into the status; called every frame, whatever is shown.
void take_zip_write(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell);
/// Draws the running export's progress line (the listing's while the export waits for it) and its "Cancel",
/// which gives the export up.
void zip_write_progress(ImportSection& section, Workspace& work, ScreenOps& ops);
/// Gives the running export up; a zip already being renamed into place is still written whole.
void cancel_zip_write(ImportSection& section, Workspace& work, ScreenOps& ops);

}  // namespace import_ui
}  // namespace vesk::ui
