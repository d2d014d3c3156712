/*
 * Holds the colour palettes and turns the chosen one into Dear ImGui colours. One process-wide
 * index names the palette in use: set_theme looks a key up, stores the index and restyles the
 * current context, and the colour functions read the index again on each call, so custom drawing
 * follows a theme change without further steps. apply adds the spacing that doesn't depend on the
 * theme. Helpers for contrast, glyph ranges and the clickable logo complete the set.
 */
#include "ui/theme.h"

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string_view>
#include <vector>

#include "api/i18n.h"
#include "ui/platform/context.h"
#include "ui/platform/fonts.h"
#include "ui/platform/keys.h"

namespace vesk::ui::theme {

namespace {

// Outlines (`border`) stand out at 3:1 or more from `bg` and `panel`, and `muted` (captions, placeholders,
// disabled captions) reads at 4.5:1 on both while staying apart from `text`, in every theme.
// Columns: bg, panel, scope, border, text, muted, accent, on_accent, danger, ok, warn, glass, ink, marker.
constexpr std::array<Palette, 4> kPalettes{{
    {"ballistic",
     "Zozuvidez",
     {0x0E1113, 0x171C20, 0x12161A, 0x66707A, 0xE9ECEF, 0xA0A9B2, 0xF5A524, 0x1A1206, 0xE25C45, 0x8FE3B0,
      0xF2C26B, 0xE9ECEF, 0x101418, 0xE25C45},
     false},
    {"day",
     "Day",
     {0xDFE9F1, 0xF3F7FA, 0xD2DFE9, 0x71808D, 0x0D1620, 0x4C5966, 0xB23C07, 0xFFFFFF, 0xB3261E, 0x1E6B2E,
      0x8A5A00, 0xFFFFFF, 0x0D1620, 0xB3261E},
     true},
    {"night",
     "Night",
     {0x000000, 0x0E0E0E, 0x000000, 0x666666, 0xFFFFFF, 0x8F8F8F, 0xFF8A3D, 0x000000, 0xFF5247, 0x7CD992,
      0xFFC266, 0x1A1A1A, 0xFF8A3D, 0xFF5247},
     false},
    {"contrast",
     "Contrast",
     {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000, 0x595959, 0x000000, 0xFFFFFF, 0x000000, 0x000000,
      0x000000, 0xFFFFFF, 0x000000, 0x000000},
     true},
}};

// The theme in use for the whole process; only the GUI thread touches it.
std::atomic<std::size_t> g_current{0};

}  // namespace

std::span<const Palette> palettes() {
    return kPalettes;
}

std::size_t index_of(std::string_view key) {
    // Starts at 1 because entry 0 is the answer for its own key and for an unknown one alike, so a
    // bad key in the settings falls back to the first theme.
    for (std::size_t i = 1; i < kPalettes.size(); ++i) {
        if (kPalettes[i].key == key) return i;
    }
    return 0;
}

const Palette& next(std::string_view key) {
    for (std::size_t i = 0; i < kPalettes.size(); ++i) {
        // The modulo wraps the last theme round to the first: (3 + 1) % 4 = 0.
        if (kPalettes[i].key == key) return kPalettes[(i + 1) % kPalettes.size()];
    }
    // An unknown key counts as the first theme, as in index_of, so the one after it is entry 1.
    return kPalettes[1];
}

std::size_t current_index() {
    // The modulo keeps the index inside the table whatever was stored. Relaxed order is enough
    // because no other data is published along with the index.
    return g_current.load(std::memory_order_relaxed) % kPalettes.size();
}
const Palette& current() {
    return kPalettes[current_index()];
}

// Takes 0xRRGGBB and repacks it in the toolkit's own byte order: 0xF5A524 becomes red 245, green
// 165, blue 36. Bits above the lowest 24 are ignored.
ImU32 rgb(std::uint32_t value, std::uint8_t alpha) {
    return IM_COL32((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, alpha);
}

// For drawings that have a colour of their own in the first theme. In the other themes first is
// ignored and the slot's colour is used.
ImU32 themed(std::uint32_t first, Slot slot, std::uint8_t alpha) {
    return current_index() == 0 ? rgb(first, alpha) : colour(slot, alpha);
}

ImVec4 rgb_vec(std::uint32_t value, float alpha) {
    return ImVec4(static_cast<float>((value >> 16) & 0xFF) / 255.0f,
                  static_cast<float>((value >> 8) & 0xFF) / 255.0f, static_cast<float>(value & 0xFF) / 255.0f,
                  alpha);
}

double luminance(std::uint32_t value) {
    // WCAG 2 relative luminance: sRGB channels made linear, weighted by the eye's response.
    const auto linear = [](std::uint32_t channel) {
        const double c = static_cast<double>(channel & 0xFF) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The shifted values still carry the higher channels; the mask inside linear removes them. The
    // weights add up to 1, so white gives 1 and black 0.
    return 0.2126 * linear(value >> 16) + 0.7152 * linear(value >> 8) + 0.0722 * linear(value);
}

// The order of the arguments doesn't matter. Black and white give (1 + 0.05) / (0 + 0.05) = 21,
// the highest ratio, and equal colours give 1.
double contrast_ratio(std::uint32_t a, std::uint32_t b) {
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

ImU32 colour(Slot slot) {
    return rgb(current()[slot]);
}
ImU32 colour(Slot slot, std::uint8_t alpha) {
    return rgb(current()[slot], alpha);
}
ImVec4 colour_vec(Slot slot) {
    return rgb_vec(current()[slot]);
}
ImU32 strong_text() {
    return current().light ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255);
}

void apply_visuals() {
    // A theme can be set before the GUI exists: the index is kept, and a later call with a context
    // applies it.
    if (ImGui::GetCurrentContext() == nullptr) return;
    const Palette& row = current();
    ImGuiStyle& style = ImGui::GetStyle();
    ImVec4* colours = style.Colors;
    // The stock style fills the whole colour table, so it has to come before the assignments below
    // or it would overwrite them. Entries not set here keep the stock light or dark value.
    if (row.light) {
        ImGui::StyleColorsLight(&style);
    } else {
        ImGui::StyleColorsDark(&style);
    }
    const ImVec4 bg = rgb_vec(row[Slot::bg]);
    const ImVec4 panel = rgb_vec(row[Slot::panel]);
    const ImVec4 border = rgb_vec(row[Slot::border]);
    const ImVec4 accent = rgb_vec(row[Slot::accent]);
    // A premultiplied accent scaled by 0.45 is, blended straight, the accent at 45 % opacity.
    const ImVec4 selection = rgb_vec(row[Slot::accent], 0.45f);

    colours[ImGuiCol_Text] = rgb_vec(row[Slot::text]);
    colours[ImGuiCol_TextDisabled] = rgb_vec(row[Slot::muted]);
    colours[ImGuiCol_WindowBg] = panel;
    colours[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    colours[ImGuiCol_PopupBg] = panel;
    colours[ImGuiCol_MenuBarBg] = panel;
    colours[ImGuiCol_TableRowBgAlt] = panel;
    // Input frames take the window's background colour, not the panel colour around them, and look
    // the same when hovered or active. Buttons below do likewise with the panel colour.
    colours[ImGuiCol_FrameBg] = bg;
    colours[ImGuiCol_FrameBgHovered] = bg;
    colours[ImGuiCol_FrameBgActive] = bg;
    colours[ImGuiCol_Border] = border;
    colours[ImGuiCol_Separator] = border;
    colours[ImGuiCol_SeparatorHovered] = rgb_vec(row[Slot::muted]);
    colours[ImGuiCol_SeparatorActive] = accent;
    colours[ImGuiCol_TextSelectedBg] = selection;
    colours[ImGuiCol_Header] = selection;
    colours[ImGuiCol_HeaderHovered] = selection;
    colours[ImGuiCol_HeaderActive] = selection;
    colours[ImGuiCol_NavHighlight] = accent;
    colours[ImGuiCol_CheckMark] = accent;
    colours[ImGuiCol_SliderGrab] = accent;
    colours[ImGuiCol_SliderGrabActive] = accent;
    colours[ImGuiCol_Button] = panel;
    colours[ImGuiCol_ButtonHovered] = panel;
    colours[ImGuiCol_ButtonActive] = panel;
    colours[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    colours[ImGuiCol_ModalWindowDimBg] = row.light ? ImVec4(0, 0, 0, 0.25f) : ImVec4(0, 0, 0, 0.55f);

    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.FrameBorderSize = 1;
    style.FrameRounding = kWidgetRounding;
    style.GrabRounding = kWidgetRounding;
    style.PopupRounding = kWidgetRounding;
    style.ChildRounding = kWidgetRounding;
}

// Full set-up of a context. set_theme calls only apply_visuals, so a theme change leaves spacing
// and padding alone.
void apply() {
    apply_visuals();
    if (ImGui::GetCurrentContext() == nullptr) return;
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(kItemSpacing, kItemSpacing);
    style.FramePadding = ImVec2(kButtonPaddingX, kButtonPaddingY);
}

std::span<const ImWchar> glyph_ranges() {
    // Kept outside the toolkit's allocator, which counts into whichever context is current.
    static const std::vector<ImWchar> ranges = [] {
        std::vector<std::string_view> tables;
        for (const auto& language : api::languages()) tables.push_back(api::table_text(language.code));
        ImVector<ImWchar> built;
        platform::interface_glyphs(built, tables);
        return std::vector<ImWchar>(built.begin(), built.end());
    }();
    return ranges;
}

void set_theme(std::string_view key) {
    g_current.store(index_of(key), std::memory_order_relaxed);
    apply_visuals();
}

bool logo(float width, float height) {
    // Read before the button is submitted, because the button moves the cursor and the image has
    // to land on the same rectangle.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##logo", ImVec2(width, height));
    platform::focus_stop();
    platform::label_item("logo");
    // This test refers to the last item, so no other widget may come between it and the button.
    // The image is added to the draw list and isn't an item.
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    hover_text(api::tr("About VeskBallistic"));
    platform::draw_image(*ImGui::GetWindowDrawList(), kLogoAddress, at, ImVec2(at.x + width, at.y + height));
    return clicked;
}

}  // namespace vesk::ui::theme
