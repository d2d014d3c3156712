// The profile listing read on a worker: the window draws before it ends, the list it gives is complete, and
// re-reads and saves during it lose nothing.
#include "ui/listing_read.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/bundle.h"
#include "profiles_fixture.h"
#include "ui/import_ui.h"
#include "ui/saving.h"

namespace vesk::ui::testing {
namespace {

// Holds every listing worker before it reads file `at`, until released.
struct Gate {
    std::size_t at = 1;
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;

    void arrive(std::size_t done) {
        if (done != at) return;
        std::unique_lock<std::mutex> held(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(held, [&] { return released; });
    }
    /// Waits until `count` workers in all are held.
    void wait_for_workers(int count) {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return waiting >= count; });
    }
    void release() {
        const std::lock_guard<std::mutex> held(lock);
        released = true;
        changed.notify_all();
    }
};

class ListingReadTest : public ProfilesFixture {
  protected:
    void TearDown() override {
        gate_->release();
        app_.reset();
        listing_read::set_tuning({});
    }

    /// Stores the profiles, then opens the application again with its listing read on a worker that the
    /// gate holds.
    void open_held(const std::vector<std::string>& names, std::vector<std::string> args = {}) {
        open(names);
        after_store_ready();
        listing_read::set_tuning({0, [gate = gate_](std::size_t done) { gate->arrive(done); }});
        open({}, std::move(args));
    }
    virtual void after_store_ready() {}

    /// Waits for the listing's answer and draws the frame that takes it.
    void finish_listing() {
        gate_->release();
        while (app_->listing_read) {
            app_->listing_read->wait();
            harness_.frame(*app_);
        }
    }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(ListingReadTest, TheFirstFrameDrawsBeforeTheListingEndsThenTheListArrivesWhole) {
    open_held({"Charlie", "Alpha", "Bravo"}, {"--screen", "profiles"});
    gate_->wait_for_workers(1);
    harness_.frame(*app_);

    ASSERT_TRUE(app_->listing_read);
    EXPECT_TRUE(harness_.shows("Profiles pop-up"));
    EXPECT_TRUE(harness_.shows("Reading profiles… 1 / 3"));
    EXPECT_TRUE(app_->listing.profiles.empty());
    // The header tells the files being read, not the none read yet.
    EXPECT_TRUE(
        harness_.shows("3 profile files in this folder, being read. Click a name to load it on Set."));
    EXPECT_FALSE(harness_.shows(
        "0 profiles in this folder; Set lists the ticked ones (0). Click a name to load it on Set."));

    finish_listing();
    harness_.frame(*app_);
    EXPECT_TRUE(harness_.shows(
        "3 profiles in this folder; Set lists the ticked ones (3). Click a name to load it on Set."));
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "bravo.xlsx", "charlie.xlsx"}));
    EXPECT_FALSE(harness_.shows("Reading profiles… 1 / 3"));
    // Nothing was in use: the first listed profile goes onto Set once the list is there.
    EXPECT_EQ(app_->form.name, "Alpha");
    EXPECT_EQ(app_->shown_id, api::ProfileId("alpha.xlsx"));
}

TEST_F(ListingReadTest, TheStorageFolderLinkShowsTheReadingUntilTheFirstListingAnswers) {
    open_held({"Charlie", "Alpha", "Bravo"}, {"--screen", "storage"});
    gate_->wait_for_workers(1);
    harness_.frame(*app_);

    // No count yet: the link tells how far the reading is instead of "0 profiles".
    EXPECT_TRUE(harness_.shows("Reading profiles… 1 / 3  \u203a"));
    EXPECT_FALSE(harness_.shows("In this folder: 0 profiles  \u203a"));

    finish_listing();
    harness_.frame(*app_);
    EXPECT_TRUE(harness_.shows("In this folder: 3 profiles  \u203a"));
    EXPECT_FALSE(harness_.shows("Reading profiles… 1 / 3  \u203a"));
}

