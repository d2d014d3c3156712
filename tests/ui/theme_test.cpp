#include "ui/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "ui/scope_kit.h"
#include "ui/shoot_screen_controls.h"
#include "ui/shoot_screen_scope.h"
#include "ui/shoot_screen_turret.h"
#include "ui/shooting_view.h"
#include "ui/truing.h"

namespace vesk::ui::theme {
namespace {

// A toolkit context of its own, with the theme back at "ballistic" afterwards.
class ThemeTest : public ::testing::Test {
  protected:
    ThemeTest() : context_(ImGui::CreateContext()) {}
    ~ThemeTest() override {
        set_theme("ballistic");
        ImGui::DestroyContext(context_);
    }

    static void expect_colour(ImGuiCol slot, std::uint32_t rgb_value, float alpha = 1) {
        const ImVec4 want = rgb_vec(rgb_value, alpha);
        const ImVec4 got = ImGui::GetStyle().Colors[slot];
        EXPECT_FLOAT_EQ(got.x, want.x) << ImGui::GetStyleColorName(slot);
        EXPECT_FLOAT_EQ(got.y, want.y) << ImGui::GetStyleColorName(slot);
        EXPECT_FLOAT_EQ(got.z, want.z) << ImGui::GetStyleColorName(slot);
        EXPECT_FLOAT_EQ(got.w, want.w) << ImGui::GetStyleColorName(slot);
    }

  private:
    ImGuiContext* context_;
};

TEST_F(ThemeTest, KeysAreExactAndAnythingElseIsBallistic) {
    struct Case {
        const char* key;
        std::size_t index;
    };
    for (const Case c : {Case{"ballistic", 0}, Case{"day", 1}, Case{"night", 2}, Case{"contrast", 3},
                         Case{"Day", 0}, Case{"", 0}, Case{"dusk", 0}, Case{" night", 0}}) {
        set_theme(c.key);
        EXPECT_EQ(current_index(), c.index) << c.key;
    }
}

TEST_F(ThemeTest, NextCyclesThroughTheFourThemes) {
    EXPECT_EQ(next("ballistic").key, "day");
    EXPECT_EQ(next("day").key, "night");
    EXPECT_EQ(next("night").key, "contrast");
    EXPECT_EQ(next("contrast").key, "ballistic");
    for (const char* key : {"Day", "", "dusk"}) EXPECT_EQ(next(key).key, "day") << key;
    std::string_view key = "ballistic";
    for (int i = 0; i < 4; ++i) key = next(key).key;
    EXPECT_EQ(key, "ballistic");
}

TEST_F(ThemeTest, TheTableHoldsEveryColourOfTheFourRows) {
    const auto rows = palettes();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].label, "Zozuvidez");
    EXPECT_EQ(rows[0][Slot::accent], 0xF5A524u);
    EXPECT_EQ(rows[1][Slot::danger], 0xB3261Eu);
    EXPECT_EQ(rows[2][Slot::ink], 0xFF8A3Du);
    EXPECT_EQ(rows[3][Slot::on_accent], 0xFFFFFFu);
    EXPECT_EQ(rows[0][Slot::marker], 0xE25C45u);
    EXPECT_EQ(rows[1][Slot::glass], 0xFFFFFFu);
    EXPECT_FALSE(rows[0].light);
    EXPECT_TRUE(rows[1].light);
    EXPECT_FALSE(rows[2].light);
    EXPECT_TRUE(rows[3].light);
}

TEST_F(ThemeTest, ContrastIsLightWithBlackTextSelectionAndLinks) {
    set_theme("contrast");
    EXPECT_TRUE(current().light);
    expect_colour(ImGuiCol_Text, 0x000000);
    expect_colour(ImGuiCol_TextSelectedBg, 0x000000, 0.45f);
    EXPECT_EQ(colour(Slot::accent), IM_COL32(0, 0, 0, 255));  // links
    EXPECT_EQ(strong_text(), IM_COL32(0, 0, 0, 255));
}

TEST_F(ThemeTest, NightIsDarkWithBlackPanelsAndOrangeSelection) {
    set_theme("night");
    EXPECT_FALSE(current().light);
    expect_colour(ImGuiCol_FrameBg, 0x000000);
    expect_colour(ImGuiCol_WindowBg, 0x0E0E0E);
    expect_colour(ImGuiCol_PopupBg, 0x0E0E0E);
    expect_colour(ImGuiCol_Text, 0xFFFFFF);
    expect_colour(ImGuiCol_TextSelectedBg, 0xFF8A3D, 0.45f);
    expect_colour(ImGuiCol_Border, 0x666666);
    EXPECT_EQ(strong_text(), IM_COL32(255, 255, 255, 255));
}

