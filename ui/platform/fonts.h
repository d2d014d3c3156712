// The window's fonts: a ladder of baked sizes of the proportional family, a monospace font and the
// handwriting family, with glyphs for every interface language and, from fallback fonts, for Arabic and the
// symbols a profile name may hold. Sizes are in points; fonts are baked at size × pixels per point and
// shown at 1 / pixels per point, so text stays sharp on dense screens.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vesk::ui::platform {

enum class Family { Proportional, Mono, Hand };

/// A font file's bytes and what tells a changed file apart (path, size, modification time).
struct FontSource {
    std::vector<char> bytes;  // empty: not found
    int index = 0;            // the face within a collection
    std::string stamp;
};

class FontsAhead;

class FontSet {
  public:
    FontSet();
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    /// Fills the atlas of the current toolkit context: DejaVu Sans (or the toolkit's own font when the
    /// system has none) and DejaVu Sans Mono at every size of their ladders, and the handwriting font of
    /// `handwriting_ttf` with the system's Steve Hand (Cyrillic, when installed) and then DejaVu Sans behind
    /// it for the characters it lacks. Every font gets Arabic from Noto Sans Arabic and symbols from Noto
    /// Sans Symbols and Symbols2 where installed, then from its own family. System fonts are found through
    /// fontconfig, else at Debian's paths. 16 points is the default. With a cache folder the baked atlas
    /// is read from there when it was baked from the same files, sizes and glyphs, and kept there otherwise
    /// (written on a thread of its own; the next install and the set's end wait for it). Every font is baked
    /// with the glyphs of `glyph_ranges` (pairs of first and last character, ended by 0, as
    /// `interface_glyphs` makes them).
    void install(float pixels_per_point, std::span<const unsigned char> handwriting_ttf,
                 std::span<const ImWchar> glyph_ranges);

    /// The next `install` takes what `ahead` read or baked when it asks for the same fonts, and does the
    /// work itself otherwise.
    void take_ahead(std::unique_ptr<FontsAhead> ahead);

    /// Where `install` keeps the baked atlas; none (the default) bakes every time and keeps nothing.
    void use_cache(std::optional<std::filesystem::path> folder) { cache_folder_ = std::move(folder); }
    /// Whether the last `install` took its atlas from the cache.
    [[nodiscard]] bool from_cache() const { return from_cache_; }
    /// The system font files the last `install` read, in the order they were added.
    [[nodiscard]] const std::vector<std::string>& files() const { return files_; }

    /// The baked font of the family closest above `size_pt` (the largest when none is); draw it at
    /// `size_pt` with ImDrawList::AddText. Null before `install`.
    [[nodiscard]] ImFont* font(Family family, float size_pt) const;

    [[nodiscard]] float pixels_per_point() const { return pixels_per_point_; }
    /// The sizes baked for the proportional family, in points.
    [[nodiscard]] static std::span<const float> ladder();

    /// The file under `folder` that keeps the atlas baked for `pixels_per_point`.
    [[nodiscard]] static std::filesystem::path cache_file(const std::filesystem::path& folder,
                                                          float pixels_per_point);

  private:
    friend class FontsAhead;

    // The system's fonts the set looks for: sans, mono, the second handwriting and the three fallbacks.
    static constexpr std::size_t kSystemFonts = 6;

    /// Reads the font files and fills `atlas` with every font, from the cache when it holds them; gives the
    /// bytes to keep in the cache, none when they came from there. Touches no toolkit context but the
    /// allocations of `atlas` and the set's own.
    [[nodiscard]] std::vector<std::uint8_t> fill(ImFontAtlas& atlas,
                                                 std::span<const unsigned char> handwriting_ttf,
                                                 std::span<const ImWchar> glyph_ranges);
    /// Adds every font to `atlas` (cleared) for `pixels_per_point_` and the font files read; gives the key.
    [[nodiscard]] std::string add_all(ImFontAtlas& atlas, std::span<const unsigned char> handwriting_ttf,
                                      std::span<const ImWchar> glyph_ranges);
    /// Takes over the fonts `other` filled its atlas with.
    void adopt(FontSet& other);

