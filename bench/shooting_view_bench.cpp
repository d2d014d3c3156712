// One headless frame of the Shooting View: the shot and its seven hold dots solved, the reticle asked for
// afresh at the view's radius and scale, everything painted. The goal is under 1 ms of CPU a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/ui/harness.h"
#include "ui/app.h"

namespace {

namespace fs = std::filesystem;
using vesk::ui::testing::Harness;

class Home {
  public:
    Home() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("vesk-view-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~Home() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Arguments: the distance in metres, the lead slider's position ×100, and 1 while marking a hit.
void BM_ShootingViewFrame(benchmark::State& state) {
    Home home;
    Harness harness;
    auto session =
        vesk::ui::Session::open_in({home.path(), vesk::ui::app_dir::kFromLauncher}, "VeskBallisticBench");
    if (!session) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    auto app =
        vesk::ui::app::create(std::move(*session), std::vector<std::string>{"vesk-ballistic"}, harness.shell);
    app->shoot.distance_m = static_cast<double>(state.range(0));
    app->shoot.lead_position = static_cast<double>(state.range(1)) / 100;
    vesk::ui::ShootingViewState view;
    view.marking = state.range(2) != 0;
    view.hit = {0.001, -0.002};
    app->shoot.view = view;
    ImGui::GetIO().MousePos = ImVec2(700, 500);
    harness.frames(*app, 3);
    if (!app->shoot.view) {
        state.SkipWithError("the view closed");
        return;
    }
    for (auto _ : state) harness.frame(*app);
}
BENCHMARK(BM_ShootingViewFrame)
    ->Args({300, 0, 0})
    ->Args({600, 0, 0})
    ->Args({1000, 60, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
