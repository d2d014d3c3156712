// The small text file of screen state kept beside the settings: "vesk-ballistic-ui.txt", lines "key = value".
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::ui::ui_state {

inline constexpr std::string_view kFileName = "vesk-ballistic-ui.txt";

/// Whether the Set screen's profile block is folded; no when the file is missing, unreadable or not UTF-8.
[[nodiscard]] bool profile_folded(const std::filesystem::path& app_folder);

/// Keeps every other line and puts "profile_folded = {value}" last. The file is replaced whole (a temporary
/// file renamed over it), so a failed write leaves the old file. Gives the system's error text on failure.
[[nodiscard]] std::expected<void, std::string> write(const std::filesystem::path& app_folder,
                                                     std::string_view value);

}  // namespace vesk::ui::ui_state
