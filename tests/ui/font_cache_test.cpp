// The baked atlas kept between runs: read back equal, and never trusted when damaged, forged or stale.
#include "ui/platform/font_cache.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/toolkit_context.h"
#include "ui/dope_view.h"
#include "ui/platform/fonts.h"

namespace vesk::ui::platform {
namespace {

using ::vesk::test::slurp;

namespace fs = std::filesystem;
using test::TempDir;

using Context = ui::testing::ToolkitContext;

// Everything text drawing reads from the atlas.
struct Snapshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    std::vector<float> uvs;  // white pixel and line textures
    std::vector<float> metrics;
    std::vector<int> chars;
    std::vector<float> glyphs;

    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const ImFontAtlas& atlas) {
    Snapshot shot;
    shot.width = atlas.TexWidth;
    shot.height = atlas.TexHeight;
    if (atlas.TexPixelsAlpha8 != nullptr) {
        shot.pixels.assign(
            atlas.TexPixelsAlpha8,
            atlas.TexPixelsAlpha8 + static_cast<std::size_t>(atlas.TexWidth * atlas.TexHeight));
    }
    shot.uvs = {atlas.TexUvWhitePixel.x, atlas.TexUvWhitePixel.y, atlas.TexUvScale.x, atlas.TexUvScale.y};
    for (const ImVec4& line : atlas.TexUvLines)
        shot.uvs.insert(shot.uvs.end(), {line.x, line.y, line.z, line.w});
    for (const ImFont* font : atlas.Fonts) {
        shot.metrics.insert(shot.metrics.end(),
                            {font->FontSize, font->Ascent, font->Descent, font->FallbackAdvanceX,
                             static_cast<float>(font->ConfigDataCount)});
        shot.chars.insert(shot.chars.end(),
                          {font->FallbackChar, font->EllipsisChar, font->DotChar,
                           font->FallbackGlyph ? static_cast<int>(font->FallbackGlyph->Codepoint) : -1});
        shot.chars.insert(shot.chars.end(), font->IndexLookup.begin(), font->IndexLookup.end());
        shot.metrics.insert(shot.metrics.end(), font->IndexAdvanceX.begin(), font->IndexAdvanceX.end());
        for (const ImFontGlyph& g : font->Glyphs) {
            shot.glyphs.insert(
                shot.glyphs.end(),
                {static_cast<float>(g.Codepoint), static_cast<float>(g.Visible),
                 static_cast<float>(g.Colored), g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1});
        }
    }
    return shot;
}

struct Installed {
    bool from_cache = false;
    Snapshot atlas;
};

// The printable ASCII letters: what the cache does with an atlas doesn't depend on how many glyphs it holds,
// and the tests that refuse a file bake again for each case. The interface's own glyphs are baked where the
// bake itself is tested.
constexpr ImWchar kFewGlyphs[] = {0x20, 0x7E, 0};

Installed install(const std::optional<fs::path>& cache, float pixels_per_point = 1,
                  std::span<const ImWchar> glyph_ranges = kFewGlyphs) {
    Context context;
    FontSet fonts;
    fonts.use_cache(cache);
    fonts.install(pixels_per_point, dope_view::handwriting_font(), glyph_ranges);
    return {fonts.from_cache(), snapshot(*ImGui::GetIO().Fonts)};
}

void write_all(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(FontCache, FolderFollowsTheDesktopsCacheHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {"/var/cache/me", "/home/me", fs::path("/var/cache/me/VeskBallistic")},
        {nullptr, "/home/me", fs::path("/home/me/.cache/VeskBallistic")},
        {"", "/home/me", fs::path("/home/me/.cache/VeskBallistic")},
        {"relative/cache", "/home/me", fs::path("/home/me/.cache/VeskBallistic")},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "relative", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cache_folder(c.xdg, c.home), c.want)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "");
    }
}

TEST(FontCache, ARoundTripGivesTheSameAtlas) {
    TempDir dir;
    const Installed baked = install(dir.path(), 1, theme::glyph_ranges());
    ASSERT_FALSE(baked.from_cache);
    ASSERT_TRUE(fs::exists(FontSet::cache_file(dir.path(), 1)));
    const Installed cached = install(dir.path(), 1, theme::glyph_ranges());
    EXPECT_TRUE(cached.from_cache);
    EXPECT_TRUE(cached.atlas == baked.atlas);
    EXPECT_EQ(cached.atlas.glyphs.size(), baked.atlas.glyphs.size());
    EXPECT_EQ(cached.atlas.pixels, baked.atlas.pixels);
}

