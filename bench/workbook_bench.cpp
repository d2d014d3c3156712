// Every profile save writes a workbook and reads it back; listing a folder reads every profile workbook;
// a shot log is read and rewritten whole for each logged shot.
#include <benchmark/benchmark.h>

#include <string>

#include "api/sheet.h"
#include "api/workbook.h"

namespace {

using namespace vesk::api;

Profile typical_profile() {
    ProfileForm f = ProfileForm::blank("Tikka T3x .308");
    f.sight_height = "1.5";
    f.twist = "10";
    f.zero_distance = "100";
    f.click_value = "0.1";
    f.weight = "178";
    f.diameter = "0.308";
    f.length = "1.35";
    f.bc = "0.278";
    f.muzzle_velocity = "2600";
    f.powder_temperature = "59";
    f.powder_sensitivity = "1.2";
    f.target_distance = "600";
    f.shot_angle = "5";
    f.wind_speed = "10";
    f.wind_from = "4:30";
    f.temperature = "59";
    f.humidity = "50";
    f.pressure = "29.92";
    f.altitude = "500";
    return f.to_profile().value();
}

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
    WorkbookSpec spec;
    SheetSpec& s = spec.add_sheet("Shot log");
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
    const auto bytes = write_workbook(spec).value();
    for (auto _ : state) {
        auto book = read_workbook(bytes);
        benchmark::DoNotOptimize(book);
    }
    state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_ReadLogSizedWorkbook)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
