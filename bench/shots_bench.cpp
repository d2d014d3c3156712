// What the Shoot screen computes every frame: one shot, the Shooting View of a 1000 m shot, a dope card.
#include <benchmark/benchmark.h>

#include "api/dope.h"
#include "api/shooting_view.h"

namespace {

using namespace vesk::api;

Profile rifle_308() {
    Profile p;
    p.name = "308 Match";
    p.rifle.sight_height_m = 1.5 * 0.0254;
    p.rifle.twist_m = 10 * 0.0254;
    p.rifle.zero_distance_m = 100 * 0.9144;
    p.scope.click_rad = 0.0001;
    p.bullet.mass_kg = 175 * 6.479891e-5;
    p.bullet.diameter_m = 0.308 * 0.0254;
    p.bullet.length_m = 1.24 * 0.0254;
    p.bullet.drag_model = DragModelSetting::standard(DragModelSetting::Kind::G7);
    p.bullet.bc = 0.243;
    p.bullet.muzzle_velocity_mps = 2600 * 0.3048;
    p.conditions.atmosphere = {288.15, 101325, PressureKind::station, 0.5, 0};
    p.conditions.zero_atmosphere = p.conditions.atmosphere;
    return p;
}

void BM_ShotSolve1000m(benchmark::State& state) {
    const Profile profile = rifle_308();
    const Shot shot{1000, 4.4704, 90, 1, 0.5};
    for (auto _ : state) benchmark::DoNotOptimize(shot.solve(profile));
}
BENCHMARK(BM_ShotSolve1000m)->Unit(benchmark::kMicrosecond);

void BM_ShootingView1000m(benchmark::State& state) {
    const Profile profile = rifle_308();
    const Shot shot{1000, 4.4704, 90, 1, 0.5};
    for (auto _ : state) benchmark::DoNotOptimize(shooting_view(shot, profile, DistUnit::m));
}
BENCHMARK(BM_ShootingView1000m)->Unit(benchmark::kMicrosecond);

void BM_DopeCard51Rows(benchmark::State& state) {
    const Profile profile = rifle_308();
    DopeRequest request;
    request.shot = Shot{1000, 4.4704, 90, 1, 0};
    request.year = 2026;
    for (auto _ : state) benchmark::DoNotOptimize(dope_card(profile, request));
}
BENCHMARK(BM_DopeCard51Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
