/*
 * Draws the dialog that makes or edits a bullet model and tells the caller how it ended. `show`
 * runs once per frame: it picks up a finished file read, sizes the scroll area from heights
 * measured in the frame before, and draws the body, whose tab functions edit the texts of one
 * shared draft in place. Presses on the unit buttons and the read button are only noted while
 * drawing and carried out once the modal has ended. Saving solves the draft afresh: a success
 * hands the model out, a failure leaves its problems in the draft's messages. The layout helpers
 * move ImGui's content edges and put them back, so they can be nested.
 */
#include "ui/model_popup.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <functional>
#include <utility>

#include "api/bullet_list.h"
#include "api/i18n.h"
#include "api/units.h"
#include "engine/drag.h"
#include "ui/platform/context.h"
#include "ui/platform/fonts.h"
#include "ui/platform/keys.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::model_popup {

namespace {

constexpr float kGap = theme::kItemSpacing;
constexpr float kButtonsHeight = 44;
// Kept free above and below the dialog; `show` takes it off the window height twice.
constexpr float kModalMargin = 18;
// While a file read is pending, the dialog is redrawn after this long even without any input, so
// that the answer is noticed.
constexpr std::chrono::milliseconds kReadPoll{300};

using theme::Slot;

// A hint whose text is already in the user's language (or shown as written).
void plain_hint(std::string_view shown) {
    // Unlike `label`, this doesn't pass its text through `tr`, so a text that is already
    // translated isn't looked up a second time.
    theme::label(shown, theme::kSmallSize, theme::colour(Slot::muted), true);
}

bool input(std::string& bound, const std::string& hint_text, ImVec2 size, ImGuiInputTextFlags flags = 0) {
    // The field has the same ID "##edit" in every call, so callers push an ID of their own first;
    // without it two fields in one window would share their focus and editing state.
    platform::text_focus(ImGui::GetID("##edit"));
    // ImGui writes straight into the string's storage. The size passed is the capacity plus one
    // for the terminating null, and the resize callback gets the string itself so that it can grow
    // when the text no longer fits.
    const bool changed =
        ImGui::InputTextEx("##edit", hint_text.empty() ? nullptr : hint_text.c_str(), bound.data(),
                           static_cast<int>(bound.capacity()) + 1, size,
                           flags | ImGuiInputTextFlags_CallbackResize, theme::resize_string, &bound);
    platform::focus_stop(true);
    return changed;
}

// Narrows the window's content region on both sides while it lives, so that wrapping text, tables and
// "as wide as the available width" items keep inside a frame's margins.
class Inset {
  public:
    // Both rectangles are narrowed because ImGui takes the available width from one or the other,
    // depending on the item. `left` must not be 0: `Indent` reads 0 as its default indent spacing.
    Inset(float left, float right) : window_(ImGui::GetCurrentWindow()) {
        saved_content_ = window_->ContentRegionRect.Max.x;
        saved_work_ = window_->WorkRect.Max.x;
        window_->ContentRegionRect.Max.x -= right;
        window_->WorkRect.Max.x -= right;
        ImGui::Indent(left);
        left_ = left;
    }
    // Puts back the saved edges rather than adding the margin again. Nested insets therefore have
    // to end in reverse order, and in the window they began in, which scoping them as locals
    // ensures.
    ~Inset() {
        ImGui::Unindent(left_);
        window_->ContentRegionRect.Max.x = saved_content_;
        window_->WorkRect.Max.x = saved_work_;
    }
    Inset(const Inset&) = delete;
    Inset& operator=(const Inset&) = delete;

  private:
    ImGuiWindow* window_;
    float left_ = 0;
    float saved_content_ = 0;
    float saved_work_ = 0;
};

struct FrameLook {
    // None leaves whatever lies behind the frame visible; the border is drawn either way.
    std::optional<ImU32> fill;
    float rounding = 8;
    ImVec2 margin{10, 10};
};

// A frame as wide as the available width around `content`: an optional fill, a 1-point border.
void frame(const FrameLook& look, const std::function<void()>& content) {
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // The frame's height is known only after its content has been drawn, yet the fill must lie
    // beneath it. The content goes into channel 1, the fill and border into channel 0, and merging
    // puts channel 0 first. A splitter local to the call lets one frame sit inside another.
    ImDrawListSplitter layers;
    layers.Split(&list, 2);
    layers.SetCurrentChannel(&list, 1);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(min.x, min.y + look.margin.y));
    {
        Inset inset(look.margin.x, look.margin.x);
        content();
    }
    // The cursor already stands one item spacing below the last item, so that is taken off before
    // the lower margin is added. With min.y 100, margin 10, spacing 8 and content 20 high, the
    // cursor is at 138 and the bottom at 140.
    const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y + look.margin.y;
    // The cursor goes back to the corner and one dummy covers the whole frame, so the surrounding
    // layout sees a single item of the frame's full size, margins included.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(width, std::max(bottom - min.y, 1.0f)));
    const ImVec2 max(min.x + width, std::max(bottom, min.y + 1));
    layers.SetCurrentChannel(&list, 0);
    if (look.fill) list.AddRectFilled(min, max, *look.fill, look.rounding);
    list.AddRect(min, max, theme::colour(Slot::border), look.rounding, 0, 1);
    layers.Merge(&list);
}

