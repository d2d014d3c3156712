// One frame of the main view with the Reticles screen open (headless): the preview and every list row's
// thumbnail are made afresh from the reticle files each frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "tests/ui/harness.h"
#include "ui/app.h"

namespace {

namespace fs = std::filesystem;

class ScratchFolder {
  public:
    ScratchFolder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("vesk-reticle-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void BM_ReticleScreenFrame(benchmark::State& state) {
    ScratchFolder home;
    vesk::ui::testing::Harness harness;
    auto session =
        vesk::ui::Session::open_in({home.path(), vesk::ui::app_dir::kFromLauncher}, "VeskBallisticBench");
    if (!session) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    auto app =
        vesk::ui::app::create(std::move(*session), std::vector<std::string>{"vesk-ballistic"}, harness.shell);
    app->reload_reticles();
    app->reticle_editor.emplace();
    harness.frames(*app, 3);
    for (auto _ : state) harness.frame(*app);
}
BENCHMARK(BM_ReticleScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
