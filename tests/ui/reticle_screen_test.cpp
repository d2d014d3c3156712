// The Reticles screen: preview, list, picks, adding a reticle file or a picture, the reticle help.
#include "ui/reticle_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include "api/i18n.h"
#include "api/reticle_file.h"
#include "harness.h"
#include "tests/api/import/service.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/scope_kit.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using testing::HeadlessShell;

constexpr const char* kKeyId = "kwt_desktop_0123456789ab";
constexpr const char* kSecret = "s3cret-signing-key-of-forty-eight-characters-xyz";

// Reads in binary mode, so a comparison with the result is byte for byte. A file that can't be
// opened gives an empty string, which then fails the comparison in the test.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held before. The stream closes when it goes out of scope, so the whole
// text is in the file before the program under test is told to open it.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The smallest reticle the tests need: one line, in MOA, second focal plane. The title decides the
// file name on saving: "Hunter MOA" is saved as hunter-moa.reticle.svg. It goes into the markup
// unescaped, so it must be plain text.
std::string moa_reticle(std::string_view title) {
    return fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" data-kwt-reticle="1" data-kwt-units="moa" data-kwt-plane="SFP" )"
        R"(data-kwt-sfp-zoom="10"><title>{}</title><line x1="-5" y1="0" x2="5" y2="0" stroke="#000" )"
        R"(stroke-width="0.1"/></svg>)",
        title);
}

// Shell services of the harness, with a waker the test can wait on: it is the last thing a read's worker
// does.
class WakingShell final : public platform::Shell {
  public:
    // Keeps a reference, so the inner shell must outlive this one.
    explicit WakingShell(HeadlessShell& inner) : inner_(inner) {}
    void request_repaint() override { inner_.request_repaint(); }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        inner_.request_repaint_after(delay);
    }
    void request_screenshot(platform::ScreenshotSink sink) override {
        inner_.request_screenshot(std::move(sink));
    }
    float pixels_per_point() const override { return inner_.pixels_per_point(); }
    bool take_settings_shortcut() override { return inner_.take_settings_shortcut(); }
    // The returned function holds its own share of the promise, so a worker may call it after the
    // App is gone. A promise takes one value: a second call would throw, so one WakingShell serves
    // one read.
    std::function<void()> waker() override {
        auto woken = woken_;
        return [woken] { woken->set_value(); };
    }
    void raise_window() override { inner_.raise_window(); }
    platform::FontSet& fonts() override { return inner_.fonts(); }
    std::vector<float> take_wheel_steps() override { return inner_.take_wheel_steps(); }
    void set_cursor(platform::Cursor shape) override { inner_.set_cursor(shape); }
    bool open_url(const std::string& url) override { return inner_.open_url(url); }
    platform::FileDialogs& file_dialogs() override { return inner_.file_dialogs(); }
    void close_window() override { inner_.close_window(); }

    /// Waits until a worker called the waker.
    void wait_woken() { woken_->get_future().wait(); }

  private:
    HeadlessShell& inner_;
    // Made once for the shell's whole life. Its future can be fetched once, so wait_woken() may be
    // called a single time.
    std::shared_ptr<std::promise<void>> woken_ = std::make_shared<std::promise<void>>();
};