// Columns of equal width side by side; `cell(i)` draws column i with the column's width available. Each
// column starts at the row's top, whatever the text baseline of its neighbours.
void columns(const char* id, int count, const std::function<void(int)>& cell) {
    ImGui::PushID(id);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The gaps are taken off before dividing, so `count` must be at least 1. With a gap of 8, a
    // width of 316 and 3 columns, a cell is (316 - 16) / 3 = 100 wide and the columns start at 0,
    // 108 and 216.
    const float cell_width = (width - kGap * static_cast<float>(count - 1)) / static_cast<float>(count);
    const float saved_content = window->ContentRegionRect.Max.x;
    const float saved_work = window->WorkRect.Max.x;
    float bottom = start.y;
    for (int i = 0; i < count; ++i) {
        const float left = start.x + static_cast<float>(i) * (cell_width + kGap);
        // The right edge is moved to the cell's own edge, so that code in `cell` that asks for the
        // available width gets the column's width and not the rest of the row.
        window->ContentRegionRect.Max.x = left + cell_width;
        window->WorkRect.Max.x = left + cell_width;
        ImGui::SetCursorScreenPos(ImVec2(left, start.y));
        ImGui::PushID(i);
        // The group makes the column's left edge the start of new lines; without it the second
        // item of a cell would fall back to the window's left edge. It also gives one rectangle
        // from which the cell's bottom is read.
        ImGui::BeginGroup();
        cell(i);
        ImGui::EndGroup();
        ImGui::PopID();
        bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    }
    window->ContentRegionRect.Max.x = saved_content;
    window->WorkRect.Max.x = saved_work;
    // The row ends as one item as high as its tallest cell, so what follows starts below all
    // columns and not just below the last one.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, bottom - start.y));
    ImGui::PopID();
}

// A bare text button at least `min_size`; true when clicked.
bool text_button(std::string_view id, std::string_view caption, float size, ImU32 colour, ImVec2 min_size,
                 bool strong = false) {
    ImFont* font = theme::sans(size);
    const ImVec2 extent = theme::text_size(font, size, caption);
    const ImVec2 box(std::max(extent.x + 8, min_size.x), std::max(extent.y + 4, min_size.y));
    // The ID is separate from the caption, so buttons with the same caption, such as the "×" of a
    // table's rows, stay apart. It must be unique among the IDs pushed at the call.
    const std::string button_id = fmt::format("##{}", id);
    const bool clicked = ImGui::InvisibleButton(button_id.c_str(), box);
    platform::focus_stop();
    const ImVec2 min = ImGui::GetItemRectMin();
    // `extent` is the text and `box` the clickable area, so half of the difference on both axes
    // centres the caption, also when `min_size` made the box larger.
    const ImVec2 at(min.x + (box.x - extent.x) / 2, min.y + (box.y - extent.y) / 2);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        list.AddRectFilled(min, ImGui::GetItemRectMax(),
                           theme::current().light ? IM_COL32(0, 0, 0, 18) : IM_COL32(255, 255, 255, 18),
                           theme::kWidgetRounding);
    }
    theme::text_at(list, font, size, at, colour, caption);
    // The same text again, 0.6 points to the right, thickens the strokes and so passes for bold
    // without another font.
    if (strong) theme::text_at(list, font, size, ImVec2(at.x + 0.6f, at.y), colour, caption);
    platform::label_item(id);
    return clicked;
}

// One wrapping line that starts with a strong word in another colour.
void lead_line(std::string_view lead, ImU32 lead_colour, std::string_view rest, float size, ImU32 colour) {
    ImFont* font = theme::sans(size);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float line_height = size * 1.25f;
    // The space is measured with the lead but not drawn; it makes the gap before the rest of the
    // line.
    const std::string head = std::string(lead) + " ";
    const float head_width = theme::text_size(font, size, head).x;
    theme::text_at(list, font, size, origin, lead_colour, lead);
    theme::text_at(list, font, size, ImVec2(origin.x + 0.6f, origin.y), lead_colour, lead);
    const char* at = rest.data();
    const char* end = rest.data() + rest.size();
    float x = origin.x + head_width;
    float y = origin.y;
    // The first line has only what the lead leaves over, later lines the full width: with 300
    // available and a head of 60, the first line wraps at 240 and the others at 300.
    float room = width - head_width;
    while (at < end) {
        // The scale is the wanted size over the size the font was built at, so the break is worked
        // out for the glyphs as they are drawn below.
        const char* stop = font->CalcWordWrapPositionA(size / font->FontSize, at, end, room);
        if (stop == at) {
            if (x > origin.x) {  // not even a word fits after the lead: start on the next line
                x = origin.x;
                y += line_height;
                room = width;
                continue;
            }
            // Nothing fits even on a full line, so one byte is taken anyway: without progress here
            // the loop would never end.
            stop = at + 1;
        }
        list.AddText(font, size, ImVec2(x, y), colour, at, stop);
        // The blanks at the break are skipped next, so that the new line doesn't start with them.
        at = stop;
        while (at < end && (*at == ' ' || *at == '\n')) ++at;
        x = origin.x;
        y += line_height;
        room = width;
    }
    // The text went straight to the draw list, which moves no cursor; the dummy reserves its
    // height. `y` already stands one line below the last one drawn.
    ImGui::Dummy(ImVec2(width, y - origin.y));
}

