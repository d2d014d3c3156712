// The About modal: opened from the logo, its version line, links, credits and closing.
#include "ui/about.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "api/i18n.h"
#include "harness.h"
#include "stand_in_opener.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/platform/context.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

// Each test runs a real app over a scratch home folder and steps it frame by frame through the
// harness. The tests act by caption or key, then check what was drawn, the app's `about_open` and
// status, and what reached the shell. The language is shared by the whole process, so it is set to
// English both before and after each test. Members are destroyed in reverse order: the app goes
// first and the scratch folder last.
class AboutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened =
            Session::open_in(app_dir::Found{home_, app_dir::kFromLauncher}, "VeskBallisticTest-about");
        // A failure here ends SetUp and skips the test body; TearDown still runs, and resetting an
        // empty `app_` does nothing.
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, harness_.shell);
        api::set_language("en");
        harness_.frame(*app_);
    }
    void TearDown() override {
        app_.reset();
        api::set_language("en");
    }
    // An ASSERT in this helper returns from the helper only, not from the test that called it.
    void open() {
        app_->open_about();
        harness_.frames(*app_, 2);
        ASSERT_TRUE(app_->about_open);
        ASSERT_TRUE(harness_.shows("About"));
    }

    ::vesk::test::TempDir scratch_;
    // Refers to the path inside `scratch_`, so `scratch_` has to stay declared above it.
    const fs::path& home_ = scratch_.path();
    Harness harness_;
    std::unique_ptr<App> app_;
};

// The text is looked up with its placeholders still in it, because that is the key the tables
// hold. German then changes only the words around the values: "build" becomes "Build", while
// "linux release" stays.
TEST_F(AboutTest, TheVersionLineIsTranslatedThenFilled) {
    EXPECT_EQ(about::build_text(), "linux release");
    EXPECT_EQ(about::version_line(), fmt::format("Version {} · build linux release", build::kVersion));
    api::set_language("de");
    EXPECT_EQ(about::version_line(), fmt::format("Version {} · Build linux release", build::kVersion));
}

// Entries 2 and 3 of `kLinks` are Contact and Website; without both addresses there is nothing to
// click, so the test is skipped.
TEST_F(AboutTest, LinksGoToTheBrowserAsAddresses) {
    // The addresses are settings of the build; the test build sets them to names that never resolve.
    if (!about::kLinks[2].set || !about::kLinks[3].set) GTEST_SKIP() << "this build has no maker's addresses";
    open();
    ASSERT_TRUE(harness_.click(*app_, "Contact"));
    ASSERT_TRUE(harness_.click(*app_, "Website"));
    ASSERT_EQ(harness_.shell.opened_urls.size(), 2u);
    // The shell lists addresses in the order of the clicks, so Contact comes first.
    EXPECT_TRUE(harness_.shell.opened_urls[0].starts_with("mailto:"));
    EXPECT_TRUE(harness_.shell.opened_urls[1].starts_with("https://"));
    EXPECT_TRUE(app_->about_open);
}

// A link the desktop can't open is told in the status line with its address, whether xdg-open is missing
// or fails; a link that opens says nothing.
TEST_F(AboutTest, ALinkThatCantBeOpenedIsToldWithItsAddress) {
    if (!about::kLinks[2].set || !about::kLinks[3].set) GTEST_SKIP() << "this build has no maker's addresses";
    const std::string site = std::string(about::kLinks[3].address);
    // The message for Contact names the hover text, the bare mail address, and not the link with
    // its "mailto:".
    const std::string mail = std::string(about::kLinks[2].hover);
    {
        testing::StandInOpener stand_in;
        harness_.shell.links = &stand_in.opener;
        open();
        // Clears any earlier message, so that an empty status below can only mean the opened link
        // added none.
        app_->status.reset();
        ASSERT_TRUE(harness_.click(*app_, "Website"));
        ASSERT_TRUE(stand_in.wait_for_ends(1));
        // The opener ends outside the frame loop; the status is checked only after a further frame
        // has given the app a chance to notice the end.
        harness_.frame(*app_);
        EXPECT_EQ(stand_in.args(), std::vector<std::string>{site});
        EXPECT_FALSE(app_->status.has_value());

        stand_in.exit_with(3);
        ASSERT_TRUE(harness_.click(*app_, "Website"));
        // The count runs on from the first click, so this waits for the second end.
        ASSERT_TRUE(stand_in.wait_for_ends(2));
        harness_.frame(*app_);
        EXPECT_EQ(app_->status, "Couldn't open " + site + ": xdg-open failed.");
        EXPECT_TRUE(app_->status_is_error);
        EXPECT_TRUE(app_->about_open);
        // `stand_in` lives only in this block, so the shell must drop its pointer before the block
        // closes.
        harness_.shell.links = nullptr;
    }
    {
        // With no opener to start there is no end to wait for: one frame after the click is
        // enough.
        testing::StandInOpener none(false);
        harness_.shell.links = &none.opener;
        api::set_language("de");
        harness_.frame(*app_);  // the link row laid out in German
        ASSERT_TRUE(harness_.click(*app_, "Contact"));
        harness_.frame(*app_);
        EXPECT_EQ(app_->status,
                  api::tr_args("Can't open {0}: xdg-open (from xdg-utils) is not installed.", {mail}));
        EXPECT_NE(app_->status->find(mail), std::string::npos);
        EXPECT_EQ(app_->status->find("mailto:"), std::string::npos);
        harness_.shell.links = nullptr;
    }
}

