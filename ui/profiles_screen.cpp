/*
 * Draws the screen that lists the folder's profiles, and carries out ticking, renaming, removing
 * and loading one. In each frame `show` draws from the state and the workspace; the list's rows
 * and the All and None buttons only leave an `Action` in `asked`, and `apply` carries it out once
 * everything is drawn. The selected ids live in the workspace, where an empty selection, or one
 * naming no listed profile, means that every profile is ticked. At most one row at a time is being
 * renamed or asked about for removal, since starting either ends the other.
 */
#include "ui/profiles_screen.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

#include "api/i18n.h"
#include "api/sheet.h"
#include "api/strings.h"
#include "ui/listing_read.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::profiles_screen {

namespace {

using theme::Slot;

// The exact height of a plain row: `profile_list` steps over rows out of view by adding this, so a
// plain row must not draw taller.
constexpr float kRowHeight = 44;
// The least width of the tick column; `tick_column_width` widens it for a long header.
constexpr float kTickWidth = 40;
constexpr float kIconButton = 40;
constexpr float kNewProfileHeight = 44;

// The bin: a lid with its handle over a tapering can with three ribs, painted into `box`.
void paint_bin(ImDrawList& list, ImRect box, ImU32 colour) {
    // All points are fixed offsets from the centre, so `box` places the bin but doesn't scale it.
    const ImVec2 c = box.GetCenter();
    const float w = 14;
    const float h = 16;
    const float top = c.y - h / 2;
    const float thick = 1.6f;
    // Handle and lid.
    list.AddRect(ImVec2(c.x - 2.5f, top), ImVec2(c.x + 2.5f, top + 2.5f), colour, 1, 0, thick);
    // The lid reaches 1 beyond the can on each side: from 8 left of the centre to 8 right of it,
    // over a can 14 wide.
    list.AddLine(ImVec2(c.x - w / 2 - 1, top + 3), ImVec2(c.x + w / 2 + 1, top + 3), colour, thick);
    // Can.
    const float can_top = top + 5;
    const float bottom = top + h;
    // Each side leans in by 2, so the can is 14 wide at its top and 10 at its bottom.
    const ImVec2 can[4] = {ImVec2(c.x - w / 2, can_top), ImVec2(c.x + w / 2, can_top),
                           ImVec2(c.x + w / 2 - 2, bottom), ImVec2(c.x - w / 2 + 2, bottom)};
    list.AddPolyline(can, 4, colour, ImDrawFlags_Closed, thick);
    for (float dx : {-3.0f, 0.0f, 3.0f}) {
        // The factor makes the outer ribs follow the taper: they start 3 from the centre and end
        // 2.55 from it, while the middle one stays upright.
        list.AddLine(ImVec2(c.x + dx, can_top + 3), ImVec2(c.x + dx * 0.85f, bottom - 3), colour, 1.2f);
    }
}

// The removal's "Remove": strong white text on a `danger` fill, at least 40 high.
bool danger_button(std::string_view english) {
    const std::string caption = api::tr(english);
    const ImVec2 extent = theme::text_size(theme::kButtonSize, caption);
    const ImVec2 size(extent.x + 2 * theme::kButtonPaddingX,
                      std::max(40.0f, extent.y + 2 * theme::kButtonPaddingY));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The id is the English text, so it stays the same whatever the language shown. The toolkit
    // reads it as a C string, so `english` must end in a null character, as a literal does.
    const bool clicked = ImGui::InvisibleButton(english.data(), size);
    platform::focus_stop();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImRect box(at, ImVec2(at.x + size.x, at.y + size.y));
    list.AddRectFilled(box.Min, box.Max, theme::colour(Slot::danger), 10);
    // Pressed wins over hovered, as an item held down is usually hovered too: a dark veil while
    // pressed, a light one while only hovered.
    if (ImGui::IsItemActive()) {
        list.AddRectFilled(box.Min, box.Max, IM_COL32(0, 0, 0, 40), 10);
    } else if (ImGui::IsItemHovered()) {
        list.AddRectFilled(box.Min, box.Max, IM_COL32(255, 255, 255, 24), 10);
    }
    const ImVec2 c = box.GetCenter();
    theme::text_at(list, theme::kButtonSize, ImVec2(c.x - extent.x / 2, c.y - extent.y / 2),
                   IM_COL32(255, 255, 255, 255), caption);
    platform::label_item(english);
    return clicked;
}

// A one-line edit bound to `text`, as wide as `width`.
void edit_line(const char* id, std::string& text, float width) {
    // Holds for the next item only, so it has to come before the edit.
    ImGui::SetNextItemWidth(width);
    platform::text_focus(ImGui::GetID(id));
    // The toolkit edits the string's own buffer. The size passed counts the terminating null,
    // hence the 1 added to the capacity, and `text` goes along as user data so that the callback
    // can grow it when the typing needs more room.
    ImGui::InputText(id, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                     theme::resize_string, &text);
    platform::focus_stop(true);
}

bool contains(const std::vector<api::ProfileId>& ids, const api::ProfileId& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The column of the tick boxes: wide enough for its header, so a long translation of "Use" ("VERWENDEN",
// "ПРИМЕНИТЬ") neither runs into the names nor leaves "Profile" standing off their column.
float tick_column_width() {
    // Rounded up to whole units: a header 61.3 wide gives a column of 62, one 30 wide leaves it at
    // 40.
    return std::max(kTickWidth, std::ceil(theme::text_size(12, theme::caps("Use")).x));
}

// The header row of the list: "Use" over the tick boxes, "Profile" over the names, and "Edit" at the right
// edge.
void list_header(float width, float tick_width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Takes the room of the tick column; the cursor then goes back so that the label is drawn over
    // it.
    ImGui::Dummy(ImVec2(tick_width, 16));
    ImGui::SetCursorScreenPos(at);
    theme::caps_label("Use");
    platform::label_item("header Use");
    ImGui::SetCursorScreenPos(ImVec2(at.x + tick_width + theme::kItemSpacing, at.y));
    theme::caps_label("Profile");
    platform::label_item("header Profile");
    const std::string edit = theme::caps("Edit");
    // Set back from the right edge by the text's own width, so the label ends flush with the list.
    ImGui::SetCursorScreenPos(ImVec2(at.x + width - theme::text_size(12, edit).x, at.y));
    theme::caps_label("Edit");
    platform::label_item("header Edit");
    // The labels were placed by hand, so the cursor is put under the header explicitly: its 16 and
    // one item spacing.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 16 + ImGui::GetStyle().ItemSpacing.y));
}

// What a plain row needs to draw itself. `entry` refers into the listing, so a context mustn't
// outlive a change to it. `width` is that of the whole list, tick column included.
struct RowContext {
    const api::ListedProfile& entry;
    bool ticked;
    bool in_use;
    float width;
    float tick_width;
};

// Draws the name and file name with the two buttons to their right. `at` is the top left of the
// name column, not of the whole row.
void normal_row(const RowContext& row, ImVec2 at, std::optional<Action>& asked) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The room for the names: the list's width less the tick column, two buttons of 40 and four
    // spacings. With a width of 400, a column of 40 and a spacing of 8 that is 400 - 40 - 80 - 32
    // = 248. A narrow window still gets 100.
    const float block = std::max(100.0f, row.width - row.tick_width - 80 - 4 * spacing);
    const std::string& name = row.entry.profile.name;
    const std::string& file = row.entry.id.text();

    // Name over file name, centred in the row.
    const float name_size = theme::kBodySize;
    const float file_size = 11;
    const float lines = theme::text_size(name_size, name).y + 1 + theme::text_size(file_size, file).y;
    const float top = at.y + (kRowHeight - lines) / 2;
    // Capped at the block, so the clickable area of a long name doesn't reach under the buttons;
    // the text itself is cut by `clip`.
    const ImVec2 name_extent(std::min(theme::text_size(name_size, name).x, block),
                             theme::text_size(name_size, name).y);
    const ImVec4 clip(at.x, at.y, at.x + block, at.y + kRowHeight);
    ImGui::SetCursorScreenPos(ImVec2(at.x, top));
    // Only the name is clickable, not the file name. The width is kept at 1 or more because the
    // toolkit doesn't accept an invisible button of zero width, which an empty name would give.
    if (ImGui::InvisibleButton("##use", ImVec2(std::max(name_extent.x, 1.0f), name_extent.y))) {
        asked = Action{Action::Kind::Use, row.entry.id, false, {}};
    }
    platform::focus_stop();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    theme::hover_text(api::tr("Load on Set"));
    platform::label_item(name);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    theme::text_at(list, theme::sans(name_size), name_size, ImVec2(at.x, top),
                   row.in_use ? theme::colour(Slot::accent) : theme::strong_text(), name, 0, &clip);
    theme::text_at(list, theme::sans(file_size), file_size, ImVec2(at.x, top + name_extent.y + 1),
                   theme::colour(Slot::muted), file, 0, &clip);

    // Rename and remove.
    const float button_y = at.y + (kRowHeight - kIconButton) / 2;
    ImGui::SetCursorScreenPos(ImVec2(at.x + block + spacing, button_y));
    if (theme::secondary("✏", ImVec2(kIconButton, kIconButton))) {
        // The present name goes along as the text the edit starts with.
        asked = Action{Action::Kind::StartRename, row.entry.id, false, name};
    }
    theme::hover_text(fmt::format("Rename {}", name));
    platform::label_item(fmt::format("Rename {}", name));
    ImGui::SameLine(0, spacing);
    // The bin (U+1F5D1) lies beyond the toolkit's 16-bit characters: a blank button with the bin painted on.
    if (theme::secondary(" ", ImVec2(kIconButton, kIconButton))) {
        asked = Action{Action::Kind::AskRemove, row.entry.id, false, {}};
    }
    // Takes the rectangle of the last item, so it has to come straight after the blank button.
    paint_bin(*ImGui::GetWindowDrawList(), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()),
              theme::strong_text());
    theme::hover_text(fmt::format("Remove {}", name));
    platform::label_item(fmt::format("Remove {}", name));
}

// Edits `text` in place; it belongs to the screen's state, so what is typed lasts from frame to
// frame. Save therefore carries neither id nor name: `apply` takes both from the state.
void rename_row(std::string& text, ImVec2 at, float width, std::optional<Action>& asked) {
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 4));
    // The group makes the edit and its buttons one item, whose lower edge `profile_list` reads to
    // find the row's height.
    ImGui::BeginGroup();
    edit_line("##new name", text, width);
    platform::label_item("New name");
    if (theme::primary("Save")) asked = Action{Action::Kind::SaveRename, {}, false, {}};
    platform::label_item("Save the new name");
    ImGui::SameLine();
    if (theme::secondary("Cancel")) asked = Action{Action::Kind::Cancel, {}, false, {}};
    platform::label_item("Cancel renaming");
    ImGui::EndGroup();
}

