// The window program's speed: one frame of the main view (headless), start-up to the first drawn frame and
// CPU use while idle (the built program on a virtual display).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/reticle.h"
#include "bench/ui_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/harness.h"
#include "tests/ui/xvfb.h"
#include "ui/reticles.h"

namespace {

namespace fs = std::filesystem;
using vesk::bench::HeadlessApp;
using vesk::test::TempDir;
using vesk::ui::testing::Child;
using vesk::ui::testing::Harness;
using vesk::ui::testing::VirtualDisplay;

void BM_MainViewFrame(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    ui.harness.frames(*ui.app, 3);
    for (auto _ : state) ui.harness.frame(*ui.app);
}
BENCHMARK(BM_MainViewFrame);

// Painting a reticle as the scope glass does every frame: the marks of a built-in pattern asked for afresh,
// then drawn (argument: the pattern).
void BM_DrawReticle(benchmark::State& state) {
    Harness harness;
    ImGui::NewFrame();  // sets up the shared circle and font data the painter uses
    ImDrawList list(ImGui::GetDrawListSharedData());
    const auto kind = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        vesk::ui::reticles::draw_marks(list, vesk::api::marks(kind, 300, 30), ImVec2(400, 400), 30);
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
    }
    ImGui::EndFrame();
}
BENCHMARK(BM_DrawReticle)->Arg(0)->Arg(8);

// CPU seconds (user + system) the process has used so far.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state … cmajflt
    long utime = 0;
    long stime = 0;
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::map<std::string, std::optional<std::string>> program_env(const VirtualDisplay& display,
                                                              const fs::path& home) {
    return {{"DISPLAY", display.name()},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"VESK_BALLISTIC_HOME", home.string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"VESK_TRACE_FD", "3"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
}

// From starting the program (12 starter profiles in its folder) to its first drawn frame; first arg 0: GLES,
// 1: Vulkan; second arg 0: the baked fonts in the cache, 1: an empty cache (the first start after an
// update).
void BM_StartupToFirstFrame(benchmark::State& state) {
    try {
        VirtualDisplay display;
        TempDir home;
        auto env = program_env(display, home.path());
        env["VESK_RENDERER"] = state.range(0) == 0 ? "gles" : "vulkan";
        {
            Child first({{VESK_GUI}, env, false, false, 3, true});  // writes the settings and the starters
            first.wait_for("idle");
        }
        for (auto _ : state) {
            if (state.range(1) == 1) {
                state.PauseTiming();
                fs::remove_all(home.path() / "cache");
                state.ResumeTiming();
            }
            const auto started = std::chrono::steady_clock::now();
            Child child({{VESK_GUI}, env, false, false, 3, true});
            child.trace_line();  // the renderer's name
            if (child.trace_line() != std::optional<std::string>("frame 1")) {
                state.SkipWithError("the program drew no frame");
                return;
            }
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            state.PauseTiming();
            child.wait_for("idle");
            state.ResumeTiming();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_StartupToFirstFrame)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// CPU used by an idle window over two seconds (no input, nothing changing); reported as ms per second.
void BM_IdleCpu(benchmark::State& state) {
    try {
        VirtualDisplay display;
        TempDir home;
        auto env = program_env(display, home.path());
        env["VESK_RENDERER"] = state.range(0) == 0 ? "gles" : "vulkan";
        Child child({{VESK_GUI}, env, false, false, 3, true});
        child.wait_for("idle");
        double used = 0;
        for (auto _ : state) {
            const double before = cpu_seconds(child.pid());
            std::this_thread::sleep_for(std::chrono::seconds(2));
            used = cpu_seconds(child.pid()) - before;
        }
        state.counters["cpu_ms_per_s"] = used * 1000 / 2;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_IdleCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
