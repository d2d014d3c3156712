/*
 * Turns JSON text or a nlohmann value into a tree of Value nodes, and helps readers pull fields
 * out of an object with uniformly worded errors. Text goes through parse() to a recursive parser
 * that stops at the first error; nlohmann values are copied by convert() under the same depth
 * rule, but without positions. The end positions stored while parsing are what the error builders
 * later attach to their messages. A reader takes an object through read_members(), which calls
 * back in file order, or through Fields, which indexes the members first and points into the tree,
 * so the tree must outlive it.
 */
#include "api/json_reader.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "api/control_chars.h"
#include "api/strings.h"

namespace vesk::api::json {

namespace {

// Recursive descent over one text. A reading method starts on the first byte of its construct and
// leaves pos_ just after the last one. On failure the output may be half filled, which is harmless
// because document() then returns the error alone. The position is not reset, so one Parser serves
// one document() call.
class Parser {
  public:
    Parser(std::string_view text, int max_depth) : text_(text), max_depth_(max_depth) {}

    std::expected<Value, Error> document() {
        if (text_.size() >= 3 && static_cast<unsigned char>(text_[0]) == 0xEF &&
            static_cast<unsigned char>(text_[1]) == 0xBB && static_cast<unsigned char>(text_[2]) == 0xBF) {
            advance();
            return fail("byte-order mark before the document is not allowed");
        }
        skip_ws();
        Value v;
        if (auto r = value(v, 0); !r) return std::unexpected(r.error());
        skip_ws();
        // Without this test a text such as "1 x" would be accepted as 1. Stepping over the x first
        // puts the error at column 3.
        if (pos_ < text_.size()) {
            advance();
            return fail("trailing characters");
        }
        return v;
    }

  private:
    // A view, so the text must stay alive during the parse. The resulting values copy their
    // strings and don't depend on it afterwards.
    std::string_view text_;
    int max_depth_;
    // Index of the next unread byte. It changes in advance() alone, together with at_, so the two
    // can't drift apart.
    std::size_t pos_ = 0;
    // Place of the last byte read. Columns count bytes, not characters: a two-byte UTF-8 letter
    // moves the column by 2.
    Position at_{1, 0};

    using Step = std::expected<void, Error>;

    [[nodiscard]] bool eof() const { return pos_ >= text_.size(); }
    // Has no bounds check, so eof() must have been ruled out first. The same holds for advance().
    [[nodiscard]] char peek() const { return text_[pos_]; }

    // Moves past one byte, keeping line and column.
    void advance() {
        // The line feed itself counts as column 0 of the next line. A carriage return is an
        // ordinary byte here, so CR LF still adds one line.
        if (text_[pos_] == '\n') {
            ++at_.line;
            at_.column = 0;
        } else {
            ++at_.column;
        }
        ++pos_;
    }

    // Reports the last byte consumed. That is why callers usually advance over an offending byte
    // before failing; at the end of the text there is nothing left to consume.
    [[nodiscard]] std::unexpected<Error> fail(std::string message) const {
        return std::unexpected(Error{std::move(message), at_});
    }

    void skip_ws() {
        while (!eof()) {
            const char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            advance();
        }
    }

    // Picks the reader from the first byte. White space is not skipped here, so callers do that
    // beforehand. `depth` is the number of arrays and objects around this value, 0 for the top
    // one.
    Step value(Value& out, int depth) {
        if (eof()) return fail("EOF while parsing a value");
        const char c = peek();
        switch (c) {
            case 'n':
                return literal("null", out, Kind::Null, false);
            case 't':
                return literal("true", out, Kind::Bool, true);
            case 'f':
                return literal("false", out, Kind::Bool, false);
            case '"': {
                out.kind = Kind::String;
                auto r = string(out.text);
                // Taken before the result is looked at; if the string failed, the value is dropped
                // with its position.
                out.end = at_;
                return r;
            }
            case '[':
                return array(out, depth + 1);
            case '{':
                return object(out, depth + 1);
            default:
                // A leading plus sign or point is not a number start, so "+1" and ".5" end in
                // "expected value" at their first byte.
                if (c == '-' || (c >= '0' && c <= '9')) return number(out);
                advance();
                return fail("expected value");
        }
    }

