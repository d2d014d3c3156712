/*
 * Writes files into a temporary folder and reads them back with read_capped, checking either the
 * contents or the kind and text of the FileReadError. The cases go from files that fit the cap,
 * through paths refused for their type or size, to one whose reported size can't be relied on.
 */
#include "api/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vesk::api {
namespace {

namespace fs = std::filesystem;
using Kind = FileReadError::Kind;

// The framework builds a new fixture for each test, so files made by one are not seen by another.
class FileReadTest : public ::testing::Test {
  protected:
    // The unnamed stream is closed at the end of its statement, so the text is written out before
    // the path is returned.
    fs::path put(const char* name, const std::string& text) {
        const fs::path path = dir_.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    test::TempDir dir_;
};

TEST_F(FileReadTest, ReadsAWholeFileUpToItsCapAsTextOrBytes) {
    // The explicit length keeps the zero byte and what follows it; a plain literal would end at
    // "ab". The cap of 4 equals the size, so the limit is inclusive.
    const fs::path path = put("a.bin", std::string("ab\0c", 4));
    auto text = read_capped<std::string>(path, 4);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, std::string("ab\0c", 4));
    auto bytes = read_capped<std::vector<std::uint8_t>>(path, 4);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{'a', 'b', 0, 'c'}));

    // With a cap of 0 an empty file still succeeds, as it doesn't exceed the cap.
    auto empty = read_capped<std::string>(put("empty", ""), 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // A file longer than a read chunk comes whole.
    const std::string long_text(200'000, 'x');
    EXPECT_EQ(read_capped<std::string>(put("long", long_text), long_text.size()), long_text);
}

// Nothing here is waited on or read whole: a FIFO has no writer, /dev/zero never ends, the sparse file
// claims a terabyte.
TEST_F(FileReadTest, RefusesWhatIsNotARegularFileOfAtMostTheCap) {
    const fs::path fifo = dir_.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = dir_.path() / "zero";
    fs::create_symlink("/dev/zero", device);
    const fs::path huge = dir_.path() / "huge";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data. The shift is done in off_t because 1 << 40 doesn't
        // fit an int.
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
        ::close(fd);
    }
    struct Case {
        const char* what;
        fs::path path;
        std::size_t cap;
        Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"one byte over", put("over", "abcde"), 4, Kind::TooLarge, "larger than 4 bytes"},
        {"sparse terabyte", huge, 10u << 20, Kind::TooLarge, "larger than 10485760 bytes"},
        {"missing", dir_.path() / "gone", 100, Kind::System, "No such file or directory"},
        {"folder", dir_.path(), 100, Kind::Folder, "Is a directory"},
        {"FIFO", fifo, 100, Kind::NotRegular, "not a regular file"},
        {"device", device, 100, Kind::NotRegular, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = read_capped<std::string>(c.path, c.cap);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, c.kind);
        EXPECT_EQ(read.error().text(), c.text);
    }
    auto missing = read_capped<std::string>(dir_.path() / "gone", 1);
    ASSERT_FALSE(missing);
    // The error keeps the errno value beside its text, so callers can tell a missing file without
    // comparing messages.
    EXPECT_EQ(missing.error().error, ENOENT);
}

// A file that says it is empty yet has contents (as one that grows after its size was asked) is still
// held to the cap while it is read.
TEST_F(FileReadTest, TheCapHoldsWhileReading) {
    const fs::path status = "/proc/self/status";
    struct stat st {};
    ASSERT_EQ(::stat(status.c_str(), &st), 0);
    // Makes sure the case is real: with a size of 0, a check made before reading would accept any
    // cap.
    ASSERT_EQ(st.st_size, 0);
    auto whole = read_capped<std::string>(status, 1 << 20);
    ASSERT_TRUE(whole);
    EXPECT_GT(whole->size(), 16u);
    // The generous read above proved there are more than 16 bytes, so only counting them as they
    // arrive can refuse this one.
    auto capped = read_capped<std::string>(status, 16);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().kind, Kind::TooLarge);
}

}  // namespace
}  // namespace vesk::api
