// The three tabs of the Set screen: Rifle, Bullet and Conditions. Each draws its cards, records what the
// user asked for and carries it out after the last card.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <optional>
#include <string>
#include <utility>

#include "api/i18n.h"
#include "api/model_form.h"
#include "api/strings.h"
#include "engine/input.h"
#include "ui/compass.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/scope_kit.h"
#include "ui/set_screen.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::set_screen {

namespace {

using api::Quantity;

// The text goes through api::tr by its English wording, so callers pass the English string
// untranslated. The guard puts the font and colour back on return, so what is drawn next keeps its
// own style.
void muted_label(std::string_view english) {
    theme::StyleGuard style;
    style.font(theme::sans(theme::kSmallSize)).colour(ImGuiCol_Text, theme::colour(theme::Slot::muted));
    ImGui::TextUnformatted(api::tr(english).c_str());
}

// A hint that tests can find by its text.
void shown_hint(const std::string& text) {
    theme::hint(text);
    platform::label_item(text);
}

// A field of the profile table under its name on the screen (`field` is its label in the table): a measured
// one with its unit button, whose click asks for its quantity's next unit; a fixed one, the powder
// sensitivity and the wind direction with their unit; a text with none.
void table_field(std::string_view label, api::ProfileForm& form, std::string_view field,
                 std::string_view hint, std::optional<Quantity>* request = nullptr) {
    // `field` picks the table entry, and the entry's pointer to member picks the form string that
    // the widget edits in place. An unknown label, or an entry without a text, draws nothing, so a
    // misspelt `field` shows up as a missing input, not as an error.
    const api::ProfileField* f = api::profile_field(field);
    if (f == nullptr || f->text == nullptr) return;
    std::string& text = form.*f->text;
    switch (f->kind) {
        case api::Kind::Measured:
            // A click is reported, not acted on: the quantity goes to the caller's `request` and
            // the text keeps its unit for this frame. With no `request` the click is dropped. A
            // Measured entry must carry a quantity, because it is read here for the unit label
            // too.
            if (theme::field_switch(label, text, form.units.label(*f->quantity), hint) &&
                request != nullptr) {
                *request = *f->quantity;
            }
            return;
        case api::Kind::Fixed:
            // The unit is worked out from the entry and the scope's angle unit, so there is no
            // unit button and no request.
            theme::field(label, text, api::fixed_unit(*f, form.scope_units), hint);
            return;
        case api::Kind::Sensitivity:
            theme::field(label, text, form.units.sens_label(), hint);
            return;
        case api::Kind::WindFrom:
            theme::field(label, text, "°", hint);
            return;
        default:
            theme::field(label, text, {}, hint);
            return;
    }
}

// What a model was made from, as the model list names it.
std::string_view kind_label(const api::BulletModel& model) {
    // The number is the position of the held type in the `inputs` variant, so reordering its
    // alternatives would change these names without a compile error. Any index past 2 falls to the
    // last name.
    switch (model.inputs.index()) {
        case 0:
            return "Cd curve";
        case 1:
            return "Banded BC";
        case 2:
            return "Chronograph";
        default:
            return "Bullet shape";
    }
}

}  // namespace

