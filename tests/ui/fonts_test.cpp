// Which font files the font set reads and what it can draw from them.
#include "ui/platform/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/ui/private_fontconfig.h"
#include "tests/ui/toolkit_context.h"
#include "ui/dope_view.h"
#include "ui/platform/font_lookup.h"

namespace vesk::ui::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using Context = ui::testing::ToolkitContext;

bool has_dejavu() {
    return fs::exists(test::kDejaVuSans);
}

TEST(Fonts, TheSetReadsTheFileFontconfigNames) {
    if (!has_dejavu()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    test::PrivateFontconfig config;
    Context context;
    FontSet fonts;
    fonts.install(1, dope_view::handwriting_font(), theme::glyph_ranges());
    ASSERT_FALSE(fonts.files().empty());
    EXPECT_EQ(fonts.files().front(), config.font().string());
    // Families the configuration lacks come from Debian's paths.
    if (fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")) {
        EXPECT_NE(std::ranges::find(fonts.files(), "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"),
                  fonts.files().end());
    }
}

TEST(Fonts, AChangedFontFileIsBakedAgain) {
    if (!has_dejavu()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    test::PrivateFontconfig config;
    const fs::path cache = config.dir() / "atlas";
    auto from_cache = [&] {
        Context context;
        FontSet fonts;
        fonts.use_cache(cache);
        fonts.install(1, dope_view::handwriting_font(), theme::glyph_ranges());
        return fonts.from_cache();
    };
    EXPECT_FALSE(from_cache());
    EXPECT_TRUE(from_cache());
    fs::last_write_time(config.font(), fs::last_write_time(config.font()) + std::chrono::seconds(5));
    EXPECT_FALSE(from_cache());
    EXPECT_TRUE(from_cache());
    // The same modification time, another size.
    const auto stamp = fs::last_write_time(config.font());
    std::ofstream(config.font(), std::ios::app | std::ios::binary) << '\0';
    fs::last_write_time(config.font(), stamp);
    EXPECT_FALSE(from_cache());
}

// A start from the cache takes the files named in it without asking fontconfig, but only while they are
// there as they were baked.
TEST(Fonts, AFontFileGoneSinceTheBakeIsLookedUpAgain) {
    if (!has_dejavu()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    TempDir cache;
    auto install = [&] {
        Context context;
        FontSet fonts;
        fonts.use_cache(cache.path());
        fonts.install(1, dope_view::handwriting_font(), theme::glyph_ranges());
        return std::pair{fonts.from_cache(), fonts.files()};
    };
    {
        test::PrivateFontconfig config;
        const auto [cached, files] = install();
        EXPECT_FALSE(cached);
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(files.front(), config.font().string());
        const auto [again, same] = install();
        EXPECT_TRUE(again);
        EXPECT_EQ(same, files);
    }
    // The copy fontconfig found is gone with its configuration: the system's own is found and baked.
    const auto [cached, files] = install();
    EXPECT_FALSE(cached);
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(fs::path(files.front()).filename(), "DejaVuSans.ttf");
    EXPECT_TRUE(install().first);
}

// The caller names the characters to bake: a letter only its list holds is drawn, and the same letter is
// not baked for a list without it.
TEST(Fonts, TheSetBakesTheGlyphsItIsGiven) {
    if (!has_dejavu()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    constexpr ImWchar kArmenianAyb = 0x0531;  // in DejaVu Sans, in no interface language
    const ImWchar with_armenian[] = {0x0020, 0x007E, kArmenianAyb, kArmenianAyb, 0};
    Context context;
    FontSet fonts;
    fonts.install(1, dope_view::handwriting_font(), with_armenian);
    EXPECT_NE(fonts.font(Family::Proportional, 16)->FindGlyphNoFallback(kArmenianAyb), nullptr);
    EXPECT_NE(fonts.font(Family::Proportional, 16)->FindGlyphNoFallback('A'), nullptr);
    EXPECT_EQ(fonts.font(Family::Proportional, 16)->FindGlyphNoFallback(0x0416),
              nullptr);  // Ж: not asked for
    fonts.install(1, dope_view::handwriting_font(), theme::glyph_ranges());
    EXPECT_EQ(fonts.font(Family::Proportional, 16)->FindGlyphNoFallback(kArmenianAyb), nullptr);
    EXPECT_NE(fonts.font(Family::Proportional, 16)->FindGlyphNoFallback(0x0416), nullptr);
    // Greek, in no interface language but in users' folder and profile names: α Ω ς.
    for (const ImWchar greek : {ImWchar{0x03B1}, ImWchar{0x03A9}, ImWchar{0x03C2}}) {
        EXPECT_NE(fonts.font(Family::Proportional, 16)->FindGlyphNoFallback(greek), nullptr) << greek;
    }
}

TEST(Fonts, ArabicAndSymbolsDrawFromTheFallbackFonts) {
    const auto found =
        find_fonts(std::vector<FontQuery>{{"Noto Sans Arabic", ""}, {"Noto Sans Symbols2", ""}});
    const bool installed =
        (found[0] || fs::exists("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf")) &&
        (found[1] || fs::exists("/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"));
    if (!installed)
        GTEST_SKIP() << "Noto Sans Arabic and Noto Sans Symbols2 (fonts-noto-core) are not installed";
    Context context;
    FontSet fonts;
    fonts.install(1, dope_view::handwriting_font(), theme::glyph_ranges());
    // ب ش ☀ ★ ✓ ➤ ■
    const ImWchar wanted[] = {0x0628, 0x0634, 0x2600, 0x2605, 0x2713, 0x27A4, 0x25A0};
    for (Family family : {Family::Proportional, Family::Mono, Family::Hand}) {
        for (float size : {10.0f, 16.0f, family == Family::Proportional ? 24.0f : 48.0f}) {
            const ImFont* font = fonts.font(family, size);
            ASSERT_NE(font, nullptr);
            for (ImWchar c : wanted) {
                EXPECT_NE(font->FindGlyphNoFallback(c), nullptr)
                    << "U+" << std::hex << c << " family " << static_cast<int>(family) << " size " << size;
            }
        }
    }
    // The interface's own letters are still there, and the atlas fits a GPU texture at every scale.
    EXPECT_NE(fonts.font(Family::Proportional, 16)->FindGlyphNoFallback(0x0416), nullptr);  // Ж
    for (float scale : {1.0f, 2.0f, 4.0f}) {
        fonts.install(scale, dope_view::handwriting_font(), theme::glyph_ranges());
        std::size_t glyphs = 0;
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            glyphs += static_cast<std::size_t>(font->Glyphs.Size);
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        EXPECT_LE(atlas.TexWidth, 8192) << scale;
        EXPECT_LE(atlas.TexHeight, 8192) << scale;
        std::cout << "scale " << scale << " atlas " << atlas.TexWidth << " x " << atlas.TexHeight
                  << " glyphs " << glyphs << "\n";
    }
}

}  // namespace
}  // namespace vesk::ui::platform