// The second step of a removal: the bin only brings up this question, and the file is deleted only
// after "Remove" here. Grouped like the rename row, so that its height can be read afterwards.
void remove_row(const api::ListedProfile& entry, ImVec2 at, std::optional<Action>& asked) {
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 4));
    ImGui::BeginGroup();
    const std::string question = fmt::format("Remove {}? Its file is deleted.", entry.profile.name);
    theme::label(question, 14, theme::strong_text(), true);
    platform::label_item(question);
    if (danger_button("Remove")) asked = Action{Action::Kind::Remove, entry.id, false, {}};
    platform::label_item(fmt::format("Remove {} for good", entry.profile.name));
    ImGui::SameLine();
    if (theme::secondary("Keep")) asked = Action{Action::Kind::Cancel, {}, false, {}};
    platform::label_item(fmt::format("Keep {}", entry.profile.name));
    ImGui::EndGroup();
}

// Which listed profiles Set lists, as `ticked_rows` gives them, without copying a single id: drawn every
// frame over lists of thousands.
struct Ticks {
    // The ids' text must stay in place while these views are used, so the application's selection
    // mustn't change before the last row is drawn.
    std::unordered_set<std::string_view> selected;  // views of the application's selected ids
    bool all = true;                                // none of the selected is listed: Set lists every one
    std::size_t count = 0;

