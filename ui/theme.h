// The four colour themes, the current one, the toolkit's visuals made from it and the fixed style sizes.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vesk::ui::theme {

/// The colour slots of a theme, in the order a `Palette` row holds them.
enum class Slot : std::uint8_t {
    bg,
    panel,
    scope,
    border,
    text,
    muted,
    accent,
    on_accent,
    danger,
    ok,
    warn,
    glass,
    ink,
    marker
};
inline constexpr std::size_t kSlots = 14;

/// One colour theme. Colours are 0xRRGGBB, drawn opaque.
struct Palette {
    std::string_view key;    // kept in the settings' [look] table
    std::string_view label;  // shown on the theme button
    std::array<std::uint32_t, kSlots> colours;
    bool light = false;

    [[nodiscard]] std::uint32_t operator[](Slot slot) const {
        return colours[static_cast<std::size_t>(slot)];
    }
};

/// The four themes: "ballistic", "day", "night", "contrast".
[[nodiscard]] std::span<const Palette> palettes();

/// The theme after `key` in the cycle ballistic → day → night → contrast → ballistic; "day" for a key that
/// is no theme. Does not change the current theme.
[[nodiscard]] const Palette& next(std::string_view key);

/// The index a key selects: "day" 1, "night" 2, "contrast" 3, anything else 0 (exact, case-sensitive).
[[nodiscard]] std::size_t index_of(std::string_view key);

/// The current theme (index modulo 4).
[[nodiscard]] std::size_t current_index();
[[nodiscard]] const Palette& current();

/// Makes the theme of `key` current and applies its visuals to the current toolkit context.
void set_theme(std::string_view key);
/// Sets the toolkit's colours from the current theme.
void apply_visuals();
/// `apply_visuals`, then the fixed style sizes.
void apply();

/// A slot of the current theme as an opaque colour.
[[nodiscard]] ImU32 colour(Slot slot);
[[nodiscard]] ImVec4 colour_vec(Slot slot);
/// A slot of the current theme with alpha 0–255 (given straight, as the toolkit blends).
[[nodiscard]] ImU32 colour(Slot slot, std::uint8_t alpha);
/// The toolkit's stock emphasised text colour: white in the dark themes, black in the light ones.
[[nodiscard]] ImU32 strong_text();

/// Opaque colour of a 0xRRGGBB value.
[[nodiscard]] ImU32 rgb(std::uint32_t value, std::uint8_t alpha = 255);
[[nodiscard]] ImVec4 rgb_vec(std::uint32_t value, float alpha = 1);

// Style sizes, in points.
inline constexpr float kItemSpacing = 10;
inline constexpr float kButtonPaddingX = 12;
inline constexpr float kButtonPaddingY = 8;
inline constexpr float kMinWidgetHeight = 36;
inline constexpr float kBodySize = 16;
inline constexpr float kButtonSize = 16;
inline constexpr float kSmallSize = 13;
inline constexpr float kHeadingSize = 30;
inline constexpr float kWidgetRounding = 8;

/// The address under which the logo picture is drawn.
inline constexpr std::string_view kLogoAddress = "bytes://../assets/logo.png";

/// The logo at exactly width × height points; a click on it asks for the About screen.
void logo(float width, float height);

/// Whether an About request is pending (the logo was clicked); taking it clears it.
[[nodiscard]] bool take_about_request();
/// Asks for the About screen (the logo's click).
void request_about();

}  // namespace vesk::ui::theme
