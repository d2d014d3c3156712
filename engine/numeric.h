#pragma once
// Numeric helpers shared by every layer: conversions from double that can't be undefined behaviour, and a
// total order for doubles that may hold NaN.

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

namespace vesk::engine {

/// Converts a double to the arithmetic type T without undefined behaviour: NaN gives 0, values beyond T's
/// range give T's lowest or highest value, anything else is truncated toward zero (integers) or rounded to
/// the nearest (floating types). Use it wherever a computed double becomes an integer.
template <class T>
    requires(std::is_arithmetic_v<T> && !std::same_as<T, bool>)
[[nodiscard]] constexpr T saturating_cast(double v) noexcept {
    if (v != v) return T{0};  // NaN
    if constexpr (std::is_floating_point_v<T>) {
        constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
        if (v >= hi) return std::numeric_limits<T>::max();
        if (v <= -hi) return std::numeric_limits<T>::lowest();
        return static_cast<T>(v);
    } else {
        // Both bounds are exact in double: min is 0 or -2^k, and max + 1 is 2^digits.
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double hi_excl = [] {
            double p = 1.0;
            for (int i = 0; i < std::numeric_limits<T>::digits; ++i) p *= 2.0;
            return p;
        }();
        if (v <= lo) return std::numeric_limits<T>::min();
        if (v >= hi_excl) return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    }
}

/// Rounds half away from zero, then converts like `saturating_cast` (for clicks, yards and other computed
/// whole numbers).
template <class T>
    requires(std::is_integral_v<T> && !std::same_as<T, bool>)
[[nodiscard]] inline T saturating_round(double v) noexcept {
    return saturating_cast<T>(std::round(v));
}

/// Strict weak order over all doubles, NaN last (all NaNs equivalent; -0 and +0 equivalent). Safe as a
/// comparator for std::sort / std::stable_sort where NaN may occur.
[[nodiscard]] constexpr bool total_less(double a, double b) noexcept {
    const bool a_nan = a != a;
    const bool b_nan = b != b;
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a < b;
}

/// `total_less` as a function object, for algorithms and containers.
struct TotalLess {
    [[nodiscard]] constexpr bool operator()(double a, double b) const noexcept { return total_less(a, b); }
};

/// True when the number is neither infinite nor NaN.
[[nodiscard]] constexpr bool is_finite(double v) noexcept {
    return v == v && v != std::numeric_limits<double>::infinity() &&
           v != -std::numeric_limits<double>::infinity();
}

/// A finite number above zero (NaN is not).
[[nodiscard]] constexpr bool is_finite_positive(double v) noexcept {
    return is_finite(v) && v > 0.0;
}

}  // namespace vesk::engine
