// Runs the built console program as a user would and checks its whole output and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "api/config.h"
#include "api/i18n.h"
#include "api/storage.h"
#include "build/version.h"
#include "tests/support/files.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using ::vesk::test::slurp;

namespace fs = std::filesystem;

using ::vesk::test::TempDir;

const std::string kVersionLine = "VeskBallistic " VESK_VERSION " (console)";
const std::string kHeader = kVersionLine + "\nScreens: Set, Shoot, Storage, Profiles\n";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The width and height a PNG's header gives; none when `bytes` is not a PNG.
std::optional<std::pair<int, int>> png_size(const std::string& bytes) {
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    if (bytes.size() < 24 || std::string_view(bytes).substr(0, kSignature.size()) != kSignature) {
        return std::nullopt;
    }
    const auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    constexpr std::uint32_t kLargest = 1u << 20;
    if (be32(16) > kLargest || be32(20) > kLargest) return std::nullopt;
    return std::make_pair(static_cast<int>(be32(16)), static_cast<int>(be32(20)));
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `argv` with extra environment variables ("NAME=value", or "NAME" alone to remove one), standard
// input from `input_file`.
Outcome run(std::vector<std::string> argv, const std::vector<std::string>& env_extra, const fs::path& scratch,
            const std::string& input_file = "/dev/null") {
    const fs::path out = scratch / "stdout.txt";
    const fs::path err = scratch / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& extra : env_extra) {
            if (name_of(entry) == name_of(extra)) replaced = true;
        }
        if (!replaced) env.push_back(entry);
    }
    for (const auto& extra : env_extra) {
        if (extra.find('=') != std::string::npos) env.push_back(extra);
    }
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    Outcome result;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

class Cli : public ::testing::Test {
  protected:
    Outcome cli(std::vector<std::string> args = {"--no-pause"}) {
        args.insert(args.begin(), VESK_CLI);
        return run(args, {"VESK_BALLISTIC_HOME=" + home_.path().string()}, scratch_.path());
    }
    const fs::path& home() const { return home_.path(); }
    fs::path profiles() const { return home_.path() / "VeskBallistic" / "Profiles"; }

    TempDir home_;
    TempDir scratch_;
};

const std::regex kProfileLine(
    R"( [* ] .+ \([a-z0-9-]+\.xlsx\): -?\d+\.\d\d mil up, \d+\.\d\d mil (right|left) at \d+ m)");

TEST_F(Cli, FirstRunCreatesSettingsSeedsStartersAndSolvesEach) {
    const Outcome first = cli();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const auto lines = lines_of(first.out);
    ASSERT_EQ(lines.size(), 6u + 12u + 1u) << first.out;
    EXPECT_EQ(lines[0], kVersionLine);
    EXPECT_EQ(lines[1], "Screens: Set, Shoot, Storage, Profiles");
    EXPECT_EQ(lines[2], "App folder: " + home().string() + " (from the launcher)");
    EXPECT_EQ(lines[3], "Config: " + (home() / "vesk-ballistic.toml").string() + " (created)");
    EXPECT_EQ(lines[4], "New profiles folder: added 12 starter profiles.");
    EXPECT_EQ(lines[5].rfind("Storage: ", 0), 0u);
    int marked = 0;
    for (size_t i = 6; i < 18; ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], kProfileLine)) << lines[i];
        marked += lines[i][1] == '*';
    }
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(lines[18], "   * = profile in use");

    // The second run prints the same, without " (created)" and the starter note.
    const Outcome second = cli();
    EXPECT_EQ(second.status, 0);
    auto expected = lines;
    expected[3] = "Config: " + (home() / "vesk-ballistic.toml").string();
    expected.erase(expected.begin() + 4);
    EXPECT_EQ(lines_of(second.out), expected);
}

TEST_F(Cli, ADamagedProfileFileGetsAProblemLineAndTheRestStillPrint) {
    ASSERT_EQ(cli().status, 0);
    std::ofstream(profiles() / "broken.xlsx") << "not a workbook";
    const Outcome run = cli();
    EXPECT_EQ(run.status, 0);
    const auto lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "   * = profile in use");
    EXPECT_EQ(lines.back().rfind("  problem in broken.xlsx: broken.xlsx is not a valid profile: ", 0), 0u)
        << lines.back();
    int profile_lines = 0;
    for (const auto& line : lines) profile_lines += std::regex_match(line, kProfileLine);
    EXPECT_EQ(profile_lines, 12);
}

