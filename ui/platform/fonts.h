// The window's fonts: a ladder of baked sizes of the proportional family, a monospace font and the
// handwriting family, with glyphs for every interface language. Sizes are in points; fonts are baked at
// size × pixels per point and shown at 1 / pixels per point, so text stays sharp on dense screens.
#pragma once

#include <imgui.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::ui::platform {

enum class Family { Proportional, Mono, Hand };

class FontSet {
  public:
    /// Fills the atlas of the current toolkit context: DejaVu Sans (or the toolkit's own font when the
    /// system has none) and DejaVu Sans Mono at every size of their ladders, and the handwriting font of
    /// `handwriting_ttf` with the system's Steve Hand (Cyrillic, when installed) and then DejaVu Sans behind
    /// it for the characters it lacks. 16 points is the default.
    void install(float pixels_per_point, std::span<const unsigned char> handwriting_ttf);

    /// The baked font of the family closest above `size_pt` (the largest when none is); draw it at
    /// `size_pt` with ImDrawList::AddText. Null before `install`.
    [[nodiscard]] ImFont* font(Family family, float size_pt) const;

    [[nodiscard]] float pixels_per_point() const { return pixels_per_point_; }
    /// The sizes baked for the proportional family, in points.
    [[nodiscard]] static std::span<const float> ladder();

  private:
    struct Baked {
        float size_pt;
        ImFont* font;
    };
    float pixels_per_point_ = 1;
    std::vector<char> sans_;
    std::vector<char> mono_;
    std::vector<unsigned char> hand_;
    std::vector<char> hand_more_;  // a second handwriting for letters the first lacks (Cyrillic)
    ImVector<ImWchar> ranges_;
    std::vector<Baked> proportional_;
    std::vector<Baked> hand_fonts_;
    std::vector<Baked> mono_fonts_;
};

/// The glyph ranges of the interface: Latin-1, Latin Extended-A, Romanian comma letters, Cyrillic, the
/// symbols the screens draw and every character of the translation tables.
void interface_glyphs(ImVector<ImWchar>& out);

}  // namespace vesk::ui::platform
