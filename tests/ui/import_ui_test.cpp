// The import section: profile files read at once, conversions through a local stand-in of the conversion
// service, the review and its saving, and the zip export and import.
#include "ui/import_ui.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "api/bundle.h"
#include "profiles_fixture.h"
#include "tests/api/import/service.h"
#include "tests/api/xlsx_fixtures.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using api::import::Conversion;

// Holds a worker at one call of its hook until the test lets it go. The hook's last owner is the worker, so
// the end of `ended` says the worker has ended.
struct Hold {
    // Fires once: a second arrive() on the same Hold would throw from set_value(), so a hook calls
    // it for a single count, and a new hold needs a new object. The test takes the future of
    // `reached` before it starts the worker and drops its own pointer.
    std::promise<void> reached;
    std::promise<void> release;
    // Must stay declared below `release`: members are initialised in the order they are declared,
    // and the constructor takes this future from that promise.
    std::shared_future<void> released;
    Hold() : released(release.get_future().share()) {}
    // Runs on the worker. It reports first and blocks second, so once the test has seen `reached`
    // the worker stands still and the progress counts can be checked without a race.
    void arrive() {
        reached.set_value();
        released.wait();
    }
};
using testing::profile_named;

// Sets the largest file size still read inside start_file(). The limit itself counts as small:
// with 100, a file of 100 bytes is read at once and one of 101 goes to the worker; with 0, every
// file that has content goes there.
import_ui::Tuning reading_at_once(std::size_t bytes) {
    import_ui::Tuning tuning;
    tuning.read_at_once = bytes;
    return tuning;
}

// Every save on the worker, which calls `before_save` before each profile.
import_ui::Tuning saving_on_worker(std::function<void(std::size_t)> before_save) {
    import_ui::Tuning tuning;
    // A limit of zero leaves no number of ticked profiles small enough to be saved inside the
    // call, so even two go to the worker.
    tuning.save_at_once = 0;
    tuning.before_save = std::move(before_save);
    return tuning;
}

constexpr const char* kKeyId = "kwt_desktop_0123456789ab";
constexpr const char* kSecret = "a-signing-secret-of-the-local-stand-in-service!!";

// Gives the profiles as the text of a JSON array, ready to be placed in a scripted answer. The
// ordered type keeps the fields in the order to_json_value() added them, and no profiles give
// "[]".
std::string json_of(const std::vector<api::Profile>& profiles) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& p : profiles) list.push_back(p.to_json_value());
    return list.dump();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// code under test can open it on the next line. Older content is cut off, which lets a test reuse
