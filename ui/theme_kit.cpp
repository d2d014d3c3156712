// The widget kit every screen is drawn from: cards, headers, captions, buttons, fields, selectors, flags.
#include <fmt/format.h>
#include <imgui_internal.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <vector>

#include "api/i18n.h"
#include "api/sheet.h"
#include "api/strings.h"
#include "api/units.h"
#include "ui/platform/context.h"
#include "ui/platform/fonts.h"
#include "ui/platform/keys.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::theme {

namespace {

constexpr float kCardRadius = 14;
constexpr float kCardMargin = 14;
constexpr float kActionHeight = 44;
constexpr float kActionRadius = 10;
constexpr float kHoverDelay = 0.5f;  // seconds

// The fixed fill of a rocker half under the pointer, in every theme.
constexpr std::uint32_t kRockerHover = 0x20262B;

// Right-to-left placement inside a header's content: the next item's right edge and the row.
struct RightRow {
    // Screen x at which the next item's right edge goes; `place_right` moves it left by the item's
    // width and the spacing.
    float right = 0;
    float top = 0;
    float height = 0;
};
// Only set while a header draws its content (within one call); nothing lasts across frames.
std::vector<RightRow> g_right_rows;

// A label is drawn in the baked font next above its size: a size shrunk to fit goes down to the baked size
// at or below it, so the text drawn is no wider than the one measured (the asked size when it is baked).
float baked_size(float size, float largest) {
    // Keeps the last step not above `size`, so the ladder has to be in ascending order. With steps
    // 13 and 16, a size of 15 becomes 13. A size below the first step gets that first step, which
    // is then larger than what was asked. The 0.01 lets a size that the shrinking division left a
    // hair under a step still count as that step.
    if (size >= largest) return largest;
    float baked = platform::FontSet::ladder().front();
    for (const float step : platform::FontSet::ladder()) {
        if (step <= size + 0.01f) baked = step;
    }
    return baked;
}

// Feedback of the toolkit over a painted button: a faint wash while hovered, a stronger one while held.
void press_feedback(ImDrawList& list, const ImRect& box, float radius, bool hovered, bool held) {
    // Call it after the fill and before the caption, or the wash is hidden or tints the text.
    // Black darkens a light theme and white lightens a dark one; held takes alpha 40 even while
    // hovered is set too.
    if (!hovered && !held) return;
    const bool light = current().light;
    const ImU32 wash = light ? IM_COL32(0, 0, 0, held ? 40 : 18) : IM_COL32(255, 255, 255, held ? 40 : 18);
    list.AddRectFilled(box.Min, box.Max, wash, radius);
}

// The looks are built by position in braces, so the order of the fields matters to the functions
// that fill them. `min_size` is a lower bound on both axes, even against a size the caller asked
// for.
struct ButtonLook {
    ImU32 caption;
    ImU32 fill;
    std::optional<ImU32> outline;
    float radius;
    ImVec2 min_size;
};

// One button item of `size` at the cursor with the toolkit's button behaviour; none when it is clipped away.
struct ButtonItem {
    ImRect box;
    bool clicked = false;
    bool hovered = false;
    bool held = false;
};
// Reserves the room first, then registers the item, then asks for the click. `ItemSize` runs even
// for a clipped button, so the content keeps its height while it scrolls. A caller that gets none
// has nothing to paint and no click to report, and returns at once.
std::optional<ButtonItem> button_item(ImGuiID id, ImVec2 size) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ButtonItem item{ImRect(at, ImVec2(at.x + size.x, at.y + size.y))};
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(item.box, id)) {
        // Scrolled out of view: still a stop, which Tab scrolls into view.
        platform::focus_stop(id, item.box);
        return std::nullopt;
    }
    item.clicked = ImGui::ButtonBehavior(item.box, id, &item.hovered, &item.held);
    platform::focus_stop(id, item.box);
    return item;
}

// The toolkit's dimming of disabled items misses the colours we paint ourselves: a disabled button takes
// this look from the palette instead, a muted caption on the recessed fill, readable but plainly off.
ButtonLook disabled_look(const ButtonLook& look) {
    // Radius and minimum size are carried over, so a button keeps its shape and place in the
    // layout when it is switched off.
    return {colour(Slot::muted), colour(Slot::bg), colour(Slot::border), look.radius, look.min_size};
}