std::string_view unit_of(const api::DisplayUnits& units, api::Quantity quantity) {
    return units.label(quantity);
}

// The quantity a unit button asked to switch, carried out after the dialog is drawn.
struct Asked {
    // Holds one request per frame: a second click noted in the same frame would replace the first.
    std::optional<api::Quantity> unit;
    bool read = false;
};

void ask_unit(Asked& asked, bool clicked, api::Quantity quantity) {
    // Nothing is written without a click, so the fields drawn after the clicked one don't wipe out
    // its request.
    if (clicked) asked.unit = quantity;
}

// Columns "BCs are on" / "Solve on", weight and diameter, shared by Banded BC and Chronograph.
void bullet_columns(api::ModelDraft& draft, std::string_view first_caption, Asked& asked) {
    const api::DisplayUnits units = draft.display_units;
    columns("bullet", 3, [&](int i) {
        if (i == 0) {
            theme::StyleGuard style;
            // The same 4 points between caption and control as in `measured`, so that the switch
            // sits level with the two fields beside it.
            style.var(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, 4));
            label(first_caption);
            static constexpr std::array<std::pair<bool, std::string_view>, 2> kTables{
                {{false, "G1"}, {true, "G7"}}};
            theme::segmented(draft.bcs_on_g7, kTables);
        } else if (i == 1) {
            ask_unit(asked, measured("Weight", draft.weight_text, unit_of(units, api::Quantity::Weight)),
                     api::Quantity::Weight);
        } else {
            ask_unit(asked, measured("Diameter", draft.diameter_text, unit_of(units, api::Quantity::Length)),
                     api::Quantity::Length);
        }
    });
}

void banded_tab(api::ModelDraft& draft, Asked& asked) {
    bullet_columns(draft, "BCs are on", asked);
    // In a row of `bc_rows` the first text is the BC and the second the velocity it counts from.
    // The table has no height limit, so it grows with its rows and the dialog's scroll area takes
    // over.
    table("bands", fmt::format("BC ({})", draft.reference()),
          fmt::format("From velocity ({})", unit_of(draft.display_units, api::Quantity::Velocity)),
          draft.bc_rows, "+ Add a BC", std::nullopt, std::nullopt);
}

void chronograph_tab(api::ModelDraft& draft, Asked& asked) {
    bullet_columns(draft, "Solve on", asked);
    label("Air the readings were taken in (station pressure)");
    const api::DisplayUnits units = draft.display_units;
    // The positions in `air_texts` are fixed: 0 temperature, 1 pressure, 2 humidity, 3 altitude.
    // Swapping two cases without swapping their indexes would put a reading under the wrong
    // caption.
    columns("air", 4, [&](int i) {
        switch (i) {
            case 0:
                ask_unit(
                    asked,
                    measured("Temperature", draft.air_texts[0], unit_of(units, api::Quantity::Temperature)),
                    api::Quantity::Temperature);
                break;
            case 1:
                ask_unit(asked,
                         measured("Pressure", draft.air_texts[1], unit_of(units, api::Quantity::Pressure)),
                         api::Quantity::Pressure);
                break;
            case 2:
                (void)measured("Humidity", draft.air_texts[2], "% RH");  // one unit only
                break;
            default:
                ask_unit(asked,
                         measured("Altitude", draft.air_texts[3], unit_of(units, api::Quantity::Altitude)),
                         api::Quantity::Altitude);
                break;
        }
    });
    table("readings", fmt::format("Distance ({})", unit_of(units, api::Quantity::Distance)),
          fmt::format("Velocity ({})", unit_of(units, api::Quantity::Velocity)), draft.reading_rows,
          "+ Add a reading", std::nullopt, std::nullopt);
}

void cd_tab(api::ModelDraft& draft) {
    // The paste box is shown as long as `paste_text` holds a string, even an empty one. Pressing
    // the button while the box is open leaves what was already pasted alone.
    if (theme::outline_accent("Paste Mach, Cd pairs", ImVec2(0, 40)) && !draft.paste_text) {
        draft.paste_text = std::string();
    }
    ImGui::SameLine();
    {
        const float top = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(top + 6);
        theme::hint("From a spreadsheet or a maker's Doppler file: one pair per line.");
    }
    if (draft.paste_text) {
        ImGui::PushID("paste");
        {
            theme::StyleGuard style;
            style.font(theme::mono(14));
            const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
            // Room for six lines of the monospaced font plus the padding at top and bottom; the
            // font must already be set, since the line height is read from it.
            const float height = ImGui::GetTextLineHeight() * 6 + ImGui::GetStyle().FramePadding.y * 2;
            input(*draft.paste_text, api::tr("0.50  0.1250\n0.80  0.1262\n…"), ImVec2(width, height),
                  // Spreadsheets copy their cells with tabs between them: the box keeps them.
                  static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_Multiline) |
                      ImGuiInputTextFlags_AllowTabInput);
        }
        platform::label_item("paste");
        ImGui::PopID();
        bool close = false;
        if (theme::primary("Use these", ImVec2(120, 40))) {
            // `take_paste` answers how many pairs it took. With none the box stays open, so that
            // the text can be corrected, and the message replaces any older ones; a success clears
            // them.
            if (draft.take_paste(*draft.paste_text) > 0) {
                draft.messages.clear();
                close = true;
            } else {
                draft.messages = {"No Mach, Cd pairs found in what was pasted."};
            }
        }
        ImGui::SameLine();
        if (theme::secondary("Close", ImVec2(100, 40))) close = true;
        // Dropped last, after both buttons have been drawn, because "Use these" still reads the
        // text.
        if (close) draft.paste_text.reset();
    }
    // The note is worked out before the table is drawn, so a point typed or removed in this frame
    // is counted in the next. The rows scroll once they are higher than 196 points.
    table("points", "Mach", "Cd", draft.cd_rows, "+ Add a point", 196.0f, points_note(draft.cd_rows));
}

