#include "engine/error.h"

#include <charconv>
#include <ostream>

namespace vesk::engine {
namespace {

// Fixed decimals, rounding the exact binary value (ties to even); no locale involved.
void append_fixed(std::string& out, double v, int decimals) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (res.ec == std::errc{}) out.append(buf, res.ptr);
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for compilers without deduction from aggregate initialisation (clang 16).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string SolverError::text() const {
    return std::visit(
        Overloaded{
            [](const InvalidInput& e) { return "invalid or missing input: " + std::string(e.field); },
            [](const BeyondMaxRange& e) {
                std::string s = "target at ";
                append_fixed(s, e.target_m, 1);
                s += " m is beyond max range ";
                append_fixed(s, e.max_m, 1);
                s += " m";
                return s;
            },
            [](const ZeroNotFound& e) {
                std::string s =
                    "zero not found after " + std::to_string(e.iterations) + " iterations (last error ";
                append_fixed(s, e.last_error_m, 4);
                s += " m)";
                return s;
            },
        },
        value);
}

std::string_view SolverError::field() const {
    if (const auto* e = std::get_if<InvalidInput>(&value)) return e->field;
    return {};
}

std::string to_string(const SolverError& e) {
    return e.text();
}

std::ostream& operator<<(std::ostream& os, const SolverError& e) {
    return os << e.text();
}

}  // namespace vesk::engine
