// The window's fonts: a ladder of baked sizes of the proportional family, a monospace font and the
// handwriting family, with glyphs for every interface language and, from fallback fonts, for Arabic and the
// symbols a profile name may hold. Sizes are in points; fonts are baked at size × pixels per point and
// shown at 1 / pixels per point, so text stays sharp on dense screens.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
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

class FontSet {
  public:
    /// Fills the atlas of the current toolkit context: DejaVu Sans (or the toolkit's own font when the
    /// system has none) and DejaVu Sans Mono at every size of their ladders, and the handwriting font of
    /// `handwriting_ttf` with the system's Steve Hand (Cyrillic, when installed) and then DejaVu Sans behind
    /// it for the characters it lacks. Every font gets Arabic from Noto Sans Arabic and symbols from Noto
    /// Sans Symbols and Symbols2 where installed, then from its own family. System fonts are found through
    /// fontconfig, else at Debian's paths. 16 points is the default. With a cache folder the baked atlas
    /// is read from there when it was baked from the same files, sizes and glyphs, and kept there otherwise
    /// (written on a thread of its own; the next install and the set's end wait for it).
    void install(float pixels_per_point, std::span<const unsigned char> handwriting_ttf);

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
    [[nodiscard]] std::optional<std::string> read_cached() const;
    void keep_cached(std::vector<std::uint8_t> bytes);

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
    std::jthread keeping_;  // writes the cache file of the last bake
};

/// The glyph ranges of the interface: Latin-1, Latin Extended-A, Romanian comma letters, Cyrillic, the
/// symbols the screens draw and every character of the translation tables.
void interface_glyphs(ImVector<ImWchar>& out);

}  // namespace vesk::ui::platform
