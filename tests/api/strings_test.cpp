/*
 * Pins down the text helpers byte by byte: printable output, trimming, case changes, number
 * parsing, UTF-8 checks and repair, escaping, and stepping through characters. Most tests loop
 * over a table of inputs and expected results, with the input or index in the trace so that a
 * failure names its row. Bytes outside ASCII are written as hex escapes, and a literal is split
 * wherever the next character would be read as one more hex digit. Inputs with a NUL inside get an
 * explicit length, since they would otherwise end there. The tests share no state.
 */
#include "api/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace vesk::api {
namespace {

// Each control character becomes one U+FFFD, however many bytes it takes: the two bytes C2 9B give
// one mark, not two. Only the control itself goes, so the "[2J" after an ESC stays as plain text.
// Tabs and line ends are replaced too, which keeps the result on one line.
TEST(PrintableText, ReplacesWhatATerminalWouldObey) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"My Load \xC2\xB7 6.5 CM \xE2\x88\x92 \xF0\x9F\x8E\xAF",
         "My Load \xC2\xB7 6.5 CM \xE2\x88\x92 \xF0\x9F\x8E\xAF"},
        {"", ""},
        {"a\x1b[2Jb", "a" + fffd + "[2Jb"},                                                // ESC
        {"one\ntwo\rthree\tfour", "one" + fffd + "two" + fffd + "three" + fffd + "four"},  // line ends, tab
        {std::string("a\0b", 3), "a" + fffd + "b"},                                        // NUL
        {"a\x7f"
         "b",
         "a" + fffd + "b"},  // DEL
        {"a\xC2\x9B"
         "2Jb",
         "a" + fffd + "2Jb"},                                    // C1 CSI, U+009B
        {"\xC2\x80\xC2\x9F\xC2\xA0", fffd + fffd + "\xC2\xA0"},  // C1 ends at U+009F
        {"a\x9b"
         "2Jb",
         "a" + fffd + "2Jb"},                  // a lone byte that isn't UTF-8
        {"\xE2\x88", fffd},                    // a cut sequence
        {"x\xEF\xBF\xBDy", "x" + fffd + "y"},  // U+FFFD itself stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(printable_text(c.in), c.out);
    }
}

