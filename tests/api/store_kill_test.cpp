// Kills a process that saves, renames, deletes and adds profiles, at many points of its work, and checks
// after each kill that nothing was lost: every change-log row seen before is still in some log, every
// profile file and the folder state read, and opening the store clears the temporary files of cut writes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "api/change_log.h"
#include "api/storage.h"
#include "api/workbook.h"
#include "tests/api/store_fixtures.h"

extern char** environ;

namespace vesk::api {
namespace {

namespace fs = std::filesystem;

using Row = std::vector<std::string>;

Bytes slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A running worker and the test's ends of its two pipes.
class Worker {
  public:
    // `lockstep`: the worker waits for a go-ahead after each report, so a kill lands exactly there.
    Worker(const fs::path& folder, int round, bool lockstep, int steps) {
        std::array<int, 2> events{};
        std::array<int, 2> acks{-1, -1};
        // The worker's ends are inherited under their own numbers; the test's ends are closed on exec.
        if (::pipe(events.data()) != 0 || (lockstep && ::pipe(acks.data()) != 0)) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        ::fcntl(events[0], F_SETFD, FD_CLOEXEC);
        if (lockstep) ::fcntl(acks[1], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> args = {VESK_STORE_KILL_CHILD,   folder.string(),
                                         std::to_string(round),   std::to_string(events[1]),
                                         std::to_string(acks[0]), std::to_string(steps)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "can't start " << argv[0];
            pid_ = -1;
        }
        ::close(events[1]);
        if (lockstep) ::close(acks[0]);
        events_ = events[0];
        acks_ = acks[1];
    }
    ~Worker() {
        if (pid_ > 0) kill();
        if (events_ >= 0) ::close(events_);
        if (acks_ >= 0) ::close(acks_);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Waits for the next report; false when the worker ended instead.
    bool next_report() {
        char byte = 0;
        ssize_t n = 0;
        do {
            n = ::read(events_, &byte, 1);
        } while (n < 0 && errno == EINTR);
        return n == 1;
    }
    void go_on() { ASSERT_EQ(::write(acks_, "g", 1), 1); }

    // SIGKILL, then the worker's end; true when the kill is what ended it.
    bool kill() {
        ::kill(pid_, SIGKILL);
        return wait_status() == -SIGKILL;
    }
    // The worker's exit status, or minus the signal that ended it.
    int wait_status() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int events_ = -1;
    int acks_ = -1;
};

bool is_log(const std::string& name) {
    return name.ends_with(".log.xlsx");
}

// Every row of every change log in the folder.
std::set<Row> all_log_rows(const fs::path& folder) {
    std::set<Row> rows;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (!is_log(name) || !e.is_regular_file()) continue;
        const Bytes bytes = slurp(e.path());
        auto book = read_workbook(std::span<const std::uint8_t>(bytes));
        EXPECT_TRUE(book) << name << " is not whole";
        if (!book) continue;
        const SheetData* sheet = book->find("Change log");
        EXPECT_NE(sheet, nullptr) << name;
        if (sheet == nullptr) continue;
        for (std::uint32_t r = 1; r < sheet->rows; ++r) {
            Row row;
            for (const auto& cell : sheet->row(r)) row.push_back(display_text(cell));
            rows.insert(row);
        }
    }
    return rows;
}

// Checks that each profile file and the state file read whole; gives how many temporary files are left.
int check_files(const fs::path& folder) {
    int temps = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory()) continue;
        if (is_temp_file_name(name)) {
            ++temps;
        } else if (name == kLockFileName) {
            continue;  // the writers' lock file stays, empty
        } else if (name == kStateFileName) {
            EXPECT_TRUE(FolderState::parse(to_text(slurp(e.path())))) << "the state file is not whole";
        } else if (is_profile_file(name)) {
            auto read = parse_profile(ProfileId(name), slurp(e.path()));
            EXPECT_TRUE(read) << name << ": " << read.error().message();
        } else {
            EXPECT_TRUE(is_log(name)) << "unexpected file " << name;
        }
    }
    return temps;
}

TEST(StoreKill, NoKillLosesALogRowOrCutsAFile) {
    test::ScratchFolder dir;
    const fs::path folder = dir.path() / "Profiles";  // the state file lies in the folder above
    fs::create_directories(folder);
    const auto check = [&] { return check_files(folder) + check_files(dir.path()); };

    constexpr int kKills = 30;
    std::set<Row> seen;
    int temps_left = 0;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        // Every other round waits at each report, so the kill falls just before a chosen write; the others
        // run on and are killed wherever they are then, inside a write too.
        const bool lockstep = round % 2 == 0;
        const int kill_after = 1 + (round * 7) % 41;
        Worker worker(folder, round, lockstep, 0);
        for (int reports = 1;; ++reports) {
            ASSERT_TRUE(worker.next_report()) << "the worker ended by itself: " << worker.wait_status();
            if (reports == kill_after) break;
            if (lockstep) worker.go_on();
        }
        ASSERT_TRUE(worker.kill());

        const std::set<Row> now = all_log_rows(folder);
        for (const Row& row : seen) {
            EXPECT_TRUE(now.contains(row)) << "lost: " << ::testing::PrintToString(row);
        }
        seen.insert(now.begin(), now.end());
        temps_left += check();
    }

    // A last run to its end opens the store, which clears what the kills left, and works on.
    Worker last(folder, kKills, false, 12);
    while (last.next_report()) {
    }
    EXPECT_EQ(last.wait_status(), 0);
    EXPECT_EQ(check(), 0);
    const std::set<Row> now = all_log_rows(folder);
    for (const Row& row : seen) EXPECT_TRUE(now.contains(row)) << "lost: " << ::testing::PrintToString(row);
    EXPECT_GT(seen.size(), 50u);
    RecordProperty("temporary_files_left_by_kills", temps_left);
}

}  // namespace
}  // namespace vesk::api
