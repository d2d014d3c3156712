// The dope card view's speed: one headless frame of the whole view with a full card of 51 rows, and the
// save of a window picture (crop and JPEG) as "Screenshot" does it.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>

#include "api/dope.h"
#include "bench/ui_fixture.h"
#include "tests/api/shot_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/harness.h"
#include "ui/app.h"
#include "ui/dope_picture.h"
#include "ui/dope_view.h"

namespace {

namespace fs = std::filesystem;
using vesk::bench::HeadlessApp;
using vesk::test::TempDir;
using vesk::ui::testing::Harness;

std::optional<vesk::api::DopeCard> full_card() {
    vesk::api::DopeRequest request;
    request.shot = vesk::api::Shot{600 * 0.9144, 10 * 0.44704, 90, 1, 0};
    request.year = 2026;
    request.month = 3;
    request.day = 14;
    auto card = vesk::api::dope_card(vesk::api::testing::rifle_308(), request);
    if (!card) return std::nullopt;
    return *card;
}

void BM_DopeCardFrame(benchmark::State& state) {
    HeadlessApp ui(state, ImVec2(1168, 910));
    if (!ui.app) return;
    auto card = full_card();
    if (!card) {
        state.SkipWithError("no card");
        return;
    }
    auto& app = *ui.app;
    app.dope = vesk::ui::dope_view::open(std::move(*card), "308 Match", true);
    ui.harness.frames(app, 3);
    for (auto _ : state) ui.harness.frame(app);
    // What a frame draws, to see that the card is there: vertices of the whole window.
    state.counters["open"] = app.dope ? 1 : 0;
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_DopeCardFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The card's layout alone (no toolkit frame).
void BM_DopeCardLayout(benchmark::State& state) {
    Harness harness(ImVec2(1168, 910));
    auto card = full_card();
    if (!card) {
        state.SkipWithError("no card");
        return;
    }
    for (auto _ : state) {
        auto sheet = vesk::ui::dope_view::layout(*card, true, {ImVec2(0, 0), ImVec2(1168, 910)});
        benchmark::DoNotOptimize(sheet);
    }
}
BENCHMARK(BM_DopeCardLayout)->Unit(benchmark::kMicrosecond);

// Saving a 2336 × 1820 window picture: the 2240 × 1520 card cut out and written as a JPEG.
void BM_DopePictureSave(benchmark::State& state) {
    TempDir home;
    vesk::ui::platform::Screenshot shot;
    shot.width = 2336;
    shot.height = 1820;
    shot.pixels_per_point = 2;
    shot.rgba.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 4);
    for (std::size_t i = 0; i < shot.rgba.size(); ++i) shot.rgba[i] = static_cast<std::uint8_t>((i * 7) >> 5);
    std::tm when{};
    when.tm_year = 126;
    for (auto _ : state) {
        auto text = vesk::ui::dope_picture::save(shot, {24, 75, 1144, 835}, "My Load",
                                                 home.path() / "Downloads", when);
        benchmark::DoNotOptimize(text);
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(home.path() / "Downloads", ec);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DopePictureSave)->Unit(benchmark::kMillisecond);

}  // namespace
