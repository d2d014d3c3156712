#include "engine/trajectory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "engine/atmosphere.h"
#include "engine/drag.h"
#include "engine/numeric.h"
#include "engine/unit_constants.h"

namespace vesk::engine {
namespace {

constexpr double kGravityMps2 = 9.80665;
constexpr double kDt = kTimeStepS;
constexpr double kHalfDt = 0.00125;
constexpr double kDtOver6 = 0.0004166666666666667;
constexpr double kMaxAltitudeM = 11000.0;
constexpr int kCrossingHalvings = 60;

// Stop conditions of a flight that has not reached the distance sought.
constexpr double kMinSpeedMps = 15.0;
constexpr double kLowestYM = -3000.0;
constexpr double kMaxTimeS = 300.0;

struct State {
    double x, y, z, vx, vy, vz;
};

struct Zone {
    double until_m;
    double wx;
    double wz;
};

// Everything one flight needs, built once before the integration loop.
struct Flight {
    Drag drag;
    std::vector<Zone> zones;
    double altitude_m;
    double t0_k;
    double r0;
    double mass_kg;
    double muzzle_velocity_mps;
    double sight_height_m;
    bool spin;
    double spin_factor;
    // Air along the path. Within `kPathSeriesReach` of x = -0.0065 h / T0 (and while the temperature still
    // lapses) the density ratio and the reciprocal speed of sound are series in x: no division, no root.
    double x_per_m = 0.0;             // -0.0065 / T0
    double series_lo = 0.0;           // smallest x of the series (the lapse stops below it)
    double r0_k = 0.0;                // density ratio at the muzzle x drag constant
    double inverse_sound0 = 0.0;      // 1 / speed of sound at the muzzle
    mutable std::size_t cd_hint = 0;  // interval of the last drag lookup; only speeds up the search

    // Density ratio x drag constant, and 1 / speed of sound, at height h above the firing point.
    void air(double h, double& rk, double& inverse_sound) const {
        const double x = x_per_m * h;
        if (x >= series_lo && x <= kPathSeriesReach) {
            rk = r0_k * density_power(x);
            inverse_sound = inverse_sound0 * inverse_root(x);
            return;
        }
        const AirAtHeight a = air_at_height(t0_k, r0, h);
        rk = a.density_ratio * drag.drag_constant;
        inverse_sound = 1.0 / a.speed_of_sound_mps;
    }

    // Acceleration at position (x, y) with velocity v: drag in the air-relative wind plus gravity.
    void accel(double x, double y, double vx, double vy, double vz, double& ax, double& ay,
               double& az) const {
        double wx = 0.0;
        double wz = 0.0;
        for (const Zone& zone : zones) {
            if (zone.until_m > x) {
                wx = zone.wx;
                wz = zone.wz;
                break;
            }
        }
        const double rx = vx - wx;
        const double ry = vy;
        const double rz = vz - wz;
        const double h = (altitude_m + y) - altitude_m;
        double rk;
        double inverse_sound;
        air(h, rk, inverse_sound);
        const double speed = std::sqrt(rx * rx + ry * ry + rz * rz);
        // Cd waits for the speed through the longest chain of the step; keep that chain short. The Mach
        // number is a product, and the rest of the drag, r K |v| v_rel, is ready before Cd is.
        const double cd = drag.pieces.eval(speed * inverse_sound, cd_hint);
        const double g = rk * speed;
        const double gx = -(g * rx);
        const double gy = -(g * ry);
        const double gz = -(g * rz);
        ax = cd * gx;
        ay = cd * gy - kGravityMps2;
        az = cd * gz;
    }

