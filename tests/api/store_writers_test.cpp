// Two programs on one folder: saves of both land whole, with every change-log row and every tick, and a save
// over a file that another program changed since it was read is refused instead of writing over it.
#include <fcntl.h>
#include <gmock/gmock.h>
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
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/change_log.h"
#include "api/storage.h"
#include "api/workbook.h"
#include "tests/api/store_fixtures.h"
#include "tests/support/forked_holder.h"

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
    const int fd = ::open((dir.path() / std::string(kLockFileName)).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    // The lock file is all the folder holds for the lock.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"alpha.log.xlsx", "alpha.xlsx", std::string(kStateFileName),
                                            std::string(kLockFileName)}));
}

// A child process holding what it can of the folder's writer lock until told to let go: as `uid` when given
// (the test runs as root), else as this user. It holds a lock on the folder itself, which anyone who can read
// the folder can take, and on the lock file when it can open it.
class LockHolder {
  public:
    LockHolder(const fs::path& folder, std::optional<uid_t> uid)
        : child_([folder, uid, lock_file = (folder / std::string(kLockFileName)).string()] {
              if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(3);
              char holds = 0;
              const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
              if (dir >= 0 && ::flock(dir, LOCK_EX | LOCK_NB) == 0) holds |= 1;
              const int file = ::open(lock_file.c_str(), O_RDONLY);
              if (file >= 0 && ::flock(file, LOCK_EX | LOCK_NB) == 0) holds |= 2;
              return holds;
          }) {}

    [[nodiscard]] bool holds_folder() const { return (child_.reported() & 1) != 0; }
    [[nodiscard]] bool holds_lock_file() const { return (child_.reported() & 2) != 0; }
    void let_go() { child_.let_go(); }

  private:
    ::vesk::test::ForkedHolder child_;
};

constexpr uid_t kNobody = 65534;

TEST(StoreWriterLock, AnotherUserWhoCanReadTheFolderCanNeitherHoldNorWaitOutTheLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a part as another user";
    ScratchFolder dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    test::LoggedLocalStore store(dir.path());
    ASSERT_TRUE(store.save(sample_profile("Alpha")));
    struct stat st {};
    ASSERT_EQ(::lstat((dir.path() / std::string(kLockFileName)).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    LockHolder nobody(dir.path(), kNobody);
    EXPECT_TRUE(nobody.holds_folder());  // what anyone who can read the folder can do
    EXPECT_FALSE(nobody.holds_lock_file());
    // The save doesn't wait for the other user: it is given a minute, and the other user lets go after that.
    auto saved = std::async(std::launch::async, [&store] { return store.save(sample_profile("Bravo")); });
    const bool ended = saved.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    nobody.let_go();
    EXPECT_TRUE(ended) << "the save waited for another user's lock";
    EXPECT_TRUE(saved.get());
}

TEST(StoreWriterLock, ALockOfThisUsersOtherProgramIsWaitedForAsTheThreadSays) {
    ScratchFolder dir;
    test::LoggedLocalStore store(dir.path());
    ASSERT_TRUE(store.save(sample_profile("Alpha")));
    std::optional<LockHolder> other(std::in_place, dir.path(), std::nullopt);
    ASSERT_TRUE(other->holds_lock_file());
    {
        // Not waited for at all: the save is refused at once, naming the folder, and writes nothing.
        LockWaitScope never([](const fs::path&, std::chrono::milliseconds) { return false; });
        auto refused = store.save(sample_profile("Bravo"));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, StoreError::Kind::Busy);
        EXPECT_THAT(refused.error().message(), ::testing::HasSubstr(dir.path().filename().string()));
        EXPECT_FALSE(fs::exists(dir.path() / "bravo.xlsx"));
    }
    // Waited for while the thread's way says so: the other program lets go on the third look.
    int looks = 0;
    LockWaitScope patient([&](const fs::path& folder, std::chrono::milliseconds) {
        EXPECT_EQ(folder, dir.path());
        if (++looks == 3) other.reset();
        return true;
    });
    ASSERT_TRUE(store.save(sample_profile("Bravo")));
    EXPECT_GE(looks, 3);
    EXPECT_TRUE(fs::exists(dir.path() / "bravo.xlsx"));
}

TEST(StoreWriterLock, ALockFileThatIsNotThisUsersOwnIsRefusedNotUsed) {
    ScratchFolder dir;
    const fs::path lock_file = dir.path() / std::string(kLockFileName);
    // A link in its place is never followed, so nothing is made where it points.
    fs::create_symlink(dir.path() / "elsewhere", lock_file);
    test::LoggedLocalStore store(dir.path());
    auto linked = store.save(sample_profile("Alpha"));
    ASSERT_FALSE(linked);
    // What to do comes first, so a status line too narrow for the whole text still shows it.
    EXPECT_EQ(
        linked.error().message(),
        fmt::format("storage error: remove {} from {}: it is a link, not a file, so this folder's writers "
                    "can't be kept apart",
                    kLockFileName, dir.path().string()));
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    EXPECT_FALSE(fs::exists(dir.path() / "alpha.xlsx"));
    // A FIFO of this user's own is no other user's: it is told as what it is.
    fs::remove(lock_file);
    ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0);
    auto fifo = store.save(sample_profile("Alpha"));
    ASSERT_FALSE(fifo);
    EXPECT_THAT(fifo.error().message(), ::testing::HasSubstr("it is not a regular file"));
    EXPECT_THAT(fifo.error().message(), ::testing::Not(::testing::HasSubstr("another user")));
    EXPECT_FALSE(fs::exists(dir.path() / "alpha.xlsx"));
    if (::geteuid() != 0) return;
    // Another user's file, even one this user could open.
    fs::remove(lock_file);
    { std::ofstream made(lock_file); }
    fs::permissions(lock_file, fs::perms::all);
    ASSERT_EQ(::chown(lock_file.c_str(), kNobody, kNobody), 0);
    auto foreign = store.save(sample_profile("Alpha"));
    ASSERT_FALSE(foreign);
    EXPECT_THAT(foreign.error().message(), ::testing::HasSubstr("it belongs to another user"));
    EXPECT_TRUE(foreign.error().message().starts_with("storage error: remove " + std::string(kLockFileName)));
}

}  // namespace
}  // namespace vesk::api
