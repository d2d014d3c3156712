// The small text file of screen state kept beside the settings: "vesk-ballistic-ui.txt", lines "key = value".
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::ui::ui_state {

inline constexpr std::string_view kFileName = "vesk-ballistic-ui.txt";
/// A few lines of screen state; a larger file is not read.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 10;

/// Whether the Set screen's profile block is folded; no when the file is missing, unreadable, not a regular
/// file, larger than the cap or not UTF-8.
[[nodiscard]] bool profile_folded(const std::filesystem::path& app_folder);

/// Keeps every other line of a readable file and puts "profile_folded = {value}" last. The file is replaced
/// whole (a temporary file renamed over it), so a failed write leaves the old file. Gives the system's error
/// text on failure.
[[nodiscard]] std::expected<void, std::string> write(const std::filesystem::path& app_folder,
                                                     std::string_view value);

}  // namespace vesk::ui::ui_state
