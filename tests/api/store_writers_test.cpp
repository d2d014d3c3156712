// Two programs on one folder: saves of both land whole, with every change-log row and every tick, and a save
// over a file that another program changed since it was read is refused instead of writing over it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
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
using test::sample_profile;
using test::ScratchFolder;

Bytes slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Workers started on one folder, held at a common start until `go`, then waited for until they end.
class Workers {
  public:
    Workers() {
        if (::pipe(gate_.data()) != 0) ADD_FAILURE() << "no pipe";
        ::fcntl(gate_[1], F_SETFD, FD_CLOEXEC);
    }
    ~Workers() {
        go();
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void start(const fs::path& folder, std::string_view mode, int worker, int count) {
        std::vector<std::string> args = {VESK_STORE_WRITERS_CHILD, folder.string(),
                                         std::string(mode),        std::to_string(worker),
                                         std::to_string(count),    std::to_string(gate_[0])};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "can't start " << argv[0];
            return;
        }
        pids_.push_back(pid);
    }

    // Lets every worker begin: each waits for the end of the gate pipe, which comes when both ends close.
    void go() {
        for (int& fd : gate_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    // Each worker's exit status (minus the signal that ended it), in the order they were started.
    std::vector<int> wait_all() {
        go();
        std::vector<int> statuses;
        for (pid_t pid : pids_) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
        }
        pids_.clear();
        return statuses;
    }

  private:
    std::array<int, 2> gate_{-1, -1};
    std::vector<pid_t> pids_;
};

// The "New value" texts of a change log's rows, one per row.
std::vector<std::string> new_values(const fs::path& log) {
    std::vector<std::string> values;
    const Bytes bytes = slurp(log);
    auto book = read_workbook(std::span<const std::uint8_t>(bytes));
    EXPECT_TRUE(book) << log << " is not whole";
    if (!book) return values;
    const SheetData* sheet = book->find("Change log");
    EXPECT_NE(sheet, nullptr);
    if (sheet == nullptr) return values;
    for (std::uint32_t r = 1; r < sheet->rows; ++r) {
        const auto row = sheet->row(r);
        values.push_back(row.size() > 4 ? display_text(row[4]) : std::string());
    }
    return values;
}

// Each save rewrites the whole change log, which grows with every row, so the runs' cost grows with the
// square of their length: a hundred saves each keep the two workers overlapping throughout, as two hundred
// did, at a quarter of the cost.
constexpr int kSaves = 100;
constexpr int kNewProfiles = 100;

TEST(StoreWriters, TwoProgramsSavingOneProfileKeepEveryChangeLogRow) {
    ScratchFolder dir;
    const fs::path folder = dir.path() / "Profiles";
    fs::create_directories(folder);
    {
        test::LoggedLocalStore store(folder);
        ASSERT_TRUE(store.save(sample_profile("Shared")));
    }

    Workers workers;
    workers.start(folder, "save", 0, kSaves);
    workers.start(folder, "save", 1, kSaves);
    EXPECT_EQ(workers.wait_all(), (std::vector<int>{0, 0}));

    // The created row, then one row per save: each save changed the note that the one before it left.
    const std::vector<std::string> values = new_values(folder / "shared.log.xlsx");
    std::multiset<std::string> rows(values.begin(), values.end());
    EXPECT_EQ(values.size(), 1u + 2 * kSaves);
    EXPECT_EQ(rows.count("created"), 1u);
    for (int worker = 0; worker < 2; ++worker) {
        for (int i = 0; i < kSaves; ++i) {
            const std::string note = "worker " + std::to_string(worker) + " save " + std::to_string(i);
            // The field's value is followed by the rest of its row in the profile workbook.
            const auto logged = std::count_if(values.begin(), values.end(), [&](const std::string& value) {
                return value == note || value.starts_with(note + " ");
            });
            EXPECT_EQ(logged, 1) << note;
        }
    }
}

TEST(StoreWriters, TwoProgramsAddingProfilesKeepEveryTick) {
    ScratchFolder dir;
    const fs::path folder = dir.path() / "Profiles";
    fs::create_directories(folder);
    {
        // With one profile ticked, every new profile is ticked too.
        LocalFolderStore store(folder);
        auto first = store.save(sample_profile("First"));
        ASSERT_TRUE(first);
        ASSERT_TRUE(store.set_selected({*first}));
    }

    Workers workers;
    workers.start(folder, "new", 0, kNewProfiles);
    workers.start(folder, "new", 1, kNewProfiles);
    EXPECT_EQ(workers.wait_all(), (std::vector<int>{0, 0}));

    LocalFolderStore store(folder);
    auto listing = store.list();
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->profiles.size(), 1u + 2 * kNewProfiles);
    EXPECT_TRUE(listing->problems.empty());
    auto ticked = store.selected();
    ASSERT_TRUE(ticked);
    const std::set<std::string> ticks(ticked->begin(), ticked->end());
    EXPECT_EQ(ticked->size(), 1u + 2 * kNewProfiles);
    for (const auto& entry : listing->profiles)
        EXPECT_TRUE(ticks.contains(entry.id.text())) << entry.id.text();
}

class SeenFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto id = mine_.save(sample_profile("Alpha"));
        ASSERT_TRUE(id);
        id_ = *id;
    }
    SeenFile seen_now() { return {id_, mine_.stamp_of(id_)}; }
    std::string stored_note() {
        auto p = mine_.load(id_);
        return p ? p->note : std::string("(unreadable)");
    }
    static Profile with_note(std::string note) {
        Profile p = sample_profile("Alpha");
        p.note = std::move(note);
        return p;
    }

    ScratchFolder dir_;
    LocalFolderStore mine_{dir_.path()};
    LocalFolderStore other_{dir_.path()};
    ProfileId id_;
};

TEST_F(SeenFileTest, ASaveOverAFileUnchangedSinceItWasReadGoesThrough) {
    const SeenFile seen = seen_now();
    ASSERT_TRUE(seen.stamp);
    auto saved = mine_.save(with_note("mine"), seen);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(stored_note(), "mine");
    // The save made a new version: the stamp seen before it is out of date now.
    EXPECT_NE(mine_.stamp_of(id_), seen.stamp);
}

TEST_F(SeenFileTest, AFileChangedByAnotherProgramIsNotWrittenOver) {
    struct Case {
        std::string_view what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"saved by another store", [this] { ASSERT_TRUE(other_.save(with_note("theirs"))); }},
        {"edited in place",
         [this] {
             std::ofstream out(dir_.path() / id_.text(), std::ios::binary | std::ios::app);
             out << ' ';
         }},
        {"removed", [this] { fs::remove(dir_.path() / id_.text()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(mine_.save(with_note("start")));
        const SeenFile seen = seen_now();
        c.change();
        const bool present = fs::exists(dir_.path() / id_.text());
        const Bytes before = present ? slurp(dir_.path() / id_.text()) : Bytes{};

        auto refused = mine_.save(with_note("mine"), seen);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, StoreError::Kind::Changed);
        EXPECT_EQ(refused.error().message(), "alpha.xlsx was changed by another program");
        EXPECT_EQ(fs::exists(dir_.path() / id_.text()), present);
        if (present) {
            EXPECT_EQ(slurp(dir_.path() / id_.text()), before);
        }

        // Without what was seen, as after the user chose to overwrite, the save goes through.
        auto forced = mine_.save(with_note("mine"));
        ASSERT_TRUE(forced) << forced.error().message();
        EXPECT_EQ(stored_note(), "mine");
    }
}

TEST_F(SeenFileTest, AListingGivesEachProfileTheStampOfItsFile) {
    auto listing = mine_.list();
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->profiles.size(), 1u);
    EXPECT_EQ(listing->profiles[0].stamp, mine_.stamp_of(id_));
    EXPECT_TRUE(listing->profiles[0].stamp);
    // A store without stamps checks nothing.
    MemoryStore memory;
    ASSERT_TRUE(memory.save(sample_profile("Alpha")));
    auto listed = memory.list();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->profiles.size(), 1u);
    EXPECT_FALSE(listed->profiles[0].stamp);
    EXPECT_TRUE(memory.save(with_note("again"), SeenFile{listed->profiles[0].id, listed->profiles[0].stamp}));
}

TEST(StoreWriterLock, NestedTakesShareOneLockThatEndsWithTheLast) {
    ScratchFolder dir;
    test::LoggedLocalStore store(dir.path());
    {
        auto outer = store.lock_writers();
        ASSERT_TRUE(outer);
        // Operations that lock again inside a held lock don't wait for themselves.
        ASSERT_TRUE(store.save(sample_profile("Alpha")));
        auto inner = store.lock_writers();
        ASSERT_TRUE(inner);
        ProfileStore::WriterLock moved = std::move(*inner);
        EXPECT_TRUE(store.set_active(ProfileId("alpha.xlsx")));
    }
    // Released: another program's store takes it without waiting.
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    // Nothing is left in the folder for the lock.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"alpha.log.xlsx", "alpha.xlsx", std::string(kStateFileName)}));
}

}  // namespace
}  // namespace vesk::api
