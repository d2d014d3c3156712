// The Reticles screen end to end: the built program on a virtual display, a picture chosen through the
// scripted file dialogs and read by a local stand-in of the conversion service. Where to click comes from
// the same screens laid out headless at the window's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/storage.h"
#include "harness.h"
#include "tests/api/import/service.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "window_fixture.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using ::vesk::test::TempDir;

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

class ReticleWindowTest : public testing::MirroredWindowTest {
  protected:
    ReticleWindowTest() : MirroredWindowTest("VeskBallisticTest-reticle-window") {}

    void SetUp() override {
        MirroredWindowTest::SetUp();
        write(files_.path() / "convert.key", fmt::format("KEY_ID={}\nSECRET={}\n", kKeyId, kSecret));
    }

    testing::Env extra_env() const override {
        return {{"VESK_DIALOG_ANSWERS", (files_.path() / "answers.txt").string()},
                {"KWT_CONVERT_URL", service_.base()},
                {"KWT_CONVERT_KEY_FILE", (files_.path() / "convert.key").string()}};
    }

    test::ConvertService service_{kKeyId, kSecret};
    TempDir files_;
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
    // The reticle file is written beside and renamed: waited for with its whole text.
    ASSERT_TRUE(until([&] { return read(written) == traced; }));
    ASSERT_EQ(service_.uploads().size(), 1u);
    EXPECT_EQ(service_.uploads()[0].path, "/api/v1/reticle");
    EXPECT_EQ(service_.uploads()[0].file_name, "scope photo.png");
    EXPECT_EQ(service_.uploads()[0].content_type, "image/png");
    EXPECT_EQ(service_.uploads()[0].content, "png bytes");
    EXPECT_TRUE(service_.bad_requests().empty());

    // The same frame picked it for the profile in use and saved that.
    ASSERT_TRUE(program_->wait_idle());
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
