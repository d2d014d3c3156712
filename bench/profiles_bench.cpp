// One frame of the Profiles pop-up (headless) for folders of 12 and of several hundred profiles, and the zip
// export of the listed profiles.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "api/bundle.h"
#include "api/starter.h"
#include "bench/ui_fixture.h"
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

void BM_ExportZip(benchmark::State& state) {
    const vesk::api::ProfileListing listing = listing_of(static_cast<std::size_t>(state.range(0)));
    std::vector<vesk::api::Profile> profiles;
    for (const auto& entry : listing.profiles) profiles.push_back(entry.profile);
    for (auto _ : state) {
        auto zip = vesk::api::bundle::export_zip(profiles, vesk::api::DisplayUnits{});
        benchmark::DoNotOptimize(zip);
    }
}
BENCHMARK(BM_ExportZip)->Arg(12)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
