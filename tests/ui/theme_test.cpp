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
    expect_colour(ImGuiCol_Border, 0x2A2A2A);
    EXPECT_EQ(strong_text(), IM_COL32(255, 255, 255, 255));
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