    [[nodiscard]] bool ticked(const api::ProfileId& id) const { return all || selected.contains(id.text()); }
};

// Looks each listed profile up in a hash set, so the cost grows with the two lists' lengths added,
// not multiplied. With a, b and c listed, a selection of a and x ticks a alone, with a count of 1;
// a selection of x alone ticks all three, with a count of 3.
Ticks ticks_of(const Workspace& work) {
    Ticks ticks;
    for (const auto& id : work.selected) ticks.selected.insert(id.text());
    if (!ticks.selected.empty()) {
        for (const auto& entry : work.listing.profiles) {
            if (ticks.selected.contains(entry.id.text())) ++ticks.count;
        }
    }
    ticks.all = ticks.count == 0;
    if (ticks.all) ticks.count = work.listing.profiles.size();
    return ticks;
}

void profile_list(ProfilesState& state, const Workspace& work, const Ticks& ticks,
                  std::optional<Action>& asked) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float tick_width = tick_column_width();
    list_header(width, tick_width);
    // Compared below by address with each row's entry, so it has to point into this same listing.
    const api::ListedProfile* in_use = work.listing.in_use(work.in_use);
    // Each row takes its height and the item spacing under it. A plain row out of view only takes its room,
    // counted here without the toolkit, so long lists stay cheap to draw.
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    const float x = ImGui::GetCursorScreenPos().x;
    float y = ImGui::GetCursorScreenPos().y;
    bool skipped_last = false;
    for (std::size_t i = 0; i < work.listing.profiles.size(); ++i) {
        const api::ListedProfile& entry = work.listing.profiles[i];
        const bool renaming = state.rename && state.rename->first == entry.id;
        const bool removing = state.to_remove && *state.to_remove == entry.id;
        // A row is skipped when it lies wholly outside the clip: with a clip from 100 to 500, a
        // row at 56 ends at 100 and is skipped, one at 57 is drawn. A row being renamed or removed
        // is drawn even out of view, as its height isn't known beforehand and an edit that isn't
        // submitted would lose its focus.
        if (!renaming && !removing && !(y < clip.Max.y && y + kRowHeight > clip.Min.y)) {
            y += kRowHeight + gap;
            skipped_last = true;
            continue;
        }
        skipped_last = false;
        // The rows share their widget ids and button captions, so the index tells them apart.
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 at(x, y);
        ImGui::SetCursorScreenPos(at);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x + width, at.y),
                                            theme::colour(Slot::border));

        // The tick box, centred in its column, 44 high.
        bool tick = ticks.ticked(entry.id);
        const float box = ImGui::GetFrameHeight();
        ImGui::SetCursorScreenPos(ImVec2(at.x + (tick_width - box) / 2, at.y + (kRowHeight - box) / 2));
        if (ImGui::Checkbox("##tick", &tick)) asked = Action{Action::Kind::Tick, entry.id, tick, {}};
        platform::stock_stop();
        theme::hover_text(api::tr("Show this profile in Set's list"));
        // Labelled by file id rather than by name.
        platform::label_item(fmt::format("Tick {}", entry.id.text()));

        const ImVec2 rest(at.x + tick_width + theme::kItemSpacing, at.y);
        const float rest_width = std::max(width - tick_width - theme::kItemSpacing, 1.0f);
        float bottom = at.y + kRowHeight;
        if (renaming) {
            rename_row(state.rename->second, rest, rest_width, asked);
            // The last item is now the group, so this is its lower edge; the row grows past 44
            // when the edit and its buttons need more.
            bottom = std::max(bottom, ImGui::GetItemRectMax().y + 4);
        } else if (removing) {
            remove_row(entry, rest, asked);
            bottom = std::max(bottom, ImGui::GetItemRectMax().y + 4);
        } else {
            normal_row({entry, tick, in_use == &entry, width, tick_width}, rest, asked);
        }
        ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
        // An empty item at the row's end makes the toolkit count the row as content and moves the
        // cursor on by one item spacing, so `y` advances just as it does for a skipped row.
        ImGui::Dummy(ImVec2(width, 0));
        y = ImGui::GetCursorScreenPos().y;
        ImGui::PopID();
    }
    // The rows skipped at the end still take their room, as drawn ones would.
    if (skipped_last) {
        // `y` already includes the gap after the last row, and the empty item adds one itself, so
        // it is taken off first. Without the item the moved cursor alone wouldn't extend the
        // scrolling range.
        ImGui::SetCursorScreenPos(ImVec2(x, y - gap));
        ImGui::Dummy(ImVec2(width, 0));
    }
}

}  // namespace

