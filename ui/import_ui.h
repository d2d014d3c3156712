// The import section of the Profiles pop-up: profile files read at once, other files converted into
// profiles by the conversion service on a worker, a review of what came back, and the zip export and
// import of profiles.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "api/import/import.h"
#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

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

namespace import_ui {

/// Largest profile file (".xlsx", ".json") read here before it would go to the conversion service.
inline constexpr std::size_t kMaxProfileFileBytes = 16u * 1'048'576u;

/// Starts importing a file (from the file dialog or the command line): a profile file goes to the review at
/// once, any other file to the conversion service on a worker.
void start_file(App& app, const std::filesystem::path& path);

/// Collects a finished conversion and draws the section. Called only by the Profiles pop-up, so a
/// conversion that finishes while the pop-up is closed waits until it opens again.
void show(App& app, platform::Shell& shell);

/// Takes a finished conversion, if any, into the review (the first step of `show`).
void collect(App& app, platform::Shell& shell);

/// "Save selected": stores the ticked profiles of the review under free names. Profiles that could not be
/// saved stay in the review.
void save_selected(App& app);
/// "Discard": drops the review.
void discard(App& app);

/// Asks for a zip and puts its profiles into the review (`read_zip_file`, once the dialog has answered).
void start_zip(App& app, platform::Shell& shell);
/// Puts the profiles of the zip at `path` into the review.
void read_zip_file(App& app, const std::filesystem::path& path);
/// Writes every readable listed profile into a zip file that the user names (`write_zip_file`, once the
/// dialog has answered).
void export_zip(App& app, platform::Shell& shell);
/// Writes every readable listed profile into a zip at `path`, whole or not at all.
void write_zip_file(App& app, const std::filesystem::path& path);

}  // namespace import_ui
}  // namespace vesk::ui