TEST_F(AboutTest, CreditsScrollInsideTheirFrameAndCloseStaysVisible) {
    harness_.resize(ImVec2(900, 640));
    open();
    harness_.frame(*app_);
    const auto* credits = harness_.find("Credits list");
    const auto* close = harness_.find("Close");
    const auto* modal = harness_.find("About");
    ASSERT_TRUE(credits && close && modal);
    // The frame may be at most 190 high, with half a pixel for rounding, however long the credits
    // are.
    EXPECT_LE(credits->max.y - credits->min.y, 170 + 20 + 0.5f);
    EXPECT_LE(close->max.y, modal->max.y);
    // The modal fits its content: the margin below Close and no more.
    EXPECT_NEAR(modal->max.y - close->max.y, 18, 1.5);
    EXPECT_FLOAT_EQ(close->max.x - close->min.x, 440);
    ASSERT_TRUE(harness_.click(*app_, "Close"));
    EXPECT_FALSE(app_->about_open);
    // The click clears the flag, but `shows` still needs a newly drawn frame to see the modal
    // gone.
    harness_.frame(*app_);
    EXPECT_FALSE(harness_.shows("About"));
}

TEST_F(AboutTest, EscapeAndABackdropClickClose) {
    open();
    harness_.key(*app_, ImGuiKey_Escape);
    EXPECT_FALSE(app_->about_open);
    open();
    harness_.frame(*app_);
    // A point in the window's corner, outside the modal.
    harness_.click_at(*app_, ImVec2(3, 3));
    EXPECT_FALSE(app_->about_open);
}

TEST_F(AboutTest, EveryCaptionAndCreditIsTranslatedInEveryLanguage) {
    std::vector<std::string_view> keys{"Credits", "Close", "The links open in your browser.",
                                       "Version {0} · build {1}"};
    // Captions count even for links this build has no address for.
    for (const about::Link& link : about::kLinks) keys.push_back(link.caption);
    for (const about::Credit& row : about::kCredits) {
        keys.push_back(row.title);
        keys.push_back(row.detail);
    }
    for (const api::Language& language : api::languages()) {
        // The keys are the English texts themselves, so English needs no table.
        if (language.code == "en") continue;
        const api::TranslationTable* table = api::table_for(language.code);
        ASSERT_NE(table, nullptr) << language.code;
        for (const std::string_view key : keys) {
            const auto found = table->find(std::string(key));
            EXPECT_TRUE(found != table->end() && !found->second.empty()) << language.code << ": " << key;
        }
    }
    // Drawn in Russian, every credit row is there under its own title.
    api::set_language("ru");
    open();
    harness_.frame(*app_);
    // Items are found by their English key, whatever language is drawn.
    for (const about::Credit& row : about::kCredits) EXPECT_TRUE(harness_.shows(row.title)) << row.title;
}

// Draws only the About modal, with a link list of the test's choosing.
struct AboutWithLinks final : platform::Application {
    App* app = nullptr;
    // Only a view: the list must outlive the frames drawn from it.
    std::span<const about::Link> links;
    void logic(platform::Shell&) override {}
    void ui(platform::Shell& shell) override { about::show(app->about_open, shell, links); }
};

TEST_F(AboutTest, LinksAndTheirHintShowOnlyWhenTheBuildHasAddresses) {
    // A list of its own with every link set, so the test doesn't depend on the build's addresses
    // and never has to skip.
    constexpr std::array<about::Link, 4> kAll{{
        {"Licence", "https://licence.invalid/", "", true},
        {"Privacy and Terms", "https://legal.invalid/", "", true},
        {"Contact", "mailto:contact@maker.invalid", "contact@maker.invalid", true},
        {"Website", "https://maker.invalid", "maker.invalid", true},
    }};
    struct Drawn {
        float credits_top = 0;
        float hint_room = 0;  // from the credits' bottom to Close's top
    };
    const auto draw = [&](std::span<const about::Link> links, bool shown) {
        AboutWithLinks modal;
        modal.app = app_.get();
        modal.links = links;
        app_->about_open = true;
        harness_.frames(modal, 3);
        // Goes through the full list even when none is passed, so that each caption is proved
        // absent.
        for (const about::Link& link : kAll) EXPECT_EQ(harness_.shows(link.caption), shown) << link.caption;
        EXPECT_EQ(harness_.shows("The links open in your browser."), shown);
        const auto* credits = harness_.find("Credits list");
        const auto* close = harness_.find("Close");
        const auto* frame = harness_.find("About");
        EXPECT_TRUE(credits && close && frame);
        // ASSERT can't be used in a lambda that returns a value, so a missing item is reported
        // above and left here before it is dereferenced.
        if (!credits || !close || !frame) return Drawn{};
        // Both are distances within the modal, so they hold wherever a change of height moves it.
        return Drawn{credits->min.y - frame->min.y, close->min.y - credits->max.y};
    };
    const Drawn with = draw(kAll, true);
    const Drawn without = draw({}, false);
    // No empty room where the links and their hint would be.
    EXPECT_GT(with.credits_top - without.credits_top, 12);
    // If the space were kept without links, both differences would be near 0 and fail the 12-pixel
    // bound.
    EXPECT_GT(with.hint_room - without.hint_room, 12);
}

}  // namespace
}  // namespace vesk::ui
