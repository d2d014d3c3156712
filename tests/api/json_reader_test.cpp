/*
 * Tests the JSON reader from raw text up to typed fields. parse() and from_nlohmann() both give a
 * Value, and the tests check its kinds, order and positions or the exact error text.
 * read_members() and Fields then work on such a Value and return errors that name the field or the
 * wrong kind. Only parsed text has positions, so errors on values converted from nlohmann end
 * without a line and column.
 */
#include "api/json_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vesk::api::json {
namespace {

TEST(JsonReader, ReadsValuesKeepingOrderRepeatsAndPositions) {
    const auto v = parse(
        "{\n  \"b\": [1, -2, 3.5, 1e2, true, null, \"x\\u00e9\\ud83d\\ude00\"],\n  \"a\": {},\n  \"b\": "
        "18446744073709551615\n}");
    ASSERT_TRUE(v.has_value()) << v.error().text();
    ASSERT_EQ(v->kind, Kind::Object);
    ASSERT_EQ(v->members.size(), 3u);
    EXPECT_EQ(v->members[0].key, "b");
    EXPECT_EQ(v->members[1].key, "a");
    EXPECT_EQ(v->members[2].key, "b");
    const auto& items = v->members[0].value.items;
    ASSERT_EQ(items.size(), 7u);
    // A whole number is Unsigned when it has no minus sign and Integer when it has one.
    EXPECT_EQ(items[0].kind, Kind::Unsigned);
    EXPECT_EQ(items[1].kind, Kind::Integer);
    EXPECT_EQ(items[1].integer, -2);
    EXPECT_EQ(items[2].kind, Kind::Float);
    EXPECT_EQ(items[2].number, 3.5);
    // An exponent makes a number a Float even when its value is whole, as 1e2 is.
    EXPECT_EQ(items[3].kind, Kind::Float);
    EXPECT_EQ(items[3].number, 100);
    EXPECT_EQ(items[4].kind, Kind::Bool);
    EXPECT_EQ(items[5].kind, Kind::Null);
    EXPECT_EQ(items[6].text, "x\u00e9\U0001F600");
    // The largest 64-bit value, 2^64 - 1, must come through exactly; a detour through a double
    // would round it.
    EXPECT_EQ(v->members[2].value.unsigned_integer, 18446744073709551615u);
    // Lines and columns count from 1, and end is the place of the last character. In the line `
    // "a": {},` the closing brace stands in column 9.
    EXPECT_EQ(v->members[1].value.end, (Position{3, 9}));
    EXPECT_EQ(v->end, (Position{5, 1}));
    // A key that occurs twice is found at its first place, and the pointer leads into the Value
    // itself, not to a copy.
    EXPECT_EQ(v->find("b"), &v->members[0].value);
    EXPECT_EQ(v->find("c"), nullptr);
}

TEST(JsonReader, BigIntegersBecomeFloatsAndTinyNumbersZero) {
    // Whole numbers beyond 64 bits turn into the nearest double. Numbers too small for a double
    // become zero instead of an error, while the next test shows that 1e400, too large for one, is
    // refused.
    auto v = parse(
        "[123456789012345678901234567890, -99999999999999999999, 1e-400, -1e-400, "
        "0.0000000000000000000001e-390]");
    ASSERT_TRUE(v.has_value()) << v.error().text();
    EXPECT_EQ(v->items[0].kind, Kind::Float);
    EXPECT_DOUBLE_EQ(v->items[0].number, 1.2345678901234568e29);
    EXPECT_EQ(v->items[1].kind, Kind::Float);
    EXPECT_EQ(v->items[2].number, 0.0);
    // Negative zero equals 0.0, so this check says nothing about the sign.
    EXPECT_EQ(v->items[3].number, 0.0);
    EXPECT_EQ(v->items[4].number, 0.0);
}

TEST(JsonReader, RefusesDamagedInputWithPlace) {
    struct Case {
        std::string text;
        std::string want;
    };
    // The column is that of the character where reading failed: in `{"a": 1,}` the brace in column
    // 9, not the comma before it. At the end of the input it is the last character read, so an
    // empty text gives column 0. A number out of range is reported at its last digit, a bad
    // surrogate at the last hex digit of its escape, and invalid UTF-8 at the first byte of the
    // bad sequence. The bytes ED A0 80 would encode a surrogate, which UTF-8 does not allow.
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n ", "EOF while parsing a value at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "byte-order mark before the document is not allowed at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\n{}", "trailing characters at line 2 column 1"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{a: 1}", "key must be a string at line 1 column 2"},
        {"{\"a\": 01}", "invalid number at line 1 column 8"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"[-]", "invalid number at line 1 column 3"},
        {"[1e400]", "number out of range at line 1 column 6"},
        {"[+1]", "expected value at line 1 column 2"},
        {"[nul]", "expected value at line 1 column 5"},
        {"[NaN]", "expected value at line 1 column 2"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"\xC3\x28\"", "invalid UTF-8 in a string at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 in a string at line 1 column 2"},
        {"{\"a\": [1, {\"b\": ", "EOF while parsing a value at line 1 column 16"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        const auto v = parse(c.text);
        // error() may be read only after a failed parse, so a case that parses ends the test here.
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error().text(), c.want) << c.text;
    }
}

