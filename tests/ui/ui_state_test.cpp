/*
 * Checks how one flag, whether the profile is folded, is kept as a line of text in a folder the
 * caller names. Tests put raw bytes in place with spill(), call profile_folded() or write(), and
 * compare the bytes that slurp() gives back. Reading has no error result: what is missing or
 * unreadable comes out as not folded. Writing returns an error text when it fails and then leaves
 * the old file as it was.
 */
#include "ui/ui_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "tests/support/hostile_files.h"

namespace vesk::ui::ui_state {
namespace {

namespace fs = std::filesystem;

class UiStateTest : public ::testing::Test {
  protected:
    UiStateTest() {
        std::random_device rd;
        // Process id and random number together keep test runs at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() /
                  ("vesk-ui-state-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(folder_);
    }
    ~UiStateTest() override {
        std::error_code ec;
        // One test takes away the right to write in the folder, and without it the file inside
        // couldn't be deleted. The error code keeps both calls from throwing out of a destructor.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(folder_, ec);
    }
    fs::path file() const { return folder_ / "vesk-ballistic-ui.txt"; }
    // Binary, so "\r\n" and invalid bytes arrive unchanged. The stream is a temporary and closes
    // at the end of the statement, so the text is on disk before the next call reads it.
    void spill(std::string_view text) const { std::ofstream(file(), std::ios::binary) << text; }
    std::string slurp() const {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path folder_;
};

TEST_F(UiStateTest, ReadingFollowsTheFirstMatchingLine) {
    struct Case {
        const char* text;
        bool folded;
    };
    // Spaces, tabs and a trailing "\r" around key and value are dropped, but case counts in both,
    // and only exactly "true" folds. The first line with the key decides, even when a later one
    // disagrees.
    const Case cases[] = {
        {"profile_folded = true\n", true},
        {"  profile_folded\t=  true  \r\n", true},
        {"profile_folded=true", true},
        {"profile_folded = TRUE\n", false},
        {"profile_folded = yes\n", false},
        {"profile_folded = true = x\n", false},
        {"profile_folded = false\nprofile_folded = true\n", false},
        {"profile_folded = true\nprofile_folded = false\n", true},
        {"# no equals sign\nother = 1\nprofile_folded = true\n", true},
        {"Profile_Folded = true\n", false},
        {"profile_folded = tr\xFF\xFEue\n", false},  // not UTF-8: the whole file counts as absent
        {"", false},
    };
    for (const auto& c : cases) {
        spill(c.text);
        EXPECT_EQ(profile_folded(folder_), c.folded) << c.text;
    }
}

// Whatever stands in the file's place reads as not folded at once, and folding still gets remembered: the
// unreadable old text counts as empty. Only a folder can't be replaced.
TEST_F(UiStateTest, AFileThatCantBeReadIsNotFoldedAndFoldingReplacesIt) {
    for (const auto& hostile : test::hostile_files(kMaxFileBytes)) {
        SCOPED_TRACE(hostile.kind);
        // The previous round may have left a file of another kind, or a folder, under the same
        // name.
        fs::remove_all(file());
        hostile.make(file(), "profile_folded = true\n");
        EXPECT_FALSE(profile_folded(folder_));
        auto written = write(folder_, "true");
        if (fs::is_directory(file())) {
            ASSERT_FALSE(written.has_value());
            EXPECT_FALSE(written.error().empty());
            continue;
        }
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_EQ(slurp(), "profile_folded = true\n");
        EXPECT_TRUE(profile_folded(folder_));
    }
}

TEST_F(UiStateTest, AMissingFileIsNotFoldedAndFoldingCreatesIt) {
    EXPECT_FALSE(profile_folded(folder_));
    ASSERT_TRUE(write(folder_, "true").has_value());
    EXPECT_EQ(slurp(), "profile_folded = true\n");
    EXPECT_TRUE(profile_folded(folder_));
}

TEST_F(UiStateTest, WritingKeepsOtherLinesInOrderAndReplacesEveryFoldedLine) {
    // Both folded lines go, also the one with a leading space and none around its "=". The "\r"
    // goes too, "last" gains its newline, the blank line stays, and the new value comes at the
    // end.
    spill("# comment\r\nprofile_folded = true\n\nzoom = 3\n profile_folded=false\nlast");
    ASSERT_TRUE(write(folder_, "false").has_value());
    EXPECT_EQ(slurp(), "# comment\n\nzoom = 3\nlast\nprofile_folded = false\n");
}

// The file is replaced whole, never rewritten in place: a reader that opened the old file keeps reading the
// old text, and no temporary file is left behind.
TEST_F(UiStateTest, TheFileIsReplacedWholeNotRewrittenInPlace) {
    spill("other = 1\nprofile_folded = false\n");
    std::ifstream reader(file(), std::ios::binary);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(write(folder_, "true").has_value());
    // Nothing is read until after the write, so text changed in place would show up here. The
    // extra parentheses keep the line from being parsed as a function declaration.
    const std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "other = 1\nprofile_folded = false\n");
    EXPECT_EQ(slurp(), "other = 1\nprofile_folded = true\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(UiStateTest, AFailedWriteGivesTheErrorAndKeepsTheOldFile) {
    const fs::path missing = folder_ / "no" / "such";
    // The parent folder is missing too: write() makes no folders and reports the failure.
    auto written = write(missing, "true");
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().empty());

    spill("profile_folded = true\n");
    // Without write permission on the folder no file can be created or renamed in it, though the
    // old file itself could still be written to.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    // For root the permission bits don't hold, so the write would succeed and the case can't be
    // tested.
    if (::access(folder_.c_str(), W_OK) == 0) GTEST_SKIP() << "running with the right to write anywhere";
    EXPECT_FALSE(write(folder_, "false").has_value());
    EXPECT_EQ(slurp(), "profile_folded = true\n");
}

}  // namespace
}  // namespace vesk::ui::ui_state