// The search results as rows to pick from; the picked row, if any.
std::optional<std::size_t> bullet_choices(const std::vector<api::Bullet>& found) {
    std::optional<std::size_t> picked;
    frame({std::nullopt, 8, ImVec2(6, 4)}, [&] {
        theme::StyleGuard style;
        style.var(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, 4));
        for (std::size_t i = 0; i < found.size(); ++i) {
            // Title and detail are measured and drawn as one text of two lines, so the row's
            // height follows from a single extent.
            const std::string shown = fmt::format("{}\n{}", found[i].title(), found[i].detail());
            ImFont* font = theme::sans(theme::kSmallSize);
            const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
            const ImVec2 extent = theme::text_size(font, theme::kSmallSize, shown);
            ImGui::PushID(static_cast<int>(i));
            // A row is the text plus 10 points, but at least 38: a text 24 high would give 34, so
            // the row becomes 38 and the text starts 7 points down. The pushed index keeps the
            // rows' identical "##bullet" IDs apart.
            if (ImGui::InvisibleButton("##bullet", ImVec2(width, std::max(extent.y + 10, 38.0f)))) picked = i;
            platform::focus_stop();
            const ImVec2 min = ImGui::GetItemRectMin();
            const ImVec2 max = ImGui::GetItemRectMax();
            ImDrawList& list = *ImGui::GetWindowDrawList();
            // Painted after the button has been placed, because its rectangle and hover state are
            // known only then; the button itself draws nothing.
            list.AddRectFilled(min, max, theme::colour(Slot::bg), 6);
            if (ImGui::IsItemHovered()) {
                list.AddRect(min, max, theme::colour(Slot::accent), 6, 0, 1);
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            }
            theme::text_at(list, font, theme::kSmallSize,
                           ImVec2(min.x + 8, min.y + (max.y - min.y - extent.y) / 2),
                           theme::colour(Slot::text), shown);
            platform::label_item(found[i].title());
            ImGui::PopID();
        }
    });
    return picked;
}

// "Find a bullet": the search field and its results; a picked bullet fills the draft.
void find_bullet(api::ModelDraft& draft) {
    label("Find a bullet");
    {
        ImGui::PushID("find");
        {
            theme::StyleGuard style;
            // A 15-point font in a field 30 high leaves (30 - 15) / 2 = 7.5 points above and
            // below, which centres the text.
            style.font(theme::mono(15))
                .var(ImGuiStyleVar_FramePadding, ImVec2(10, std::max((30 - 15) / 2.0f, 0.0f)));
            input(draft.find_text, api::tr("e.g. 308 175 vld, 6.5 140 hybrid, 30412"),
                  ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 30));
        }
        platform::label_item("Find a bullet");
        ImGui::PopID();
    }
    // Searched again in each frame the tab is drawn, from the text as the field has just left it,
    // so there is no stored result that could go stale.
    const std::vector<api::Bullet> found = api::search(draft.find_text, 6);
    if (!found.empty()) {
        if (const auto picked = bullet_choices(found)) {
            draft.apply_bullet(found[*picked]);
            // With the search text gone, the result list isn't kept open by the old search, and
            // `filled_from` can tell where the values came from.
            draft.find_text.clear();
        }
    } else if (!api::trim_ws(draft.find_text).empty()) {
        theme::hint("No bullet in the list matches. Type the shape below.");
    }
    if (draft.filled_from) {
        theme::hint(fmt::format("Filled from {} (maker's published data). {}", *draft.filled_from,
                                "Base and meplat diameters and the ogive RT/R are typical values: the maker "
                                "does not publish them."));
    }
}

