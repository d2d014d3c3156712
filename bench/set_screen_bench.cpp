// The Set screen's speed: one headless frame of each tab, and one Save of a stored profile to a local folder
// (validation, the workbook written and read back, the change log, the store read again).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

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
                ("vesk-set-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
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

std::unique_ptr<vesk::ui::App> open(const Folder& home, Harness& harness, benchmark::State& state) {
    auto session =
        vesk::ui::Session::open_in({home.path(), vesk::ui::app_dir::kFromLauncher}, "VeskBallisticBench");
    if (!session) {
        state.SkipWithError(session.error().c_str());
        return nullptr;
    }
    return vesk::ui::app::create(std::move(*session), std::vector<std::string>{"vesk-ballistic"},
                                 harness.shell);
}

void BM_SetTabFrame(benchmark::State& state) {
    Folder home;
    Harness harness;
    auto app = open(home, harness, state);
    if (!app) return;
    app->set_tab = static_cast<vesk::ui::SetTab>(state.range(0));
    harness.frames(*app, 3);
    for (auto _ : state) harness.frame(*app);
}
BENCHMARK(BM_SetTabFrame)->Arg(0)->Arg(1)->Arg(2);

void BM_SaveStoredProfile(benchmark::State& state) {
    Folder home;
    Harness harness;
    auto app = open(home, harness, state);
    if (!app) return;
    int round = 0;
    for (auto _ : state) {
        app->form.note = std::to_string(++round);
        app->save_form();
        if (app->status_is_error) {
            state.SkipWithError(app->status->c_str());
            return;
        }
    }
}
BENCHMARK(BM_SaveStoredProfile)->Unit(benchmark::kMillisecond);

}  // namespace