    // Matches byte by byte, so "nulx" fails at column 4 and "nul" as an early end. What follows
    // the word is left to the caller: "nullx" on its own gives "trailing characters".
    Step literal(std::string_view word, Value& out, Kind kind, bool b) {
        for (const char w : word) {
            if (eof()) return fail("EOF while parsing a value");
            if (peek() != w) {
                advance();
                return fail("expected value");
            }
            advance();
        }
        out.kind = kind;
        out.boolean = b;
        out.end = at_;
        return {};
    }

    // Checks the JSON grammar by hand first, because the conversion functions don't enforce it,
    // then converts the exact span. Integers are tried in 64 bits and fall back to a double when
    // they don't fit.
    Step number(Value& out) {
        const std::size_t start = pos_;
        bool is_float = false;
        if (peek() == '-') advance();
        if (eof()) return fail("EOF while parsing a value");
        // A leading zero must stand alone: "0" and "0.5" pass, "01" is refused at column 2.
        if (peek() == '0') {
            advance();
            if (!eof() && peek() >= '0' && peek() <= '9') {
                advance();
                return fail("invalid number");
            }
        } else if (peek() >= '1' && peek() <= '9') {
            while (!eof() && peek() >= '0' && peek() <= '9') advance();
        } else {
            advance();
            return fail("invalid number");
        }
        if (!eof() && peek() == '.') {
            is_float = true;
            advance();
            if (eof()) return fail("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9')) {
                advance();
                return fail("invalid number");
            }
            while (!eof() && peek() >= '0' && peek() <= '9') advance();
        }
        // An exponent makes the number a Float even when its value is whole, so 1e3 is later
        // refused by Fields::u32().
        if (!eof() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            advance();
            if (!eof() && (peek() == '+' || peek() == '-')) advance();
            if (eof()) return fail("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9')) {
                advance();
                return fail("invalid number");
            }
            while (!eof() && peek() >= '0' && peek() <= '9') advance();
        }
        const std::string_view token = text_.substr(start, pos_ - start);
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (!is_float) {
            // The sign in the text selects the type. Unsigned parsing gives non-negative integers
            // the full range up to 18446744073709551615.
            if (token.front() == '-') {
                std::int64_t i = 0;
                auto [p, ec] = std::from_chars(first, last, i);
                // An integer out of range sets `ec` and falls through to the double below:
                // -9223372036854775809 becomes a Float instead of an error.
                if (ec == std::errc{} && p == last) {
                    out.kind = Kind::Integer;
                    out.integer = i;
                    // The double is filled for integers too, so Fields::number() needs no case per
                    // kind. Beyond 2^53 it may be rounded, while the integer field stays exact.
                    out.number = static_cast<double>(i);
                    out.end = at_;
                    return {};
                }
            } else {
                std::uint64_t u = 0;
                auto [p, ec] = std::from_chars(first, last, u);
                if (ec == std::errc{} && p == last) {
                    out.kind = Kind::Unsigned;
                    out.unsigned_integer = u;
                    out.number = static_cast<double>(u);
                    out.end = at_;
                    return {};
                }
            }
        }
        // A fraction, an exponent or an integer too long for 64 bits.
        const auto d = parse_plain(token);
        if (!d) return fail("number out of range");
        out.kind = Kind::Float;
        out.number = *d;
        out.end = at_;
        return {};
    }

    // Reads exactly four hex digits, most significant first, in either case. For "00e9" the value
    // goes 0, 0, 14, then 14 * 16 + 9 = 233. The byte is consumed before it is checked, so a bad
    // digit is included in the error position.
    std::expected<std::uint32_t, Error> hex4() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (eof()) return fail("EOF while parsing a string");
            const char c = peek();
            advance();
            std::uint32_t d = 0;
            if (c >= '0' && c <= '9') {
                d = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return fail("invalid escape");
            }
            v = v * 16 + d;
        }
        return v;
    }

