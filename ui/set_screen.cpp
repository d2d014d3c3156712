/*
 * Draws the Set pane and two of its modals, and turns clicks into requests to `ScreenOps`. `show`
 * lays the pane out from top to bottom: header buttons, tabs, a scrolling tab body, then the
 * problems, the profile block, the status and the Save buttons. The body is sized before the rows
 * below it are drawn, so the heights kept for those rows must match what they take. Most drawing
 * functions note a click in a local and act on it after their widgets are finished, so a profile,
 * unit or look doesn't change halfway through a row. The form itself lives in `Workspace`, while
 * folding, the current tab and the modals' fields live in `SetState`.
 */
#include "ui/set_screen.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <optional>
#include <string_view>
#include <utility>

#include "api/i18n.h"
#include "api/strings.h"
#include "engine/input.h"
#include "ui/fitted_modal.h"
#include "ui/listing_read.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/saving.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"
#include "ui/ui_state.h"

namespace vesk::ui::set_screen {

namespace {

// Heights kept below the tab body, before any problem lines. The 138 points between open and
// folded stand for what `show` leaves out when folded: the profile row, the hint and the Save
// buttons. Change these when a row below the body is added, removed or resized, or Save moves out
// of the pane.
constexpr float kKeptOpen = 214;
constexpr float kKeptFolded = 76;
constexpr float kProblemLine = 22;
// Shared by `kept_height` and `problem_lines`, so the room kept and the lines drawn stay in step.
constexpr std::size_t kShownProblems = 6;
constexpr float kMinBody = 120;
constexpr float kHeaderRowHeight = 28;
constexpr float kActionHeight = 44;

constexpr std::array<std::pair<SetTab, std::string_view>, 3> kTabs{{
    {SetTab::Rifle, "Rifle"},
    {SetTab::Bullet, "Bullet"},
    {SetTab::Conditions, "Conditions"},
}};

// Draws the translated text but labels the item with the English one, so the label stays the same
// in every language.
void title(std::string_view english, float size) {
    theme::label(api::tr(english), size, theme::strong_text());
    platform::label_item(english);
}

// The profile's name on the profile block, with a dot while the form holds unsaved edits.
std::string marked_name(const SetState&, const Workspace&, const ScreenOps& ops, std::string name) {
    if (ops.form_changed()) name += " •";
    return name;
}

// Whether the form shows a profile of the listing (rather than a new, never saved one).
bool shows_stored(const SetState&, const Workspace& work, const ScreenOps&) {
    // A form without an id was never filled from a stored profile, so it counts as new even while
    // a listing is being read.
    if (!work.shown_id) return false;
    // The shown profile was read from its file while the listing is still being read.
    if (work.listing_read) return true;
    // Once the reading is over the listing decides: a shown profile that is no longer in it counts
    // as new, and the pane then says it isn't saved yet.
    return std::any_of(work.listing.profiles.begin(), work.listing.profiles.end(),
                       [&](const api::ListedProfile& entry) { return entry.id == *work.shown_id; });
}

// Each line takes exactly the height kept for it.
void draw_problems(const SetState&, const Workspace& work, const ScreenOps&) {
    const ProblemLines shown = problem_lines(work.form_problems);
    if (shown.lines.empty()) return;
    float spacing = 0;
    {
        theme::StyleGuard small;
        small.font(theme::sans(theme::kSmallSize));
        spacing = std::max(kProblemLine - ImGui::GetTextLineHeight(), 0.0f);
    }
    theme::StyleGuard style;
    style.var(ImGuiStyleVar_ItemSpacing, ImVec2(theme::kItemSpacing, spacing));
    for (const auto& line : shown.lines) {
        // A line longer than the pane ends with "…" and shows whole on hover.
        theme::line_or_cut(line, theme::kSmallSize, theme::colour(theme::Slot::danger));
        platform::label_item(line);
    }
    if (shown.more) {
        theme::hint(*shown.more);
        platform::label_item(*shown.more);
    }
}

void save_row(SetState& set, Workspace& work, ScreenOps& ops) {
    // Two equal buttons share the row, so the single gap between them comes off before halving:
    // 310 wide with a gap of 10 gives 150 each.
    const float width = (ImGui::GetContentRegionAvail().x - theme::kItemSpacing) / 2;
    bool save = false;
    bool save_as = false;
    save = theme::primary("Save", ImVec2(width, kActionHeight));
    ImGui::SameLine(0, theme::kItemSpacing);
    save_as = theme::outline_accent("Save as…", ImVec2(width, kActionHeight));
    theme::hover_text(api::tr("Save these values as a new profile") + " (Ctrl+Shift+S)");
    // Called without `overwrite`, so a file that another program changed in the meantime leads to
    // a question instead of being written over.
    if (save) ops.save_form();
    if (save_as) saving::open_save_as(set, work, ops);
}

}  // namespace

// The height to keep below the tab body. With 8 problems and the block open, 7 lines count (six
// problems and the line for the rest), which gives 214 + 7 × 22 = 368. With 3 problems and the
// block folded it is 76 + 66 = 142.
float kept_height(bool folded, std::size_t problems) {
    // The "…and {} more" line below six problems gets its room too.
    const std::size_t lines = problems > kShownProblems ? kShownProblems + 1 : problems;
    return (folded ? kKeptFolded : kKeptOpen) + kProblemLine * static_cast<float>(lines);
}

float tab_body_height(float available, bool folded, std::size_t problems) {
    // With 800 available, the block open and 8 problems, the body gets 800 − 368 = 432. With 300
    // available the difference is −68, so the minimum of 120 holds and the rows below run past the
    // space that was available.
    return std::max(available - kept_height(folded, problems), kMinBody);
}

ProblemLines problem_lines(const std::vector<std::string>& problems) {
    ProblemLines shown;
    // Eight problems give six bulleted lines and "…and 2 more". Exactly six give no extra line, as
    // in `kept_height`; `more` is then left empty.
    for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) {
        shown.lines.push_back(fmt::format("• {}", problems[i]));
    }
    if (problems.size() > kShownProblems) {
        shown.more = fmt::format("…and {} more", problems.size() - kShownProblems);
    }
    return shown;
}

