// Small UTF-8 text helpers shared by the readers and writers of files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::api {

/// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

/// A path as text for messages, bytes that are not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

/// `text` safe to print on one line of a terminal: control characters (C0 including tab and line ends, DEL,
/// C1) and byte sequences that are not valid UTF-8 each become U+FFFD, so a name from elsewhere can't move
/// the cursor, clear the screen or start a forged line.
std::string printable_text(std::string_view text);

}  // namespace vesk::api
