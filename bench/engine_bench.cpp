// Solver timings: one full solve of a 1000 m shot (zeroing at 100 yd plus the flight), a 51-distance
// trajectory as the dope card flies it, and a chronograph fit.

#include <benchmark/benchmark.h>

#include <numbers>
#include <vector>

#include "engine/solve.h"

namespace {

using namespace vesk::engine;

ShotInput shot_308(double distance_m) {
    ShotInput in;
    in.rifle = {1.5 * 0.0254, 10.0 * 0.0254, 100.0 * 0.9144};
    in.bullet.mass_kg = 175.0 * 6.479891e-5;
    in.bullet.diameter_m = 0.308 * 0.0254;
    in.bullet.length_m = 1.24 * 0.0254;
    in.bullet.drag_model = DragModel::standard(DragKind::G7);
    in.bullet.bc = 0.243;
    in.bullet.muzzle_velocity_mps = 2600.0 * 0.3048;
    in.atmosphere = standard_atmosphere();
    in.winds = {{10.0 * 0.44704, std::numbers::pi / 2.0, 100000.0}};
    in.target = {distance_m, 0.0};
    return in;
}

void BM_Solve1000m(benchmark::State& state) {
    const ShotInput in = shot_308(1000.0);
    for (auto _ : state) {
        auto s = solve(in);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Solve1000m);

// Calm and level: the shot goes on from the zeroing flight instead of flying its first 91 m again.
void BM_Solve1000mCalm(benchmark::State& state) {
    ShotInput in = shot_308(1000.0);
    in.winds.clear();
    for (auto _ : state) {
        auto s = solve(in);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Solve1000mCalm);

void BM_ZeroElevation(benchmark::State& state) {
    const ShotInput in = shot_308(1000.0);
    for (auto _ : state) {
        auto z = zero_elevation(in);
        benchmark::DoNotOptimize(z);
    }
}
BENCHMARK(BM_ZeroElevation);

void BM_Trajectory51(benchmark::State& state) {
    const ShotInput in = shot_308(1000.0);
    const double bore = *zero_elevation(in);
    std::vector<double> distances;
    for (int i = 0; i <= 50; ++i) distances.push_back(20.0 * i);
    for (auto _ : state) {
        auto rows = trajectory(in, distances, bore);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_Trajectory51);

// The same 51 rows, one flight each.
void BM_Trajectory51OneByOne(benchmark::State& state) {
    const ShotInput in = shot_308(1000.0);
    const double bore = *zero_elevation(in);
    for (auto _ : state) {
        for (int i = 0; i <= 50; ++i) {
            const double distance[1] = {20.0 * i};
            auto rows = trajectory(in, distance, bore);
            benchmark::DoNotOptimize(rows);
        }
    }
}
BENCHMARK(BM_Trajectory51OneByOne);

void BM_ChronographFit(benchmark::State& state) {
    const Atmosphere air{293.15, 98000.0, 0.5, 0.0};
    const std::vector<VelocityAt> readings{{0.0, 820.0}, {300.0, 654.623674}, {700.0, 440.794528}};
    for (auto _ : state) {
        auto bcs = bc_from_velocities(DragKind::G7, air, readings);
        benchmark::DoNotOptimize(bcs);
    }
}
BENCHMARK(BM_ChronographFit);

void BM_CdFromShape(benchmark::State& state) {
    const BulletShape shape{0.00782, 4.0, 2.2, 0.5, 0.6, 0.8, 0.1, 1.0, BoundaryLayer::TurbulentTurbulent};
    for (auto _ : state) {
        auto cd = cd_from_shape(shape);
        benchmark::DoNotOptimize(cd);
    }
}
BENCHMARK(BM_CdFromShape);

}  // namespace