    // One escape, after its backslash, appended to `out`.
    Step escape(std::string& out) {
        if (eof()) return fail("EOF while parsing a string");
        // Escapes bypass the raw control-byte test in string(), so a parsed text can hold line
        // feeds and other control characters. Fields::text() is the stricter read for stored
        // texts.
        const char e = peek();
        advance();
        switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u':
                return unicode_escape(out);
            default:
                return fail("invalid escape");
        }
        return {};
    }

    // The code point of a \u escape (a surrogate pair taken whole), after its 'u', appended to `out`.
    Step unicode_escape(std::string& out) {
        auto hi = hex4();
        if (!hi) return std::unexpected(hi.error());
        std::uint32_t cp = *hi;
        // A trailing half can't come first. Refusing it here, and requiring a valid second half
        // below, means that no surrogate reaches append_utf8().
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (eof()) return fail("EOF while parsing a string");
            // Nothing is consumed here, so the error stays on the last hex digit of the leading
            // half.
            if (peek() != '\\') return fail("lone leading surrogate in hex escape");
            advance();
            if (eof()) return fail("EOF while parsing a string");
            if (peek() != 'u') return fail("lone leading surrogate in hex escape");
            advance();
            auto lo = hex4();
            if (!lo) return std::unexpected(lo.error());
            if (*lo < 0xDC00 || *lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(cp));
        return {};
    }

    // Must be called on the opening quote. It appends to `out` without clearing it, so callers
    // pass an empty string. On success at_ stands on the closing quote, which value() and object()
    // record.
    Step string(std::string& out) {
        advance();  // opening quote
        while (true) {
            if (eof()) return fail("EOF while parsing a string");
            // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and
            // be taken for control characters by the test below.
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                advance();
                return {};
            }
            if (c == '\\') {
                advance();
                if (auto escaped = escape(out); !escaped) return escaped;
                continue;
            }
            if (c < 0x20) {
                advance();
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                advance();
                continue;
            }
            // A length of 0 means the bytes here are not valid UTF-8. Otherwise the sequence is
            // copied whole, through advance() so that the column keeps counting bytes.
            const std::size_t n = utf8_sequence_length(text_, pos_);
            if (n == 0) {
                advance();
                return fail("invalid UTF-8 in a string");
            }
            for (std::size_t i = 0; i < n; ++i) {
                out.push_back(peek());
                advance();
            }
        }
    }

    Step array(Value& out, int depth) {
        advance();  // [
        // Checked before recursing, which is what bounds the stack. With a limit of 1, "[1]"
        // passes and "[[1]]" is refused at the second bracket, column 2; a limit of 0 admits
        // scalars only.
        if (depth > max_depth_) return fail("recursion limit exceeded");
        out.kind = Kind::Array;
        skip_ws();
        if (eof()) return fail("EOF while parsing a list");
        if (peek() == ']') {
            advance();
            out.end = at_;
            return {};
        }
        while (true) {
            // A fresh value per round, since string() appends and array() and object() add to what
            // is there.
            Value item;
            if (auto r = value(item, depth); !r) return r;
            out.items.push_back(std::move(item));
            skip_ws();
            if (eof()) return fail("EOF while parsing a list");
            const char c = peek();
            advance();
            if (c == ']') {
                out.end = at_;
                return {};
            }
            if (c != ',') return fail("expected `,` or `]`");
            skip_ws();
            if (eof()) return fail("EOF while parsing a value");
            // value() would refuse the bracket anyway, but as "expected value"; this test gives
            // the clearer message.
            if (peek() == ']') {
                advance();
                return fail("trailing comma");
            }
        }
    }

    // Reads `"key": value` pairs until the closing brace. Repeated keys are kept, because refusing
    // them is the business of read_members() and Fields::of(), which know the keys that matter.
    Step object(Value& out, int depth) {
        advance();  // {
        if (depth > max_depth_) return fail("recursion limit exceeded");
        out.kind = Kind::Object;
        skip_ws();
        if (eof()) return fail("EOF while parsing an object");
        if (peek() == '}') {
            advance();
            out.end = at_;
            return {};
        }
        while (true) {
            if (eof()) return fail("EOF while parsing an object");
            if (peek() != '"') {
                advance();
                return fail("key must be a string");
            }
            Member m;
            if (auto r = string(m.key); !r) return r;
            // Must be taken before moving on: duplicate_field() reports this place for a repeated
            // key.
            m.key_end = at_;
            skip_ws();
            if (eof()) return fail("EOF while parsing an object");
            if (peek() != ':') {
                advance();
                return fail("expected `:`");
            }
            advance();
            skip_ws();
            if (auto r = value(m.value, depth); !r) return r;
            out.members.push_back(std::move(m));
            skip_ws();
            if (eof()) return fail("EOF while parsing an object");
            const char c = peek();
            advance();
            if (c == '}') {
                out.end = at_;
                return {};
            }
            if (c != ',') return fail("expected `,` or `}`");
            skip_ws();
            if (eof()) return fail("EOF while parsing a value");
            if (peek() == '}') {
                advance();
                return fail("trailing comma");
            }
        }
    }
};