// a name.
void write(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that can't be opened reads as an empty string, the same as an empty file, so a test that
// cares about the difference has to ask fs::exists() as well.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file of `size` bytes that takes no room on disk.
void sparse(const fs::path& path, std::uintmax_t size) {
    write(path, "");
    // resize_file() works on a file that exists, which is why an empty one is written first. The
    // added length reads back as zero bytes.
    fs::resize_file(path, size);
}

// Starts each test with the profiles Alpha and Bravo stored and the Profiles pop-up open. Work on
// other threads is followed through the wait_for_ helpers: each blocks on the job's future and
// then draws one frame, because the app takes an answer while it draws. Files to import or export
// live in `files_`, apart from the profiles folder.
class ImportUiTest : public testing::ProfilesFixture {
  protected:
    void SetUp() override {
        ProfilesFixture::SetUp();
        // These two names are taken from the start, so a later import of Alpha or Bravo must be
        // given another name, such as "Alpha (2)" in alpha-2.xlsx.
        open({"Alpha", "Bravo"});
        app_->popup = Popup::Profiles;
    }
    void TearDown() override {
        // The tuning belongs to no app object and the variables to the whole process, so both
        // would reach into the next test, hooks included, if they weren't put back here.
        import_ui::set_tuning({});
        ::unsetenv("KWT_CONVERT_URL");
        ::unsetenv("KWT_CONVERT_KEY_FILE");
        ProfilesFixture::TearDown();
    }

    /// Points the conversion client at the stand-in service.
    void use_service(const test::ConvertService& service) {
        // An ASSERT that fails in this helper ends the helper and not the test that called it; the
        // test runs on with the failure recorded. The same holds for the wait helpers below.
        const fs::path key = files_.path() / "key.txt";
        write(key, fmt::format("KEY_ID={}\nSECRET={}\n", kKeyId, kSecret));
        ASSERT_EQ(::setenv("KWT_CONVERT_URL", service.base().c_str(), 1), 0);
        // setenv() copies its strings, so the local path may go out of scope after this.
        ASSERT_EQ(::setenv("KWT_CONVERT_KEY_FILE", key.c_str(), 1), 0);
    }

    /// Waits for the running conversion's answer (not for a time), then draws a frame of the pop-up.
    void wait_for_conversion() {
        // The pointer leads into the state variant. The frame below replaces that state when it
        // takes the answer, so the pointer mustn't be used after it.
        auto* reading = std::get_if<ImportReading>(&app_->import.state);
        ASSERT_NE(reading, nullptr);
        // wait() leaves the answer in the future; the frame is what takes it out, on the thread
        // that draws.
        reading->result.wait();
        harness_.frame(*app_);
    }

    /// Waits for the running zip read's answer (not for a time); the next frame takes it.
    void wait_for_zip() {
        ASSERT_TRUE(app_->import.zip_read);
        app_->import.zip_read->answer.wait();
        harness_.frame(*app_);
        EXPECT_FALSE(app_->import.zip_read);
    }

    /// Waits for the running export's answer, if any (not for a time); the next frame takes it.
    void wait_for_export() {
        // An export can end without a job to wait for, so a missing one is no failure here, unlike
        // in the other wait helpers. The caller's check of the status tells which outcome it was.
        if (!app_->import.zip_write) return;
        app_->import.zip_write->answer.wait();
        harness_.frame(*app_);
        EXPECT_FALSE(app_->import.zip_write);
    }

    /// Waits for the running file read's answer (not for a time); the next frame takes it.
    void wait_for_file() {
        ASSERT_TRUE(app_->import.file_read);
        app_->import.file_read->answer.wait();
        harness_.frame(*app_);
        EXPECT_FALSE(app_->import.file_read);
    }

    /// Waits for the running review save's answer (not for a time); the next frame takes it.
    void wait_for_save() {
        // The save keeps its job one level down, in `review_save->job`. The frame that takes the
        // answer also puts what wasn't saved back into the review or, when nothing is left, sets
        // the state to idle.
        ASSERT_TRUE(app_->import.review_save);
        app_->import.review_save->job.answer.wait();
        harness_.frame(*app_);
        EXPECT_FALSE(app_->import.review_save);
    }

    // The reference points into the import state and holds until that state is replaced, so fetch
    // it again after a save or another import. ASSERT can't be used in a function that returns a
    // value; the static empty review keeps a failed test from reading through a null pointer.
    ImportReview& review() {
        auto* review = std::get_if<ImportReview>(&app_->import.state);
        EXPECT_NE(review, nullptr);
        static ImportReview none;
        return review != nullptr ? *review : none;
    }

    // Builds the path and creates nothing, so it also serves for names that are meant to be
    // missing.
    fs::path file(const std::string& name) const { return files_.path() / name; }

    ::vesk::test::TempDir files_;
};

TEST_F(ImportUiTest, AProfileFileIsReviewedAtOnceWithoutTheService) {
    // No service is configured: reaching it would fail with a status message.
    ::setenv("KWT_CONVERT_URL", "http://127.0.0.1:9", 1);
    // The upper-case ending is deliberate: a profile file must be recognised whatever the case of
    // its extension.
    write(file("Load.JSON"), profile_named("Json load").to_json_value().dump());
    // No wait and no frame comes before the checks: under the default tuning a file this small is
    // read inside the call, and the review stands when it returns.
    import_ui::start_file(app_->import, *app_, *app_, file("Load.JSON"));
    EXPECT_EQ(status(), "");
    ImportReview& got = review();
    EXPECT_EQ(got.file_name, "Load.JSON");
    ASSERT_EQ(got.conversion.profiles.size(), 1u);
    EXPECT_EQ(got.conversion.profiles[0], profile_named("Json load"));
    EXPECT_EQ(got.conversion.document_summary, "A VeskBallistic profile file");
    // Each profile that was found starts out ticked, with one tick for each profile at the same
    // index.
    EXPECT_EQ(got.ticks, std::vector<bool>{true});

    harness_.frame(*app_);
    EXPECT_TRUE(harness_.shows("Save selected"));
    EXPECT_TRUE(harness_.shows("Import 1"));
}

TEST_F(ImportUiTest, ConvertedProfilesAreReviewedAndSavedUnderFreeNames) {
    test::ConvertService service(kKeyId, kSecret);
    use_service(service);
    // The doubled braces are literal braces to fmt; the single pair after "profiles" takes the
    // array from json_of().
    const std::string answer = fmt::format(
        R"({{"status":"done","profiles":{},"warnings":["Check the twist"],"document_summary":"Maker sheet"}})",
        json_of({profile_named("Alpha", 3), profile_named("Echo", 4)}));
    // The first reply answers the upload with a job id, the list answers the status requests in
    // turn. With "running" before the final answer the client has to ask a second time before it
    // gets the profiles.
    service.script({200, R"({"job_id":"job-7"})"}, {{200, R"({"status":"running"})"}, {200, answer}});
    write(file("loads.pdf"), "%PDF-1.4 load data");

    import_ui::start_file(app_->import, *app_, *app_, file("loads.pdf"));
    EXPECT_EQ(status(), "Sending loads.pdf to the conversion server…");
    ASSERT_TRUE(std::holds_alternative<ImportReading>(app_->import.state));
    harness_.frame(*app_);
    EXPECT_TRUE(harness_.shows("Import"));  // the card with the spinner
    wait_for_conversion();
    EXPECT_EQ(status(), "Found 2 profiles in loads.pdf. Check them, then save.");
    ASSERT_EQ(service.uploads().size(), 1u);
    EXPECT_EQ(service.uploads()[0].file_name, "loads.pdf");
    EXPECT_EQ(service.uploads()[0].content, "%PDF-1.4 load data");
    EXPECT_TRUE(service.bad_requests().empty());
    EXPECT_EQ(review().ticks, (std::vector<bool>{true, true}));

    harness_.frame(*app_);
    ASSERT_TRUE(press("Save selected"));
    EXPECT_FALSE(app_->status_is_error) << status();
    // Alpha is already stored, so the imported one takes the next free name and the stored one
    // isn't overwritten. Echo is free and keeps its name.
    EXPECT_EQ(status(), "Saved Alpha (2), Echo.");
    EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));
    // The order isn't that of the file names' bytes, in which "alpha-2.xlsx" would come before
    // "alpha.xlsx" because '-' is below '.'.
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "alpha-2.xlsx", "bravo.xlsx", "echo.xlsx"}));
}

TEST_F(ImportUiTest, ServiceAnswersThatEndTheImport) {
    struct Case {
        const char* name;
        test::Reply job;
        std::string status;
        // Whether the answer ends in a review. The loop also expects the error flag to be the
        // opposite: no review means the status is an error.
        bool review;
    };
    // The third case has no whole profile but one partial, and that alone is enough for a review,
    // so the user can see what was found. With neither, as in the second case, the import ends
    // with an error that quotes the summary.
    const std::vector<Case> cases = {
        {"rejected",
         {200, R"({"status":"failed","error":"unreadable","message":"The photo is too dark."})"},
         "dark.jpg: The photo is too dark.",
         false},
        {"nothing",
         {200, R"({"status":"done","document_summary":"A menu"})"},
         "nothing.jpg: no usable profile in the file (A menu)",
         false},
        {"only partial",
         {200, R"({"status":"done","partial_profiles":[{"name":"Half","missing":["bc"]}]})"},
         "Found 0 profiles in only partial.jpg. Check them, then save.",
         true},
    };
    test::ConvertService service(kKeyId, kSecret);
    use_service(service);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.script({200, R"({"job_id":"j"})"}, {c.job});
        // The file name is chosen by case because the expected status quotes it: "rejected"
        // uploads dark.jpg. The comparison goes through std::string, since comparing two `const
        // char*` would compare addresses.
        const std::string name = std::string(c.name == std::string("rejected")  ? "dark"
                                             : c.name == std::string("nothing") ? "nothing"
                                                                                : "only partial") +
                                 ".jpg";
        write(file(name), "jpeg");
        import_ui::start_file(app_->import, *app_, *app_, file(name));
        wait_for_conversion();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(app_->status_is_error, !c.review);
        EXPECT_EQ(std::holds_alternative<ImportReview>(app_->import.state), c.review);
        if (c.review) {
            // No rows: "Save selected" can't be used, only "Discard" leads on.
            harness_.frame(*app_);
            // press() reports that the button was found and clicked, not that it did anything; the
            // check that the review is still there shows the click had no effect.
            ASSERT_TRUE(press("Save selected"));
            EXPECT_TRUE(std::holds_alternative<ImportReview>(app_->import.state));
            ASSERT_TRUE(press("Discard"));
            EXPECT_EQ(status(), "Import discarded.");
            EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));
        }
    }
}

