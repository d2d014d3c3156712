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

bool fits_icu(std::string_view text) { return text.size() < static_cast<size_t>(INT32_MAX); }

}  // namespace

bool is_valid_utf8(std::string_view text) {
    if (!fits_icu(text)) return false;
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
        if (next_code_point(text, i) < 0) return false;
    }
    return true;
}

std::string utf8_lossy(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        if (c == 0xFFFD && !(i - start == 3 && text.compare(start, 3, "\xEF\xBF\xBD") == 0)) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string printable_text(std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    if (!fits_icu(text)) return std::string(kReplacement);
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        // An ill-formed sequence reads as U+FFFD too, so it is never copied through.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFD) {
            out += kReplacement;
        } else {
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        }
    }
    return out;
}

}  // namespace vesk::api
