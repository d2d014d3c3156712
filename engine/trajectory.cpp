#include "engine/trajectory.h"

#include <cmath>
#include <limits>
#include <optional>

#include "engine/atmosphere.h"
#include "engine/drag.h"
#include "engine/numeric.h"

namespace vesk::engine {
namespace {

constexpr double gravity_mps2 = 9.80665;
constexpr double dt = time_step_s;
constexpr double half_dt = 0.00125;
constexpr double dt_over_6 = 0.0004166666666666667;
constexpr double max_altitude_m = 11000.0;
constexpr int crossing_halvings = 60;

// Stop conditions of a flight that has not reached the distance sought.
constexpr double min_speed_mps = 15.0;
constexpr double lowest_y_m = -3000.0;
constexpr double max_time_s = 300.0;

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
    mutable std::size_t cd_hint = 0;  // interval of the last drag lookup; only speeds up the search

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
        const AirAtHeight air = air_at_height(t0_k, r0, h);
        const double speed = std::sqrt(rx * rx + ry * ry + rz * rz);
        const double cd = drag.curve.eval(speed / air.speed_of_sound_mps, cd_hint);
        const double c = cd * air.density_ratio * drag.drag_constant * speed;
        ax = -c * rx;
        ay = -c * ry - gravity_mps2;
        az = -c * rz;
    }

    // One classical fourth-order Runge-Kutta step of dt.
    void step(const State& s, State& out) const {
        double k1x, k1y, k1z, k2x, k2y, k2z, k3x, k3y, k3z, k4x, k4y, k4z;
        accel(s.x, s.y, s.vx, s.vy, s.vz, k1x, k1y, k1z);
        const double p2x = s.x + s.vx * half_dt, p2y = s.y + s.vy * half_dt;
        const double u2x = s.vx + k1x * half_dt, u2y = s.vy + k1y * half_dt, u2z = s.vz + k1z * half_dt;
        accel(p2x, p2y, u2x, u2y, u2z, k2x, k2y, k2z);
        const double p3x = s.x + u2x * half_dt, p3y = s.y + u2y * half_dt;
        const double u3x = s.vx + k2x * half_dt, u3y = s.vy + k2y * half_dt, u3z = s.vz + k2z * half_dt;
        accel(p3x, p3y, u3x, u3y, u3z, k3x, k3y, k3z);
        const double p4x = s.x + u3x * dt, p4y = s.y + u3y * dt;
        const double u4x = s.vx + k3x * dt, u4y = s.vy + k3y * dt, u4z = s.vz + k3z * dt;
        accel(p4x, p4y, u4x, u4y, u4z, k4x, k4y, k4z);
        out.x = s.x + (s.vx + 2.0 * u2x + 2.0 * u3x + u4x) * dt_over_6;
        out.y = s.y + (s.vy + 2.0 * u2y + 2.0 * u3y + u4y) * dt_over_6;
        out.z = s.z + (s.vz + 2.0 * u2z + 2.0 * u3z + u4z) * dt_over_6;
        out.vx = s.vx + (k1x + 2.0 * k2x + 2.0 * k3x + k4x) * dt_over_6;
        out.vy = s.vy + (k1y + 2.0 * k2y + 2.0 * k3y + k4y) * dt_over_6;
        out.vz = s.vz + (k1z + 2.0 * k2z + 2.0 * k3z + k4z) * dt_over_6;
    }

    [[nodiscard]] double spin_drift_m(double t) const {
        return spin ? spin_factor * std::pow(t, 1.83) * 0.0254 : 0.0;
    }
};

SolverResult<Flight> make_flight(const ShotInput& input, const Atmosphere& air,
                                 std::span<const WindZone> winds) {
    if (!is_finite(air.altitude_m) || air.altitude_m > max_altitude_m) {
        return std::unexpected(SolverError(InvalidInput{"atmosphere.altitude_m"}));
    }
    auto drag = Drag::make(input.bullet);
    if (!drag) return std::unexpected(drag.error());
    const BulletInput& b = input.bullet;
    const double t0 = air.temperature_k;
    const double p0 = air.pressure_pa;
    const double r0 = moist_air_density(t0, p0, air.humidity) / reference_density_kgpm3;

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
        const double d_in = b.diameter_m / 0.0254;
        const double twist_cal = std::fabs(twist) / 0.0254 / d_in;
        const double len_cal = (*b.length_m / 0.0254) / d_in;
        const double grains = b.mass_kg / 6.479891e-5;
        const double sg = 30.0 * grains /
                          (twist_cal * twist_cal * d_in * d_in * d_in * len_cal * (1.0 + len_cal * len_cal)) *
                          std::cbrt(v / 0.3048 / 2800.0) * ((t0 - 273.15) * 9.0 / 5.0 + 32.0 + 460.0) /
                          519.0 * 29.92 / (p0 / 3386.389);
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
        return h00 * p0 + h10 * dt * v0 + h01 * p1 + h11 * dt * v1;
    }
};