// The ids come in the listing's order. Selected ids that are no longer listed drop out, and when
// none is left every listed id is returned, the same rule as in `ticks_of`.
std::vector<api::ProfileId> ticked_rows(const Workspace& work) {
    // As ProfileListing::for_set, without copying the profiles: drawn every frame.
    const std::set<api::ProfileId> selected(work.selected.begin(), work.selected.end());
    std::vector<api::ProfileId> rows;
    for (const auto& entry : work.listing.profiles) {
        if (selected.contains(entry.id)) rows.push_back(entry.id);
    }
    if (rows.empty()) {
        for (const auto& entry : work.listing.profiles) rows.push_back(entry.id);
    }
    return rows;
}

void apply(ProfilesState& state, Workspace& work, ScreenOps& ops, const Action& action) {
    using Kind = Action::Kind;
    switch (action.kind) {
        case Kind::Use:
            // The step is handed over as a callback, with the id copied so that it doesn't depend
            // on `action` still being there when it runs. The message is given only when the
            // profile could be used.
            ops.leave_form([&ops, id = action.id] {
                if (ops.use_profile(id)) ops.info("Profile in use changed.");
            });
            return;
        case Kind::Tick: {
            // Starts from the ticks as shown, not from the stored selection. With a, b and c
            // listed and nothing stored, all three show ticked, so unticking b stores a and c.
            std::vector<api::ProfileId> ids = ticked_rows(work);
            if (action.ticked) {
                if (!contains(ids, action.id)) ids.push_back(action.id);
            } else {
                std::erase(ids, action.id);
            }
            // A full set is stored as an empty one, so profiles added later are ticked as well.
            // Unticking the last ticked row also leaves an empty list and so ticks them all.
            if (ids.size() == work.listing.profiles.size()) ids.clear();
            ops.set_selected(ids);
            return;
        }
        case Kind::TickAll:
            ops.set_selected({});
            return;
        case Kind::TickInUseOnly:
            // Does nothing when the profile in use isn't listed; an empty selection would tick
            // every row instead.
            if (const api::ListedProfile* in_use = work.listing.in_use(work.in_use)) {
                ops.set_selected({in_use->id});
            }
            return;
        case Kind::StartRename:
            state.to_remove.reset();
            state.rename.emplace(action.id, action.name);
            return;
        case Kind::SaveRename: {
            // Taken out of the state first, which closes the edit; the failures below put it back,
            // so the user can correct the typed name.
            auto rename = std::exchange(state.rename, std::nullopt);
            if (!rename || !work.session.store) return;
            if (api::sheet::holds_lost_character(rename->second)) {
                ops.error(fmt::format("Not renamed: {}", api::sheet::lost_character_problem("The name")));
                state.rename = std::move(rename);
                return;
            }
            auto renamed = work.session.store->rename(rename->first, rename->second);
            if (!renamed) {
                ops.error(fmt::format("Not renamed: {}", renamed.error().message()));
                state.rename = std::move(rename);
                return;
            }
            // Lives until the case returns, so the loading and the closing message both fall
            // within it.
            ScreenOps::Action whole(ops);
            // Renaming may give the profile a new id, so the one shown on Set is loaded again
            // under the id the store returned.
            if (work.shown_id == rename->first) {
                // Unsaved edits on Set stay, unsaved, on the renamed profile: only its name and file changed.
                std::optional<api::ProfileForm> edited;
                // Copied before `use_profile`, which puts the stored profile into the form.
                if (ops.form_changed()) edited = work.form;
                ops.use_profile(*renamed);
                // The edits go back only if the renamed profile is really the one shown now;
                // otherwise they would land on another profile.
                if (edited && work.shown_id == *renamed) {
                    // The copy still holds the name from before, so the new one is taken from the
                    // form just loaded.
                    edited->name = work.form.name;
                    work.form = std::move(*edited);
                }
            } else {
                ops.reload();
            }
            // The name as the store keeps it.
            ops.info(fmt::format("Renamed to {}.", api::trim_ws(rename->second)));
            return;
        }
        case Kind::AskRemove:
            state.rename.reset();
            state.to_remove = action.id;
            return;
        case Kind::Remove: {
            // The question closes whether or not the removal succeeds; after a failure the user
            // starts again from the bin.
            state.to_remove.reset();
            if (!work.session.store) return;
            if (auto removed = work.session.store->delete_profile(action.id); !removed) {
                ops.error(fmt::format("Not removed: {}", removed.error().message()));
                return;
            }
            ScreenOps::Action whole(ops);
            ops.reload();
            // A form left on the removed profile would have no file behind it, so the profile in
            // use is loaded in its place.
            if (work.shown_id == action.id) ops.load_in_use();
            ops.info("Profile removed.");
            return;
        }
        case Kind::Cancel:
            state.rename.reset();
            state.to_remove.reset();
            return;
    }
}