void change_unit(Workspace& work, ScreenOps& ops, api::Quantity quantity) {
    // The next unit is worked out first, then given to the form and to the settings alike, so both
    // end up with the same set of units.
    const api::DisplayUnits next = work.form.units.cycled(quantity);
    work.form.switch_display(next);
    ops.remember_units(next);
}

void change_diameter_unit(Workspace& work, ScreenOps& ops) {
    // The form cycles this unit itself, so the units to remember are read back from it afterwards;
    // the other order would keep the old ones.
    work.form.cycle_diameter_unit();
    ops.remember_units(work.form.units);
}

std::string language_caption(std::string_view code) {
    // The leading spaces leave room for the flag that `language_button` paints over the button's
    // left end. Fewer spaces would put the letters under it.
    return fmt::format("      {} ▾", api::ascii_upper(code));
}

void theme_button(SetState&, Workspace&, ScreenOps& ops, platform::Shell& shell) {
    // As wide as the widest theme name, so the button stays put under the pointer while it cycles.
    float width = 0;
    for (const theme::Palette& palette : theme::palettes())
        width = std::max(width, theme::button_width(palette.label));
    const bool clicked = theme::secondary(theme::current().label, ImVec2(width, 44));
    theme::hover_text(api::tr("Theme: click for the next one"));
    // Only the theme is given; the absent language stays as it is.
    if (clicked) ops.set_look(shell, theme::next(theme::current().key).key, std::nullopt);
}