// Shared by both nlohmann types, which differ in key order. `depth` counts the containers around
// `in`, as in the parser. `end` is left unset, so errors built from these values carry no
// position.
template <class J>
std::expected<void, Error> convert(const J& in, Value& out, int depth, int max_depth) {
    using nlohmann::detail::value_t;
    switch (in.type()) {
        case value_t::null:
        case value_t::discarded:
            out.kind = Kind::Null;
            break;
        case value_t::boolean:
            out.kind = Kind::Bool;
            out.boolean = in.template get<bool>();
            break;
        case value_t::number_integer: {
            const auto i = in.template get<std::int64_t>();
            // nlohmann may hold a non-negative number in its signed type. Making it Unsigned
            // matches what the parser gives for 5 and lets Fields::u32() accept it.
            if (i < 0) {
                out.kind = Kind::Integer;
                out.integer = i;
            } else {
                out.kind = Kind::Unsigned;
                out.unsigned_integer = static_cast<std::uint64_t>(i);
            }
            out.number = static_cast<double>(i);
            break;
        }
        case value_t::number_unsigned:
            out.kind = Kind::Unsigned;
            out.unsigned_integer = in.template get<std::uint64_t>();
            out.number = static_cast<double>(out.unsigned_integer);
            break;
        case value_t::number_float:
            out.kind = Kind::Float;
            out.number = in.template get<double>();
            break;
        case value_t::string:
            out.kind = Kind::String;
            out.text = in.template get_ref<const std::string&>();
            break;
        case value_t::binary:
            // Not a JSON value; a reader sees it as a list of byte values.
            out.kind = Kind::Array;
            for (const auto b : in.get_binary()) {
                Value item;
                item.kind = Kind::Unsigned;
                item.unsigned_integer = b;
                item.number = b;
                out.items.push_back(std::move(item));
            }
            break;
        case value_t::array:
            // Same limit as in the parser: this container's own depth is depth + 1. The error has
            // no position because there is no text to point into.
            if (depth + 1 > max_depth)
                return std::unexpected(Error{"recursion limit exceeded", std::nullopt});
            out.kind = Kind::Array;
            out.items.reserve(in.size());
            for (const auto& item : in) {
                Value v;
                if (auto r = convert(item, v, depth + 1, max_depth); !r) return r;
                out.items.push_back(std::move(v));
            }
            break;
        case value_t::object:
            if (depth + 1 > max_depth)
                return std::unexpected(Error{"recursion limit exceeded", std::nullopt});
            out.kind = Kind::Object;
            out.members.reserve(in.size());
            for (auto it = in.begin(); it != in.end(); ++it) {
                Member m;
                m.key = it.key();
                if (auto r = convert(it.value(), m.value, depth + 1, max_depth); !r) return r;
                out.members.push_back(std::move(m));
            }
            break;
    }
    return {};
}

// A text for a one-line message: every control character (tab and line ends included) as a \u escape.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::optional<unsigned> control;
        if (b < 0x20 || b == 0x7F) {
            // ASCII controls and DEL are one byte, and the byte is the code point.
            control = b;
        } else if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                control = next;
                ++i;
            }
        }
        if (control) {
            out += fmt::format("\\u{:04X}", *control);
        } else {
            out += text[i];
        }
    }
    return out;
}

// The shortest digits that read back to the same double, made to look like a floating-point
// number.
std::string shortest(double d) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
    if (ec != std::errc{}) return "?";
    std::string s(buf, p);
    // to_chars writes 5.0 as "5", which would read like an integer in a message, so ".0" is added.
    // The `n` in the set leaves "inf" and "nan" alone; "1e+30" is kept because of its `e`.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

