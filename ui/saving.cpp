#include "ui/saving.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "api/i18n.h"
#include "api/sheet.h"
#include "api/strings.h"
#include "ui/fitted_modal.h"
#include "ui/platform/context.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui {

namespace {

constexpr float kModalWidth = 320;
// Three buttons side by side, each wide enough for "Don't save" in the longer languages.
constexpr float kQuestionWidth = 480;
constexpr float kButtonHeight = 44;

std::string not_saved(const api::StoreError& error) {
    return fmt::format("Not saved: {}", error.message());
}

// Whether a file that the store refused to write is there after all: a write followed by a failed later
// step of the store's own save.
bool written_anyway(api::ProfileStore& store, const api::ProfileId& id) {
    auto present = store.exists(id);
    return present && *present;
}

// Where a save ends once its file is written, whatever failed after the write: the form shows the file,
// the store is read again and the status says what didn't finish.
void settle(Workspace& work, ScreenOps& ops, const api::ProfileId& id, const api::Profile& profile,
            const std::optional<std::string>& unfinished, const std::string& done) {
    work.form_problems.clear();
    ops.reload();
    ops.show_profile(id, profile);
    // The listing being read may still hold the file as it was before this save.
    if (work.listing_read) ops.adopt_shown_file();
    if (unfinished) {
        ops.error(*unfinished);
    } else {
        ops.info(done);
    }
}

// The steps after a save that gave the profile a new file name: the old file's tick passes to the new
// file, its change log follows it and the old file is removed.
api::StoreStatus move_from(api::ProfileStore& store, const api::ProfileId& old_id, const api::ProfileId& id) {
    // The ticks are read, changed and written back: another program's tick in between would be lost.
    auto held = store.lock_writers();
    if (!held) return std::unexpected(held.error());
    auto present = store.exists(old_id);
    if (!present) return std::unexpected(present.error());
    if (!*present) return {};
    auto ticked = store.selected();
    if (!ticked) return std::unexpected(ticked.error());
    if (auto at = std::find(ticked->begin(), ticked->end(), old_id.text()); at != ticked->end()) {
        *at = id.text();
        std::vector<api::ProfileId> ids;
        ids.reserve(ticked->size());
        for (const auto& name : *ticked) ids.emplace_back(name);
        if (auto stored = store.set_selected(ids); !stored) return stored;
    }
    // The save itself moved the change log.
    return store.delete_profile(old_id);
}

// Whether the file a form came from holds a profile whose name gives the file `id`: the same profile's name
// kept in an older file (an older version named non-Latin names by their Latin letters and digits alone).
bool holds_same_name(api::ProfileStore& store, const api::ProfileId& file, const api::ProfileId& id) {
    auto held = store.load(file);
    return held && api::file_name_for(held->name) == id;
}

// One frame of a name modal: title, caption, the name field with the keyboard focus, a hint and the two
// buttons. Gives what the user chose.
saving::NameChoice name_modal(const Workspace& work, const char* id, std::string& text,
                              std::string_view title, std::string_view caption, std::string_view field_hint,
                              std::string_view hint, std::string_view action) {
    bool close_asked = false;
    if (!fitted_modal::begin(id, kModalWidth, 230, close_asked)) return {};
    platform::Context* layer = platform::context();
    // The field keeps the keyboard, so the modal rule of the stack never sees Escape or an outside click
    // while it is active: this modal applies the same rule itself.
    const bool on_top = layer->modals.topmost() == id;
    if (on_top) {
        const ImGuiIO& io = ImGui::GetIO();
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) close_asked = true;
        const auto [min, max] =
            std::pair(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                    ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
            (io.MousePos.x < min.x || io.MousePos.y < min.y || io.MousePos.x >= max.x ||
             io.MousePos.y >= max.y)) {
            close_asked = true;
        }
    }

    {
        theme::StyleGuard style;
        style.font(theme::sans(20)).colour(ImGuiCol_Text, theme::strong_text());
        ImGui::TextUnformatted(api::tr(title).c_str());
    }
    platform::label_item(title);