// A problem is told in the units of the folder listed: metric here.
TEST_F(Cli, AProblemIsToldInTheFoldersUnits) {
    ASSERT_EQ(cli().status, 0);
    vesk::api::DisplayUnits metric;
    metric.temperature = vesk::api::TempUnit::c;
    metric.altitude = vesk::api::AltUnit::m;
    metric.distance = vesk::api::DistUnit::m;
    metric.velocity = vesk::api::SpeedUnit::mps;
    metric.pressure = vesk::api::PressUnit::hpa;
    vesk::api::LocalFolderStore store(profiles());
    ASSERT_TRUE(store.set_units(metric));
    auto listed = store.list();
    ASSERT_TRUE(listed && !listed->profiles.empty());
    vesk::api::Profile thin = listed->profiles.front().profile;
    thin.conditions.atmosphere.pressure_pa = 5000;
    std::ofstream(profiles() / "thin.json") << thin.to_json_value().dump();
    const Outcome run = cli();
    EXPECT_EQ(run.status, 0);
    const auto lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "  problem in thin.json: Pressure at the rifle must be from 100 to 2000 hectopascals");
}

TEST_F(Cli, UnreadableSettingsEndTheRunWithStatusOne) {
    std::ofstream(home() / "vesk-ballistic.toml") << "[storage\n";
    const Outcome run = cli();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kHeader);
    EXPECT_EQ(
        run.err.rfind("Can't read the config file: " + (home() / "vesk-ballistic.toml").string() + ": ", 0),
        0u)
        << run.err;
}

// Whatever stands in the settings file's place, the run ends at once with the reason.
TEST_F(Cli, ASettingsFileThatIsNoRegularTextFileWithinTheCapEndsTheRun) {
    const fs::path settings = home() / "vesk-ballistic.toml";
    for (const auto& hostile : vesk::test::hostile_files(vesk::api::kMaxSettingsFileBytes)) {
        SCOPED_TRACE(hostile.kind);
        fs::remove_all(settings);
        hostile.make(settings, vesk::api::config::default_text());
        const Outcome run = cli();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, kHeader);
        EXPECT_EQ(run.err, "Can't read the config file: " + settings.string() + ": " + hostile.reason + "\n");
    }
}

// The folder VESK_BALLISTIC_HOME names is used, made first when it isn't there yet; only one that can't be
// made or written sends the settings to the home folder, and the reason says which folder failed. A folder
// under a plain file can't be made even by root, as the tests run in CI.
TEST_F(Cli, TheFolderVeskBallisticHomeNamesIsMadeOrTheFallbackSaysWhy) {
    const fs::path missing = home() / "not yet" / "made";
    const Outcome made =
        ::run({VESK_CLI, "--no-pause"}, {"VESK_BALLISTIC_HOME=" + missing.string()}, scratch_.path());
    EXPECT_EQ(made.status, 0) << made.err;
    auto lines = lines_of(made.out);
    ASSERT_GE(lines.size(), 5u) << made.out;
    EXPECT_EQ(lines[2], "App folder: " + missing.string() + " (from the launcher)");
    EXPECT_TRUE(fs::is_regular_file(missing / "vesk-ballistic.toml"));

    TempDir user;
    std::ofstream(home() / "a file") << "";
    const Outcome fallback = ::run({VESK_CLI, "--no-pause"},
                                   {"VESK_BALLISTIC_HOME=" + (home() / "a file" / "sub").string(),
                                    "USERPROFILE=" + user.path().string()},
                                   scratch_.path());
    EXPECT_EQ(fallback.status, 0) << fallback.err;
    lines = lines_of(fallback.out);
    ASSERT_GE(lines.size(), 5u) << fallback.out;
    EXPECT_EQ(lines[2],
              "App folder: " + (user.path() / "VeskBallistic").string() +
                  " (in your home folder, because the folder VESK_BALLISTIC_HOME names can't be written)");
    EXPECT_EQ(lines[4], "New profiles folder: added 12 starter profiles.");
    EXPECT_TRUE(fs::exists(user.path() / "VeskBallistic" / "vesk-ballistic.toml"));
}

// Started without its launcher, the program never keeps the settings in its own folder: it is the
// installation's (here the build's libexec/vesk-ballistic, laid out as installed), which root could write
// and removing the package would leave behind. The home folder takes them.
TEST_F(Cli, WithoutTheLauncherNothingGoesBesideTheInstalledProgram) {
    const fs::path programs = fs::path(VESK_CLI).parent_path();
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(programs))
            names.insert(entry.path().filename().string());
        return names;
    };
    const auto before = listing();
    const Outcome ran =
        ::run({VESK_CLI, "--no-pause"}, {"VESK_BALLISTIC_HOME", "USERPROFILE", "HOME=" + home().string()},
              scratch_.path());
    EXPECT_EQ(ran.status, 0) << ran.err;
    const auto lines = lines_of(ran.out);
    ASSERT_GE(lines.size(), 3u) << ran.out;
    EXPECT_EQ(lines[2],
              "App folder: " + (home() / "VeskBallistic").string() +
                  " (in your home folder, because the program's folder belongs to its installation)");
    EXPECT_TRUE(fs::is_regular_file(home() / "VeskBallistic" / "vesk-ballistic.toml"));
    EXPECT_EQ(listing(), before);
}