    // One classical fourth-order Runge-Kutta step of dt.
    void step(const State& s, State& out) const {
        // The sums v + 2 u2 + 2 u3 + u4 and k1 + 2 k2 + 2 k3 + k4 are added up, in this order, as their terms
        // come: fewer values stay alive across the four evaluations.
        double kx, ky, kz;
        accel(s.x, s.y, s.vx, s.vy, s.vz, kx, ky, kz);
        double skx = kx, sky = ky, skz = kz;
        const double p2x = s.x + s.vx * kHalfDt, p2y = s.y + s.vy * kHalfDt;
        const double u2x = s.vx + kx * kHalfDt, u2y = s.vy + ky * kHalfDt, u2z = s.vz + kz * kHalfDt;
        double sux = s.vx + 2.0 * u2x, suy = s.vy + 2.0 * u2y, suz = s.vz + 2.0 * u2z;
        accel(p2x, p2y, u2x, u2y, u2z, kx, ky, kz);
        skx += 2.0 * kx, sky += 2.0 * ky, skz += 2.0 * kz;
        const double p3x = s.x + u2x * kHalfDt, p3y = s.y + u2y * kHalfDt;
        const double u3x = s.vx + kx * kHalfDt, u3y = s.vy + ky * kHalfDt, u3z = s.vz + kz * kHalfDt;
        sux += 2.0 * u3x, suy += 2.0 * u3y, suz += 2.0 * u3z;
        accel(p3x, p3y, u3x, u3y, u3z, kx, ky, kz);
        skx += 2.0 * kx, sky += 2.0 * ky, skz += 2.0 * kz;
        const double p4x = s.x + u3x * kDt, p4y = s.y + u3y * kDt;
        const double u4x = s.vx + kx * kDt, u4y = s.vy + ky * kDt, u4z = s.vz + kz * kDt;
        sux += u4x, suy += u4y, suz += u4z;
        accel(p4x, p4y, u4x, u4y, u4z, kx, ky, kz);
        skx += kx, sky += ky, skz += kz;
        out.x = s.x + sux * kDtOver6;
        out.y = s.y + suy * kDtOver6;
        out.z = s.z + suz * kDtOver6;
        out.vx = s.vx + skx * kDtOver6;
        out.vy = s.vy + sky * kDtOver6;
        out.vz = s.vz + skz * kDtOver6;
    }