bool drawing_disabled() {
    // Reads the flags set for items about to be added, so it answers correctly before the button
    // itself exists.
    return (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
}

// A button painted by us: fill, outline and caption in every state.
bool painted_button(std::string_view english, const ButtonLook& given, ImVec2 size) {
    // The look is chosen first, the box is sized from the translated caption, and then the item is
    // placed, registered and painted. Fill, wash, outline and caption go into the draw list in
    // that order, as later shapes cover earlier ones.
    const ButtonLook look = drawing_disabled() ? disabled_look(given) : given;
    const std::string caption = api::tr(english);
    ImFont* font = sans(kButtonSize);
    const ImVec2 extent = text_size(font, kButtonSize, caption);
    const ImVec2 fit(extent.x + 2 * kButtonPaddingX, extent.y + 2 * kButtonPaddingY);
    // A size component of 0 or less takes the caption's fit, and the look's minimum is applied
    // last. A caption of 50 × 16 fits in 74 × 32, and a minimum height of 44 makes that 74 × 44.
    const ImVec2 box_size(std::max(size.x > 0 ? size.x : fit.x, look.min_size.x),
                          std::max(size.y > 0 ? size.y : fit.y, look.min_size.y));
    // Has to come before `button_item`, which takes its position from the cursor this moves inside
    // a header.
    place_right(box_size);
    // The id comes from the English text, so it stays the same when the language changes. Two
    // buttons with one caption in the same id scope would share it, hence the `PushID` around the
    // options in `segmented_index`.
    const auto item = button_item(ImGui::GetID(english.data(), english.data() + english.size()), box_size);
    if (!item) return false;
    const ImRect& box = item->box;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(box.Min, box.Max, look.fill, look.radius);
    press_feedback(list, box, look.radius, item->hovered, item->held);
    if (look.outline) list.AddRect(box.Min, box.Max, *look.outline, look.radius, 0, 1);
    text_centred(list, font, kButtonSize, box.GetCenter(), look.caption, caption);
    platform::label_item(api::english_text(english));
    return item->clicked;
}

std::string format_fixed(int decimals, double value) {
    // Digits outside 0 to 12 are pulled to the nearest end: 15 gives 12 and -1 gives 0.
    return api::fixed(std::clamp(decimals, 0, 12), value);
}

// The hint of an empty field, drawn where the toolkit draws its own: shrunk to fit the field down to the fit
// floor, then cut with "…", the whole hint shown on hover.
void field_hint(std::string_view hint_text) {
    // Works on the rectangle of the last item, so it has to follow the edit directly, as in
    // `edit_string`. It measures the hint at the field's font size, scales it down, moves to a
    // baked size and then cuts what still doesn't fit.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const float room = std::max(max.x - min.x - 2 * padding.x, 1.0f);
    ImFont* font = ImGui::GetFont();
    const float largest = ImGui::GetFontSize();
    const float natural =
        font->CalcTextSizeA(largest, FLT_MAX, 0, hint_text.data(), hint_text.data() + hint_text.size()).x;
    const float size = baked_size(fitted_size(natural, largest, room), largest);
    // The same face baked at the smaller size.
    if (size < largest) font = font == mono(largest) ? mono(size) : sans(size);
    const std::string shown = cut_to_fit(hint_text, room, [&](std::string_view t) {
        return font->CalcTextSizeA(size, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
    });
    // Centres by the font size as the text's height: a field from y 100 to 134 with size 16 starts
    // the hint at 109.
    const ImVec2 at(min.x + padding.x, min.y + (max.y - min.y - size) / 2);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, shown.data(), shown.data() + shown.size());
    ImGui::GetWindowDrawList()->AddText(font, size, at, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                        shown.data(), shown.data() + shown.size());
    platform::label_rect(std::string("hint ") + std::string(hint_text), at,
                         ImVec2(at.x + extent.x, at.y + extent.y));
    // The hint is painted into the draw list and is no item of its own, so the hover test is about
    // the edit under it.
    if (shown != hint_text) hover_text(hint_text);
}

bool edit_string(const char* id, std::string& text, std::string_view hint_text, float width,
                 ImGuiInputTextFlags flags = 0) {
    ImGui::SetNextItemWidth(width);
    // The id is computed in the same scope as the edit's own, so both come out equal; a `PushID`
    // between the two would break that.
    platform::text_focus(ImGui::GetID(id));
    // The toolkit edits inside the string's own storage: capacity plus one byte for the terminator
    // is the buffer's size. The user data must be this same string, since `resize_string` sets its
    // length and moves the buffer when the text outgrows it.
    const bool edited =
        ImGui::InputTextEx(id, nullptr, text.data(), static_cast<int>(text.capacity()) + 1, ImVec2(width, 0),
                           flags | ImGuiInputTextFlags_CallbackResize, resize_string, &text);
    if (text.empty() && !hint_text.empty()) field_hint(hint_text);
    platform::focus_stop(true);
    return edited;
}

// Lays out logo, right-hand items and title block, in that order, and then claims the whole row as
// one item. `reserve` is the width held back from the title block, and `min_block` is the least
// that block gets: with 70 and 120, 400 available points give 330, and 150 give 120.
bool header_row(std::string_view title, std::optional<std::string_view> subtitle,
                const std::function<void()>& content, ImVec2 logo_size, float gap, float reserve,
                float min_block) {
    // A logo lower than a widget would be centred in the row. With the callers' heights of 90 and
    // 60 the row is as high as the logo and the offset is 0.
    const float row_height = std::max(logo_size.y, kMinWidgetHeight);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float available = ImGui::GetContentRegionAvail().x;
    const float right_edge = start.x + available;

    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row_height - logo_size.y) / 2));
    // The header row's buttons come after the screen's own controls, left to right.
    const platform::TabRank last(platform::kHeaderRank);
    const bool logo_clicked = logo(logo_size.x, logo_size.y);
    ImGui::SameLine(0, gap);

    // The x is read after `SameLine`, so it already includes the logo's width and the gap.
    const ImVec2 block_at(ImGui::GetCursorScreenPos().x, start.y + (row_height - logo_size.y) / 2);

    // The right-hand items first: a long title then shrinks (down to the fit floor) to end before them.
    g_right_rows.push_back({right_edge, start.y, row_height});
    if (content) content();
    // Read before the row is popped. `place_right` has already taken off the spacing, so the title
    // ends 10 points short of the leftmost item; with nothing placed this is still the row's right
    // edge.
    const float content_left = g_right_rows.back().right;
    g_right_rows.pop_back();

    const float block_width = std::max(available - reserve, min_block);
    const std::string heading = api::tr(title);
    // At least 1 point, as items wider than the row can push `content_left` past the start of the
    // block.
    const float room = std::max(content_left - block_at.x, 1.0f);
    const float heading_size =
        baked_size(fitted_size(text_size(sans(kHeadingSize), kHeadingSize, heading).x, kHeadingSize, room),
                   kHeadingSize);
    // The right-hand content moved the cursor, so it is set back to the place noted beside the
    // logo.
    ImGui::SetCursorScreenPos(block_at);
    ImGui::BeginGroup();
    {
        StyleGuard style;
        style.var(ImGuiStyleVar_ItemSpacing, ImVec2(kItemSpacing, 2));
        // Gives the group its full width and pushes the title down: 6 points of height and 2 of
        // spacing start the text 8 below the block's top.
        ImGui::Dummy(ImVec2(block_width, 6));
        // A title too wide even at the smallest size is cut here instead of running under the
        // right-hand items. The same rectangle cuts a subtitle that is too long or falls below the
        // logo's height.
        ImGui::PushClipRect(block_at,
                            ImVec2(block_at.x + std::min(block_width, room), block_at.y + logo_size.y), true);
        label(heading, heading_size, strong_text());
        platform::label_item(title);
        if (subtitle) label(api::tr(*subtitle), kSmallSize, colour(Slot::muted));
        ImGui::PopClipRect();
    }
    ImGui::EndGroup();

    // The cursor may be anywhere after the content and the group. Going back to the start and
    // covering the whole row with one item puts whatever follows below the row, whichever part was
    // the highest.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(available, row_height));
    return logo_clicked;
}

}  // namespace

