// The screens translate every caption on every frame: lookups must stay cheap.
#include <benchmark/benchmark.h>

#include <string>

#include "api/i18n.h"

namespace {

void BM_TrFound(benchmark::State& state) {
    vesk::api::set_language("de");
    for (auto _ : state) benchmark::DoNotOptimize(vesk::api::tr("Muzzle velocity"));
    vesk::api::set_language("en");
}
BENCHMARK(BM_TrFound);

void BM_TrNoKey(benchmark::State& state) {
    vesk::api::set_language("de");
    for (auto _ : state) benchmark::DoNotOptimize(vesk::api::tr("Couldn't read my-load.xlsx: no such file"));
    vesk::api::set_language("en");
}
BENCHMARK(BM_TrNoKey);

void BM_TrArgs(benchmark::State& state) {
    vesk::api::set_language("ru");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            vesk::api::tr_args("Wind {0} + Lead {1} = {2}", {"R 1.2", "L 0.4", "R 0.8 mil"}));
    vesk::api::set_language("en");
}
BENCHMARK(BM_TrArgs);

}  // namespace
