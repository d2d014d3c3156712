// vesk-ballistic-cli: prints where the settings and profiles live and one quick solution per profile.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/storage.h"
#include "api/strings.h"
#include "api/time_zone.h"
#include "build/version.h"
#include "engine/solve.h"
#include "ui/app_dir.h"
#include "ui/session.h"

namespace vesk::cli {

namespace {

constexpr std::string_view kVersionLine = "VeskBallistic " VESK_VERSION " (console)";
constexpr std::string_view kScreens = "Set, Shoot, Storage, Profiles";
// How long a run waits for another program to finish writing the folder before it gives up.
constexpr auto kLockWaitLimit = std::chrono::seconds(5);

// Standard output is flushed before anything goes to standard error, so a terminal shows the lines in order.
// Names, file names, notes and error texts come from files anyone can write (a shared zip, a cloud folder, a
// converted file): every line is printed with its control characters replaced, so none can clear the screen
// or forge a line.
void line(std::FILE* stream, std::string_view text) {
    if (stream == stderr) std::fflush(stdout);
    fmt::print(stream, "{}\n", api::printable_text(text));
}

std::string solution_text(const api::Profile& profile) {
    const auto solved = engine::solve(profile.to_shot_input());
    if (!solved) return solved.error().text();
    return fmt::format("{:.2f} mil up, {:.2f} mil {} at {:.0f} m", solved->elevation_rad * 1000,
                       std::fabs(solved->windage_rad * 1000), solved->windage_rad >= 0 ? "right" : "left",
                       profile.conditions.target_distance_m);
}

// Lists the profiles of the session's store; gives the exit status.
int list_profiles(ui::Session& session) {
    api::ProfileStore& store = *session.store;
    line(stdout, fmt::format("Storage: {}", store.describe()));
    auto listing = store.list();
    if (!listing) {
        line(stderr, fmt::format("Can't read the profiles folder: {}", listing.error().message()));
        return 1;
    }
    if (listing->profiles.empty()) line(stdout, "No profiles yet.");

    std::optional<api::ProfileId> active;
    if (auto answer = store.active()) {
        active = *answer;
    } else {
        line(stderr, fmt::format("Can't read which profile is in use: {}", answer.error().message()));
    }
    const api::ListedProfile* in_use = listing->in_use(active);
    for (const auto& entry : listing->profiles) {
        const bool marked = in_use && entry.id == in_use->id;
        line(stdout, fmt::format(" {} {} ({}): {}", marked ? "*" : " ", entry.profile.name, entry.id.text(),
                                 solution_text(entry.profile)));
    }
    if (in_use) line(stdout, "   * = profile in use");
    for (const auto& problem : listing->problems) {
        line(stdout, fmt::format("  problem in {}: {}", problem.id.text(), problem.error));
    }
    return 0;
}

constexpr std::string_view kHelp =
    "Usage: vesk-ballistic-cli [--no-pause]\n"
    "   or: vesk-ballistic-cli --help | --version\n"
    "\n"
    "Lists VeskBallistic's profiles in the console, without a display: where the settings and profiles\n"
    "live, then one line per profile with its firing solution at the profile's own target distance.\n"
    "It opens the same settings and profiles as the window program vesk-ballistic, and on first use\n"
    "creates the settings file and adds the starter profiles just as the window program does.\n"
    "\n"
    "Options:\n"
    "  --no-pause   end at once; on a terminal the program otherwise waits for Enter at the end\n"
    "  -h, --help   show this text and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Environment:\n";

int run(const std::vector<std::string_view>& args) {
    bool pause = true;
    bool help = false;
    bool version = false;
    // Everything is read before anything is printed or opened: help and the version leave the app folder
    // alone. Any other argument is ignored, so a desktop entry or script that passes one still lists.
    for (auto arg : args) {
        if (arg == "--no-pause") {
            pause = false;
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        }
    }
    if (help) {
        fmt::print("{}{}", kHelp, ui::app_dir::kHomeHelp);
        return 0;
    }
    if (version) {
        line(stdout, kVersionLine);
        return 0;
    }
    line(stdout, kVersionLine);
    line(stdout, fmt::format("Screens: {}", kScreens));

    int status = 0;
    // Another program writing the folder (a window saving) is waited for a while, never without end.
    std::optional<std::string> busy;
    bool told = false;
    const api::LockWaitScope bounded(
        [&busy, &told](const std::filesystem::path& folder, std::chrono::milliseconds waited) {
            if (!std::exchange(told, true))
                line(stderr, "Waiting for another program using this folder\u2026");
            if (waited < kLockWaitLimit) return true;
            busy = api::path_text(folder);
            return false;
        });
    auto session = ui::Session::open();
    if (!session) {
        line(stderr, session.error());
        status = 1;
    } else {
        line(stdout, fmt::format("App folder: {} ({})", api::path_text(session->app_folder),
                                 session->app_folder_reason));
        line(stdout, fmt::format("Config: {}{}", api::path_text(session->config_path),
                                 session->config_created ? " (created)" : ""));
        for (const auto& note : session->notes) line(stdout, note);
        if (session->store) status = list_profiles(*session);
    }
    if (busy) {
        line(stderr,
             fmt::format("The folder {} is busy: another program is using it. Try again once it is done.",
                         *busy));
        status = 1;
    }

    // The pause keeps a console window that closes at the end open; it needs someone who reads the prompt and
    // can answer it, so output into a pipe or a file ends at once.
    if (pause && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
        line(stdout, "");
        line(stdout, "Press Enter to close.");
        std::fflush(stdout);
        std::string ignored;
        std::getline(std::cin, ignored);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    api::settle_time_zone();
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return run(args);
}

}  // namespace vesk::cli

int main(int argc, char** argv) {
    return vesk::cli::main(argc, argv);
}