// Export asked for while the first listing is read (nothing listed yet) waits for the listing, with its
// progress where the zip buttons were, then writes every profile of the folder.
TEST_F(ListingReadTest, ExportDuringTheFirstListingWaitsForItAndWritesTheWholeFolder) {
    open_held({"Charlie", "Alpha", "Bravo"}, {"--screen", "storage"});
    gate_->wait_for_workers(1);
    harness_.frame(*app_);
    ASSERT_TRUE(app_->listing.profiles.empty());

    const std::filesystem::path zip = home_ / "out.zip";
    harness_.shell.dialogs.answers.push_back(std::optional<std::filesystem::path>(zip));
    app_->export_zip(harness_.shell);
    harness_.frames(*app_, 2);
    EXPECT_NE(status(), "No profiles to export.");
    EXPECT_TRUE(harness_.shows("Cancel export"));
    EXPECT_TRUE(harness_.shows("Reading profiles… 1 / 3")) << "the export card tells the listing's progress";
    EXPECT_FALSE(std::filesystem::exists(zip));

    finish_listing();
    ASSERT_TRUE(app_->import.zip_write);
    app_->import.zip_write->answer.wait();
    harness_.frame(*app_);
    EXPECT_EQ(status(), fmt::format("Exported 3 profiles to {}.", zip.string()));
    std::ifstream in(zip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto back = api::bundle::read_zip(api::Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->profiles.size(), 3u);

    // Cancelled while it waits, nothing is written.
    std::filesystem::remove(zip);
    auto again = std::make_shared<Gate>();
    listing_read::set_tuning({0, [again](std::size_t done) { again->arrive(done); }});
    app_->reload();
    again->wait_for_workers(1);
    harness_.shell.dialogs.answers.push_back(std::optional<std::filesystem::path>(zip));
    app_->export_zip(harness_.shell);
    harness_.frames(*app_, 2);
    ASSERT_TRUE(app_->import.export_waiting);
    import_ui::cancel_zip_write(app_->import, *app_, *app_);
    EXPECT_EQ(status(), "The .zip export was cancelled.");
    again->release();
    while (app_->listing_read) {
        app_->listing_read->wait();
        harness_.frame(*app_);
    }
    harness_.frame(*app_);
    EXPECT_FALSE(app_->import.zip_write);
    EXPECT_FALSE(std::filesystem::exists(zip));
}

class InUseListingTest : public ListingReadTest {
  protected:
    void after_store_ready() override {
        ASSERT_TRUE(store().set_active(api::ProfileId("bravo.xlsx")).has_value());
    }
};

TEST_F(InUseListingTest, TheProfileInUseIsOnSetWhileTheOthersAreRead) {
    open_held({"Alpha", "Bravo", "Charlie"});
    gate_->wait_for_workers(1);
    harness_.frame(*app_);

    ASSERT_TRUE(app_->listing_read);
    EXPECT_EQ(app_->form.name, "Bravo");
    EXPECT_EQ(app_->shown_id, api::ProfileId("bravo.xlsx"));
    EXPECT_TRUE(app_->shown_file_as_read());

    finish_listing();
    EXPECT_EQ(listed().size(), 3u);
    EXPECT_EQ(app_->form.name, "Bravo");
    EXPECT_EQ(app_->in_use, api::ProfileId("bravo.xlsx"));
}

TEST_F(ListingReadTest, AReReadDuringAListingGivesTheFolderAsItIsThen) {
    open_held({"Alpha", "Bravo", "Charlie"});
    gate_->wait_for_workers(1);
    ASSERT_TRUE(store().delete_profile(api::ProfileId("bravo.xlsx")).has_value());
    ASSERT_TRUE(store().save_new(profile_named("Delta")).has_value());
    app_->reload();
    // The first listing is given up; the second one is held too.
    gate_->wait_for_workers(2);

    finish_listing();
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "charlie.xlsx", "delta.xlsx"}));
    // The given-up listing, answering late, changes nothing.
    harness_.frames(*app_, 2);
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "charlie.xlsx", "delta.xlsx"}));
}

TEST_F(ListingReadTest, AProfileSavedDuringAListingIsListedAndStaysSavable) {
    open_held({"Alpha", "Bravo", "Charlie"});
    gate_->wait_for_workers(1);
    harness_.frame(*app_);

    api::ProfileForm form = api::ProfileForm::from_profile_in(profile_named("Echo"), app_->current_units());
    app_->take_form(std::move(form));
    app_->shown_id.reset();
    app_->save_form();
    EXPECT_EQ(app_->status.value_or(""), "Saved Echo.");
    EXPECT_EQ(app_->shown_id, api::ProfileId("echo.xlsx"));
    // Saved under a listing that still holds the folder as it was: the next Save doesn't take the file for
    // one another program changed.
    EXPECT_TRUE(app_->shown_file_as_read());

    finish_listing();
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "bravo.xlsx", "charlie.xlsx", "echo.xlsx"}));
    EXPECT_EQ(app_->form.name, "Echo");
    EXPECT_TRUE(app_->shown_file_as_read());
}

TEST_F(ListingReadTest, ClosingTheWindowDuringAListingStopsItsWorker) {
    open_held({"Alpha", "Bravo", "Charlie"});
    gate_->wait_for_workers(1);
    harness_.frame(*app_);
    ASSERT_TRUE(app_->listing_read);

    // The window goes once the held worker has stopped; it reads no file after the one it was held at.
    std::thread closing([&] { app_.reset(); });
    gate_->release();
    closing.join();
    EXPECT_FALSE(app_);
}

TEST(ListingProgressText, GroupsThousands) {
    api::set_language("en");
    EXPECT_EQ(listing_read::progress_text(1200, 5000), "Reading profiles… 1,200 / 5,000");
    EXPECT_EQ(listing_read::progress_text(0, 12), "Reading profiles… 0 / 12");
    // While the worker still counts the folder's files.
    EXPECT_EQ(listing_read::progress_text(0, 0), "Reading profiles… 0 / …");
    EXPECT_EQ(listing_read::progress_text(1'234'567, 1'234'567), "Reading profiles… 1,234,567 / 1,234,567");
}

}  // namespace
}  // namespace vesk::ui::testing
