// One frame of the Profiles pop-up (headless) for folders of 12 and of several hundred profiles, and the zip
// export of the listed profiles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "api/bundle.h"
#include "api/starter.h"
#include "tests/ui/harness.h"
#include "ui/app.h"

namespace {

namespace fs = std::filesystem;
using vesk::ui::testing::Harness;

class Folder {
  public:
    Folder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("vesk-profiles-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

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
    Folder home;
    Harness harness;
    auto session =
        vesk::ui::Session::open_in({home.path(), vesk::ui::app_dir::kFromLauncher}, "VeskBallisticBench");
    if (!session) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    auto app =
        vesk::ui::app::create(std::move(*session), std::vector<std::string>{"vesk-ballistic"}, harness.shell);
    app->listing = listing_of(static_cast<std::size_t>(state.range(0)));
    app->popup = vesk::ui::Popup::Profiles;
    harness.frames(*app, 3);
    for (auto _ : state) harness.frame(*app);
}
BENCHMARK(BM_ProfilesPopupFrame)->Arg(12)->Arg(500)->Unit(benchmark::kMillisecond);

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