void rifle_tab(SetState&, Workspace& work, ScreenOps& ops, platform::Shell&) {
    api::ProfileForm& form = work.form;
    // One slot serves the Rifle and Zero cards. It starts empty on each call, so a click is
    // carried out once, in the frame it happened.
    std::optional<Quantity> request;
    bool reticle = false;

    theme::card("Rifle", [&] {
        // The first string is what the user reads and the second is the key into the profile
        // table; here they differ, so renaming the label on screen must leave the key alone.
        table_field("Name", form, "Rifle name", "e.g. Bolt .308");
        theme::pair([&] { table_field("Gun #", form, "Gun #", "e.g. 3"); },
                    [&] { table_field("Note", form, "Note", "for the dope card"); });
        theme::pair([&] { table_field("Sight height", form, "Sight height", {}, &request); },
                    [&] { table_field("Twist, 1 turn in", form, "Twist, 1 turn in", {}, &request); });
        muted_label("Twist direction");
        // The choice is written straight into form.twist_right, so the returned value has nothing
        // left to tell and is dropped.
        static constexpr std::array<std::pair<bool, std::string_view>, 2> twist{
            {{true, "Right"}, {false, "Left"}}};
        (void)theme::segmented(form.twist_right, twist);
        theme::pair([&] { table_field("Make", form, "Make", "optional"); },
                    [&] { table_field("Model", form, "Model", "optional"); });
        theme::pair([&] { table_field("Barrel length", form, "Barrel length", "optional, e.g. 24 in"); },
                    [&] { table_field("Muzzle device", form, "Muzzle device", "optional"); });
    });

    theme::card("Zero", [&] {
        table_field("Zero distance", form, "Zero distance", {}, &request);
        theme::hint(
            "The zero is solved in the weather it was shot in: Set Zero Conditions on the Conditions tab.");
    });

    theme::card("Scope", [&] {
        muted_label("Adjustment units");
        static constexpr std::array<std::pair<api::AngleUnit, std::string_view>, 2> adjustment{
            {{api::AngleUnit::mil, "mil"}, {api::AngleUnit::moa, "MOA"}}};
        (void)theme::segmented(form.scope_units, adjustment);
        theme::pair([&] { table_field("Click value", form, "Click value", {}); },
                    [&] {
                        muted_label("Reticle plane");
                        static constexpr std::array<std::pair<api::FocalPlane, std::string_view>, 2> plane{
                            {{api::FocalPlane::first, "FFP"}, {api::FocalPlane::second, "SFP"}}};
                        (void)theme::segmented(form.focal_plane, plane);
                    });
        muted_label("Reticle");
        ImGui::SameLine();
        const std::string name = scope_kit::profile_reticle_name(work);
        {
            theme::StyleGuard style;
            style.colour(ImGuiCol_Text, theme::strong_text());
            ImGui::TextUnformatted(name.c_str());
        }
        ImGui::SameLine();
        const float button = 110;
        // Pushes the button to the right edge of the card: with 300 left after the name, the
        // cursor moves 190 and the 110 wide button ends at the edge. With 80 left the shift is 0
        // rather than -30, so a long name is not drawn over.
        const float right = ImGui::GetContentRegionAvail().x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(right - button, 0.0f));
        reticle = theme::outline_accent("Reticle ›", ImVec2(button, 36));
        theme::hover_text(api::tr("Choose or add this scope's reticle"));
    });

    if (reticle) {
        ops.open_reticles();
    }
    // Runs after the last card because it moves the form to another unit. Done inside a card, the
    // fields above would show the old unit and those below the new one in the same frame.
    if (request) change_unit(work, ops, *request);
}

// The gauge list of a shotgun bore, in place of a typed diameter.
void gauge_combo(api::ProfileForm& form, float width) {
    // Empty when the form's diameter matches no gauge. The closed box then shows a dash and no
    // entry is highlighted.
    const std::optional<std::string> matched = form.diameter_gauge();
    const std::string closed = matched ? *matched : std::string("—");
    ImGui::SetNextItemWidth(width);
    // Applies to the next window, which is the combo's drop-down: its height is capped at 320 and
    // a longer list scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 320));
    theme::StyleGuard font;
    font.font(theme::sans(16));
    bool open = false;
    {
        // The inner scope ends the padding right after BeginCombo, so the entries are not drawn
        // under it, while the font guard outside lasts until after EndCombo.
        theme::StyleGuard padding;
        padding.var(ImGuiStyleVar_FramePadding, ImVec2(10, 9));
        open = ImGui::BeginCombo("##diameter_gauge", closed.c_str());
        if (!open) platform::stock_stop();
    }
    platform::label_item("diameter_gauge");
    if (open) {
        for (std::string_view gauge : {"10", "12", "16", "20", "28", ".410"}) {
            const std::string text(gauge);
            if (ImGui::Selectable(text.c_str(), matched && *matched == gauge)) form.pick_gauge(gauge);
            platform::label_item(std::string("gauge ") + text);
        }
        ImGui::EndCombo();
    }
}

