#include "ui/platform/fonts.h"

#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "api/file_read.h"
#include "api/i18n.h"

namespace vesk::ui::platform {

namespace {

// Text sizes of the screens (points): drawn from the next larger baked size.
constexpr std::array<float, 12> kLadder{10, 11, 12, 13, 14, 15, 16, 18, 20, 24, 30, 40};
constexpr std::array<float, 5> kMonoLadder{10, 12, 14, 16, 20};
// The dope card's handwriting, 22 to 34 points on a card at scale 1, larger on a larger window.
constexpr std::array<float, 4> kHandLadder{16, 24, 34, 48};
constexpr float kDefaultSize = 16;

constexpr std::array<const char*, 2> kSansPaths{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                                "/usr/share/fonts/TTF/DejaVuSans.ttf"};
// Handwriting for the letters the embedded one lacks, Cyrillic above all: Steve Hand (fonts-sjfonts), read
// from the system like DejaVu.
constexpr std::array<const char*, 1> kHandMorePaths{"/usr/share/fonts/truetype/sjfonts/SteveHand.ttf"};
constexpr std::array<const char*, 2> kMonoPaths{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                                "/usr/share/fonts/TTF/DejaVuSansMono.ttf"};

// Symbols the screens draw beyond the letters of the languages.
constexpr const char* kSymbols = "„“”‘’«»№‹›…−–—→←↑↓↗⇪⇩━▾▴▸◂⚙✏✕✓•·°×²³±½¼¾µ‰∞≈≤≥";

// The system's fonts are a few hundred kilobytes; far more is no font we want to bake.
constexpr std::size_t kMaxFontFileBytes = std::size_t{32} << 20;

std::vector<char> read_file(const char* path) {
    auto bytes = api::read_capped<std::string>(path, kMaxFontFileBytes);
    if (!bytes) return {};
    return std::vector<char>(bytes->begin(), bytes->end());
}

template <std::size_t N>
std::vector<char> first_readable(const std::array<const char*, N>& paths) {
    for (const char* path : paths) {
        auto bytes = read_file(path);
        if (bytes.size() > 12) return bytes;
    }
    return {};
}

ImFontConfig config_for(float size_px, const ImWchar* ranges) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes live in the FontSet
    config.SizePixels = size_px;
    config.GlyphRanges = ranges;
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    return config;
}

ImFont* add_ttf(ImFontAtlas& atlas, std::span<char> bytes, float size_px, const ImWchar* ranges, bool merge) {
    ImFontConfig config = config_for(size_px, ranges);
    config.MergeMode = merge;
    if (bytes.empty()) {
        config.SizePixels = size_px;
        return atlas.AddFontDefault(&config);
    }
    return atlas.AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), size_px, &config, ranges);
}

}  // namespace

std::span<const float> FontSet::ladder() {
    return kLadder;
}

void interface_glyphs(ImVector<ImWchar>& out) {
    static constexpr ImWchar kBase[] = {
        0x0020, 0x00FF,  // Latin-1
        0x0100, 0x017F,  // Latin Extended-A
        0x0218, 0x021B,  // Romanian comma-below letters
        0x0400, 0x04FF,  // Cyrillic
        0,
    };
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(kBase);
    builder.AddText(kSymbols);
    for (const auto& language : api::languages()) {
        const std::string_view table = api::table_text(language.code);
        if (!table.empty()) builder.AddText(table.data(), table.data() + table.size());
    }
    out.clear();
    builder.BuildRanges(&out);
}

void FontSet::install(float pixels_per_point, std::span<const unsigned char> handwriting_ttf) {
    pixels_per_point_ = std::clamp(pixels_per_point, 0.5f, 4.0f);
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    proportional_.clear();
    hand_fonts_.clear();

    if (sans_.empty()) sans_ = first_readable(kSansPaths);
    if (mono_.empty()) mono_ = first_readable(kMonoPaths);
    if (hand_more_.empty()) hand_more_ = first_readable(kHandMorePaths);
    hand_.assign(handwriting_ttf.begin(), handwriting_ttf.end());
    if (ranges_.empty()) interface_glyphs(ranges_);

    ImFont* default_font = nullptr;
    for (float size : kLadder) {
        ImFont* font = add_ttf(atlas, sans_, size * pixels_per_point_, ranges_.Data, false);
        proportional_.push_back({size, font});
        if (size == kDefaultSize) default_font = font;
    }
    mono_fonts_.clear();
    for (float size : kMonoLadder) {
        mono_fonts_.push_back({size, add_ttf(atlas, mono_.empty() ? sans_ : mono_, size * pixels_per_point_,
                                             ranges_.Data, false)});
    }
    for (float size : kHandLadder) {
        ImFont* font = nullptr;
        if (!hand_.empty()) {
            ImFontConfig config = config_for(size * pixels_per_point_, ranges_.Data);
            font = atlas.AddFontFromMemoryTTF(hand_.data(), static_cast<int>(hand_.size()),
                                              size * pixels_per_point_, &config, ranges_.Data);
            // The first font wins per glyph: Steve Hand, then DejaVu, fill only what the handwriting lacks.
            if (!hand_more_.empty()) add_ttf(atlas, hand_more_, size * pixels_per_point_, ranges_.Data, true);
            add_ttf(atlas, sans_, size * pixels_per_point_, ranges_.Data, true);
        } else {
            font = add_ttf(atlas, sans_, size * pixels_per_point_, ranges_.Data, false);
        }
        hand_fonts_.push_back({size, font});
    }
    io.FontDefault = default_font;
    io.FontGlobalScale = 1.0f / pixels_per_point_;
    atlas.Build();
}

ImFont* FontSet::font(Family family, float size_pt) const {
    const auto& list = family == Family::Hand   ? hand_fonts_
                       : family == Family::Mono ? mono_fonts_
                                                : proportional_;
    if (list.empty()) return nullptr;
    for (const auto& baked : list) {
        if (baked.size_pt + 0.01f >= size_pt) return baked.font;
    }
    return list.back().font;
}

}  // namespace vesk::ui::platform