// Gives a test its own temporary folder, a session opened on it and an App with the Reticles
// screen open, drawn headless through `h_`. A test for the reading of a file goes through
// use_service() where it needs the service, then add(), then finish_read() if the file wasn't
// refused at the click.
class ReticleScreenTest : public ::testing::Test {
  protected:
    // Leaves the app in the state the tests start from: a store is open, the reticle list is read
    // and no message is showing.
    void SetUp() override {
        // The tests compare whole English sentences and find items by their English labels.
        api::set_language("en");
        ::unsetenv("KWT_CONVERT_URL");
        ::unsetenv("KWT_CONVERT_KEY_FILE");
        // The folder is new and empty, so the counts of starter reticles in the tests hold.
        auto opened =
            Session::open_in(app_dir::Found{home_, app_dir::kFromLauncher}, "VeskBallisticTest-reticles");
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, h_.shell);
        ASSERT_TRUE(app_->session.store);
        app_->reload_reticles();
        // The screen is open while this optional holds a value; leaving by "‹ Set" empties it.
        app_->reticle_editor = ReticleEditor{};
        // Opening the folder may have left a message, which a test would take for its own.
        app_->status.reset();
        h_.frames(*app_, 2);
    }
    // The environment belongs to the whole process, so an address left here would reach the tests
    // that run later, when the service behind it has stopped.
    void TearDown() override {
        ::unsetenv("KWT_CONVERT_URL");
        ::unsetenv("KWT_CONVERT_KEY_FILE");
    }

    // Needs an open store, since it dereferences it. The path is empty when the store is not a
    // local folder.
    [[nodiscard]] fs::path reticle_folder() const {
        auto* local = api::local_folder_store(*app_->session.store);
        return local != nullptr ? local->area_path(api::Area::Reticles) : fs::path();
    }

    // Points the conversion client at a local stand-in of the service.
    void use_service(const test::ConvertService& service) {
        // The client gets the path of the key file through the environment, not the key itself, so
        // the file is written first.
        const fs::path key = home_ / "convert.key";
        write_text(key, fmt::format("KEY_ID={}\nSECRET={}\n", kKeyId, kSecret));
        ASSERT_EQ(::setenv("KWT_CONVERT_URL", service.base().c_str(), 1), 0);
        ASSERT_EQ(::setenv("KWT_CONVERT_KEY_FILE", key.c_str(), 1), 0);
    }

    // Chooses `path` in the next file dialog and clicks "+ Add Reticle".
    void add(const fs::path& path) {
        // The answer must be queued before the click, because the dialog is answered from this
        // list while the click is handled.
        h_.shell.dialogs.answers.emplace_back(std::optional<fs::path>(path));
        h_.frame(*app_);  // the layout after the last status message
        ASSERT_TRUE(h_.click(*app_, "+ Add Reticle"));
        // The answer was used up, so the click did open the dialog. What follows differs: a
        // refused file has set the status by now, an accepted one has left a pending read.
        ASSERT_TRUE(h_.shell.dialogs.answers.empty());
    }

    // Waits for the pending read's answer, then draws the frame that takes it.
    void finish_read() {
        // Must follow an add() that was not refused; without a pending read there is nothing to
        // wait for.
        ASSERT_TRUE(app_->reticle_editor && app_->reticle_editor->read);
        // Waiting for the answer before drawing makes the next frame certain to find it, with no
        // sleeping or polling.
        app_->reticle_editor->read->wait();
        h_.frame(*app_);
        EXPECT_FALSE(app_->reticle_editor->read);
    }

    // No message and an empty message look the same here, so a test that needs the difference
    // checks `app_->status` itself.
    [[nodiscard]] std::string status() const { return app_->status.value_or(""); }

    ::vesk::test::TempDir scratch_;
    // Set from `scratch_`, so it has to stay declared after it.
    const fs::path& home_ = scratch_.path();
    // Tall enough that every row of the list is on screen.
    Harness h_{ImVec2(1280, 1600)};
    // Declared last so that it is destroyed first, while the harness and the folder it works with
    // still exist.
    std::unique_ptr<App> app_;
};

TEST_F(ReticleScreenTest, ShowsTheStarterReticlesWithTheirCountAndPreview) {
    ASSERT_EQ(app_->reticles.size(), 12u);
    EXPECT_TRUE(h_.shows("Reticle preview"));
    EXPECT_TRUE(h_.shows("In VeskBallistic/Reticles · 12 files"));
    for (const auto& entry : app_->reticles) EXPECT_TRUE(h_.shows(entry.file)) << entry.file;
    EXPECT_EQ(h_.find("Reticle preview")->max.x - h_.find("Reticle preview")->min.x, 260);

    // An unreadable file is a red line and still counts.
    write_text(reticle_folder() / "broken.reticle.svg", "<svg");
    // A file written straight into the folder shows up after the list is read again.
    app_->reload_reticles();
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("In VeskBallistic/Reticles · 13 files"));
    // The broken file has no item labelled with its bare name, unlike the readable ones checked
    // above.
    EXPECT_FALSE(h_.shows("broken.reticle.svg"));

    ASSERT_TRUE(h_.click(*app_, "‹ Set"));
    EXPECT_FALSE(app_->reticle_editor);
}

