// One frame of the main view with the Reticles screen open (headless): the preview and every list row's
// thumbnail are made afresh from the reticle files each frame.
#include <benchmark/benchmark.h>

#include "bench/ui_fixture.h"
#include "ui/app.h"

namespace {

using vesk::bench::HeadlessApp;

void BM_ReticleScreenFrame(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    ui.app->reload_reticles();
    ui.app->reticle_editor.emplace();
    ui.harness.frames(*ui.app, 3);
    for (auto _ : state) ui.harness.frame(*ui.app);
}
BENCHMARK(BM_ReticleScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
