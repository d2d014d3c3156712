// Records the solver's results for a fixed set of varied shots into solutions.txt, the data of
// tests/engine/solution_regression_test.cpp. Each shot is written with its whole input, then its zero angle,
// its solutions at several distances and the rows of one trajectory, every number with %.17g so that it
// reads back exactly. Errors are recorded as well.
//
// The shots are made by a fixed pseudo-random sequence: every standard drag table and custom curves,
// altitudes 0-11,000 m, dry to saturated air, look angles up to +-1.3 rad, wind zones that end before the
// target, both twist directions, powder corrections, separate zero air, and distances out of reach.
//
// Record again only when the solver's results are meant to change:
//   g++ -std=c++2b -O2 -I. tests/engine/reference/record_solutions.cpp engine/*.cpp -o /tmp/record_solutions
//   /tmp/record_solutions > tests/engine/reference/solutions.txt

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/solve.h"

namespace {

using namespace vesk::engine;

constexpr double inch = 0.0254;
constexpr double grain = 6.479891e-5;
constexpr double fps = 0.3048;

// SplitMix64: a fixed sequence, the same on every machine.
struct Sequence {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }
};

// A kind of load: mass, diameter, length, muzzle velocity and the distance it is typically shot at.
struct Load {
    double grains;
    double diameter_in;
    double length_in;
    double velocity_fps;
    double bc;
    double reach_m;
};

constexpr Load loads[] = {
    {175, 0.308, 1.24, 2600, 0.243, 1000},  // .308 match
    {140, 0.264, 1.37, 2700, 0.305, 1100},  // 6.5 mm
    {300, 0.338, 1.70, 2750, 0.419, 1600},  // .338
    {750, 0.510, 2.40, 2820, 0.520, 2000},  // .50
    {40, 0.224, 0.45, 1080, 0.138, 200},    // .22 LR
    {8.4, 0.177, 0.22, 900, 0.021, 60},     // .177 pellet
    {230, 0.452, 0.68, 850, 0.195, 150},    // .45 pistol
    {55, 0.224, 0.75, 3240, 0.125, 500},    // .223 varmint
    {180, 0.308, 1.20, 2950, 0.480, 900},   // .300 magnum (G1 BC)
    {177, 0.490, 0.49, 1500, 0.070, 150},   // round ball
};

DragModel custom_curve(Sequence& seq, const Load& load) {
    switch (seq.below(4)) {
        case 0:  // two points: a straight line held constant outside
            return DragModel::custom({{0.5, 0.25}, {2.5, 0.45}});
        case 1: {  // a standard table given as points, scaled to the bullet
            const auto kind = static_cast<DragKind>(seq.below(kStandardDragCount));
            const auto t = standard_table(kind);
            std::vector<MachCd> p(t.begin(), t.end());
            const double d = load.diameter_in;
            const double scale = load.grains / 7000.0 / (d * d) / load.bc;
            for (MachCd& q : p) q.cd *= scale;
            return DragModel::custom(std::move(p));
        }
        case 2:  // rises, peaks, falls: a flat slope at the peak; a negative first Mach
            return DragModel::custom(
                {{-0.2, 0.30}, {0.8, 0.32}, {1.0, 0.55}, {1.2, 0.62}, {2.0, 0.48}, {3.0, 0.40}});
        default: {  // a measured-looking curve with uneven spacing
            std::vector<MachCd> p;
            double m = 0.0;
            double cd = seq.uniform(0.15, 0.35);
            for (int i = 0; i < 12; ++i) {
                p.push_back({m, cd});
                m += seq.uniform(0.05, 0.4);
                cd = std::max(0.05, cd + seq.uniform(-0.05, 0.12));
            }
            return DragModel::custom(std::move(p));
        }
    }
}

Atmosphere random_air(Sequence& seq) {
    double altitude = seq.uniform(0.0, 11000.0);
    switch (seq.below(5)) {
        case 0:
            altitude = 0.0;
            break;
        case 1:
            altitude = 11000.0;
            break;
        default:
            break;
    }
    const double t =
        seq.chance(0.5) ? 288.15 - 0.0065 * altitude + seq.uniform(-25.0, 25.0) : seq.uniform(225.0, 320.0);
    const double p =
        101325.0 * std::pow(1.0 - 0.0065 * altitude / 288.15, 5.255876) * seq.uniform(0.95, 1.05);
    double h = seq.uniform(0.0, 1.0);
    switch (seq.below(4)) {
        case 0:
            h = 0.0;
            break;
        case 1:
            h = 1.0;
            break;
        default:
            break;
    }
    return Atmosphere{t, p, h, altitude};
}

