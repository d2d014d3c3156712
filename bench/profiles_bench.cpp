// One frame of the Profiles pop-up (headless) for folders of 12 and of several hundred profiles, and the zip
// export of the listed profiles.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/bundle.h"
#include "api/starter.h"
#include "bench/ui_fixture.h"
#include "tests/temp_dir.h"
#include "ui/app.h"

namespace {

using vesk::bench::HeadlessApp;

// A listing of `count` profiles, as the store would give it.
vesk::api::ProfileListing listing_of(std::size_t count) {
    vesk::api::ProfileListing listing;
    const auto loads = vesk::api::starter::loads();
    for (std::size_t i = 0; i < count; ++i) {
        vesk::api::Profile profile = vesk::api::starter::to_profile(loads[i % loads.size()]);
        profile.name += " #" + std::to_string(i);
        listing.profiles.push_back({vesk::api::file_name_for(profile.name), profile});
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

// From opening the session to the first drawn frame of the Profiles pop-up over a folder of `count` profiles:
// the window's start-up without the window itself.
void BM_FirstFrameOverProfiles(benchmark::State& state) {
    namespace fs = std::filesystem;
    vesk::test::TempDir home;
    const vesk::ui::app_dir::Found found{home.path(), vesk::ui::app_dir::kFromLauncher};
    fs::path folder;
    {
        // The first start writes the settings and the starter profiles; copies of one of them fill the
        // folder.
        auto session = vesk::ui::Session::open_in(found, "VeskBallisticBench");
        auto* local = session && session->store
                          ? dynamic_cast<vesk::api::LocalFolderStore*>(session->store.get())
                          : nullptr;
        if (local == nullptr) {
            state.SkipWithError("no local profiles folder");
            return;
        }
        folder = local->folder();
    }
    fs::path sample;
    std::size_t present = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".xlsx") continue;
        ++present;
        if (sample.empty()) sample = entry.path();
    }
    if (sample.empty()) {
        state.SkipWithError("no starter profile");
        return;
    }
    const auto count = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = present; i < count; ++i) {
        fs::copy_file(sample, folder / ("copy-" + std::to_string(i) + ".xlsx"));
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
