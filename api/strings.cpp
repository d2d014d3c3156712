/*
 * Validates, repairs, measures, trims and case-folds UTF-8 text, and parses decimal numbers.
 * Decoding takes two routes: ICU macros, which index with int32_t, serve validation, replacement
 * and Unicode white space, while a hand-written decoder indexed by size_t finds the first bad byte
 * and drives the per-byte repair. The counting and stepping helpers only tell continuation bytes
 * from others, so their results mean characters only for well-formed text. Functions that return a
 * string_view point into the caller's buffer, which must outlive the result. No mutable state is
 * shared and no call order is needed.
 */
#include "api/strings.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace vesk::api {

namespace {

// The code point at byte `i`, advancing `i`; negative for an ill-formed sequence.
UChar32 next_code_point(std::string_view text, int32_t& i) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return c;
}

// ICU offsets are int32_t, so a longer text could not be indexed; callers test this before casting
// the size.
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
    // Text too long for ICU collapses to a single U+FFFD instead of being copied unchecked.
    if (!fits_icu(text)) return std::string(kReplacement);
    std::string out;
    out.reserve(text.size() + 8);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        // U8_NEXT_OR_FFFD yields 0xFFFD both for a bad sequence and for a real U+FFFD in the
        // input. Only the real one spans exactly the bytes EF BF BD, so the length and the bytes
        // are both compared; a truncated four-byte sequence can also span three.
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
    // Well-formed text takes the plain copy. Oversized text fails this test too, and so ends up as
    // the single U+FFFD.
    if (is_valid_utf8(text)) return std::string(text);
    return with_replacements(text, [](UChar32) { return false; });
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // Zero means no well-formed sequence starts here, and it must end the loop, since adding
        // it to i would never advance.
        const std::size_t len = utf8_sequence_length(bytes, i);
        if (len == 0) return i;
        i += len;
    }
    return std::nullopt;
}

// Returns the byte count of the well-formed sequence at i, or 0 when i is past the end or the
// sequence is ill-formed or cut short. The lead byte fixes the length and narrows the second byte;
// later bytes need only be continuations. Leads C0, C1 and F5 upwards match no branch, as they
// could only start overlong forms or values above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
    const std::size_t n = bytes.size();
    if (i >= n) return 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char c = at(i);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c == 0xE0) {
        // A second byte below A0 would spell a value under U+0800, which must use two bytes.
        len = 3, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        len = 3;
    } else if (c == 0xED) {
        // ED A0 and up would encode the surrogates U+D800 to U+DFFF, which UTF-8 forbids.
        len = 3, hi = 0x9F;
    } else if (c == 0xF0) {
        // A second byte below 90 would spell a value under U+10000, which fits in three bytes.
        len = 4, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        len = 4;
    } else if (c == 0xF4) {
        // F4 8F BF BF is U+10FFFF, the last code point, so the second byte stops at 8F.
        len = 4, hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > n) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    }
    return len;
}

// Writes one U+FFFD per bad byte, where utf8_lossy writes one per ill-formed sequence. For E2 82
// 41 the result is two U+FFFD and then "A": E2 fails because its third byte is missing, and 82
// then fails as a lone continuation.
std::string utf8_lossy_per_byte(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The offset is relative to the remaining text; with nothing invalid left it covers the
        // whole tail, and the loop ends after the append.
        const std::size_t bad = first_invalid_utf8(text.substr(i)).value_or(text.size() - i);
        out.append(text.substr(i, bad));
        i += bad;
        if (i < text.size()) {
            out.append(kReplacement);
            ++i;
        }
    }
    return out;
}

// Decodes without validating, so the text should be well-formed, with i below its size and on a
// lead byte. E2 82 AC keeps 2 from the lead, then 0x82 after the second byte and 0x20AC after the
// third.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    // A sequence cut off by the end is shortened, which keeps the reads and the new i within the
    // text.
    len = std::min(len, text.size() - i);
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    return cp;
}

// Reverses decode_utf8: the thresholds pick the shortest form, so U+20AC becomes E2 82 AC. The
// value is not checked, so surrogates must be kept out by the caller.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Counts every byte that is not a continuation, which equals the number of code points when the
// text is well-formed.
std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string backslash_escaped(std::string_view text, ControlEscape style) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The unsigned copy matters here: bytes from 0x80 up would be negative as a signed
                // char and pass for controls. They go through unchanged, which keeps multi-byte
                // characters whole.
                if (u < 0x20 || u == 0x7F) {
                    constexpr std::string_view upper = "0123456789ABCDEF";
                    constexpr std::string_view lower = "0123456789abcdef";
                    if (style == ControlEscape::hex4) {
                        out += "\\u00";
                        out += upper[u >> 4];
                        out += upper[u & 0xF];
                    } else {
                        out += "\\u{";
                        if (u >= 0x10) out += lower[u >> 4];
                        out += lower[u & 0xF];
                        out += '}';
                    }
                } else {
                    out += c;
                }
        }
    }
    return out;
}

namespace {
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
}  // namespace

// Moves count characters on from a byte offset and stops at the end of the text. A start inside a
// character spends its first step reaching the next boundary.
std::size_t utf8_advance(std::string_view text, std::size_t from, std::size_t count) {
    std::size_t offset = std::min(from, text.size());
    for (std::size_t step = 0; step < count && offset < text.size(); ++step) {
        ++offset;
        while (offset < text.size() && is_continuation(text[offset])) ++offset;
    }
    return offset;
}

// Steps back to the start of the character that contains i; an offset at or past the end is
// returned as it is.
std::size_t utf8_floor(std::string_view text, std::size_t i) {
    while (i > 0 && i < text.size() && is_continuation(text[i])) --i;
    return i;
}