    ImGui::PushID(caption.data(), caption.data() + caption.size());
    const ImGuiID edit_id = ImGui::GetID("##edit");
    ImGui::PopID();
    const bool was_active = ImGui::GetActiveID() == edit_id;
    const bool enter = was_active && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    if (!was_active && !enter && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    theme::field(caption, text, {}, field_hint);
    theme::hint(hint);
    modal_error_line(work, id);

    const bool blank = api::trim_ascii_ws(text).empty();
    bool cancel = false;
    bool confirm = enter;
    const float column = (ImGui::GetContentRegionAvail().x - theme::kItemSpacing) / 2;
    theme::pair([&] { cancel = theme::secondary("Cancel", ImVec2(column, kButtonHeight)); },
                [&] {
                    ImGui::BeginDisabled(blank);
                    confirm = theme::primary(action, ImVec2(column, kButtonHeight)) || confirm;
                    ImGui::EndDisabled();
                });
    fitted_modal::end(id);
    return saving::choose(text, cancel, close_asked, confirm);
}

// What both saves start with: the form made into a profile, its problems listed under the form when it
// can't be, and the store it goes to, `no_store` shown when none is open. None when either is missing.
struct SaveStart {
    api::ProfileStore* store;
    api::Profile profile;
};
std::optional<SaveStart> start_save(const api::ProfileForm& form, Workspace& work, ScreenOps& ops,
                                    std::string_view no_store) {
    auto made = saving::made_profile(form);
    if (!made) {
        work.form_problems = std::move(made.error());
        ops.error("Not saved: fix the problems listed below.");
        return std::nullopt;
    }
    if (!work.session.store) {
        ops.error(no_store);
        return std::nullopt;
    }
    return SaveStart{work.session.store.get(), std::move(*made)};
}

}  // namespace

