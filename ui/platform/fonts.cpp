#include "ui/platform/fonts.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <imgui_freetype.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "api/file_read.h"
#include "api/file_write.h"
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
// Baking threads: beyond a handful the fonts are too few to share out evenly.
constexpr std::size_t kMaxBakeThreads = 8;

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

// The key's line per wanted family: the stamp of the file it was read from, empty when none was found.
constexpr std::string_view kFound = "found";

bool exists_now(const char* path) {
    std::error_code error;
    return *path != '\0' && fs::exists(path, error);
}

// The file a stamp names, read again; its stamp tells whether it changed since.
FontSource source_of_stamp(std::string_view stamp) {
    const auto index_at = stamp.rfind('|');
    if (index_at == std::string_view::npos) return {};
    const auto mtime_at = stamp.rfind('|', index_at - 1);
    if (mtime_at == std::string_view::npos || mtime_at == 0) return {};
    const auto size_at = stamp.rfind('|', mtime_at - 1);
    if (size_at == std::string_view::npos || size_at == 0) return {};
    const std::string path(stamp.substr(0, size_at));
    int index = 0;
    const auto digits = stamp.substr(index_at + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (error != std::errc{} || end != digits.data() + digits.size() || index < 0 || index > 0xFFFF)
        return {};
    // Only what a font can be: a FIFO or device named by a damaged key is never opened.
    std::error_code status_error;
    if (path.empty() || path.front() != '/' || !fs::is_regular_file(path, status_error)) return {};
    return read_source(path, index);
}

// The stamps of the wanted families from a cached atlas's key, in their order; false when it has none.
template <std::size_t N>
bool found_stamps(std::string_view key, std::array<std::string_view, N>& out) {
    std::size_t at = key.find('\n');
    for (auto& stamp : out) {
        if (at == std::string_view::npos) return false;
        const std::size_t end = key.find('\n', at + 1);
        if (end == std::string_view::npos) return false;
        const auto line = key.substr(at + 1, end - at - 1);
        if (!line.starts_with(kFound) || line.size() < kFound.size() + 1 || line[kFound.size()] != ' ')
            return false;
        stamp = line.substr(kFound.size() + 1);
        at = end;
    }
    return true;
}

ImFontConfig config_for(float size_px, const ImWchar* ranges) {
    ImFontConfig config;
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

// Adds a font whose bytes stay the caller's, who keeps them as long as the atlas holds the font. The toolkit
// copies bytes it doesn't own and frees bytes it owns: the font goes in as owned (no copy of a file of
// hundreds of kilobytes for each of some seventy sizes and merges) and is then marked as not owned (never
// freed).
ImFont* add_borrowed(ImFontAtlas& atlas, ImFontConfig config) {
    config.FontDataOwnedByAtlas = true;
    ImFont* font = atlas.AddFont(&config);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

// The sources of the atlas's fonts, each font with those merged into it.
std::vector<std::span<const ImFontConfig>> sources_by_font(const ImFontAtlas& atlas) {
    std::vector<std::span<const ImFontConfig>> out;
    const std::span<const ImFontConfig> all(atlas.ConfigData.Data,
                                            static_cast<std::size_t>(atlas.ConfigData.Size));
    std::size_t first = 0;
    for (std::size_t i = 1; i <= all.size(); ++i) {
        if (i == all.size() || !all[i].MergeMode) {
            out.push_back(all.subspan(first, i - first));
            first = i;
        }
    }
    return out;
}

// Baking is nearly all rasterising glyphs, font by font: each font is baked into an atlas of its own on as
// many threads as the machine has cores, and the atlases are joined into one texture. The first start
// after an update of the fonts or the program waits for this before its first frame.
std::vector<std::uint8_t> bake_in_parts(const ImFontAtlas& atlas, std::string_view key) {
    const auto fonts = sources_by_font(atlas);
    if (fonts.empty() || fonts.front().front().MergeMode) return {};
    // The toolkit counts its allocations in the current context, which is no place for several threads to
    // write: none is current while the parts are made, baked and freed.
    struct NoContext {
        ImGuiContext* saved = ImGui::GetCurrentContext();
        NoContext() { ImGui::SetCurrentContext(nullptr); }
        ~NoContext() { ImGui::SetCurrentContext(saved); }
        NoContext(const NoContext&) = delete;
        NoContext& operator=(const NoContext&) = delete;
    } no_context;
    std::vector<std::unique_ptr<ImFontAtlas>> parts(fonts.size());
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        auto part = std::make_unique<ImFontAtlas>();
        part->FontBuilderIO = atlas.FontBuilderIO;
        part->FontBuilderFlags = atlas.FontBuilderFlags;
        part->TexDesiredWidth = atlas.TexDesiredWidth;
        part->TexGlyphPadding = atlas.TexGlyphPadding;
        // The toolkit's own rectangles once, in the first part, where the joined atlas expects them.
        part->Flags = atlas.Flags | ImFontAtlasFlags_NoPowerOfTwoHeight;
        if (i > 0) part->Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
        for (ImFontConfig config : fonts[i]) {
            config.DstFont = nullptr;
            add_borrowed(*part, config);  // the bytes stay the set's
        }
        parts[i] = std::move(part);
    }
    std::atomic<std::size_t> next{0};
    auto bake = [&] {
        for (std::size_t i = next++; i < parts.size(); i = next++) parts[i]->Build();
    };
    {
        const std::size_t threads =
            std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxBakeThreads);
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < std::min(threads, parts.size()); ++t) workers.emplace_back(bake);
        bake();
    }
    std::vector<const ImFontAtlas*> built;
    built.reserve(parts.size());
    for (const auto& part : parts) built.push_back(part.get());
    auto bytes = join_atlases(built, key);
    parts.clear();
    return bytes;
}