int resize_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        // `BufTextLen` is the length the text is about to have. Resizing may move the string's
        // storage, so the toolkit must be given the new pointer or it would go on writing into the
        // old one.
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

void label(std::string_view text, float size, ImU32 colour, bool wrap) {
    // The guard holds font and colour until the text is drawn; `wrapped_text` measures with the
    // current font, so the push has to come first. With `wrap` false, a wrap position set by the
    // caller still applies. The text stays the last item, which callers rely on to label it.
    StyleGuard style;
    style.font(sans(size)).colour(ImGuiCol_Text, colour);
    wrapped_text(text, wrap);
}

std::string broken_at_blanks(std::string_view text, float room,
                             const std::function<float(std::string_view)>& width) {
    std::vector<std::string> lines;
    // A word wider than the whole room is cut, between characters, where it must be.
    const auto add_line = [&](std::string_view line) {
        // Takes pieces off the front until the rest fits. With characters 10 wide and room 35,
        // "ABCDEFGH" tries 4 (too wide), 2 and 3 (both fit) and cuts "ABC", then "DEF", and leaves
        // "GH" as the last line.
        while (line.size() > 1 && width(line) > room) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are stepped over: for
            // "é" (C3 A9) the first character ends at 2. Starting there means that something is
            // removed on each pass, even when the room is narrower than one character.
            std::size_t first = 1;  // the end of the first character: a line holds one at least
            while (first < line.size() && (static_cast<unsigned char>(line[first]) & 0xC0) == 0x80) ++first;
            // `low` is an end that fits, or the first character's end; `high` is an end that is
            // too wide. The search closes in until they are one byte apart.
            std::size_t low = first;
            std::size_t high = line.size();
            while (high - low > 1) {
                const std::size_t mid = api::utf8_floor(line, low + (high - low) / 2);
                // The midpoint fell inside the character that starts at `low`, so rounding down
                // made no headway; without this stop the loop would never end.
                if (mid <= low) break;
                (width(line.substr(0, mid)) <= room ? low : high) = mid;
            }
            lines.emplace_back(line.substr(0, low));
            line.remove_prefix(low);
        }
        lines.emplace_back(line);
    };
    std::size_t at = 0;
    // The comparison includes the end of the text on purpose: after a final line break one more,
    // empty, line is added, and an empty text gives one empty line.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::vector<std::string> wrapped = wrapped_lines(text.substr(at, end - at), room, width);
        // `wrapped_lines` gives nothing for an empty line or one of blanks alone; the empty entry
        // keeps that line's height in the result.
        if (wrapped.empty()) lines.emplace_back();
        for (const std::string& line : wrapped) add_line(line);
        at = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

void wrapped_text(std::string_view text, bool wrap) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // In the toolkit's terms a negative position means no wrapping, 0 the edge of the content
    // area, and a positive value an x inside the window. `wrap` therefore overrides whatever
    // position is set.
    const float wrap_pos = wrap ? 0.0f : window->DC.TextWrapPos;
    if (wrap_pos < 0) {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        return;
    }
    const float room = ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrap_pos);
    // Measures with the font that is current now, which has to be the one the text is drawn in.
    const std::string broken = broken_at_blanks(text, room, [](std::string_view line) {
        return ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
    });
    // Each line fits already: the toolkit must not break it again.
    ImGui::PushTextWrapPos(-1.0f);
    ImGui::TextUnformatted(broken.data(), broken.data() + broken.size());
    ImGui::PopTextWrapPos();
}

float fitted_size(float natural_width, float largest, float room, float floor) {
    // The negated comparisons also catch a width that is not a number, which would otherwise reach
    // the division; such a text keeps `largest`.
    if (!(natural_width > room) || !(natural_width > 0)) return largest;
    // Scales in proportion: 200 wide at 30 points in a room of 150 gives 22.5. A room of 40 would
    // give 6, which the floor raises to 11. Taking the smaller of floor and `largest` keeps the
    // clamp's bounds in order when `largest` is below the floor.
    const float size = largest * std::max(room, 0.0f) / natural_width;
    return std::clamp(size, std::min(floor, largest), largest);
}