TEST(JsonReader, DeepNestingIsRefusedNotOverflowing) {
    // 128 levels are the most that parse() takes. The error below points at bracket 129, the first
    // one too many.
    const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse(deep_ok).has_value());
    const std::string too_deep = std::string(129, '[') + std::string(129, ']');
    auto v = parse(too_deep);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().text(), "recursion limit exceeded at line 1 column 129");
    // A million open brackets and braces: refused quickly, without recursion.
    std::string huge;
    // Each round adds two levels, one object and one array.
    for (int i = 0; i < 500000; ++i) huge += "{\"a\":[";
    v = parse(huge);
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().message.find("recursion limit exceeded"), std::string::npos);

    nlohmann::json nested = nlohmann::json::array();
    // Each round goes down into the child just added. No array gets a second element, so nothing
    // moves and the pointer stays valid. The result is 201 levels deep, past the limit.
    nlohmann::json* cur = &nested;
    for (int i = 0; i < 200; ++i) {
        cur->push_back(nlohmann::json::array());
        cur = &(*cur)[0];
    }
    auto converted = from_nlohmann(nested);
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(converted.error().text(), "recursion limit exceeded");
}

TEST(JsonReader, FromNlohmannKeepsKindsWithoutPositions) {
    // ordered_json keeps "z" before "a"; plain nlohmann::json sorts its keys and would hide a lost
    // order.
    const auto j = nlohmann::ordered_json::parse(R"({"z": -1, "a": [2, 2.5, "t", null, false]})");
    const auto v = from_nlohmann(j);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->members[0].key, "z");
    EXPECT_EQ(v->members[0].value.kind, Kind::Integer);
    EXPECT_EQ(v->members[1].value.items[0].kind, Kind::Unsigned);
    EXPECT_EQ(v->members[1].value.items[1].kind, Kind::Float);
    EXPECT_EQ(v->members[1].value.items[2].text, "t");
    EXPECT_EQ(v->members[1].value.items[3].kind, Kind::Null);
    EXPECT_FALSE(v->end.has_value());
    EXPECT_EQ(invalid_type(v->members[0].value, "a string").text(),
              "invalid type: integer `-1`, expected a string");
}

