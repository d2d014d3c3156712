// The bullet-model pop-up draws its form every frame: the bullet finder searches the built-in list anew and
// the form solves again only when its texts changed.
#include <benchmark/benchmark.h>

#include "api/bullet_list.h"
#include "api/model_form.h"
#include "api/model_sheet.h"

namespace {

using vesk::api::DisplayUnits;
using vesk::api::ModelDraft;
using vesk::api::ModelTab;

void BM_BulletSearch(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vesk::api::search(".308 175 vld", 6));
}
BENCHMARK(BM_BulletSearch);

ModelDraft chronograph_form() {
    ModelDraft d = ModelDraft::blank(DisplayUnits{});
    d.name_text = "Match 175";
    d.tab = ModelTab::Chronograph;
    d.weight_text = "175";
    d.diameter_text = "0.308";
    d.reading_rows = {{"0", "2700"}, {"300", "2395"}, {"600", "2115"}};
    return d;
}

// An unchanged frame: the cost of comparing the texts' inputs with the cached ones.
void BM_ModelFormSolveCached(benchmark::State& state) {
    ModelDraft d = chronograph_form();
    (void)d.solve();
    for (auto _ : state) benchmark::DoNotOptimize(&d.solve());
}
BENCHMARK(BM_ModelFormSolveCached);

// A frame after an edit: the chronograph fit and the curve built again.
void BM_ModelFormSolveChronograph(benchmark::State& state) {
    ModelDraft d = chronograph_form();
    for (auto _ : state) {
        d.solve_cache.reset();
        benchmark::DoNotOptimize(&d.solve());
    }
}
BENCHMARK(BM_ModelFormSolveChronograph)->Unit(benchmark::kMillisecond);

void BM_ModelWorkbookRoundTrip(benchmark::State& state) {
    ModelDraft d = chronograph_form();
    const auto& model = *d.solve();
    for (auto _ : state) {
        auto bytes = vesk::api::model_sheet::write_model(model, d.display_units);
        benchmark::DoNotOptimize(vesk::api::model_sheet::read_model(*bytes));
    }
}
BENCHMARK(BM_ModelWorkbookRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