std::vector<std::string> wrapped_lines(std::string_view text, float room,
                                       const std::function<float(std::string_view)>& width) {
    // Fills each line greedily with words. With characters 10 wide and room 50, "aa bb cc" gives
    // "aa bb" (exactly 50) and "cc".
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t blank = text.find(' ', at);
        const std::string_view word =
            text.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at);
        at = blank == std::string_view::npos ? text.size() : blank + 1;
        // Two blanks in a row, or one at the start, produce an empty word; skipping it folds runs
        // of blanks into one.
        if (word.empty()) continue;
        const std::string longer = line.empty() ? std::string(word) : line + " " + std::string(word);
        // The first word of a line is taken without measuring, so a word that is too wide doesn't
        // leave an empty line before it.
        if (line.empty() || width(longer) <= room) {
            line = longer;
        } else {
            lines.push_back(std::move(line));
            line = std::string(word);
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

void fitted_label(std::string_view text, float largest, ImU32 colour) {
    // The room is taken once and used both for the scaling and for the last check, which turns
    // wrapping on if the chosen baked size is still too wide.
    const float room = ImGui::GetContentRegionAvail().x;
    const float size =
        baked_size(fitted_size(text_size(sans(largest), largest, text).x, largest, room), largest);
    // Baked sizes don't scale exactly: what still doesn't fit at the chosen size wraps.
    label(text, size, colour, text_size(sans(size), size, text).x > room);
}

void within(float right, const std::function<void()>& content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Both right edges have to move together: the available width is read from the content region,
    // while text wrapped at position 0 and some toolkit widgets go by the work rectangle. The old
    // values are put back at the end, so calls can be nested.
    const float saved_work = window->WorkRect.Max.x;
    const float saved_content = window->ContentRegionRect.Max.x;
    window->WorkRect.Max.x = right;
    window->ContentRegionRect.Max.x = right;
    // The group turns the content into a single item, whose rectangle `card` and `pair` read right
    // after this returns to learn how far down it reached.
    ImGui::BeginGroup();
    if (content) content();
    ImGui::EndGroup();
    window->WorkRect.Max.x = saved_work;
    window->ContentRegionRect.Max.x = saved_content;
}

void place_right(ImVec2 size) {
    if (g_right_rows.empty()) return;
    RightRow& row = g_right_rows.back();
    // With the right edge at 400, a 30 × 30 item in a row 90 high that starts at y 20 goes to
    // (370, 50), and the next right edge is 360. The item must really be `size` wide, or its
    // neighbours overlap or drift apart.
    row.right -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(row.right, row.top + (row.height - size.y) / 2));
    row.right -= kItemSpacing;
}

void card(std::string_view title, const std::function<void()>& content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList& list = *window->DrawList;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Never under 29 points, so that 1 point is left for the content between the two margins.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 2 * kCardMargin + 1);

    // The card's height is known only after its content is drawn, yet its fill belongs underneath.
    // The content therefore goes to channel 1 first, the background to channel 0 afterwards, and
    // the merge puts channel 0 below.
    ImDrawListSplitter splitter;
    splitter.Split(&list, 2);
    splitter.SetCurrentChannel(&list, 1);

    // The content sees the card's inner width as its whole width.
    ImGui::SetCursorScreenPos(ImVec2(start.x + kCardMargin, start.y + kCardMargin));
    within(start.x + width - kCardMargin, [&] {
        if (!title.empty()) caps_label(title);
        if (content) content();
    });
    // Reads the group that `within` has just closed; an item added in between would give a wrong
    // height.
    const float bottom = ImGui::GetItemRectMax().y + kCardMargin;

    splitter.SetCurrentChannel(&list, 0);
    const ImVec2 end(start.x + width, bottom);
    list.AddRectFilled(start, end, colour(Slot::panel), kCardRadius);
    list.AddRect(start, end, colour(Slot::border), kCardRadius, 0, 1);
    splitter.Merge(&list);

    // One item over the whole card makes the layout go on below the bottom margin and makes the
    // card's outer rectangle that of the last item.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, bottom - start.y));
    if (!title.empty()) platform::label_rect(title, start, end);
}

void pair(const std::function<void()>& left, const std::function<void()>& right) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float available = ImGui::GetContentRegionAvail().x;
    // 310 available points give two columns of 150, the second starting 160 to the right of the
    // first.
    const float column = std::max((available - kItemSpacing) / 2, 1.0f);
    float bottom = start.y;
    for (int i = 0; i < 2; ++i) {
        const float x = start.x + static_cast<float>(i) * (column + kItemSpacing);
        ImGui::SetCursorScreenPos(ImVec2(x, start.y));
        // Keeps the ids of the two columns apart, so both may hold controls of the same name.
        ImGui::PushID(i);
        within(x + column, i == 0 ? left : right);
        ImGui::PopID();
        // The taller column decides the row's height; the item after the loop then spans both.
        bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    }
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(available, bottom - start.y));
}

bool header(std::string_view title, std::optional<std::string_view> subtitle,
            const std::function<void()>& content) {
    // After the logo's size come the gap beside it, the width held back from the title block and
    // that block's least width.
    return header_row(title, subtitle, content, ImVec2(107, 90), 10, 70, 120);
}

bool header_plain(std::string_view title, std::optional<std::string_view> subtitle,
                  const std::function<void()>& content) {
    return header_row(title, subtitle, content, ImVec2(71, 60), 8, 190, 80);
}

std::string caps(std::string_view english) {
    const std::string translated = api::tr(english);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(translated.data(), static_cast<std::int32_t>(translated.size())));
    // The root locale makes the result independent of the machine's settings: under Turkish rules
    // "i" would become a dotted capital. The work is done on whole text rather than on bytes
    // because the length may change, as from "Straße" to "STRASSE".
    text.toUpper(icu::Locale::getRoot());
    std::string upper;
    text.toUTF8String(upper);
    return upper;
}

void caps_label(std::string_view english) {
    label(caps(english), 12, colour(Slot::muted));
}

void hint(std::string_view english) {
    label(api::tr(english), kSmallSize, colour(Slot::muted), true);
}

bool link_text(std::string_view english, float size, ImU32 colour) {
    const std::string caption = api::tr(english);
    ImFont* font = sans(size);
    const ImVec2 extent = text_size(font, size, caption);
    // The button moves the cursor on, so the text's place is noted before it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string id(english);
    // The toolkit doesn't accept an invisible button without width, hence at least 1 point. The id
    // is the English text, copied into a string because a view need not end in a zero, and it
    // stays the same in every language.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(std::max(extent.x, 1.0f), extent.y));
    platform::focus_stop();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    text_at(*ImGui::GetWindowDrawList(), font, size, at, colour, caption);
    platform::label_item(english);
    return clicked;
}

void hover_text(std::string_view text) {
    // Asks about the last item, so call it straight after the item it belongs to.
    if (text.empty() || !ImGui::IsItemHovered()) return;
    const ImGuiContext& g = *GImGui;
    // Not while the hand holds a control: the text would cover what it drags (the lead slider's names).
    if (g.ActiveId != 0 && ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    // The two timers stop and start under different conditions, one of them counting only while
    // the item isn't active; the longer rest counts.
    const float rested = std::max(g.HoveredIdTimer, g.HoveredIdNotActiveTimer);
    if (rested < kHoverDelay) {
        // The loop draws only after input: the frame that shows the text is asked for when the delay ends
        // (while the pointer rests on an item the toolkit times).
        if (g.HoveredId != 0) {
            // Rounded up so that the frame doesn't come just before the delay is over and show
            // nothing: after 0.2994 seconds 200.6 ms are left, and 201 are asked for.
            const auto left = std::chrono::duration<float>(kHoverDelay - rested);
            platform::repaint_on_clock(std::chrono::ceil<std::chrono::milliseconds>(left));
        }
        return;
    }
    ImGui::BeginTooltip();
    // The toolkit measures a new tooltip in a hidden frame first: the frame that shows it is asked for too.
    if (ImGui::IsWindowAppearing()) platform::repaint();
    // A text wider than the window wraps, so that the tooltip stays on it.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The window's width less the tooltip's padding and the margin on both sides, but at least 40
    // points, so that a tiny window still gets a usable line.
    const float most =
        std::max(ImGui::GetMainViewport()->WorkSize.x - 2 * (style.WindowPadding.x + kHoverMargin), 40.0f);
    const bool wrap = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x > most;
    // The wrap position is an x inside the tooltip window, not a width, so the cursor's x is
    // added. `wrapped_text` picks it up from there.
    if (wrap) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + most);
    wrapped_text(text);
    if (wrap) ImGui::PopTextWrapPos();
    platform::label_item("hover text");
    ImGui::EndTooltip();
}

void line_or_cut(std::string_view text, float size, ImU32 colour) {
    ImFont* font = sans(size);
    // The toolkit rounds a text item's width up to the next whole point.
    const std::string shown = cut_to_fit(text, ImGui::GetContentRegionAvail().x - 1, [&](std::string_view t) {
        return std::ceil(text_size(font, size, t).x);
    });
    // Drawn as a plain text item, whose rectangle is read below as the hover area.
    label(shown, size, colour);
    if (shown == text) return;
    // A hoverable item over the line, so that the rest time of a hover text is kept for it.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect box(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const ImGuiID id = window->GetID(text.data(), text.data() + text.size());
    // A text item has no id, and without a hovered id `hover_text` would not ask for the frame
    // that shows the text. This puts an item with an id over the same rectangle, without taking
    // more room, and leaves it out of keyboard navigation.
    if (ImGui::ItemAdd(box, id, nullptr, ImGuiItemFlags_NoNav)) (void)ImGui::ItemHoverable(box, id);
    hover_text(text);
}

std::string cut_to_fit(std::string_view text, float room,
                       const std::function<float(std::string_view)>& width) {
    if (width(text) <= room) return std::string(text);
    // The longest start, cut between characters, that still fits with its "…".
    std::size_t low = 0;
    // `low` is a length known to fit with the "…", `high` the longest still possible. With
    // characters and "…" 10 wide each, 8 characters in a room of 55 try 4 (50, fits), 6 (70) and 5
    // (60), and end at 4.
    std::size_t high = text.size();
    while (low < high) {
        // Rounds the midpoint up before moving it back to a character's start; rounded down, it
        // would equal `low` once the two are one apart.
        const std::size_t mid = api::utf8_floor(text, low + (high - low + 1) / 2);
        if (mid <= low) break;
        if (width(std::string(text.substr(0, mid)) + "…") <= room) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    std::string_view start = text.substr(0, low);
    while (!start.empty() && start.back() == ' ') start.remove_suffix(1);
    // When not even one character fits, the "…" stands alone, even if it is wider than the room.
    return std::string(start) + "…";
}

ImGuiWindowFlags steady_scroll_bar(const char* name) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Applies only while the mouse button is down on an active control; a control active through
    // the keyboard leaves the scroll bar to the toolkit.
    if (g.ActiveId == 0 || g.ActiveIdWindow == nullptr || !ImGui::IsMouseDown(ImGuiMouseButton_Left))
        return 0;
    // The toolkit names a child window after its parent, its own name and its identity.
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    // Has to match the name the toolkit itself builds for the child, so call this in the parent
    // window and its id scope, with the same `name` as the area. If nothing is found, for instance
    // before the area is first drawn, no flags are given.
    const std::string title = fmt::format("{}/{}_{:08X}", parent->Name, name, parent->GetID(name));
    const ImGuiWindow* area = ImGui::FindWindowByName(title.c_str());
    if (area == nullptr) return 0;
    // Walks from the window of the held control up through its parents, so a control in a nested
    // child of the area counts too. The walk ends at the first window that is no child, as the
    // area can't be above it.
    for (const ImGuiWindow* w = g.ActiveIdWindow; w != nullptr; w = w->ParentWindow) {
        if (w == area)
            return area->ScrollbarY ? ImGuiWindowFlags_AlwaysVerticalScrollbar : ImGuiWindowFlags_NoScrollbar;
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) == 0) break;
    }
    return 0;
}

float button_width(std::string_view label_text) {
    // The same sum as the fitted width in `painted_button`; change both together, or rows laid out
    // by this width no longer match their buttons.
    return text_size(sans(kButtonSize), kButtonSize, api::tr(label_text)).x + 2 * kButtonPaddingX;
}

bool primary(std::string_view label_text, ImVec2 size) {
    // The values fill the look in order: caption, fill, outline, radius, least size. The least
    // width of 0 leaves the width to the caption or the caller, while an asked height of 30 still
    // becomes 44.
    return painted_button(label_text,
                          {colour(Slot::on_accent), colour(Slot::accent), std::nullopt, kActionRadius,
                           ImVec2(0, kActionHeight)},
                          size);
}