// The cache file is replaced whole, so a start never reads half of one; it is the user's alone whatever
// an older file's permissions were.
bool write_whole(const fs::path& file, std::span<const std::uint8_t> bytes) {
    return api::write_file(file, bytes, api::Existing::ReplaceNew, 0600, api::Temporary::Unnamed) == 0;
}

}  // namespace

FontSet::FontSet() = default;
FontSet::~FontSet() = default;

void FontSet::take_ahead(std::unique_ptr<FontsAhead> ahead) {
    ahead_ = std::move(ahead);
}

std::span<const float> FontSet::ladder() {
    return kLadder;
}

void interface_glyphs(ImVector<ImWchar>& out, std::span<const std::string_view> texts) {
    static constexpr ImWchar kBase[] = {
        0x0020, 0x00FF,  // Latin-1
        0x0100, 0x017F,  // Latin Extended-A
        0x0218, 0x021B,  // Romanian comma-below letters
        0x0370, 0x03FF,  // Greek, which users' folder and profile names may hold
        0x0400, 0x04FF,  // Cyrillic
        0,
    };
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(kBase);
    builder.AddText(kSymbols);
    for (const std::string_view text : texts) {
        if (!text.empty()) builder.AddText(text.data(), text.data() + text.size());
    }
    out.clear();
    builder.BuildRanges(&out);
}

void FontSet::install(float pixels_per_point, std::span<const unsigned char> handwriting_ttf,
                      std::span<const ImWchar> glyph_ranges) {
    if (keeping_.joinable()) keeping_.join();  // the atlas of the last install is kept whole first
    pixels_per_point_ = std::clamp(pixels_per_point, 0.5f, 4.0f);
    ImGuiIO& io = ImGui::GetIO();
    std::vector<std::uint8_t> to_keep;
    const auto ahead = std::exchange(ahead_, nullptr);
    if (ahead) ahead->wait();
    if (ahead && ahead->given_ == io.Fonts &&
        ahead->matches(pixels_per_point_, cache_folder_, handwriting_ttf, glyph_ranges)) {
        adopt(*ahead->set_);
        to_keep = std::move(ahead->to_keep_);
    } else {
        to_keep = fill(*io.Fonts, handwriting_ttf, glyph_ranges);
    }
    io.FontDefault = default_font_;
    io.FontGlobalScale = 1.0f / pixels_per_point_;
    keep_cached(std::move(to_keep));
}