// Two ways for a profile to name a reticle that can't be drawn: the file isn't in the folder, or
// it is there but doesn't parse. Both must fall back to the same grid.
TEST_F(ReticleScreenTest, AMissingOrUnreadableReticlePreviewsTheGridOfTheScopesUnit) {
    write_text(reticle_folder() / "broken.reticle.svg", "<svg");
    app_->reload_reticles();
    for (const char* named : {"gone.reticle.svg", "broken.reticle.svg"}) {
        // The last number is the grid kind passed to api::marks(): 0 gives the marks expected for
        // a mil scope, 1 those for an MOA scope.
        for (const auto& [units, grid, kind] : {std::tuple{api::AngleUnit::mil, "MIL grid · FFP", 0u},
                                                std::tuple{api::AngleUnit::moa, "MOA grid · FFP", 1u}}) {
            app_->form.reticle = named;
            app_->form.scope_units = units;
            EXPECT_EQ(scope_kit::profile_reticle_name(*app_), grid) << named;
            EXPECT_EQ(reticle_screen::preview_marks(*app_, 130, 13), api::marks(kind, 130, 13)) << named;
        }
    }
    // The broken file is in the same list, so the entry is checked to hold a reticle before its
    // marks are used. With a readable file the preview shows the file's own marks, not the grid.
    const auto& readable = app_->reticles.at(1);
    ASSERT_TRUE(readable.reticle) << readable.file;
    app_->form.reticle = readable.file;
    EXPECT_EQ(reticle_screen::preview_marks(*app_, 130, 13), readable.reticle->marks(130, 13));
}

// A reticle counts as this scope's when unit and focal plane both match. A mismatch changes the
// label of the row but does not stop the pick.
TEST_F(ReticleScreenTest, AnotherScopesReticleIsMarkedButCanBePicked) {
    api::ReticleFile file;
    file.units = api::AngleUnit::moa;
    file.plane = api::FocalPlane::second;
    api::ProfileForm form = app_->form;
    struct Case {
        api::AngleUnit units;
        api::FocalPlane plane;
        bool fits;
    };
    // One case matches; the second differs in the unit alone and the third in the plane alone, so
    // a check that forgot either one would fail.
    for (const Case& c : {Case{api::AngleUnit::moa, api::FocalPlane::second, true},
                          Case{api::AngleUnit::mil, api::FocalPlane::second, false},
                          Case{api::AngleUnit::moa, api::FocalPlane::first, false}}) {
        form.scope_units = c.units;
        form.focal_plane = c.plane;
        EXPECT_EQ(reticle_screen::this_scopes(file, form), c.fits);
    }
    // The label gives the file's own plane and unit; the flag passed in adds the words in
    // brackets.
    EXPECT_EQ(reticle_screen::row_label(file, true), "SFP · MOA");
    EXPECT_EQ(reticle_screen::row_label(file, false), "SFP · MOA (not this scope's)");

    // The scope is now mil, so the MOA reticle saved below doesn't fit it.
    app_->form.scope_units = api::AngleUnit::mil;
    app_->shown_id.reset();
    ASSERT_TRUE(api::save_reticle(*app_->session.store, moa_reticle("Hunter MOA")));
    app_->reload_reticles();
    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, "hunter-moa.reticle.svg"));
    EXPECT_EQ(app_->form.reticle, "hunter-moa.reticle.svg");
    EXPECT_EQ(scope_kit::profile_reticle_name(*app_), "Hunter MOA · SFP");
}