void shape_tab(api::ModelDraft& draft, Asked& asked) {
    // Drawn first, so that a bullet picked in this frame already fills the fields below.
    find_bullet(draft);
    // The six lengths of this tab share one unit label and one quantity, so the unit button beside
    // any of them makes the same request.
    const std::string_view length = unit_of(draft.display_units, api::Quantity::Length);
    columns("size", 4, [&](int i) {
        switch (i) {
            case 0:
                ask_unit(asked,
                         measured("Weight", draft.weight_text,
                                  unit_of(draft.display_units, api::Quantity::Weight)),
                         api::Quantity::Weight);
                break;
            case 1:
                ask_unit(asked, measured("Diameter", draft.diameter_text, length), api::Quantity::Length);
                break;
            case 2:
                ask_unit(asked, measured("Length", draft.length_text, length), api::Quantity::Length);
                break;
            default:
                ask_unit(asked, measured("Nose length", draft.nose_length_text, length),
                         api::Quantity::Length);
                break;
        }
    });
    // The last field is a ratio without a unit: an empty unit makes `measured` leave out the
    // button and give the field the whole column.
    columns("tail", 4, [&](int i) {
        switch (i) {
            case 0:
                ask_unit(asked, measured("Boat tail length", draft.boat_tail_text, length),
                         api::Quantity::Length);
                break;
            case 1:
                ask_unit(asked, measured("Base diameter", draft.base_text, length), api::Quantity::Length);
                break;
            case 2:
                ask_unit(asked, measured("Meplat diameter", draft.meplat_text, length),
                         api::Quantity::Length);
                break;
            default:
                (void)measured("Ogive RT/R", draft.rt_r_text, {});
                break;
        }
    });
    label("Nose");
    static constexpr std::array<std::pair<api::NoseKind, std::string_view>, 3> kNoses{
        {{api::NoseKind::Tangent, "Tangent ogive"},
         {api::NoseKind::Secant, "Secant ogive"},
         {api::NoseKind::Hybrid, "Hybrid"}}};
    // Changing the nose kind overwrites RT/R with the default of the new kind, also when a value
    // had been typed there.
    if (theme::segmented(draft.nose_kind, kNoses))
        draft.rt_r_text = api::num(2, api::default_rt_r(draft.nose_kind));
    frame({theme::colour(Slot::bg), 8, ImVec2(12, 9)}, [&] {
        lead_line(
            api::tr("Estimate."), theme::colour(Slot::accent),
            api::tr("Worked out from the shape (McCoy's method), not measured. Check it against real drops "
                    "before trusting it at long range. Leave boat tail and meplat blank for a flat base or "
                    "a sharp point."),
            theme::kSmallSize, theme::colour(Slot::text));
    });
    const api::ModelInputs inputs = draft.inputs();
    // Warnings exist for shape inputs alone, hence the check of the variant. They appear as plain
    // hints, apart from the problems in `draft.messages`, which are drawn in the danger colour.
    if (const auto* shape = std::get_if<api::ShapeInputs>(&inputs)) {
        for (const auto& warning : shape->warnings()) theme::hint(warning);
    }
}

void chart_box(api::ModelDraft& draft) {
    const std::string_view reference = reference_label(draft);
    // The tab has been drawn by now, so the curve is solved from the texts as this frame's typing
    // left them.
    const auto& solved = draft.solve();
    frame({theme::colour(Slot::bg), 10, ImVec2(12, 10)}, [&] {
        theme::caps_label("Solved drag curve");
        const std::string ours = fmt::format("━ {}", api::tr("this bullet"));
        const std::string theirs = fmt::format("- - {}", reference);
        ImFont* font = theme::sans(12);
        const float ours_width = theme::text_size(font, 12, ours).x;
        const float theirs_width = theme::text_size(font, 12, theirs).x;
        const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
        // The legend ends at the right edge: with the edge at 400, texts 70 and 30 wide and a gap
        // of 8, it starts at 400 - 70 - 8 - 30 = 292. When there is no room the offset becomes 0,
        // which `SameLine` takes as "right after the previous item".
        ImGui::SameLine(std::max(right - ours_width - kGap - theirs_width, 0.0f), 0);
        theme::label(ours, 12, theme::colour(Slot::accent));
        ImGui::SameLine(0, kGap);
        theme::label(theirs, 12, theme::colour(Slot::muted));
        platform::label_item("chart legend");

        // Chosen by the same label that the legend shows, so the dashed curve and its name can't
        // disagree.
        const auto table =
            engine::standard_table(reference == "G7" ? engine::DragKind::G7 : engine::DragKind::G1);
        // Stays empty while the draft can't be solved; the chart then still gets the reference
        // table. The span points into `solved` and must not outlive it.
        std::optional<std::span<const engine::MachCd>> curve;
        if (solved) curve = std::span<const engine::MachCd>(solved->curve);
        chart(curve, table, draft.tab == api::ModelTab::Shape);
        if (solved) {
            theme::label(api::result_line(*solved, draft.display_units), 14, theme::colour(Slot::text), true);
            platform::label_item("result line");
        } else if (!solved.error().empty()) {
            // Just the first problem is told here, while the user is typing; a failed save lists
            // them all through `draft.messages`.
            plain_hint(solved.error().front());
            platform::label_item("first problem");
        }
    });
}