    /// The cache file's bytes for `pixels_per_point` under `folder`.
    [[nodiscard]] static std::optional<std::string> read_cached(
        const std::optional<std::filesystem::path>& folder, float pixels_per_point);
    void keep_cached(std::vector<std::uint8_t> bytes);
    [[nodiscard]] std::array<FontSource*, kSystemFonts> system_sources();
    /// Reads the system's font files: those `cached` was baked from while they are unchanged, else those
    /// fontconfig or Debian's paths give.
    void find_system_fonts(const std::optional<std::string>& cached);
    void take_glyphs(std::span<const ImWchar> glyph_ranges);
    /// Adds every font of the ladders to `atlas`, each source's line to `key`; gives the default font.
    [[nodiscard]] ImFont* add_fonts(ImFontAtlas& atlas, std::string& key);

    struct Baked {
        float size_pt;
        ImFont* font;
    };
    float pixels_per_point_ = 1;
    FontSource sans_;
    FontSource mono_;
    FontSource hand_;
    FontSource hand_more_;  // a second handwriting for letters the first lacks (Cyrillic)
    FontSource arabic_;
    FontSource symbols_;
    FontSource symbols2_;
    std::optional<std::filesystem::path> cache_folder_;
    bool from_cache_ = false;
    std::vector<std::string> files_;
    ImVector<ImWchar> ranges_;
    std::vector<Baked> proportional_;
    std::vector<Baked> hand_fonts_;
    std::vector<Baked> mono_fonts_;
    ImFont* default_font_ = nullptr;
    std::jthread keeping_;  // writes the cache file of the last bake
    std::unique_ptr<FontsAhead> ahead_;
};

/// An install begun on a thread of its own before the toolkit's context is made: the font files and the
/// cached atlas are read, or the atlas is baked, while the display and the renderer start. The toolkit
/// counts its allocations into whichever context is current and the thread allocates through it: no
/// context may be made or used until `wait` has returned (the end waits as well).
class FontsAhead {
  public:
    FontsAhead(float pixels_per_point, std::optional<std::filesystem::path> cache_folder,
               std::span<const unsigned char> handwriting_ttf, std::span<const ImWchar> glyph_ranges);
    ~FontsAhead() { wait(); }
    FontsAhead(const FontsAhead&) = delete;
    FontsAhead& operator=(const FontsAhead&) = delete;
    /// Waits for the thread to finish.
    void wait() {
        if (thread_.joinable()) thread_.join();
    }
    /// Waits for the thread, then gives the atlas it filled when that was for `pixels_per_point`: the
    /// toolkit's context is to be made with it as its shared atlas, which the caller keeps until after the
    /// context's end. None otherwise, and the install does its work itself.
    [[nodiscard]] std::unique_ptr<ImFontAtlas> take_atlas(float pixels_per_point);

  private:
    friend class FontSet;
    /// Whether an install with these arguments into the toolkit's atlas is the one done here.
    [[nodiscard]] bool matches(float pixels_per_point,
                               const std::optional<std::filesystem::path>& cache_folder,
                               std::span<const unsigned char> handwriting_ttf,
                               std::span<const ImWchar> glyph_ranges) const;

    float pixels_per_point_;
    std::span<const unsigned char> handwriting_ttf_;
    std::vector<ImWchar> glyph_ranges_;
    std::unique_ptr<FontSet> set_;        // the thread's, with the fonts it added to the atlas
    std::unique_ptr<ImFontAtlas> atlas_;  // filled by the thread
    ImFontAtlas* given_ = nullptr;        // the atlas once given away
    std::vector<std::uint8_t> to_keep_;   // what the thread baked, for the cache
    std::jthread thread_;
};

/// The glyph ranges of the interface: Latin-1, Latin Extended-A, Romanian comma letters, Cyrillic, the
/// symbols the screens draw and every character of `texts` (the translation tables).
void interface_glyphs(ImVector<ImWchar>& out, std::span<const std::string_view> texts);

}  // namespace vesk::ui::platform