namespace saving {

std::expected<api::Profile, api::Problems> made_profile(const api::ProfileForm& form) {
    // A character the text fields could not hold arrives as U+FFFD; saving that would quietly replace what
    // the user typed, so such a field is a problem of its own, listed first.
    api::Problems lost = api::sheet::lost_characters(form);
    auto made = form.to_saved_profile();
    if (lost.empty()) return made;
    if (!made) lost.insert(lost.end(), made.error().begin(), made.error().end());
    return std::unexpected(std::move(lost));
}

void open_new_profile(SetState& set, Workspace&, ScreenOps& ops) {
    ops.leave_form([&set] { set.new_profile_name = std::string(); });
}

void open_save_as(SetState& set, Workspace& work, ScreenOps&) {
    set.save_as_name = copy_name(work.form.name);
}

std::string copy_name(std::string_view name) {
    return std::string(api::trim_ascii_ws(fmt::format("{} copy", api::trim_ascii_ws(name))));
}

NameChoice choose(std::string_view text, bool cancel, bool close_asked, bool confirm) {
    if (cancel || close_asked) return {NameChoice::Kind::Closed, {}};
    const std::string_view name = api::trim_ascii_ws(text);
    if (confirm && !name.empty()) return {NameChoice::Kind::Chosen, std::string(name)};
    return {};
}

void new_profile(SetState& set, Workspace& work, ScreenOps& ops, std::string_view name) {
    api::ProfileForm blank = api::ProfileForm::blank(name);
    blank.switch_display(ops.current_units());
    ops.take_form(std::move(blank));
    work.shown_id.reset();
    work.form_problems.clear();
    set.tab = SetTab::Rifle;
    ops.open_popup(Popup::None);
    ops.info(fmt::format("New profile \"{}\": fill in every field on the three tabs, then Save.", name));
}

void save_as(SetState&, Workspace& work, ScreenOps& ops, std::string_view name) {
    ScreenOps::Action action(ops);
    api::ProfileForm copy = work.form;
    copy.name = std::string(name);
    const auto start = start_save(copy, work, ops, "No profiles folder: choose one on Storage.");
    if (!start) return;
    api::ProfileStore& store = *start->store;
    const api::Profile& profile = start->profile;
    if (work.shown_id) {
        for (const auto& entry : work.listing.profiles) {
            if (entry.id == *work.shown_id && profile.only_zero_differs(entry.profile)) {
                ops.error("No change, nothing to save as.");
                return;
            }
        }
    }
    auto found = store.file_for(profile.name);
    if (!found) {
        ops.error(not_saved(found.error()));
        return;
    }
    const api::ProfileId id = std::move(*found);
    auto clash = store.taken(id);
    if (!clash) {
        ops.error(not_saved(clash.error()));
        return;
    }
    if (*clash) {
        ops.error(not_saved(api::StoreError::exists(**clash)));
        return;
    }

    std::optional<std::string> unfinished;
    auto written = store.save_new(profile);
    if (!written) {
        if (!written_anyway(store, id)) {
            ops.error(not_saved(written.error()));
            return;
        }
        unfinished = fmt::format("Saved as {}, but not everything was finished: {}", profile.name,
                                 written.error().message());
    }
    const api::ProfileId saved = written ? *written : id;
    if (auto active = store.set_active(saved); !active && !unfinished) {
        unfinished = fmt::format("Saved as {}, but it couldn't be made the profile in use: {}", profile.name,
                                 active.error().message());
    }
    settle(work, ops, saved, profile, unfinished, fmt::format("Saved as {}.", profile.name));
}

namespace {

// After the modal's primary button: the modal closes when its action reported no error, else it stays open
// with the error inside it, the name kept for the user to change.
void close_unless_failed(
    SetState& set, Workspace& work, ScreenOps& ops, const char* id, std::optional<std::string>& text,
    const NameChoice& choice,
    const std::function<void(SetState&, Workspace&, ScreenOps&, std::string_view)>& act) {
    if (choice.kind == NameChoice::Kind::Open) return;
    if (choice.kind == NameChoice::Kind::Chosen) {
        ops.in_modal(id, [&] { act(set, work, ops, choice.name); });
        if (work.modal_error && work.modal_error->modal == id) return;
    }
    text.reset();
    ops.modal_closed(id);
}

}  // namespace

void new_profile_modal(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell&) {
    constexpr const char* kId = "##new profile";
    if (!set.new_profile_name) {
        ops.modal_closed(kId);
        return;
    }
    const NameChoice choice =
        name_modal(work, kId, *set.new_profile_name, "New profile", "Name", "e.g. Bolt .308 · 175 gr",
                   "Opens Set with every field empty. Fill in the rifle, bullet and conditions.", "Create");
    close_unless_failed(set, work, ops, kId, set.new_profile_name, choice, new_profile);
}

void reload_shown(Workspace& work, ScreenOps& ops) {
    ScreenOps::Action action(ops);
    const std::optional<api::ProfileId> id = work.shown_id;
    ops.reload();
    // The listing being read may still hold the file as it was: the shown profile is read alone.
    if (work.listing_read) {
        if (id && ops.show_stored(*id)) {
            ops.info(fmt::format("Reloaded {}.", work.form.name));
        } else {
            ops.load_in_use();
        }
        return;
    }
    for (const auto& entry : work.listing.profiles) {
        if (id && entry.id == *id) {
            const api::ListedProfile copy = entry;
            ops.show_profile(copy.id, copy.profile);
            ops.info(fmt::format("Reloaded {}.", copy.profile.name));
            return;
        }
    }
    ops.load_in_use();
}

void changed_modal(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell&) {
    if (!set.changed_elsewhere) return;
    constexpr const char* kId = "##changed elsewhere";
    bool close_asked = false;
    if (!fitted_modal::begin(kId, 440, 170, close_asked)) return;
    const std::string question =
        api::tr_args("{0} was changed by another program.", {*set.changed_elsewhere});
    theme::label(question, 16, theme::strong_text(), true);
    platform::label_item(question);
    if (set.kept_edits.empty()) {
        theme::hint(
            "Overwrite keeps your values and drops that change. Reload shows the profile as it is now and "
            "drops your unsaved values.");
    } else {
        theme::hint(
            "Kept when the program was ended, these edits are on the profile as it is now. Overwrite saves "
            "them; Reload drops them.");
        // A form edited all over is told by its first fields, so that the question stays inside the window.
        constexpr std::size_t kShown = 8;
        for (std::size_t i = 0; i < set.kept_edits.size() && i < kShown; ++i) {
            theme::label(set.kept_edits[i], 14, theme::strong_text(), true);
            platform::label_item(set.kept_edits[i]);
        }
        if (set.kept_edits.size() > kShown) {
            const std::string more =
                api::tr_args("…and {0} more", {std::to_string(set.kept_edits.size() - kShown)});
            theme::hint(more);
            platform::label_item(more);
        }
    }
    const float column = (ImGui::GetContentRegionAvail().x - 2 * theme::kItemSpacing) / 3;
    const bool cancel = theme::secondary("Cancel", ImVec2(column, kButtonHeight));
    ImGui::SameLine(0, theme::kItemSpacing);
    const bool reload = theme::secondary("Reload", ImVec2(column, kButtonHeight));
    ImGui::SameLine(0, theme::kItemSpacing);
    const bool overwrite = theme::primary("Overwrite", ImVec2(column, kButtonHeight));
    fitted_modal::end(kId);

    if (!cancel && !close_asked && !reload && !overwrite) return;
    set.changed_elsewhere.reset();
    set.kept_edits.clear();
    if (cancel || close_asked) return;
    if (reload) {
        reload_shown(work, ops);
    } else {
        ops.save_form(true);
    }
}

void save_as_modal(SetState& set, Workspace& work, ScreenOps& ops, platform::Shell&) {
    constexpr const char* kId = "##save as";
    if (!set.save_as_name) {
        ops.modal_closed(kId);
        return;
    }
    const NameChoice choice =
        name_modal(work, kId, *set.save_as_name, "Save as", "New profile name", {},
                   "Saves Set's values as a new profile. The one you started from is not changed.", "Save");
    close_unless_failed(set, work, ops, kId, set.save_as_name, choice, save_as);
    // The form's problems are listed under the tabs, behind the modal: the first ones are told in it too.
    if (choice.kind == NameChoice::Kind::Chosen && work.modal_error && work.modal_error->modal == kId &&
        !work.form_problems.empty()) {
        constexpr std::size_t kShown = 3;
        for (std::size_t i = 0; i < work.form_problems.size() && i < kShown; ++i)
            work.modal_error->text += fmt::format("\n• {}", work.form_problems[i]);
        if (work.form_problems.size() > kShown) {
            work.modal_error->text += '\n';
            work.modal_error->text +=
                api::tr_args("…and {0} more", {std::to_string(work.form_problems.size() - kShown)});
        }
    }
}

void answer_unsaved(std::function<void()>& after_unsaved, ScreenOps& ops, Unsaved answer) {
    std::function<void()> then = std::exchange(after_unsaved, nullptr);
    if (!then || answer == Unsaved::Cancel) return;
    if (answer == Unsaved::Save) {
        ops.save_form();
        if (ops.form_changed()) return;
    }
    then();
}

void unsaved_modal(std::function<void()>& after_unsaved, const Workspace& work, ScreenOps& ops,
                   platform::Shell&) {
    if (!after_unsaved) return;
    constexpr const char* kId = "##unsaved";
    bool close_asked = false;
    if (!fitted_modal::begin(kId, kQuestionWidth, 120, close_asked)) return;
    const std::string name(api::trim_ascii_ws(work.form.name));
    const std::string title =
        api::tr_args("Save changes to {0}?", {name.empty() ? api::tr("New profile") : name});
    {
        theme::StyleGuard style;
        style.font(theme::sans(20)).colour(ImGuiCol_Text, theme::strong_text());
        theme::wrapped_text(title, true);
    }
    platform::label_item("Save changes to {0}?");

    const float column = (ImGui::GetContentRegionAvail().x - 2 * theme::kItemSpacing) / 3;
    const bool cancel = theme::secondary("Cancel", ImVec2(column, kButtonHeight));
    ImGui::SameLine(0, theme::kItemSpacing);
    const bool drop = theme::outline_accent("Don't save", ImVec2(column, kButtonHeight));
    ImGui::SameLine(0, theme::kItemSpacing);
    const bool save = theme::primary("Save", ImVec2(column, kButtonHeight));
    fitted_modal::end(kId);

    if (save) {
        answer_unsaved(after_unsaved, ops, Unsaved::Save);
    } else if (drop) {
        answer_unsaved(after_unsaved, ops, Unsaved::DontSave);
    } else if (cancel || close_asked) {
        answer_unsaved(after_unsaved, ops, Unsaved::Cancel);
    }
}

}  // namespace saving