// Without a folder it can write anywhere, the program names the folder it couldn't make and why.
TEST_F(Cli, AHomeWhereNothingCanBeMadeIsNamedAsTheCause) {
    std::ofstream(home() / "a file") << "";
    const fs::path user = home() / "a file" / "home";
    const Outcome run =
        ::run({VESK_CLI, "--no-pause"},
              {"VESK_BALLISTIC_HOME=" + (home() / "a file" / "app").string(), "USERPROFILE=" + user.string()},
              scratch_.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Can't create the app folder " + (user / "VeskBallistic").string() + ": " +
                           std::make_error_code(std::errc::not_a_directory).message() + "\n");
}

TEST_F(Cli, NoStoreMeansNothingAfterTheNotes) {
    std::ofstream(home() / "vesk-ballistic.toml") << "[storage]\nlocation = \"icloud\"\n";
    const Outcome run = cli();
    EXPECT_EQ(run.status, 0);
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[4].rfind("iCloud Drive is off", 0), 0u);
}

TEST_F(Cli, PausesOnlyOnATerminal) {
    // Standard input from a file: no pause even without --no-pause.
    const Outcome piped = cli({});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.find("Press Enter to close."), std::string::npos);

    // On a terminal (a pseudo-terminal made by script(1)), it waits for Enter, after errors too.
    std::ofstream(scratch_.path() / "enter.txt") << "\n";
    std::ofstream(home() / "vesk-ballistic.toml") << "[storage\n";
    const std::string command = std::string("VESK_BALLISTIC_HOME='") + home().string() + "' " + VESK_CLI;
    const Outcome tty = run({"/usr/bin/script", "-qec", command, "/dev/null"}, {}, scratch_.path(),
                            (scratch_.path() / "enter.txt").string());
    EXPECT_EQ(tty.status, 1);
    EXPECT_NE(tty.out.find("Press Enter to close."), std::string::npos) << tty.out;

    // Standard input a terminal, standard output a pipe: nobody sees the prompt, so the run ends at once.
    const Outcome piped_out = run({"/usr/bin/script", "-qec", command + " | cat", "/dev/null"}, {},
                                  scratch_.path(), (scratch_.path() / "enter.txt").string());
    EXPECT_EQ(piped_out.status, 0);
    EXPECT_NE(piped_out.out.find("Can't read the config file"), std::string::npos) << piped_out.out;
    EXPECT_EQ(piped_out.out.find("Press Enter to close."), std::string::npos) << piped_out.out;

    std::ofstream(home() / "vesk-ballistic.toml", std::ios::trunc) << "";
    const Outcome no_pause = run({"/usr/bin/script", "-qec", command + " --no-pause", "/dev/null"}, {},
                                 scratch_.path(), (scratch_.path() / "enter.txt").string());
    EXPECT_EQ(no_pause.status, 0);
    EXPECT_EQ(no_pause.out.find("Press Enter to close."), std::string::npos);
}