// A linear search; with a repeated key the earliest wins. The pointer leads into `members` and is
// lost when that vector changes or the value goes away.
const Value* Value::find(std::string_view key) const {
    for (const auto& m : members) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

std::string Error::text() const {
    return message + at(where);
}

std::expected<Value, Error> parse(std::string_view text, int max_depth) {
    Parser p(text, max_depth);
    return p.document();
}

// Keys come in the order the nlohmann object iterates them, which for this type is sorted rather
// than the order of insertion.
std::expected<Value, Error> from_nlohmann(const nlohmann::json& value, int max_depth) {
    Value out;
    if (auto r = convert(value, out, 0, max_depth); !r) return std::unexpected(r.error());
    return out;
}

std::expected<Value, Error> from_nlohmann(const nlohmann::ordered_json& value, int max_depth) {
    Value out;
    if (auto r = convert(value, out, 0, max_depth); !r) return std::unexpected(r.error());
    return out;
}

std::string describe(const Value& v) {
    switch (v.kind) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return fmt::format("boolean `{}`", v.boolean ? "true" : "false");
        case Kind::Integer:
            return fmt::format("integer `{}`", v.integer);
        case Kind::Unsigned:
            return fmt::format("integer `{}`", v.unsigned_integer);
        case Kind::Float:
            return fmt::format("floating point `{}`", shortest(v.number));
        case Kind::String: {
            // Long texts are cut so that a message stays readable.
            constexpr std::size_t limit = 80;
            if (v.text.size() <= limit) return fmt::format("string \"{}\"", escaped(v.text));
            // The limit is in bytes. Cutting comes before escaping, so an escape sequence can't be
            // split, though the escaped text may then be longer than 80.
            const std::size_t cut = utf8_floor(v.text, limit);
            return fmt::format("string \"{}…\"", escaped(std::string_view(v.text).substr(0, cut)));
        }
        case Kind::Array:
            return "array";
        case Kind::Object:
            return "object";
    }
    // Reached only by a kind outside the enumeration.
    return "value";
}

std::string at(const std::optional<Position>& where) {
    if (!where) return {};
    return fmt::format(" at line {} column {}", where->line, where->column);
}

// For a value of the wrong kind; invalid_value() is for the right kind with an unacceptable
// content. Both point at the last byte of the value.
Error invalid_type(const Value& value, std::string_view expected) {
    return Error{fmt::format("invalid type: {}, expected {}", describe(value), expected), value.end};
}

Error invalid_value(const Value& value, std::string_view expected) {
    return Error{fmt::format("invalid value: {}, expected {}", describe(value), expected), value.end};
}

// There is no place for something absent, so the error points at the closing brace of the object.
Error missing_field(std::string_view key, const Value& object) {
    return Error{fmt::format("missing field `{}`", key), object.end};
}

Error duplicate_field(std::string_view key, const Member& member) {
    return Error{fmt::format("duplicate field `{}`", key), member.key_end};
}

Error control_character_in(std::string_view field, char32_t code_point, const Value& value) {
    return Error{fmt::format("`{}` holds a control character (U+{:04X})", field,
                             static_cast<std::uint32_t>(code_point)),
                 value.end};
}

std::string expected_variants(std::span<const std::string_view> allowed) {
    if (allowed.empty()) return "there are no variants";
    if (allowed.size() == 1) return fmt::format("expected `{}`", allowed[0]);
    if (allowed.size() == 2) return fmt::format("expected `{}` or `{}`", allowed[0], allowed[1]);
    std::string s = "expected one of ";
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        if (i > 0) s += ", ";
        s += fmt::format("`{}`", allowed[i]);
    }
    return s;
}

// Expects a string value: other kinds leave `text` empty, so the name would be blank. Unlike in
// describe(), the text is not shortened.
Error unknown_variant(const Value& value, std::span<const std::string_view> allowed) {
    return Error{fmt::format("unknown variant `{}`, {}", escaped(value.text), expected_variants(allowed)),
                 value.end};
}

// With keys {a, b} and members b, x, a it calls on_member(1), then on_member(0), and gives {true,
// true}. Since the calls happen along the way, earlier members have already been handed over when
// a later one fails.
std::expected<std::vector<bool>, Error> read_members(
    const Value& object, std::span<const std::string_view> keys, std::string_view expected,
    const std::function<std::expected<void, Error>(std::size_t, const Value&)>& on_member) {
    if (object.kind != Kind::Object) return std::unexpected(invalid_type(object, expected));
    std::vector<bool> seen(keys.size(), false);
    for (const auto& m : object.members) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (m.key != keys[i]) continue;
            // Tested before the callback, so a repeated value never overwrites the first. The
            // position is that of the second key.
            if (seen[i]) return std::unexpected(duplicate_field(keys[i], m));
            seen[i] = true;
            if (auto r = on_member(i, m.value); !r) return std::unexpected(r.error());
            break;
        }
    }
    return seen;
}

