// The application re-reads the whole profiles folder after every change, and every save reads and
// rewrites the profile's change log whole.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "api/change_log.h"
#include "api/storage.h"
#include "api/time_zone.h"

namespace {

namespace fs = std::filesystem;
using namespace vesk::api;

class Scratch {
  public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "vesk-store-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

Profile profile(const std::string& name) {
    Profile p;
    p.name = name;
    p.rifle.name = "Rifle";
    p.rifle.sight_height_m = 0.0381;
    p.rifle.twist_m = 0.254;
    p.rifle.zero_distance_m = 91.44;
    p.scope.click_rad = 0.0001;
    p.bullet.mass_kg = 0.01134;
    p.bullet.diameter_m = 0.00782;
    p.bullet.bc = 0.243;
    p.bullet.muzzle_velocity_mps = 792;
    p.conditions.atmosphere = AtmosphereSettings{288.15, 101325, PressureKind::station, 0.5, 0};
    p.conditions.zero_atmosphere = p.conditions.atmosphere;
    p.conditions.target_distance_m = 500;
    return p;
}

void BM_ListFolder(benchmark::State& state) {
    Scratch dir;
    ChangeLoggingStore store(std::make_unique<LocalFolderStore>(dir.path() / "Profiles"));
    for (int i = 0; i < state.range(0); ++i) {
        if (!store.save(profile("Load " + std::to_string(i)))) state.SkipWithError("save failed");
    }
    for (auto _ : state) {
        auto listed = store.list();
        benchmark::DoNotOptimize(listed);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListFolder)->Arg(12)->Arg(100)->Unit(benchmark::kMillisecond);

// A folder of 5,000 profiles listed with TZ unset, where libzip's `mktime` for every zip entry makes glibc
// look at /etc/localtime again (/0), and with the zone settled once as the programs do at start (/1).
void BM_ListFolderTimeZone(benchmark::State& state) {
    static Scratch dir;
    static const bool made = [] {
        ChangeLoggingStore store(std::make_unique<LocalFolderStore>(dir.path() / "Profiles"));
        for (int i = 0; i < 5000; ++i) {
            if (!store.save(profile("Load " + std::to_string(i)))) return false;
        }
        return true;
    }();
    if (!made) state.SkipWithError("save failed");
    ::unsetenv("TZ");
    if (state.range(0) == 1) settle_time_zone();
    ::tzset();
    ChangeLoggingStore store(std::make_unique<LocalFolderStore>(dir.path() / "Profiles"));
    for (auto _ : state) {
        auto listed = store.list();
        benchmark::DoNotOptimize(listed);
    }
    ::unsetenv("TZ");
    ::tzset();
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ListFolderTimeZone)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveWithChangeLog(benchmark::State& state) {
    Scratch dir;
    ChangeLoggingStore store(std::make_unique<LocalFolderStore>(dir.path() / "Profiles"));
    Profile p = profile("Load");
    // A log that already holds `range(0)` rows.
    for (int i = 0; i < state.range(0); ++i) {
        p.note = "note " + std::to_string(i);
        if (!store.save(p)) state.SkipWithError("save failed");
    }
    int n = 0;
    for (auto _ : state) {
        p.note = "bench " + std::to_string(n++);
        auto id = store.save(p);
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_SaveWithChangeLog)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);

// Rendering a profile's workbook, which every save does, and reading it back, which every save does as
// well so that it never writes a workbook the store can't list.
void BM_ProfileFile(benchmark::State& state) {
    const Profile p = profile("Load");
    for (auto _ : state) {
        auto file = profile_file(p, DisplayUnits{});
        if (!file) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(file);
    }
}
BENCHMARK(BM_ProfileFile)->Unit(benchmark::kMicrosecond);

void BM_ReadBack(benchmark::State& state) {
    auto file = profile_file(profile("Load"), DisplayUnits{});
    if (!file) {
        state.SkipWithError("render failed");
        return;
    }
    for (auto _ : state) {
        auto read = parse_profile(file->first, file->second);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMicrosecond);

}  // namespace