void body(api::ModelDraft& draft, ModelRead& read, Asked& asked) {
    label("Name");
    edit("Name", draft.name_text, "e.g. SMK 168 · box BCs", std::max(ImGui::GetContentRegionAvail().x, 1.0f));

    theme::caps_label("Made from");
    static constexpr std::array<std::pair<api::ModelTab, std::string_view>, 4> kTabs{
        {{api::ModelTab::BandedBc, "Banded BC"},
         {api::ModelTab::Chronograph, "Chronograph"},
         {api::ModelTab::CdCurve, "Cd curve"},
         {api::ModelTab::Shape, "Bullet shape"}}};
    (void)theme::segmented(draft.tab, kTabs);
    // The switch above may have changed the tab a moment ago; the hint here and the fields further
    // down both read it afterwards, so they match.
    switch (draft.tab) {
        case api::ModelTab::BandedBc:
            theme::hint("The BCs printed on the box, each with the velocity it is for.");
            break;
        case api::ModelTab::Chronograph:
            theme::hint(
                "Velocities you measured at two or more distances. The BC between each pair is solved.");
            break;
        case api::ModelTab::CdCurve:
            theme::hint("A measured drag curve, used as it is.");
            break;
        case api::ModelTab::Shape:
            theme::hint("The bullet's dimensions. The drag curve is estimated from its shape.");
            break;
    }

    // Taken once, so that the button's caption and its disabled state agree for the whole frame.
    const bool reading = read.pending.has_value();
    ImGui::BeginDisabled(reading);
    if (theme::outline_accent(reading ? "Reading the file…" : "Read from a photo, PDF or document (AI)",
                              ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 40)) &&
        !reading) {
        asked.read = true;
    }
    ImGui::EndDisabled();
    // A disabled item normally reports no hover; the flag keeps the explanation available while a
    // file is being read.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        theme::hover_text(api::tr("VeskBallisticLLM reads the file and fills the matching tab"));
    }
    if (read.status) {
        theme::label(*read.status, theme::kSmallSize, theme::colour(Slot::danger), true);
        platform::label_item("read status");
    }
    // Drawn with `plain_hint` because these texts are shown as they come, without going through
    // `tr`.
    for (const auto& message : read.messages) plain_hint(message);

    // The Cd curve tab alone gets no `asked`: its Mach and Cd columns have no unit to switch.
    switch (draft.tab) {
        case api::ModelTab::BandedBc:
            banded_tab(draft, asked);
            break;
        case api::ModelTab::Chronograph:
            chronograph_tab(draft, asked);
            break;
        case api::ModelTab::CdCurve:
            cd_tab(draft);
            break;
        case api::ModelTab::Shape:
            shape_tab(draft, asked);
            break;
    }

    chart_box(draft);
    // These stay from a failed save or paste until they are replaced or cleared, unlike the
    // problem in the chart box, which comes from solving the present texts.
    for (const auto& problem : draft.messages) {
        const std::string line = fmt::format("• {}", problem);
        theme::label(line, theme::kSmallSize, theme::colour(Slot::danger), true);
        platform::label_item(line);
    }
}

// Heights of the last frame: the body inside the scroll area, and everything around the scroll area.
struct Layout {
    float body = 0;
    float rest = 0;
    int settling = 0;  // frames still to draw after a change (the toolkit shows a scroll bar a frame late)
};

}  // namespace

float scroll_max_height(float window_height) {
    // A window 900 high allows 760; below 440 the floor of 300 takes over. `show` applies a second
    // limit, so this floor can't push the dialog past a small window's edges.
    return std::max(window_height - 140, 300.0f);
}

std::string points_note(const std::vector<api::TextRow>& rows) {
    // Rows that are still blank, such as one just added, don't count. One gives "1 point", none
    // gives "0 points".
    const auto count =
        std::count_if(rows.begin(), rows.end(), [](const api::TextRow& row) { return !api::blank(row); });
    return fmt::format("{} point{}", count, count == 1 ? "" : "s");
}

std::string_view reference_label(const api::ModelDraft& draft) {
    // The Cd curve and Bullet shape tabs have no G1/G7 switch and are compared with G7; on the
    // other two the switch decides.
    if (draft.bcs_on_g7 || draft.tab == api::ModelTab::CdCurve || draft.tab == api::ModelTab::Shape)
        return "G7";
    return "G1";
}

void label(std::string_view english) {
    // Expects English and translates it here; a text that is already translated belongs in
    // `plain_hint`.
    theme::label(api::tr(english), theme::kSmallSize, theme::colour(Slot::muted));
}

void edit(std::string_view id, std::string& bound, std::string_view hint, float width) {
    // Begin and end are passed because a string view need not end in a null. The ID keeps this
    // field apart from the others, which share the inner "##edit".
    ImGui::PushID(id.data(), id.data() + id.size());
    {
        theme::StyleGuard style;
        style.font(theme::mono(15)).var(ImGuiStyleVar_FramePadding, ImVec2(10, 8));
        // An empty hint isn't sent through `tr`. Height 0 lets ImGui work the field's height out
        // from the font and the padding set above.
        input(bound, hint.empty() ? std::string() : api::tr(hint), ImVec2(width, 0));
    }
    ImGui::PopID();
    platform::label_item(id);
}