// Each trim names which blanks it removes; the readers rely on exactly these sets.
TEST(Trim, EachVariantRemovesItsOwnBlanks) {
    struct Case {
        std::string in;
        std::string unicode;  // trim_ws
        std::string ascii;    // trim_ascii_ws
        std::string header;   // trim_bytes with " \t" in front and " \t\r\n" behind
    };
    // In the third row the byte trim takes only the tab in front, because \n is not in its front
    // set, and only the \r behind, because \f is not in its back set. The ASCII trim must leave
    // the bytes of U+00A0 and U+3000 whole, while trim_ws removes them as characters.
    const Case cases[] = {
        {"", "", "", ""},
        {"  a b  ", "a b", "a b", "a b"},
        {"\t\n\v\f\ra\t\n\v\f\r", "a", "a", "\n\v\f\ra\t\n\v\f"},
        {"\xC2\xA0"
         "a\xE3\x80\x80",
         "a",
         "\xC2\xA0"
         "a\xE3\x80\x80",
         "\xC2\xA0"
         "a\xE3\x80\x80"},  // U+00A0, U+3000
        {"\xC2\x85"
         "a\xE2\x80\xA8",
         "a",
         "\xC2\x85"
         "a\xE2\x80\xA8",
         "\xC2\x85"
         "a\xE2\x80\xA8"},  // U+0085, U+2028
        {"\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a"},                                                         // U+200B is no blank
        {"\xff a \xff", "\xff a \xff", "\xff a \xff", "\xff a \xff"},  // invalid bytes stay
        {" \xff ", "\xff", "\xff", "\xff"},
        {"a \r", "a", "a", "a"},
        {"\r\na", "a", "a", "\r\na"},
        {std::string("\0a\0", 3), std::string("\0a\0", 3), std::string("\0a\0", 3), std::string("\0a\0", 3)},
        {" \t ", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(trim_ws(c.in), c.unicode);
        EXPECT_EQ(trim_ascii_ws(c.in), c.ascii);
        EXPECT_EQ(trim_bytes(c.in, " \t", " \t\r\n"), c.header);
    }
}

// The characters @ [ ` { sit right beside the ranges A-Z and a-z, so a range check that is off by
// one fails here. ascii_lower passes bytes from 0x80 up unchanged and keeps the length. to_lower
// decodes the text, so an invalid byte turns into U+FFFD and the result can grow: "A\xff" goes
// from two bytes to four.
TEST(Lower, AsciiTouchesOnlyCapitalsAndUnicodeFoldsAll) {
    struct Case {
        std::string in;
        std::string ascii;
        std::string unicode;
    };
    const Case cases[] = {
        {"", "", ""},
        {"MIXED case 42 @[`{", "mixed case 42 @[`{", "mixed case 42 @[`{"},
        {"\xC3\x84"
         "BC \xC2\xB0"
         "F",
         "\xC3\x84"
         "bc \xC2\xB0"
         "f",
         "\xC3\xA4"
         "bc \xC2\xB0"
         "f"},                                 // Ä stays in ASCII
        {"\xCE\xA3", "\xCE\xA3", "\xCF\x83"},  // Σ
        {"A\xff", "a\xff", "a\xEF\xBF\xBD"},   // an invalid byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ascii_lower(c.in), c.ascii);
        EXPECT_EQ(to_lower(c.in), c.unicode);
    }
    EXPECT_EQ(ascii_lower('Q'), 'q');
    EXPECT_EQ(ascii_lower('q'), 'q');
    // This byte starts many two-byte characters. Lowering it as if it were a Latin-1 letter would
    // give E3 and break the UTF-8 around it.
    EXPECT_EQ(ascii_lower('\xC3'), '\xC3');
    // And back to capitals, ASCII only: a small ä stays as it is.
    EXPECT_EQ(ascii_upper("mixed Case 42 @[`{ \xC3\xA4"), "MIXED CASE 42 @[`{ \xC3\xA4");
    EXPECT_EQ(ascii_upper('q'), 'Q');
    EXPECT_EQ(ascii_upper('\xE4'), '\xE4');
}

// The whole text has to be the number: a blank, a second sign or a decimal comma gives no value,
// not the part read so far. Too large and too small are treated differently: 1e400 is past the
// range of a double and is refused, while 1e-400 rounds to zero and is accepted.
TEST(ParsePlain, ReadsANumberExactlyAsWritten) {
    struct Case {
        std::string_view in;
        std::optional<double> out;
    };
    const Case cases[] = {
        {"-1.5", -1.5},        {".5", 0.5},
        {"5.", 5.0},           {"1e3", 1000.0},
        {"+2", 2.0},           {"0", 0.0},
        {"1e-400", 0.0},       {"", std::nullopt},
        {" 1", std::nullopt},  {"1 ", std::nullopt},
        {"1,5", std::nullopt}, {"+-1", std::nullopt},
        {"--1", std::nullopt}, {"1e400", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt},
        {"-", std::nullopt},   {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(parse_plain(c.in), c.out);
    }
    // -0.0 compares equal to 0.0, so the table above could not tell whether the sign was lost;
    // signbit can.
    const auto negative_tiny = parse_plain("-1e-400");
    ASSERT_TRUE(negative_tiny);
    EXPECT_TRUE(std::signbit(*negative_tiny));
}

// What counts as valid: well-formed sequences only. Every reader of files and answers agrees on this.
TEST(Utf8, ValidityAndBothLossyFormsAgreeOnEachCase) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        // Byte offset where the first ill-formed part starts, not where it breaks off:
        // "ab\xE2\x82" gives 2, the place of the E2.
        std::optional<std::size_t> first_invalid;
        std::string lossy;           // one U+FFFD per maximal ill-formed part
        std::string lossy_per_byte;  // one U+FFFD per byte
    };
    // The two lossy forms differ only where the bytes begin a sequence that could have been
    // completed. E2 82 is such a beginning, so it gives one U+FFFD in the first form and two in
    // the second. E0 80 is not, since E0 must be followed by A0 to BF, so each byte of E0 80 AF
    // gets its own mark in both forms.
    const Case cases[] = {
        {"", std::nullopt, "", ""},
        {"a\xC2\xB0\xE2\x82\xAC\xF0\x9F\x8E\xAF", std::nullopt, "a\xC2\xB0\xE2\x82\xAC\xF0\x9F\x8E\xAF",
         "a\xC2\xB0\xE2\x82\xAC\xF0\x9F\x8E\xAF"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", std::nullopt, "\xEF\xBF\xBE\xEF\xBF\xBF",
         "\xEF\xBF\xBE\xEF\xBF\xBF"},  // noncharacters U+FFFE, U+FFFF are valid
        {"\xF4\x8F\xBF\xBF", std::nullopt, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {std::string("\0\x1b\x7f", 3), std::nullopt, std::string("\0\x1b\x7f", 3),
         std::string("\0\x1b\x7f", 3)},                               // controls are valid
        {"a\xC0\xAF", 1, "a" + fffd + fffd, "a" + fffd + fffd},       // overlong '/'
        {"\xE0\x80\xAF", 0, fffd + fffd + fffd, fffd + fffd + fffd},  // overlong, three bytes
        {"\xED\xA0\x80", 0, fffd + fffd + fffd, fffd + fffd + fffd},  // surrogate U+D800
        {"\xF4\x90\x80\x80", 0, fffd + fffd + fffd + fffd, fffd + fffd + fffd + fffd},  // past U+10FFFF
        {"\xF5\x80", 0, fffd + fffd, fffd + fffd},
        {"ab\xE2\x82", 2, "ab" + fffd, "ab" + fffd + fffd},  // a cut sequence
        {"\xE2\x82x", 0, fffd + "x", fffd + fffd + "x"},
        {"\x80", 0, fffd, fffd},
        {"x\xFF", 1, "x" + fffd, "x" + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(first_invalid_utf8(c.in), c.first_invalid);
        EXPECT_EQ(is_valid_utf8(c.in), !c.first_invalid.has_value());
        if (c.first_invalid) {
            // Ties the two functions together: the offset reported as invalid must be one where no
            // whole sequence starts.
            EXPECT_EQ(utf8_sequence_length(c.in, *c.first_invalid), 0u);
        }
        EXPECT_EQ(utf8_lossy(c.in), c.lossy);
        EXPECT_EQ(utf8_lossy_per_byte(c.in), c.lossy_per_byte);
    }
}

TEST(Strings, BackslashEscapedInBothStyles) {
    const std::string text = std::string("a\"b\\c\n\r\t") + '\0' + "\x01\x1F\x7F\xC3\xA4 z";
    EXPECT_EQ(backslash_escaped(text, ControlEscape::hex4),
              "a\\\"b\\\\c\\n\\r\\t\\u0000\\u0001\\u001F\\u007F\xC3\xA4 z");
    EXPECT_EQ(backslash_escaped(text, ControlEscape::braced),
              "a\\\"b\\\\c\\n\\r\\t\\u{0}\\u{1}\\u{1f}\\u{7f}\xC3\xA4 z");
    EXPECT_EQ(backslash_escaped("", ControlEscape::hex4), "");
}

TEST(Utf8, AdvanceAndFloorStepWholeCharacters) {
    // "aä€🎯b": a at 0, ä at 1-2, € at 3-5, the target at 6-9, b at 10.
    const std::string text =
        "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xAF"
        "b";
    struct Case {
        std::size_t from, count, end;
    };
    // `count` is in characters, `from` and `end` are in bytes. Running out of text stops at its
    // size, 11, and a start already past the end (40) is brought back there too.
    for (const Case c :
         {Case{0, 0, 0}, Case{0, 1, 1}, Case{0, 2, 3}, Case{0, 3, 6}, Case{0, 4, 10}, Case{0, 5, 11},
          Case{0, 99, 11}, Case{1, 1, 3}, Case{3, 2, 10}, Case{11, 1, 11}, Case{40, 1, 11}}) {
        EXPECT_EQ(utf8_advance(text, c.from, c.count), c.end) << c.from << " + " << c.count;
    }
    // Index 8 lies inside the target at 6-9 and drops to 6. Unlike utf8_advance, utf8_floor does
    // not clamp: 12 is past the end and comes back as 12.
    const std::size_t floors[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 12};
    for (std::size_t i = 0; i < std::size(floors); ++i) EXPECT_EQ(utf8_floor(text, i), floors[i]) << i;
    EXPECT_EQ(utf8_floor("", 0), 0u);
}

// The samples sit on both sides of each change in encoded length: 7F/80, 7FF/800 and FFFF/10000.
// decode_utf8 moves `i` past what it read, so the second loop must run in the order of the first,
// and `i` ends at the size only if no byte was skipped or read twice.
TEST(Utf8, DecodeEncodeAndCountRoundTrip) {
    const char32_t samples[] = {0x0,    0x41,   0x7F,   0x80,    0xB0,    0x7FF,   0x800,
                                0x20AC, 0xFFFD, 0xFFFF, 0x10000, 0x1F3AF, 0x10FFFF};
    std::string all;
    for (const char32_t cp : samples) append_utf8(all, cp);
    std::size_t i = 0;
    for (const char32_t cp : samples) EXPECT_EQ(decode_utf8(all, i), cp);
    EXPECT_EQ(i, all.size());
    EXPECT_TRUE(is_valid_utf8(all));
    EXPECT_EQ(code_points(all), std::size(samples));
    EXPECT_EQ(utf16_length(all), std::size(samples) + 3);  // three past U+FFFF take a pair each
    EXPECT_EQ(utf16_length("a\xC3\xA4\xE2\x82\xAC"), 3u);

    // A cut sequence at the end stops at the end.
    const std::string cut = "\xF0\x9F";
    std::size_t at = 0;
    (void)decode_utf8(cut, at);
    // The lead byte F0 announces four bytes but only two are there; trusting it would leave `at`
    // at 4, past the end.
    EXPECT_EQ(at, cut.size());
}

// Offsets inside a character give 0, as does the end of the text. A loop that steps by this length
// has to handle 0 itself or it never moves on.
TEST(Utf8, SequenceLengthAtEachStart) {
    const std::string text = "a\xC2\xB0\xE2\x82\xAC\xF0\x9F\x8E\xAF";
    const std::size_t lengths[] = {1, 2, 0, 3, 0, 0, 4, 0, 0, 0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(utf8_sequence_length(text, i), lengths[i]);
    }
    EXPECT_EQ(utf8_sequence_length(text, text.size()), 0u);
    EXPECT_EQ(utf8_sequence_length("\xE2\x82", 0), 0u);  // cut at the end
}

TEST(WhiteSpace, LengthAtAndBlankAgreeWithTrim) {
    struct Case {
        std::string in;
        std::size_t length;  // of the white space at byte 0
    };
    const Case cases[] = {
        {" x", 1},           {"\tx", 1},
        {"\rx", 1},          {"\xC2\xA0x", 2},
        {"\xC2\x85", 2},     {"\xE1\x9A\x80", 3},
        {"\xE2\x80\x8A", 3}, {"\xE2\x80\xAF", 3},
        {"\xE2\x81\x9F", 3}, {"\xE3\x80\x80", 3},
        {"\xE2\x80\x8B", 0},  // U+200B, a zero width space, is not White_Space
        {"\xC2", 0},          // cut
        {"\xA0", 0},          // a lone continuation byte
        {"x ", 0},           {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(white_space_length(c.in, 0), c.length);
        // Empty text counts as blank, because trimming it leaves nothing.
        EXPECT_EQ(is_blank(c.in), trim_ws(c.in).empty());
    }
    EXPECT_TRUE(is_blank(" \xE3\x80\x80\t"));
    EXPECT_FALSE(is_blank(" \xE2\x80\x8B "));
    EXPECT_EQ(white_space_length("ab\xE3\x80\x80", 2), 3u);
    EXPECT_EQ(white_space_length("ab", 5), 0u);
}

// Equality needs the same length, so "G1" and "G1 " differ. For the prefix check the text comes
// first and the prefix second: an empty prefix matches, and a text shorter than its prefix does
// not.
TEST(Lower, AsciiComparisonsIgnoreCaseOfAsciiLettersOnly) {
    EXPECT_TRUE(ascii_iequal("VeskBallistic", "veskballistic"));
    EXPECT_TRUE(ascii_iequal("", ""));
    EXPECT_FALSE(ascii_iequal("G1", "G7"));
    EXPECT_FALSE(ascii_iequal("G1", "G1 "));
    EXPECT_FALSE(ascii_iequal("\xC3\x84", "\xC3\xA4"));  // Ä and ä differ outside ASCII
    EXPECT_TRUE(ascii_istarts_with("HTTP/1.1 200", "http/"));
    EXPECT_TRUE(ascii_istarts_with("Retry-After: 5", "retry-after:"));
    EXPECT_TRUE(ascii_istarts_with("x", ""));
    EXPECT_FALSE(ascii_istarts_with("htt", "http"));
    EXPECT_FALSE(ascii_istarts_with("ftp://", "http"));
    EXPECT_TRUE(is_ascii_digit('0'));
    EXPECT_TRUE(is_ascii_digit('9'));
    EXPECT_FALSE(is_ascii_digit('a'));
    EXPECT_FALSE(is_ascii_digit('\xD9'));  // a byte of an Arabic-Indic digit
}

}  // namespace
}  // namespace vesk::api
