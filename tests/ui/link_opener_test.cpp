// Links handed to the desktop's opener: one argument each, never a shell, and a failure told when the
// opener is missing or ends with a failure.
#include "ui/platform/link_opener.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "stand_in_opener.h"

namespace vesk::ui::platform {
namespace {

namespace fs = std::filesystem;
using testing::StandInOpener;

TEST(LinkOpener, HandsTheAddressOverAsOneArgument) {
    StandInOpener stand_in;
    // Text a shell would split, expand or run stays one argument and runs nothing.
    const std::string url = "https://maker.invalid/a b;$(touch made)&x=`touch made2`'\"*";
    ASSERT_TRUE(stand_in.opener.open(url));
    ASSERT_TRUE(stand_in.wait_for_ends(1));
    EXPECT_EQ(stand_in.args(), std::vector<std::string>{url});
    EXPECT_TRUE(stand_in.opener.take_failures().empty());
    EXPECT_FALSE(fs::exists("made"));
    EXPECT_FALSE(fs::exists(stand_in.folder() / "made"));
}

TEST(LinkOpener, AFailingOpenerIsToldWithItsAddress) {
    StandInOpener stand_in;
    stand_in.exit_with(4);
    ASSERT_TRUE(stand_in.opener.open("mailto:contact@maker.invalid"));
    ASSERT_TRUE(stand_in.wait_for_ends(1));
    EXPECT_EQ(stand_in.opener.take_failures(),
              (std::vector<LinkFailure>{{"mailto:contact@maker.invalid", LinkProblem::OpenerFailed}}));
    // Told once.
    EXPECT_TRUE(stand_in.opener.take_failures().empty());
}

TEST(LinkOpener, NoOpenerOnThePathIsToldAtOnce) {
    StandInOpener stand_in(false);
    EXPECT_FALSE(stand_in.opener.open("https://maker.invalid/"));
    EXPECT_EQ(stand_in.opener.take_failures(),
              (std::vector<LinkFailure>{{"https://maker.invalid/", LinkProblem::NoOpener}}));
}

}  // namespace
}  // namespace vesk::ui::platform
