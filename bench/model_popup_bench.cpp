// The bullet-model pop-up's frame cost, headless, on each tab: a typed search on the Bullet shape tab looks
// through the built-in bullet list every frame, and the chart samples both curves every frame.
#include <benchmark/benchmark.h>

#include "bench/ui_fixture.h"
#include "ui/app.h"

namespace {

using vesk::bench::HeadlessApp;

// Argument: the tab (0 Banded BC, 1 Chronograph, 2 Cd curve, 3 Bullet shape with a search typed).
void BM_ModelPopupFrame(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    ui.app->open_new_model();
    auto& draft = *ui.app->model_draft;
    draft.tab = static_cast<vesk::api::ModelTab>(state.range(0));
    draft.bc_rows = {{"0.243", "2600"}, {"0.236", "2000"}};
    draft.cd_rows = {{"0.5", "0.23"}, {"0.9", "0.245"}, {"1.0", "0.39"},
                     {"1.2", "0.42"}, {"2", "0.33"},    {"3", "0.26"}};
    if (draft.tab == vesk::api::ModelTab::Shape) draft.find_text = "308 175";
    ui.harness.frames(*ui.app, 3);
    for (auto _ : state) ui.harness.frame(*ui.app);
}
BENCHMARK(BM_ModelPopupFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