void diameter_input(api::ProfileForm& form, float width) {
    theme::StyleGuard style;
    style.font(theme::mono(16)).var(ImGuiStyleVar_FramePadding, ImVec2(10, 9));
    ImGui::SetNextItemWidth(width);
    // The ID must be taken from the same string and under the same ID stack as the InputText
    // below, or it would name a different widget.
    platform::text_focus(ImGui::GetID("##diameter"));
    // ImGui writes into the string's own buffer. The size passed is capacity plus one for the
    // terminator: a capacity of 15 gives a buffer of 16. Longer text is handled by the resize
    // callback.
    ImGui::InputText(
        "##diameter", form.diameter.data(), form.diameter.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
        [](ImGuiInputTextCallbackData* data) {
            if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
                auto* text = static_cast<std::string*>(data->UserData);
                platform::focus_stop(true);
                // Sets the string's length to that of the edited text, which also makes size()
                // right after a deletion. The resize may move the buffer, so the new pointer has
                // to be handed back to ImGui afterwards.
                text->resize(static_cast<std::size_t>(data->BufTextLen));
                data->Buf = text->data();
            }
            return 0;
        },
        &form.diameter);
}

// Draws a gauge list or a typed box, depending on the form's diameter unit. The unit itself is
// left alone: the caller acts on the returned click once the card is done.
bool diameter_field(api::ProfileForm& form) {
    constexpr float kUnitColumn = 84;
    ImGui::PushID("diameter");
    ImGui::BeginGroup();
    bool clicked = false;
    {
        theme::StyleGuard style;
        style.var(ImGuiStyleVar_ItemSpacing, ImVec2(theme::kItemSpacing, 4));
        const float start_x = ImGui::GetCursorPosX();
        const float available = ImGui::GetContentRegionAvail().x;
        muted_label("Diameter");
        ImGui::SameLine();
        const std::string unit_word = api::tr("Unit");
        float unit_width = 0;
        {
            // The translated word is measured in the small font because muted_label draws it in
            // that font; another font would give a wrong width and misplace the label.
            theme::StyleGuard small;
            small.font(theme::sans(theme::kSmallSize));
            unit_width = ImGui::CalcTextSize(unit_word.c_str()).x;
        }
        // Places "Unit" near the right edge: from 0 with 300 available and a word 24 wide, it
        // starts at 232. The cursor position is the lower bound, so in a narrow column the word
        // follows "Diameter" instead of covering it.
        ImGui::SetCursorPosX(std::max(start_x + available - 44 - unit_width, ImGui::GetCursorPosX()));
        muted_label("Unit");

        // With 300 available the value gets 216, and it doesn't go under 60. The gauge list takes
        // 8 off that and puts it back as the gap before the unit button.
        const float value_width = std::max(available - kUnitColumn, 60.0f);
        if (form.units.diameter == api::DiaUnit::gauge) {
            gauge_combo(form, value_width - 8);
            ImGui::SameLine(0, 8);
        } else {
            diameter_input(form, value_width);
            platform::label_item("Diameter");
            ImGui::SameLine(0, 6);
        }
        clicked = theme::unit_button(api::label(form.units.diameter));
        for (const auto& other : form.diameter_others()) muted_label(other);
    }
    ImGui::EndGroup();
    ImGui::PopID();
    return clicked;
}

// What the Drag card asked for in one frame, carried out after the card.
struct DragAsks {
    // The names below are kept as copies, so they stay usable while the asks are carried out, even
    // if that changes the model library.
    std::optional<api::DragChoice> picked_table;
    bool custom = false;
    std::optional<std::string> picked_model;
    bool new_model = false;
    std::optional<std::string> edit;
    std::optional<std::string> duplicate;
    bool help = false;
};

// The drag choice as the card shows it: a library model's name, else the table or the measured curve.
struct DragShown {
    std::optional<std::string> named;
    // Null when no model is named, and also when the profile names one that the library doesn't
    // hold; `named` tells the two apart.
    const api::BulletModel* library_model = nullptr;
    bool measured = false;
};