bool secondary(std::string_view label_text, ImVec2 size) {
    return painted_button(
        label_text,
        {strong_text(), colour(Slot::bg), colour(Slot::border), kActionRadius, ImVec2(0, kActionHeight)},
        size);
}

bool outline_accent(std::string_view label_text, ImVec2 size) {
    return painted_button(label_text,
                          {colour(Slot::accent), colour(Slot::panel), colour(Slot::accent), kActionRadius,
                           ImVec2(0, kActionHeight)},
                          size);
}

bool help_button(std::optional<Rect> rect) {
    ImVec2 size(30, 30);
    if (rect) {
        // Grows to the right and downwards from the given corner: a rectangle of 20 × 24 gives a
        // button of 30 × 30. With a rectangle the header's row is left untouched, even inside a
        // header.
        size = ImVec2(std::max(rect->max.x - rect->min.x, 30.0f), std::max(rect->max.y - rect->min.y, 30.0f));
        ImGui::SetCursorScreenPos(rect->min);
    } else {
        place_right(size);
    }
    const auto item = button_item(ImGui::GetID("##help"), size);
    if (!item) return false;
    const ImRect& box = item->box;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(box.Min, box.Max, colour(Slot::bg), kWidgetRounding);
    // Hover is passed as false because the mark itself turns to `accent` under the pointer; the
    // wash is left for the press.
    press_feedback(list, box, kWidgetRounding, false, item->held);
    list.AddRect(box.Min, box.Max, colour(Slot::border), kWidgetRounding, 0, 1);
    text_centred(list, sans(17), 17, box.GetCenter(), colour(item->hovered ? Slot::accent : Slot::text), "?",
                 0.7f);
    platform::label_item("?");
    return item->clicked;
}

bool unit_button(std::string_view unit) {
    ImFont* font = sans(kSmallSize);
    const ImVec2 extent = text_size(font, kSmallSize, unit);
    // At least 44 × 30, so that short units are still easy to hit: a text of 10 × 13 would come to
    // 34 × 21.
    const ImVec2 size(std::max(extent.x + 2 * kButtonPaddingX, 44.0f), std::max(extent.y + 8, 30.0f));
    place_right(size);
    // The id leaves out the unit, so the button stays the same item when a click changes its text.
    // Several buttons in one scope need an id around them, which `field_row` gives by its label.
    const auto item = button_item(ImGui::GetID("##unit"), size);
    if (!item) return false;
    const ImRect& box = item->box;
    const bool hovered = item->hovered;
    const bool clicked = item->clicked;
    const bool held = item->held;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(box.Min, box.Max, colour(Slot::panel), kWidgetRounding);
    press_feedback(list, box, kWidgetRounding, hovered, held);
    list.AddRect(box.Min, box.Max, colour(Slot::border), kWidgetRounding, 0, 1);
    text_centred(list, font, kSmallSize, box.GetCenter(), colour(Slot::accent), unit);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Nothing since `button_item` has added an item, so this still refers to the button.
    hover_text(api::tr("Change the unit"));
    platform::label_item(std::string("unit ") + std::string(unit));
    return clicked;
}

namespace {

// The shared body of `field` and `field_switch`; the unit button's click when `unit` is given.
constexpr std::string_view kLostCharacters =
    "Emoji and other characters beyond U+FFFF can't be kept here; remove the ones shown as \xEF\xBF\xBD.";

// Stacks caption, edit with its unit button or suffix, and a possible warning into one group, so
// that a caller can place the field as a single item. The text is edited in place; the result
// tells about the unit button alone.
bool field_row(std::string_view label_text, std::string& text, std::string_view suffix,
               std::optional<std::string_view> unit, std::string_view hint_text) {
    // The edit and the unit button have the same inner ids in each field, and the label tells them
    // apart. Two fields with one label in the same scope would clash.
    ImGui::PushID(label_text.data(), label_text.data() + label_text.size());
    ImGui::BeginGroup();
    bool clicked = false;
    {
        StyleGuard spacing;
        spacing.var(ImGuiStyleVar_ItemSpacing, ImVec2(kItemSpacing, 4));
        label(api::tr(label_text), kSmallSize, colour(Slot::muted));
        // A unit takes precedence over a suffix. The edit gets what is left but at least 60
        // points: 300 available give 242 beside a unit button, 248 beside a suffix and 300 with
        // neither.
        const float reserve = unit ? 58.0f : suffix.empty() ? 0.0f : 52.0f;
        const float width = std::max(ImGui::GetContentRegionAvail().x - reserve, 60.0f);
        {
            StyleGuard edit_style;
            edit_style.font(mono(16)).var(ImGuiStyleVar_FramePadding, ImVec2(10, 9));
            edit_string("##edit", text, api::tr(hint_text), width);
        }
        // Comes before the button or suffix is added, while the edit is still the last item.
        platform::label_item(label_text);
        if (unit) {
            ImGui::SameLine(0, 6);
            clicked = unit_button(*unit);
        } else if (!suffix.empty()) {
            ImGui::SameLine(0, 8);
            ImGui::AlignTextToFramePadding();
            label(suffix, kSmallSize, colour(Slot::muted));
        }
        // The edit holds 16-bit characters only: anything beyond comes in as U+FFFD, and Save refuses it.
        if (api::sheet::holds_lost_character(text)) {
            // The warning wraps below the row and makes the field higher as long as such a
            // character is in the text.
            label(api::tr(kLostCharacters), kSmallSize, colour(Slot::danger), true);
            platform::label_item(std::string(label_text) + ": " + std::string(kLostCharacters));
        }
    }
    ImGui::EndGroup();
    ImGui::PopID();
    return clicked;
}

}  // namespace

