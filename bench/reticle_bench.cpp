// Reticle marks are rebuilt every frame for each visible reticle; parsing runs once per listed file.
#include <benchmark/benchmark.h>

#include <string>

#include "api/reticle.h"
#include "api/reticle_file.h"

namespace {

void BM_BuiltinMarks(benchmark::State& state) {
    const auto kind = static_cast<unsigned>(state.range(0));
    const double px_per_mil = static_cast<double>(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(vesk::api::marks(kind, 320.0, px_per_mil));
}
BENCHMARK(BM_BuiltinMarks)->ArgsProduct({{0, 1, 5, 7, 9, 11}, {3, 20}});

void BM_FileMarks(benchmark::State& state) {
    const auto file =
        vesk::api::ReticleFile::parse(vesk::api::builtin_svg(static_cast<unsigned>(state.range(0))), "b.svg");
    for (auto _ : state) benchmark::DoNotOptimize(file->marks(320.0, 20.0));
}
BENCHMARK(BM_FileMarks)->Arg(0)->Arg(9);

// A file near the size limit: many curved paths.
void BM_ParseLargeFile(benchmark::State& state) {
    std::string text =
        R"(<svg data-kwt-reticle="1" data-kwt-units="mil" data-kwt-plane="ffp"><g stroke="#000" fill="none">)";
    while (text.size() < 500'000) text += R"(<path d="M0 0 C 1 2 3 4 5 6 S 7 8 9 10 A 3 2 30 1 1 -4 -4 Z"/>)";
    text += "</g></svg>";
    for (auto _ : state) benchmark::DoNotOptimize(vesk::api::ReticleFile::parse(text, "big.svg"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace
