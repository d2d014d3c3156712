// The bullet-model pop-up's frame cost, headless, on each tab: a typed search on the Bullet shape tab looks
// through the built-in bullet list every frame, and the chart samples both curves every frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "tests/ui/harness.h"
#include "ui/app.h"

namespace {

namespace fs = std::filesystem;

class ScratchHome {
  public:
    ScratchHome() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("vesk-model-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~ScratchHome() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Argument: the tab (0 Banded BC, 1 Chronograph, 2 Cd curve, 3 Bullet shape with a search typed).
void BM_ModelPopupFrame(benchmark::State& state) {
    ScratchHome home;
    vesk::ui::testing::Harness harness(ImVec2(1280, 820));
    auto session =
        vesk::ui::Session::open_in({home.path(), vesk::ui::app_dir::kFromLauncher}, "VeskBallisticBench");
    if (!session) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    auto app =
        vesk::ui::app::create(std::move(*session), std::vector<std::string>{"vesk-ballistic"}, harness.shell);
    app->open_new_model();
    auto& draft = *app->model_draft;
    draft.tab = static_cast<vesk::api::ModelTab>(state.range(0));
    draft.bc_rows = {{"0.243", "2600"}, {"0.236", "2000"}};
    draft.cd_rows = {{"0.5", "0.23"}, {"0.9", "0.245"}, {"1.0", "0.39"},
                     {"1.2", "0.42"}, {"2", "0.33"},    {"3", "0.26"}};
    if (draft.tab == vesk::api::ModelTab::Shape) draft.find_text = "308 175";
    harness.frames(*app, 3);
    for (auto _ : state) harness.frame(*app);
}
BENCHMARK(BM_ModelPopupFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