// Checks the whole object for repeats before a value is handed out. The result stores the address
// of `object` and views of `keys`, so both the object and the key characters must outlive it, and
// the object must not be changed meanwhile.
std::expected<Fields, Error> Fields::of(const Value& object, std::span<const std::string_view> keys,
                                        std::string_view expected) {
    if (object.kind != Kind::Object) return std::unexpected(invalid_type(object, expected));
    Fields f;
    f.object_ = &object;
    for (const auto& m : object.members) {
        for (const auto k : keys) {
            if (m.key != k) continue;
            for (const auto& [seen, _] : f.found_) {
                if (seen == k) return std::unexpected(duplicate_field(k, m));
            }
            f.found_.emplace_back(k, &m.value);
            break;
        }
    }
    return f;
}

// Knows just the keys given to of(); another key gives null even if the object holds it. A member
// whose value is JSON null gives a real pointer to a Null value.
const Value* Fields::get(std::string_view key) const {
    for (const auto& [k, v] : found_) {
        if (k == key) return v;
    }
    return nullptr;
}

// Needs a Fields made by of(), which sets object_; the error takes its position from there.
std::expected<const Value*, Error> Fields::required(std::string_view key) const {
    if (const Value* v = get(key)) return v;
    return std::unexpected(missing_field(key, *object_));
}

// The keys asked for should be among those given to of(), since others count as missing. The order
// of `keys` decides which one is reported, not the order in the file.
std::optional<Error> Fields::first_missing(std::span<const std::string_view> keys) const {
    for (const auto k : keys) {
        if (get(k) == nullptr) return missing_field(k, *object_);
    }
    return std::nullopt;
}

std::expected<double, Error> Fields::number(const Value& v) {
    if (!v.is_number()) return std::unexpected(invalid_type(v, "a number"));
    return v.number;
}

std::expected<std::string, Error> Fields::string(const Value& v) {
    if (v.kind != Kind::String) return std::unexpected(invalid_type(v, "a string"));
    return v.text;
}

std::expected<std::string, Error> Fields::text(const Value& v, std::string_view field) {
    if (v.kind != Kind::String) return std::unexpected(invalid_type(v, "a string"));
    // White space around a text is trimmed where it is shown and stored; what is kept is checked.
    if (const std::optional<char32_t> c = control_character(trim_ws(v.text))) {
        return std::unexpected(control_character_in(field, *c, v));
    }
    // Returned untrimmed: the trimming above serves the check alone.
    return v.text;
}

std::expected<bool, Error> Fields::boolean(const Value& v) {
    if (v.kind != Kind::Bool) return std::unexpected(invalid_type(v, "a boolean"));
    return v.boolean;
}

// Accepts Unsigned up to the limit. 4294967296 and negative integers are an invalid value, while a
// Float is an invalid type even when whole, so 5.0 is refused.
std::expected<std::uint32_t, Error> Fields::u32(const Value& v) {
    constexpr std::string_view want = "a whole number from 0 to 4294967295";
    if (v.kind == Kind::Unsigned) {
        if (v.unsigned_integer > std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(invalid_value(v, want));
        }
        return static_cast<std::uint32_t>(v.unsigned_integer);
    }
    if (v.kind == Kind::Integer) return std::unexpected(invalid_value(v, want));
    return std::unexpected(invalid_type(v, want));
}

// `out` is written only on success, so a default or earlier value survives an error. The result
// type is that of the read_members() callback, which can therefore return this call directly.
std::expected<void, Error> Fields::put_number(double& out, const Value& v) {
    auto r = number(v);
    if (!r) return std::unexpected(r.error());
    out = *r;
    return {};
}

std::expected<void, Error> Fields::put_string(std::string& out, const Value& v) {
    auto r = string(v);
    if (!r) return std::unexpected(r.error());
    out = std::move(*r);
    return {};
}

std::expected<void, Error> Fields::put_text(std::string& out, const Value& v, std::string_view field) {
    auto r = text(v, field);
    if (!r) return std::unexpected(r.error());
    out = std::move(*r);
    return {};
}

}  // namespace vesk::api::json
