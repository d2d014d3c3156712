// What the Shoot screen computes every frame: one shot, the Shooting View of a 1000 m shot, a dope card.
#include <benchmark/benchmark.h>

#include "api/dope.h"
#include "api/shooting_view.h"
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

}  // namespace