// The row where the step from `a` (time t) to `b` crosses the abscissa X.
Row crossing_row(const Flight& f, const Frame& fr, double range_m, double X, double t, const State& a,
                 const State& b) {
    double lo = 0.0;
    double hi = 1.0;
    for (int i = 0; i < crossing_halvings; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (Hermite(mid).at(a.x, a.vx, b.x, b.vx) < X) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double s = hi;
    const Hermite hs(s);
    const double y = hs.at(a.y, a.vy, b.y, b.vy);
    const double z = hs.at(a.z, a.vz, b.z, b.vz);
    // Time derivative of the Hermite form.
    const double s2 = s * s;
    const double dp0 = (6.0 * s2 - 6.0 * s) / dt;
    const double dv0 = 3.0 * s2 - 4.0 * s + 1.0;
    const double dp1 = (6.0 * s - 6.0 * s2) / dt;
    const double dv1 = 3.0 * s2 - 2.0 * s;
    const double vx = dp0 * a.x + dv0 * a.vx + dp1 * b.x + dv1 * b.vx;
    const double vy = dp0 * a.y + dv0 * a.vy + dp1 * b.y + dv1 * b.vy;
    const double vz = dp0 * a.z + dv0 * a.vz + dp1 * b.z + dv1 * b.vz;
    return make_row(f, fr, range_m, t + s * dt, X, y, z, vx, vy, vz);
}

// Flies and fills out[i] for every distance; allocates nothing.
std::optional<SolverError> fly_rows(const Flight& f, std::span<const double> distances_m, double look_rad,
                                    double bore_rad, Row* out) {
    const Frame fr{std::cos(look_rad), std::sin(look_rad)};
    const double v = f.muzzle_velocity_mps;
    State cur{0.0, -f.sight_height_m, 0.0, v * std::cos(bore_rad), v * std::sin(bore_rad), 0.0};
    double t = 0.0;
    State next{};
    bool have_next = false;  // `next` is the step from `cur`, kept while several distances fall inside it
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
                out[i] = crossing_row(f, fr, range, X, t, cur, next);
                break;
            }
            t += dt;
            const double speed = std::sqrt(next.vx * next.vx + next.vy * next.vy + next.vz * next.vz);
            // A state that is no longer a number stops the flight as well (it fails the speed test).
            const bool stop = !(speed >= min_speed_mps) || (next.vy < 0.0 && next.y < lowest_y_m) ||
                              t > max_time_s || (next.x <= 0.0 && t > 1.0);
            if (stop) {
                const double reached = is_finite(next.x) ? next.x : (is_finite(cur.x) ? cur.x : 0.0);
                return SolverError(BeyondMaxRange{range, std::max(reached, 0.0) / fr.cos_look});
            }
            cur = next;
            have_next = false;
        }
    }
    return std::nullopt;
}

bool distances_ok(std::span<const double> distances_m) {
    for (double d : distances_m) {
        if (!is_finite(d)) return false;
    }
    return true;
}

// Zeroing with a flight already built for the zero air.
SolverResult<double> zero_with(const Flight& f, double sight_height_m, double zero_distance_m) {
    double theta = std::atan2(sight_height_m, zero_distance_m);
    double damping = 1.0;
    double previous_miss = std::numeric_limits<double>::infinity();
    double miss = 0.0;
    const double distance[1] = {zero_distance_m};
    for (std::uint32_t pass = 0; pass < zero_passes; ++pass) {
        Row row;
        if (auto err = fly_rows(f, distance, 0.0, theta, &row)) return std::unexpected(*err);
        const double e = row.drop_m;
        miss = std::fabs(e);
        if (miss <= 1.5e-6) return theta;
        if (previous_miss < miss) damping *= 0.7;
        theta -= std::atan(e / zero_distance_m) * damping;
        previous_miss = miss;
    }
    return std::unexpected(SolverError(ZeroNotFound{zero_passes, miss}));
}

SolverResult<double> zero_elevation_impl(const ShotInput& input) {
    const Atmosphere& air = input.zero_atmosphere ? *input.zero_atmosphere : input.atmosphere;
    auto flight = make_flight(input, air, {});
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
    return zero_with(*flight, input.rifle.sight_height_m, input.rifle.zero_distance_m);
}

}  // namespace

SolverResult<std::vector<Row>> fly(const ShotInput& input, const Atmosphere& air,
                                   std::span<const WindZone> winds, std::span<const double> distances_m,
                                   double look_angle_rad, double bore_angle_rad) {
    auto flight = make_flight(input, air, winds);
    if (!flight) return std::unexpected(flight.error());
    if (!distances_ok(distances_m)) return std::unexpected(SolverError(InvalidInput{"target.distance_m"}));
    std::vector<Row> rows(distances_m.size());
    if (auto err = fly_rows(*flight, distances_m, look_angle_rad, bore_angle_rad, rows.data())) {
        return std::unexpected(*err);
    }
    return rows;
}

SolverResult<std::vector<Row>> trajectory(const ShotInput& input, std::span<const double> distances_m,
                                          double bore_angle_rad) {
    return fly(input, input.atmosphere, input.winds, distances_m, input.target.look_angle_rad,
               bore_angle_rad);
}

SolverResult<double> zero_elevation(const ShotInput& input) {
    return zero_elevation_impl(input);
}

SolverResult<Solution> solve(const ShotInput& input) {
    if (auto ok = input.validate(); !ok) return std::unexpected(ok.error());
    const auto theta0 = zero_elevation_impl(input);
    if (!theta0) return std::unexpected(theta0.error());
    auto flight = make_flight(input, input.atmosphere, input.winds);
    if (!flight) return std::unexpected(flight.error());
    const double distance = input.target.distance_m;
    const double look = input.target.look_angle_rad;
    const double target[1] = {distance};
    Row row;
    if (auto err = fly_rows(*flight, target, look, *theta0 + look, &row)) return std::unexpected(*err);
    return Solution{-std::atan(row.drop_m / distance),
                    -std::atan(row.windage_m / distance),
                    row.time_s,
                    row.speed_mps,
                    row.mach,
                    row.energy_j,
                    row.drop_m,
                    row.windage_m};
}

}  // namespace vesk::engine
