/*
 * Measures and draws text with a font at a given size, outside the toolkit's item layout, and
 * keeps count of style pushes so that they can be undone. The overloads without a font take the
 * proportional one for the size and hand on to those with a font. Centring measures with the same
 * font and size it then draws with. The guard's setters return the guard, so several changes can
 * be chained on one object.
 */
#include "ui/theme_draw.h"

#include <cfloat>

#include "ui/platform/context.h"
#include "ui/platform/fonts.h"

namespace vesk::ui::theme {

ImFont* sans(float size) {
    return platform::font(platform::Family::Proportional, size);
}

ImFont* mono(float size) {
    return platform::font(platform::Family::Mono, size);
}

ImVec2 text_size(ImFont* font, float size, std::string_view text, float wrap) {
    // The end of the view is passed along, so `text` needs no terminating zero. FLT_MAX sets no
    // width limit, which leaves line breaks to `wrap`.
    return font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

ImVec2 text_size(float size, std::string_view text, float wrap) {
    return text_size(sans(size), size, text, wrap);
}

void text_at(ImDrawList& list, ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view text,
             float wrap, const ImVec4* clip) {
    list.AddText(font, size, at, colour, text.data(), text.data() + text.size(), wrap, clip);
}

void text_at(ImDrawList& list, float size, ImVec2 at, ImU32 colour, std::string_view text) {
    text_at(list, sans(size), size, at, colour, text);
}

void text_centred(ImDrawList& list, ImFont* font, float size, ImVec2 centre, ImU32 colour,
                  std::string_view text, float bold_offset) {
    // An extent of 40 × 16 around (100, 50) starts at (80, 42). The shift of the bold pass isn't
    // part of the extent.
    const ImVec2 extent = text_size(font, size, text);
    const ImVec2 at(centre.x - extent.x / 2, centre.y - extent.y / 2);
    text_at(list, font, size, at, colour, text);
    if (bold_offset > 0) text_at(list, font, size, ImVec2(at.x + bold_offset, at.y), colour, text);
}

void text_centred(ImDrawList& list, float size, ImVec2 centre, ImU32 colour, std::string_view text) {
    text_centred(list, sans(size), size, centre, colour, text);
}

StyleGuard::~StyleGuard() {
    if (colours_ > 0) ImGui::PopStyleColor(colours_);
    if (vars_ > 0) ImGui::PopStyleVar(vars_);
    for (; fonts_ > 0; --fonts_) ImGui::PopFont();
}

StyleGuard& StyleGuard::colour(ImGuiCol slot, ImU32 colour) {
    ImGui::PushStyleColor(slot, colour);
    ++colours_;
    return *this;
}

StyleGuard& StyleGuard::colour(ImGuiCol slot, const ImVec4& colour) {
    ImGui::PushStyleColor(slot, colour);
    ++colours_;
    return *this;
}

StyleGuard& StyleGuard::var(ImGuiStyleVar var, float value) {
    ImGui::PushStyleVar(var, value);
    ++vars_;
    return *this;
}

StyleGuard& StyleGuard::var(ImGuiStyleVar var, const ImVec2& value) {
    ImGui::PushStyleVar(var, value);
    ++vars_;
    return *this;
}

StyleGuard& StyleGuard::font(ImFont* font) {
    ImGui::PushFont(font);
    ++fonts_;
    return *this;
}

}  // namespace vesk::ui::theme
