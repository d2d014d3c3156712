/*
 * Converts between ballistic coefficients and drag. One direction scales a standard table row by
 * row with the BC that applies at each Mach; the other flies a bullet across the gap between two
 * neighbouring readings and bisects on the BC until the arrival speed matches. Both work on a
 * sorted copy, so callers may pass points in any order, and both stop at the first bad input with
 * an error naming a "model." field. The integration exists twice, for a single flight and for
 * several lanes, and a change to one must be made in the other to keep their results equal.
 */
#include "engine/model.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/atmosphere.h"
#include "engine/numeric.h"
#include "engine/unit_constants.h"

namespace vesk::engine {
namespace {

auto invalid(std::string_view field) {
    return std::unexpected(SolverError(InvalidInput{field}));
}

// The bracket in which the fit searches. A pair of readings that needs a BC outside it is an
// error, not a clamped result.
constexpr double kLowestFitBc = 0.01;
constexpr double kHighestFitBc = 5.0;
// Eighty halvings divide the 4.99-wide bracket by about 1.2e24, well past the spacing of doubles
// at these values, so more would gain nothing.
constexpr int kFitHalvings = 80;

// `model::fly` for several BCs side by side, lane by lane with exactly its arithmetic. Each flight is one
// long serial chain; flown together, the processor overlaps them.
template <std::size_t N>
std::array<double, N> fly_lanes(const Pchip& curve, double density_ratio, double speed_of_sound_mps,
                                const std::array<double, N>& bc, double velocity_mps, double distance_m) {
    // Rounding the count up keeps a step at or below half a metre while the steps still end
    // exactly at the distance: 100.3 m gives 201 steps of about 0.499 m. The minimum of 1 keeps
    // the division below defined for a zero distance.
    const std::size_t n = std::max<std::size_t>(saturating_cast<std::size_t>(std::ceil(2.0 * distance_m)), 1);
    const double ds = distance_m / static_cast<double>(n);
    std::array<double, N> c{};
    std::array<double, N> v{};
    // Each lane has its own hint, because lanes with different BCs slow at different rates and
    // look up different Mach numbers.
    std::array<std::size_t, N> hint{};
    for (std::size_t l = 0; l < N; ++l) {
        c[l] = -(kStandardDragFactor / bc[l]) * density_ratio;
        v[l] = velocity_mps;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The lane loop must stay inside the step loop: swapped, one flight would finish before
        // the next began and the overlap would be lost.
        for (std::size_t l = 0; l < N; ++l) {
            const auto dv = [&](double u) { return curve.eval(u / speed_of_sound_mps, hint[l]) * c[l] * u; };
            const double k1 = dv(v[l]);
            const double k2 = dv(v[l] + ds / 2.0 * k1);
            const double k3 = dv(v[l] + ds / 2.0 * k2);
            const double k4 = dv(v[l] + ds * k3);
            v[l] += ds / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
        }
    }
    return v;
}

}  // namespace

// Needs points in rising Mach order and does not check it. An empty list gives 0, which is no
// usable divisor, so cd_from_bc refuses empty input first. With points (1.0, 0.4) and (2.0, 0.5),
// Mach 1.25 gives 0.4 + 0.1 * 0.25 = 0.425.
double bc_at(std::span<const BcAt> p, double mach) {
    if (p.empty()) return 0.0;
    if (mach <= p.front().mach) return p.front().bc;
    if (mach >= p.back().mach) return p.back().bc;
    // The front point is already ruled out, so starting at 1 guarantees a left neighbour. The
    // negated comparison lets a NaN Mach run off the end instead of stopping at a point.
    std::size_t j = 1;
    while (j < p.size() && !(p[j].mach >= mach)) ++j;
    if (j >= p.size()) return p.back().bc;  // NaN Mach
    const BcAt& a = p[j - 1];
    const BcAt& b = p[j];
    // The left point lies strictly below the Mach and the right one at or above it, so the divisor
    // is positive even if the list repeats a Mach.
    return a.bc + (b.bc - a.bc) * (mach - a.mach) / (b.mach - a.mach);
}

SolverResult<std::vector<MachCd>> cd_from_bc(DragKind reference, std::span<const BcAt> points, double mass_kg,
                                             double diameter_m) {
    const std::span<const MachCd> table = standard_table(reference);
    if (table.empty()) return invalid("model.reference");
    if (!is_finite_positive(mass_kg)) return invalid("model.mass");
    if (!is_finite_positive(diameter_m)) return invalid("model.diameter");
    if (points.empty()) return invalid("model.bc_points");
    for (const BcAt& p : points) {
        if (!is_finite_positive(p.mach) || !is_finite_positive(p.bc)) return invalid("model.bc_points");
    }
    std::vector<BcAt> sorted(points.begin(), points.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const BcAt& a, const BcAt& b) { return total_less(a.mach, b.mach); });
    // After sorting, equal Mach numbers are neighbours, so comparing adjacent pairs finds every
    // repeat.
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].mach == sorted[i - 1].mach) return invalid("model.bc_points");
    }
    // Sectional density in lb/in^2.
    const double d_in = diameter_m * kInchesPerMetre;
    // A diameter whose square underflows or overflows (1e-200 m) would give an infinite or zero Cd.
    if (!is_finite_positive(d_in * d_in)) return invalid("model.diameter");
    const double sd = mass_kg * kPoundsPerKilogram / (d_in * d_in);
    // A tiny or huge mass can still underflow or overflow here, and a zero sectional density would
    // make the whole curve zero.
    if (!is_finite_positive(sd)) return invalid("model.mass");
    std::vector<MachCd> out;
    out.reserve(table.size());
    for (const MachCd& row : table) {
        // A BC is sectional density divided by the ratio of the bullet's Cd to the standard one;
        // solved for Cd, that gives this line. A standard Cd of 0.3, sectional density 0.25 and BC
        // 0.5 give 0.15.
        const double cd = row.cd * sd / bc_at(sorted, row.mach);
        // A BC so small that Cd overflows gives a curve the solver would refuse.
        if (!is_finite(cd)) return invalid("model.bc_points");
        out.push_back(MachCd{row.mach, cd});
    }
    return out;
}

