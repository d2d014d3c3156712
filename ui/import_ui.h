// The import section of the Profiles pop-up: files converted into profiles.
#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "api/import/import.h"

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

/// Starts importing a file (from the file dialog or the command line).
void start_file(App& app, const std::filesystem::path& path);

}  // namespace import_ui
}  // namespace vesk::ui
