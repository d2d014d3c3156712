// The Set screen's speed: one headless frame of each tab, and one Save of a stored profile to a local folder
// (validation, the workbook written and read back, the change log, the store read again).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ui_fixture.h"
#include "ui/app.h"

namespace {

using vesk::bench::HeadlessApp;

void BM_SetTabFrame(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    ui.app->set.tab = static_cast<vesk::ui::SetTab>(state.range(0));
    ui.harness.frames(*ui.app, 3);
    for (auto _ : state) ui.harness.frame(*ui.app);
}
BENCHMARK(BM_SetTabFrame)->Arg(0)->Arg(1)->Arg(2);

void BM_SaveStoredProfile(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    auto& app = *ui.app;
    int round = 0;
    for (auto _ : state) {
        app.form.note = std::to_string(++round);
        app.save_form();
        if (app.status_is_error) {
            state.SkipWithError(app.status->c_str());
            return;
        }
    }
}
BENCHMARK(BM_SaveStoredProfile)->Unit(benchmark::kMillisecond);

}  // namespace