TEST_F(ReticleScreenTest, APickSavesAStoredProfileAndOnlyChangesANewOne) {
    ASSERT_TRUE(app_->shown_id);
    // The app starts with a stored profile shown, and its id is kept because the form is replaced
    // by a new profile further down.
    const api::ProfileId stored = *app_->shown_id;
    // Both names are copied before the clicks, so the checks don't depend on the list staying as
    // it is after a pick.
    const std::string pick_stored = app_->reticles[3].file;
    const std::string pick_new = app_->reticles[5].file;

    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, pick_stored));
    EXPECT_EQ(app_->form.reticle, pick_stored);
    // Loaded from the store and not read from the form, which shows that the click wrote the
    // profile.
    auto loaded = app_->session.store->load(stored);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->scope.reticle, pick_stored);
    EXPECT_FALSE(app_->status_is_error) << status();

    // A form with no shown id stands for a new profile that has not been saved yet.
    app_->form = api::ProfileForm::blank("Fresh");
    app_->shown_id.reset();
    const auto before = app_->session.store->list();
    ASSERT_TRUE(before);
    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, pick_new));
    EXPECT_EQ(app_->form.reticle, pick_new);
    const auto after = app_->session.store->list();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->profiles.size(), before->profiles.size());
    // The pick on the new profile must not reach the profile that was shown before it.
    auto unchanged = app_->session.store->load(stored);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->scope.reticle, pick_stored);
}

// The service runs here so that the test can show it received no request.
TEST_F(ReticleScreenTest, AnSvgFileIsSavedAsItIsWithoutTheService) {
    test::ConvertService service(kKeyId, kSecret);
    use_service(service);
    app_->shown_id.reset();
    // The capital letters show that the extension is recognised whatever its case.
    const fs::path chosen = home_ / "Mine.SVG";
    write_text(chosen, reticle_screen::kExampleReticle);
    add(chosen);

    ASSERT_EQ(h_.shell.dialogs.asked.size(), 1u);
    const auto& asked = h_.shell.dialogs.asked.front();
    EXPECT_EQ(asked.title, "Add Reticle: a reticle file, a photo or a drawing");
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, "Reticle file, picture or PDF");
    EXPECT_EQ(asked.filters[0].extensions,
              (std::vector<std::string>{"svg", "png", "jpg", "jpeg", "webp", "heic", "pdf"}));

    finish_read();
    const fs::path written = reticle_folder() / "my-scope-reticle.reticle.svg";
    EXPECT_EQ(read_text(written), reticle_screen::kExampleReticle);
    // The saved name comes from the reticle's own title, not from the chosen file Mine.SVG.
    EXPECT_EQ(app_->form.reticle, "my-scope-reticle.reticle.svg");
    EXPECT_FALSE(app_->status_is_error);
    EXPECT_EQ(
        status(),
        "Reticle saved as my-scope-reticle.reticle.svg. Check it against your scope before relying on it.");
    EXPECT_TRUE(service.paths().empty());

    // The help's example is a mil, first-focal-plane reticle.
    auto parsed = api::ReticleFile::parse(read_text(written), "x");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->units, api::AngleUnit::mil);
    EXPECT_EQ(parsed->plane, api::FocalPlane::first);
    EXPECT_EQ(scope_kit::profile_reticle_name(*app_), "My scope reticle · FFP");

    // The same reticle again: its file name is taken, and nothing changes.
    app_->form.reticle = "other";
    // The form was just set to a name that no file has, so a pick made in spite of the refusal
    // would show.
    add(chosen);
    finish_read();
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(status(),
              "The reticle Mine.SVG wasn't saved: a reticle named like this is already in the folder "
              "(my-scope-reticle.reticle.svg)");
    EXPECT_EQ(app_->form.reticle, "other");
}

