// Which characters a stored text may hold. Control characters other than tab and the two line ends are
// refused wherever a text enters a profile or a bullet model: a NUL would cut the text short in a workbook,
// and escape sequences would reach the screen of whoever lists the profiles.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vesk::api {

/// The first character of `text` that a stored text may not hold, as its code point: C0 controls other than
/// tab, line feed and carriage return, DEL, and C1 controls (U+0080–U+009F); none when the text is clean.
[[nodiscard]] constexpr std::optional<char32_t> control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return b;
        if (b == 0x7F) return b;
        // A C1 control is U+0080–U+009F, in UTF-8 the lead byte C2 and a second byte 80–9F (which is the
        // code point itself).
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return next;
        }
    }
    return std::nullopt;
}

}  // namespace vesk::api
