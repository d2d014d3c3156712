// The longest frame of the Profiles pop-up (headless) while a review of 200 profiles is saved and while a
// large profile file is imported: Arg 0 does the work at once on the drawing thread, Arg 1 on the worker.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>

#include "api/starter.h"
#include "bench/ui_fixture.h"
#include "ui/app.h"
#include "ui/import_ui.h"

namespace {

using vesk::bench::HeadlessApp;
using Clock = std::chrono::steady_clock;
namespace import_ui = vesk::ui::import_ui;

// Arg 0 keeps everything on the drawing thread, as a review or file of any size once was.
import_ui::Tuning tuning_of(const benchmark::State& state) {
    import_ui::Tuning tuning;
    if (state.range(0) == 0) {
        tuning.read_at_once = import_ui::kMaxProfileFileBytes;
        tuning.save_at_once = SIZE_MAX;
    }
    return tuning;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Draws at about 60 frames a second while `busy`, giving the longest frame.
template <class Busy>
double longest_frame_while(HeadlessApp& ui, Busy busy) {
    double longest = 0;
    while (busy()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const auto start = Clock::now();
        ui.harness.frame(*ui.app);
        longest = std::max(longest, seconds_since(start));
    }
    return longest;
}

// "Save selected" over a review of 200 profiles (goal: no frame over 50 ms).
void BM_LongestFrameDuringReviewSave(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    import_ui::set_tuning(tuning_of(state));
    ui.app->popup = vesk::ui::Popup::Profiles;
    const auto loads = vesk::api::starter::loads();
    for (auto _ : state) {
        state.PauseTiming();
        vesk::ui::ImportReview review;
        review.file_name = "loads.zip";
        for (std::size_t i = 0; i < 200; ++i) {
            vesk::api::Profile profile = vesk::api::starter::to_profile(loads[i % loads.size()]);
            profile.name += " #" + std::to_string(i);
            review.conversion.profiles.push_back(profile);
        }
        review.ticks.assign(review.conversion.profiles.size(), true);
        ui.app->import.state = std::move(review);
        ui.harness.frames(*ui.app, 2);
        state.ResumeTiming();
        const auto start = Clock::now();
        import_ui::save_selected(ui.app->import, *ui.app, *ui.app);
        ui.harness.frame(*ui.app);
        double longest = seconds_since(start);
        longest = std::max(longest,
                           longest_frame_while(ui, [&] { return ui.app->import.review_save.has_value(); }));
        state.SetIterationTime(longest);
    }
    import_ui::set_tuning({});
}
BENCHMARK(BM_LongestFrameDuringReviewSave)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Importing a 12 MiB profile file (a profile padded with white space, under the 16 MiB cap).
void BM_LongestFrameDuringLargeFileImport(benchmark::State& state) {
    HeadlessApp ui(state);
    if (!ui.app) return;
    import_ui::set_tuning(tuning_of(state));
    ui.app->popup = vesk::ui::Popup::Profiles;
    const std::filesystem::path path = ui.home.path() / "large.json";
    {
        const auto loads = vesk::api::starter::loads();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << vesk::api::starter::to_profile(loads.front()).to_json_value().dump();
        out << std::string(std::size_t{12} * 1'048'576u, ' ');
    }
    ui.harness.frames(*ui.app, 2);
    for (auto _ : state) {
        ui.app->import.state = vesk::ui::ImportIdle{};
        const auto start = Clock::now();
        import_ui::start_file(ui.app->import, *ui.app, *ui.app, path);
        ui.harness.frame(*ui.app);
        double longest = seconds_since(start);
        longest =
            std::max(longest, longest_frame_while(ui, [&] { return ui.app->import.file_read.has_value(); }));
        if (!std::holds_alternative<vesk::ui::ImportReview>(ui.app->import.state)) {
            state.SkipWithError("the file was not read as a profile");
            break;
        }
        state.SetIterationTime(longest);
    }
    import_ui::set_tuning({});
}
BENCHMARK(BM_LongestFrameDuringLargeFileImport)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