// A file that would be too large, or can't be read at all, is refused before anything is read: a sparse
// file of a terabyte would otherwise be read whole.
TEST_F(ReticleScreenTest, TooLargeOrUnreadableFilesAreRefusedBeforeReading) {
    test::ConvertService service(kKeyId, kSecret);
    use_service(service);
    // Makes a file of 2^40 bytes that takes almost no disk space. The 1 is an off_t because
    // shifting a plain int by 40 would overflow.
    const auto sparse = [&](const char* name) {
        const fs::path path = home_ / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
        ::close(fd);
        return path;
    };
    // Opening a pipe that has no writer blocks, so the type of the file has to be checked before
    // it is opened.
    const fs::path fifo = home_ / "pipe.svg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string status;
    };
    // The limit depends on the kind: 512 kB for a reticle file, 10 MB for a picture. The size in
    // the first message is 2^40 / 1024 = 1073741824 kB.
    const std::vector<Case> cases = {
        {sparse("huge.svg"),
         "The reticle huge.svg wasn't saved: The file is 1073741824 kB; a reticle file can be at most 512 "
         "kB."},
        {sparse("huge.png"), "The picture couldn't be made into a reticle: The file is larger than 10 MB."},
        {fifo, fmt::format("Couldn't read {}: not a regular file", fifo.string())},
        {home_ / "gone.jpg",
         fmt::format("Couldn't read {}: No such file or directory", (home_ / "gone.jpg").string())},
    };
    for (const Case& c : cases) {
        app_->status.reset();
        // No finish_read() follows: the refusal is already in the status when the click returns,
        // and no read is left pending.
        add(c.path);
        EXPECT_EQ(status(), c.status);
        EXPECT_TRUE(app_->status_is_error);
        EXPECT_FALSE(app_->reticle_editor->read) << c.path;
    }
    EXPECT_TRUE(service.paths().empty());

    // Just within the limit, the file goes to the reader (which then refuses the contents).
    const fs::path edge = home_ / "edge.svg";
    // Exactly the largest size allowed, so the limit itself is still accepted. Spaces are no
    // reticle, so the refusal that follows must be about the contents, not the size.
    write_text(edge, std::string(api::kMaxReticleFileBytes, ' '));
    add(edge);
    finish_read();
    EXPECT_TRUE(status().starts_with("The reticle edge.svg wasn't saved: ")) << status();
    EXPECT_EQ(status().find("at most 512 kB"), std::string::npos) << status();
}

// A reticle the reader refuses is named in the status line, and nothing is picked or written.
TEST_F(ReticleScreenTest, ARefusedReticleIsNamedAndNotPicked) {
    test::ConvertService service(kKeyId, kSecret);
    use_service(service);
    const fs::path chosen = home_ / "Hostile.reticle.svg";
    // The circle has no centre given, so it lies at 0,0 and reaches as far as its radius: 2e8 is
    // 200000000 mil, far over the 1000 allowed.
    write_text(chosen, R"(<svg xmlns="http://www.w3.org/2000/svg" data-kwt-reticle="1" data-kwt-units="mil" )"
                       R"(data-kwt-plane="FFP"><circle r="2e8"/></svg>)");
    const std::size_t listed = app_->reticles.size();
    app_->form.reticle = "mil-grid.reticle.svg";
    add(chosen);
    finish_read();
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(
        status(),
        "The reticle Hostile.reticle.svg wasn't saved: A circle reaches 200000000 mil from the crosshair; a "
        "reticle's marks must stay within 1000 mil.");
    EXPECT_EQ(app_->form.reticle, "mil-grid.reticle.svg");
    // The list is read again from the folder, so a file written in spite of the refusal would be
    // counted.
    app_->reload_reticles();
    EXPECT_EQ(app_->reticles.size(), listed);
    EXPECT_TRUE(service.paths().empty());
}