DragShown drag_shown(const SetState&, const Workspace& work, const ScreenOps&) {
    const api::ProfileForm& form = work.form;
    DragShown shown;
    // A model name counts only while the choice is Custom; left over beside a table choice, it is
    // ignored and the table is shown.
    shown.named =
        form.drag_choice == api::DragChoice::Custom && form.custom_model ? form.custom_model : std::nullopt;
    shown.library_model = shown.named ? work.models.get(*shown.named) : nullptr;
    // Points without a model name are a curve that came with the profile. This doesn't look at the
    // current choice, so the entry can be offered while a table is selected.
    shown.measured = !form.custom_model && !form.custom_points.empty();
    return shown;
}

void model_entries(const SetState&, const Workspace& work, const ScreenOps&, const DragShown& shown,
                   DragAsks& asks) {
    const api::ProfileForm& form = work.form;
    const std::optional<std::string>& named = shown.named;
    for (const engine::DragModelInfo& info : engine::drag_catalogue()) {
        const auto choice = api::DragChoice::from_index(info.index);
        const std::string code(info.code);
        // A catalogue index that from_index doesn't know is listed but not highlighted, and
        // clicking it leaves the ask empty, so nothing changes.
        if (ImGui::Selectable(code.c_str(), !named && choice && form.drag_choice == *choice)) {
            asks.picked_table = choice;
        }
        theme::hover_text(info.best_for);
        platform::label_item(code);
    }
    if (shown.measured) {
        if (ImGui::Selectable("Custom", form.drag_choice == api::DragChoice::Custom)) asks.custom = true;
        theme::hover_text(api::tr("The measured curve that came with the profile file"));
        platform::label_item("Custom");
    }
    ImGui::Separator();
    theme::caps_label("My models");
    // Returning here is fine for the open list, because the caller, not this function, calls
    // EndCombo.
    if (work.models.models.empty()) {
        muted_label("None yet");
        platform::label_item("None yet");
        return;
    }
    for (const api::BulletModel& model : work.models.sorted()) {
        const std::string text = fmt::format("{}   ·  {}", model.name, kind_label(model));
        ImGui::PushID(model.name.c_str());
        // Names are compared without regard to ASCII case, so a profile that says "match 175"
        // highlights the library's "Match 175". A click then records the library's spelling.
        if (ImGui::Selectable(text.c_str(), named && api::ascii_iequal(*named, model.name))) {
            asks.picked_model = model.name;
        }
        platform::label_item(text);
        ImGui::PopID();
    }
}

void drag_model_combo(const SetState& set, const Workspace& work, const ScreenOps& ops,
                      const DragShown& shown, DragAsks& asks) {
    // Leaves room for the New Model button (142), the help button (30) and the gaps: 400 available
    // gives 198, less 8, so 190. At 250 the lower bound of 120 applies and the box is 112 wide.
    const float width = std::max(ImGui::GetContentRegionAvail().x - 52 - 150, 120.0f) - 8;
    const std::string closed = shown.named ? *shown.named : std::string(work.form.drag_choice.code());
    ImGui::SetNextItemWidth(width);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 460));
    // The font goes after the list: popping it inside the open list would take the list's texture.
    theme::StyleGuard font;
    font.font(theme::sans(16));
    bool open = false;
    {
        theme::StyleGuard padding;
        padding.var(ImGuiStyleVar_FramePadding, ImVec2(10, 11));
        open = ImGui::BeginCombo("##drag_model", closed.c_str());
        if (!open) platform::stock_stop();
    }
    platform::label_item("drag_model");
    if (open) {
        model_entries(set, work, ops, shown, asks);
        ImGui::EndCombo();
    }
}

