// The window program as its benchmarks drive it: no window, a home folder of its own, the application opened
// on it as the launcher opens it.
#pragma once

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/ui/harness.h"
#include "ui/app.h"

namespace vesk::bench {

/// A headless toolkit of `size` and the application on a fresh home folder (the first start writes the
/// starter profiles). `app` is null, and the benchmark skipped, when the session can't be opened.
class HeadlessApp {
  public:
    explicit HeadlessApp(benchmark::State& state, ImVec2 size = ImVec2(1280, 820)) : harness(size) {
        auto session = ui::Session::open_in({home.path(), ui::app_dir::kFromLauncher}, "VeskBallisticBench");
        if (!session) {
            state.SkipWithError(session.error().c_str());
            return;
        }
        app = ui::app::create(std::move(*session), std::vector<std::string>{"vesk-ballistic"}, harness.shell);
    }

    // In this order: the application is closed before the toolkit goes, the folder removed last.
    test::TempDir home;
    ui::testing::Harness harness;
    std::unique_ptr<ui::App> app;
};

}  // namespace vesk::bench