double model::fly(const Pchip& curve, double density_ratio, double speed_of_sound_mps, double bc,
                  double velocity_mps, double distance_m) {
    const std::size_t n = std::max<std::size_t>(saturating_cast<std::size_t>(std::ceil(2.0 * distance_m)), 1);
    const double ds = distance_m / static_cast<double>(n);
    const double c = -(kStandardDragFactor / bc) * density_ratio;
    std::size_t hint = 0;
    // This is the speed change per metre, not per second: drag deceleration grows with the square
    // of speed, and dividing by speed leaves a single factor v.
    const auto dv = [&](double v) { return curve.eval(v / speed_of_sound_mps, hint) * c * v; };
    double v = velocity_mps;
    for (std::size_t i = 0; i < n; ++i) {
        const double k1 = dv(v);
        const double k2 = dv(v + ds / 2.0 * k1);
        const double k3 = dv(v + ds / 2.0 * k2);
        const double k4 = dv(v + ds * k3);
        v += ds / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
    }
    return v;
}

// Points come out in distance order, so their Mach numbers fall. cd_from_bc sorts them itself, but
// bc_at needs them reversed first.
SolverResult<std::vector<BcAt>> bc_from_velocities(DragKind reference, const Atmosphere& air,
                                                   std::span<const VelocityAt> readings) {
    if (standard_table(reference).empty()) return invalid("model.reference");
    const Pchip curve = Pchip::standard(reference);
    if (!is_finite_positive(air.temperature_k) || !is_finite_positive(air.pressure_pa) ||
        air.humidity != air.humidity) {
        return invalid("model.atmosphere");
    }
    if (readings.size() < 2) return invalid("model.readings");
    for (const VelocityAt& r : readings) {
        if (!is_finite(r.distance_m) || r.distance_m < 0.0 || r.distance_m > kMaxReadingDistanceM ||
            !is_finite_positive(r.velocity_mps)) {
            return invalid("model.readings");
        }
    }
    std::vector<VelocityAt> sorted(readings.begin(), readings.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const VelocityAt& a, const VelocityAt& b) {
        return total_less(a.distance_m, b.distance_m);
    });
    // A repeated distance leaves a gap of zero length, over which every BC arrives at the same
    // speed, and a speed that holds or rises would need no drag or a push.
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (!(sorted[i].distance_m > sorted[i - 1].distance_m) ||
            !(sorted[i].velocity_mps < sorted[i - 1].velocity_mps)) {
            return invalid("model.readings");
        }
    }
    const double r = AirModel::make(air).density_ratio;
    // The same speed of sound serves the flights and the Mach of the fitted point, so both use one
    // scale.
    const double a = speed_of_sound(std::max(air.temperature_k, kTropopauseK));
    std::vector<BcAt> out;
    out.reserve(sorted.size() - 1);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const double u1 = sorted[i - 1].velocity_mps;
        const double u2 = sorted[i].velocity_mps;
        const double span_m = sorted[i].distance_m - sorted[i - 1].distance_m;
        // A higher BC means less drag and a faster arrival, so the two ends of the bracket give
        // the slowest and fastest arrivals. The measured speed must lie between them or bisection
        // has nothing to close in on; the negated test also refuses NaN.
        const auto ends = fly_lanes<2>(curve, r, a, {kLowestFitBc, kHighestFitBc}, u1, span_m);
        if (!(ends[0] <= u2 && u2 <= ends[1])) return invalid("model.readings");
        // Bisection on the BC, two halvings per round: the middle and both possible next middles are flown
        // together, and the comparisons then pick the same bounds one halving at a time would.
        double lo = kLowestFitBc;
        double hi = kHighestFitBc;
        static_assert(kFitHalvings % 2 == 0);
        // Each round quarters the bracket. The first flies 2.505, 1.2575 and 3.7525; for a true BC
        // of 0.5 the first two both arrive too fast, leaving 0.01 to 1.2575.
        for (int k = 0; k < kFitHalvings; k += 2) {
            const double mid = (lo + hi) / 2.0;
            const double lower = (lo + mid) / 2.0;
            const double upper = (mid + hi) / 2.0;
            const auto v = fly_lanes<3>(curve, r, a, {mid, lower, upper}, u1, span_m);
            // Arriving slower than measured means too much drag, so the BC must rise. This keeps
            // lo on the too-slow side and hi on the other. The indexes follow the order mid,
            // lower, upper passed above.
            if (v[0] < u2) {
                lo = mid;
                if (v[2] < u2) {
                    lo = upper;
                } else {
                    hi = upper;
                }
            } else {
                hi = mid;
                if (v[1] < u2) {
                    lo = lower;
                } else {
                    hi = lower;
                }
            }
        }
        const BcAt point{(u1 + u2) / 2.0 / a, (lo + hi) / 2.0};
        if (!is_finite_positive(point.mach) || !is_finite_positive(point.bc))
            return invalid("model.readings");
        out.push_back(point);
    }
    return out;
}

}  // namespace vesk::engine