// Under the drag model: the BC field for a table, else what the curve is and where it comes from.
void drag_details(api::ProfileForm& form, const DragShown& shown, DragAsks& asks) {
    // The four cases are tested in order: a table, a curve without a name, a name the library
    // lacks, and a library model. By the last branch library_model is known to be non-null, which
    // the buttons rely on.
    if (!shown.named && form.drag_choice != api::DragChoice::Custom) {
        table_field("Zozuvidez coefficient", form, "Zozuvidez coefficient", {});
    } else if (!shown.named) {
        shown_hint(
            fmt::format("Measured drag curve from the profile file ({} points).", form.custom_points.size()));
    } else if (shown.library_model == nullptr) {
        // The profile carries its own copy of the points, so a missing library model still leaves
        // a curve to describe. Edit and Duplicate are left out because there is no model to pass
        // on.
        shown_hint(
            fmt::format("Model \"{}\" isn't in your model library: this profile flies the curve saved in "
                        "it ({} points).",
                        *shown.named, form.custom_points.size()));
    } else {
        shown_hint(fmt::format("Custom model · {}. No BC needed: the curve is the bullet's own.",
                               shown.library_model->summary()));
        // Two equal buttons with one gap between them fill the row: 308 wide with a gap of 8 gives
        // 150 each.
        const float half = (ImGui::GetContentRegionAvail().x - theme::kItemSpacing) / 2;
        if (theme::outline_accent("Edit model", ImVec2(half, 44))) asks.edit = shown.library_model->name;
        ImGui::SameLine(0, theme::kItemSpacing);
        if (theme::secondary("Duplicate", ImVec2(half, 44))) asks.duplicate = shown.library_model->name;
    }
}

void drag_card(SetState& set, Workspace& work, ScreenOps& ops, DragAsks& asks) {
    // Worked out once before drawing, so the caption, the list and the details agree within the
    // frame. It ends with this function, before carry_out_drag runs, so its model pointer isn't
    // used after a change.
    const DragShown shown = drag_shown(set, work, ops);
    theme::card("Drag", [&] {
        muted_label("Drag model");
        drag_model_combo(set, work, ops, shown, asks);
        ImGui::SameLine();
        asks.new_model = theme::outline_accent("New Model", ImVec2(142, 40));
        theme::hover_text(api::tr("Make a new bullet model"));
        ImGui::SameLine();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Height of the last item, used to centre the 30 high help button on the row: at 40 the
        // button spans from 5 to 35 below the row's top.
        const float row = ImGui::GetItemRectSize().y;
        asks.help = theme::help_button(
            theme::Rect{ImVec2(at.x, at.y + (row - 30) / 2), ImVec2(at.x + 30, at.y + (row + 30) / 2)});
        theme::hover_text(api::tr("Which drag model fits my bullet?"));
        drag_details(work.form, shown, asks);
    });
}

void carry_out_drag(SetState& set, Workspace& work, ScreenOps& ops, const DragAsks& asks) {
    api::ProfileForm& form = work.form;
    if (asks.picked_table) {
        // Picking a table also drops the model name and the points. A measured curve is thereby
        // gone from the form, and "Custom" leaves the list on the next frame.
        form.drag_choice = *asks.picked_table;
        form.custom_model.reset();
        form.custom_points.clear();
    }
    // Only the choice changes; the points are already in the form, since the entry is listed only
    // when there are some.
    if (asks.custom) form.drag_choice = api::DragChoice::Custom;
    if (asks.picked_model) ops.pick_model(*asks.picked_model);
    if (asks.new_model) ops.open_new_model();
    if (asks.edit) {
        ops.edit_model(*asks.edit);
    }
    if (asks.duplicate) ops.open_duplicate_model(*asks.duplicate);
    if (asks.help) set.drag_help_open = true;
}

void bullet_tab(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell&) {
    api::ProfileForm& form = work.form;
    std::optional<Quantity> request;
    bool diameter_unit = false;

    theme::card("Load", [&] {
        table_field("Muzzle velocity", form, "Muzzle velocity", {}, &request);
        theme::pair([&] { table_field("At powder temp", form, "Powder temperature", "optional", &request); },
                    [&] { table_field("Sensitivity", form, "Powder sensitivity", "optional"); });
    });

    theme::card("Bullet", [&] {
        table_field("Name", form, "Bullet name", "e.g. 175 gr match OTM");
        theme::pair([&] { table_field("Weight", form, "Weight", {}, &request); },
                    [&] { diameter_unit = diameter_field(form); });
        // The empty second half keeps Length in the left column, at the width of the fields above.
        theme::pair([&] { table_field("Length", form, "Length", "optional", &request); }, [] {});
        theme::hint("Length is only needed for spin drift.");
    });
    // Waits for the end of the card, since diameter_field reads the unit for both the input and
    // the button. The Drag card below doesn't show the diameter.
    if (diameter_unit) change_diameter_unit(work, ops);

    DragAsks asks;
    drag_card(set, work, ops, asks);
    carry_out_drag(set, work, ops, asks);
    if (request) change_unit(work, ops, *request);
}

