// The Shoot screen's speed: it makes a profile from the Set form and solves the shot in every frame it
// draws, so one whole Shoot frame (form, solve, scope picture, controls) has to stay well under a
// millisecond of CPU.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "bench/ui_fixture.h"
#include "ui/app.h"
#include "ui/shoot_screen.h"

namespace {

using vesk::bench::HeadlessApp;

// Draws only the Shoot screen, in a column as wide as the main view gives it at 1280 × 820.
struct ShootOnly final : vesk::ui::platform::Application {
    vesk::ui::App* app = nullptr;
    void logic(vesk::ui::platform::Shell&) override {}
    void ui(vesk::ui::platform::Shell& shell) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(772, 796));
        ImGui::Begin("##shoot", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        vesk::ui::shoot_screen::show(app->shoot, *app, *app, shell);
        ImGui::End();
    }
};

// The shot both benchmarks solve: 600 yd in a 10 mph crosswind.
void aim(vesk::ui::App& app) {
    app.shoot.distance_m = 600 * 0.9144;
    app.shoot.wind_speed_mps = 10 * 0.44704;
}

// One Shoot frame at 1280 × 820 (argument 0) or in the stacked layout of 900 × 640 (argument 1), with a
// 600 yd shot in a 10 mph crosswind and a walking target; Dial mode on.
void BM_ShootFrame(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    if (!ui.app->form.to_profile()) {
        state.SkipWithError("the starter profile is not complete");
        return;
    }
    aim(*ui.app);
    ui.app->shoot.lead_position = 1.0 / 3;
    ui.app->shoot.dial_mode = true;
    ShootOnly canvas;
    canvas.app = ui.app.get();
    if (state.range(0) == 1) ui.harness.resize(ImVec2(460, 616));
    ui.harness.frames(canvas, 3);
    for (auto _ : state) ui.harness.frame(canvas);
    state.SetLabel(state.range(0) == 0 ? "wide" : "stacked");
}
BENCHMARK(BM_ShootFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The solve alone, as the screen runs it each frame (for comparison with the whole frame).
void BM_ShootSolve(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    aim(*ui.app);
    for (auto _ : state) {
        auto profile = ui.app->form.to_profile();
        if (!profile) {
            state.SkipWithError("the starter profile is not complete");
            return;
        }
        benchmark::DoNotOptimize(vesk::ui::shoot_screen::fire(ui.app->shoot, *profile));
    }
}
BENCHMARK(BM_ShootSolve)->Unit(benchmark::kMicrosecond);

}  // namespace
