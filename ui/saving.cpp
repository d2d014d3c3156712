#include "ui/saving.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "api/change_log.h"
#include "api/i18n.h"
#include "api/sheet.h"
#include "ui/app.h"
#include "ui/fitted_modal.h"
#include "ui/platform/context.h"
#include "ui/platform/fonts.h"
#include "ui/theme.h"

namespace vesk::ui {

namespace {

constexpr float kModalWidth = 320;
// Three buttons side by side, each wide enough for "Don't save" in the longer languages.
constexpr float kQuestionWidth = 480;
constexpr float kButtonHeight = 44;

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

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
void settle(App& app, const api::ProfileId& id, const api::Profile& profile,
            const std::optional<std::string>& unfinished, const std::string& done) {
    app.form_problems.clear();
    app.reload();
    app.show_profile(id, profile);
    // The listing being read may still hold the file as it was before this save.
    if (app.listing_read) app.adopt_shown_file();
    if (unfinished) {
        app.error(*unfinished);
    } else {
        app.info(done);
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
    api::change_log::log_rename(store, api::Area::Profiles, old_id.text(), id.text());
    return store.delete_profile(old_id);
}

// One frame of a name modal: title, caption, the name field with the keyboard focus, a hint and the two
// buttons. Gives what the user chose.
saving::NameChoice name_modal(const App& app, const char* id, std::string& text, std::string_view title,
                              std::string_view caption, std::string_view field_hint, std::string_view hint,
                              std::string_view action) {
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

    ImGui::PushFont(platform::font(platform::Family::Proportional, 20));
    ImGui::PushStyleColor(ImGuiCol_Text, theme::strong_text());
    ImGui::TextUnformatted(api::tr(title).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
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
    modal_error_line(app, id);

    const bool blank = trimmed(text).empty();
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

}  // namespace

namespace saving {

std::expected<api::Profile, api::Problems> made_profile(const api::ProfileForm& form) {
    // A character the text fields could not hold arrives as U+FFFD; saving that would quietly replace what
    // the user typed, so such a field is a problem of its own, listed first.
    api::Problems lost = api::sheet::lost_characters(form);
    auto made = form.to_profile();
    if (lost.empty()) return made;
    if (!made) lost.insert(lost.end(), made.error().begin(), made.error().end());
    return std::unexpected(std::move(lost));
}

void open_new_profile(App& app) {
    app.leave_form([&a = app] { a.new_profile_name = std::string(); });
}

void open_save_as(App& app) {
    app.save_as_name = copy_name(app.form.name);
}

std::string copy_name(std::string_view name) {
    return std::string(trimmed(fmt::format("{} copy", trimmed(name))));
}

NameChoice choose(std::string_view text, bool cancel, bool close_asked, bool confirm) {
    if (cancel || close_asked) return {NameChoice::Kind::Closed, {}};
    const std::string_view name = trimmed(text);
    if (confirm && !name.empty()) return {NameChoice::Kind::Chosen, std::string(name)};
    return {};
}

void new_profile(App& app, std::string_view name) {
    api::ProfileForm blank = api::ProfileForm::blank(name);
    blank.switch_display(app.current_units());
    app.take_form(std::move(blank));
    app.shown_id.reset();
    app.form_problems.clear();
    app.set_tab = SetTab::Rifle;
    app.popup = Popup::None;
    app.info(fmt::format("New profile \"{}\": fill in every field on the three tabs, then Save.", name));
}

void save_as(App& app, std::string_view name) {
    App::Action action(app);
    api::ProfileForm copy = app.form;
    copy.name = std::string(name);
    auto made = made_profile(copy);
    if (!made) {
        app.form_problems = std::move(made.error());
        app.error("Not saved: fix the problems listed below.");
        return;
    }
    if (!app.session.store) {
        app.error("No profiles folder: choose one on Storage.");
        return;
    }
    api::ProfileStore& store = *app.session.store;
    const api::Profile& profile = *made;
    if (app.shown_id) {
        for (const auto& entry : app.listing.profiles) {
            if (entry.id == *app.shown_id && profile.only_zero_differs(entry.profile)) {
                app.error("No change, nothing to save as.");
                return;
            }
        }
    }
    auto found = store.file_for(profile.name);
    if (!found) {
        app.error(not_saved(found.error()));
        return;
    }
    const api::ProfileId id = std::move(*found);
    auto clash = store.taken(id);
    if (!clash) {
        app.error(not_saved(clash.error()));
        return;
    }
    if (*clash) {
        app.error(not_saved(api::StoreError::exists(**clash)));
        return;
    }

    std::optional<std::string> unfinished;
    auto written = store.save_new(profile);
    if (!written) {
        if (!written_anyway(store, id)) {
            app.error(not_saved(written.error()));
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
    settle(app, saved, profile, unfinished, fmt::format("Saved as {}.", profile.name));
}

namespace {

// After the modal's primary button: the modal closes when its action reported no error, else it stays open
// with the error inside it, the name kept for the user to change.
void close_unless_failed(App& app, const char* id, std::optional<std::string>& text, const NameChoice& choice,
                         const std::function<void(App&, std::string_view)>& act) {
    if (choice.kind == NameChoice::Kind::Open) return;
    if (choice.kind == NameChoice::Kind::Chosen) {
        app.in_modal(id, [&] { act(app, choice.name); });
        if (app.modal_error && app.modal_error->modal == id) return;
    }
    text.reset();
    app.modal_closed(id);
}

}  // namespace

void new_profile_modal(App& app, platform::Shell&) {
    constexpr const char* kId = "##new profile";
    if (!app.new_profile_name) {
        app.modal_closed(kId);
        return;
    }
    const NameChoice choice =
        name_modal(app, kId, *app.new_profile_name, "New profile", "Name", "e.g. Bolt .308 · 175 gr",
                   "Opens Set with every field empty. Fill in the rifle, bullet and conditions.", "Create");
    close_unless_failed(app, kId, app.new_profile_name, choice, new_profile);
}

void reload_shown(App& app) {
    App::Action action(app);
    const std::optional<api::ProfileId> id = app.shown_id;
    app.reload();
    // The listing being read may still hold the file as it was: the shown profile is read alone.
    if (app.listing_read) {
        if (id && app.show_stored(*id)) {
            app.info(fmt::format("Reloaded {}.", app.form.name));
        } else {
            app.load_in_use();
        }
        return;
    }
    for (const auto& entry : app.listing.profiles) {
        if (id && entry.id == *id) {
            const api::ListedProfile copy = entry;
            app.show_profile(copy.id, copy.profile);
            app.info(fmt::format("Reloaded {}.", copy.profile.name));
            return;
        }
    }
    app.load_in_use();
}

void changed_modal(App& app, platform::Shell&) {
    if (!app.changed_elsewhere) return;
    constexpr const char* kId = "##changed elsewhere";
    bool close_asked = false;
    if (!fitted_modal::begin(kId, 440, 170, close_asked)) return;
    const std::string question =
        api::tr_args("{0} was changed by another program.", {*app.changed_elsewhere});
    theme::label(question, 16, theme::strong_text(), true);
    platform::label_item(question);
    theme::hint(
        "Overwrite keeps your values and drops that change. Reload shows the profile as it is now and "
        "drops your unsaved values.");
    const float column = (ImGui::GetContentRegionAvail().x - 2 * theme::kItemSpacing) / 3;
    const bool cancel = theme::secondary("Cancel", ImVec2(column, kButtonHeight));
    ImGui::SameLine(0, theme::kItemSpacing);
    const bool reload = theme::secondary("Reload", ImVec2(column, kButtonHeight));
    ImGui::SameLine(0, theme::kItemSpacing);
    const bool overwrite = theme::primary("Overwrite", ImVec2(column, kButtonHeight));
    fitted_modal::end(kId);

    if (!cancel && !close_asked && !reload && !overwrite) return;
    app.changed_elsewhere.reset();
    if (cancel || close_asked) return;
    if (reload) {
        reload_shown(app);
    } else {
        app.save_form(true);
    }
}

void save_as_modal(App& app, platform::Shell&) {
    constexpr const char* kId = "##save as";
    if (!app.save_as_name) {
        app.modal_closed(kId);
        return;
    }
    const NameChoice choice =
        name_modal(app, kId, *app.save_as_name, "Save as", "New profile name", {},
                   "Saves Set's values as a new profile. The one you started from is not changed.", "Save");
    close_unless_failed(app, kId, app.save_as_name, choice, save_as);
    // The form's problems are listed under the tabs, behind the modal: the first ones are told in it too.
    if (choice.kind == NameChoice::Kind::Chosen && app.modal_error && app.modal_error->modal == kId &&
        !app.form_problems.empty()) {
        constexpr std::size_t kShown = 3;
        for (std::size_t i = 0; i < app.form_problems.size() && i < kShown; ++i)
            app.modal_error->text += fmt::format("\n• {}", app.form_problems[i]);
        if (app.form_problems.size() > kShown)
            app.modal_error->text +=
                "\n" + api::tr_args("…and {0} more", {std::to_string(app.form_problems.size() - kShown)});
    }
}

void answer_unsaved(App& app, Unsaved answer) {
    std::function<void()> then = std::exchange(app.after_unsaved, nullptr);
    if (!then || answer == Unsaved::Cancel) return;
    if (answer == Unsaved::Save) {
        app.save_form();
        if (app.form_changed()) return;
    }
    then();
}

void unsaved_modal(App& app, platform::Shell&) {
    if (!app.after_unsaved) return;
    constexpr const char* kId = "##unsaved";
    bool close_asked = false;
    if (!fitted_modal::begin(kId, kQuestionWidth, 120, close_asked)) return;
    const std::string name(trimmed(app.form.name));
    const std::string title =
        api::tr_args("Save changes to {0}?", {name.empty() ? api::tr("New profile") : name});
    ImGui::PushFont(platform::font(platform::Family::Proportional, 20));
    ImGui::PushStyleColor(ImGuiCol_Text, theme::strong_text());
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(title.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    platform::label_item("Save changes to {0}?");

    const float column = (ImGui::GetContentRegionAvail().x - 2 * theme::kItemSpacing) / 3;
    const bool cancel = theme::secondary("Cancel", ImVec2(column, kButtonHeight));
    ImGui::SameLine(0, theme::kItemSpacing);
    const bool drop = theme::outline_accent("Don't save", ImVec2(column, kButtonHeight));
    ImGui::SameLine(0, theme::kItemSpacing);
    const bool save = theme::primary("Save", ImVec2(column, kButtonHeight));
    fitted_modal::end(kId);

    if (save) {
        answer_unsaved(app, Unsaved::Save);
    } else if (drop) {
        answer_unsaved(app, Unsaved::DontSave);
    } else if (cancel || close_asked) {
        answer_unsaved(app, Unsaved::Cancel);
    }
}

}  // namespace saving

void App::save_form(bool overwrite) {
    Action action(*this);
    auto made = saving::made_profile(form);
    if (!made) {
        form_problems = std::move(made.error());
        error("Not saved: fix the problems listed below.");
        return;
    }
    if (!session.store) {
        error("No profiles folder: choose Local on Storage.");
        return;
    }
    api::ProfileStore& store = *session.store;
    const api::Profile& profile = *made;
    auto found = store.file_for(profile.name);
    if (!found) {
        error(not_saved(found.error()));
        return;
    }
    const api::ProfileId id = std::move(*found);
    const std::optional<api::ProfileId> old_id = shown_id;
    const bool new_file = !old_id || *old_id != id;
    if (new_file) {
        // The store's rule for a file name that is new here: neither the file nor an older ".json" file of
        // that name may exist (the file the form came from never counts).
        auto clash = store.taken(id, old_id);
        if (!clash) {
            error(not_saved(clash.error()));
            return;
        }
        if (*clash) {
            error(not_saved(api::StoreError::exists(**clash)));
            return;
        }
    }

    // Once the file is written the form follows it, even when a later step fails: otherwise the next Save
    // would find its own file and refuse it as taken.
    std::optional<std::string> unfinished;
    // The file the form was filled from must still be as it was then, unless the user chose to write over
    // another program's change.
    std::optional<api::SeenFile> seen;
    if (old_id && !overwrite) seen = api::SeenFile{*old_id, shown_stamp};
    auto written = old_id ? store.save(profile, seen) : store.save_new(profile);
    if (!written && written.error().kind == api::StoreError::Kind::Changed) {
        changed_elsewhere = profile.name;
        return;
    }
    if (!written) {
        if (!new_file || !written_anyway(store, id)) {
            error(not_saved(written.error()));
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
    settle(*this, saved, profile, unfinished, fmt::format("Saved {}.", profile.name));
}

}  // namespace vesk::ui