TEST_F(ImportUiTest, AFinishedConversionWaitsWhileThePopUpIsClosed) {
    test::ConvertService service(kKeyId, kSecret);
    use_service(service);
    service.script(
        {200, R"({"job_id":"j"})"},
        {{200, fmt::format(R"({{"status":"done","profiles":{}}})", json_of({profile_named("Foxtrot")}))}});
    write(file("box.png"), "png");
    import_ui::start_file(app_->import, *app_, *app_, file("box.png"));
    // The answer is taken by drawing the import section, and with no pop-up open nothing draws it.
    // The future must therefore keep the answer until the pop-up is open again.
    app_->popup = Popup::None;
    std::get<ImportReading>(app_->import.state).result.wait();
    // The answer is ready before these frames are drawn, so a state still at ImportReading shows
    // it was left alone and not merely late.
    harness_.frames(*app_, 2);
    EXPECT_TRUE(std::holds_alternative<ImportReading>(app_->import.state));
    EXPECT_EQ(status(), "Sending box.png to the conversion server…");

    app_->popup = Popup::Profiles;
    harness_.frame(*app_);
    EXPECT_EQ(status(), "Found 1 profile in box.png. Check them, then save.");
    EXPECT_EQ(review().conversion.profiles.at(0).name, "Foxtrot");
}

TEST_F(ImportUiTest, WhileReadingThePopUpAsksForARepaintAndABrokenWorkerIsReported) {
    // The test holds the promise itself, so there is no thread and no service, and it decides
    // whether the answer is pending, given or lost.
    std::promise<std::expected<Conversion, api::import::ImportError>> promise;
    app_->import.state = ImportReading{promise.get_future(), "scan.pdf"};
    // Cleared so that the last entry checked below comes from this frame and not from an earlier
    // one.
    harness_.shell.timed_repaints.clear();
    harness_.frame(*app_);
    ASSERT_FALSE(harness_.shell.timed_repaints.empty());
    EXPECT_EQ(harness_.shell.timed_repaints.back(), std::chrono::milliseconds(300));
    EXPECT_TRUE(harness_.shows("Reading scan.pdf… this can take a minute."));

    { auto gone = std::move(promise); }  // the worker ends without an answer
    // Destroying a promise that was never set makes its future ready with a broken_promise error.
    // The frame finds the future ready, and the exception from get() has to end as a status and an
    // idle import, not leave the drawing code.
    harness_.frame(*app_);
    EXPECT_EQ(status(), "The import stopped unexpectedly.");
    EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));
}

TEST_F(ImportUiTest, SizesAreAskedBeforeAnythingIsRead) {
    test::ConvertService service(kKeyId, kSecret);
    use_service(service);
    // One job is scripted for the whole test. Each refusal further down must happen before a
    // request is made, which the last check confirms: still one upload.
    service.script({200, R"({"job_id":"j"})"}, {{200, R"({"status":"failed","message":"no"})"}});

    // Exactly the limit is sent.
    write(file("exact.csv"), std::string(api::import::kMaxUploadBytes, 'x'));
    import_ui::start_file(app_->import, *app_, *app_, file("exact.csv"));
    wait_for_conversion();
    ASSERT_EQ(service.uploads().size(), 1u);
    EXPECT_EQ(service.uploads()[0].content.size(), api::import::kMaxUploadBytes);

    // One byte more is refused without a request; a huge file is refused by its size, never read whole.
    sparse(file("over.csv"), api::import::kMaxUploadBytes + 1);
    // 64 << 30 is 68,719,476,736 bytes, or 64 GiB. The shift needs the wide type, as the result
    // doesn't fit in a 32-bit int.
    sparse(file("huge.csv"), std::uintmax_t{64} << 30);
    for (const char* name : {"over.csv", "huge.csv"}) {
        // Put back to idle before each file, so that the idle state checked after the call belongs
        // to this refusal.
        app_->import.state = ImportIdle{};
        import_ui::start_file(app_->import, *app_, *app_, file(name));
        EXPECT_EQ(status(), fmt::format("{} is larger than 10 MB.", name));
        EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));
    }
    // A huge zip likewise.
    sparse(file("huge.zip"), std::uintmax_t{64} << 30);
    // The answer must be queued before start_zip(), which asks for the file during the call. An
    // empty queue counts as a cancelled dialog, and other tests rely on that.
    harness_.shell.dialogs.answers.push_back(std::optional<fs::path>(file("huge.zip")));
    import_ui::start_zip(app_->import, *app_, *app_, harness_.shell);
    wait_for_zip();
    EXPECT_EQ(status(), "Can't read huge.zip: the .zip is over 50 MB");

    // A pipe is refused rather than waited on; a missing file gives the system's text.
    ASSERT_EQ(::mkfifo(file("pipe.csv").c_str(), 0600), 0);
    // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here.
    // The kind of file has to be found out first, or this call would hang the window.
    import_ui::start_file(app_->import, *app_, *app_, file("pipe.csv"));
    EXPECT_EQ(status(), "Can't read pipe.csv: not a regular file");
    import_ui::start_file(app_->import, *app_, *app_, file("missing.csv"));
    EXPECT_EQ(status(), "Can't read missing.csv: No such file or directory");
    // Still the one upload of exact.csv: none of the refused files reached the service.
    EXPECT_EQ(service.uploads().size(), 1u);
}

TEST_F(ImportUiTest, TheImportButtonAsksForAFileAndNeedsAStore) {
    harness_.frame(*app_);
    // No answer is queued for the dialog, so it returns as if cancelled; the question itself is
    // recorded in `asked` and can be inspected.
    ASSERT_TRUE(press("⇪ Import from file…"));
    ASSERT_EQ(harness_.shell.dialogs.asked.size(), 1u);
    const auto& asked = harness_.shell.dialogs.asked[0];
    EXPECT_EQ(asked.title, "Import load data");
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].name, "Photos, PDF, spreadsheets, documents");
    EXPECT_EQ(asked.filters[0].extensions.size(), 17u);
    EXPECT_EQ(asked.filters[1].name, "All files");
    EXPECT_TRUE(asked.filters[1].extensions.empty());
    EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));  // cancelled

    app_->session.store.reset();
    harness_.frame(*app_);
    // Without a store there is nowhere to save, so the button can still be clicked but mustn't
    // open a dialog. The count of dialogs stays at one.
    ASSERT_TRUE(press("⇪ Import from file…"));
    EXPECT_EQ(harness_.shell.dialogs.asked.size(), 1u);
}