void conditions_tab(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    api::ProfileForm& form = work.form;
    const api::DisplayUnits units = form.units;
    std::optional<Quantity> request;
    bool open_zero = false;

    theme::card("Target", [&] {
        theme::pair(
            [&] {
                table_field("Distance (optional)", form, "Target distance", "blank: Shoot starts at 0",
                            &request);
            },
            [&] { table_field("Shot angle", form, "Shot angle", "0"); });
    });

    theme::card("Wind", [&] {
        // Text that can't be read as a direction puts the point at 90°, from the right. The text
        // itself stays as typed unless the compass reports a change.
        double direction = api::parse_wind_dir(form.wind_from).value_or(90);
        // The typed speed is read in the shown unit, turned into SI and back, so the compass works
        // in the same unit as its label and full scale. Unreadable text counts as 0.
        const auto speed_si = api::parse_quantity(form.wind_speed, units, Quantity::Wind);
        double speed = speed_si ? api::from_si(units.wind, *speed_si) : 0;
        const std::string unit_text(units.label(Quantity::Wind));
        constexpr float kCompass = 150;
        const bool changed =
            compass::wind_compass(shell, direction, speed, unit_text, api::wind_full_scale(units.wind),
                                  kCompass, theme::colour(theme::Slot::bg));
        ImGui::SameLine();
        // The group stacks Speed and From beside the compass; without it, From would start again
        // at the card's left margin.
        ImGui::BeginGroup();
        table_field("Speed", form, "Wind speed", "0", &request);
        table_field("From", form, "Wind from", "1–360");
        ImGui::EndGroup();
        // Written back only after a change on the compass. Doing it every frame would reformat the
        // text while the user types and turn an empty direction into 90. The fields above are
        // already drawn, so they show the new values in the next frame.
        if (changed) {
            form.wind_from = api::fmt_deg(direction);
            form.wind_speed = api::num(0, speed);
        }
        theme::hint(
            "Drag the point: further out is stronger wind; its direction is where the wind comes from. "
            "360° = from the target, 90° = from the right.");
    });

    theme::card("Atmosphere", [&] {
        theme::pair([&] { table_field("Temperature", form, "Temperature", {}, &request); },
                    [&] { table_field("Humidity", form, "Humidity", {}); });
        theme::pair([&] { table_field("Pressure", form, "Pressure", {}, &request); },
                    [&] { table_field("Altitude", form, "Altitude", {}, &request); });
        muted_label("Pressure is");
        static constexpr std::array<std::pair<api::PressureKind, std::string_view>, 2> kinds{{
            {api::PressureKind::station, "Station"},
            {api::PressureKind::sea_level, "Sea level (QNH)"},
        }};
        (void)theme::segmented(form.pressure_kind, kinds);
    });

    theme::card("Zero conditions", [&] {
        theme::hint("The weather where you zeroed this rifle.");
        const std::string summary = form.zero_summary();
        {
            theme::StyleGuard style;
            style.font(theme::sans(15)).colour(ImGuiCol_Text, theme::colour(theme::Slot::text));
            ImGui::TextUnformatted(summary.c_str());
        }
        platform::label_item("zero summary");
        open_zero =
            theme::outline_accent("Set Zero Conditions", ImVec2(ImGui::GetContentRegionAvail().x, 44));
    });

    if (open_zero) {
        // The modal gets its own fields, filled from the form at the moment of the click, and
        // problems from an earlier opening are cleared so they don't appear beside fresh values.
        set.zero_fields = form.zero_fields();
        set.zero_problems.clear();
    }
    // As on the other tabs, the unit moves once the cards are drawn. The Target, Wind and
    // Atmosphere cards share this one request.
    if (request) change_unit(work, ops, *request);
}

}  // namespace vesk::ui::set_screen