void field(std::string_view label_text, std::string& text, std::string_view suffix,
           std::string_view hint_text) {
    // Without a unit there is no button and the result is false, so it is dropped.
    field_row(label_text, text, suffix, std::nullopt, hint_text);
}

bool field_switch(std::string_view label_text, std::string& text, std::string_view unit,
                  std::string_view hint_text) {
    return field_row(label_text, text, {}, unit, hint_text);
}

std::optional<double> number_field(std::string_view id, int decimals, double value, float width) {
    // The key is made from `id` alone and ignores the id scope, so two number fields with the same
    // `id` share one kept text even in different windows.
    const ImGuiID key = ImHashStr(id.data(), id.size(), ImHashStr("number_field"));
    platform::Context* layer = platform::context();
    const std::string* kept = layer != nullptr ? layer->memory.get<std::string>(key) : nullptr;
    // A kept text wins over `value`, so a change of the value from elsewhere doesn't overwrite
    // what is being typed. Without one, a value of 1.5 with 2 decimals shows as "1.50".
    std::string text = kept != nullptr ? *kept : format_fixed(decimals, value);

    ImGui::PushID("number_field_edit");
    ImGui::PushID(id.data(), id.data() + id.size());
    {
        ImFont* font = mono(14);
        StyleGuard font_style;
        font_style.font(font);
        // Pads the edit to a height of 28: a font size of 14 leaves 7 above and 7 below.
        const float pad_y = std::max((28 - ImGui::GetFontSize()) / 2, 0.0f);
        // While not being edited, the field paints its text right-aligned over an empty-looking edit.
        const bool was_active = ImGui::GetActiveID() == ImGui::GetID("##n");
        {
            StyleGuard edit_style;
            edit_style.var(ImGuiStyleVar_FramePadding, ImVec2(kButtonPaddingX / 2, pad_y));
            // Uses the state from before the edit ran, as does the painting below. In the frame in
            // which the focus changes, exactly one of the two texts is thus visible.
            if (!was_active) edit_style.colour(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
            edit_string("##n", text, {}, width);
        }
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        if (!was_active) {
            const ImVec2 extent = text_size(font, 14, text);
            text_at(*ImGui::GetWindowDrawList(), font, 14,
                    ImVec2(max.x - kButtonPaddingX / 2 - extent.x, (min.y + max.y) / 2 - extent.y / 2),
                    colour(Slot::text), text);
        }
    }
    // Both questions are about the last item, so they are asked before anything else adds one.
    const bool deactivated = ImGui::IsItemDeactivated();
    const bool active = ImGui::IsItemActive();
    ImGui::PopID();
    ImGui::PopID();
    platform::label_item(id);

    // With no context there is nowhere to keep the typed text between frames, so the text of this
    // frame is parsed when the edit ends.
    if (layer == nullptr) return deactivated ? api::parse(text) : std::nullopt;
    if (deactivated) {
        // Dropping the kept text makes the next frame show the caller's value again. If the text
        // doesn't parse, none is returned and the old value therefore comes back.
        layer->memory.remove(key);
        return api::parse(text);
    }
    if (active) {
        layer->memory.set(key, text);
    } else {
        // Clears a text left by an edit whose end wasn't seen here, so that it can't go on hiding
        // `value`.
        layer->memory.remove(key);
    }
    return std::nullopt;
}

float segment_width(float available, std::size_t count) {
    // Keeps the division below from dividing by zero.
    if (count == 0) return 0;
    const auto n = static_cast<float>(count);
    // Takes off the gaps between the segments first: 4 options in 318 points have 3 gaps of 6 and
    // get 75 each. The 6 must stay equal to the gap in `segmented_index`. The result can be
    // negative in a very narrow area, which that caller corrects.
    return (available - 6 * (n - 1)) / n;
}

std::optional<std::size_t> segmented_index(std::size_t current, std::span<const std::string_view> labels) {
    // Below 40 points the segments stop shrinking and the row grows past the area instead.
    const float cell = std::max(segment_width(ImGui::GetContentRegionAvail().x, labels.size()), 40.0f);
    std::optional<std::size_t> clicked;
    std::vector<ImGuiID> ids;
    std::optional<long long> steps;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) ImGui::SameLine(0, 6);
        const bool selected = i == current;
        ImGui::PushID(static_cast<int>(i));
        // Computed like the id inside `painted_button`, in the same scope, so that the focus calls
        // name the very button drawn below.
        ids.push_back(ImGui::GetID(labels[i].data(), labels[i].data() + labels[i].size()));
        if (const auto asked = platform::focus_steps(ids.back())) steps = asked;
        const ButtonLook look{selected ? colour(Slot::on_accent) : colour(Slot::muted),
                              selected ? colour(Slot::accent) : colour(Slot::bg),
                              selected ? colour(Slot::accent) : colour(Slot::border), kWidgetRounding,
                              ImVec2(cell, 40)};
        // The button stands first in the condition because it has to be drawn in any case; a click
        // on the selected option is then ignored.
        if (painted_button(labels[i], look, ImVec2(cell, 40)) && !selected) clicked = i;
        ImGui::PopID();
    }
    // An arrow picks the neighbouring option, and the focus goes with the selection.
    if (steps && !labels.empty()) {
        const auto last = static_cast<long long>(labels.size()) - 1;
        // `current` may lie past the end, as `segmented` passes the number of options when none
        // matches. Arrows then count from the first option: of three, one step right picks index
        // 1.
        const long long from = current < labels.size() ? static_cast<long long>(current) : 0;
        // Stops at the ends instead of going round: a step right from the last option keeps the
        // focus there and reports nothing.
        const auto to = static_cast<std::size_t>(std::clamp(from + *steps, 0LL, last));
        platform::focus_to(ids[to]);
        if (to != current) clicked = to;
    }
    return clicked;
}

