// The four colour themes, the current one, the toolkit's visuals made from it and the fixed style sizes.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::api {
struct Language;
}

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
/// The characters every font is baked with, as glyph ranges ended by 0: the interface's letters and
/// symbols and every character of the translation tables.
[[nodiscard]] std::span<const ImWchar> glyph_ranges();

/// A slot of the current theme as an opaque colour.
[[nodiscard]] ImU32 colour(Slot slot);
[[nodiscard]] ImVec4 colour_vec(Slot slot);
/// A slot of the current theme with alpha 0–255 (given straight, as the toolkit blends).
[[nodiscard]] ImU32 colour(Slot slot, std::uint8_t alpha);
/// The toolkit's stock emphasised text colour: white in the dark themes, black in the light ones.
[[nodiscard]] ImU32 strong_text();

/// WCAG relative luminance of a 0xRRGGBB colour: 0 for black, 1 for white.
[[nodiscard]] double luminance(std::uint32_t value);
/// WCAG contrast ratio of two 0xRRGGBB colours, from 1 (the same) to 21 (black on white).
[[nodiscard]] double contrast_ratio(std::uint32_t a, std::uint32_t b);

/// Opaque colour of a 0xRRGGBB value.
[[nodiscard]] ImU32 rgb(std::uint32_t value, std::uint8_t alpha = 255);
/// A colour the first theme ("ballistic") fixes as `first`; the other themes take their `slot`.
[[nodiscard]] ImU32 themed(std::uint32_t first, Slot slot, std::uint8_t alpha = 255);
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

/// The logo at exactly width × height points; true when it was clicked (the caller opens About).
[[nodiscard]] bool logo(float width, float height);

// The widget kit. Captions are English and translated here; unit texts and numbers are shown as given.

/// A rectangle on screen, points.
struct Rect {
    ImVec2 min;
    ImVec2 max;
};

/// A card around `content`: `panel` fill, `border` outline, 14 points of margin, full width. An empty
/// title draws no caption.
void card(std::string_view title, const std::function<void()>& content);
/// Two equal columns in one row.
void pair(const std::function<void()>& left, const std::function<void()>& right);
/// A screen's header row: logo (107 × 90), title block and `content` laid out right to left from the row's
/// right edge (the first kit widget it adds is the rightmost). True when the logo was clicked: the caller
/// opens About.
[[nodiscard]] bool header(std::string_view title, std::optional<std::string_view> subtitle,
                          const std::function<void()>& content);
/// The smaller header row (logo 71 × 60) of the Set screen and the reticle editor.
[[nodiscard]] bool header_plain(std::string_view title, std::optional<std::string_view> subtitle,
                                const std::function<void()>& content);
/// Where the next item of `size` goes inside a header's right-hand content; call before adding an item
/// that is not from the kit. Outside a header it leaves the cursor alone.
void place_right(ImVec2 size);

/// A text label as given (not translated) at a size and colour, wrapped at the area's right edge when asked.
void label(std::string_view text, float size, ImU32 colour, bool wrap = false);
/// The smallest size a text is shrunk to so that it fits its room; below it the text wraps.
inline constexpr float kFitFloor = 11;
/// The size at which a text `natural_width` wide at `largest` points fits `room` (text widths grow with the
/// size): `largest` when it fits, never below `floor` (or `largest`, when that is smaller).
[[nodiscard]] float fitted_size(float natural_width, float largest, float room, float floor = kFitFloor);
/// `text` broken at blanks into lines, each at most `room` wide as `width` measures it; a word wider than
/// `room` keeps a line of its own. No lines for an empty text.
[[nodiscard]] std::vector<std::string> wrapped_lines(std::string_view text, float room,
                                                     const std::function<float(std::string_view)>& width);
/// `text` broken into lines (joined by "\n") at blanks and at its own line breaks only, each line at most
/// `room` wide as `width` measures it: the toolkit's own wrapping also breaks after a full stop or a comma,
/// which cuts a number such as "-459.67" in two. A word wider than `room` alone is cut between characters.
[[nodiscard]] std::string broken_at_blanks(std::string_view text, float room,
                                           const std::function<float(std::string_view)>& width);
/// `TextUnformatted` in the current font, wrapped by `broken_at_blanks` where the toolkit would wrap it
/// (the current wrap position, or the content region's edge with `wrap`).
void wrapped_text(std::string_view text, bool wrap = false);
/// A label shrunk to fit the area's width, from `largest` down to `kFitFloor`, and wrapped below that.
void fitted_label(std::string_view text, float largest, ImU32 colour);
/// Draws `content` as one group whose available width ends at `right` (screen x).
void within(float right, const std::function<void()>& content);