TEST_F(ImportUiTest, SaveSelectedKeepsWhatWasNotSaved) {
    Conversion conversion;
    conversion.profiles = {profile_named("Golf"), profile_named("Hotel"), profile_named("India"),
                           profile_named("Juliet")};
    conversion.warnings = {"Check the twist"};
    // Ticks and profiles are matched by index, so the third tick leaves India out of the save.
    app_->import.state = ImportReview{"sheet.xlsx", conversion, {true, true, false, true}};

    // No store: nothing is lost, the review stays.
    auto held = std::move(app_->session.store);
    import_ui::save_selected(app_->import, *app_, *app_);
    EXPECT_EQ(status(), "No profiles folder: choose one on Storage.");
    EXPECT_EQ(review().conversion.profiles.size(), 4u);

    // The store refuses Hotel part way: Golf and Juliet are stored, Hotel and the unticked India stay.
    auto memory = std::make_unique<api::MemoryStore>();
    // The hook is asked before a store operation: an error makes the operation fail, nullopt lets
    // it go on. It is set before the store moves into the app, while the test still has the
    // concrete type.
    memory->fault = [](std::string_view op, api::Area,
                       std::string_view name) -> std::optional<api::StoreError> {
        // The store is asked by file name, not profile name, so Hotel is caught as "hotel.xlsx".
        // One failure mustn't stop the save: Juliet comes after it and is still stored.
        if (op == "write_profile" && name == "hotel.xlsx") return api::StoreError::io("disk full");
        return std::nullopt;
    };
    app_->session.store = std::move(memory);
    // No wait is needed: under the default tuning three ticked profiles are few enough to be saved
    // inside the call.
    import_ui::save_selected(app_->import, *app_, *app_);
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(status(), "Saved Golf, Juliet. Not saved: Hotel: storage error: disk full");
    // The listing must have been read again from the new store. That store started empty, so the
    // fixture's Alpha and Bravo aren't in it.
    std::vector<std::string> names;
    for (const auto& entry : app_->listing.profiles) names.push_back(entry.profile.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Golf", "Juliet"}));
    ImportReview& left = review();
    ASSERT_EQ(left.conversion.profiles.size(), 2u);
    EXPECT_EQ(left.conversion.profiles[0].name, "Hotel");
    EXPECT_EQ(left.conversion.profiles[1].name, "India");
    // The ticks shrink together with the profiles: {true, true, false, true} without the stored
    // first and fourth leaves {true, false}, and a retry would try Hotel again but not India.
    EXPECT_EQ(left.ticks, (std::vector<bool>{true, false}));
    EXPECT_EQ(left.conversion.warnings, std::vector<std::string>{"Check the twist"});

    // Nothing stored at all: the failures alone.
    left.ticks = {true, false};
    // Hotel is the one ticked profile and is refused again, so the status has no "Saved" part and
    // the review keeps both.
    import_ui::save_selected(app_->import, *app_, *app_);
    EXPECT_EQ(status(), "Not saved: Hotel: storage error: disk full");
    EXPECT_EQ(review().conversion.profiles.size(), 2u);
    app_->session.store = std::move(held);
}

// A folder of more profiles than one zip takes back in is exported in parts beside the name picked, each of
// which imports, and the status says so; the profiles come back whole and in order.
TEST_F(ImportUiTest, MoreProfilesThanOneZipTakesAreExportedInPartsThatEachImport) {
    // Together with Alpha and Bravo from the fixture these make five.
    for (const char* name : {"Charlie", "Delta", "Echo"})
        ASSERT_TRUE(app_->session.store->save(profile_named(name)));
    // The profiles went straight to the store, behind the app's back. The export works from the
    // listing, so that has to be read again first.
    app_->reload();
    ASSERT_EQ(app_->listing.profiles.size(), 5u);
    import_ui::Tuning two_a_zip;
    // Five profiles at two to a zip give parts of 2, 2 and 1, hence "3 parts" below.
    two_a_zip.zip_limits.max_entries = 2;
    import_ui::set_tuning(two_a_zip);
    const fs::path zip = file("backup.zip");
    harness_.shell.dialogs.answers.push_back(std::optional<fs::path>(zip));
    import_ui::export_zip(app_->import, *app_, *app_, harness_.shell);
    wait_for_export();
    EXPECT_FALSE(app_->status_is_error);
    EXPECT_EQ(status(), fmt::format("Exported 5 profiles in 3 parts, more than one .zip takes back in: "
                                    "backup (1 of 3).zip, backup (2 of 3).zip, backup (3 of 3).zip in {}. "
                                    "Import each part.",
                                    files_.path().string()));
    // The picked name serves as the stem for the part names; no file is left under the name
    // itself.
    EXPECT_FALSE(fs::exists(zip));
    std::vector<api::Profile> back;
    for (int k = 1; k <= 3; ++k) {
        const std::string bytes = read(file(fmt::format("backup ({} of 3).zip", k)));
        // The parts are read back under the same lowered limit, so a part of three profiles would
        // be refused here. That is what shows each part can be imported by itself.
        auto part = api::bundle::read_zip(api::Bytes(bytes.begin(), bytes.end()), two_a_zip.zip_limits);
        ASSERT_TRUE(part) << part.error();
        for (auto& found : part->profiles) back.push_back(std::move(found.profile));
    }
    ASSERT_EQ(back.size(), 5u);
    // Parts are read in the order of their numbers: indexes 0 and 1 come from the first, 2 and 3
    // from the second, 4 from the third. Comparing by index therefore checks the order as well as
    // the content.
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], app_->listing.profiles[i].profile);
}