std::vector<std::uint8_t> FontSet::fill(ImFontAtlas& atlas, std::span<const unsigned char> handwriting_ttf,
                                        std::span<const ImWchar> glyph_ranges) {
    std::optional<std::string> cached = read_cached(cache_folder_, pixels_per_point_);
    find_system_fonts(cached);
    const std::string key = add_all(atlas, handwriting_ttf, glyph_ranges);
    from_cache_ = cached && load_atlas(atlas, *cached, key);
    if (from_cache_) return {};
    auto bytes = bake_in_parts(atlas, key);
    if (bytes.empty() ||
        !load_atlas(atlas, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, key)) {
        atlas.Build();
        bytes = save_atlas(atlas, key);
    }
    return bytes;
}

void FontSet::adopt(FontSet& other) {
    // The atlas's fonts point into the sources' bytes and the glyph ranges, which move along unchanged.
    pixels_per_point_ = other.pixels_per_point_;
    const auto mine = system_sources();
    const auto theirs = other.system_sources();
    for (std::size_t i = 0; i < mine.size(); ++i) *mine[i] = std::move(*theirs[i]);
    hand_ = std::move(other.hand_);
    files_ = std::move(other.files_);
    ranges_.swap(other.ranges_);
    proportional_ = std::move(other.proportional_);
    hand_fonts_ = std::move(other.hand_fonts_);
    mono_fonts_ = std::move(other.mono_fonts_);
    default_font_ = other.default_font_;
    from_cache_ = other.from_cache_;
}

std::string FontSet::add_all(ImFontAtlas& atlas, std::span<const unsigned char> handwriting_ttf,
                             std::span<const ImWchar> glyph_ranges) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    proportional_.clear();
    hand_fonts_.clear();
    mono_fonts_.clear();
    hand_.bytes.assign(handwriting_ttf.begin(), handwriting_ttf.end());
    hand_.stamp = fmt::format("embedded|{}|{:016x}", hand_.bytes.size(),
                              digest({hand_.bytes.data(), hand_.bytes.size()}));
    take_glyphs(glyph_ranges);

    // Everything the atlas is baked from goes into the cache key, in the order it is added.
    std::string key = fmt::format("imgui {} builder freetype {} ppp {}\n", IMGUI_VERSION_NUM,
                                  atlas.FontBuilderFlags, pixels_per_point_);
    for (const FontSource* source : system_sources()) key += fmt::format("{} {}\n", kFound, source->stamp);
    default_font_ = add_fonts(atlas, key);
    // On dense screens a wider texture keeps both sides within 8192 pixels, which GPUs commonly allow.
    atlas.TexDesiredWidth = pixels_per_point_ > 2 ? 8192 : pixels_per_point_ > 1 ? 4096 : 2048;
    key += fmt::format("width {}\n", atlas.TexDesiredWidth);
    return key;
}

FontsAhead::FontsAhead(float pixels_per_point, std::optional<fs::path> cache_folder,
                       std::span<const unsigned char> handwriting_ttf, std::span<const ImWchar> glyph_ranges)
    : pixels_per_point_(std::clamp(pixels_per_point, 0.5f, 4.0f)),
      handwriting_ttf_(handwriting_ttf),
      glyph_ranges_(glyph_ranges.begin(), glyph_ranges.end()),
      set_(std::make_unique<FontSet>()),
      atlas_(std::make_unique<ImFontAtlas>()) {
    set_->use_cache(std::move(cache_folder));
    set_->pixels_per_point_ = pixels_per_point_;
    // The set and the atlas are the thread's alone until it ends; no context is current meanwhile.
    thread_ = std::jthread([this] { to_keep_ = set_->fill(*atlas_, handwriting_ttf_, glyph_ranges_); });
}

std::unique_ptr<ImFontAtlas> FontsAhead::take_atlas(float pixels_per_point) {
    wait();
    if (!atlas_ || std::clamp(pixels_per_point, 0.5f, 4.0f) != pixels_per_point_) return nullptr;
    given_ = atlas_.get();
    return std::move(atlas_);
}

bool FontsAhead::matches(float pixels_per_point, const std::optional<fs::path>& cache_folder,
                         std::span<const unsigned char> handwriting_ttf,
                         std::span<const ImWchar> glyph_ranges) const {
    return pixels_per_point == pixels_per_point_ && cache_folder == set_->cache_folder_ &&
           handwriting_ttf.data() == handwriting_ttf_.data() &&
           handwriting_ttf.size() == handwriting_ttf_.size() &&
           std::ranges::equal(glyph_ranges, glyph_ranges_);
}

