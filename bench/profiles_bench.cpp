// One frame of the Profiles pop-up (headless) for folders of 12 and of several hundred profiles, and the zip
// export of the listed profiles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/bundle.h"
#include "api/starter.h"
#include "bench/ui_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/import_ui.h"

namespace {

using vesk::bench::HeadlessApp;

// A listing of `count` profiles, as the store would give it.
vesk::api::ProfileListing listing_of(std::size_t count) {
    vesk::api::ProfileListing listing;
    const auto loads = vesk::api::starter::loads();
    for (std::size_t i = 0; i < count; ++i) {
        vesk::api::Profile profile = vesk::api::starter::to_profile(loads[i % loads.size()]);
        profile.name += " #" + std::to_string(i);
        listing.profiles.push_back({vesk::api::file_name_for(profile.name), profile, std::nullopt});
    }
    return listing;
}

void BM_ProfilesPopupFrame(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    ui.app->listing = listing_of(static_cast<std::size_t>(state.range(0)));
    ui.app->popup = vesk::ui::Popup::Profiles;
    ui.harness.frames(*ui.app, 3);
    for (auto _ : state) ui.harness.frame(*ui.app);
}
BENCHMARK(BM_ProfilesPopupFrame)->Arg(12)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

namespace fs = std::filesystem;

// The profiles folder of a fresh home, filled up to `count` profiles with copies of a starter one; empty
// when there is none.
fs::path profiles_folder_of(const vesk::ui::app_dir::Found& found, std::size_t count) {
    fs::path folder;
    {
        // The first start writes the settings and the starter profiles.
        auto session = vesk::ui::Session::open_in(found, "VeskBallisticBench");
        auto* local = session && session->store ? vesk::api::local_folder_store(*session->store) : nullptr;
        if (local == nullptr) return {};
        folder = local->folder();
    }
    fs::path sample;
    std::size_t present = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".xlsx") continue;
        ++present;
        if (sample.empty()) sample = entry.path();
    }
    if (sample.empty()) return {};
    for (std::size_t i = present; i < count; ++i) {
        fs::copy_file(sample, folder / ("copy-" + std::to_string(i) + ".xlsx"));
    }
    return folder;
}

// From opening the session to the first drawn frame of the Profiles pop-up over a folder of `count` profiles:
// the window's start-up without the window itself.
void BM_FirstFrameOverProfiles(benchmark::State& state) {
    vesk::test::TempDir home;
    const vesk::ui::app_dir::Found found{home.path(), vesk::ui::app_dir::kFromLauncher};
    if (profiles_folder_of(found, static_cast<std::size_t>(state.range(0))).empty()) {
        state.SkipWithError("no local profiles folder with a starter profile");
        return;
    }
    vesk::ui::testing::Harness harness;
    for (auto _ : state) {
        auto session = vesk::ui::Session::open_in(found, "VeskBallisticBench");
        if (!session) {
            state.SkipWithError(session.error().c_str());
            return;
        }
        auto app = vesk::ui::app::create(std::move(*session),
                                         std::vector<std::string>{"vesk-ballistic", "--screen", "profiles"},
                                         harness.shell);
        harness.frame(*app);
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFrameOverProfiles)->Arg(12)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The longest frame of the Profiles pop-up after the first one until the listing of `count` profiles has
// arrived, drawn at about 60 frames a second meanwhile (goal: none over 50 ms); with the time from start-up
// to the first frame and to the listing.
void BM_LongestFrameWhileListing(benchmark::State& state) {
    vesk::test::TempDir home;
    const vesk::ui::app_dir::Found found{home.path(), vesk::ui::app_dir::kFromLauncher};
    if (profiles_folder_of(found, static_cast<std::size_t>(state.range(0))).empty()) {
        state.SkipWithError("no local profiles folder with a starter profile");
        return;
    }
    vesk::ui::testing::Harness harness;
    using Stopwatch = std::chrono::steady_clock;
    double first_ms = 0;
    double listed_ms = 0;
    for (auto _ : state) {
        auto session = vesk::ui::Session::open_in(found, "VeskBallisticBench");
        if (!session) {
            state.SkipWithError(session.error().c_str());
            return;
        }
        const auto started = Stopwatch::now();
        auto app = vesk::ui::app::create(std::move(*session),
                                         std::vector<std::string>{"vesk-ballistic", "--screen", "profiles"},
                                         harness.shell);
        harness.frame(*app);
        first_ms = std::chrono::duration<double>(Stopwatch::now() - started).count() * 1000;
        double longest = 0;
        while (app->listing_read) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            const auto frame = Stopwatch::now();
            harness.frame(*app);
            longest = std::max(longest, std::chrono::duration<double>(Stopwatch::now() - frame).count());
        }
        listed_ms = std::chrono::duration<double>(Stopwatch::now() - started).count() * 1000;
        state.SetIterationTime(longest);
    }
    state.counters["first_frame_ms"] = first_ms;
    state.counters["listed_ms"] = listed_ms;
}
BENCHMARK(BM_LongestFrameWhileListing)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The longest frame while "Export .zip" writes `count` profiles (goal: none over 50 ms).
void BM_LongestFrameDuringZipExport(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    ui.app->listing = listing_of(static_cast<std::size_t>(state.range(0)));
    ui.app->popup = vesk::ui::Popup::Storage;
    ui.harness.frames(*ui.app, 3);
    using Stopwatch = std::chrono::steady_clock;
    for (auto _ : state) {
        auto start = Stopwatch::now();
        vesk::ui::import_ui::write_zip_file(ui.app->import, *ui.app, *ui.app, ui.home.path() / "out.zip",
                                            [] {});
        double longest = std::chrono::duration<double>(Stopwatch::now() - start).count();
        while (ui.app->import.zip_write) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            start = Stopwatch::now();
            ui.harness.frame(*ui.app);
            longest = std::max(longest, std::chrono::duration<double>(Stopwatch::now() - start).count());
        }
        state.SetIterationTime(longest);
    }
}
BENCHMARK(BM_LongestFrameDuringZipExport)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ExportZip(benchmark::State& state) {
    const vesk::api::ProfileListing listing = listing_of(static_cast<std::size_t>(state.range(0)));
    std::vector<vesk::api::Profile> profiles;
    for (const auto& entry : listing.profiles) profiles.push_back(entry.profile);
    for (auto _ : state) {
        auto zip = vesk::api::bundle::export_zip(profiles, vesk::api::DisplayUnits{});
        benchmark::DoNotOptimize(zip);
    }
}
BENCHMARK(BM_ExportZip)->Arg(12)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
