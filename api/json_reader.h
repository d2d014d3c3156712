// A small strict JSON reader for the files and replies we read.
//
// Unlike a general-purpose parser it keeps every member of an object in file order, repeated keys
// included, and the line and column of every value, so that a reader built on it can refuse a repeated
// key and say where a field is missing. It refuses a byte-order mark, text after the document, invalid
// UTF-8 and numbers that don't fit a double, and it bounds the nesting depth so that no input can
// exhaust the stack.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::api::json {

/// A place in the text: line from 1, column = bytes read on that line (0 before the first byte).
struct Position {
    std::uint32_t line = 1;
    std::uint32_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

struct Member;

/// One JSON value. Integers that fit are kept as integers (`Integer` for negative ones, `Unsigned`
/// otherwise); every other number is a `Float`.
struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double number = 0;  // the value of any number kind as a double
    std::string text;
    std::vector<Value> items;
    std::vector<Member> members;  // in file order, repeated keys kept
    /// Where the value ends (its last byte); none for a value that was not read from text.
    std::optional<Position> end;

    [[nodiscard]] bool is_number() const {
        return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Float;
    }
    /// The first member of that name, or null.
    [[nodiscard]] const Value* find(std::string_view key) const;
};

struct Member {
    std::string key;
    std::optional<Position> key_end;  // where the key's closing quote stands
    Value value;
};

/// A reading error: what was wrong and, for text, where reading stopped.
struct Error {
    std::string message;
    std::optional<Position> where;
    /// "message at line L column C", or the message alone without a position.
    [[nodiscard]] std::string text() const;
};

inline constexpr int kDefaultMaxDepth = 128;

/// Reads one JSON document. Only white space (space, tab, line feed, carriage return) may stand
/// before and after it.
[[nodiscard]] std::expected<Value, Error> parse(std::string_view text, int max_depth = kDefaultMaxDepth);

/// The same value taken from a parsed nlohmann value (keys in that value's order, no positions).
/// Nesting deeper than `max_depth` is refused.
[[nodiscard]] std::expected<Value, Error> from_nlohmann(const nlohmann::json& value,
                                                        int max_depth = kDefaultMaxDepth);
[[nodiscard]] std::expected<Value, Error> from_nlohmann(const nlohmann::ordered_json& value,
                                                        int max_depth = kDefaultMaxDepth);

/// How a value is named in an error: `null`, "boolean `true`", "integer `5`", "floating point `1.5`",
/// "string \"abc\"", "array", "object". Control characters of a string are written as \u escapes, so that
/// a message stays one line of plain text.
[[nodiscard]] std::string describe(const Value& value);

/// " at line L column C", or nothing without a position.
[[nodiscard]] std::string at(const std::optional<Position>& where);

// Errors of the readers built on these values, all worded alike.
[[nodiscard]] Error invalid_type(const Value& value, std::string_view expected);
[[nodiscard]] Error invalid_value(const Value& value, std::string_view expected);
[[nodiscard]] Error missing_field(std::string_view key, const Value& object);
[[nodiscard]] Error duplicate_field(std::string_view key, const Member& member);
/// "`note` holds a control character (U+0000)": a text that may not hold the character (see
/// `control_character`), with the field's name.
[[nodiscard]] Error control_character_in(std::string_view field, char32_t code_point, const Value& value);
/// "unknown variant `x`, expected `a` or `b`" / "expected one of `a`, `b`, `c`".
[[nodiscard]] Error unknown_variant(const Value& value, std::span<const std::string_view> allowed);
[[nodiscard]] std::string expected_variants(std::span<const std::string_view> allowed);

/// Goes through an object's members in file order and hands each member whose key is one of `keys`
/// (matched byte for byte) to `on_member` with the key's index, at once, so errors come in file order.
/// A known key given a second time is refused; unknown keys are skipped whatever they hold. Gives which
/// keys were seen; the caller decides which missing ones are an error (`missing_field`).
[[nodiscard]] std::expected<std::vector<bool>, Error> read_members(
    const Value& object, std::span<const std::string_view> keys, std::string_view expected,
    const std::function<std::expected<void, Error>(std::size_t, const Value&)>& on_member);

/// Reading the members of one object by a fixed set of keys: every key is matched byte for byte, a
/// known key given twice is refused, unknown keys are skipped whatever they hold.
class Fields {
  public:
    /// Fails when `object` is not an object, or when a known key repeats.
    [[nodiscard]] static std::expected<Fields, Error> of(const Value& object,
                                                         std::span<const std::string_view> keys,
                                                         std::string_view expected = "an object");

    /// The value of a key (null when the key was not given).
    [[nodiscard]] const Value* get(std::string_view key) const;
    /// The value of a key that must be given; otherwise the missing-field error.
    [[nodiscard]] std::expected<const Value*, Error> required(std::string_view key) const;
    /// The first of `keys` (in the given order) that was not given, if any.
    [[nodiscard]] std::optional<Error> first_missing(std::span<const std::string_view> keys) const;

    // Typed reads of a value (for members and list items alike).
    [[nodiscard]] static std::expected<double, Error> number(const Value& v);
    [[nodiscard]] static std::expected<std::string, Error> string(const Value& v);
    [[nodiscard]] static std::expected<bool, Error> boolean(const Value& v);
    [[nodiscard]] static std::expected<std::uint32_t, Error> u32(const Value& v);
    /// A string that is stored as a text of a record: one holding a control character other than tab and
    /// the line ends (white space around it aside) is refused, naming `field`.
    [[nodiscard]] static std::expected<std::string, Error> text(const Value& v, std::string_view field);

    /// The typed reads above, stored into a record's field.
    [[nodiscard]] static std::expected<void, Error> put_number(double& out, const Value& v);
    [[nodiscard]] static std::expected<void, Error> put_string(std::string& out, const Value& v);
    [[nodiscard]] static std::expected<void, Error> put_text(std::string& out, const Value& v,
                                                             std::string_view field);

  private:
    const Value* object_ = nullptr;
    std::vector<std::pair<std::string_view, const Value*>> found_;
};

}  // namespace vesk::api::json
