#include "ui/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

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
