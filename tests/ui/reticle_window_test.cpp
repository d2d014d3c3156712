// The Reticles screen end to end: the built program on a virtual display, a picture chosen through the
// scripted file dialogs and read by a local stand-in of the conversion service. Where to click comes from
// the same screens laid out headless at the window's size.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/storage.h"
#include "harness.h"
#include "tests/api/import/service.h"
#include "tests/temp_dir.h"
#include "ui/app.h"
#include "xvfb.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Harness;
using testing::VirtualDisplay;
using ::vesk::test::TempDir;

constexpr int kWidth = 1280;
constexpr int kHeight = 1400;  // the Rifle tab's "Reticle ›" shows without scrolling
constexpr const char* kKeyId = "kwt_desktop_0123456789ab";
constexpr const char* kSecret = "s3cret-signing-key-of-forty-eight-characters-xyz";

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

class ReticleWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = Session::open_in(app_dir::Found{mirror_home_.path(), app_dir::kFromLauncher},
                                       "VeskBallisticTest-reticle-window");
        ASSERT_TRUE(opened.has_value());
        mirror_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, mirror_view_.shell);
        write(files_.path() / "convert.key", fmt::format("KEY_ID={}\nSECRET={}\n", kKeyId, kSecret));
    }

    std::map<std::string, std::optional<std::string>> env() const {
        return {{"DISPLAY", display_.name()},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"VESK_BALLISTIC_HOME", home_.path().string()},
                {"VESK_RENDERER", "gles"},
                {"VESK_TRACE_FD", "3"},
                {"VESK_DIALOG_ANSWERS", (files_.path() / "answers.txt").string()},
                {"KWT_CONVERT_URL", service_.base()},
                {"KWT_CONVERT_KEY_FILE", (files_.path() / "convert.key").string()},
                {"ASAN_OPTIONS", "detect_leaks=0"},
                {"COMPUTERNAME", std::nullopt},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", std::nullopt},
                {"LC_MESSAGES", std::nullopt}};
    }

    /// Starts the program, makes its window as large as the headless layout and waits until it is idle.
    void start() {
        child_ = std::make_unique<Child>(Child::Options{{VESK_GUI}, env(), false, true, 3, false});
        ASSERT_EQ(child_->trace_line(), std::optional<std::string>("renderer gles"));
        ASSERT_TRUE(child_->wait_for("idle"));
        auto found = testing::run({"xdotool", "search", "--sync", "--name", "^VeskBallistic$"}, env());
        ASSERT_EQ(found.status, 0);
        id_ = found.out.substr(0, found.out.find('\n'));
        ASSERT_EQ(testing::run({"xdotool", "windowsize", "--sync", id_, std::to_string(kWidth),
                                std::to_string(kHeight)},
                               env())
                      .status,
                  0);
        ASSERT_TRUE(child_->wait_for("idle"));
    }
    void stop() {
        ::kill(child_->pid(), SIGTERM);
        EXPECT_EQ(child_->wait(), 0);
        child_.reset();
    }

    /// Waits until `done` holds: checked again after each line the program traces (a frame, going idle),
    /// within a generous deadline.
    template <class Done>
    bool until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            (void)child_->trace_line(std::chrono::seconds(1));
        }
        return true;
    }

    /// The middle of the item labelled `label` on the mirrored screen.
    ImVec2 at(std::string_view label) {
        mirror_view_.frames(*mirror_, 3);
        const auto* item = mirror_view_.find(label);
        EXPECT_NE(item, nullptr) << label;
        if (item == nullptr) return {};
        return ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
    }
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(testing::run(args, env()).status, 0);
        ASSERT_TRUE(child_->wait_for("idle"));
    }
    // Press and release reach the program apart, so that no frame sees the button go down and up at once.
    void click(std::string_view label) {
        const ImVec2 point = at(label);
        xdotool({"mousemove", "--window", id_, std::to_string(static_cast<int>(point.x)),
                 std::to_string(static_cast<int>(point.y))});
        xdotool({"mousedown", "1"});
        xdotool({"mouseup", "1"});
    }

    test::ConvertService service_{kKeyId, kSecret};
    VirtualDisplay display_{2000, 2000};
    TempDir home_;
    TempDir files_;
    TempDir mirror_home_;
    Harness mirror_view_{ImVec2(kWidth, kHeight)};
    std::unique_ptr<App> mirror_;
    std::unique_ptr<Child> child_;
    std::string id_;
};

// A photo chosen on the Reticles screen goes to the service on a worker; the drawing that comes back is
// a new file of the store's Reticles folder, picked for the profile in use and saved with it.
TEST_F(ReticleWindowTest, APictureBecomesAReticleFileAndIsPicked) {
    const std::string traced =
        R"(<svg xmlns="http://www.w3.org/2000/svg" data-kwt-reticle="1" data-kwt-units="mil" data-kwt-plane="FFP">)"
        R"(<title>Traced E2E</title><line x1="-5" y1="0" x2="5" y2="0" stroke="#000" stroke-width="0.05"/></svg>)";
    service_.script({200, R"({"job_id":"w1"})"},
                    {{200, R"({"status":"running"})"},
                     {200, nlohmann::json{{"status", "done"}, {"svg", traced}}.dump()}});
    const fs::path photo = files_.path() / "scope photo.png";
    write(photo, "png bytes");
    write(files_.path() / "answers.txt", photo.string() + "\n");
    start();

    click("Reticle ›");
    mirror_->reload_reticles();
    mirror_->reticle_editor.emplace();
    click("+ Add Reticle");

    const fs::path reticles = home_.path() / "VeskBallistic" / "Reticles";
    const fs::path written = reticles / "traced-e2e.reticle.svg";
    ASSERT_TRUE(until([&] { return fs::exists(written); }));
    EXPECT_EQ(read(written), traced);
    ASSERT_EQ(service_.uploads().size(), 1u);
    EXPECT_EQ(service_.uploads()[0].path, "/api/v1/reticle");
    EXPECT_EQ(service_.uploads()[0].file_name, "scope photo.png");
    EXPECT_EQ(service_.uploads()[0].content_type, "image/png");
    EXPECT_EQ(service_.uploads()[0].content, "png bytes");
    EXPECT_TRUE(service_.bad_requests().empty());

    // The same frame picked it for the profile in use and saved that.
    ASSERT_TRUE(child_->wait_for("idle"));
    stop();
    api::LocalFolderStore store(home_.path() / "VeskBallistic" / "Profiles");
    auto active = store.active();
    ASSERT_TRUE(active && *active);
    auto profile = store.load(**active);
    ASSERT_TRUE(profile) << profile.error().message();
    EXPECT_EQ(profile->scope.reticle, "traced-e2e.reticle.svg");
}

}  // namespace
}  // namespace vesk::ui