TEST_F(ThemeTest, ContrastRatiosFollowWcag) {
    EXPECT_DOUBLE_EQ(contrast_ratio(0x000000, 0xFFFFFF), 21);
    EXPECT_DOUBLE_EQ(contrast_ratio(0xFFFFFF, 0x000000), 21);
    EXPECT_DOUBLE_EQ(contrast_ratio(0x3C6E91, 0x3C6E91), 1);
    // The grey that is known to fall just short of 4.5:1 on white, and the one that just makes it.
    EXPECT_NEAR(contrast_ratio(0x777777, 0xFFFFFF), 4.48, 0.01);
    EXPECT_NEAR(contrast_ratio(0x767676, 0xFFFFFF), 4.54, 0.01);
    EXPECT_NEAR(luminance(0xFF0000), 0.2126, 1e-9);
}

// What every theme owes the eye, as WCAG 2 ratios: text 4.5:1 on the surfaces it lies on (captions, hints
// and placeholders in `muted` too), control outlines 3:1, disabled captions readable at 3:1 yet plainly apart
// from enabled ones, and placeholders in another colour than typed values.
TEST_F(ThemeTest, EveryThemeGivesTextAndOutlinesTheContrastTheyNeed) {
    constexpr double kText = 4.5;
    constexpr double kOutline = 3;
    constexpr double kDisabled = 3;
    constexpr double kApart = 1.8;
    for (const Palette& row : palettes()) {
        SCOPED_TRACE(std::string(row.key));
        const std::uint32_t strong = row.light ? 0x000000 : 0xFFFFFF;
        for (const Slot surface : {Slot::bg, Slot::panel}) {
            const std::uint32_t under = row[surface];
            EXPECT_GE(contrast_ratio(row[Slot::text], under), kText);
            EXPECT_GE(contrast_ratio(strong, under), kText);
            EXPECT_GE(contrast_ratio(row[Slot::muted], under), kText);
            EXPECT_GE(contrast_ratio(row[Slot::border], under), kOutline)
                << "field, button and segment outlines";
            EXPECT_GE(contrast_ratio(row[Slot::accent], under), kOutline) << "accent outlines and fills";
        }
        EXPECT_GE(contrast_ratio(row[Slot::on_accent], row[Slot::accent]), kText) << "primary captions";

        // A field is filled with `bg`; its placeholder is the toolkit's disabled text colour.
        set_theme(row.key);
        expect_colour(ImGuiCol_FrameBg, row[Slot::bg]);
        expect_colour(ImGuiCol_TextDisabled, row[Slot::muted]);
        expect_colour(ImGuiCol_Border, row[Slot::border]);
        EXPECT_NE(row[Slot::muted], row[Slot::text]);

        // A disabled button: `muted` caption on `bg`, against `text` or the strong caption when enabled.
        EXPECT_GE(contrast_ratio(row[Slot::muted], row[Slot::bg]), kDisabled);
        EXPECT_GE(contrast_ratio(row[Slot::muted], row[Slot::text]), kApart);
        EXPECT_GE(contrast_ratio(row[Slot::muted], strong), kApart);
        EXPECT_GE(contrast_ratio(row[Slot::muted], row[Slot::on_accent]), kApart);
    }
}

// The 0xRRGGBB of a colour the kit draws with, laid over `under` by its alpha.
std::uint32_t over(ImU32 colour, std::uint32_t under, float opacity = 1) {
    const ImVec4 top = ImGui::ColorConvertU32ToFloat4(colour);
    const ImVec4 below = rgb_vec(under);
    const float a = top.w * opacity;
    const auto channel = [&](float t, float b) {
        return static_cast<std::uint32_t>(std::lround((t * a + b * (1 - a)) * 255));
    };
    return channel(top.x, below.x) << 16 | channel(top.y, below.y) << 8 | channel(top.z, below.z);
}

