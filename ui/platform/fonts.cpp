#include "ui/platform/fonts.h"

#include <fmt/format.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>

#include "api/file_read.h"
#include "api/i18n.h"
#include "api/storage.h"
#include "ui/platform/font_cache.h"
#include "ui/platform/font_lookup.h"

namespace vesk::ui::platform {

namespace fs = std::filesystem;

namespace {

// Text sizes of the screens (points): drawn from the next larger baked size.
constexpr std::array<float, 12> kLadder{10, 11, 12, 13, 14, 15, 16, 18, 20, 24, 30, 40};
constexpr std::array<float, 5> kMonoLadder{10, 12, 14, 16, 20};
// The dope card's handwriting, 22 to 34 points on a card at scale 1, larger on a larger window.
constexpr std::array<float, 4> kHandLadder{16, 24, 34, 48};
constexpr float kDefaultSize = 16;
// Names are drawn up to this size; above it only titles and readouts, whose texts the fonts cover. The
// fallbacks stay out of the large sizes, which would take most of the atlas's room.
constexpr float kLargestNameSize = 24;

// Debian's paths of the system fonts, for when fontconfig is missing or knows none of them.
constexpr std::array<const char*, 2> kSansPaths{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                                "/usr/share/fonts/TTF/DejaVuSans.ttf"};
constexpr std::array<const char*, 2> kMonoPaths{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                                "/usr/share/fonts/TTF/DejaVuSansMono.ttf"};
// Handwriting for the letters the embedded one lacks, Cyrillic above all: Steve Hand (fonts-sjfonts).
constexpr std::array<const char*, 2> kHandMorePaths{"/usr/share/fonts/truetype/sjfonts/SteveHand.ttf", ""};
// Fallbacks for what a profile name may hold beyond the interface's letters (fonts-noto-core).
constexpr std::array<const char*, 2> kArabicPaths{"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                                                  ""};
constexpr std::array<const char*, 2> kSymbolsPaths{
    "/usr/share/fonts/truetype/noto/NotoSansSymbols-Regular.ttf", ""};
constexpr std::array<const char*, 2> kSymbols2Paths{
    "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf", ""};

// Symbols the screens draw beyond the letters of the languages.
constexpr const char* kSymbols = "„“”‘’«»№‹›…−–—→←↑↓↗⇪⇩━▾▴▸◂⚙✏✕✓•·°×²³±½¼¾µ‰∞≈≤≥";

// Arabic letters, drawn one by one from left to right: the toolkit neither joins nor reorders them.
constexpr ImWchar kArabicRanges[] = {
    0x0600, 0x06FF,  // Arabic
    0x0750, 0x077F,  // Arabic Supplement
    0,
};
// Symbol blocks people put in names (☀ ★ ♥ ✓ ✈ ❄ ■ ●); 16-bit characters only, the form refuses others.
// Each block is baked into every font, so the list stays short.
constexpr ImWchar kSymbolRanges[] = {
    0x25A0, 0x25FF,  // Geometric Shapes
    0x2600, 0x26FF,  // Miscellaneous Symbols
    0x2700, 0x27BF,  // Dingbats
    0,
};
// What the fonts' own families fill in where the fallbacks have nothing.
constexpr ImWchar kFallbackRanges[] = {
    0x0600, 0x06FF, 0x0750, 0x077F, 0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0,
};

// The system's fonts are a few hundred kilobytes; far more is no font we want to bake.
constexpr std::size_t kMaxFontFileBytes = std::size_t{32} << 20;

struct Wanted {
    FontQuery query;
    std::array<const char*, 2> paths;
};

// A system font file, with what tells a changed file apart: its path, size and modification time.
FontSource read_source(const std::string& path, int index) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return {};
    const auto changed = fs::last_write_time(path, error);
    if (error) return {};
    auto bytes = api::read_capped<std::string>(path, kMaxFontFileBytes);
    if (!bytes || bytes->size() <= 12) return {};
    FontSource source;
    source.bytes.assign(bytes->begin(), bytes->end());
    source.index = index;
    source.stamp = fmt::format("{}|{}|{}|{}", path, size, changed.time_since_epoch().count(), index);
    return source;
}

// The family found by fontconfig, else the first readable of the fixed paths.
FontSource find_source(const std::optional<FontFile>& found, const std::array<const char*, 2>& paths) {
    if (found) {
        auto source = read_source(found->path, found->index);
        if (!source.bytes.empty()) return source;
    }
    for (const char* path : paths) {
        if (*path == '\0') continue;
        auto source = read_source(path, 0);
        if (!source.bytes.empty()) return source;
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

std::string ranges_digest(const ImWchar* ranges) {
    std::size_t n = 0;
    while (ranges[n] != 0) ++n;
    return fmt::format("{:016x}", digest({reinterpret_cast<const char*>(ranges), n * sizeof(ImWchar)}));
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
    mono_fonts_.clear();

    // Read afresh on every install, so a font file changed since the last one is noticed.
    static constexpr std::array<Wanted, 6> kWanted{{
        {{"DejaVu Sans", ""}, kSansPaths},
        {{"DejaVu Sans Mono", ""}, kMonoPaths},
        {{"Steve", "Hand"}, kHandMorePaths},
        {{"Noto Sans Arabic", ""}, kArabicPaths},
        {{"Noto Sans Symbols", ""}, kSymbolsPaths},
        {{"Noto Sans Symbols2", ""}, kSymbols2Paths},
    }};
    std::array<FontQuery, kWanted.size()> queries;
    std::ranges::transform(kWanted, queries.begin(), &Wanted::query);
    const auto found = find_fonts(queries);
    std::array<FontSource*, kWanted.size()> sources{&sans_,   &mono_,    &hand_more_,
                                                    &arabic_, &symbols_, &symbols2_};
    files_.clear();
    for (std::size_t i = 0; i < kWanted.size(); ++i) {
        *sources[i] = find_source(found[i], kWanted[i].paths);
        if (!sources[i]->bytes.empty())
            files_.push_back(sources[i]->stamp.substr(0, sources[i]->stamp.find('|')));
    }
    hand_.bytes.assign(handwriting_ttf.begin(), handwriting_ttf.end());
    hand_.stamp = fmt::format("embedded|{}|{:016x}", hand_.bytes.size(),
                              digest({hand_.bytes.data(), hand_.bytes.size()}));
    if (ranges_.empty()) interface_glyphs(ranges_);

    // Everything the atlas is baked from goes into the cache key, in the order it is added.
    std::string key = fmt::format("imgui {} builder freetype {} ppp {}\n", IMGUI_VERSION_NUM,
                                  atlas.FontBuilderFlags, pixels_per_point_);
    auto add = [&](FontSource& source, float size_px, const ImWchar* ranges, bool merge) -> ImFont* {
        ImFontConfig config = config_for(size_px, ranges);
        config.MergeMode = merge;
        key += fmt::format("{} {} {} {}\n", source.bytes.empty() ? "toolkit" : source.stamp, size_px, merge,
                           ranges_digest(ranges));
        if (source.bytes.empty()) return atlas.AddFontDefault(&config);
        config.FontNo = source.index;
        return atlas.AddFontFromMemoryTTF(source.bytes.data(), static_cast<int>(source.bytes.size()), size_px,
                                          &config, ranges);
    };
    // Behind every font: Arabic and symbols from the fallback fonts, then what its own family has of them.
    auto add_fallbacks = [&](FontSource& own, float size_px) {
        if (!arabic_.bytes.empty()) add(arabic_, size_px, kArabicRanges, true);
        if (!symbols_.bytes.empty()) add(symbols_, size_px, kSymbolRanges, true);
        if (!symbols2_.bytes.empty()) add(symbols2_, size_px, kSymbolRanges, true);
        if (!own.bytes.empty()) add(own, size_px, kFallbackRanges, true);
    };

    ImFont* default_font = nullptr;
    for (float size : kLadder) {
        ImFont* font = add(sans_, size * pixels_per_point_, ranges_.Data, false);
        if (size <= kLargestNameSize) add_fallbacks(sans_, size * pixels_per_point_);
        proportional_.push_back({size, font});
        if (size == kDefaultSize) default_font = font;
    }
    FontSource& mono = mono_.bytes.empty() ? sans_ : mono_;
    for (float size : kMonoLadder) {
        mono_fonts_.push_back({size, add(mono, size * pixels_per_point_, ranges_.Data, false)});
        add_fallbacks(mono, size * pixels_per_point_);
    }
    for (float size : kHandLadder) {
        ImFont* font = nullptr;
        if (!hand_.bytes.empty()) {
            font = add(hand_, size * pixels_per_point_, ranges_.Data, false);
            // The first font wins per glyph: Steve Hand, then DejaVu, fill only what the handwriting lacks.
            if (!hand_more_.bytes.empty()) add(hand_more_, size * pixels_per_point_, ranges_.Data, true);
            if (!sans_.bytes.empty()) add(sans_, size * pixels_per_point_, ranges_.Data, true);
        } else {
            font = add(sans_, size * pixels_per_point_, ranges_.Data, false);
        }
        add_fallbacks(sans_, size * pixels_per_point_);
        hand_fonts_.push_back({size, font});
    }
    io.FontDefault = default_font;
    io.FontGlobalScale = 1.0f / pixels_per_point_;
    // On dense screens a wider texture keeps both sides within 8192 pixels, which GPUs commonly allow.
    atlas.TexDesiredWidth = pixels_per_point_ > 2 ? 8192 : 0;
    key += fmt::format("width {}\n", atlas.TexDesiredWidth);
    from_cache_ = load_cached(atlas, key);
    if (!from_cache_) {
        atlas.Build();
        keep_cached(atlas, key);
    }
}

bool FontSet::load_cached(ImFontAtlas& atlas, const std::string& key) const {
    if (!cache_folder_) return false;
    auto bytes =
        api::read_capped<std::string>(cache_file(*cache_folder_, pixels_per_point_), kMaxAtlasCacheBytes);
    return bytes && load_atlas(atlas, *bytes, key);
}

void FontSet::keep_cached(const ImFontAtlas& atlas, const std::string& key) const {
    if (!cache_folder_) return;
    const auto bytes = save_atlas(atlas, key);
    if (bytes.empty()) return;
    std::error_code error;
    fs::create_directories(*cache_folder_, error);
    // Best effort: without a cache the next start bakes again.
    [[maybe_unused]] auto written = api::write_atomic(cache_file(*cache_folder_, pixels_per_point_), bytes);
}

fs::path FontSet::cache_file(const fs::path& folder, float pixels_per_point) {
    return folder / fmt::format("font-atlas-{}.bin", std::lround(pixels_per_point * 100));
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