    [[nodiscard]] double spin_drift_m(double t) const {
        return spin ? spin_factor * std::pow(t, 1.83) * kMetresPerInch : 0.0;
    }
};

SolverResult<Flight> make_flight(const ShotInput& input, const Atmosphere& air,
                                 std::span<const WindZone> winds) {
    if (!is_finite(air.altitude_m) || air.altitude_m > kMaxAltitudeM) {
        return std::unexpected(SolverError(InvalidInput{"atmosphere.altitude_m"}));
    }
    auto drag = Drag::make(input.bullet);
    if (!drag) return std::unexpected(drag.error());
    const BulletInput& b = input.bullet;
    const double t0 = air.temperature_k;
    const double p0 = air.pressure_pa;
    const double r0 = moist_air_density(t0, p0, air.humidity) / kReferenceDensityKgpm3;

    double v = b.muzzle_velocity_mps;
    if (b.powder_temp_k && b.powder_sensitivity_mps_per_k) {
        // Today's air temperature stands for today's powder temperature.
        v = b.muzzle_velocity_mps + (t0 - *b.powder_temp_k) * *b.powder_sensitivity_mps_per_k;
        if (!(is_finite(v) && v > 0.0)) {
            return std::unexpected(SolverError(InvalidInput{"bullet.powder_sensitivity_mps_per_k"}));
        }
    }

    Flight f{
        std::move(*drag), {}, air.altitude_m, t0, r0, b.mass_kg, v, input.rifle.sight_height_m, false, 0.0};
    f.x_per_m = -kLapseKPerM / t0;
    f.series_lo = std::max(-kPathSeriesReach, kTropopauseK / t0 - 1.0);
    f.r0_k = r0 * f.drag.drag_constant;
    f.inverse_sound0 = 1.0 / speed_of_sound(t0);
    if (!winds.empty()) {
        f.zones.reserve(winds.size());
        for (const WindZone& w : winds) {
            f.zones.push_back(
                Zone{w.until_m, -w.speed_mps * std::cos(w.from_rad), -w.speed_mps * std::sin(w.from_rad)});
        }
    }

    const double twist = input.rifle.twist_m;
    if (b.length_m && twist != 0.0) {
        // Miller stability formula, in its inch-pound units, corrected for velocity and air; drift after
        // Litz: 1.25 (Sg + 1.2) t^1.83 inches.
        const double d_in = b.diameter_m / kMetresPerInch;
        const double twist_cal = std::fabs(twist) / kMetresPerInch / d_in;
        const double len_cal = (*b.length_m / kMetresPerInch) / d_in;
        const double grains = b.mass_kg / kKilogramsPerGrain;
        const double sg = 30.0 * grains /
                          (twist_cal * twist_cal * d_in * d_in * d_in * len_cal * (1.0 + len_cal * len_cal)) *
                          std::cbrt(v / kMetresPerFoot / 2800.0) *
                          ((t0 - kZeroCelsiusK) * 9.0 / 5.0 + 32.0 + 460.0) / 519.0 * 29.92 /
                          (p0 / kPascalsPerInchOfMercury);
        f.spin = true;
        f.spin_factor = (twist > 0.0 ? 1.0 : -1.0) * 1.25 * (sg + 1.2);
    }
    return f;
}

struct Frame {
    double cos_look;
    double sin_look;
};

Row make_row(const Flight& f, const Frame& fr, double range_m, double t, double x, double y, double z,
             double vx, double vy, double vz) {
    const double speed = std::sqrt(vx * vx + vy * vy + vz * vz);
    const double h = (f.altitude_m + y) - f.altitude_m;
    const double a = speed_of_sound(temperature_at(f.t0_k, h));
    return Row{range_m,
               t,
               speed,
               speed / a,
               y * fr.cos_look - x * fr.sin_look,
               z + f.spin_drift_m(t),
               0.5 * f.mass_kg * speed * speed};
}

// Cubic Hermite basis on s in 0-1 over one step.
struct Hermite {
    double h00, h10, h01, h11;
    explicit Hermite(double s) {
        const double s2 = s * s;
        const double s3 = s2 * s;
        h00 = 2.0 * s3 - 3.0 * s2 + 1.0;
        h10 = s3 - 2.0 * s2 + s;
        h01 = 3.0 * s2 - 2.0 * s3;
        h11 = s3 - s2;
    }
    [[nodiscard]] double at(double p0, double v0, double p1, double v1) const {
        return h00 * p0 + h10 * kDt * v0 + h01 * p1 + h11 * kDt * v1;
    }
};

// The row at s (0-1) of the step from `a` (time t) to `b`, where it crosses the abscissa X.
Row row_within_step(const Flight& f, const Frame& fr, double range_m, double X, double t, const State& a,
                    const State& b, double s) {
    const Hermite hs(s);
    const double y = hs.at(a.y, a.vy, b.y, b.vy);
    const double z = hs.at(a.z, a.vz, b.z, b.vz);
    // Time derivative of the Hermite form.
    const double s2 = s * s;
    const double dp0 = (6.0 * s2 - 6.0 * s) / kDt;
    const double dv0 = 3.0 * s2 - 4.0 * s + 1.0;
    const double dp1 = (6.0 * s - 6.0 * s2) / kDt;
    const double dv1 = 3.0 * s2 - 2.0 * s;
    const double vx = dp0 * a.x + dv0 * a.vx + dp1 * b.x + dv1 * b.vx;
    const double vy = dp0 * a.y + dv0 * a.vy + dp1 * b.y + dv1 * b.vy;
    const double vz = dp0 * a.z + dv0 * a.vz + dp1 * b.z + dv1 * b.vz;
    return make_row(f, fr, range_m, t + s * kDt, X, y, z, vx, vy, vz);
}

// A step in which a requested distance is crossed, waiting to be located.
struct Crossing {
    std::size_t index;  // of the distance
    double range_m;
    double X;
    double t;
    State a;
    State b;
};

// Locates n <= `lanes` crossings and writes their rows. Each one takes 60 halvings, a chain of dependent
// steps about 0.7 us long; side by side the processor overlaps them, and each keeps exactly its own
// arithmetic.
template <std::size_t lanes>
void locate_side_by_side(const Flight& f, const Frame& fr, const Crossing* c, std::size_t n, Row* out) {
    double x0[lanes], v0[lanes], x1[lanes], v1[lanes], X[lanes], lo[lanes], hi[lanes];
    for (std::size_t l = 0; l < lanes; ++l) {
        const Crossing& k = c[l < n ? l : 0];  // idle lanes repeat the first
        x0[l] = k.a.x;
        v0[l] = k.a.vx;
        x1[l] = k.b.x;
        v1[l] = k.b.vx;
        X[l] = k.X;
        lo[l] = 0.0;
        hi[l] = 1.0;
    }
    for (int i = 0; i < kCrossingHalvings; ++i) {
        for (std::size_t l = 0; l < lanes; ++l) {
            const double mid = (lo[l] + hi[l]) / 2.0;
            const bool below = Hermite(mid).at(x0[l], v0[l], x1[l], v1[l]) < X[l];
            lo[l] = below ? mid : lo[l];
            hi[l] = below ? hi[l] : mid;
        }
    }
    for (std::size_t l = 0; l < n; ++l) {
        out[c[l].index] = row_within_step(f, fr, c[l].range_m, c[l].X, c[l].t, c[l].a, c[l].b, hi[l]);
    }
}

void locate(const Flight& f, const Frame& fr, const Crossing* c, std::size_t n, Row* out) {
    if (n == 1) {
        locate_side_by_side<1>(f, fr, c, n, out);
    } else if (n == 2) {
        locate_side_by_side<2>(f, fr, c, n, out);
    } else {
        locate_side_by_side<4>(f, fr, c, n, out);
    }
}

// Where a flight stands: the state at time t and, once integrated, the step from it (kept while several
// distances fall inside that step).
struct Cursor {
    State cur;
    State next;
    double t = 0.0;
    bool have_next = false;
};

Cursor muzzle(const Flight& f, double bore_rad) {
    const double v = f.muzzle_velocity_mps;
    return Cursor{
        {0.0, -f.sight_height_m, 0.0, v * std::cos(bore_rad), v * std::sin(bore_rad), 0.0}, {}, 0.0, false};
}

// Flies on from `at` and fills out[i] for every distance; allocates nothing. Crossings are located four at a
// time (the rest at the end). With `Keep`, `at` is left where the last distance was found: that costs the
// loop about 2 % of a solve, so only the flights that may be continued keep it.
template <bool Keep>
std::optional<SolverError> fly_rows(const Flight& f, std::span<const double> distances_m, double look_rad,
                                    Cursor& at, Row* out) {
    const Frame fr{std::cos(look_rad), std::sin(look_rad)};
    // The loop works on locals: through the reference every step would go to memory and back.
    State cur = at.cur;
    State next = at.next;
    double t = at.t;
    bool have_next = at.have_next;
    Crossing found[4];
    std::size_t waiting = 0;
    for (std::size_t i = 0; i < distances_m.size(); ++i) {
        const double range = distances_m[i];
        const double X = range * fr.cos_look;
        for (;;) {
            if (cur.x >= X) {
                out[i] = make_row(f, fr, range, t, cur.x, cur.y, cur.z, cur.vx, cur.vy, cur.vz);
                break;
            }
            if (!have_next) {
                f.step(cur, next);
                have_next = true;
            }
            if (next.x >= X && next.x > cur.x) {
                found[waiting++] = Crossing{i, range, X, t, cur, next};
                if (waiting == std::size(found)) {
                    locate(f, fr, found, waiting, out);
                    waiting = 0;
                }
                break;
            }
            t += kDt;
            const double speed = std::sqrt(next.vx * next.vx + next.vy * next.vy + next.vz * next.vz);
            // A state that is no longer a number stops the flight as well (it fails the speed test).
            const bool stop = !(speed >= kMinSpeedMps) || (next.vy < 0.0 && next.y < kLowestYM) ||
                              t > kMaxTimeS || (next.x <= 0.0 && t > 1.0);
            if (stop) {
                const double reached = is_finite(next.x) ? next.x : (is_finite(cur.x) ? cur.x : 0.0);
                return SolverError(BeyondMaxRange{range, std::max(reached, 0.0) / fr.cos_look});
            }
            cur = next;
            have_next = false;
        }
    }
    if (waiting > 0) locate(f, fr, found, waiting, out);
    if constexpr (Keep) at = Cursor{cur, next, t, have_next};
    return std::nullopt;
}

bool distances_ok(std::span<const double> distances_m) {
    for (double d : distances_m) {
        if (!is_finite(d)) return false;
    }
    return true;
}

// A zero angle and, when asked for, where its flight stood when it found the zero distance.
struct Zero {
    double theta;
    Cursor at;
};

// Zeroing with a flight already built for the zero air.
SolverResult<Zero> zero_with(const Flight& f, double sight_height_m, double zero_distance_m, bool keep) {
    double theta = std::atan2(sight_height_m, zero_distance_m);
    double damping = 1.0;
    double previous_miss = std::numeric_limits<double>::infinity();
    double miss = 0.0;
    const double distance[1] = {zero_distance_m};
    for (std::uint32_t pass = 0; pass < kZeroPasses; ++pass) {
        Row row;
        Cursor at = muzzle(f, theta);
        auto err =
            keep ? fly_rows<true>(f, distance, 0.0, at, &row) : fly_rows<false>(f, distance, 0.0, at, &row);
        if (err) return std::unexpected(*err);
        const double e = row.drop_m;
        miss = std::fabs(e);
        if (miss <= 1.5e-6) return Zero{theta, at};
        if (previous_miss < miss) damping *= 0.7;
        theta -= std::atan(e / zero_distance_m) * damping;
        previous_miss = miss;
    }
    return std::unexpected(SolverError(ZeroNotFound{kZeroPasses, miss}));
}

const Atmosphere& zero_air(const ShotInput& input) {
    return input.zero_atmosphere ? *input.zero_atmosphere : input.atmosphere;
}

SolverResult<Zero> zero_elevation_impl(const ShotInput& input, bool keep) {
    auto flight = make_flight(input, zero_air(input), {});
    if (!flight) {
        // Name the air that was actually flown.
        if (input.zero_atmosphere && flight.error() == SolverError(InvalidInput{"atmosphere.altitude_m"})) {
            return std::unexpected(SolverError(InvalidInput{"zero_atmosphere.altitude_m"}));
        }
        return std::unexpected(flight.error());
    }
    if (!is_finite(input.rifle.zero_distance_m)) {
        return std::unexpected(SolverError(InvalidInput{"rifle.zero_distance_m"}));
    }
    return zero_with(*flight, input.rifle.sight_height_m, input.rifle.zero_distance_m, keep);
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// True when the shot, level and at or beyond the zero distance, flies the zeroing flight's own path: the
// same air to the bit and no wind anywhere (a zone of speed 0 gives a wind of +-0, which changes no velocity
// of a bullet that moves downrange). Every step before the zero distance is then a step of the shot, and it
// can go on from there.
bool shot_follows_zero(const ShotInput& input) {
    const Atmosphere& a = input.atmosphere;
    const Atmosphere& z = zero_air(input);
    const bool same_air = same_bits(a.temperature_k, z.temperature_k) &&
                          same_bits(a.pressure_pa, z.pressure_pa) && same_bits(a.humidity, z.humidity) &&
                          same_bits(a.altitude_m, z.altitude_m);
    const bool calm = std::all_of(input.winds.begin(), input.winds.end(),
                                  [](const WindZone& w) { return w.speed_mps == 0.0; });
    // A level line of sight: cos 0 = 1, so the target's abscissa is its distance.
    return same_air && calm && input.target.look_angle_rad == 0.0 &&
           input.target.distance_m >= input.rifle.zero_distance_m;
}

}  // namespace

SolverResult<std::vector<Row>> fly(const ShotInput& input, const Atmosphere& air,
                                   std::span<const WindZone> winds, std::span<const double> distances_m,
                                   double look_angle_rad, double bore_angle_rad) {
    auto flight = make_flight(input, air, winds);
    if (!flight) return std::unexpected(flight.error());
    if (!distances_ok(distances_m)) return std::unexpected(SolverError(InvalidInput{"target.distance_m"}));
    std::vector<Row> rows(distances_m.size());
    Cursor at = muzzle(*flight, bore_angle_rad);
    if (auto err = fly_rows<false>(*flight, distances_m, look_angle_rad, at, rows.data())) {
        return std::unexpected(*err);
    }
    if (auto ok = check_finite(rows); !ok) return std::unexpected(ok.error());
    return rows;
}

SolverResult<std::vector<Row>> trajectory(const ShotInput& input, std::span<const double> distances_m,
                                          double bore_angle_rad) {
    return fly(input, input.atmosphere, input.winds, distances_m, input.target.look_angle_rad,
               bore_angle_rad);
}

struct FlightPath::Progress {
    Flight flight;
    double look_rad;
    Cursor at;
    std::optional<SolverError> error;
};

FlightPath::FlightPath(std::unique_ptr<Progress> progress) : progress_(std::move(progress)) {}
FlightPath::FlightPath(FlightPath&&) noexcept = default;
FlightPath& FlightPath::operator=(FlightPath&&) noexcept = default;
FlightPath::~FlightPath() = default;

SolverResult<FlightPath> FlightPath::make(const ShotInput& input, double bore_angle_rad) {
    auto flight = make_flight(input, input.atmosphere, input.winds);
    if (!flight) return std::unexpected(flight.error());
    const Cursor at = muzzle(*flight, bore_angle_rad);
    return FlightPath(std::make_unique<Progress>(
        Progress{std::move(*flight), input.target.look_angle_rad, at, std::nullopt}));
}

SolverResult<std::vector<Row>> FlightPath::rows(std::span<const double> distances_m) {
    Progress& s = *progress_;
    if (s.error) return std::unexpected(*s.error);
    if (!distances_ok(distances_m)) return std::unexpected(SolverError(InvalidInput{"target.distance_m"}));
    std::vector<Row> rows(distances_m.size());
    s.error = fly_rows<true>(s.flight, distances_m, s.look_rad, s.at, rows.data());
    if (!s.error) {
        if (auto ok = check_finite(rows); !ok) s.error = ok.error();
    }
    if (s.error) return std::unexpected(*s.error);
    return rows;
}

SolverResult<double> zero_elevation(const ShotInput& input) {
    const auto zero = zero_elevation_impl(input, false);
    if (!zero) return std::unexpected(zero.error());
    return zero->theta;
}

Solution solution_at(const Row& row, double distance_m) {
    return Solution{-std::atan(row.drop_m / distance_m),
                    -std::atan(row.windage_m / distance_m),
                    row.time_s,
                    row.speed_mps,
                    row.mach,
                    row.energy_j,
                    row.drop_m,
                    row.windage_m};
}

namespace {

// The flight to the target from `at`, and its solution.
SolverResult<Solution> solve_from(const ShotInput& input, const Flight& flight, Cursor at) {
    const double distance = input.target.distance_m;
    const double target[1] = {distance};
    Row row;
    if (auto err = fly_rows<false>(flight, target, input.target.look_angle_rad, at, &row)) {
        return std::unexpected(*err);
    }
    const Solution solution = solution_at(row, distance);
    if (auto ok = check_finite(solution); !ok) return std::unexpected(ok.error());
    return solution;
}

}  // namespace

SolverResult<Solution> solve(const ShotInput& input) {
    if (auto ok = input.validate(); !ok) return std::unexpected(ok.error());
    const bool follows = shot_follows_zero(input);
    const auto zero = zero_elevation_impl(input, follows);
    if (!zero) return std::unexpected(zero.error());
    auto flight = make_flight(input, input.atmosphere, input.winds);
    if (!flight) return std::unexpected(flight.error());
    const double bore = zero->theta + input.target.look_angle_rad;
    // On the zeroing flight's path (and adding the look angle of 0 left the angle as it was), go on from
    // where zeroing found the zero distance instead of flying the first stretch again: every step and the
    // row are the same.
    return solve_from(input, *flight,
                      follows && same_bits(bore, zero->theta) ? zero->at : muzzle(*flight, bore));
}

SolverResult<Solution> solve_zeroed(const ShotInput& input, double zero_rad) {
    if (auto ok = input.validate(); !ok) return std::unexpected(ok.error());
    auto flight = make_flight(input, input.atmosphere, input.winds);
    if (!flight) return std::unexpected(flight.error());
    return solve_from(input, *flight, muzzle(*flight, zero_rad + input.target.look_angle_rad));
}

}  // namespace vesk::engine