void show(ProfilesState& state, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    // Holds one request per frame; a later one in the same frame would replace an earlier one.
    std::optional<Action> asked;

    if (theme::link_text("‹ Storage", 15, theme::strong_text())) ops.open_popup(Popup::Storage);
    if (theme::header("Profiles", work.session.location_label(), {})) ops.open_about();
    const Ticks ticks = ticks_of(work);
    // While the folder is being read its count isn't known yet: the files found so far are told instead of
    // the profiles read so far.
    const std::size_t files = work.listing_read ? work.listing_read->total() : 0;
    const std::string counts =
        work.listing_read
            ? fmt::format("{} profile files in this folder, being read. Click a name to load it on Set.",
                          files == 0 ? std::string("…") : fmt::format("{}", files))
            : fmt::format(
                  "{} profiles in this folder; Set lists the ticked ones ({}). Click a name to load "
                  "it on Set.",
                  work.listing.profiles.size(), ticks.count);
    theme::hint(counts);
    platform::label_item(counts);
    status_line(work);

    if (theme::outline_accent("+ New profile", ImVec2(ImGui::GetContentRegionAvail().x, kNewProfileHeight))) {
        ops.open_new_profile();
    }
    ops.import_section(shell);

    // "Use": All / None.
    {
        const float row = theme::kMinWidgetHeight + 8;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const std::string use = api::tr("Use");
        theme::text_at(*ImGui::GetWindowDrawList(), theme::kSmallSize,
                       ImVec2(at.x, at.y + (44 - theme::text_size(theme::kSmallSize, use).y) / 2),
                       theme::colour(Slot::muted), use);
        // The caption was painted straight into the draw list, which takes no room, so this
        // reserves its width and the buttons follow it on the same line.
        ImGui::Dummy(ImVec2(theme::text_size(theme::kSmallSize, use).x, row));
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
        if (theme::secondary("All")) asked = Action{Action::Kind::TickAll, {}, false, {}};
        ImGui::SameLine();
        // Asks for the profile in use alone, because an empty selection stands for all.
        if (theme::secondary("None")) asked = Action{Action::Kind::TickInUseOnly, {}, false, {}};
        theme::hover_text(api::tr("Untick all but the profile in use (Set always lists at least one)"));
    }

    ImGui::BeginChild("##profiles", ImVec2(0, 0), false);
    if (work.listing_read) {
        // Over the list as last read, which stays usable meanwhile (empty at start-up).
        const std::string reading =
            listing_read::progress_text(work.listing_read->done(), work.listing_read->total());
        theme::label(reading, theme::kSmallSize, theme::colour(Slot::muted), true);
        platform::label_item(reading);
    }
    theme::card("", [&] { profile_list(state, work, ticks, asked); });
    for (const auto& problem : work.listing.problems) {
        const std::string text = fmt::format("Problem in {}: {}", problem.id.text(), problem.error);
        theme::label(text, theme::kSmallSize, theme::colour(Slot::danger), true);
        platform::label_item(text);
    }
    // The toolkit needs this call after every `BeginChild`, whatever that returned.
    ImGui::EndChild();

    // Waits until the drawing is over, since a reload or a new selection could invalidate the
    // entries and text views that the rows and `ticks` refer to.
    if (asked) apply(state, work, ops, *asked);
}

}  // namespace vesk::ui::profiles_screen
