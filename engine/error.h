#pragma once
// The solver's error value. Every failure of the engine is one of these three cases; callers show its
// text unchanged.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

namespace vesk::engine {

/// An input field is missing, out of range or not a number. `field` is the dotted field name, always a
/// static text (a string literal), so the error can be copied and kept freely.
struct InvalidInput {
    std::string_view field;
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};

/// The bullet stopped (or fell, or ran out of time) before reaching the requested distance.
struct BeyondMaxRange {
    double target_m = 0.0;  ///< the requested line-of-sight distance
    double max_m = 0.0;     ///< the farthest line-of-sight distance reached
    friend bool operator==(const BeyondMaxRange&, const BeyondMaxRange&) = default;
};

/// Zeroing gave up.
struct ZeroNotFound {
    std::uint32_t iterations = 0;
    double last_error_m = 0.0;  ///< size of the last miss at the zero distance
    friend bool operator==(const ZeroNotFound&, const ZeroNotFound&) = default;
};

/// The error of every solver operation, one of the three cases above, in this order.
struct SolverError {
    std::variant<InvalidInput, BeyondMaxRange, ZeroNotFound> value;

    SolverError(InvalidInput e) : value(e) {}
    SolverError(BeyondMaxRange e) : value(e) {}
    SolverError(ZeroNotFound e) : value(e) {}

    [[nodiscard]] static SolverError invalid_input(std::string_view field) { return InvalidInput{field}; }

    /// The display text: "invalid or missing input: {}", "target at {:.1} m is beyond max range {:.1} m"
    /// or "zero not found after {} iterations (last error {:.4} m)".
    [[nodiscard]] std::string text() const;

    /// The field name of an `InvalidInput`, else empty.
    [[nodiscard]] std::string_view field() const;

    [[nodiscard]] bool is_invalid_input() const { return std::holds_alternative<InvalidInput>(value); }
    [[nodiscard]] bool is_beyond_max_range() const { return std::holds_alternative<BeyondMaxRange>(value); }
    [[nodiscard]] bool is_zero_not_found() const { return std::holds_alternative<ZeroNotFound>(value); }

    friend bool operator==(const SolverError&, const SolverError&) = default;
};

/// Same as `SolverError::text`.
[[nodiscard]] std::string to_string(const SolverError& e);
/// Writes the display text (for test output and diagnostics).
std::ostream& operator<<(std::ostream& os, const SolverError& e);

/// The result of a solver operation.
template <class T>
using SolverResult = std::expected<T, SolverError>;

}  // namespace vesk::engine