bool measured(std::string_view caption, std::string& bound, std::string_view unit) {
    ImGui::PushID(caption.data(), caption.data() + caption.size());
    // Caption, field and unit button count as one item, so a caller can place the whole thing
    // beside something else.
    ImGui::BeginGroup();
    bool clicked = false;
    {
        theme::StyleGuard spacing;
        spacing.var(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, 4));
        const float available = ImGui::GetContentRegionAvail().x;
        {
            // A caption longer than its column ends in "…" rather than running into the next one.
            const std::string shown = api::tr(caption);
            theme::StyleGuard style;
            style.font(theme::sans(theme::kSmallSize)).colour(ImGuiCol_Text, theme::colour(Slot::muted));
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ImVec2 extent = ImGui::CalcTextSize(shown.c_str());
            // Reserves the caption's place, but never more than the column has, so a long caption
            // can't widen the group. The text itself is painted afterwards and moves no cursor.
            ImGui::Dummy(ImVec2(std::min(extent.x, available), extent.y));
            const float right = at.x + std::max(available, 1.0f);
            ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, ImVec2(right, at.y + extent.y), right,
                                      right, shown.c_str(), nullptr, &extent);
        }
        if (unit.empty()) {
            edit(caption, bound, {}, std::max(available, 1.0f));
        } else {
            // 52 points for a unit button of the usual size; a wider unit text gets its own room.
            ImFont* font = theme::sans(theme::kSmallSize);
            // With a button padding of 10, a unit text 20 wide gives max(40, 44) = 44, and the
            // field leaves 52 points. A text 40 wide gives 60, and the field leaves 68.
            const float button = std::max(
                theme::text_size(font, theme::kSmallSize, unit).x + 2 * theme::kButtonPaddingX, 44.0f);
            edit(caption, bound, {}, std::max(available - std::max(52.0f, button + 8), 50.0f));
            ImGui::SameLine(0, 8);
            // The click is only reported: the caller notes it in `Asked`, so the unit doesn't
            // change halfway through a frame.
            clicked = theme::unit_button(unit);
        }
    }
    ImGui::EndGroup();
    ImGui::PopID();
    return clicked;
}

// Edits `rows` in place, two texts to a row, with a button to remove each and one to add a blank
// row at the end. Without `max_height` the table is as high as its rows; with it the rows sit in a
// scroll area of their own. `note`, if given, stands at the right of the add button's line.
void table(std::string_view id, std::string_view left_header, std::string_view right_header,
           std::vector<api::TextRow>& rows, std::string_view add_label, std::optional<float> max_height,
           std::optional<std::string> note) {
    ImGui::PushID(id.data(), id.data() + id.size());
    frame({std::nullopt, 8, ImVec2(10, 10)}, [&] {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // What remains beside the 44-point remove button and the two gaps is halved: 300 wide with
        // a spacing of 8 gives (300 - 44 - 16) / 2 = 120.
        const float w = std::max((ImGui::GetContentRegionAvail().x - 44 - 2 * spacing) / 2, 20.0f);
        for (const auto header : {left_header, right_header}) {
            const ImVec2 at = ImGui::GetCursorPos();
            theme::caps_label(header);
            // The header's text is painted, then its place is taken again by a dummy of the
            // column's width, so the second header starts at the same spot however long the first
            // one is.
            ImGui::SetCursorPos(at);
            ImGui::Dummy(ImVec2(w, 18));
            // The headers are told apart by their text, so the two must differ.
            if (header == left_header) ImGui::SameLine();
        }

        // The rows are still being walked when the button is pressed, so the index is noted and
        // the row erased after the loop; erasing at once would shift the rows still to be drawn.
        std::optional<std::size_t> removed;
        const auto draw_rows = [&] {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                edit(fmt::format("{} {} 0", id, i), rows[i][0], {}, w - 4);
                ImGui::SameLine();
                edit(fmt::format("{} {} 1", id, i), rows[i][1], {}, w - 4);
                ImGui::SameLine();
                if (text_button(fmt::format("{} remove {}", id, i), "×", 18, theme::colour(Slot::muted),
                                ImVec2(44, 30))) {
                    removed = i;
                }
                theme::hover_text(api::tr("Remove this row"));
                ImGui::PopID();
            }
        };
        if (max_height) {
            // The scroll area is as high as its rows were in the last frame, up to the maximum.
            const ImGuiID key = ImGui::GetID("##rows height");
            platform::Context* layer = platform::context();
            const float* last = layer != nullptr ? layer->memory.get<float>(key) : nullptr;
            // Nothing is remembered in the first frame, so it takes the maximum. With a maximum of
            // 196, a remembered 120 gives 120, and 400 gives 196 and scrolls.
            const float height = std::min(last != nullptr ? *last : *max_height, *max_height);
            ImGui::BeginChild(std::string(id).c_str(), ImVec2(0, std::max(height, 1.0f)), false);
            draw_rows();
            // Measured before the child ends, while the cursor is still the child's own. It counts
            // from the top of the content whatever the scroll position, so this is the rows' full
            // height and not the visible part.
            const float content = std::max(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y, 0.0f);
            ImGui::EndChild();
            if (layer != nullptr) layer->memory.set(key, content);
        } else {
            draw_rows();
        }
        if (removed) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*removed));

        if (text_button(add_label, add_label, theme::kSmallSize + 1, theme::colour(Slot::accent),
                        ImVec2(0, 28), true)) {
            rows.push_back(api::TextRow{});
        }
        if (note) {
            ImFont* font = theme::sans(theme::kSmallSize);
            const float width = theme::text_size(font, theme::kSmallSize, *note).x;
            const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
            // Set against the right edge; if there is no room, the offset of 0 puts the note right
            // behind the add button.
            ImGui::SameLine(std::max(right - width, 0.0f), 0);
            ImGui::AlignTextToFramePadding();
            theme::label(*note, theme::kSmallSize, theme::colour(Slot::muted));
            platform::label_item(*note);
        }
    });
    ImGui::PopID();
}

