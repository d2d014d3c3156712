// The unsaved edits of the Set form kept when the program is told to end (SIGTERM, SIGINT) without a
// question, and given back on the next start.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/form.h"
#include "api/storage.h"

namespace vesk::ui::recovery {

/// The file in the app folder that holds the kept edits.
inline constexpr std::string_view kFileName = "vesk-ballistic-unsaved.json";
/// The most a kept file may hold; a larger one is not read.
inline constexpr std::size_t kMaxBytes = 4u * 1'048'576u;

/// What was on the Set form: its texts and choices, and the stored profile they are edits of (none for a
/// new profile).
struct Kept {
    std::optional<api::ProfileId> id;
    api::ProfileForm form;
};

/// The form as the kept file's text, and back; none for a text that is no kept form.
[[nodiscard]] std::string to_text(const Kept& kept);
[[nodiscard]] std::optional<Kept> from_text(std::string_view text);

/// Writes the file into `folder` whole (a temporary file renamed over it); the error's text on failure.
[[nodiscard]] std::expected<void, std::string> keep(const std::filesystem::path& folder, const Kept& kept);
/// Reads the kept file of `folder` and removes it: none when there is none or it can't be read (a damaged
/// one is removed too, so it is offered once).
[[nodiscard]] std::optional<Kept> take(const std::filesystem::path& folder);

}  // namespace vesk::ui::recovery