TEST_F(Cli, ControlCharactersInNamesPrintAsReplacementCharacters) {
    ASSERT_EQ(cli().status, 0);
    // A profile as it might come from a shared zip or a cloud folder: a line break and a tab in its name
    // (texts may hold them) would start a forged line, its file name would clear the screen and ring the
    // bell, and a damaged file's name starts an escape sequence in its problem line.
    std::optional<vesk::api::Profile> profile;
    for (const auto& entry : fs::directory_iterator(profiles())) {
        const auto name = entry.path().filename().string();
        if (!vesk::api::is_profile_file(name)) continue;
        const std::string bytes = slurp(entry.path());
        auto read = vesk::api::parse_profile(vesk::api::ProfileId(name),
                                             vesk::api::Bytes(bytes.begin(), bytes.end()));
        if (read) {
            profile = std::move(*read);
            break;
        }
    }
    ASSERT_TRUE(profile);
    profile->name = "Forged\nLine\tTwo";
    auto file = vesk::api::profile_file(*profile, vesk::api::DisplayUnits{});
    ASSERT_TRUE(file) << file.error().message();
    std::ofstream(profiles() / "\x1b[2J\x07.xlsx", std::ios::binary)
        .write(reinterpret_cast<const char*>(file->second.data()),
               static_cast<std::streamsize>(file->second.size()));
    const std::string csi = "\xC2\x9B";  // U+009B, the one-byte form of ESC [
    std::ofstream(profiles() / (csi + "2J.xlsx")) << "not a workbook";

    const Outcome run = cli();
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char c : run.out) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 5u + 13u + 1u + 1u) << run.out;
    const std::string fffd = "\xEF\xBF\xBD";
    const auto forged = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Forged") != std::string::npos;
    });
    ASSERT_NE(forged, lines.end());
    const std::string shown = "Forged" + fffd + "Line" + fffd + "Two (" + fffd + "[2J" + fffd + ".xlsx): ";
    EXPECT_EQ(forged->substr(3, shown.size()), shown);
    EXPECT_TRUE(std::regex_search(
        *forged, std::regex(R"(: -?\d+\.\d\d mil up, \d+\.\d\d mil (right|left) at \d+ m$)")))
        << *forged;
    EXPECT_EQ(lines.back().rfind(
                  "  problem in " + fffd + "2J.xlsx: " + fffd + "2J.xlsx is not a valid profile: ", 0),
              0u)
        << lines.back();
}

TEST_F(Cli, AFifoInThePlaceOfTheStateFileIsReportedNotWaitedOn) {
    ASSERT_EQ(cli().status, 0);
    const fs::path state = home() / "VeskBallistic" / ".vesk-ballistic-state.json";
    fs::remove(state);
    ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
    const Outcome run = cli();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Can't read which profile is in use: storage error: " + state.string() +
                           " is not a regular file"),
              std::string::npos)
        << run.err;
    const auto lines = lines_of(run.out);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return std::regex_match(l, kProfileLine); }),
              12)
        << run.out;
}

