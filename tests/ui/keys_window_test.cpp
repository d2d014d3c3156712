// End to end with the keyboard alone, on both renderers: Tab to the wind speed and the distance and type
// them, dial the elevation turret with the arrows, log the shot with Enter, open the dope card with Ctrl+D
// and close it with Escape. How many Tabs reach a control is counted on the same state drawn headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/shot_log.h"
#include "api/workbook.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/platform/keys.h"
#include "ui/theme.h"
#include "window_fixture.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Program;
using testing::VirtualDisplay;

// The card's paper, as the dope card paints it.
constexpr std::uint32_t kPaper = 0xF1E7B2;

class KeysWindowTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        auto session = Session::open_in(app_dir::Found{home_.path(), app_dir::kFromLauncher},
                                        "VeskBallisticTest-keys-e2e");
        ASSERT_TRUE(session.has_value());
        mirror_ = app::create(std::move(*session), std::vector<std::string>{"p"}, harness_.shell);
        harness_.frames(*mirror_, 3);
    }

    // Tabs to `label` in the mirror and sends as many to the program, in one burst as a hand that knows the
    // way presses them (the program takes them a frame each).
    void tab_to(std::string_view label) {
        const auto presses = harness_.tab_to(*mirror_, label);
        ASSERT_TRUE(presses.has_value()) << label;
        if (*presses == 0) return;
        std::vector<std::string> keys{"key", "--window", program_->id()};
        keys.insert(keys.end(), static_cast<std::size_t>(*presses), "Tab");
        ASSERT_TRUE(program_->send(std::move(keys), Program::Delivery::one_batch));
    }
    // Types `text` into the field with the focus, in the mirror and in the program.
    void type(const std::string& text) {
        harness_.input.push(platform::input::Text{text});
        harness_.settle(*mirror_);
        ASSERT_TRUE(program_->send({"type", "--window", program_->id(), text}));
    }
    // Presses a key in both: `code` in the mirror, `name` (xdotool's) in the program.
    void key(int code, const std::string& name, platform::Modifiers mods = {}) {
        harness_.press(*mirror_, code, mods);
        ASSERT_TRUE(program_->send({"key", "--window", program_->id(), name}));
    }

    std::vector<fs::path> shot_logs() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
            if (entry.path().parent_path().filename() == "Shot logs" && entry.path().extension() == ".xlsx") {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    platform::Image last_capture() const {
        return testing::read_png(files_.path() / "capture.png").value_or(platform::Image{});
    }

    VirtualDisplay display_{app::kWidthPt, app::kHeightPt};
    ::vesk::test::TempDir home_;
    ::vesk::test::TempDir files_;
    testing::Harness harness_{ImVec2(app::kWidthPt, app::kHeightPt)};
    std::unique_ptr<App> mirror_;
    std::unique_ptr<Program> program_;
};

TEST_P(KeysWindowTest, AWholeShotWithTheKeyboardAlone) {
    program_ = std::make_unique<Program>(
        testing::program_env(display_, home_.path(), GetParam(),
                             {{"VESK_CAPTURE_PNG", (files_.path() / "capture.png").string()}}));
    ASSERT_TRUE(program_->start());
    ASSERT_TRUE(program_->key("Escape"));  // the window has the keyboard
    ASSERT_TRUE(program_->wait_idle());

    tab_to("wind_speed");
    type("12");
    program_->keep(std::string("keys-wind-") + GetParam());
    tab_to("distance");
    type("300");
    tab_to("elev_turret");
    const std::int64_t dialed = mirror_->shoot.dialed_elev;
    key(platform::kKeyUp, "Up");
    key(platform::kKeyUp, "Up");
    key(platform::kKeyUp, "Up");
    ASSERT_EQ(mirror_->shoot.dialed_elev, dialed + 3);
    ASSERT_NEAR(mirror_->shoot.distance_m, 300 * 0.9144, 1e-9);

    tab_to("Log Shot");
    program_->keep(std::string("keys-log-shot-") + GetParam());
    ASSERT_TRUE(shot_logs().empty());
    key(platform::kKeyEnter, "Return");
    // Waited for as the whole workbook, read back with a row that holds the typed distance.
    const auto logged = [&] {
        const auto logs = shot_logs();
        if (logs.size() != 1) return false;
        std::ifstream log(logs.front(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        if (!api::shot_log::is_shot_log(api::Bytes(bytes.begin(), bytes.end()))) return false;
        const auto book = api::read_workbook(std::string_view(bytes));
        if (!book) return false;
        const api::SheetData* sheet = book->find("Shot log");
        if (sheet == nullptr) return false;
        for (const api::StoredRow& row : sheet->stored_rows()) {
            for (const api::ReadCell& cell : row.cells) {
                if (api::display_text(cell.value) == "300") return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(program_->idle_until(logged));

    // Ctrl+D: the card's paper shows where the mirror lays the card out; Escape: the main view is back.
    key(platform::kKeyD, "ctrl+d", {true, false, false, false});
    ASSERT_TRUE(mirror_->dope.has_value());
    harness_.frame(*mirror_);
    const theme::Rect card = mirror_->dope->card_rect;
    const int x = static_cast<int>((card.min.x + card.max.x) / 2);
    const int y = static_cast<int>(card.min.y + 8);
    ASSERT_TRUE(program_->idle_until([&] { return testing::rgb_at(last_capture(), x, y) == kPaper; }));
    key(platform::kKeyEscape, "Escape");
    ASSERT_FALSE(mirror_->dope.has_value());
    const std::uint32_t bg = theme::palettes()[0][theme::Slot::bg];
    ASSERT_TRUE(program_->idle_until([&] {
        const platform::Image shown = last_capture();
        return testing::rgb_at(shown, x, y) != kPaper && testing::rgb_at(shown, 4, 4) == bg;
    }));
}

INSTANTIATE_TEST_SUITE_P(Renderers, KeysWindowTest, ::testing::Values("gles", "vulkan"));

}  // namespace
}  // namespace vesk::ui