void language_button(SetState&, Workspace&, ScreenOps& ops, platform::Shell& shell) {
    const api::Language& current = api::by_code(api::language());
    const bool clicked = theme::secondary(language_caption(current.code), ImVec2(0, 44));
    // Read straight after the button, while it is still the last item: these corners place both
    // the flag and the menu.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    theme::hover_text(api::tr("Language"));
    // The flag is 22 × 15, centred 20 points from the button's left edge, so it covers points 9 to
    // 31, over the caption's leading spaces.
    const ImVec2 centre(min.x + 20, (min.y + max.y) / 2);
    theme::flag(*ImGui::GetWindowDrawList(),
                {ImVec2(centre.x - 11, centre.y - 7.5f), ImVec2(centre.x + 11, centre.y + 7.5f)}, current);
    if (clicked) ImGui::OpenPopup("##language menu");

    std::optional<std::string_view> picked;
    // Opens 4 points below the button. The position is set only when the menu appears.
    ImGui::SetNextWindowPos(ImVec2(min.x, max.y + 4), ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(200, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("##language menu")) {
        for (const api::Language& language : api::languages()) {
            // The code is a string view, which need not end in a zero, so the id is given by its
            // two ends. For the same reason the name is copied into a string before `Selectable`
            // takes it.
            ImGui::PushID(language.code.data(), language.code.data() + language.code.size());
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(27, 18));
            theme::flag(*ImGui::GetWindowDrawList(),
                        {ImVec2(at.x + 2, at.y + 2), ImVec2(at.x + 25, at.y + 16)}, language);
            ImGui::SameLine();
            const std::string name(language.name);
            if (ImGui::Selectable(name.c_str(), language.code == current.code)) picked = language.code;
            platform::label_item(language.name);
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
    // Applied only after the menu has ended, so the language doesn't change while its rows are
    // being drawn.
    if (picked) ops.set_look(shell, std::nullopt, *picked);
}

void profile_header(SetState& set, Workspace& work, ScreenOps& ops) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // `InvisibleButton` doesn't accept a width of zero, which a very narrow pane could otherwise
    // give.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The whole row is one invisible button; the triangle, the word and the name are painted over
    // it and take no clicks or layout space of their own.
    const bool clicked = ImGui::InvisibleButton("##profile header", ImVec2(width, kHeaderRowHeight));
    platform::focus_stop();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    platform::label_item("Profile");
    theme::hover_text(api::tr(set.profile_folded
                                  ? "Open the profile block: the profile list, + New, Save and Save as"
                                  : "Fold the profile block to this row"));

    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImU32 colour = theme::colour(hovered ? theme::Slot::accent : theme::Slot::text);
    const float x = at.x;
    const float cy = at.y + kHeaderRowHeight / 2;
    // Folded points right, open points down.
    if (set.profile_folded) {
        list.AddTriangleFilled(ImVec2(x + 5, cy - 5), ImVec2(x + 12, cy), ImVec2(x + 5, cy + 5), colour);
    } else {
        list.AddTriangleFilled(ImVec2(x + 3, cy - 3), ImVec2(x + 13, cy - 3), ImVec2(x + 8, cy + 4), colour);
    }
    const std::string word = api::tr("Profile");
    const ImVec2 word_size = theme::text_size(15, word);
    theme::text_at(list, 15, ImVec2(x + 22, cy - word_size.y / 2), colour, word);
    if (set.profile_folded) {
        const std::string name =
            marked_name(set, work, ops, work.form.name.empty() ? api::tr("No profile") : work.form.name);
        const ImVec2 size = theme::text_size(14, name);
        const ImVec4 clip(x + 4, at.y, x + width - 4, at.y + kHeaderRowHeight);
        list.PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
        // Right-aligned: the text starts its own width to the left of the inner edge. The clip
        // rectangle keeps a long name from painting outside the row.
        theme::text_at(list, 14, ImVec2(x + width - 4 - size.x, cy - size.y / 2),
                       theme::colour(theme::Slot::muted), name);
        list.PopClipRect();
    }

    if (clicked) {
        // The flag flips before it is written, so a failed write still folds or opens the block
        // and only the memory of it is lost. `show` reads the flag again after this call, so the
        // rows below follow in the same frame, while the tab body keeps the height it was given
        // until the next one.
        set.profile_folded = !set.profile_folded;
        if (auto written = ui_state::write(work.session.app_folder, set.profile_folded ? "true" : "false");
            !written) {
            ops.error(fmt::format("Couldn't remember the folded profile block: {}", written.error()));
        }
    }
}

void profile_row(SetState& set, Workspace& work, ScreenOps& ops) {
    std::optional<api::ProfileId> picked;
    bool open_new = false;

    // The 150 points kept free hold the two buttons that follow, 86 and 44 wide, and 20 for the
    // gaps beside them. A narrow pane still gets a combo of 60.
    const float combo_width = std::max(ImGui::GetContentRegionAvail().x - 150, 60.0f);
    ImGui::SetNextItemWidth(combo_width);
    const std::string name = work.form.name.empty() ? api::tr("No profile") : work.form.name;
    // An empty name gives the bare mark, " •" or nothing, so its width can be set aside before the
    // name is cut.
    const std::string mark = marked_name(set, work, ops, "");
    const bool stored = shows_stored(set, work, ops);
    bool open = false;
    std::string closed;
    {
        theme::StyleGuard style;
        style.var(ImGuiStyleVar_FramePadding, ImVec2(10, 11));
        // The closed combo shows the name between its padding and the arrow: a name too long for that ends
        // in "…", with the unsaved mark after it kept in view.
        const float room = combo_width - ImGui::GetFrameHeight() - 2 * ImGui::GetStyle().FramePadding.x -
                           ImGui::CalcTextSize(mark.c_str()).x;
        closed = theme::cut_to_fit(name, room,
                                   [](std::string_view t) {
                                       return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
                                   }) +
                 mark;
        open = ImGui::BeginCombo("##profile", closed.c_str(), ImGuiComboFlags_HeightLarge);
        if (!open) platform::stock_stop();
    }
    platform::label_item("profile");
    platform::label_rect("profile shows " + closed, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (open) {
        std::vector<std::string> ticked;
        ticked.reserve(work.selected.size());
        for (const auto& id : work.selected) ticked.push_back(id.text());
        if (work.listing_read) {
            const std::string reading =
                listing_read::progress_text(work.listing_read->done(), work.listing_read->total());
            ImGui::TextDisabled("%s", reading.c_str());
            platform::label_item(reading);
        }
        for (const auto& entry : work.listing.for_set(ticked)) {
            // Two profiles may have the same name, so each row takes its id from the profile
            // instead of its text.
            ImGui::PushID(entry.id.text().c_str());
            const bool is_shown = work.shown_id && *work.shown_id == entry.id;
            if (ImGui::Selectable(entry.profile.name.c_str(), is_shown)) picked = entry.id;
            platform::label_item(entry.profile.name);
            ImGui::PopID();
        }
        // A form with no stored profile behind it has no row in the list, so it gets one of its
        // own, drawn as selected. Clicking it picks nothing, as its result isn't read.
        if (!stored && !work.form.name.empty()) {
            const std::string fresh = fmt::format("{} (new)", work.form.name);
            ImGui::Selectable(fresh.c_str(), true);
            platform::label_item(fresh);
        }
        ImGui::Separator();
        if (ImGui::Selectable("+ New profile", false)) open_new = true;
        platform::label_item("+ New profile");
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (theme::outline_accent("+ New", ImVec2(86, 40))) open_new = true;
    ImGui::SameLine();
    const bool profiles = theme::secondary("↗", ImVec2(44, 40));
    theme::hover_text(api::tr("Select profiles"));

    if (picked) {
        // The id is captured by value because this may run in a later frame, after the question
        // about unsaved changes is answered, when `picked` is gone. `work` and `ops` are captured
        // by reference and so must outlive the question.
        ops.leave_form([&work, &ops, id = *picked] {
            ops.use_profile(id);
            work.status.reset();
        });
    }
    if (open_new) saving::open_new_profile(set, work, ops);
    if (profiles) ops.open_popup(Popup::Profiles);
}

void show(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    bool storage = false;
    const bool about = theme::header_plain("Set", std::nullopt, [&] {
        storage = theme::secondary("⚙", ImVec2(44, 44));
        theme::hover_text(api::tr("Storage settings"));
        theme_button(set, work, ops, shell);
        language_button(set, work, ops, shell);
    });
    if (about) ops.open_about();
    if (storage) ops.open_popup(Popup::Storage);

    (void)theme::segmented(set.tab, kTabs);

    // A status message of a second line takes that line from the tab body, so Save stays in the pane.
    float one_line = 0;
    {
        theme::StyleGuard small;
        small.font(theme::sans(theme::kSmallSize));
        one_line = ImGui::GetFontSize();
    }
    const float status_extra =
        std::max(status_height(work, ImGui::GetContentRegionAvail().x) - one_line, 0.0f);
    const float body = tab_body_height(ImGui::GetContentRegionAvail().y - status_extra, set.profile_folded,
                                       work.form_problems.size());
    ImGui::BeginChild("set_scroll", ImVec2(0, body), false, theme::steady_scroll_bar("set_scroll"));
    // Each tab opens at its top.
    if (platform::Context* layer = platform::context()) {
        // The id is made inside the child window, and the tab drawn last is kept under it. Nothing
        // is stored at the first draw, so the scroll position is touched only when the tab differs
        // from the one drawn before.
        const ImGuiID key = ImGui::GetID("shown tab");
        const SetTab* drawn = layer->memory.get<SetTab>(key);
        if (drawn != nullptr && *drawn != set.tab) ImGui::SetScrollY(0);
        layer->memory.set(key, set.tab);
    }
    switch (set.tab) {
        case SetTab::Rifle:
            rifle_tab(set, work, ops, shell);
            break;
        case SetTab::Bullet:
            bullet_tab(set, work, ops, shell);
            break;
        case SetTab::Conditions:
            conditions_tab(set, work, ops, shell);
            break;
    }
    // ImGui needs this call whatever `BeginChild` returned, so the tabs are drawn without testing
    // its result.
    ImGui::EndChild();
    platform::label_item("set_scroll");

    draw_problems(set, work, ops);
    profile_header(set, work, ops);
    if (!set.profile_folded) {
        profile_row(set, work, ops);
        // Being new comes before being changed: a never saved form with edits still reads as a new
        // profile.
        const std::string_view hint = !shows_stored(set, work, ops) ? "New profile, not saved yet"
                                      : ops.form_changed()          ? "Changed, not saved yet"
                                                                    : "Rifle, bullet and conditions";
        theme::hint(hint);
        platform::label_item(hint);
    }
    status_line(work);
    if (!set.profile_folded) save_row(set, work, ops);
}

namespace {

// The zero-conditions fields' labels, as their problems begin.
constexpr std::array<std::string_view, 4> kZeroLabels{"Temperature", "Humidity", "Pressure", "Altitude"};

// The field a problem of the zero-conditions modal belongs under, or none.
std::optional<std::string_view> zero_field_of(std::string_view problem) {
    for (std::string_view label : kZeroLabels) {
        // The label must be followed by a space, so "Humidity must be a number" belongs to
        // Humidity, while a longer word that merely begins with a label, or the label alone,
        // belongs to no field.
        if (problem.starts_with(label) && problem.size() > label.size() && problem[label.size()] == ' ')
            return label;
    }
    return std::nullopt;
}

// The problems of one zero-conditions field, under it.
void zero_field_problems(const SetState& set, std::string_view label) {
    for (const std::string& problem : set.zero_problems) {
        // A problem that belongs to no field compares unequal to every label, so it is skipped
        // here and left to the modal's own error line.
        if (zero_field_of(problem) != label) continue;
        theme::label(problem, theme::kSmallSize, theme::colour(theme::Slot::danger), true);
        platform::label_item(problem);
    }
}

}  // namespace

void zero_modal(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell&) {
    // Whatever emptied the fields, the error kept for this modal is dropped here on the next draw,
    // so it can't show up when the modal is opened again.
    if (!set.zero_fields) {
        ops.modal_closed("zero_conditions");
        return;
    }
    bool close_asked = false;
    // `fitted_modal::end` is called only after a `begin` that returned true.
    if (!fitted_modal::begin("zero_conditions", 460, 330, close_asked)) return;
    api::ZeroFields& fields = *set.zero_fields;
    title("Set Zero Conditions", 20);
    theme::hint("The weather where you zeroed this rifle. Set saves it to the profile.");
    // A click on a unit is only noted while drawing. Cycling at once would convert the fields
    // between two of them and leave the modal half in the old units for a frame.
    std::optional<api::Quantity> unit;
    const api::DisplayUnits& units = fields.units;
    theme::pair(
        [&] {
            if (theme::field_switch("Temperature", fields.temperature,
                                    units.label(api::Quantity::Temperature), {})) {
                unit = api::Quantity::Temperature;
            }
            zero_field_problems(set, "Temperature");
        },
        [&] {
            theme::field("Humidity", fields.humidity, "%", {});
            zero_field_problems(set, "Humidity");
        });
    theme::pair(
        [&] {
            if (theme::field_switch("Pressure", fields.pressure, units.label(api::Quantity::Pressure), {})) {
                unit = api::Quantity::Pressure;
            }
            zero_field_problems(set, "Pressure");
        },
        [&] {
            if (theme::field_switch("Altitude", fields.altitude, units.label(api::Quantity::Altitude), {})) {
                unit = api::Quantity::Altitude;
            }
            zero_field_problems(set, "Altitude");
        });
    theme::label(api::tr("Pressure is"), theme::kSmallSize, theme::colour(theme::Slot::muted));
    static constexpr std::array<std::pair<api::PressureKind, std::string_view>, 2> kinds{{
        {api::PressureKind::station, "Station"},
        {api::PressureKind::sea_level, "Sea level (QNH)"},
    }};
    (void)theme::segmented(fields.pressure_kind, kinds);
    // A refusal told under its fields is not told again; anything else (a store that can't save, a zero the
    // bullet doesn't reach) is told here.
    const bool all_under_fields =
        !set.zero_problems.empty() &&
        std::all_of(set.zero_problems.begin(), set.zero_problems.end(),
                    [](const std::string& p) { return zero_field_of(p).has_value(); });
    if (!all_under_fields) modal_error_line(work, "zero_conditions");
    ImGui::Dummy(ImVec2(0, 6));
    bool cancel = false;
    bool apply = false;
    // The part after "##" belongs to the ImGui id and isn't shown; the button reads "Set".
    theme::pair([&] { cancel = theme::secondary("Cancel", ImVec2(ImGui::GetContentRegionAvail().x, 44)); },
                [&] { apply = theme::primary("Set##apply", ImVec2(ImGui::GetContentRegionAvail().x, 44)); });
    fitted_modal::end("zero_conditions");

    if (unit) {
        // The modal's fields convert first, then the form behind it and the remembered units
        // follow, so all three agree. This takes effect at once, so Cancel doesn't bring the
        // former units back.
        fields.cycle_unit(*unit);
        const api::DisplayUnits next = fields.units;
        work.form.switch_display(next);
        ops.remember_units(next);
    } else if (cancel || close_asked) {
        // `fields` refers into this optional and must not be used after the reset, which is why
        // closing waits until the drawing is done.
        set.zero_fields.reset();
        set.zero_problems.clear();
        ops.modal_closed("zero_conditions");
    } else if (apply) {
        // Run through `in_modal` so that a refusal shows inside the modal rather than on the
        // dimmed status line behind it. The fields aren't cleared here, so after a refusal the
        // entries are still there to correct.
        ops.in_modal("zero_conditions", [&ops] { ops.set_zero_conditions(); });
    }
}

void drag_help_modal(SetState& set, Workspace& work, ScreenOps&, platform::Shell&) {
    if (!set.drag_help_open) return;
    bool close_asked = false;
    if (!fitted_modal::begin("drag_help", 640, 640, close_asked)) return;
    title("Which drag model?", 20);
    theme::hint(
        "Use the model your bullet's BC was published for (the box or the maker's site says G1 or G7). "
        "Otherwise pick the shape closest to your bullet. Click a row to use it.");
    ImGui::Dummy(ImVec2(0, 4));

    std::optional<api::DragChoice> picked;
    ImGui::BeginChild("drag_help_scroll", ImVec2(0, 460), false, ImGuiWindowFlags_None);
    {
        theme::StyleGuard style;
        style.var(ImGuiStyleVar_CellPadding, ImVec2(7, 5));
        if (ImGui::BeginTable("drag_help_grid", 3, ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("##code", ImGuiTableColumnFlags_WidthFixed, 64);
            ImGui::TableSetupColumn("##shape", ImGuiTableColumnFlags_WidthStretch, 1);
            ImGui::TableSetupColumn("##best", ImGuiTableColumnFlags_WidthStretch, 1);
            ImGui::TableNextRow();
            for (std::string_view head : {"Model", "Reference shape", "Best for"}) {
                ImGui::TableNextColumn();
                theme::label(head, theme::kSmallSize, theme::colour(theme::Slot::muted));
            }
            for (const engine::DragModelInfo& info : engine::drag_catalogue()) {
                // An index may have no matching choice. Its row is still drawn, but it is never
                // marked as selected and a click on it picks nothing.
                const auto choice = api::DragChoice::from_index(info.index);
                const bool selected = choice && work.form.drag_choice == *choice;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                const std::string code(info.code);
                {
                    // The font and colour end with this block, so they apply to the code alone and
                    // the two text columns keep the normal style.
                    theme::StyleGuard row_style;
                    row_style.font(theme::sans(15))
                        .colour(ImGuiCol_Text,
                                selected ? theme::colour(theme::Slot::accent) : theme::strong_text());
                    if (ImGui::Selectable(code.c_str(), selected, ImGuiSelectableFlags_None) && choice)
                        picked = choice;
                    platform::stock_stop();
                }
                platform::label_item(std::string("drag help ") + code);
                for (std::string_view text : {info.reference_shape, info.best_for}) {
                    ImGui::TableNextColumn();
                    theme::wrapped_text(text, true);
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
    theme::hint("Custom: a measured drag curve (Mach, Cd) that came with the profile file; no BC needed.");
    ImGui::Dummy(ImVec2(0, 6));
    const bool close = theme::secondary("Close", ImVec2(ImGui::GetContentRegionAvail().x, 44));
    fitted_modal::end("drag_help");

    // Picking changes only the form, so it counts as an edit until it is saved. A pick wins over
    // Close, and both end the modal.
    if (picked) {
        work.form.drag_choice = *picked;
        set.drag_help_open = false;
    } else if (close || close_asked) {
        set.drag_help_open = false;
    }
}

}  // namespace vesk::ui::set_screen