TEST_F(ReticleScreenTest, APictureBecomesAReticleThroughTheService) {
    test::ConvertService service(kKeyId, kSecret);
    // The first reply answers the upload with a job id; the list after it holds the reply to the
    // question about the job, which is done at once. The script must be in place before the click
    // starts the read.
    service.script({200, R"({"job_id":"r1"})"},
                   {{200, nlohmann::json{{"status", "done"}, {"svg", moa_reticle("Traced")}}.dump()}});
    use_service(service);
    app_->shown_id.reset();
    // The space and the capital extension must not disturb the upload: the name is sent unchanged
    // and the type is still image/jpeg.
    const fs::path photo = home_ / "through the scope.JPG";
    write_text(photo, "jpeg bytes");
    add(photo);

    ASSERT_TRUE(app_->reticle_editor->read);
    EXPECT_FALSE(app_->status) << "no message when the read starts";
    // The click left the read pending; this frame draws the button with its waiting text.
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Reading the picture…"));
    EXPECT_FALSE(h_.shows("+ Add Reticle"));
    // Disabled while a read is pending: a click opens no second dialog.
    ASSERT_TRUE(h_.click(*app_, "Reading the picture…"));
    EXPECT_EQ(h_.shell.dialogs.asked.size(), 1u);

    finish_read();
    EXPECT_EQ(status(),
              "Reticle saved as traced.reticle.svg. Check it against your scope before relying on it.");
    // The reticle from the service is written as it came, byte for byte.
    EXPECT_EQ(read_text(reticle_folder() / "traced.reticle.svg"), moa_reticle("Traced"));
    EXPECT_EQ(app_->form.reticle, "traced.reticle.svg");
    ASSERT_EQ(service.uploads().size(), 1u);
    EXPECT_EQ(service.uploads()[0].path, "/api/v1/reticle");
    EXPECT_EQ(service.uploads()[0].file_name, "through the scope.JPG");
    EXPECT_EQ(service.uploads()[0].content_type, "image/jpeg");
    EXPECT_EQ(service.uploads()[0].content, "jpeg bytes");
    EXPECT_TRUE(service.bad_requests().empty());
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("+ Add Reticle"));
}

TEST_F(ReticleScreenTest, AFailedConversionIsReported) {
    test::ConvertService service(kKeyId, kSecret);
    // The failure comes with a status of 200, so it has to be found in the body. The service's own
    // message is then shown after the fixed opening words.
    service.script(
        {200, R"({"job_id":"r2"})"},
        {{200, R"({"status":"failed","error":"no_reticle","message":"No reticle in this picture."})"}});
    use_service(service);
    const fs::path scan = home_ / "page.pdf";
    write_text(scan, "%PDF-1.4");
    add(scan);
    finish_read();
    EXPECT_TRUE(app_->status_is_error);
    EXPECT_EQ(status(), "The picture couldn't be made into a reticle: No reticle in this picture.");
    EXPECT_EQ(service.uploads().at(0).content_type, "application/pdf");
    EXPECT_EQ(app_->reticles.size(), 12u);
}

// SetUp() removed both variables, so no key is found. The refusal comes with the click, before a
// read is started.
TEST_F(ReticleScreenTest, WithoutAKeyAPictureIsRefusedAtOnce) {
    const fs::path photo = home_ / "photo.png";
    write_text(photo, "png");
    add(photo);
    EXPECT_EQ(status(), "This build can't reach VeskBallisticLLM (no key built in).");
    EXPECT_FALSE(app_->reticle_editor->read);
}

// The case of the extension doesn't matter. An unknown extension, a name without one and an empty
// name all fall back to image/jpeg.
TEST_F(ReticleScreenTest, ContentTypesByExtension) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"a.png", "image/png"},   {"a.PNG", "image/png"},         {"a.webp", "image/webp"},
        {"a.HEIC", "image/heic"}, {"a.pdf", "application/pdf"},   {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/jpeg"},  {"no extension", "image/jpeg"}, {"", "image/jpeg"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(reticle_screen::content_type_for(name), type) << name;
}

// "‹ Set" while the service is still working: the worker finishes alone, touches nothing of the screen
// or the App (both gone), and its answer is lost.
TEST_F(ReticleScreenTest, AnAbandonedReadFinishesAloneAndIsLost) {
    test::ConvertService service(kKeyId, kSecret);
    service.script({200, R"({"job_id":"r3"})"},
                   {{200, nlohmann::json{{"status", "done"}, {"svg", moa_reticle("Late")}}.dump()}});
    use_service(service);
    const fs::path photo = home_ / "late.webp";
    write_text(photo, "webp");
    // The App and its pending read will be gone, so finish_read() can't be used; the waker is what
    // tells the test that the worker is done.
    WakingShell shell(h_.shell);
    h_.shell.dialogs.answers.emplace_back(std::optional<fs::path>(photo));
    // Called directly because a click through the harness would use the harness's own shell. The
    // dialog answer queued above is still found, since WakingShell passes file_dialogs() on.
    reticle_screen::add_reticle(app_->reticle_editor, *app_, *app_, shell);
    ASSERT_TRUE(app_->reticle_editor->read);
    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, "‹ Set"));
    EXPECT_FALSE(app_->reticle_editor);
    app_.reset();

    // Without this wait the checks below could run before the upload had happened.
    shell.wait_woken();
    EXPECT_EQ(service.uploads().size(), 1u);
    // The path is written out because reticle_folder() needs the App, which no longer exists.
    EXPECT_FALSE(fs::exists(home_ / "profiles" / "Reticles" / "late.reticle.svg"));
}