ModelOutcome show(api::ModelDraft& draft, ModelRead& read, platform::Shell& shell, std::string_view error) {
    ModelOutcome outcome;
    // Done before anything is drawn, so what the read brought is in the fields in this frame.
    // While it asks for another look, a repaint is scheduled, because nothing else may wake the
    // window.
    if (take_read(draft, read)) shell.request_repaint_after(kReadPoll);

    platform::Context* layer = platform::context();
    if (layer == nullptr) return outcome;
    const ImGuiID memory_key = ImHashStr("bullet_model_popup layout");
    // The first frame has no measured heights: an unlimited body lets the other limits decide, and
    // 170 stands in for everything around the scroll area.
    Layout last = layer->memory.get<Layout>(memory_key) != nullptr ? *layer->memory.get<Layout>(memory_key)
                                                                   : Layout{FLT_MAX, 170, 0};
    const float window_height = ImGui::GetMainViewport()->Size.y;
    // The scroll area's own limit, and the window: the dialog never grows past the window's edges.
    const float room = std::max(window_height - 2 * kModalMargin - 20 - last.rest, 120.0f);
    // In the first frame of a window 900 high the limits are 760 and 900 - 36 - 20 - 170 = 674, so
    // the area gets 674. Once the body is measured, a shorter one shrinks the dialog to fit.
    const float scroll_height = std::min({last.body, scroll_max_height(window_height), room});

    platform::ModalLook look;
    look.content_size = ImVec2(kWidth, last.rest + scroll_height);
    look.fill = theme::colour_vec(Slot::bg);
    look.border = theme::colour_vec(Slot::border);
    look.margin = kModalMargin;
    bool close_asked = false;
    layer->modals.begin(std::string(kModalId).c_str(), look, close_asked);
    // Start of the dialog's own height, from which `total` is worked out below.
    const float top = ImGui::GetCursorPosY();

    const bool editing = draft.editing_name.has_value();
    theme::label(editing ? "Edit model" : "New bullet model", 20, theme::strong_text());
    platform::label_item(editing ? "Edit model" : "New bullet model");
    theme::hint(
        editing ? "Saving changes the model for every profile that has it picked, and picks it for the open "
                  "profile."
                : "Saving picks it for the open profile. It stays in your model library for any other "
                  "profile, like G1 or G7.");

    Asked asked;
    ImGui::BeginChild("model_popup_scroll", ImVec2(kWidth, std::max(scroll_height, 1.0f)), false);
    const float body_top = ImGui::GetCursorPosY();
    body(draft, read, asked);
    // Taken inside the child, so it is the body's full height even when part of it is scrolled
    // away; the spacing after the last item doesn't belong to it.
    const float body_height = ImGui::GetCursorPosY() - body_top - ImGui::GetStyle().ItemSpacing.y;
    ImGui::EndChild();

    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
    // Outside the scroll area, so the error of a Save is in view wherever the body is scrolled.
    if (!error.empty()) {
        theme::label(error, theme::kSmallSize, theme::colour(Slot::danger), true);
        platform::label_item("modal error");
    }
    const float half = (kWidth - kGap) / 2;
    if (theme::secondary("Cancel", ImVec2(half, kButtonsHeight))) outcome.kind = ModelOutcome::Kind::Closed;
    ImGui::SameLine(0, kGap);
    if (theme::primary("Save and use on this profile", ImVec2(half, kButtonsHeight))) {
        // Solved again from the present texts, this time together with the name. On failure the
        // outcome keeps its kind, so the dialog stays open, and the problems are listed in the
        // body from the next frame on.
        auto solved = api::BulletModel::solve(draft.name_text, draft.inputs());
        if (solved) {
            outcome = {ModelOutcome::Kind::Save, std::move(*solved)};
        } else {
            draft.messages = std::move(solved.error());
        }
    }
    // Without the scroll area this is the height of everything around it: a total of 560 with a
    // scroll area of 400 leaves 160 as the next frame's `rest`. An error line that appears is
    // thereby counted too.
    const float total = ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y;
    layer->modals.end();
    const auto [min, max] = layer->modals.last_drawn();
    platform::label_window("bullet model pop-up", min, max);
    const bool changed = body_height != last.body || total - scroll_height != last.rest;
    // A change starts a count of 3, and each frame without one takes 1 off: 3, 2, 1, 0. Repaints
    // are asked for while it is above 0, so the dialog reaches its final size without input and
    // then stops drawing.
    const int settling = changed ? 3 : std::max(last.settling - 1, 0);
    layer->memory.set(memory_key, Layout{body_height, total - scroll_height, settling});
    if (settling > 0) shell.request_repaint();

    if (asked.read) read.file_asked = true;
    // Switched after the whole dialog has been drawn, so the fields, the table headers and the
    // result line of one frame all show the same units.
    if (asked.unit) draft.cycle(*asked.unit);
    // A save or cancel from the same frame takes precedence: a request to close counts only while
    // the outcome is still open, otherwise it would throw away a model that was just solved.
    if (close_asked && outcome.kind == ModelOutcome::Kind::Open) outcome.kind = ModelOutcome::Kind::Closed;
    return outcome;
}

}  // namespace vesk::ui::model_popup