TEST_F(ImportUiTest, ExportWritesEveryListedProfileAndNamesTheUnreadableOnes) {
    const fs::path zip = file("out.zip");
    // An older file under the same name makes this an overwrite, so the read below shows that the
    // new zip really took its place.
    write(zip, "an older export");
    harness_.shell.dialogs.answers.push_back(std::optional<fs::path>(zip));
    import_ui::export_zip(app_->import, *app_, *app_, harness_.shell);
    wait_for_export();
    EXPECT_EQ(status(), fmt::format("Exported 2 profiles to {}.", zip.string()));
    ASSERT_EQ(harness_.shell.dialogs.asked.size(), 1u);
    EXPECT_EQ(harness_.shell.dialogs.asked[0].title, "Export profiles");
    EXPECT_EQ(harness_.shell.dialogs.asked[0].suggested_name, "VeskBallistic profiles.zip");
    EXPECT_EQ(harness_.shell.dialogs.asked[0].filters.at(0).name, "Zip");
    const std::string bytes = read(zip);
    auto back = api::bundle::read_zip(api::Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->profiles.size(), 2u);
    EXPECT_EQ(back->profiles[0].profile, app_->listing.profiles[0].profile);
    EXPECT_EQ(back->profiles[1].profile, app_->listing.profiles[1].profile);
    // Written beside and renamed: no temporary file stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(files_.path()), fs::directory_iterator()), 1);

    // An unreadable profile file is named, not left out silently.
    write(profiles_folder() / "broken.xlsx", "not a workbook");
    app_->reload();
    harness_.shell.dialogs.answers.push_back(std::optional<fs::path>(zip));
    import_ui::export_zip(app_->import, *app_, *app_, harness_.shell);
    wait_for_export();
    // The zip was written, but the result counts as an error, because a user who relies on it as a
    // backup has to know that a profile is missing from it.
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(status(),
              fmt::format("Exported 2 profiles to {}. Left out, can't be read: broken.xlsx.", zip.string()));

    // A folder that isn't there: nothing written, the old file stays whole.
    const std::string before = read(zip);
    harness_.shell.dialogs.answers.push_back(std::optional<fs::path>(file("no such folder") / "x.zip"));
    import_ui::export_zip(app_->import, *app_, *app_, harness_.shell);
    wait_for_export();
    // Just the beginning is compared, as the rest is the reason for the failure; it is printed if
    // the check fails.
    EXPECT_TRUE(status().starts_with("Not exported: ")) << status();
    EXPECT_EQ(read(zip), before);

    // Cancelled: nothing.
    app_->status.reset();
    // The dialog queue is empty, so this is a cancel. The status was cleared before it, so any
    // message seen afterwards would come from this call.
    import_ui::export_zip(app_->import, *app_, *app_, harness_.shell);
    EXPECT_FALSE(app_->import.zip_write);
    EXPECT_EQ(status(), "");

    // Without profiles: no dialog at all.
    app_->listing = {};
    // The profile files are still in their folder; the emptied listing alone makes this "no
    // profiles". The question is settled before the dialog, so the count of dialogs must not move.
    const std::size_t asked = harness_.shell.dialogs.asked.size();
    import_ui::export_zip(app_->import, *app_, *app_, harness_.shell);
    EXPECT_EQ(status(), "No profiles to export.");
    EXPECT_EQ(harness_.shell.dialogs.asked.size(), asked);
}

TEST_F(ImportUiTest, AZipIsWrittenWhileTheWindowDrawsAndCancelLeavesTheOldFileWhole) {
    const fs::path zip = file("held.zip");
    write(zip, "an older export");

    // The worker is held before its second workbook until the test lets it go; the hook's last owner is
    // the worker, so the hook's end says the worker has ended.
    struct Gate {
        std::promise<void> reached;
        std::shared_future<void> released;
    };
    struct Ended {
        std::promise<void> done;
        // Runs when the last shared pointer to this object goes. The worker's copy of the hook is
        // meant to be that last owner, so the future taken from `done` becomes ready as the worker
        // lets go of its hook.
        ~Ended() { done.set_value(); }
    };
    // Both pointers come by value and are copied into the hook, so once this returns the caller
    // keeps alive no more than it holds itself. A caller that wants to see the worker end has to
    // move `ended` in.
    const auto held_export = [&](std::shared_ptr<Gate> gate, std::shared_ptr<Ended> ended) {
        import_ui::write_zip_file(
            app_->import, *app_, *app_, zip, [] {},
            [gate, ended](std::size_t done) {
                // The hook is given the number of workbooks already written, so 1 means the first
                // is done and the second hasn't begun.
                if (done == 1) {
                    gate->reached.set_value();
                    gate->released.wait();
                }
            });
    };

    auto gate = std::make_shared<Gate>();
    std::promise<void> release;
    gate->released = release.get_future().share();
    std::future<void> reached = gate->reached.get_future();
    auto ended = std::make_shared<Ended>();
    std::future<void> worker_ended = ended->done.get_future();
    app_->popup = Popup::Storage;
    harness_.frame(*app_);
    // Moved in, not copied: a pointer left here would keep Ended alive, and the wait for
    // `worker_ended` would never return.
    held_export(gate, std::move(ended));
    // From here until the release the worker stands still, so "1 / 2" can't change while the
    // frames are drawn.
    reached.wait();

    // Frames go on while the worker writes: the progress line stands where the zip buttons were.
    harness_.frames(*app_, 2);
    EXPECT_TRUE(harness_.shows("Writing held.zip… 1 / 2"));
    EXPECT_TRUE(harness_.shows("Cancel export"));
    EXPECT_FALSE(harness_.shows("\u21e9 Export .zip"));
    app_->popup = Popup::Profiles;
    harness_.frame(*app_);
    EXPECT_TRUE(harness_.shows("Writing held.zip… 1 / 2"));

    ASSERT_TRUE(press("Cancel export"));
    // Cancelling drops the job at once and mustn't wait for the worker, which is still held: the
    // release comes after this, so waiting here would block for good.
    EXPECT_FALSE(app_->import.zip_write);
    EXPECT_EQ(status(), "The .zip export was cancelled.");
    release.set_value();
    worker_ended.wait();
    // A frame drawn after the worker has ended is the moment at which a late answer would show;
    // the status and the old file must both be untouched.
    harness_.frame(*app_);
    EXPECT_EQ(status(), "The .zip export was cancelled.");
    EXPECT_EQ(read(zip), "an older export");

    // Let go at once, the same export writes the zip and says so when it answers.
    auto open_gate = std::make_shared<Gate>();
    std::promise<void> open_release;
    open_gate->released = open_release.get_future().share();
    // Released before the worker starts, so its wait returns straight away and the same hook runs
    // through without a stop.
    open_release.set_value();
    held_export(open_gate, std::make_shared<Ended>());
    wait_for_export();
    EXPECT_EQ(status(), fmt::format("Exported 2 profiles to {}.", zip.string()));
    const std::string bytes = read(zip);
    auto back = api::bundle::read_zip(api::Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->profiles.size(), 2u);
}

