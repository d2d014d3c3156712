// Every profile save writes a workbook and reads it back; listing a folder reads every profile workbook;
// a shot log is read and rewritten whole for each logged shot.
#include <benchmark/benchmark.h>

#include <string>

#include "api/sheet.h"
#include "api/workbook.h"
#include "bench/bench_fixtures.h"

namespace {

using namespace vesk::api;
using vesk::bench::typical_profile;

void BM_WriteProfileWorkbook(benchmark::State& state) {
    const Profile p = typical_profile();
    for (auto _ : state) {
        auto bytes = sheet::write_profile(p, DisplayUnits{});
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_WriteProfileWorkbook)->Unit(benchmark::kMicrosecond);

void BM_ReadProfileWorkbook(benchmark::State& state) {
    const auto bytes = sheet::write_profile(typical_profile(), DisplayUnits{}).value();
    for (auto _ : state) {
        auto form = sheet::read_form(bytes);
        benchmark::DoNotOptimize(form);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadProfileWorkbook)->Unit(benchmark::kMicrosecond);

// A shot log of N rows of 60 columns (numbers and texts), as the shot log reads it before each entry.
void BM_ReadLogSizedWorkbook(benchmark::State& state) {
    WorkbookPlan plan;
    SheetPlan& s = plan.add_sheet("Shot log");
    const auto rows = static_cast<std::uint32_t>(state.range(0));
    for (std::uint16_t c = 0; c < 60; ++c) s.text(0, c, "Header " + std::to_string(c));
    for (std::uint32_t r = 1; r <= rows; ++r)
        for (std::uint16_t c = 0; c < 60; ++c) {
            if (c % 3 == 0) {
                s.text(r, c, "text " + std::to_string(r));
            } else {
                s.number(r, c, r * 0.25 + c);
            }
        }
    const auto bytes = write_workbook(plan).value();
    for (auto _ : state) {
        auto book = read_workbook(bytes);
        benchmark::DoNotOptimize(book);
    }
    state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_ReadLogSizedWorkbook)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