/// The translated text in upper case (full Unicode: ß becomes SS).
[[nodiscard]] std::string caps(std::string_view english);
/// `caps` as a label: 12 points, `muted`.
void caps_label(std::string_view english);
/// A label of the translated text: 13 points, `muted`.
void hint(std::string_view english);
/// A hover text for the last item, shown after the pointer rested on it a moment.
void hover_text(std::string_view text);
/// One line of `text` (not translated) at a size and colour, cut with "…" where it is wider than the area;
/// a cut line shows the whole text on hover.
void line_or_cut(std::string_view text, float size, ImU32 colour);
/// Room kept between a hover text and the window's edges.
inline constexpr float kHoverMargin = 8;
/// `text` as it fits `room` as `width` measures it (a line's width, or the height of wrapped lines): whole,
/// or its longest start (cut between characters) followed by "…".
[[nodiscard]] std::string cut_to_fit(std::string_view text, float room,
                                     const std::function<float(std::string_view)>& width);
/// Flags for the scroll area `name` about to begin in the current window: while the mouse holds a control
/// inside it, its scroll bar stays as it was (shown or not), so a control that changes what the area holds
/// doesn't narrow or widen the area under the hand; none otherwise.
[[nodiscard]] ImGuiWindowFlags steady_scroll_bar(const char* name);
/// A clickable text (English, translated here) at `size` in `colour`, with a pointing hand; true when
/// clicked.
bool link_text(std::string_view english, float size, ImU32 colour);

/// The three action buttons: 16-point translated caption, at least 44 high, corner radius 10. `size`
/// components of 0 fit the caption. True when clicked.
bool primary(std::string_view label, ImVec2 size = ImVec2(0, 0));
/// The width an action button takes to fit its translated caption.
[[nodiscard]] float button_width(std::string_view label);
bool secondary(std::string_view label, ImVec2 size = ImVec2(0, 0));
bool outline_accent(std::string_view label, ImVec2 size = ImVec2(0, 0));
/// A "?" button, into `rect` when given, else 30 × 30.
bool help_button(std::optional<Rect> rect = std::nullopt);
/// A small button showing a unit text (not translated); true when clicked.
bool unit_button(std::string_view unit);

/// The resize callback of an `ImGui::InputText` bound to a std::string (passed as its user data): the
/// string grows with the typed text. Give the edit `text.capacity() + 1` bytes and
/// `ImGuiInputTextFlags_CallbackResize`.
int resize_string(ImGuiInputTextCallbackData* data);
/// A labelled one-line text edit on `text`, with a fixed `suffix` after it (may be empty).
void field(std::string_view label, std::string& text, std::string_view suffix, std::string_view hint);
/// The same with a unit button after the edit; true when that was clicked.
bool field_switch(std::string_view label, std::string& text, std::string_view unit, std::string_view hint);
/// An editable number shown with exactly `decimals` digits. While it has keyboard focus the typed text is
/// kept; leaving it gives the parsed number (a comma is a decimal mark too), or none when the text is no
/// finite number. None in every other frame.
[[nodiscard]] std::optional<double> number_field(std::string_view id, int decimals, double value,
                                                 float width);

/// A row of equal buttons over `labels`; the index of a clicked option other than `current`, else none.
[[nodiscard]] std::optional<std::size_t> segmented_index(std::size_t current,
                                                         std::span<const std::string_view> labels);
/// Width of a segment for `count` options in `available` points.
[[nodiscard]] float segment_width(float available, std::size_t count);

/// `segmented_index` over a list of (value, English label) options; sets `current` and gives true when it
/// changed.
template <class T, class Options>
bool segmented(T& current, const Options& options) {
    std::array<std::string_view, 8> labels{};
    std::size_t selected = std::size(options);
    const std::size_t count = std::min<std::size_t>(std::size(options), labels.size());
    for (std::size_t i = 0; i < count; ++i) {
        labels[i] = options[i].second;
        if (options[i].first == current) selected = i;
    }
    const auto clicked = segmented_index(selected, std::span(labels.data(), count));
    if (!clicked) return false;
    current = options[*clicked].first;
    return true;
}

/// A two-position switch; the index of a clicked half (also the selected one), else none.
[[nodiscard]] std::optional<int> rocker(const std::array<std::string_view, 2>& labels, int selected);

/// Paints the flag of `language` into `rect`; takes no room and doesn't react to the pointer.
void flag(ImDrawList& painter, Rect rect, const api::Language& language);

}  // namespace vesk::ui::theme
