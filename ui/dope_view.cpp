/*
 * Turns a dope card into a flat list of shapes and texts, paints that list over the whole window
 * and keeps a picture of it on request. In each frame `show` first polls for an awaited picture,
 * then runs `layout` and `paint`, draws the two buttons and the status box, and last drops the
 * view if it was closed. The layout helpers append to one `Sheet`: the order of its marks is the
 * paint order, and its current clip is copied into each text added. A screenshot spans frames:
 * `request_picture` leaves a future in the view, and a later `receive_picture` takes its answer
 * and sets the status text.
 */
#include "ui/dope_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "api/user_dirs.h"
#include "ui/dope_picture.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/theme_draw.h"

namespace vesk::embedded {
extern const std::string_view handwriting_ttf;
}  // namespace vesk::embedded

namespace vesk::ui::dope_view {

namespace {

using platform::Family;
using theme::Rect;

// The card's size at scale 1. The other sizes in `layout` and `table` are in the same units and
// are multiplied by the scale `s`, while the buttons and the status box keep fixed sizes in
// points.
constexpr float kCardWidth = 1120;
constexpr float kCardHeight = 760;
constexpr float kMinScale = 0.3f;
constexpr double kStatusSeconds = 3.5;
constexpr auto kStatusRepaint = std::chrono::milliseconds(300);
constexpr float kStatusWrap = 420;
constexpr const char* kCloseCaption = "\u2715  Close Card";
constexpr const char* kScreenshotCaption = "Screenshot";
// The card lies on black in every theme, so buttons on it must stand out from black.
constexpr std::uint32_t kBackdrop = 0x000000;
// Compared with the accent's contrast ratio against the backdrop: an accent below this gets an
// outline, one at exactly 3 does not.
constexpr double kMinOutlineContrast = 3;

// Without a toolkit context there are no fonts to measure with, so each extent is zero. That lets
// `layout` run on its own; a centred or right-aligned text then simply starts at its anchor.
ImVec2 measure(Family family, float size, std::string_view text) {
    if (ImGui::GetCurrentContext() == nullptr) return ImVec2(0, 0);
    return theme::text_size(platform::font(family, size), size, text);
}

// The room to leave after each letter of the hand that a digit follows, so that the ink of the two (the
// letter's second stroke too) lies at least `kLetterGap` of the size apart: the pair is kerned apart by the
// glyphs' own edges.
float letter_gap(std::string_view text, float size, float second_copy_dx) {
    // Gives one gap for the whole text, the largest that any of its letter-digit pairs needs. It
    // stays 0 when there is no such pair or each is far enough apart already, and `paint` takes 0
    // to mean that the text can be drawn in one go.
    if (ImGui::GetCurrentContext() == nullptr) return 0;
    ImFont* font = platform::font(Family::Hand, size);
    // Glyph edges are in the units of the size the font was loaded at, so they are scaled to the
    // size asked for.
    const float scale = font->FontSize > 0 ? size / font->FontSize : 1;
    float gap = 0;
    const auto pieces = hand_pieces(text);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const ImFontGlyph* letter = font->FindGlyph(static_cast<ImWchar>(pieces[i].back()));
        const ImFontGlyph* digit = font->FindGlyph(static_cast<ImWchar>(pieces[i + 1].front()));
        if (letter == nullptr || digit == nullptr) continue;
        // The blank space right of the letter's ink plus that left of the digit's ink. With size
        // 28, a second stroke 1 to the right and 1.5 apart already, the gap becomes 0.08 × 28 + 1
        // + 1 − 1.5 = 2.74.
        const float apart = (letter->AdvanceX - letter->X1 + digit->X0) * scale;
        // A point more: each piece starts on a whole point, which may take up to one back.
        gap = std::max(gap, kLetterGap * size + second_copy_dx + 1 - apart);
    }
    return gap;
}

void add_text(Sheet& painter, Anchor anchor, Family family, std::string_view text, ImVec2 position,
              float size, ImU32 colour, float second_copy_dx = 0) {
    Text mark;
    mark.text = std::string(text);
    mark.extent = measure(family, size, text);
    // Handwriting is measured piece by piece with the gaps between, just as `paint` advances
    // through it. Were the two to differ, centred and right-aligned values would sit off their
    // anchor.
    if (family == Family::Hand) {
        mark.letter_gap = letter_gap(text, size, second_copy_dx);
        const auto pieces = hand_pieces(text);
        // `hand_pieces` gives at least one piece even for an empty text, so the unsigned
        // subtraction can't wrap round.
        mark.extent.x = mark.letter_gap * static_cast<float>(pieces.size() - 1);
        for (const std::string_view piece : pieces) mark.extent.x += measure(family, size, piece).x;
    }
    // The anchor says which point of the text `position` is: x moves left by nothing, half the
    // width or the whole width. Vertically the position is the middle of the text for each anchor.
    const float x = anchor == Anchor::LeftCentre ? position.x
                    : anchor == Anchor::Centre   ? position.x - mark.extent.x / 2
                                                 : position.x - mark.extent.x;
    mark.at = ImVec2(x, position.y - mark.extent.y / 2);
    mark.size = size;
    mark.family = family;
    mark.colour = colour;
    mark.second_copy_dx = second_copy_dx;
    // The text keeps its own copy of the clip in force now, so a caller may change or reset the
    // sheet's clip straight afterwards.
    mark.clip = painter.clip;
    painter.marks.emplace_back(std::move(mark));
}

void print(Sheet& painter, Anchor anchor, std::string_view text, ImVec2 position, float size,
           std::uint32_t colour = kPrint, float second_copy_dx = 0) {
    add_text(painter, anchor, Family::Proportional, text, position, size, theme::rgb(colour), second_copy_dx);
}

void fill(Sheet& painter, ImVec2 a, ImVec2 b, ImU32 colour, float rounding = 0) {
    painter.marks.emplace_back(Shape{Shape::Kind::Fill, a, b, colour, 1, rounding});
}

void line(Sheet& painter, ImVec2 a, ImVec2 b, float thickness, ImU32 colour = theme::rgb(kPrint)) {
    painter.marks.emplace_back(Shape{Shape::Kind::Line, a, b, colour, thickness, 0});
}

Rect shrunk(Rect rect, float by) {
    return {ImVec2(rect.min.x + by, rect.min.y + by), ImVec2(rect.max.x - by, rect.max.y - by)};
}

// The table of rows: up to three groups of 17 side by side under a header band.
void table(Sheet& painter, const api::DopeCard& card, float s, float ix0, float iw, float top, float bottom) {
    const float band = 28 * s;
    // At scale 1 the table is 586 high: 724 inside the frame, less three bands of 46 for header
    // and footer. Without the 28 of the header band, 558 ÷ 17 gives rows of about 32.8. The height
    // doesn't depend on how many rows the card has.
    const float rh = (bottom - top - band) / static_cast<float>(kRowsPerGroup);
    const float gw = iw / 3;
    // Rows past the 51st are left out, which also keeps the groups to the three that fit side by
    // side.
    const std::size_t shown = std::min(card.rows.size(), kMaxRows);
    const std::string range_header = fmt::format("RANGE {}", card.range_unit);
    const std::string hold_header = fmt::format("HOLD {}", card.hold_unit);
    const std::string wind_header = fmt::format("WIND {}", card.hold_unit);
    // A group is drawn only if it has a row: 20 rows give one group of 17 and one of 3, and a card
    // without rows gets no column headings either.
    for (std::size_t g = 0; g * kRowsPerGroup < shown; ++g) {
        const float gx = ix0 + static_cast<float>(g) * gw;
        // The group's width is split 1 : 1 : 0.8 between range, hold and wind, hence the 2.8. At
        // scale 1 a group is about 361 wide and its columns about 129, 129 and 103.
        const float range_end = gx + gw / 2.8f;
        const float hold_end = gx + 2 * gw / 2.8f;
        const float range_mid = (gx + range_end) / 2;
        const float hold_mid = (range_end + hold_end) / 2;
        const float wind_mid = (hold_end + gx + gw) / 2;
        const float band_mid = top + band / 2;
        print(painter, Anchor::Centre, range_header, ImVec2(range_mid, band_mid), 13 * s);
        print(painter, Anchor::Centre, hold_header, ImVec2(hold_mid, band_mid), 13 * s);
        print(painter, Anchor::Centre, wind_header, ImVec2(wind_mid, band_mid), 13 * s);
        line(painter, ImVec2(gx, top + band), ImVec2(gx + gw, top + band), 1.5f * s);

        const std::size_t end = std::min(shown, (g + 1) * kRowsPerGroup);
        for (std::size_t i = g * kRowsPerGroup; i < end; ++i) {
            const api::DopeRow& row = card.rows[i];
            // The row's place within its group, so the shading of every second row starts afresh
            // at the top of each group.
            const std::size_t j = i - g * kRowsPerGroup;
            const float y = top + band + static_cast<float>(j) * rh;
            const float c = y + rh / 2;
            // The tints go in before the row's texts because marks are painted in order. A target
            // row is tinted across all three columns and takes no alternate shading, which covers
            // the range column only.
            if (row.is_target) {
                fill(painter, ImVec2(gx, y), ImVec2(gx + gw, y + rh), theme::rgb(kTarget, 46));
            } else if (j % 2 == 1) {
                fill(painter, ImVec2(gx, y), ImVec2(range_end, y + rh), theme::rgb(kPrint, 26));
            }
            // The stripe at the left edge marks the target or the zero row; a row that is both
            // shows the target's colour.
            if (row.is_target || row.is_zero) {
                fill(painter, ImVec2(gx, y), ImVec2(gx + 5 * s, y + rh),
                     theme::rgb(row.is_target ? kTarget : kZero));
            }
            line(painter, ImVec2(gx, y + rh), ImVec2(gx + gw, y + rh), s, theme::rgb(kPrint, 115));
            const std::uint32_t range_colour = row.first_subsonic ? kSubsonic : kPrint;
            // The target's range is printed larger and a second time 0.8 × s to the right, which
            // thickens the strokes without a bold font.
            if (row.is_target) {
                print(painter, Anchor::Centre, row.range, ImVec2(range_mid, c), 22 * s, range_colour,
                      0.8f * s);
            } else {
                print(painter, Anchor::Centre, row.range, ImVec2(range_mid, c), 20 * s, range_colour);
            }
            hand(painter, Anchor::Centre, row.hold, ImVec2(hold_mid, c), (row.is_target ? 29 : 26) * s);
            hand(painter, Anchor::Centre, row.wind, ImVec2(wind_mid, c), 22 * s);
        }
    }
}

// The outline colour of a button drawn without one: fully transparent, which no theme draws with.
constexpr ImU32 kNoOutline = 0;

// A toolkit button in `rect` with the given look; true when clicked with the primary button.
bool sheet_button(const char* caption, Rect rect, ImU32 text, ImU32 fill_colour, ImU32 outline) {
    // The button is placed absolutely, so the order of the calls doesn't move it, and the caption
    // plays no part in its size.
    ImGui::SetCursorScreenPos(rect.min);
    bool clicked = false;
    {
        theme::StyleGuard style;
        style.font(theme::sans(16))
            .colour(ImGuiCol_Text, text)
            .colour(ImGuiCol_Button, fill_colour)
            .colour(ImGuiCol_ButtonHovered, fill_colour)
            .colour(ImGuiCol_ButtonActive, fill_colour)
            .colour(ImGuiCol_Border, outline)
            .var(ImGuiStyleVar_FrameRounding, 10)
            .var(ImGuiStyleVar_FrameBorderSize, outline != kNoOutline ? 1.0f : 0.0f);
        clicked = ImGui::Button(caption, ImVec2(rect.max.x - rect.min.x, rect.max.y - rect.min.y));
        platform::stock_stop();
    }
    platform::label_item(caption);
    return clicked;
}

// Not drawn while a picture is pending: the window's picture is read back from the frame that asked for
// it, and the box lies over the card's footer.
void status_box(DopeView& view, platform::Shell& shell, double now, float right, float bottom) {
    if (!view.save_status) return;
    // Expiry is checked before the pending picture is, so a message ages even while it is hidden.
    // One set at 10.0 s goes in the first frame at or after 13.5 s.
    if (now - view.save_status->time_s >= kStatusSeconds) {
        view.save_status.reset();
        return;
    }
    // Asked for in every frame that has a message, hidden or not: with no input, nothing else here
    // would bring the frame in which the message expires.
    shell.request_repaint_on_clock(kStatusRepaint);
    if (view.pending_picture) return;
    const std::string& text = view.save_status->text;
    ImFont* font = theme::sans(14);
    const ImVec2 extent = theme::text_size(font, 14, text, kStatusWrap);
    // The box ends 88 points above the window's bottom and the Screenshot button starts 72 above
    // it, which leaves 16 between them. The 32 and 24 taken off below are the padding of 16 at
    // each side and 12 above and below.
    const ImVec2 max(right - 24, bottom - 88);
    const ImVec2 min(max.x - extent.x - 32, max.y - extent.y - 24);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(min, max, theme::colour(theme::Slot::panel), 10);
    list.AddRect(min, max, theme::colour(theme::Slot::border), 10, 0, 1);
    theme::text_at(list, font, 14, ImVec2(min.x + 16, min.y + 12), theme::colour(theme::Slot::text), text,
                   kStatusWrap);
    platform::label_rect(text, min, max);
}

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// The card's rectangle stays empty until the first `show` has laid the card out.
DopeView open(api::DopeCard card, std::string profile_name, bool has_note) {
    DopeView view;
    view.content = std::move(card);
    view.profile_name = std::move(profile_name);
    view.has_note = has_note;
    return view;
}

std::span<const unsigned char> handwriting_font() {
    return {reinterpret_cast<const unsigned char*>(embedded::handwriting_ttf.data()),
            embedded::handwriting_ttf.size()};
}

void install_font(platform::Shell& shell) {
    shell.fonts().install(shell.pixels_per_point(), handwriting_font(), theme::glyph_ranges());
}

float scale_for(ImVec2 size) {
    // The margins leave 24 points at each side and 75 above and below, which clears the buttons,
    // as they reach 72 points in. A window of 1280 × 800 gives min(1232 ÷ 1120, 650 ÷ 760), about
    // 0.855. One of 300 × 300 would give about 0.2 and gets 0.3.
    const float fit = std::min((size.x - 48) / kCardWidth, (size.y - 150) / kCardHeight);
    // A NaN size (never from the loop) falls to the smallest card, as a tiny one does.
    return fit > kMinScale ? fit : kMinScale;
}

// Only ASCII letters and digits count, so a multi-byte character is never split. "L1.4" gives "L"
// and "1.4"; an empty text gives one empty piece. The pieces point into `text` and must not
// outlive it.
std::vector<std::string_view> hand_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t start = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (letter(text[i - 1]) && digit(text[i])) {
            pieces.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The second stroke lies 1 point to the right at size 28 and moves with the size, but never less
// than 0.6, so it still thickens the writing on a small card.
void hand(Sheet& painter, Anchor anchor, std::string_view text, ImVec2 position, float size) {
    add_text(painter, anchor, Family::Hand, text, position, size, theme::rgb(kInk),
             std::max(size / 28, 0.6f));
}

void header_cell(Sheet& painter, Rect cell, std::string_view label, std::string_view value, float s,
                 float label_width) {
    // The clip in force is put back at the end, so a cell doesn't cut texts added after it. The
    // cell's own clip lies two points inside its edges, which keeps a long value from running into
    // the next cell.
    const std::optional<Rect> outer = painter.clip;
    painter.clip = shrunk(cell, 2);
    const float middle = (cell.min.y + cell.max.y) / 2;
    print(painter, Anchor::LeftCentre, label, ImVec2(cell.min.x + 12 * s, middle), 15 * s);
    // `label_width` is in card units and scaled here: a width of 66 starts the value 78 × s from
    // the cell's left edge, whatever the label's real width.
    hand(painter, Anchor::LeftCentre, value, ImVec2(cell.min.x + (label_width + 12) * s, middle), 28 * s);
    painter.clip = outer;
}

Sheet layout(const api::DopeCard& card, bool has_note, Rect panel) {
    Sheet sheet;
    const ImVec2 size(panel.max.x - panel.min.x, panel.max.y - panel.min.y);
    const float s = scale_for(size);
    sheet.scale = s;
    // The card is centred in the panel. At the smallest scale it can be larger than the panel, and
    // then it hangs over equally on both sides: 336 wide in a panel of 300 starts 18 points left
    // of it.
    const ImVec2 card_min(panel.min.x + (size.x - kCardWidth * s) / 2,
                          panel.min.y + (size.y - kCardHeight * s) / 2);
    sheet.card = {card_min, ImVec2(card_min.x + kCardWidth * s, card_min.y + kCardHeight * s)};

    // The paper has to be the first mark, as whatever is added later is painted over it.
    fill(sheet, sheet.card.min, sheet.card.max, theme::rgb(kPaper),
         std::clamp(std::round(14 * s), 0.0f, 255.0f));
    const Rect inner = shrunk(sheet.card, 18 * s);
    const float ix0 = inner.min.x;
    const float iy0 = inner.min.y;
    const float ix1 = inner.max.x;
    const float iy1 = inner.max.y;
    const float iw = ix1 - ix0;
    sheet.marks.emplace_back(
        Shape{Shape::Kind::Outline, inner.min, inner.max, theme::rgb(kPrint), 3 * s, 10 * s});

    // Header: two rows of three labelled columns, and the gun number at the right.
    const float hh = 46 * s;
    // The column widths are 2.2, 1, 1.25 and 0.6 units, which add up to the 5.05. At scale 1 the
    // inner width of 1084 makes a unit about 215. A change to one width needs the divisor changed
    // too.
    const float unit = iw / 5.05f;
    const float x1 = ix0 + 2.2f * unit;
    const float x2 = x1 + unit;
    const float x3 = x2 + 1.25f * unit;
    const auto cell = [&](float left, float right, int row) {
        const float top = iy0 + static_cast<float>(row) * hh;
        return Rect{ImVec2(left, top), ImVec2(right, top + hh)};
    };
    header_cell(sheet, cell(ix0, x1, 0), "RIFLE", card.name, s, 66);
    header_cell(sheet, cell(ix0, x1, 1), "LOAD", card.bullet, s, 66);
    header_cell(sheet, cell(x1, x2, 0), "TEMP", card.temperature, s, 52);
    header_cell(sheet, cell(x1, x2, 1), "HUM", card.humidity, s, 52);
    header_cell(sheet, cell(x2, x3, 0), "PRESS", card.pressure, s, 60);
    header_cell(sheet, cell(x2, x3, 1), "WIND", card.wind, s, 60);
    const float gun_mid = (x3 + ix1) / 2;
    print(sheet, Anchor::Centre, "GUN #", ImVec2(gun_mid, iy0 + 16 * s), 14 * s);
    // The gun number has a taller cell of its own across both header rows, so it gets its clip
    // here and not from `header_cell`.
    sheet.clip = shrunk(Rect{ImVec2(x3, iy0), ImVec2(ix1, iy0 + 2 * hh)}, 2);
    hand(sheet, Anchor::Centre, card.gun, ImVec2(gun_mid, iy0 + 56 * s), 34 * s);
    sheet.clip.reset();

    // Grid.
    line(sheet, ImVec2(ix0, iy0 + hh), ImVec2(x1, iy0 + hh), 2 * s);
    line(sheet, ImVec2(x1, iy0 + hh), ImVec2(x2, iy0 + hh), 2 * s);
    line(sheet, ImVec2(x2, iy0 + hh), ImVec2(x3, iy0 + hh), 2 * s);
    for (const float x : {x1, x2, x3}) line(sheet, ImVec2(x, iy0), ImVec2(x, iy0 + 2 * hh), 2 * s);
    line(sheet, ImVec2(ix0, iy0 + 2 * hh), ImVec2(ix1, iy0 + 2 * hh), 3 * s);
    line(sheet, ImVec2(ix0, iy1 - hh), ImVec2(ix1, iy1 - hh), 3 * s);

    // Footer: the note at the left, the click value (and the date under a note) at the right.
    const float m = iy1 - hh / 2;
    const std::string right_text = has_note ? fmt::format("{} \u00b7 {}", card.click, card.date) : card.click;
    // Printed before the note because its left edge limits the note's room.
    print(sheet, Anchor::RightCentre, right_text, ImVec2(ix1 - 14 * s, m), 15 * s);
    // Relies on the last mark being the text just printed. A shape added between the two lines
    // would make `std::get` throw.
    const float right_left = std::get<Text>(sheet.marks.back()).at.x;
    // The note ends 12 × s before the text at the right. The `max` keeps the clip from turning
    // inside out when that text is wider than the footer.
    sheet.clip = Rect{ImVec2(ix0, iy1 - hh), ImVec2(std::max(right_left - 12 * s, ix0), iy1)};
    print(sheet, Anchor::LeftCentre, "NOTE", ImVec2(ix0 + 12 * s, m), 15 * s);
    hand(sheet, Anchor::LeftCentre, card.note, ImVec2(ix0 + 78 * s, m), 26 * s);
    sheet.clip.reset();

    // Runs after the clip was reset, so the table's texts are not clipped. Its top and bottom are
    // the two thick lines drawn above, under the header and over the footer.
    table(sheet, card, s, ix0, iw, iy0 + 2 * hh, iy1 - hh);
    return sheet;
}

void paint(ImDrawList& list, const Sheet& sheet) {
    for (const Mark& mark : sheet.marks) {
        if (const auto* shape = std::get_if<Shape>(&mark)) {
            switch (shape->kind) {
                case Shape::Kind::Fill:
                    list.AddRectFilled(shape->a, shape->b, shape->colour, shape->rounding);
                    break;
                case Shape::Kind::Outline:
                    list.AddRect(shape->a, shape->b, shape->colour, shape->rounding, 0, shape->thickness);
                    break;
                case Shape::Kind::Line:
                    list.AddLine(shape->a, shape->b, shape->colour, shape->thickness);
                    break;
            }
            continue;
        }
        const Text& text = std::get<Text>(mark);
        // The clip is narrowed to what the window already allows, and each push is matched by the
        // pop after the second stroke.
        if (text.clip) list.PushClipRect(text.clip->min, text.clip->max, true);
        ImFont* font = platform::font(text.family, text.size);
        const auto write = [&](float dx) {
            if (text.letter_gap == 0) {
                theme::text_at(list, font, text.size, ImVec2(text.at.x + dx, text.at.y), text.colour,
                               text.text);
                return;
            }
            // Steps on by the same widths and gap that `add_text` summed up, so the last piece
            // ends where the measured extent does. The second stroke repeats the whole run,
            // shifted by `dx`.
            float x = text.at.x + dx;
            for (const std::string_view piece : hand_pieces(text.text)) {
                theme::text_at(list, font, text.size, ImVec2(x, text.at.y), text.colour, piece);
                x += theme::text_size(font, text.size, piece).x + text.letter_gap;
            }
        };
        write(0);
        if (text.second_copy_dx != 0) write(text.second_copy_dx);
        if (text.clip) list.PopClipRect();
    }
}

bool receive_picture(DopeView& view, double now_s, const std::filesystem::path& folder,
                     const std::tm& local) {
    if (!view.pending_picture) return false;
    std::future<platform::Screenshot>& channel = *view.pending_picture;
    // A wait of zero only polls, so the frame is never held up; `valid` is asked first because
    // `wait_for` needs a future that has a shared state.
    if (channel.valid() && channel.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    std::string text;
    try {
        const platform::Screenshot shot = channel.get();
        const Rect& card = view.card_rect;
        text = dope_picture::save(shot, {card.min.x, card.min.y, card.max.x, card.max.y}, view.profile_name,
                                  folder, local);
    } catch (const std::future_error&) {
        // The loop let go of the request without a picture (or it was never made).
        text = "Could not save the screenshot: no picture of the window came back";
    }
    // `channel` refers into this optional, so it is cleared only after its last use. Clearing it
    // also enables the Screenshot button again and lets the status box be drawn.
    view.pending_picture.reset();
    view.save_status = SaveStatus{std::move(text), now_s};
    // True also when the request ended without a picture: the view then has a message to show
    // either way.
    return true;
}

void request_picture(DopeView& view, platform::Shell& shell) {
    if (view.pending_picture) return;
    // A promise can't be copied, so the callback holds it through a shared pointer. When the last
    // holder goes without answering, the future reports a broken promise, which `receive_picture`
    // turns into its failure text.
    auto sender = std::make_shared<std::promise<platform::Screenshot>>();
    view.pending_picture = sender->get_future();
    // The callback holds the promise and the waker but not the view, so the card may be closed
    // before the picture comes. The wake follows the answer, so the frame it brings finds the
    // future ready.
    shell.request_screenshot([sender, wake = shell.waker()](platform::Screenshot shot) {
        try {
            sender->set_value(std::move(shot));
        } catch (const std::future_error&) {
            // Answered already: the view has what it asked for.
        }
        wake();
    });
}

void show(std::optional<DopeView>& dope, platform::Shell& shell, bool keys) {
    if (!dope) return;
    DopeView& view = *dope;
    const double now = ImGui::GetTime();
    // The final `false` turns key repeat off, so a held Escape counts once. `keys` governs Escape
    // alone; the close button works either way.
    bool close = keys && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // Comes before the layout because `card_rect` still holds where the card lay in the frame
    // before, the one the picture has to be matched with. The result is then shown in this same
    // frame.
    if (view.pending_picture) {
        (void)receive_picture(view, now,
                              api::download_folder(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME")),
                              local_now());
    }

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Position and size are set again in each frame, so the card follows the window when it is
    // resized.
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    {
        theme::StyleGuard frame;
        // Padding, border and rounding are zero so that the backdrop reaches the window's edges.
        // The guard's scope closes right after `Begin`, before the buttons set their own look.
        frame.var(ImGuiStyleVar_WindowPadding, ImVec2(0, 0))
            .var(ImGuiStyleVar_WindowBorderSize, 0)
            .var(ImGuiStyleVar_WindowRounding, 0)
            .colour(ImGuiCol_WindowBg, theme::rgb(kBackdrop));
        ImGui::Begin("##dope card", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                         ImGuiWindowFlags_NoScrollWithMouse);
    }

    const Rect panel{viewport->Pos,
                     ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y)};
    const Sheet sheet = layout(view.content, view.has_note, panel);
    view.card_rect = sheet.card;
    paint(*ImGui::GetWindowDrawList(), sheet);
    platform::label_rect("Dope card", sheet.card.min, sheet.card.max);

    const float rx = panel.max.x;
    const float ty = panel.min.y;
    const float by = panel.max.y;
    if (sheet_button(kCloseCaption, {ImVec2(rx - 174, ty + 24), ImVec2(rx - 24, ty + 72)},
                     theme::colour(theme::Slot::text), theme::colour(theme::Slot::panel),
                     theme::colour(theme::Slot::border))) {
        close = true;
    }
    // An accent as dark as the backdrop (the Contrast theme's black) gets an outline in its caption colour.
    const theme::Palette& palette = theme::current();
    const ImU32 edge = theme::contrast_ratio(palette[theme::Slot::accent], kBackdrop) < kMinOutlineContrast
                           ? theme::colour(theme::Slot::on_accent)
                           : kNoOutline;
    // Greyed while a picture is awaited. A click is acted on only after `EndDisabled`, so the grey
    // look starts with the next frame.
    ImGui::BeginDisabled(view.pending_picture.has_value());
    const bool screenshot =
        sheet_button(kScreenshotCaption, {ImVec2(rx - 184, by - 72), ImVec2(rx - 24, by - 24)},
                     theme::colour(theme::Slot::on_accent), theme::colour(theme::Slot::accent), edge);
    ImGui::EndDisabled();
    // Must come before the status box: the picture is taken from this very frame, and the request
    // just made keeps an older message from being drawn into it.
    if (screenshot) request_picture(view, shell);
    status_box(view, shell, now, rx, by);
    ImGui::End();

    // Left to the very end because `view` refers into `dope` and is used up to here. Closing also
    // drops a pending future, so a picture that comes later is not saved.
    if (close) dope.reset();
}

}  // namespace vesk::ui::dope_view
