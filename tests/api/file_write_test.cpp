// Whole-file writes: a temporary file no one else can open while it is written, moved into place with the
// permissions the file should have.
#include "api/file_write.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vesk::api {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// The temporaries in a folder, as a watcher listing it would find them.
std::vector<fs::path> temporaries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (is_temp_file_name(entry.path().filename().native())) found.push_back(entry.path());
    }
    return found;
}

TEST(FileWrite, ATemporaryIsTheOwnersAloneUntilItTakesItsFinalPermissionsAsItIsMoved) {
    test::TempDir dir;
    const mode_t old_umask = ::umask(022);
    const fs::path secret = dir.path() / "settings.toml";
    { std::ofstream(secret) << "client_secret = \"old\"\n"; }
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        const char* name;
        fs::path target;
        mode_t requested;
        mode_t final_mode;
    };
    const std::vector<Case> cases = {
        {"a 0600 file replaced", secret, 0666, 0600},
        {"a new file", dir.path() / "new.xlsx", 0666, 0644},
        {"a new private file", dir.path() / "cache.bin", 0600, 0600},
    };
    for (const auto& c : cases) {
        auto temp = TempFile::create(dir.path(), c.requested);
        ASSERT_TRUE(temp) << c.name;
        temp->keep_mode_of(c.target);
        const auto seen = temporaries(dir.path());
        ASSERT_EQ(seen.size(), 1u) << c.name;
        // Whatever the file will be, no one else may open it while the secret goes in.
        EXPECT_EQ(mode_of(seen.front()), 0600u) << c.name;
        ASSERT_EQ(temp->write(bytes_of("client_secret = \"new\"\n")), 0);
        EXPECT_EQ(mode_of(seen.front()), 0600u) << c.name;
        ASSERT_EQ(temp->replace(c.target), 0);
        EXPECT_EQ(mode_of(c.target), c.final_mode) << c.name;
    }
    ::umask(old_umask);
}

TEST(FileWrite, WriteFileKeepsTheReplacedFilesPermissionsAndTakesTheRequestedOnesForANewFile) {
    test::TempDir dir;
    const mode_t old_umask = ::umask(027);
    const fs::path shared = dir.path() / "shared.xlsx";
    ASSERT_EQ(write_file(shared, bytes_of("one")), 0);
    EXPECT_EQ(mode_of(shared), 0640u);
    fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    ASSERT_EQ(write_file(shared, bytes_of("two")), 0);
    EXPECT_EQ(mode_of(shared), 0644u);
    ASSERT_EQ(write_file(shared, bytes_of("three"), Existing::ReplaceNew, 0600), 0);
    EXPECT_EQ(mode_of(shared), 0600u);
    EXPECT_EQ(write_file(shared, bytes_of("four"), Existing::KeepIt), EEXIST);
    std::ifstream in(shared);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "three");
    EXPECT_TRUE(temporaries(dir.path()).empty());
    ::umask(old_umask);
}

// A file outside a store (an export, a picture) is written through a temporary without a name: nothing shows
// in the folder while it is written, so a program killed then leaves nothing there.
TEST(FileWrite, AnUnnamedTemporaryShowsNothingInTheFolderUntilItIsMoved) {
    test::TempDir dir;
    const fs::path target = dir.path() / "export.zip";
    { std::ofstream(target) << "old"; }
    {
        auto temp = TempFile::create(dir.path(), 0666, Temporary::Unnamed);
        ASSERT_TRUE(temp);
        ASSERT_EQ(temp->write(bytes_of("new zip")), 0);
        ASSERT_EQ(temp->sync(), 0);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        ASSERT_EQ(temp->replace(target), 0);
    }
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new zip");
    EXPECT_TRUE(temporaries(dir.path()).empty());
    {
        // Given up before it is moved: nothing to remove, nothing left.
        auto temp = TempFile::create(dir.path(), 0666, Temporary::Unnamed);
        ASSERT_TRUE(temp);
        ASSERT_EQ(temp->write(bytes_of("half")), 0);
        EXPECT_EQ(temp->place_new(target), EEXIST);
        ASSERT_EQ(temp->place_new(dir.path() / "export-2.zip"), 0);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(FileWrite, RememberedFoldersAreSweptOfLeftOverTemporariesAtTheNextStart) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "Downloads";
    fs::create_directories(folder);
    const fs::path stale = folder / ".vesk-0a1b2c3d.tmp";
    { std::ofstream(stale) << "left by a killed export"; }
    const fs::path record = dir.path() / std::string(kTemporariesRecordName);
    { std::ofstream(record) << folder.string() << "\n"; }
    EXPECT_FALSE(sweep_remembered_temporaries(record));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(record));
}

// The record is read like every file the programs own: what can't be read at once (a FIFO nobody writes, a
// link to a device without end, a huge sparse file, a folder) is refused and removed, never waited on or
// read whole. Each sweep runs in a child, so that one that would hang fails the test instead of stopping it.
TEST(FileWrite, ARecordThatIsNoSmallFileIsRefusedAndRemoved) {
    struct Case {
        std::string kind;
        std::function<void(const fs::path&)> make;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "not a regular file"},
        {"a link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         "a symbolic link"},
        {"a 1 GiB sparse file",
         [](const fs::path& path) {
             std::ofstream(path) << "/nowhere\n";
             fs::resize_file(path, std::uintmax_t{1} << 30);
         },
         "larger than " + std::to_string(kMaxTemporariesRecordBytes) + " bytes"},
        {"a folder", [](const fs::path& path) { fs::create_directory(path); },
         std::generic_category().message(EISDIR)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        test::TempDir dir;
        const fs::path record = dir.path() / std::string(kTemporariesRecordName);
        c.make(record);
        int answer[2] = {-1, -1};
        ASSERT_EQ(::pipe(answer), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(answer[0]);
            const auto refused = sweep_remembered_temporaries(record);
            const std::string told =
                refused ? refused->why + (refused->removed ? "|removed" : "|kept") : "none";
            (void)!::write(answer[1], told.data(), told.size());
            ::_exit(0);
        }
        ::close(answer[1]);
        // The answer, or the end of the pipe; a child still silent after a minute hangs.
        pollfd watch{answer[0], POLLIN, 0};
        const bool answered = ::poll(&watch, 1, 60'000) == 1;
        std::string told;
        if (answered) {
            char buffer[256];
            ssize_t got = 0;
            while ((got = ::read(answer[0], buffer, sizeof buffer)) > 0)
                told.append(buffer, static_cast<std::size_t>(got));
        } else {
            ::kill(child, SIGKILL);
        }
        ::close(answer[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(answered) << "the sweep hangs";
        EXPECT_EQ(told, c.why + "|removed");
        EXPECT_FALSE(fs::exists(fs::symlink_status(record)))
            << "removed, so the next start finds a fresh one";
    }
}

}  // namespace
}  // namespace vesk::api