std::size_t utf16_length(std::string_view text) {
    // A four-byte sequence is a surrogate pair: two units.
    std::size_t n = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // A four-byte lead passes both tests, so "a" followed by one emoji outside the BMP counts
        // 1 + 2 = 3.
        if ((c & 0xC0) != 0x80) ++n;
        if ((c & 0xF8) == 0xF0) ++n;
    }
    return n;
}

std::string path_text(const std::filesystem::path& path) {
    // This relies on native() being a char string, as on POSIX, where file names may hold
    // arbitrary bytes.
    return utf8_lossy(path.native());
}

std::string printable_text(std::string_view text) {
    // Covers C0, DEL and C1 controls, so newlines and tabs are replaced as well.
    return with_replacements(text, [](UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

namespace {

std::size_t leading_ws(std::string_view s) {
    std::size_t i = 0;
    while (const std::size_t n = white_space_length(s, i)) i += n;
    return i;
}

// Walks backwards by whole code points; end moves only after white space is confirmed, so the
// character that stops the loop is not counted.
std::size_t trailing_ws(std::string_view s) {
    if (s.size() > INT32_MAX) return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    std::int32_t end = n;
    while (end > 0) {
        std::int32_t j = end;
        UChar32 c = 0;
        U8_PREV(s.data(), 0, j, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = j;
    }
    return static_cast<std::size_t>(n - end);
}

}  // namespace

// Returns the byte length of the one white space character at i: 1 for a space, 3 for U+3000. Zero
// covers everything else, including the end, ill-formed bytes and oversized text, and that is what
// ends the loop in leading_ws.
std::size_t white_space_length(std::string_view text, std::size_t i) {
    if (i >= text.size() || text.size() > INT32_MAX) return 0;
    auto j = static_cast<std::int32_t>(i);
    UChar32 c = 0;
// ICU's decoding macro narrows an int to a byte inside; the values it narrows are bytes already.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
    U8_NEXT(text.data(), j, static_cast<std::int32_t>(text.size()), c);
#pragma GCC diagnostic pop
    if (c < 0 || !u_isUWhiteSpace(c)) return 0;
    return static_cast<std::size_t>(j) - i;
}

bool is_blank(std::string_view text) {
    return trim_ws(text).empty();
}

std::string_view trim_ws(std::string_view text) {
    // The front goes first, so blank text is already empty when the back is measured and nothing
    // is removed twice.
    text.remove_prefix(leading_ws(text));
    text.remove_suffix(trailing_ws(text));
    return text;
}

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return ascii_lower(text);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's settings; Turkish rules, for one,
    // would lower "I" to a dotless i. Byte length can change, as U+0130 grows from two bytes to
    // three.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string_view trim_ascii_ws(std::string_view text) {
    return trim_bytes(text, kAsciiBlanks, kAsciiBlanks);
}

// Both front and back are sets of single bytes, not strings to match: "xxabyx" with "x" and "xy"
// leaves "ab".
std::string_view trim_bytes(std::string_view text, std::string_view front, std::string_view back) {
    while (!text.empty() && front.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && back.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    // Sizes must match first, because this form of std::equal reads b for as many bytes as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    // substr clamps to the text, so a text shorter than the prefix fails on size, and an empty
    // prefix matches.
    return ascii_iequal(text.substr(0, prefix.size()), prefix);
}

std::optional<double> parse_plain(std::string_view t) {
    if (t.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = t;
    // from_chars accepts a minus but no plus, so the sign is taken off here and applied at the
    // end. The check below then rejects a second sign, as in "+-5".
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    double v = 0;
    const char* first = body.data();
    const char* last = body.data() + body.size();
    auto [p, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // The whole body must be consumed, so "1.5x" and trailing blanks give none, as does a body
    // with no number.
    if (p != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Out of range is either overflow (none) or a value too small for a double (0). The decimal
        // exponent of the first significant digit tells which.
        std::size_t i = 0;
        // Power of ten of the first nonzero digit: 3 for "1234", -3 for "0.001". Adding the
        // exponent gives 400 for "1e400", an overflow, and -403 for "0.001e-400", which becomes
        // zero.
        std::int64_t magnitude = 0;
        bool found = false;
        while (i < body.size() && is_ascii_digit(body[i])) {
            if (!found && body[i] != '0') {
                found = true;
                magnitude = 0;
            } else if (found) {
                ++magnitude;
            }
            ++i;
        }
        if (i < body.size() && body[i] == '.') {
            ++i;
            std::int64_t pos = 0;
            while (i < body.size() && is_ascii_digit(body[i])) {
                ++pos;
                if (!found && body[i] != '0') {
                    found = true;
                    magnitude = -pos;
                }
                ++i;
            }
        }
        std::int64_t exp = 0;
        if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
            ++i;
            bool neg_exp = false;
            if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
                neg_exp = body[i] == '-';
                ++i;
            }
            while (i < body.size() && is_ascii_digit(body[i])) {
                // Capping at each digit keeps a very long exponent from overflowing the integer.
                exp = std::min<std::int64_t>(exp * 10 + (body[i] - '0'), 1'000'000'000);
                ++i;
            }
            if (neg_exp) exp = -exp;
        }
        if (!found || magnitude + exp >= 0) return std::nullopt;
        return negative ? -0.0 : 0.0;
    }
    // from_chars also reads "inf" and "nan" without error, so finiteness is tested separately.
    if (ec != std::errc{} || !std::isfinite(v)) return std::nullopt;
    return negative ? -v : v;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        // The test looks at the output, not the position, so empty parts at the front add no
        // separator: "", "a", "", "b" with "," gives "a,,b".
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Reinterprets the bytes in place without copying or checking that they are UTF-8.
std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vesk::api