// A glyph as text draws it: its place, advance and the pixels under its texture rectangle.
struct DrawnGlyph {
    std::vector<float> metrics;
    std::vector<unsigned char> pixels;
    bool operator==(const DrawnGlyph&) const = default;
};

std::vector<std::vector<DrawnGlyph>> drawn_glyphs(const ImFontAtlas& atlas) {
    std::vector<std::vector<DrawnGlyph>> fonts;
    for (const ImFont* font : atlas.Fonts) {
        auto& glyphs = fonts.emplace_back();
        for (const ImFontGlyph& g : font->Glyphs) {
            DrawnGlyph drawn{{static_cast<float>(g.Codepoint), static_cast<float>(g.Visible), g.AdvanceX,
                              g.X0, g.Y0, g.X1, g.Y1},
                             {}};
            const auto x0 = std::lround(g.U0 * static_cast<float>(atlas.TexWidth));
            const auto x1 = std::lround(g.U1 * static_cast<float>(atlas.TexWidth));
            const auto y0 = std::lround(g.V0 * static_cast<float>(atlas.TexHeight));
            const auto y1 = std::lround(g.V1 * static_cast<float>(atlas.TexHeight));
            for (long y = y0; y < y1; ++y) {
                for (long x = x0; x < x1; ++x)
                    drawn.pixels.push_back(atlas.TexPixelsAlpha8[y * atlas.TexWidth + x]);
            }
            glyphs.push_back(std::move(drawn));
        }
    }
    return fonts;
}

// The fonts are baked on several threads into atlases of their own and joined: every glyph draws exactly
// as from the toolkit's own bake of all of them into one atlas.
TEST(FontCache, AJoinedBakeDrawsAsOneBake) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        Context context;
        FontSet fonts;
        fonts.install(scale, dope_view::handwriting_font(), theme::glyph_ranges());
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        const auto joined = drawn_glyphs(atlas);
        EXPECT_TRUE(atlas.Build());
        const auto single = drawn_glyphs(atlas);
        ASSERT_EQ(joined.size(), single.size());
        for (std::size_t i = 0; i < joined.size(); ++i) {
            EXPECT_GT(joined[i].size(), 100u) << "font " << i;
            EXPECT_TRUE(joined[i] == single[i]) << "font " << i;
        }
    }
}

TEST(FontCache, EachScaleKeepsItsOwnAtlas) {
    TempDir dir;
    EXPECT_FALSE(install(dir.path(), 1).from_cache);
    EXPECT_FALSE(install(dir.path(), 1.5f).from_cache);
    EXPECT_TRUE(install(dir.path(), 1).from_cache);
    EXPECT_TRUE(install(dir.path(), 1.5f).from_cache);
}

TEST(FontCache, WithoutAFolderNothingIsKept) {
    const Installed first = install(std::nullopt);
    EXPECT_FALSE(first.from_cache);
    EXPECT_FALSE(install(std::nullopt).from_cache);
    EXPECT_GT(first.atlas.width, 0);
}