TEST_F(ReticleScreenTest, AReadClosedWithoutAnAnswerIsDroppedQuietly) {
    {
        // The promise dies at the end of this block without a value, which makes its future ready
        // with a broken-promise error. The next frame has to take that error without passing it on
        // or showing a message.
        std::promise<ReticleAnswer> promise;
        app_->reticle_editor->read = promise.get_future();
    }
    h_.frame(*app_);
    EXPECT_FALSE(app_->reticle_editor->read);
    EXPECT_FALSE(app_->status);

    std::promise<ReticleAnswer> failed;
    app_->reticle_editor->read = failed.get_future();
    h_.frame(*app_);
    EXPECT_TRUE(app_->reticle_editor->read) << "nothing yet: the read stays pending";
    // An error from the read becomes the status text as it stands, with nothing put before it.
    failed.set_value(std::unexpected(std::string("Couldn't read x: gone")));
    h_.frame(*app_);
    EXPECT_FALSE(app_->reticle_editor->read);
    EXPECT_EQ(status(), "Couldn't read x: gone");
}

TEST_F(ReticleScreenTest, WithoutAStoreNothingIsSaved) {
    app_->session.store.reset();
    // Called directly with a valid reticle, so the missing store is the one reason left to refuse
    // it.
    reticle_screen::saved(*app_, *app_, reticle_screen::kExampleReticle);
    EXPECT_EQ(status(), "Choose a storage location first.");
    EXPECT_TRUE(app_->status_is_error);
}

TEST_F(ReticleScreenTest, TheHelpClosesEveryWayAndOpensAgain) {
    const std::vector<std::string> ways = {"Close", "Escape", "outside"};
    for (const std::string& way : ways) {
        // The help is opened anew on each pass, so every way of closing it but the last is also
        // shown to leave it able to open again.
        ASSERT_TRUE(h_.click(*app_, "?"));
        h_.frame(*app_);
        ASSERT_TRUE(app_->reticle_editor->help_open) << way;
        ASSERT_TRUE(h_.shows("Reticle help")) << way;
        if (way == "Close") {
            ASSERT_TRUE(h_.click(*app_, "Close"));
        } else if (way == "Escape") {
            h_.key(*app_, ImGuiKey_Escape);
        } else {
            // A point close to the top left corner of the window, outside the help.
            h_.click_at(*app_, ImVec2(3, 3));
        }
        h_.frame(*app_);
        EXPECT_FALSE(app_->reticle_editor->help_open) << way;
        EXPECT_FALSE(h_.shows("Reticle help")) << way;
    }
}

TEST_F(ReticleScreenTest, TheHelpsExampleCanBeCopiedButNotChanged) {
    app_->reticle_editor->help_open = true;
    h_.frames(*app_, 3);
    // Typing must leave the text alone: had "junk" gone in, the copied text below would differ
    // from the example.
    ASSERT_TRUE(h_.type(*app_, "Example reticle file", "junk"));
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl is held over both keys: A selects the whole text, C copies it. It is let go before the
    // last frame so that the key doesn't stay down.
    io.KeyCtrl = true;
    h_.key(*app_, ImGuiKey_A);
    h_.key(*app_, ImGuiKey_C);
    io.KeyCtrl = false;
    h_.frame(*app_);
    const char* copied = ImGui::GetClipboardText();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::string_view(copied), reticle_screen::kExampleReticle);
}

}  // namespace
}  // namespace vesk::ui