ShotInput random_shot(Sequence& seq, std::size_t index) {
    const Load& load = loads[seq.below(std::size(loads))];
    ShotInput in;
    const double velocity = load.velocity_fps * fps * seq.uniform(0.9, 1.1);
    in.rifle.sight_height_m = seq.chance(0.1) ? 0.0 : seq.uniform(0.5, 3.5) * inch;
    in.rifle.zero_distance_m = std::max(10.0, std::round(load.reach_m * seq.uniform(0.05, 0.35)));
    in.bullet.mass_kg = load.grains * grain;
    in.bullet.diameter_m = load.diameter_in * inch;
    if (!seq.chance(0.25)) in.bullet.length_m = load.length_in * inch;
    const double twist_in = seq.uniform(7.0, 16.0);
    switch (seq.below(4)) {
        case 0:
            in.rifle.twist_m = 0.0;
            break;
        case 1:
            in.rifle.twist_m = -twist_in * inch;
            break;
        default:
            in.rifle.twist_m = twist_in * inch;
            break;
    }
    // Every table in turn, a custom curve every eleventh shot.
    const std::size_t kind = index % (kStandardDragCount + 1);
    if (kind == kStandardDragCount) {
        in.bullet.drag_model = custom_curve(seq, load);
        in.bullet.bc = 0.0;
    } else {
        in.bullet.drag_model = DragModel::standard(static_cast<DragKind>(kind));
        in.bullet.bc = load.bc * seq.uniform(0.8, 1.2);
    }
    in.bullet.muzzle_velocity_mps = velocity;
    switch (seq.below(4)) {
        case 0:
            in.bullet.powder_temp_k = seq.uniform(250.0, 320.0);
            in.bullet.powder_sensitivity_mps_per_k = seq.uniform(-0.5, 1.5);
            break;
        case 1:
            in.bullet.powder_temp_k = 288.15;
            break;
        default:
            break;
    }
    in.atmosphere = random_air(seq);
    switch (seq.below(3)) {
        case 0:
            in.zero_atmosphere = random_air(seq);
            break;
        case 1:
            in.zero_atmosphere = in.atmosphere;
            break;
        default:
            break;
    }
    const std::size_t zones = seq.below(4);
    double until = 0.0;
    for (std::size_t z = 0; z < zones; ++z) {
        until += load.reach_m * seq.uniform(0.2, 0.9);
        const double speed = seq.chance(0.1) ? 0.0 : seq.uniform(0.5, 15.0);
        in.winds.push_back({speed, seq.uniform(0.0, 2.0 * std::numbers::pi),
                            z + 1 == zones && seq.chance(0.5) ? 1e5 : until});
    }
    switch (seq.below(4)) {
        case 0:
            in.target.look_angle_rad = 0.0;
            break;
        case 1:
            in.target.look_angle_rad = seq.chance(0.5) ? 1.3 : -1.3;
            break;
        default:
            in.target.look_angle_rad = seq.uniform(-1.3, 1.3);
            break;
    }
    in.target.distance_m = load.reach_m;
    return in;
}

// A few fixed shots at the edges: zero not found, zero beyond reach, an altitude above the limit, a custom
// curve that can't be built, a calm level shot whose target lies before its zero.
std::vector<ShotInput> edge_shots() {
    ShotInput base;
    base.rifle = {1.5 * inch, 10.0 * inch, 100.0 * 0.9144};
    base.bullet.mass_kg = 175.0 * grain;
    base.bullet.diameter_m = 0.308 * inch;
    base.bullet.length_m = 1.24 * inch;
    base.bullet.drag_model = DragModel::standard(DragKind::G7);
    base.bullet.bc = 0.243;
    base.bullet.muzzle_velocity_mps = 2600.0 * fps;
    base.atmosphere = standard_atmosphere();
    base.target = {1000.0, 0.0};
    std::vector<ShotInput> out;
    out.push_back(base);  // calm and level: the shot's flight starts as the zero flight did
    ShotInput z = base;
    z.zero_atmosphere = base.atmosphere;
    out.push_back(z);
    ShotInput wound = base;
    wound.rifle.zero_distance_m = 0.01;
    wound.bullet.muzzle_velocity_mps = 20.0;
    out.push_back(wound);
    ShotInput weak = base;
    weak.bullet.muzzle_velocity_mps = 20.0;
    weak.rifle.zero_distance_m = 300.0;
    out.push_back(weak);
    ShotInput high = base;
    high.atmosphere.altitude_m = 11000.5;
    out.push_back(high);
    ShotInput high_zero = base;
    high_zero.zero_atmosphere = Atmosphere{216.65, 22632.0, 0.0, 11000.0};
    out.push_back(high_zero);
    ShotInput cold = base;  // colder than the tropopause at the muzzle: the lapse is held from the start
    cold.atmosphere = Atmosphere{180.0, 60000.0, 0.3, 4000.0};
    out.push_back(cold);
    ShotInput steep = base;  // the bullet climbs over 2 km
    steep.target.look_angle_rad = 1.3;
    steep.target.distance_m = 2500.0;
    out.push_back(steep);
    return out;
}

