// Reading a zip bundle: a bundle of real profiles, the hostile bundles that its caps still let through, and
// the window's frames while the import section reads the worst of them on its worker.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/bundle.h"
#include "bench/ui_fixture.h"
#include "bench_fixtures.h"
#include "ui/app.h"
#include "ui/import_ui.h"

namespace {

using namespace vesk::api;

Bytes zip_of(const std::vector<std::pair<std::string, Bytes>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    zip_source_keep(target);
    for (const auto& [name, data] : entries) {
        zip_file_add(za, name.c_str(), zip_source_buffer(za, data.data(), data.size(), 0), 0);
    }
    zip_close(za);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_open(target);
    zip_source_stat(target, &st);
    Bytes out(static_cast<std::size_t>(st.size));
    zip_source_read(target, out.data(), out.size());
    zip_source_close(target);
    zip_source_free(target);
    return out;
}

void read_each_time(benchmark::State& state, const Bytes& zip) {
    for (auto _ : state) {
        auto read = bundle::read_zip(zip);
        benchmark::DoNotOptimize(read);
    }
    state.counters["zip_bytes"] = static_cast<double>(zip.size());
}

void BM_ReadBundleOfProfiles(benchmark::State& state) {
    std::vector<Profile> profiles;
    for (int i = 0; i < state.range(0); ++i) {
        Profile p = vesk::bench::typical_profile();
        // Appended piece by piece: g++ 12 at -O2 takes `" " + std::to_string(i)` for overlapping copies
        // (-Wrestrict, GCC bug 105651), a false positive.
        p.name += ' ';
        p.name += std::to_string(i);
        profiles.push_back(std::move(p));
    }
    read_each_time(state, bundle::export_zip(profiles, DisplayUnits{}).value());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadBundleOfProfiles)->Arg(100)->Unit(benchmark::kMillisecond);

// The unpacked-bytes cap filled with ".json" entries of 5 MiB of zeros, each read whole.
void BM_ReadBundleOfZerosAtTheCap(benchmark::State& state) {
    std::vector<std::pair<std::string, Bytes>> entries;
    for (std::size_t i = 0; i < bundle::kMaxUnpackedBytes / bundle::kMaxEntryBytes; ++i) {
        entries.emplace_back(std::to_string(i) + ".json", Bytes(bundle::kMaxEntryBytes, 0));
    }
    read_each_time(state, zip_of(entries));
}
BENCHMARK(BM_ReadBundleOfZerosAtTheCap)->Unit(benchmark::kMillisecond)->Iterations(3);

// Workbooks whose part of 16 MiB of blanks declares 100 bytes: the workbook reader unpacks each up to its own
// part cap before it finds the lie, and the bundle's count of declared sizes can't see it coming.
Bytes lying_bundle(std::size_t workbooks) {
    Bytes workbook = zip_of({{"xl/workbook.xml", Bytes(16u << 20, ' ')}});
    for (std::size_t at = 0; at + 4 <= workbook.size(); ++at) {
        if (workbook[at] != 'P' || workbook[at + 1] != 'K') continue;
        const bool local = workbook[at + 2] == 3 && workbook[at + 3] == 4;
        const bool central = workbook[at + 2] == 1 && workbook[at + 3] == 2;
        if (!local && !central) continue;
        const std::size_t size_at = at + (local ? 22 : 24);
        workbook[size_at] = 100;
        workbook[size_at + 1] = workbook[size_at + 2] = workbook[size_at + 3] = 0;
    }
    std::vector<std::pair<std::string, Bytes>> entries;
    for (std::size_t i = 0; i < workbooks; ++i) entries.emplace_back(std::to_string(i) + ".xlsx", workbook);
    return zip_of(entries);
}

void BM_ReadBundleOfLyingWorkbooks(benchmark::State& state) {
    read_each_time(state, lying_bundle(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ReadBundleOfLyingWorkbooks)
    ->Arg(static_cast<int>(bundle::kMaxEntries))
    ->Arg(42)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The longest frame of the Storage pop-up from "Import .zip" to the answer, for a bundle of lying workbooks
// (the import as the user starts it, the window drawing at about 60 frames a second meanwhile). Goal: no
// frame over 50 ms.
void BM_LongestFrameDuringZipImport(benchmark::State& state) {
    vesk::bench::HeadlessApp ui(state);
    if (!ui.app) return;
    const std::filesystem::path zip = ui.home.path() / "lying.zip";
    {
        const Bytes bytes = lying_bundle(static_cast<std::size_t>(state.range(0)));
        std::ofstream(zip, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ui.app->popup = vesk::ui::Popup::Storage;
    ui.harness.frames(*ui.app, 3);
    using Clock = std::chrono::steady_clock;
    double longest_ms = 0;
    double frames = 0;
    for (auto _ : state) {
        double longest = 0;
        auto start = Clock::now();
        vesk::ui::import_ui::read_zip_file(ui.app->import, *ui.app, *ui.app, zip, [] {});
        longest = std::chrono::duration<double>(Clock::now() - start).count();
        while (ui.app->import.zip_read) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            start = Clock::now();
            ui.harness.frame(*ui.app);
            longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
            ++frames;
        }
        state.SetIterationTime(longest);
        longest_ms = std::max(longest_ms, longest * 1000);
    }
    state.counters["longest_frame_ms"] = longest_ms;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LongestFrameDuringZipImport)
    ->Arg(42)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
