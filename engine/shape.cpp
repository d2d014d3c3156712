/*
 * Estimates a bullet's drag coefficient from its proportions by adding five separate parts: head,
 * skin friction, band, boattail and base. The curve builder checks the shape, evaluates the sum at
 * each Mach of a fixed grid and keeps the totals. The evaluation itself checks nothing, so a
 * direct caller must keep to the same ranges and pass a Mach above 0. Dimensions are in calibres
 * except the diameter in metres, which enters only through the Reynolds number. Warnings are
 * separate and do not stop a curve from being built.
 */
#include "engine/shape.h"

#include <cmath>
#include <numbers>

#include "engine/numeric.h"

namespace vesk::engine {
namespace {

constexpr double kPi = std::numbers::pi;

// Fields are named here in plain words such as "nose length", not as dotted names.
auto invalid(std::string_view field) {
    return std::unexpected(SolverError(InvalidInput{field}));
}

}  // namespace

DragParts shape_drag(const BulletShape& s, double M) {
    const double L = s.length_cal;
    const double LN = s.nose_cal;
    const double RT = s.rt_r;
    const double LBT = s.boattail_cal;
    const double DB = s.base_cal;
    const double DM = s.meplat_cal;
    const double M2 = M * M;

    // Skin-friction coefficients from the Reynolds number over the body length.
    const double re = 23296.3 * M * L * (1000.0 * s.diameter_m);
    const double cf_lam = 1.328 / std::sqrt(re) * std::pow(1.0 + 0.12 * M2, -0.12);
    const double cf_turb = 0.455 / std::pow(std::log10(re), 2.58) * std::pow(1.0 + 0.21 * M2, -0.32);
    // Turbulent flow is the default for both parts; the mixed case changes the nose alone.
    double cf_nose = cf_turb;
    double cf_body = cf_turb;
    if (s.boundary_layer == BoundaryLayer::LaminarLaminar) {
        cf_nose = cf_lam;
        cf_body = cf_lam;
    } else if (s.boundary_layer == BoundaryLayer::LaminarTurbulent) {
        cf_nose = cf_lam;
    }

    // Stagnation pressure ratio (isentropic below Mach 1, behind a normal shock above).
    const double P = M <= 1.0 ? std::pow(1.0 + 0.2 * M2, 3.5)
                              : std::pow(1.2 * M2, 3.5) * std::pow(6.0 / (7.0 * M2 - 1.0), 2.5);
    // Negative below Mach 1, zero at it and positive above: about -0.098 at Mach 0.9 and 0.127 at
    // Mach 1.2.
    const double chi = (M2 - 1.0) / (2.4 * M2);
    // Bluntness of the nose: a meplat of 0.2 on a nose of 2.5 gives 0.32. It must stay above 0 for
    // the fractional powers below, hence the meplat limit in cd_from_shape.
    const double tau = (1.0 - DM) / LN;

    // Head: meplat plus nose wave drag.
    double cdm = 0.0;
    if (M > 0.91) {
        const double c = 1.122 * (P - 1.0) * DM * DM / M2;
        // The bracketed factor is about 0.005 at Mach 0.91 and 0.850 at Mach 1.41, so it joins
        // zero and the constant 0.85 almost without a jump. Moving a limit alone would put a step
        // in the curve.
        cdm = M < 1.41 ? (0.254 + 2.88 * chi) * c : 0.85 * c;
    }
    double cdw = 0.0;
    if (M <= 1.0) {
        // Wave drag starts at this Mach, about 0.905 for tau 0.32. The two terms below cancel
        // exactly there, so the drag grows from zero.
        const double mcrit = std::pow(1.0 + 0.552 * std::pow(tau, 0.8), -0.5);
        if (M > mcrit) cdw = 0.368 * std::pow(tau, 1.8) + 1.6 * tau * chi;
    } else {
        const double z = 1.0 + 0.368 * std::pow(tau, 1.85);
        // Just above Mach 1 the value is held at that of z, about 1.045 for tau 0.32; otherwise
        // zeta would approach zero and the division below would blow up.
        const double zeta = M < z ? std::sqrt(z * z - 1.0) : std::sqrt(M2 - 1.0);
        cdw = std::pow(tau * zeta, (0.1658 * RT + 0.1122) * tau + 0.049 * RT + 1.587) *
              (0.595 * RT * RT - 0.5313 * RT + 0.7156 - (0.0779 * RT + 0.0796) * tau * tau) / (zeta * zeta);
    }

    // Skin friction over the nose and the body (the boattail counted as cylinder).
    const double swn =
        (kPi / 2.0) * LN * (1.0 + RT * (0.333 + 0.02 / (LN * LN))) * (1.0 + 1.0 / (8.0 * LN * LN));
    const double swb = kPi * (L - LN);
    const double skin = 1.2732 * (cf_nose * swn + cf_body * swb);

    // A band no wider than the body, 1.0, adds nothing; a smaller value would count as negative
    // drag.
    const double band = (s.band_cal - 1.0) * (M < 0.95 ? std::pow(M, 12.5) : 0.21 + 0.28 / M2);

    double boattail = 0.0;
    // The length test also protects the taper's division. A base of 0.85 on a boattail of 0.5
    // gives a taper of 0.15; a base wider than the body gives a negative one.
    if (LBT > 0.0 && M > 0.85) {
        const double tb = (1.0 - DB) / (2.0 * LBT);
        const double tb23 = 2.0 * tb * tb + tb * tb * tb;
        // The faster formula divides by powers of M2 - 1, so it cannot be used down to Mach 1. The
        // two slower ones nearly agree there, 1 / 0.564 being about 1.773 against 1.774.
        if (M <= 1.1) {
            const double e = std::exp(-2.0 * LBT);
            const double b = 2.0 * tb * ((LBT + 0.5) * e - 0.5) + 1.0 - e;
            boattail = M <= 1.0 ? 2.0 * tb23 * b / (0.564 + 1250.0 * chi * chi)
                                : (1.774 - 9.3 * chi) * 2.0 * tb23 * b;
        } else {
            const double beta = std::sqrt(M2 - 1.0);
            const double a1 = 0.85 / beta;
            const double a2 = (1.0 - 0.6 * RT / M) * ((tau / 2.0) * (tau / 2.0) + 5.0 * tau / (6.0 * beta) -
                                                      (0.7435 / M2) * std::pow(M * tau, 1.6));
            const double aa = 2.0 * tb / beta + std::exp(-1.1952 * (L - LN - LBT) / M) * a2 -
                              (2.4 * M2 * M2 - 4.0 * (M2 - 1.0)) * tb * tb / (2.0 * (M2 - 1.0) * (M2 - 1.0));
            // The bracket has the same form as b above, with a1 in place of 2.
            const double e = std::exp(-a1 * LBT);
            boattail = 4.0 * aa * tb / a1 * (2.0 * tb * ((LBT + 1.0 / a1) * e - 1.0 / a1) + 1.0 - e);
        }
    }

    const double k1 = M < 1.0 ? 0.1875 : 0.2477;
    const double k2 = M < 1.0 ? 0.0531 : 0.0345;
    double pb = (1.0 + 0.09 * M2 * (1.0 - std::exp(LN - L))) * (1.0 + 0.25 * M2 * (1.0 - DB)) /
                (1.0 + k1 * M2 + k2 * M2 * M2);
    // A flared base can drive the pressure ratio negative: at 1.5 calibres its second factor is
    // below zero from about Mach 2.83. Zero is a full vacuum, the most a base can suffer.
    if (pb < 0.0) pb = 0.0;
    const double base = 1.4286 * (1.0 - pb) * DB * DB / M2;

    const double head = cdm + cdw;
    return DragParts{M, head + skin + band + boattail + base, head, skin, band, boattail, base, pb};
}

SolverResult<std::vector<MachCd>> cd_from_shape(const BulletShape& s) {
    if (!is_finite_positive(s.diameter_m)) return invalid("diameter");
    if (!is_finite_positive(s.nose_cal)) return invalid("nose length");
    if (!is_finite(s.boattail_cal) || s.boattail_cal < 0.0) return invalid("boattail length");
    // The strict comparison leaves some cylinder between nose and boattail. It relies on both
    // lengths having been checked above.
    if (!is_finite(s.length_cal) || !(s.length_cal > s.nose_cal + s.boattail_cal)) return invalid("length");
    if (!is_finite_positive(s.base_cal) || s.base_cal > 1.5) return invalid("base diameter");
    if (!is_finite(s.meplat_cal) || s.meplat_cal < 0.0 || !(s.meplat_cal < 1.0))
        return invalid("meplat diameter");
    if (!is_finite(s.rt_r) || s.rt_r < 0.0 || s.rt_r > 1.0) return invalid("ogive RT/R");
    if (!is_finite(s.band_cal) || s.band_cal < 1.0) return invalid("band diameter");
    std::vector<MachCd> out;
    out.reserve(kShapeMachGrid.size());
    for (double m : kShapeMachGrid) {
        const double cd = shape_drag(s, m).total;
        // Dimensions that each pass can still combine into a total that is not finite or not
        // positive. One such Mach rejects the whole curve, since drag_model_ok would refuse it.
        if (!(is_finite(cd) && cd > 0.0)) return invalid("shape");
        out.push_back(MachCd{m, cd});
    }
    return out;
}

// The tests are independent, so several warnings may come back together. The views point at string
// literals and outlive the shape.
std::vector<std::string_view> BulletShape::warnings() const {
    std::vector<std::string_view> out;
    if (nose_cal < 1.0)
        out.emplace_back("The nose is very short: head drag is overestimated near and above Mach 1.");
    if (meplat_cal > 0.5)
        out.emplace_back("The nose is very blunt: head drag is overestimated near and above Mach 1.");
    if (boattail_cal >= 1.5)
        out.emplace_back("The boattail is very long: boattail and base drag may be off.");
    if (base_cal < 0.65) out.emplace_back("The boattail is very steep: boattail and base drag may be off.");
    return out;
}

}  // namespace vesk::engine
