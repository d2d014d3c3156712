#include "api/strings.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace vesk::api {

namespace {

// The code point at byte `i`, advancing `i`; negative for an ill-formed sequence.
UChar32 next_code_point(std::string_view text, int32_t& i) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return c;
}

bool fits_icu(std::string_view text) {
    return text.size() < static_cast<size_t>(INT32_MAX);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    if (!fits_icu(text)) return false;
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
        if (next_code_point(text, i) < 0) return false;
    }
    return true;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Copies `text`, writing U+FFFD in place of each ill-formed sequence and of each code point `replace` picks.
template <typename Replace>
std::string with_replacements(std::string_view text, Replace replace) {
    if (!fits_icu(text)) return std::string(kReplacement);
    std::string out;
    out.reserve(text.size() + 8);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        const bool ill_formed = c == 0xFFFD && !(i - start == 3 && text.compare(static_cast<size_t>(start), 3,
                                                                                kReplacement) == 0);
        if (ill_formed || replace(c)) {
            out += kReplacement;
        } else {
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        }
    }
    return out;
}

}  // namespace

std::string utf8_lossy(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    return with_replacements(text, [](UChar32) { return false; });
}

std::string path_text(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

std::string printable_text(std::string_view text) {
    return with_replacements(text, [](UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

}  // namespace vesk::api