TEST(FontCache, ADamagedCacheIsBakedAgainAndReplaced) {
    TempDir dir;
    const Installed baked = install(dir.path());
    const fs::path file = FontSet::cache_file(dir.path(), 1);
    const std::string good = slurp(file);
    ASSERT_GT(good.size(), 1000u);
    struct Case {
        std::string name;
        std::function<std::string(std::string)> damage;
    };
    const std::vector<Case> cases = {
        {"empty", [](std::string) { return std::string(); }},
        {"the magic only", [](std::string s) { return s.substr(0, 8); }},
        {"cut in half", [](std::string s) { return s.substr(0, s.size() / 2); }},
        {"one byte short", [](std::string s) { return s.substr(0, s.size() - 1); }},
        {"one byte more", [](std::string s) { return s + '\0'; }},
        {"a pixel changed",
         [](std::string s) {
             s.back() = static_cast<char>(s.back() ^ 0x40);
             return s;
         }},
        {"a glyph changed",
         [](std::string s) {
             s[s.size() / 3] = static_cast<char>(s[s.size() / 3] ^ 0x01);
             return s;
         }},
        {"another key",
         [](std::string s) {
             s[20] = static_cast<char>(s[20] ^ 0x20);
             return s;
         }},
        {"a huge key length",
         [](std::string s) {
             std::memset(s.data() + 8, 0xFF, 8);
             return s;
         }},
        {"garbage", [](std::string s) { return std::string(s.size(), '\x7F'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_all(file, c.damage(good));
        const Installed again = install(dir.path());
        EXPECT_FALSE(again.from_cache);
        EXPECT_TRUE(again.atlas == baked.atlas);
        EXPECT_EQ(slurp(file), good);  // baked again and kept whole
    }
}

TEST(FontCache, WhatStandsInTheCachesPlaceIsIgnored) {
    TempDir dir;
    const Installed baked = install(dir.path());
    const fs::path file = FontSet::cache_file(dir.path(), 1);
    for (const auto& hostile : test::hostile_files(kMaxAtlasCacheBytes)) {
        if (hostile.kind == "not UTF-8") continue;  // bytes, not text: damage is the test above
        SCOPED_TRACE(hostile.kind);
        fs::remove_all(file);
        hostile.make(file, "VESKATL1");
        const Installed again = install(dir.path());
        EXPECT_FALSE(again.from_cache);
        EXPECT_TRUE(again.atlas == baked.atlas);
    }
}

TEST(FontCache, LoadRefusesAnAtlasOfOtherFonts) {
    TempDir dir;
    install(dir.path());
    const std::string bytes = slurp(FontSet::cache_file(dir.path(), 1));
    Context context;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.AddFontDefault();
    // The key matches, but the atlas has one font where the file has many.
    std::uint64_t key_size = 0;
    std::memcpy(&key_size, bytes.data() + 8, sizeof key_size);
    const std::string key = bytes.substr(16, key_size);
    EXPECT_FALSE(load_atlas(atlas, bytes, key));
    EXPECT_FALSE(atlas.IsBuilt());
    EXPECT_TRUE(atlas.Build());
}

// A cache file with a right sum but contents made to mislead the reader: each is refused and baked again.
TEST(FontCache, AForgedCacheIsRefused) {
    TempDir dir;
    const Installed baked = install(dir.path());
    const std::string good = slurp(FontSet::cache_file(dir.path(), 1));
    std::uint64_t key_size = 0;
    std::memcpy(&key_size, good.data() + 8, sizeof key_size);
    const std::size_t payload = 16 + key_size + 8;
    auto u32_at = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, good.data() + payload + at, 4);
        return v;
    };
    const std::size_t rects = u32_at(8);
    const std::size_t fonts_at = 12 + 16 * rects;
    const std::size_t first_font = fonts_at + 4;
    const std::size_t first_glyph = first_font + 24;
    struct Case {
        std::string name;
        std::size_t at;  // in the payload
        std::uint32_t value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t nan_bits = 0;
    std::memcpy(&nan_bits, &nan, 4);
    const std::vector<Case> cases = {
        {"unchanged", 0, u32_at(0)},
        {"no width", 0, 0},
        {"a width past any texture", 0, 1u << 20},
        {"a height that runs past the pixels", 4, u32_at(4) * 2},
        {"a rectangle outside the texture", 12 + 8, 0xFFF0},
        {"rectangles without end", 8, 0xFFFFFFFF},
        {"fonts without end", fonts_at, 0xFFFFFFFF},
        {"one font fewer", fonts_at, u32_at(fonts_at) - 1},
        {"more sources than the font has", first_font + 12, u32_at(first_font + 12) + 100},
        {"another font's source", first_font + 16, u32_at(first_font + 16) + 1},
        {"a source past the list", first_font + 16, 0x7FFFFFFE},
        {"glyphs without end", first_font + 20, 0xFFFFFFFF},
        {"a character past 16 bits", first_glyph, 0x1F600},
        {"unknown glyph flags", first_glyph + 4, 8},
        {"a size that is no number", first_font, nan_bits},
        {"an advance that is no number", first_glyph + 8, nan_bits},
        {"a texture position past the texture", first_glyph + 36, 0x40000000},  // 2.0f
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string forged = good;
        std::memcpy(forged.data() + payload + c.at, &c.value, 4);
        const std::span<const std::uint8_t> body(
            reinterpret_cast<const std::uint8_t*>(forged.data()) + payload, forged.size() - payload);
        const std::uint64_t sum = payload_sum(body);
        std::memcpy(forged.data() + payload - 8, &sum, 8);
        write_all(FontSet::cache_file(dir.path(), 1), forged);
        const Installed again = install(dir.path());
        EXPECT_EQ(again.from_cache, c.name == "unchanged");
        EXPECT_TRUE(again.atlas == baked.atlas);
    }
}

// The fonts the window begins on a thread before the toolkit's context exists: an install that asks for the
// same ones takes the atlas the thread filled, which the context was made with, and it is the atlas an
// install in place makes, baked or from the cache; begun for other pixels per point, they are left and the
// install does its own work.
TEST(FontCache, FontsBegunAheadAreTheInstallsOwn) {
    struct Result {
        Installed installed;
        bool shared = false;  // the context draws from the atlas the thread filled
    };
    const auto install_ahead = [](const fs::path& cache, float ahead_pixels_per_point,
                                  float pixels_per_point) {
        auto ahead = std::make_unique<FontsAhead>(ahead_pixels_per_point, cache,
                                                  dope_view::handwriting_font(), kFewGlyphs);
        std::unique_ptr<ImFontAtlas> atlas = ahead->take_atlas(pixels_per_point);
        Result result;
        ImGuiContext* context = ImGui::CreateContext(atlas.get());
        {
            FontSet fonts;
            fonts.use_cache(cache);
            fonts.take_ahead(std::move(ahead));
            fonts.install(pixels_per_point, dope_view::handwriting_font(), kFewGlyphs);
            result.installed = {fonts.from_cache(), snapshot(*ImGui::GetIO().Fonts)};
            result.shared = atlas && ImGui::GetIO().Fonts == atlas.get();
            EXPECT_NE(fonts.font(Family::Hand, 24), nullptr);
        }  // the cache file is written whole before the set goes
        ImGui::DestroyContext(context);
        return result;
    };
    TempDir dir;
    const Installed in_place = install(std::nullopt);
    const Result baked = install_ahead(dir.path(), 1, 1);
    EXPECT_TRUE(baked.shared);
    EXPECT_FALSE(baked.installed.from_cache);
    EXPECT_TRUE(baked.installed.atlas == in_place.atlas);
    ASSERT_TRUE(fs::exists(FontSet::cache_file(dir.path(), 1)));
    const Result cached = install_ahead(dir.path(), 1, 1);
    EXPECT_TRUE(cached.shared);
    EXPECT_TRUE(cached.installed.from_cache);
    EXPECT_TRUE(cached.installed.atlas == in_place.atlas);
    const Result other_scale = install_ahead(dir.path(), 2, 1);
    EXPECT_FALSE(other_scale.shared);
    EXPECT_TRUE(other_scale.installed.from_cache);
    EXPECT_TRUE(other_scale.installed.atlas == in_place.atlas);
}

// Run once before the end-to-end tests (a CTest fixture, kept out of the ordinary run): bakes the atlases
// that the window programs of those tests load from their shared cache, at the two scales they draw at, so
// that programs started together don't each bake them.
TEST(WarmFontCache, TheWindowTestsAtlasesAreBakedOnce) {
    const std::string shared = (fs::path(VESK_BINARY_DIR) / "test-cache").string();
    const auto folder = cache_folder(shared.c_str(), nullptr);
    ASSERT_TRUE(folder.has_value());
    for (const float pixels_per_point : {1.0f, 2.0f}) {
        {
            Context context;
            FontSet fonts;
            fonts.use_cache(folder);
            fonts.install(pixels_per_point, dope_view::handwriting_font(), theme::glyph_ranges());
        }  // the cache file is written whole before the set goes
        EXPECT_TRUE(fs::is_regular_file(FontSet::cache_file(*folder, pixels_per_point))) << pixels_per_point;
    }
}

}  // namespace
}  // namespace vesk::ui::platform