TEST_F(ImportUiTest, AZipGoesToTheReviewAndSavesUnderFreeNames) {
    std::vector<api::Profile> profiles = {profile_named("Bravo", 1), profile_named("Kilo", 2)};
    auto bytes = api::bundle::export_zip(profiles, api::DisplayUnits{});
    ASSERT_TRUE(bytes);
    std::string zip(bytes->begin(), bytes->end());
    // One more entry that isn't a workbook becomes a warning.
    const fs::path path = file("mine.zip");
    write(path, zip);
    // The import starts from Storage here, so that the switch to Profiles, where the review is
    // drawn, can be seen once the answer has been taken.
    app_->popup = Popup::Storage;
    harness_.shell.dialogs.answers.push_back(std::optional<fs::path>(path));
    import_ui::start_zip(app_->import, *app_, *app_, harness_.shell);
    EXPECT_EQ(harness_.shell.dialogs.asked.at(0).title, "Import profiles (.zip)");
    EXPECT_EQ(harness_.shell.dialogs.asked.at(0).filters.at(0).name, "Zip of profiles");
    wait_for_zip();
    EXPECT_EQ(app_->popup, Popup::Profiles);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(review().conversion.document_summary, "2 profiles in mine.zip");
    EXPECT_EQ(review().ticks, (std::vector<bool>{true, true}));

    harness_.frame(*app_);
    ASSERT_TRUE(press("Save selected"));
    EXPECT_EQ(status(), "Saved Bravo (2), Kilo.");
    // The imported Bravo lands in its own file with its data intact; a changed name is the price
    // of not overwriting the stored one.
    EXPECT_EQ(store().load(api::ProfileId("bravo-2.xlsx"))->bullet, profiles[0].bullet);
}

TEST_F(ImportUiTest, AZipIsReadWhileTheWindowDrawsAndCancelGivesTheReadUp) {
    auto bytes = api::bundle::export_zip(
        {profile_named("Kilo", 1), profile_named("Lima", 2), profile_named("Mike", 3)}, api::DisplayUnits{});
    ASSERT_TRUE(bytes);
    write(file("held.zip"), std::string(bytes->begin(), bytes->end()));

    // The worker is held before its second entry until the test lets it go; the hook's last owner is the
    // worker, so the hook's end says the worker has ended.
    struct Gate {
        std::promise<void> reached;
        std::shared_future<void> released;
        // Atomic because the worker counts up while the test may read. The final reading is made
        // after the worker has ended, so it is the full count.
        std::atomic<int> calls{0};
    };
    struct Ended {
        std::promise<void> done;
        ~Ended() { done.set_value(); }
    };
    auto gate = std::make_shared<Gate>();
    std::promise<void> release;
    gate->released = release.get_future().share();
    std::future<void> reached = gate->reached.get_future();
    auto ended = std::make_shared<Ended>();
    std::future<void> worker_ended = ended->done.get_future();

    app_->popup = Popup::Storage;
    harness_.frame(*app_);
    // A starting count: drawing may have asked for timed repaints before the read began, so the
    // later check looks for growth and not for a fixed number.
    const std::size_t timed = harness_.shell.timed_repaints.size();
    import_ui::read_zip_file(
        app_->import, *app_, *app_, file("held.zip"), [] {},
        [gate, ended](std::size_t done) {
            ++gate->calls;
            if (done == 1) {
                gate->reached.set_value();
                gate->released.wait();
            }
        });
    // Gives up the test's own share so that the hook holds the last one. Without this, Ended would
    // live on here and the wait for `worker_ended` below would hang.
    ended.reset();
    reached.wait();

    // Frames go on while the worker reads: the progress line stands where the zip buttons were, and the
    // window is asked to draw again so that it moves on.
    harness_.frames(*app_, 3);
    EXPECT_TRUE(harness_.shows("Reading held.zip… 1 / 3"));
    EXPECT_TRUE(harness_.shows("Cancel"));
    EXPECT_FALSE(harness_.shows("\u21ea Import .zip"));
    // Nobody moves the mouse while a zip is read, so unless the window asks for another frame the
    // progress line would stay at its first count.
    EXPECT_GT(harness_.shell.timed_repaints.size(), timed);
    EXPECT_TRUE(app_->import.zip_read);
    EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));
    // The Profiles pop-up shows it too.
    app_->popup = Popup::Profiles;
    harness_.frame(*app_);
    EXPECT_TRUE(harness_.shows("Reading held.zip… 1 / 3"));

    ASSERT_TRUE(press("Cancel"));
    // As with the export, the read is given up without waiting for its worker, which is still held
    // at this point.
    EXPECT_FALSE(app_->import.zip_read);
    EXPECT_EQ(status(), "The .zip import was cancelled.");

    // Let go, the worker stops at its next entry and its answer is lost.
    release.set_value();
    worker_ended.wait();
    // The hook ran with 0 and with 1 entries done, and the cancel is noticed before a third call.
    // A count of 3 would mean the worker had read on after the cancel.
    EXPECT_EQ(gate->calls, 2);
    harness_.frame(*app_);
    EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));
    EXPECT_EQ(status(), "The .zip import was cancelled.");
    EXPECT_FALSE(harness_.shows("Save selected"));

    // Unheld, the same zip goes to the review.
    app_->popup = Popup::Storage;
    // Called without a hook this time, so nothing holds the worker and the read runs to its end.
    import_ui::read_zip_file(app_->import, *app_, *app_, file("held.zip"), [] {});
    wait_for_zip();
    EXPECT_EQ(app_->popup, Popup::Profiles);
    EXPECT_EQ(review().conversion.document_summary, "3 profiles in held.zip");
}

TEST_F(ImportUiTest, ZipsWithoutProfiles) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> entries;
        // The beginning of the expected status. What follows the colon is the reader's own reason
        // for refusing the entry, which this test leaves open.
        std::string status;
    };
    const std::vector<Case> cases = {
        {{{"a.xlsx", "not a workbook"}, {"b.xlsx", "nor this"}}, "No profiles in z.zip (a.xlsx: "},
        {{{"readme.txt", "hello"}}, "No profiles in z.zip (readme.txt: "},
    };
    for (const auto& c : cases) {
        // Each case writes over the same z.zip, which is why the expected texts share that name.
        write(file("z.zip"), test::make_zip(c.entries));
        harness_.shell.dialogs.answers.push_back(std::optional<fs::path>(file("z.zip")));
        import_ui::start_zip(app_->import, *app_, *app_, harness_.shell);
        wait_for_zip();
        EXPECT_TRUE(status().starts_with(c.status)) << status();
        EXPECT_TRUE(app_->status_is_error);
        EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));
    }
    write(file("bad.zip"), "not a zip");
    harness_.shell.dialogs.answers.push_back(std::optional<fs::path>(file("bad.zip")));
    import_ui::start_zip(app_->import, *app_, *app_, harness_.shell);
    wait_for_zip();
    // A file that is no zip at all is told apart from a zip with nothing usable in it: "Can't
    // read" here, "No profiles in" above.
    EXPECT_TRUE(status().starts_with("Can't read bad.zip: not a .zip file")) << status();
}

