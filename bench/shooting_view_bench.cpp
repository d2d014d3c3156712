// One headless frame of the Shooting View: the shot and its seven hold dots solved, the reticle asked for
// afresh at the view's radius and scale, everything painted. The goal is under 1 ms of CPU a frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "bench/ui_fixture.h"
#include "ui/app.h"

namespace {

using vesk::bench::HeadlessApp;

// Arguments: the distance in metres, the lead slider's position ×100, and 1 while marking a hit.
void BM_ShootingViewFrame(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    auto& app = *ui.app;
    app.shoot.distance_m = static_cast<double>(state.range(0));
    app.shoot.lead_position = static_cast<double>(state.range(1)) / 100;
    vesk::ui::ShootingViewState view;
    view.marking = state.range(2) != 0;
    view.hit = {0.001, -0.002};
    app.shoot.view = view;
    ImGui::GetIO().MousePos = ImVec2(700, 500);
    ui.harness.frames(app, 3);
    if (!app.shoot.view) {
        state.SkipWithError("the view closed");
        return;
    }
    for (auto _ : state) ui.harness.frame(app);
}
BENCHMARK(BM_ShootingViewFrame)
    ->Args({300, 0, 0})
    ->Args({600, 0, 0})
    ->Args({1000, 60, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