std::optional<int> rocker(const std::array<std::string_view, 2>& labels, int selected) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 8.0f);
    const ImRect track(at, ImVec2(at.x + width, at.y + 46));
    // Claims the room once for both halves; these are added below without a size of their own and
    // don't move the layout.
    ImGui::ItemSize(track.GetSize());
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(track.Min, track.Max, colour(Slot::bg), 23);
    list.AddRect(track.Min, track.Max, colour(Slot::border), 23, 0, 1);

    // Inset by 4 on each side, the halves are 38 high, so their radius of 19 gives round ends as
    // 23 does for the track of 46. A track 208 wide leaves 200, or 100 for each half.
    const ImRect inner(ImVec2(track.Min.x + 4, track.Min.y + 4), ImVec2(track.Max.x - 4, track.Max.y - 4));
    const float half = inner.GetWidth() / 2;
    ImFont* font = sans(15);
    std::optional<int> clicked;
    for (int i = 0; i < 2; ++i) {
        const ImRect box(ImVec2(inner.Min.x + half * static_cast<float>(i), inner.Min.y),
                         ImVec2(inner.Min.x + half * static_cast<float>(i + 1), inner.Max.y));
        const std::string_view own = labels[static_cast<std::size_t>(i)];
        // The first label is part of both ids, which keeps rockers with different first labels
        // apart. The focus move further down has to build the other half's id in exactly the same
        // way.
        ImGui::PushID("rocker");
        ImGui::PushID(labels[0].data(), labels[0].data() + labels[0].size());
        const ImGuiID id = ImGui::GetID(own.data(), own.data() + own.size());
        ImGui::PopID();
        ImGui::PopID();
        if (!ImGui::ItemAdd(box, id)) continue;
        bool hovered = false;
        bool held = false;
        if (ImGui::ButtonBehavior(box, id, &hovered, &held)) clicked = i;
        platform::focus_stop(id, box);
        // Left picks the left position, Right the right one; the focus goes with it.
        if (const auto steps = platform::focus_steps(id); steps && *steps != 0) {
            // The direction alone decides, not the half that has the focus: Left on the left half
            // reports 0 again and leaves the focus where it is.
            const int to = *steps < 0 ? 0 : 1;
            clicked = to;
            if (to != i) {
                ImGui::PushID("rocker");
                ImGui::PushID(labels[0].data(), labels[0].data() + labels[0].size());
                const std::string_view other = labels[static_cast<std::size_t>(to)];
                platform::focus_to(ImGui::GetID(other.data(), other.data() + other.size()));
                ImGui::PopID();
                ImGui::PopID();
            }
        }
        const bool on = i == selected;
        // The selected half keeps its fill under the pointer; the hover fill is for the other one.
        if (on) {
            list.AddRectFilled(box.Min, box.Max, colour(Slot::accent), 19);
        } else if (hovered) {
            list.AddRectFilled(box.Min, box.Max, rgb(kRockerHover), 19);
        }
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const std::string caption = api::tr(own);
        text_centred(list, font, 15, box.GetCenter(), colour(on ? Slot::on_accent : Slot::muted), caption,
                     0.6f);
        platform::label_rect(caption, box.Min, box.Max);
    }
    return clicked;
}

void flag(ImDrawList& painter, Rect rect, const api::Language& language) {
    const float x0 = rect.min.x;
    const float y0 = rect.min.y;
    const float x1 = rect.max.x;
    const float y1 = rect.max.y;
    const float w = x1 - x0;
    const float h = y1 - y0;
    // Three equal stripes are painted first, and the special patterns then cover them. Both edges
    // are computed from the index, so neighbours share an edge: 30 points wide gives 0 to 10, 10
    // to 20 and 20 to 30.
    for (int i = 0; i < 3; ++i) {
        const ImU32 fill = rgb(language.stripes[static_cast<std::size_t>(i)]);
        const auto k = static_cast<float>(i);
        if (language.vertical) {
            painter.AddRectFilled(ImVec2(x0 + k * w / 3, y0), ImVec2(x0 + (k + 1) * w / 3, y1), fill);
        } else {
            painter.AddRectFilled(ImVec2(x0, y0 + k * h / 3), ImVec2(x1, y0 + (k + 1) * h / 3), fill);
        }
    }
    // A colour of 0 means that there is no such part, so neither a canton nor a triangle can be
    // pure black.
    if (language.canton != 0) {
        for (int row = 0; row < 13; ++row) {
            const auto k = static_cast<float>(row);
            // Even rows take the first colour and odd rows the second, which makes 7 and 6 of the
            // 13.
            const ImU32 fill = rgb(language.stripes[row % 2 == 0 ? 0 : 1]);
            painter.AddRectFilled(ImVec2(x0, y0 + k * h / 13), ImVec2(x1, y0 + (k + 1) * h / 13), fill);
        }
        // Covers two fifths of the width and the upper 7 rows, ending on a row's edge: in 130 × 65
        // points the rows are 5 high and the canton is 52 × 35.
        painter.AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + 0.4f * w, y0 + 7 * h / 13), rgb(language.canton));
    }
    if (language.triangle != 0) {
        // Two halves replace the stripes, and the triangle goes on top of them with its base on
        // the left edge and its tip in the centre.
        painter.AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y0 + h / 2), rgb(language.stripes[0]));
        painter.AddRectFilled(ImVec2(x0, y0 + h / 2), ImVec2(x1, y1), rgb(language.stripes[1]));
        painter.AddTriangleFilled(ImVec2(x0, y0), ImVec2(x0 + w / 2, y0 + h / 2), ImVec2(x0, y1),
                                  rgb(language.triangle));
    }
    // Drawn last, so that the fills don't cover it; it separates a flag with pale colours from the
    // background.
    painter.AddRect(ImVec2(x0, y0), ImVec2(x1, y1), colour(Slot::border), 2, 0, 1);
}

}  // namespace vesk::ui::theme