TEST(JsonReader, MemberReadingAndErrors) {
    // "skip" is not among the keys, so its two occurrences are no duplicate error, and the "x"
    // inside it must not count as the outer one.
    const auto v = parse("{\"x\": 1, \"skip\": {\"x\": [1, {}]}, \"y\": \"t\", \"skip\": 2}");
    ASSERT_TRUE(v.has_value());
    constexpr std::string_view keys[] = {"x", "y", "w"};
    std::vector<std::size_t> order;
    // The callback gets the index into keys, not the member's place in the object. The result
    // holds one flag for each key: x and y seen, w not.
    auto seen =
        read_members(*v, keys, "an object", [&](std::size_t i, const Value&) -> std::expected<void, Error> {
            order.push_back(i);
            return {};
        });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(*seen, (std::vector<bool>{true, true, false}));
    // A missing field has no place of its own, so the error points at the closing brace of the
    // object, column 53.
    EXPECT_EQ(missing_field("w", *v).text(), "missing field `w` at line 1 column 53");

    const auto dup = parse("{\"x\": 1,\n \"x\": 2}");
    auto r = read_members(*dup, keys, "an object",
                          [](std::size_t, const Value&) -> std::expected<void, Error> { return {}; });
    ASSERT_FALSE(r.has_value());
    // Column 4 is the closing quote of the second "x".
    EXPECT_EQ(r.error().text(), "duplicate field `x` at line 2 column 4");

    auto f = Fields::of(*v, keys);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(Fields::number(*f->get("x")).value(), 1);
    EXPECT_EQ(Fields::string(*f->get("x")).error().text(),
              "invalid type: integer `1`, expected a string at line 1 column 7");
    // `x` and `y` are there, so the first key without a member is `w`.
    EXPECT_EQ(f->first_missing(keys)->message, "missing field `w`");
    EXPECT_EQ(Fields::of(*dup, keys).error().message, "duplicate field `x`");
    EXPECT_EQ(Fields::of(v->members[0].value, keys).error().message,
              "invalid type: integer `1`, expected an object");

    // 4294967295 is 2^32 - 1, the last value that fits. A whole number outside the range is an
    // invalid value; 1.0 and "1" are an invalid type and are not converted.
    const auto nums = parse("[4294967295, 4294967296, -1, 1.0, \"1\"]");
    EXPECT_EQ(Fields::u32(nums->items[0]).value(), 4294967295u);
    EXPECT_EQ(Fields::u32(nums->items[1]).error().message,
              "invalid value: integer `4294967296`, expected a whole number from 0 to 4294967295");
    EXPECT_EQ(Fields::u32(nums->items[2]).error().message,
              "invalid value: integer `-1`, expected a whole number from 0 to 4294967295");
    EXPECT_EQ(Fields::u32(nums->items[3]).error().message,
              "invalid type: floating point `1.0`, expected a whole number from 0 to 4294967295");
    EXPECT_EQ(Fields::u32(nums->items[4]).error().message,
              "invalid type: string \"1\", expected a whole number from 0 to 4294967295");

    constexpr std::string_view two[] = {"f", "c"};
    constexpr std::string_view three[] = {"yd", "m", "ft"};
    EXPECT_EQ(expected_variants(two), "expected `f` or `c`");
    EXPECT_EQ(expected_variants(three), "expected one of `yd`, `m`, `ft`");
}

TEST(JsonReader, TextsRefuseControlCharactersAndMessagesShowThemEscaped) {
    const auto v = parse(R"(["plain", "tab\tCR\rLF\n", " \u000b padded \u0085", "keep\u0000this", "\u001b[2J",
                            "del\u007f", "nel\u0085inside", "\u00a0nbsp"])");
    ASSERT_TRUE(v.has_value()) << v.error().text();
    struct Case {
        std::size_t item;
        std::string error;  // empty: the text is taken as it is
    };
    // Tab, CR and LF are allowed anywhere. U+000B and U+0085 pass in item 2 because they stand at
    // the ends, but U+0085 inside item 6 is refused. U+00A0 in item 7 is no control character. The
    // columns are those of the closing quote, such as 68 for item 3, not of the character itself.
    const std::vector<Case> cases{
        {0, ""},
        {1, ""},
        {2, ""},  // white space around a text is trimmed where it is stored
        {3, "`note` holds a control character (U+0000) at line 1 column 68"},
        {4, "`note` holds a control character (U+001B) at line 1 column 81"},
        {5, "`note` holds a control character (U+007F) at line 2 column 39"},
        {6, "`note` holds a control character (U+0085) at line 2 column 58"},
        {7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const Value& item = v->items[c.item];
        // A value that no item holds, so the check after a refusal shows that put_text() left the
        // target alone.
        std::string out = "before";
        const auto put = Fields::put_text(out, item, "note");
        if (c.error.empty()) {
            ASSERT_TRUE(put.has_value()) << put.error().text();
            EXPECT_EQ(out, item.text);
        } else {
            ASSERT_FALSE(put.has_value());
            EXPECT_EQ(put.error().text(), c.error);
            EXPECT_EQ(out, "before");
        }
    }
    EXPECT_EQ(Fields::text(*parse("1"), "note").error().message,
              "invalid type: integer `1`, expected a string");

    // A message quoting a text is one line of plain text.
    EXPECT_EQ(describe(v->items[3]), "string \"keep\\u0000this\"");
    // Tab, CR and LF may be stored but are still escaped here, as four upper-case hex digits, so
    // that a quoted text cannot break the message into lines.
    EXPECT_EQ(describe(v->items[1]), "string \"tab\\u0009CR\\u000DLF\\u000A\"");
    constexpr std::string_view words[] = {"mil", "moa"};
    EXPECT_EQ(unknown_variant(v->items[6], words).message,
              "unknown variant `nel\\u0085inside`, expected `mil` or `moa`");
}

}  // namespace
}  // namespace vesk::api::json
