// The kit's painting helpers: texts drawn straight into a draw list, and a guard that undoes style changes.
#pragma once

#include <imgui.h>

#include <string_view>

namespace vesk::ui::theme {

/// The proportional and the fixed-width font baked nearest to `size` points.
[[nodiscard]] ImFont* sans(float size);
[[nodiscard]] ImFont* mono(float size);

/// The extent of `text` at `size` points; a `wrap` width above 0 wraps it at that width.
[[nodiscard]] ImVec2 text_size(ImFont* font, float size, std::string_view text, float wrap = 0);
[[nodiscard]] ImVec2 text_size(float size, std::string_view text, float wrap = 0);

/// `text` with its top-left corner at `at`, in `font` (else the proportional font), wrapped at `wrap` when
/// above 0 and cut at `clip` when given.
void text_at(ImDrawList& list, ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view text,
             float wrap = 0, const ImVec4* clip = nullptr);
void text_at(ImDrawList& list, float size, ImVec2 at, ImU32 colour, std::string_view text);

/// `text` centred on `centre`; a `bold_offset` above 0 draws it a second time that far to the right.
void text_centred(ImDrawList& list, ImFont* font, float size, ImVec2 centre, ImU32 colour,
                  std::string_view text, float bold_offset = 0);
void text_centred(ImDrawList& list, float size, ImVec2 centre, ImU32 colour, std::string_view text);

/// Style changes that last as long as the guard: every colour, style value and font pushed through it is
/// popped when it goes, on every way out of the scope.
class StyleGuard {
  public:
    StyleGuard() = default;
    ~StyleGuard();
    StyleGuard(const StyleGuard&) = delete;
    StyleGuard& operator=(const StyleGuard&) = delete;

    StyleGuard& colour(ImGuiCol slot, ImU32 colour);
    StyleGuard& colour(ImGuiCol slot, const ImVec4& colour);
    StyleGuard& var(ImGuiStyleVar var, float value);
    StyleGuard& var(ImGuiStyleVar var, const ImVec2& value);
    StyleGuard& font(ImFont* font);

  private:
    int colours_ = 0;
    int vars_ = 0;
    int fonts_ = 0;
};

}  // namespace vesk::ui::theme