// Another program of this user writing the folder (a window in the middle of a save) is waited for a bounded
// time; then the run says which folder is busy and ends with status 1 rather than hanging.
TEST_F(Cli, AFolderThatStaysBusyIsNamedAndEndsTheRunWithStatusOne) {
    const fs::path base = home() / "VeskBallistic";
    fs::create_directories(base);
    const fs::path lock_file = base / ".vesk-ballistic.lock";
    std::array<int, 2> gate{};
    ASSERT_EQ(::pipe(gate.data()), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(gate[1]);
        const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        char ignored = 0;
        (void)::read(gate[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(gate[0]);
    // The holder has the lock once the file is there and can't be locked.
    for (;;) {
        const int fd = ::open(lock_file.c_str(), O_RDONLY);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) ::close(fd);
        if (held) break;
        std::this_thread::yield();
    }
    const Outcome run = cli();
    ::close(gate[1]);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("Waiting for another program using this folder\u2026"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("The folder " + base.string() + " is busy: another program is using it."),
              std::string::npos)
        << run.err;
}

// Help and the version are answered before the app folder is looked at: no settings file, no starters.
TEST_F(Cli, HelpAndVersionLeaveTheAppFolderAlone) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_start;  // the whole output unless it is the help text's start
        std::string err;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: vesk-ballistic-cli [--no-pause]\n", ""},
        {{"--no-pause", "-h"}, 0, "Usage: vesk-ballistic-cli [--no-pause]\n", ""},
        {{"--version"}, 0, kVersionLine + "\n", ""},
        {{"--version", "--no-pause"}, 0, kVersionLine + "\n", ""},
        {{"--help", "--no-pause=1"}, 0, "Usage: vesk-ballistic-cli [--no-pause]\n", ""},
        {{"my profiles", "--version"}, 0, kVersionLine + "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome run = cli(c.args);
        EXPECT_EQ(run.status, c.status);
        if (c.out_start.starts_with("Usage:")) {
            EXPECT_EQ(run.out.rfind(c.out_start, 0), 0u) << run.out;
            EXPECT_NE(run.out.find("VESK_BALLISTIC_HOME"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out, c.out_start);
        }
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(fs::is_empty(home())) << home();
    }
}

// Arguments the lister doesn't know change nothing: the run lists as without them, and --no-pause still
// counts among them.
TEST_F(Cli, ArgumentsItDoesntKnowAreIgnored) {
    const Outcome plain = cli();
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Outcome with_others =
        cli({"--pause", "my profiles", "-\x1b[2J", "--no-pause=1", "--no-pause", "-v"});
    EXPECT_EQ(with_others.status, 0);
    EXPECT_EQ(with_others.err, "");
    auto expected = lines_of(plain.out);
    ASSERT_GE(expected.size(), 5u) << plain.out;
    expected[3] = "Config: " + (home() / "vesk-ballistic.toml").string();
    expected.erase(expected.begin() + 4);  // the starters are added once
    EXPECT_EQ(lines_of(with_others.out), expected);
}

// The launcher puts the app folder in the desktop's data folder only when VESK_BALLISTIC_HOME doesn't name
// one; every path may hold blanks, and the arguments reach the program as they were given.
TEST(Launcher, SetsTheDataFolderOnlyWhenNoneIsGiven) {
    TempDir scratch;
    const fs::path data = scratch.path() / "data dir";
    const fs::path user = scratch.path() / "my home";
    const fs::path own = scratch.path() / "own folder";
    fs::create_directories(user);
    fs::create_directories(own);
    struct Case {
        std::string what;
        std::vector<std::string> env;
        fs::path folder;
    };
    const Case cases[] = {
        {"data home",
         {"VESK_BALLISTIC_HOME", "XDG_DATA_HOME=" + data.string(), "HOME=" + user.string()},
         data / "VeskBallistic"},
        {"empty own folder",
         {"VESK_BALLISTIC_HOME=", "XDG_DATA_HOME=" + data.string(), "HOME=" + user.string()},
         data / "VeskBallistic"},
        {"no data home",
         {"VESK_BALLISTIC_HOME", "XDG_DATA_HOME", "HOME=" + user.string()},
         user / ".local" / "share" / "VeskBallistic"},
        {"relative data home",
         {"VESK_BALLISTIC_HOME", "XDG_DATA_HOME=data", "HOME=" + user.string()},
         user / ".local" / "share" / "VeskBallistic"},
        {"own folder",
         {"VESK_BALLISTIC_HOME=" + own.string(), "XDG_DATA_HOME=" + data.string(), "HOME=" + user.string()},
         own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::remove_all(user / ".local");
        const Outcome ran = run({VESK_CLI_LAUNCHER, "--no-pause"}, c.env, scratch.path());
        EXPECT_EQ(ran.status, 0) << ran.err;
        const auto lines = lines_of(ran.out);
        ASSERT_GE(lines.size(), 3u) << ran.out;
        EXPECT_EQ(lines[2], "App folder: " + c.folder.string() + " (from the launcher)");
        EXPECT_TRUE(fs::is_regular_file(c.folder / "vesk-ballistic.toml"));
    }
    EXPECT_FALSE(fs::exists(data / "VeskBallistic" / "VeskBallistic"));

    // Reached through a link in a folder with a blank, with arguments that a shell would expand.
    const fs::path links = scratch.path() / "link dir";
    fs::create_directories(links);
    fs::create_symlink(VESK_CLI_LAUNCHER, links / "vesk cli");
    for (const std::string arg : {"$(touch made)", "two  words", "*"}) {
        SCOPED_TRACE(arg);
        const Outcome ran = run({(links / "vesk cli").string(), "--no-pause", arg},
                                {"VESK_BALLISTIC_HOME=" + own.string()}, scratch.path());
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
    }
    const Outcome version = run({(links / "vesk cli").string(), "--version"}, {}, scratch.path());
    EXPECT_EQ(version.out, kVersionLine + "\n");
    // Help, the version and the window program's refusal of a mistyped option make no data folder (the
    // console lister ignores an option it doesn't know, and lists).
    fs::remove_all(data);
    const fs::path window_launcher = fs::path(VESK_CLI_LAUNCHER).parent_path() / "vesk-ballistic";
    const std::vector<std::pair<fs::path, std::string>> asked = {
        {VESK_CLI_LAUNCHER, "--help"},  {VESK_CLI_LAUNCHER, "--version"}, {window_launcher, "--help"},
        {window_launcher, "--version"}, {window_launcher, "--bogus"},
    };
    for (const auto& [launcher, arg] : asked) {
        SCOPED_TRACE(launcher.filename().string() + " " + arg);
        const Outcome ran =
            run({launcher.string(), arg},
                {"VESK_BALLISTIC_HOME", "XDG_DATA_HOME=" + data.string(), "HOME=" + user.string()},
                scratch.path());
        EXPECT_EQ(ran.status, arg == "--bogus" ? 2 : 0) << ran.err;
        EXPECT_FALSE(fs::exists(data));
    }
    EXPECT_FALSE(fs::exists(scratch.path() / "made"));
    EXPECT_FALSE(fs::exists(links / "made"));
}

#ifdef VESK_CMAKE
// An installation holds both programs, the launchers that start them, and the desktop's entry, icon and
// metainfo under one reverse-DNS id, which the desktop's own checkers accept.
TEST(Install, LaysOutProgramsLaunchersAndTheDesktopFiles) {
    TempDir scratch;
    const fs::path prefix = scratch.path() / "a prefix";
    const Outcome installed =
        run({VESK_CMAKE, "--install", VESK_BINARY_DIR, "--prefix", prefix.string()}, {}, scratch.path());
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

    const std::string id = VESK_DESKTOP_ID;
    const fs::path files[] = {
        "bin/vesk-ballistic",
        "bin/vesk-ballistic-cli",
        "libexec/vesk-ballistic/vesk-ballistic",
        "libexec/vesk-ballistic/vesk-ballistic-cli",
        "share/applications/" + id + ".desktop",
        "share/metainfo/" + id + ".metainfo.xml",
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::is_regular_file(prefix / file));
        const bool program = file.begin()->string() != "share";
        EXPECT_EQ((fs::status(prefix / file).permissions() & fs::perms::others_exec) != fs::perms::none,
                  program);
    }
    // The icon in every size of the desktop's icon theme, each a PNG of its own size.
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path icon = prefix / "share/icons/hicolor" / folder / "apps" / (id + ".png");
        SCOPED_TRACE(icon);
        EXPECT_EQ(png_size(slurp(icon)), std::make_pair(size, size));
        EXPECT_EQ(fs::status(icon).permissions() & fs::perms::others_exec, fs::perms::none);
    }
    std::set<std::string> icon_folders;
    for (const auto& entry : fs::directory_iterator(prefix / "share/icons/hicolor")) {
        icon_folders.insert(entry.path().filename().string());
    }
    EXPECT_EQ(icon_folders, (std::set<std::string>{"16x16", "24x24", "32x32", "48x48", "64x64", "128x128",
                                                   "256x256", "512x512"}));

    const std::string entry = slurp(prefix / "share/applications" / (id + ".desktop"));
    EXPECT_NE(entry.find("\nStartupWMClass=VeskBallistic\n"), std::string::npos) << entry;
    // The window sends no end-of-launch message, so the entry promises none: the desktop ends its launch
    // feedback when a window of that class appears.
    EXPECT_EQ(entry.find("StartupNotify"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + id + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=vesk-ballistic\n"), std::string::npos) << entry;

    const Outcome desktop =
        run({"/usr/bin/desktop-file-validate", (prefix / "share/applications" / (id + ".desktop")).string()},
            {}, scratch.path());
    EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
    EXPECT_EQ(desktop.out, "");
    const std::string metainfo_file = (prefix / "share/metainfo" / (id + ".metainfo.xml")).string();
    // The home page is there whatever addresses the build was given: the test build sets none that it reads
    // (the About screen's site is not the project's home page), so it has the one a default build has,
    // the project its id names. appstream-util fails a metainfo without one.
    const std::string urls = slurp(metainfo_file);
    EXPECT_NE(urls.find("<url type=\"homepage\">https://"), std::string::npos) << urls;
    if (id.starts_with("io.github.")) {
        const std::string owner_and_name =
            id.substr(10, id.find('.', 10) - 10) + "/" + id.substr(id.find('.', 10) + 1);
        const std::string home = "https://github.com/" + owner_and_name;
        EXPECT_NE(urls.find("<url type=\"homepage\">" + home + "</url>"), std::string::npos) << urls;
        EXPECT_NE(urls.find("<url type=\"bugtracker\">" + home + "/issues</url>"), std::string::npos) << urls;
    }
    const Outcome metainfo = run(
        {"/usr/bin/appstreamcli", "validate", "--pedantic", "--no-net", metainfo_file}, {}, scratch.path());
    EXPECT_EQ(metainfo.status, 0) << metainfo.out << metainfo.err;
    if (fs::exists("/usr/bin/appstream-util")) {
        const Outcome strict =
            run({"/usr/bin/appstream-util", "validate", "--nonet", metainfo_file}, {}, scratch.path());
        EXPECT_EQ(strict.status, 0) << strict.out << strict.err;
    }

    // The menu entry and the software centres' page speak every interface language, in the program's own
    // words for them.
    const std::string about = slurp(metainfo_file);
    for (const auto& language : vesk::api::languages()) {
        if (language.code == "en") continue;
        const std::string code(language.code);
        SCOPED_TRACE(code);
        for (const auto& [key, english] : std::vector<std::pair<std::string, std::string>>{
                 {"GenericName", "Ballistics Calculator"},
                 {"Comment",
                  "Firing solutions, reticle holds, dope cards and truing for long-range shooting"},
                 {"Keywords", "ballistics;rifle;scope;reticle;dope;long range;"}}) {
            const std::string translated = vesk::api::tr_in(code, english);
            EXPECT_NE(translated, english);
            EXPECT_NE(entry.find("\n" + key + "[" + code + "]=" + translated + "\n"), std::string::npos)
                << key;
        }
        const std::string summary =
            vesk::api::tr_in(code, "Ballistics calculator for long-range rifle, rimfire and airgun shooting");
        EXPECT_NE(about.find("<summary xml:lang=\"" + code + "\">" + summary + "</summary>"),
                  std::string::npos);
        std::size_t paragraphs = 0;
        for (std::size_t at = about.find("<p xml:lang=\"" + code + "\">"); at != std::string::npos;
             at = about.find("<p xml:lang=\"" + code + "\">", at + 1)) {
            ++paragraphs;
        }
        EXPECT_EQ(paragraphs, 2u);
    }
    EXPECT_NE(about.find("<release version=\"" VESK_VERSION "\""), std::string::npos) << about;

    // The installed launcher finds its program and the data folder.
    const fs::path data = scratch.path() / "data";
    const Outcome listed = run({(prefix / "bin/vesk-ballistic-cli").string(), "--no-pause"},
                               {"VESK_BALLISTIC_HOME", "XDG_DATA_HOME=" + data.string()}, scratch.path());
    EXPECT_EQ(listed.status, 0) << listed.err;
    const auto lines = lines_of(listed.out);
    ASSERT_GE(lines.size(), 3u) << listed.out;
    EXPECT_EQ(lines[0], kVersionLine);
    EXPECT_EQ(lines[2], "App folder: " + (data / "VeskBallistic").string() + " (from the launcher)");
    EXPECT_FALSE(fs::exists(prefix / "libexec/vesk-ballistic/vesk-ballistic.toml"));
}
#endif

#ifdef VESK_CPACK
// The .deb made from this build: the installation's layout under /usr, its name, version and maintainer,
// and dependencies from dpkg-shlibdeps with the programs it runs without linking them.
TEST(Package, DebHoldsTheInstallationAndNamesItsDependencies) {
    TempDir scratch;
    const fs::path out = scratch.path() / "a package";
    const Outcome made = run({VESK_CPACK, "-G", "DEB", "-B", out.string(), "--config",
                              std::string(VESK_BINARY_DIR) + "/CPackConfig.cmake"},
                             {}, scratch.path());
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().extension() == ".deb") debs.push_back(entry.path());
    }
    ASSERT_EQ(debs.size(), 1u) << made.out;
    const std::string deb = debs[0].string();
    EXPECT_EQ(debs[0].filename().string().rfind("vesk-ballistic_" VESK_VERSION "_", 0), 0u) << deb;

    const auto field = [&](const std::string& name) {
        const Outcome got = run({"/usr/bin/dpkg-deb", "-f", deb, name}, {}, scratch.path());
        EXPECT_EQ(got.status, 0) << got.err;
        return got.out.empty() ? got.out : got.out.substr(0, got.out.size() - 1);
    };
    EXPECT_EQ(field("Package"), "vesk-ballistic");
    EXPECT_EQ(field("Version"), VESK_VERSION);
    EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
    const std::string depends = field("Depends");
    // Found by dpkg-shlibdeps in the programs.
    for (const char* needed : {"libc6", "libsdl2-2.0-0", "libcurl4"}) {
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;
    }
    for (const char* needed : {"xdg-utils", "fonts-dejavu-core"}) {
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;
    }
    // The portal needs a desktop's backend for its file chooser; the dialog programs do without one.
    EXPECT_NE(field("Recommends").find("xdg-desktop-portal-gtk | xdg-desktop-portal-kde | zenity | kdialog"),
              std::string::npos)
        << field("Recommends");

    const Outcome listed = run({"/usr/bin/dpkg-deb", "-c", deb}, {}, scratch.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    // "-rwxr-xr-x root/root  1234 2026-12-17 16:00 ./usr/bin/vesk-ballistic": mode and path of each file.
    std::map<std::string, std::string> modes;
    for (const auto& line : lines_of(listed.out)) {
        const auto path = line.find(" ./");
        if (path == std::string::npos || line.empty() || line[0] != '-') continue;
        modes[line.substr(path + 1)] = line.substr(0, 10);
    }
    const std::string id = VESK_DESKTOP_ID;
    std::map<std::string, std::string> expected{
        {"./usr/bin/vesk-ballistic", "-rwxr-xr-x"},
        {"./usr/bin/vesk-ballistic-cli", "-rwxr-xr-x"},
        {"./usr/libexec/vesk-ballistic/vesk-ballistic", "-rwxr-xr-x"},
        {"./usr/libexec/vesk-ballistic/vesk-ballistic-cli", "-rwxr-xr-x"},
        {"./usr/share/applications/" + id + ".desktop", "-rw-r--r--"},
        {"./usr/share/metainfo/" + id + ".metainfo.xml", "-rw-r--r--"},
    };
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        expected["./usr/share/icons/hicolor/" + folder + "/apps/" + id + ".png"] = "-rw-r--r--";
    }
    for (const char* document :
         {"./usr/share/doc/vesk-ballistic/copyright", "./usr/share/doc/vesk-ballistic/changelog.gz",
          "./usr/share/doc/vesk-ballistic/THIRD-PARTY-NOTICES", "./usr/share/man/man1/vesk-ballistic.1.gz",
          "./usr/share/man/man1/vesk-ballistic-cli.1.gz"}) {
        expected[document] = "-rw-r--r--";
    }
    EXPECT_EQ(modes, expected) << listed.out;

    // Unpacked, the launcher finds its program.
    const fs::path root = scratch.path() / "root";
    const Outcome unpacked = run({"/usr/bin/dpkg-deb", "-x", deb, root.string()}, {}, scratch.path());
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const Outcome version =
        run({(root / "usr/bin/vesk-ballistic-cli").string(), "--version"}, {}, scratch.path());
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, kVersionLine + "\n");

    // The copyright file in Debian's machine-readable format names the works of others the programs hold,
    // with their licence texts; the notices hold those packages' copyright files.
    const std::string copyright = slurp(root / "usr/share/doc/vesk-ballistic/copyright");
    EXPECT_EQ(
        copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
        0u);
    for (const char* part :
         {"\nFiles: *\n", "\nFiles: libimgui-dev/*\n", "\nFiles: fonts-breip/*\n", "Omar Cornut",
          "\nLicense: OFL-1.0\n", "\nLicense: Expat\n Permission is hereby granted"}) {
        EXPECT_NE(copyright.find(part), std::string::npos) << part;
    }
    const std::string notices = slurp(root / "usr/share/doc/vesk-ballistic/THIRD-PARTY-NOTICES");
    for (const char* part : {"=== Dear ImGui", "=== Breip", "SIL Open Font License", "=== toml++"}) {
        EXPECT_NE(notices.find(part), std::string::npos) << part;
    }

    // Each manual page gives both ways to call its program under SYNOPSIS; DESCRIPTION is the prose.
    for (const std::string program : {"vesk-ballistic", "vesk-ballistic-cli"}) {
        const fs::path gz = root / "usr/share/man/man1" / (program + ".1.gz");
        const Outcome page = run({"/usr/bin/zcat", gz.string()}, {}, scratch.path());
        ASSERT_EQ(page.status, 0) << page.err;
        const auto synopsis = page.out.find("\n.SH SYNOPSIS\n");
        const auto description = page.out.find("\n.SH DESCRIPTION\n");
        const auto after = page.out.find("\n.SH ", description + 1);
        ASSERT_TRUE(synopsis < description && description < after) << page.out;
        const std::string usage = page.out.substr(synopsis, description - synopsis);
        const std::string prose = page.out.substr(description, after - description);
        EXPECT_NE(usage.find("--help | --version"), std::string::npos) << usage;
        EXPECT_EQ(prose.find("version"), std::string::npos) << prose;
        // Where the settings, the profiles and the cache live, and the other program.
        const auto files = page.out.find("\n.SH FILES\n");
        const auto see_also = page.out.find("\n.SH \"SEE ALSO\"\n");
        ASSERT_TRUE(files != std::string::npos && see_also != std::string::npos) << page.out;
        const std::string files_section = page.out.substr(files, see_also - files);
        for (const char* file : {"vesk\\-ballistic.toml", "Profiles/", ".cache/VeskBallistic"}) {
            EXPECT_NE(files_section.find(file), std::string::npos) << file;
        }
        const std::string other = program == "vesk-ballistic" ? "vesk\\-ballistic\\-cli" : "vesk\\-ballistic";
        EXPECT_NE(page.out.find(".BR " + other + " (1)", see_also), std::string::npos)
            << page.out.substr(see_also);
    }
}
#endif

TEST(CliLinking, NoDisplayLibrary) {
    TempDir scratch;
    const Outcome ldd = run({"/usr/bin/ldd", VESK_CLI}, {}, scratch.path());
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    for (const char* library : {"libX11", "libxcb", "libwayland", "libEGL", "libGL", "libvulkan", "libSDL",
                                "libfontconfig", "libdbus", "libxkbcommon", "libimgui"}) {
        EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << " in\n" << ldd.out;
    }
}

}  // namespace
