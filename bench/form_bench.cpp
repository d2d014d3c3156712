// The Shoot screen and the Shooting View read the Set form into a profile every frame.
#include <benchmark/benchmark.h>

#include "api/form.h"
#include "bench/bench_fixtures.h"

namespace {

using vesk::api::DisplayUnits;
using vesk::api::ProfileForm;
using vesk::bench::typical_form;

DisplayUnits metric() {
    DisplayUnits u;
    u.temperature = vesk::api::TempUnit::c;
    u.altitude = vesk::api::AltUnit::m;
    u.length = vesk::api::LenUnit::mm;
    u.distance = vesk::api::DistUnit::m;
    u.velocity = vesk::api::SpeedUnit::mps;
    u.wind = vesk::api::WindUnit::kmh;
    u.pressure = vesk::api::PressUnit::hpa;
    u.weight = vesk::api::MassUnit::g;
    u.diameter = vesk::api::DiaUnit::mm;
    return u;
}

void BM_FormToProfile(benchmark::State& state) {
    const ProfileForm f = typical_form();
    for (auto _ : state) benchmark::DoNotOptimize(f.to_profile());
}
BENCHMARK(BM_FormToProfile);

void BM_FormToProfileWithProblems(benchmark::State& state) {
    const ProfileForm f = ProfileForm::blank("");
    for (auto _ : state) benchmark::DoNotOptimize(f.to_profile());
}
BENCHMARK(BM_FormToProfileWithProblems);

void BM_FormFromProfile(benchmark::State& state) {
    const auto p = typical_form().to_profile();
    const DisplayUnits u = metric();
    for (auto _ : state) benchmark::DoNotOptimize(ProfileForm::from_profile_in(*p, u));
}
BENCHMARK(BM_FormFromProfile);

void BM_FormSwitchDisplay(benchmark::State& state) {
    const ProfileForm f = typical_form();
    const DisplayUnits u = metric();
    for (auto _ : state) {
        ProfileForm g = f;
        g.switch_display(u);
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_FormSwitchDisplay);

}  // namespace
