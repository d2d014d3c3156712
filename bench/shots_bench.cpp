// What the Shoot screen computes every frame: one shot, the Shooting View of a 1000 m shot, a dope card; and
// what truing computes on a click. Beside the dope card and the view, the same rows solved one shot at a
// time, as they would cost without sharing one zeroing and one flight.
#include <benchmark/benchmark.h>

#include <vector>

#include "api/dope.h"
#include "api/shooting_view.h"
#include "api/truing.h"
#include "bench/bench_fixtures.h"

namespace {

using namespace vesk::api;
using vesk::bench::typical_profile;

void BM_ShotSolve1000m(benchmark::State& state) {
    const Profile profile = typical_profile();
    const Shot shot{1000, 4.4704, 90, 1, 0.5};
    for (auto _ : state) benchmark::DoNotOptimize(shot.solve(profile));
}
BENCHMARK(BM_ShotSolve1000m)->Unit(benchmark::kMicrosecond);

void BM_ShootingView1000m(benchmark::State& state) {
    const Profile profile = typical_profile();
    const Shot shot{1000, 4.4704, 90, 1, 0.5};
    for (auto _ : state) benchmark::DoNotOptimize(shooting_view(shot, profile, DistUnit::m));
}
BENCHMARK(BM_ShootingView1000m)->Unit(benchmark::kMicrosecond);

void BM_DopeCard51Rows(benchmark::State& state) {
    const Profile profile = typical_profile();
    DopeRequest request;
    request.shot = Shot{1000, 4.4704, 90, 1, 0};
    request.year = 2026;
    for (auto _ : state) benchmark::DoNotOptimize(dope_card(profile, request));
}
BENCHMARK(BM_DopeCard51Rows)->Unit(benchmark::kMicrosecond);

// The dope card's 1000 m window (500 ... 1500 yd, every 20 yd) solved as 51 shots.
void BM_DopeCard51RowsOneByOne(benchmark::State& state) {
    const Profile profile = typical_profile();
    for (auto _ : state) {
        for (int i = 0; i <= 50; ++i) {
            const Shot shot{(500.0 + 20.0 * i) * 0.9144, 4.4704, 90, 1, 0};
            benchmark::DoNotOptimize(shot.solve(profile));
        }
    }
}
BENCHMARK(BM_DopeCard51RowsOneByOne)->Unit(benchmark::kMicrosecond);

// The view's seven dots of its first step at 1000 m (950 ... 1050 m) solved as seven shots.
void BM_ShootingView1000mOneByOne(benchmark::State& state) {
    const Profile profile = typical_profile();
    const std::vector<double> steps = candidate_steps(1000);
    for (auto _ : state) {
        for (double d : dots_at_step(1000, steps.front())) {
            const Shot shot{d, 4.4704, 90, 1, 0.5};
            benchmark::DoNotOptimize(shot.solve(profile));
        }
    }
}
BENCHMARK(BM_ShootingView1000mOneByOne)->Unit(benchmark::kMicrosecond);

// Truing a 1000 m shot that hit 8 clicks high and 5 clicks right: a bisection of the muzzle velocity, then
// one of the wind speed.
void BM_TrueShot1000m(benchmark::State& state) {
    const Profile profile = typical_profile();
    const Shot shot{1000, 4.4704, 90, 1, 0};
    const DisplayUnits units;
    for (auto _ : state) benchmark::DoNotOptimize(true_shot(profile, shot, units, 8, 5));
}
BENCHMARK(BM_TrueShot1000m)->Unit(benchmark::kMillisecond);

void BM_TrueWind1000m(benchmark::State& state) {
    const Profile profile = typical_profile();
    const Shot shot{1000, 4.4704, 90, 1, 0};
    const DisplayUnits units;
    for (auto _ : state) benchmark::DoNotOptimize(true_wind(profile, shot, units, 5, 1));
}
BENCHMARK(BM_TrueWind1000m)->Unit(benchmark::kMillisecond);

}  // namespace