namespace saving {

void save_form(SetState& set, Workspace& work, ScreenOps& ops, bool overwrite) {
    ScreenOps::Action action(ops);
    const auto start = start_save(work.form, work, ops, "No profiles folder: choose Local on Storage.");
    if (!start) return;
    api::ProfileStore& store = *start->store;
    const api::Profile& profile = start->profile;
    auto found = store.file_for(profile.name);
    if (!found) {
        ops.error(not_saved(found.error()));
        return;
    }
    api::ProfileId id = std::move(*found);
    const std::optional<api::ProfileId> old_id = work.shown_id;
    bool new_file = !old_id || *old_id != id;
    std::optional<api::SaveFrom> from;
    if (old_id) from = api::SaveFrom{*old_id, false};
    // Another file that holds this profile's name too, when the file the form came from is written in place.
    std::optional<api::ProfileId> twin;
    if (new_file) {
        // The store's rule for a file name that is new here: neither the file nor an older ".json" file of
        // that name may exist (the file the form came from never counts).
        auto clash = store.taken(id, old_id);
        if (!clash) {
            ops.error(not_saved(clash.error()));
            return;
        }
        if (*clash && old_id && holds_same_name(store, *old_id, id)) {
            // An older file and a newer one hold the same name: the one being edited is the one written.
            twin = **clash;
            id = *old_id;
            new_file = false;
            from->in_place = true;
        } else if (*clash) {
            ops.error(not_saved(api::StoreError::exists(**clash)));
            return;
        }
    }

    // Once the file is written the form follows it, even when a later step fails: otherwise the next Save
    // would find its own file and refuse it as taken.
    std::optional<std::string> unfinished;
    // The file the form was filled from must still be as it was then, unless the user chose to write over
    // another program's change.
    std::optional<api::SeenFile> seen;
    if (old_id && !overwrite) seen = api::SeenFile{*old_id, work.shown_stamp};
    auto written = old_id ? store.save(profile, seen, from) : store.save_new(profile);
    if (!written && written.error().kind == api::StoreError::Kind::Changed) {
        set.changed_elsewhere = profile.name;
        return;
    }
    if (!written) {
        if (!new_file || !written_anyway(store, id)) {
            ops.error(not_saved(written.error()));
            return;
        }
        unfinished = fmt::format("Saved {}, but not everything was finished: {}", profile.name,
                                 written.error().message());
    }
    const api::ProfileId saved = written ? *written : id;
    if (old_id && *old_id != saved && !unfinished) {
        if (auto moved = move_from(store, *old_id, saved); !moved) {
            unfinished = fmt::format("Saved {}, but moving it from {} didn't finish: {}", profile.name,
                                     old_id->text(), moved.error().message());
        }
    }
    if (auto active = store.set_active(saved); !active && !unfinished) {
        unfinished = fmt::format("Saved {}, but it couldn't be made the profile in use: {}", profile.name,
                                 active.error().message());
    }
    std::string done = fmt::format("Saved {}.", profile.name);
    if (twin && set.told_twins.insert(saved.text() + '\n' + twin->text()).second) {
        done = api::tr_args("Saved {0} in {1}. Another file, {2}, holds the same name.",
                            {profile.name, saved.text(), twin->text()});
    }
    settle(work, ops, saved, profile, unfinished, done);
}

}  // namespace saving
}  // namespace vesk::ui
