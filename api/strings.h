// The text helpers every part of the program shares: UTF-8 checking, trimming, lower-casing and reading
// plain numbers. One copy each, so that two readers never disagree on what counts as blank or valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::api {

/// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// The offset of the first byte that does not start a well-formed UTF-8 sequence; none for valid text.
/// Agrees with `is_valid_utf8`: overlong forms, surrogates and values past U+10FFFF are invalid,
/// noncharacters such as U+FFFE are valid.
[[nodiscard]] std::optional<std::size_t> first_invalid_utf8(std::string_view text);

/// The byte length of the well-formed UTF-8 sequence that starts at byte `i` (1 for ASCII), or 0 when none
/// does, by the rules of `first_invalid_utf8`.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

/// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD: one U+FFFD for each
/// maximal ill-formed part, so a cut three-byte character becomes one.
std::string utf8_lossy(std::string_view text);

/// `text` with each byte that does not start a well-formed UTF-8 sequence replaced by its own U+FFFD,
/// so a cut three-byte character becomes two.
[[nodiscard]] std::string utf8_lossy_per_byte(std::string_view text);

/// The code point of valid UTF-8 text at byte `i`, advancing `i` past it. The lead byte alone decides
/// the length, so ill-formed text gives some value but never reads past the end.
[[nodiscard]] char32_t decode_utf8(std::string_view text, std::size_t& i);

/// Appends `code_point` (at most U+10FFFF) to `out` as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

/// The number of code points in valid UTF-8 text (bytes that are not continuation bytes).
[[nodiscard]] std::size_t code_points(std::string_view text);

/// The byte offset `count` characters on from byte `from` in valid UTF-8 text: each step passes one byte
/// and the continuation bytes after it. The text's size when fewer characters follow.
[[nodiscard]] std::size_t utf8_advance(std::string_view text, std::size_t from, std::size_t count);

/// Byte `i` moved back over continuation bytes to the start of the character it falls in, so that
/// `text.substr(0, result)` never ends inside a character. 0 and offsets at or past the end stay.
[[nodiscard]] std::size_t utf8_floor(std::string_view text, std::size_t i);

/// The length of valid UTF-8 text in UTF-16 code units, as spreadsheet programs count characters.
[[nodiscard]] std::size_t utf16_length(std::string_view text);

/// A path as text for messages, bytes that are not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

/// `text` safe to print on one line of a terminal: control characters (C0 including tab and line ends, DEL,
/// C1) and byte sequences that are not valid UTF-8 each become U+FFFD, so a name from elsewhere can't move
/// the cursor, clear the screen or start a forged line.
std::string printable_text(std::string_view text);

/// How `backslash_escaped` writes a control character that has no letter of its own.
enum class ControlEscape {
    hex4,    ///< \u001F: four upper-case hex digits, as TOML and JSON strings take them
    braced,  ///< \u{1f}: lower-case hex digits in braces, as a debugging print shows them
};

/// `text` with `"` and `\` escaped by a backslash, line feed, carriage return and tab as \n, \r and \t,
/// and every other C0 control character and DEL by its code as `style` says; all other bytes unchanged.
[[nodiscard]] std::string backslash_escaped(std::string_view text, ControlEscape style);

/// The Unicode White_Space characters of ASCII: space, tab, line feed, vertical tab, form feed, carriage
/// return.
inline constexpr std::string_view kAsciiBlanks = " \t\n\v\f\r";

/// The byte length of the Unicode White_Space character that starts at byte `i`, or 0 when none does.
/// Bytes that are not valid UTF-8 are never white space.
[[nodiscard]] std::size_t white_space_length(std::string_view text, std::size_t i);

/// True when `text` is empty or Unicode White_Space only.
[[nodiscard]] bool is_blank(std::string_view text);

/// The text without leading and trailing Unicode White_Space (U+00A0, U+2003, U+3000, ... as well as the
/// ASCII blanks). Bytes that are not valid UTF-8 are never white space.
[[nodiscard]] std::string_view trim_ws(std::string_view text);

/// The text without leading and trailing ASCII blanks only; other white space stays.
[[nodiscard]] std::string_view trim_ascii_ws(std::string_view text);

/// The text without the leading bytes found in `front` and the trailing bytes found in `back`, for
/// protocols that name their own blanks.
[[nodiscard]] std::string_view trim_bytes(std::string_view text, std::string_view front,
                                          std::string_view back);

/// `c` lower-cased when it is an ASCII capital, otherwise unchanged.
[[nodiscard]] constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `text` with its ASCII capitals lower-cased; every other byte unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view text);

/// `c` in capitals when it is an ASCII small letter, otherwise unchanged.
[[nodiscard]] constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// `text` with its ASCII small letters in capitals; every other byte unchanged.
[[nodiscard]] std::string ascii_upper(std::string_view text);

/// Equal byte for byte, ASCII letters compared without regard to case.
[[nodiscard]] bool ascii_iequal(std::string_view a, std::string_view b);

/// True when `text` begins with `prefix`, ASCII letters compared without regard to case.
[[nodiscard]] bool ascii_istarts_with(std::string_view text, std::string_view prefix);

/// True for the ASCII digits 0-9 only, whatever the locale.
[[nodiscard]] constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

/// Full Unicode lower-casing of UTF-8 text (invalid bytes become U+FFFD).
[[nodiscard]] std::string to_lower(std::string_view text);

/// A decimal number exactly as written ("-1.5", ".5", "5.", "1e3", "+2"; no blanks, "." only).
/// A value too small for a double reads as 0; too large, infinite or not a number gives none.
[[nodiscard]] std::optional<double> parse_plain(std::string_view text);

/// The parts one after another with `separator` between them.
[[nodiscard]] std::string joined(const std::vector<std::string>& parts, std::string_view separator);

/// Bytes read as the characters they hold, without a copy.
[[nodiscard]] std::string_view as_chars(std::span<const std::uint8_t> bytes);

}  // namespace vesk::api