// Every text against every fill it is drawn on, the fills of the screens' own pieces included (a `border`
// fill too, where one holds text): 4.5:1, and 3:1 for the outline of a control that is off.
TEST_F(ThemeTest, EveryTextReadsOnEveryFillItIsDrawnOn) {
    constexpr double kText = 4.5;
    constexpr double kOutline = 3;
    for (const Palette& row : palettes()) {
        SCOPED_TRACE(std::string(row.key));
        set_theme(row.key);
        for (const Slot surface : {Slot::bg, Slot::panel, Slot::scope}) {
            EXPECT_GE(contrast_ratio(row[Slot::text], row[surface]), kText);
            EXPECT_GE(contrast_ratio(row[Slot::muted], row[surface]), kText);
        }

        // The truing loupes lie on the scope's picture; their titles beside them too.
        for (const bool offered : {true, false}) {
            SCOPED_TRACE(offered ? "offered loupe" : "loupe not offered");
            const truing::LoupeLook look = truing::loupe_look(offered);
            const std::uint32_t fill = over(look.fill, row[Slot::scope], look.opacity);
            EXPECT_GE(contrast_ratio(over(look.caption, fill), fill), kText) << "caption";
            EXPECT_GE(contrast_ratio(over(look.title, row[Slot::scope]), row[Slot::scope]), kText) << "title";
            if (offered) {
                EXPECT_GE(contrast_ratio(row[Slot::text], fill), kText) << "value";
                EXPECT_GE(contrast_ratio(over(look.accent, fill), fill), kText) << "value moved";
            } else {
                EXPECT_GE(contrast_ratio(over(look.off_value, fill), fill), kText) << "value";
            }
        }

        // The tapes' numbers, on their own fill, whether the tape turns or not (no veil over them).
        for (const bool enabled : {true, false}) {
            EXPECT_GE(contrast_ratio(over(shoot_screen::tape_text_colour(enabled), row[Slot::scope]),
                                     row[Slot::scope]),
                      kText)
                << (enabled ? "tape numbers" : "numbers of a tape that can't be turned");
        }

        // The flat buttons under the picture (Dope, Log Shot, the truing Set), on the panel.
        for (const auto& [enabled, hovered] : {std::pair{true, false}, {true, true}, {false, false}}) {
            SCOPED_TRACE(enabled ? (hovered ? "hovered button" : "button") : "button off");
            const shoot_screen::FlatLook look = shoot_screen::flat_look(enabled, hovered);
            const std::uint32_t fill = over(look.fill, row[Slot::panel]);
            EXPECT_GE(contrast_ratio(over(look.text, fill), fill), kText) << "caption";
            EXPECT_GE(contrast_ratio(over(look.border, row[Slot::panel]), row[Slot::panel]), kOutline)
                << "outline";
        }

        // The Shooting View's texts on their plates, laid over its glass: the turret windows' readings,
        // clicks and titles, the strips, the range panels, the chips over the nearest dot, the buttons.
        const std::uint32_t glass = over(shooting_view::glass(), 0x000000);
        {
            const shooting_view::PlateLook look = shooting_view::plate_look();
            const std::uint32_t plate = over(look.fill, glass);
            EXPECT_GE(contrast_ratio(over(look.text, plate), plate), kText) << "plate texts";
            EXPECT_GE(contrast_ratio(over(look.caption, plate), plate), kText) << "strip captions, clicks";
            EXPECT_GE(contrast_ratio(over(look.reading, plate), plate), kText) << "ELEV and WIND readings";
            EXPECT_GE(contrast_ratio(over(look.mode_chip, plate), plate), kText) << "Dial / Holdover chip";
            EXPECT_GE(contrast_ratio(over(look.lead_chip, plate), plate), kText) << "Lead chip";
            const std::uint32_t pill = over(look.pill, plate);
            EXPECT_GE(contrast_ratio(0xFFFFFF, pill), kText) << "the target's distance";
        }
        // "CENTRED" on the Shoot screen's lens.
        {
            const std::uint32_t lens = over(shoot_screen::lens_colour(), row[Slot::scope]);
            EXPECT_GE(contrast_ratio(over(shoot_screen::centred_colour(), lens), lens), kText) << "CENTRED";
        }

        // The Shooting View's compact lead slider is drawn straight on the glass, moving or not.
        const ImU32 on_glass = shooting_view::glass_text();
        EXPECT_GE(contrast_ratio(over(on_glass, glass), glass), kText) << "lead slider's texts";
        for (const bool moving : {false, true}) {
            EXPECT_GE(
                contrast_ratio(over(scope_kit::lead_reading_colour(true, moving, on_glass), glass), glass),
                kText)
                << "compact lead reading" << (moving ? ", moving" : "");
            EXPECT_GE(contrast_ratio(over(scope_kit::lead_reading_colour(false, moving, colour(Slot::text)),
                                          row[Slot::panel]),
                                     row[Slot::panel]),
                      kText)
                << "lead reading" << (moving ? ", moving" : "");
        }
    }
}

TEST_F(ThemeTest, TheLastOfTwoSwitchesInAFrameWins) {
    set_theme("day");
    set_theme("night");
    expect_colour(ImGuiCol_WindowBg, 0x0E0E0E);
    EXPECT_EQ(colour(Slot::bg), IM_COL32(0, 0, 0, 255));
}

TEST_F(ThemeTest, ApplySetsTheFixedSizes) {
    apply();
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.ItemSpacing.x, 10);
    EXPECT_EQ(style.ItemSpacing.y, 10);
    EXPECT_EQ(style.FramePadding.x, 12);
    EXPECT_EQ(style.FramePadding.y, 8);
    EXPECT_EQ(style.FrameRounding, 8);
    EXPECT_EQ(style.FrameBorderSize, 1);
    // A theme switch keeps them.
    set_theme("day");
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 10);
}

}  // namespace
}  // namespace vesk::ui::theme