std::array<FontSource*, FontSet::kSystemFonts> FontSet::system_sources() {
    return {&sans_, &mono_, &hand_more_, &arabic_, &symbols_, &symbols2_};
}

void FontSet::find_system_fonts(const std::optional<std::string>& cached) {
    // Read afresh on every install, so a font file changed since the last one is noticed.
    static constexpr std::array<Wanted, kSystemFonts> kWanted{{
        {{"DejaVu Sans", ""}, kSansPaths},
        {{"DejaVu Sans Mono", ""}, kMonoPaths},
        {{"Steve", "Hand"}, kHandMorePaths},
        {{"Noto Sans Arabic", ""}, kArabicPaths},
        {{"Noto Sans Symbols", ""}, kSymbolsPaths},
        {{"Noto Sans Symbols2", ""}, kSymbols2Paths},
    }};
    const auto sources = system_sources();
    // Asking fontconfig costs more than the rest of a start from the cache: the files the cached atlas
    // was baked from are taken again while each is unchanged and no family then missing has turned up at
    // Debian's paths.
    const auto saved = cached ? saved_key(*cached) : std::nullopt;
    std::array<std::string_view, kWanted.size()> stamps;
    bool known = saved && found_stamps(*saved, stamps);
    for (std::size_t i = 0; known && i < kWanted.size(); ++i) {
        *sources[i] = stamps[i].empty() ? FontSource{} : source_of_stamp(stamps[i]);
        known = stamps[i].empty() ? std::ranges::none_of(kWanted[i].paths, exists_now)
                                  : sources[i]->stamp == stamps[i];
    }
    if (!known) {
        std::array<FontQuery, kWanted.size()> queries;
        std::ranges::transform(kWanted, queries.begin(), &Wanted::query);
        const auto found = find_fonts(queries);
        for (std::size_t i = 0; i < kWanted.size(); ++i)
            *sources[i] = find_source(found[i], kWanted[i].paths);
    }
    files_.clear();
    for (FontSource* source : sources) {
        if (!source->bytes.empty()) files_.push_back(source->stamp.substr(0, source->stamp.find('|')));
    }
}

void FontSet::take_glyphs(std::span<const ImWchar> glyph_ranges) {
    // The fonts point into the set's own copy, which lives as long as the atlas.
    ranges_.clear();
    for (const ImWchar c : glyph_ranges) {
        if (c == 0) break;
        ranges_.push_back(c);
    }
    if (ranges_.Size % 2 != 0) ranges_.pop_back();
    ranges_.push_back(0);
    if (ranges_.Size == 1) interface_glyphs(ranges_, {});
}

ImFont* FontSet::add_fonts(ImFontAtlas& atlas, std::string& key) {
    auto add = [&](FontSource& source, float size_px, const ImWchar* ranges, bool merge) -> ImFont* {
        ImFontConfig config = config_for(size_px, ranges);
        config.MergeMode = merge;
        key += fmt::format("{} {} {} {}\n", source.bytes.empty() ? "toolkit" : source.stamp, size_px, merge,
                           ranges_digest(ranges));
        if (source.bytes.empty()) return atlas.AddFontDefault(&config);
        config.FontNo = source.index;
        config.FontData = source.bytes.data();
        config.FontDataSize = static_cast<int>(source.bytes.size());
        return add_borrowed(atlas, config);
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
    return default_font;
}

std::optional<std::string> FontSet::read_cached(const std::optional<fs::path>& folder,
                                                float pixels_per_point) {
    if (!folder) return std::nullopt;
    auto bytes = api::read_capped<std::string>(cache_file(*folder, pixels_per_point), kMaxAtlasCacheBytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

void FontSet::keep_cached(std::vector<std::uint8_t> bytes) {
    if (!cache_folder_ || bytes.empty()) return;
    // Written and flushed to disk while the first frames are drawn: megabytes of it would delay them.
    keeping_ = std::jthread([folder = *cache_folder_, file = cache_file(*cache_folder_, pixels_per_point_),
                             bytes = std::move(bytes)] {
        std::error_code error;
        fs::create_directories(folder, error);
        // Best effort: without a cache the next start bakes again.
        [[maybe_unused]] const bool written = write_whole(file, bytes);
    });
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