void put(double v) {
    std::printf(" %.17g", v);
}
void put_optional(const std::optional<double>& v) {
    if (v) {
        put(*v);
    } else {
        std::printf(" -");
    }
}
void put_air(const char* name, const Atmosphere& a) {
    std::printf("%s", name);
    put(a.temperature_k);
    put(a.pressure_pa);
    put(a.humidity);
    put(a.altitude_m);
    std::printf("\n");
}

void put_error(const SolverError& e) {
    std::printf(" error");
    if (const auto* i = std::get_if<InvalidInput>(&e.value)) {
        std::printf(" invalid %.*s", static_cast<int>(i->field.size()), i->field.data());
    } else if (const auto* b = std::get_if<BeyondMaxRange>(&e.value)) {
        std::printf(" beyond");
        put(b->target_m);
        put(b->max_m);
    } else if (const auto* z = std::get_if<ZeroNotFound>(&e.value)) {
        std::printf(" zero %u", z->iterations);
        put(z->last_error_m);
    }
}

void put_shot(std::size_t id, const ShotInput& in) {
    std::printf("shot %zu\n", id);
    std::printf("rifle");
    put(in.rifle.sight_height_m);
    put(in.rifle.twist_m);
    put(in.rifle.zero_distance_m);
    std::printf("\nbullet");
    put(in.bullet.mass_kg);
    put(in.bullet.diameter_m);
    put_optional(in.bullet.length_m);
    const std::string_view code = drag_code(in.bullet.drag_model.kind);
    std::printf(" %.*s", static_cast<int>(code.size()), code.data());
    put(in.bullet.bc);
    put(in.bullet.muzzle_velocity_mps);
    put_optional(in.bullet.powder_temp_k);
    put_optional(in.bullet.powder_sensitivity_mps_per_k);
    std::printf("\n");
    if (in.bullet.drag_model.is_custom()) {
        std::printf("points %zu", in.bullet.drag_model.points.size());
        for (const MachCd& p : in.bullet.drag_model.points) {
            put(p.mach);
            put(p.cd);
        }
        std::printf("\n");
    }
    put_air("air", in.atmosphere);
    if (in.zero_atmosphere) {
        put_air("zero_air", *in.zero_atmosphere);
    } else {
        std::printf("zero_air -\n");
    }
    std::printf("winds %zu", in.winds.size());
    for (const WindZone& w : in.winds) {
        put(w.speed_mps);
        put(w.from_rad);
        put(w.until_m);
    }
    std::printf("\nlook");
    put(in.target.look_angle_rad);
    std::printf("\n");

    const auto zero = zero_elevation(in);
    std::printf("zero");
    if (zero) {
        put(*zero);
    } else {
        put_error(zero.error());
    }
    std::printf("\n");

    // Solutions from well short of the zero to beyond the load's usual reach.
    const double reach = in.target.distance_m;
    for (double f : {0.1, 0.4, 1.0, 1.7}) {
        ShotInput at = in;
        at.target.distance_m = std::round(reach * f * 10.0) / 10.0;
        std::printf("solve");
        put(at.target.distance_m);
        const auto s = solve(at);
        if (s) {
            for (double v : {s->elevation_rad, s->windage_rad, s->time_s, s->velocity_mps, s->mach,
                             s->energy_j, s->drop_m, s->windage_m}) {
                put(v);
            }
        } else {
            put_error(s.error());
        }
        std::printf("\n");
    }

    // A trajectory as the dope card flies it, with the muzzle, a distance asked twice, one behind the bullet
    // and several inside one step.
    std::vector<double> d{0.0};
    for (int i = 1; i <= 20; ++i) d.push_back(std::round(reach * 0.06 * i * 10.0) / 10.0);
    d.insert(d.begin() + 5, d[4]);
    d.insert(d.begin() + 9, d[2]);
    const double mid = d[14];
    d.insert(d.begin() + 15, {mid + 0.1, mid + 0.25, mid + 0.4});
    const double bore = (zero ? *zero : 0.002) + in.target.look_angle_rad;
    std::printf("trajectory");
    put(bore);
    std::printf(" %zu", d.size());
    for (double x : d) put(x);
    std::printf("\n");
    const auto rows = trajectory(in, d, bore);
    if (rows) {
        for (const Row& r : *rows) {
            std::printf("row");
            for (double v : {r.range_m, r.time_s, r.speed_mps, r.mach, r.drop_m, r.windage_m, r.energy_j})
                put(v);
            std::printf("\n");
        }
    } else {
        std::printf("rows");
        put_error(rows.error());
        std::printf("\n");
    }
    std::printf("end\n");
}

}  // namespace

int main() {
    std::printf(
        "# Solver results for varied shots, recorded by record_solutions.cpp (next to this file).\n"
        "# Each shot: its input, its zero angle, solutions at four distances, the rows of one trajectory.\n");
    Sequence seq{20260305};
    std::size_t id = 0;
    for (const ShotInput& in : edge_shots()) put_shot(++id, in);
    for (std::size_t i = 0; i < 121; ++i) put_shot(++id, random_shot(seq, i));
    std::printf("done %zu\n", id);
    return 0;
}