TEST_F(ImportUiTest, ImportOnTheCommandLineOpensTheReview) {
    write(file("cli.json"), profile_named("Lima").to_json_value().dump());
    // Opens the app a second time with arguments, in place of the one from SetUp(). The file to
    // import outweighs "--screen storage": the Profiles pop-up opens, because the review is drawn
    // there.
    open({}, {"--screen", "storage", "--import", file("cli.json").string()});
    EXPECT_EQ(app_->popup, Popup::Profiles);
    EXPECT_EQ(review().conversion.profiles.at(0).name, "Lima");

    // Without a store the review can't be saved, and stays.
    app_->session.store.reset();
    harness_.frame(*app_);
    ASSERT_TRUE(press("Save selected"));
    EXPECT_EQ(status(), "No profiles folder: choose one on Storage.");
    // The review holds the one copy of what was imported, so a save that can't start must not
    // clear it; the user can choose a folder and try again.
    EXPECT_TRUE(std::holds_alternative<ImportReview>(app_->import.state));
}

TEST_F(ImportUiTest, ALargeProfileFileIsReadOnAWorkerAndCancelGivesItUp) {
    const std::string json = profile_named("Json load").to_json_value().dump();
    write(file("Load.json"), json);
    // At the limit the file is read at once, one byte under it on the worker.
    import_ui::set_tuning(reading_at_once(json.size()));
    import_ui::start_file(app_->import, *app_, *app_, file("Load.json"));
    // No job was left behind, which shows that the file was read inside the call; the next line
    // finds the review already there.
    EXPECT_FALSE(app_->import.file_read);
    EXPECT_EQ(review().conversion.profiles.at(0), profile_named("Json load"));
    // Cleared so that the later checks for an idle import can't be confused by the review from the
    // first read.
    app_->import.state = ImportIdle{};

    auto hold = std::make_shared<Hold>();
    std::future<void> reached = hold->reached.get_future();
    // One byte below the file's size puts the same file just over the limit, so both sides of the
    // boundary are tested with identical content.
    import_ui::Tuning held = reading_at_once(json.size() - 1);
    held.before_read = [hold] { hold->arrive(); };
    import_ui::set_tuning(held);
    import_ui::start_file(app_->import, *app_, *app_, file("Load.json"));
    ASSERT_TRUE(app_->import.file_read);
    reached.wait();
    harness_.frames(*app_, 2);
    EXPECT_TRUE(harness_.shows("Reading Load.json…"));
    EXPECT_TRUE(harness_.shows("Cancel"));
    EXPECT_FALSE(harness_.shows("⇪ Import from file…"));
    EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));
    ASSERT_TRUE(press("Cancel"));
    EXPECT_FALSE(app_->import.file_read);
    EXPECT_EQ(status(), "The import was cancelled.");
    // Released after the cancel has been checked, which shows that the cancel didn't need the
    // worker to finish. The worker must still be let go, or its thread would stay blocked.
    hold->release.set_value();
    hold.reset();
    // Had the given-up read still counted, a review would appear by this frame; instead the import
    // button is back.
    harness_.frame(*app_);
    EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));
    EXPECT_TRUE(harness_.shows("⇪ Import from file…"));

    // Unheld, the worker's profile goes to the review.
    import_ui::set_tuning(reading_at_once(0));
    import_ui::start_file(app_->import, *app_, *app_, file("Load.json"));
    wait_for_file();
    EXPECT_EQ(review().file_name, "Load.json");
    EXPECT_EQ(review().conversion.profiles.at(0), profile_named("Json load"));
    EXPECT_EQ(review().conversion.document_summary, "A VeskBallistic profile file");
    // A read that ends in a review sets no status of its own, so the text from the earlier cancel
    // is still there.
    EXPECT_EQ(status(), "The import was cancelled.");

    // A large ".xlsx" that isn't a profile goes on to the conversion service, as a small one does.
    test::ConvertService service(kKeyId, kSecret);
    use_service(service);
    service.script(
        {200, R"({"job_id":"job-8"})"},
        {{200, fmt::format(R"({{"status":"done","profiles":{}}})", json_of({profile_named("Echo")}))}});
    write(file("sheet.xlsx"), "not a workbook");
    import_ui::start_file(app_->import, *app_, *app_, file("sheet.xlsx"));
    // Two jobs follow each other here. The frame inside this wait takes the answer that the file
    // is no profile and starts the conversion, so wait_for_conversion() can't come first: there
    // would be no ImportReading to wait on.
    wait_for_file();
    EXPECT_EQ(status(), "Sending sheet.xlsx to the conversion server…");
    wait_for_conversion();
    EXPECT_EQ(review().conversion.profiles.at(0).name, "Echo");
}

TEST_F(ImportUiTest, ManyProfilesAreSavedOnAWorkerAndCancelKeepsWhatWasSaved) {
    Conversion conversion;
    conversion.profiles = {profile_named("Golf"), profile_named("Hotel"), profile_named("India"),
                           profile_named("Juliet"), profile_named("Alpha")};
    conversion.warnings = {"Check the twist"};
    // Four of the five are ticked. The progress line and the hook count these four, so India has
    // no part in "2 / 4".
    app_->import.state = ImportReview{"sheet.xlsx", conversion, {true, true, false, true, true}};

    // Held before the third ticked profile: two are stored by then.
    auto hold = std::make_shared<Hold>();
    std::future<void> reached = hold->reached.get_future();
    import_ui::set_tuning(saving_on_worker([hold](std::size_t done) {
        // The argument is the number of ticked profiles already dealt with: at 2, Golf and Hotel
        // are stored and the next in line is Juliet, as India is skipped.
        if (done == 2) hold->arrive();
    }));
    harness_.frame(*app_);
    ASSERT_TRUE(press("Save selected"));
    ASSERT_TRUE(app_->import.review_save);
    reached.wait();
    harness_.frames(*app_, 2);
    EXPECT_TRUE(harness_.shows("Saving 2 / 4"));
    EXPECT_FALSE(harness_.shows("Save selected"));
    // Unlike the cancel of a zip, this one doesn't drop the job. The app needs the worker's answer
    // to know which profiles were stored, so the hold is released and the save waited for before
    // anything is checked.
    ASSERT_TRUE(press("Cancel"));
    hold->release.set_value();
    hold.reset();
    wait_for_save();

    EXPECT_FALSE(app_->status_is_error);
    // The 2 are Juliet and Alpha. India wasn't ticked, so it stays in the review without being
    // counted as unsaved.
    EXPECT_EQ(status(), "Saved Golf, Hotel. Saving was cancelled: 2 not saved, still in the review.");
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "bravo.xlsx", "golf.xlsx", "hotel.xlsx"}));
    ImportReview& left = review();
    ASSERT_EQ(left.conversion.profiles.size(), 3u);
    EXPECT_EQ(left.conversion.profiles[0].name, "India");
    EXPECT_EQ(left.conversion.profiles[1].name, "Juliet");
    EXPECT_EQ(left.conversion.profiles[2].name, "Alpha");
    // The first two ticks went with the stored profiles, and {false, true, true} remains for
    // India, Juliet and Alpha. A shift by one here would save the wrong profiles on the next try.
    EXPECT_EQ(left.ticks, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(left.conversion.warnings, std::vector<std::string>{"Check the twist"});

    // The rest, unheld, under free names.
    harness_.frame(*app_);
    // The hook is still installed, but two ticked profiles call it with 0 and 1 only, so it never
    // reaches the used-up hold at 2.
    ASSERT_TRUE(press("Save selected"));
    wait_for_save();
    EXPECT_EQ(status(), "Saved Juliet, Alpha (2).");
    // India is dropped with the review: once every ticked profile is stored, the import is over,
    // even if an unticked one was left.
    EXPECT_TRUE(std::holds_alternative<ImportIdle>(app_->import.state));
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "alpha-2.xlsx", "bravo.xlsx", "golf.xlsx",
                                                  "hotel.xlsx", "juliet.xlsx"}));
}

