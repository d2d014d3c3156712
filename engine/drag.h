#pragma once
// Drag curves: the ten standard drag tables as constant data, the monotone cubic (PCHIP) curve over Mach
// that interpolates them, and `Drag`, a curve with the constant that turns Cd into a deceleration.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/error.h"
#include "engine/input.h"

namespace vesk::engine {

/// One knot of a monotone cubic: position, value and slope.
struct Knot {
    double x = 0.0;
    double y = 0.0;
    double m = 0.0;
};

/// Monotone piecewise-cubic Hermite interpolant (Fritsch-Carlson slopes with the usual end rules), held
/// constant outside its knots. Standard tables refer to constant knots; a custom curve owns its own.
class Pchip {
  public:
    /// Builds the curve through the points in the order given (no sorting); nothing when there are fewer
    /// than two points or the positions do not strictly increase.
    [[nodiscard]] static std::optional<Pchip> make(std::span<const MachCd> points);

    /// The curve of a standard table; `kind` must not be `Custom` (gives an empty curve that evaluates to 0).
    [[nodiscard]] static Pchip standard(DragKind kind);

    /// Cd at `x`; the first value at or below the first knot, the last at or above the last knot, NaN for
    /// NaN.
    [[nodiscard]] double eval(double x) const {
        std::size_t hint = 0;
        return eval(x, hint);
    }

    /// Same as `eval`, starting the interval search at `hint` and leaving the interval found there. Gives
    /// exactly the same value; it only saves the search when successive calls stay in one interval.
    [[nodiscard]] double eval(double x, std::size_t& hint) const {
        const Knot* k = knots_;
        const std::size_t n = size_;
        std::size_t j = hint;
        // Successive lookups of a flight mostly stay in one interval: test it first.
        if (!(j + 1 < n && k[j].x <= x && x < k[j + 1].x)) {
            if (n == 0) return 0.0;
            if (x <= k[0].x) return k[0].y;
            if (x >= k[n - 1].x) return k[n - 1].y;
            if (x != x) return x;
            j = find_interval(x);
            hint = j;
        }
        const Knot& a = k[j];
        const Knot& b = k[j + 1];
        const double w = b.x - a.x;
        const double s = (x - a.x) / w;
        const double s2 = s * s;
        const double s3 = s2 * s;
        return (2.0 * s3 - 3.0 * s2 + 1.0) * a.y + (s3 - 2.0 * s2 + s) * w * a.m +
               (3.0 * s2 - 2.0 * s3) * b.y + (s3 - s2) * w * b.m;
    }

    [[nodiscard]] std::span<const Knot> knots() const { return {knots_, size_}; }

    Pchip(const Pchip& o) : own_(o.own_), knots_(o.own_.empty() ? o.knots_ : own_.data()), size_(o.size_) {}
    Pchip(Pchip&& o) noexcept
        : own_(std::move(o.own_)), knots_(own_.empty() ? o.knots_ : own_.data()), size_(o.size_) {
        o.own_.clear();
        o.knots_ = nullptr;
        o.size_ = 0;
    }
    Pchip& operator=(const Pchip& o) {
        if (this != &o) *this = Pchip(o);
        return *this;
    }
    Pchip& operator=(Pchip&& o) noexcept {
        if (this == &o) return *this;
        own_ = std::move(o.own_);
        knots_ = own_.empty() ? o.knots_ : own_.data();
        size_ = o.size_;
        o.own_.clear();
        o.knots_ = nullptr;
        o.size_ = 0;
        return *this;
    }
    ~Pchip() = default;

  private:
    // The j with knots[j].x <= x < knots[j + 1].x, by halving; x lies strictly inside the knots.
    [[nodiscard]] std::size_t find_interval(double x) const {
        std::size_t lo = 0;
        std::size_t hi = size_ - 1;
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (knots_[mid].x <= x) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    Pchip(const Knot* k, std::size_t n) : knots_(k), size_(n) {}
    explicit Pchip(std::vector<Knot> own) : own_(std::move(own)), knots_(own_.data()), size_(own_.size()) {}

    std::vector<Knot> own_;
    const Knot* knots_ = nullptr;
    std::size_t size_ = 0;
};

/// A drag curve ready for flight: deceleration = Cd(Mach) x density ratio x `drag_constant` x speed^2.
struct Drag {
    Pchip curve;
    double drag_constant = 0.0;  ///< m^2/kg

    /// From the bullet's drag model, bc, mass and diameter. A custom curve that can't be built gives
    /// `InvalidInput` "bullet.drag_model".
    [[nodiscard]] static SolverResult<Drag> make(const BulletInput& bullet);
};

/// The (Mach, Cd) rows of a standard table; empty for `Custom`.
[[nodiscard]] std::span<const MachCd> standard_table(DragKind kind);

/// Drag constant of the standard tables per unit BC: 0.0006842224409448818 / bc.
inline constexpr double standard_drag_factor = 0.0006842224409448818;

}  // namespace vesk::engine
