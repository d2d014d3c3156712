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

/// One interval of a monotone cubic in power form: Cd = c0 + c1 u + c2 u^2 + c3 u^3 with u = x - x0, for
/// x0 <= x < x1.
struct CdPiece {
    double x0 = 0.0;
    double x1 = 0.0;
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double c3 = 0.0;
};

/// The power form of a knot interval's Hermite cubic: with w = x1 - x0 and secant d = (y1 - y0) / w,
/// Cd = y0 + m0 u + (3d - 2 m0 - m1) / w u^2 + (m0 + m1 - 2d) / w^2 u^3.
[[nodiscard]] constexpr CdPiece piece_of(const Knot& a, const Knot& b) {
    const double w = b.x - a.x;
    const double d = (b.y - a.y) / w;
    return CdPiece{a.x, b.x, a.y, a.m, (3.0 * d - 2.0 * a.m - b.m) / w, (a.m + b.m - 2.0 * d) / (w * w)};
}

/// The curve of a `Pchip` in power form, for the flight's four evaluations per step: from Mach to Cd there
/// is no division, and the cubic's terms are summed in Estrin's form. Equal to `Pchip::eval` to rounding
/// (a few ulps); held constant outside the knots the same way.
class CdPieces {
  public:
    CdPieces() = default;
    /// The pieces of any curve.
    [[nodiscard]] static CdPieces of(const Pchip& curve);
    /// The pieces of a standard table, built at compile time; empty for `Custom` (evaluates to 0).
    [[nodiscard]] static CdPieces standard(DragKind kind);

    /// Cd at `x`, starting the interval search at `hint` and leaving the interval found there.
    [[nodiscard]] double eval(double x, std::size_t& hint) const {
        const CdPiece* p = pieces_ + hint;
        if (!(hint < size_ && p->x0 <= x && x < p->x1)) {
            if (size_ == 0) return 0.0;
            if (x <= pieces_[0].x0) return pieces_[0].c0;
            if (x >= pieces_[size_ - 1].x1) return last_;
            if (x != x) return x;
            hint = find_piece(x);
            p = pieces_ + hint;
        }
        const double u = x - p->x0;
        const double u2 = u * u;
        return (p->c0 + p->c1 * u) + (p->c2 + p->c3 * u) * u2;
    }

    [[nodiscard]] std::span<const CdPiece> pieces() const { return {pieces_, size_}; }

    CdPieces(const CdPieces& o)
        : own_(o.own_), pieces_(own_.empty() ? o.pieces_ : own_.data()), size_(o.size_), last_(o.last_) {}
    CdPieces(CdPieces&& o) noexcept
        : own_(std::move(o.own_)),
          pieces_(own_.empty() ? o.pieces_ : own_.data()),
          size_(o.size_),
          last_(o.last_) {
        o.own_.clear();
        o.pieces_ = nullptr;
        o.size_ = 0;
    }
    CdPieces& operator=(const CdPieces& o) {
        if (this != &o) *this = CdPieces(o);
        return *this;
    }
    CdPieces& operator=(CdPieces&& o) noexcept {
        if (this == &o) return *this;
        own_ = std::move(o.own_);
        pieces_ = own_.empty() ? o.pieces_ : own_.data();
        size_ = o.size_;
        last_ = o.last_;
        o.own_.clear();
        o.pieces_ = nullptr;
        o.size_ = 0;
        return *this;
    }
    ~CdPieces() = default;

  private:
    // The j with pieces[j].x0 <= x < pieces[j].x1, by halving; x lies strictly inside the curve.
    [[nodiscard]] std::size_t find_piece(double x) const {
        std::size_t lo = 0;
        std::size_t hi = size_;
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (pieces_[mid].x0 <= x) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    CdPieces(const CdPiece* p, std::size_t n, double last) : pieces_(p), size_(n), last_(last) {}
    CdPieces(std::vector<CdPiece> own, double last)
        : own_(std::move(own)), pieces_(own_.data()), size_(own_.size()), last_(last) {}

    std::vector<CdPiece> own_;
    const CdPiece* pieces_ = nullptr;
    std::size_t size_ = 0;
    double last_ = 0.0;  // Cd at and beyond the last knot
};

/// A drag curve ready for flight: deceleration = Cd(Mach) x density ratio x `drag_constant` x speed^2.
struct Drag {
    Pchip curve;
    CdPieces pieces;             ///< `curve` in power form, for the flight
    double drag_constant = 0.0;  ///< m^2/kg

    /// From the bullet's drag model, bc, mass and diameter. A custom curve that can't be built gives
    /// `InvalidInput` "bullet.drag_model".
    [[nodiscard]] static SolverResult<Drag> make(const BulletInput& bullet);
};

/// The (Mach, Cd) rows of a standard table; empty for `Custom`.
[[nodiscard]] std::span<const MachCd> standard_table(DragKind kind);

/// Drag constant of the standard tables per unit BC: 0.0006842224409448818 / bc.
inline constexpr double kStandardDragFactor = 0.0006842224409448818;

}  // namespace vesk::engine