TEST_F(ImportUiTest, ClosingDuringASaveAsksFirstAndStoppingKeepsWhatWasSavedAndNamesTheRest) {
    Conversion conversion;
    conversion.profiles = {profile_named("Golf"), profile_named("Hotel"), profile_named("India"),
                           profile_named("Juliet")};
    app_->import.state = ImportReview{"sheet.xlsx", conversion, {true, true, true, true}};
    auto hold = std::make_shared<Hold>();
    std::future<void> reached = hold->reached.get_future();
    import_ui::set_tuning(saving_on_worker([hold](std::size_t done) {
        if (done == 2) hold->arrive();
    }));
    harness_.frame(*app_);
    ASSERT_TRUE(press("Save selected"));
    reached.wait();
    const std::string question = "Saving 2 / 4 \u2014 stop and close?";

    // Asked first; Keep working leaves the window and the work as they were.
    EXPECT_FALSE(app_->may_close(harness_.shell));
    // The worker is still held at its third profile, so the counts in the question stay as they
    // are for as long as it is shown.
    harness_.frames(*app_, 2);
    EXPECT_TRUE(harness_.shows(question));
    ASSERT_TRUE(press("Keep working"));
    harness_.frame(*app_);
    EXPECT_FALSE(harness_.shows(question));
    // The flag is what the worker looks at before it stores another profile. Asking the question
    // mustn't set it, or Keep working would come too late.
    EXPECT_FALSE(app_->import.review_save->job.shared->stop);
    EXPECT_EQ(harness_.shell.close_requests, 0);

    // Stop and close: the worker stops before its next profile, what it stored stays, the rest is named,
    // and the window closes once the worker has stopped.
    EXPECT_FALSE(app_->may_close(harness_.shell));
    harness_.frames(*app_, 2);
    ASSERT_TRUE(press("Stop and close"));
    EXPECT_TRUE(app_->import.review_save->job.shared->stop);
    // Stopping has been asked for, but the worker is still held. Closing now could cut off a
    // write, so no request goes to the window until the answer is in.
    EXPECT_EQ(harness_.shell.close_requests, 0);
    hold->release.set_value();
    hold.reset();
    wait_for_save();
    harness_.frame(*app_);
    // The names are given because the review goes with the window: the user has to know which
    // profiles to import again.
    EXPECT_EQ(status(), "Saved Golf, Hotel. Closed while saving: 2 not saved (India, Juliet).");
    EXPECT_EQ(harness_.shell.close_requests, 1);
    // With no job left there is nothing to ask about, so this time the window may close at once.
    EXPECT_TRUE(app_->may_close(harness_.shell));
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha.xlsx", "bravo.xlsx", "golf.xlsx", "hotel.xlsx"}));
}

TEST_F(ImportUiTest, ClosingTheWindowDuringASaveStopsItsWorker) {
    Conversion conversion;
    conversion.profiles = {profile_named("Golf"), profile_named("Hotel"), profile_named("India")};
    app_->import.state = ImportReview{"sheet.xlsx", conversion, {true, true, true}};
    struct Ended {
        std::promise<void> done;
        ~Ended() { done.set_value(); }
    };
    auto hold = std::make_shared<Hold>();
    auto ended = std::make_shared<Ended>();
    std::future<void> reached = hold->reached.get_future();
    std::future<void> worker_ended = ended->done.get_future();
    // Shared with the hook, so the count outlives both the app and the worker and can be read
    // after they are gone.
    auto calls = std::make_shared<std::atomic<int>>(0);
    import_ui::set_tuning(saving_on_worker([hold, ended, calls](std::size_t done) {
        ++*calls;
        if (done == 1) hold->arrive();
    }));
    // Taken now, while the app is still there, because the folder is inspected after the app has
    // been destroyed.
    const fs::path profiles = profiles_folder();
    import_ui::save_selected(app_->import, *app_, *app_);
    // The save started above works with its own copy of the hook. Clearing the tuning removes the
    // other copy, which would otherwise keep `hold` and `ended` alive after the worker has gone.
    import_ui::set_tuning({});
    ended.reset();
    ASSERT_TRUE(app_->import.review_save);
    reached.wait();
    // The window waits for the worker as it goes: the worker is let go once it has been told to stop.
    std::thread let_go([shared = app_->import.review_save->job.shared, hold] {
        while (!shared->stop && !shared->abandoned) std::this_thread::yield();
        // Comes after the loop has seen one of the flags, so the worker can't slip on to Hotel
        // before it has been told to stop.
        hold->release.set_value();
    });
    hold.reset();
    // Destroying the app waits for the worker, and the worker waits for its release. This thread
    // is blocked meanwhile, so the release has to come from `let_go`; done on this thread, before
    // or after, it would spoil the test or hang it.
    app_.reset();
    let_go.join();
    worker_ended.wait();
    // Called with 0 before Golf and with 1 before Hotel. The stop is noticed after the hook
    // returns and before Hotel is stored, so there is no third call and no hotel.xlsx.
    EXPECT_EQ(*calls, 2);
    // One stored before the window went; the worker stopped before the next.
    std::vector<std::string> names;
    // The folder is read directly, as there is no app left whose listing could be asked.
    for (const auto& entry : fs::directory_iterator(profiles))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "golf.xlsx") != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "hotel.xlsx") == names.end());
}

}  // namespace
}  // namespace vesk::ui
