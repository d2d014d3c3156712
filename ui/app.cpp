#include "ui/app.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "api/change_log.h"
#include "api/config.h"
#include "api/i18n.h"
#include "api/model_store.h"
#include "api/strings.h"
#include "api/units.h"
#include "build/version.h"
#include "engine/unit_constants.h"
#include "ui/about.h"
#include "ui/import_ui.h"
#include "ui/model_popup_save.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/platform/window.h"
#include "ui/profiles_screen.h"
#include "ui/saving.h"
#include "ui/set_screen.h"
#include "ui/shooting_view.h"
#include "ui/storage_screen.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"
#include "ui/ui_state.h"

namespace vesk::embedded {
extern const std::string_view window_icon_png;
extern const std::string_view logo_png;
}  // namespace vesk::embedded

namespace vesk::ui {

namespace {

constexpr float kMarginX = 18;
constexpr float kMarginY = 12;
constexpr float kSeparatorSpacing = 24;
constexpr float kPopupWidth = 480;
constexpr float kPopupMargin = 18;
constexpr float kPopupRounding = 16;
constexpr float kWaitingWidth = 360;
constexpr float kWaitingHeight = 96;
constexpr float kQuestionWidth = 480;
constexpr std::string_view kWaitingText = "Waiting for the file dialog\u2026";
constexpr std::string_view kFolderWaitText = "Waiting for another program using this folder\u2026";
// How often the folder's lock is looked at again while something waits for it.
constexpr auto kFolderLook = std::chrono::milliseconds(100);

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::span<const unsigned char> bytes_of(std::string_view data) {
    return {reinterpret_cast<const unsigned char*>(data.data()), data.size()};
}

// The system locale's name for messages, as the C library would choose it.
std::string system_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = env(name); value && !value->empty()) return *value;
    }
    return {};
}

// Whole degrees 1 … 360 of a wind direction in radians.
double whole_degrees(double from_rad) {
    double x = std::fmod(from_rad * kDegreesPerRadian, 360.0);
    if (x < 0) x += 360.0;
    if (x < 0.5) return 360;
    return std::round(x);
}

// The look of the window's own boxes over the main view: its background, outlined, with the pop-ups' margin
// and rounding around `content`.
platform::ModalLook box_look(ImVec2 content) {
    platform::ModalLook look;
    look.content_size = content;
    look.fill = theme::colour_vec(theme::Slot::bg);
    look.border = theme::colour_vec(theme::Slot::border);
    look.margin = kPopupMargin;
    look.rounding = kPopupRounding;
    return look;
}

// A box over everything that says what the window waits for, with Cancel; true when Cancel or Escape ends
// the wait. A click beside it does nothing.
bool waiting_box(platform::Context& layer, const char* id, std::string_view english) {
    bool close_asked = false;
    layer.modals.begin(id, box_look(ImVec2(kWaitingWidth, kWaitingHeight)), close_asked);
    theme::label(api::tr(english), theme::kBodySize, theme::colour(theme::Slot::text), true);
    const bool cancel = theme::secondary("Cancel");
    layer.modals.end();
    const auto [min, max] = layer.modals.last_drawn();
    platform::label_window(english, min, max);
    const bool escape = close_asked && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    return cancel || escape;
}

// Over everything while a file dialog is open: the window keeps drawing, but its input waits for the
// dialog. Escape or Cancel ends the dialog; a click beside the box does nothing, since the user may be
// looking for the dialog behind the window.
void waiting_modal(App& app) {
    if (!app.file_dialog) return;
    platform::Context* layer = platform::context();
    if (layer == nullptr) return;
    if (waiting_box(*layer, "##file dialog", kWaitingText)) {
        app.file_dialog->pending.cancel();
        app.file_dialog.reset();
    }
}

// Over everything while something waits for another program to finish writing the folder; Cancel or
// Escape drops what waits.
void folder_wait_modal(App& app) {
    if (!app.folder_wait) return;
    platform::Context* layer = platform::context();
    if (layer == nullptr) return;
    if (waiting_box(*layer, "##folder wait", kFolderWaitText)) {
        app.folder_wait = nullptr;
        app.error("Not saved: another program is still using the profiles folder.");
    }
}

// "Saving 44 / 200 — finishing before closing…" while the program, told to end, lets a worker finish: Stop
// and close stops the work, and the program ends once it has stopped.
void ending_work_modal(App& app) {
    if (!import_ui::working(app.import)) return;
    platform::Context* layer = platform::context();
    if (layer == nullptr) return;
    bool close_asked = false;
    layer->modals.begin("##ending during work", box_look(ImVec2(kQuestionWidth, kWaitingHeight)),
                        close_asked);
    const std::string line =
        app.close_after_work
            ? api::tr_args("{0} \u2014 stopping\u2026", {import_ui::work_line(app.import)})
            : api::tr_args("{0} \u2014 finishing before closing\u2026", {import_ui::work_line(app.import)});
    theme::label(line, theme::kBodySize, theme::colour(theme::Slot::text), true);
    platform::label_item(line);
    const bool stop = !app.close_after_work && theme::primary("Stop and close");
    layer->modals.end();
    if (stop) app.stop_work_and_close();
}

// "Saving 44 / 200 — stop and close?" while closing waits for a worker: Stop and close stops the work and
// closes once it has stopped; Keep working (or Escape) leaves the window open and the work going.
void close_during_work_modal(App& app) {
    if (app.ending) {
        ending_work_modal(app);
        return;
    }
    if (!app.close_during_work) return;
    if (!import_ui::working(app.import)) {
        app.close_during_work = false;
        return;
    }
    platform::Context* layer = platform::context();
    if (layer == nullptr) return;
    bool close_asked = false;
    layer->modals.begin("##close during work", box_look(ImVec2(kQuestionWidth, kWaitingHeight)), close_asked);
    const std::string question =
        api::tr_args("{0} \u2014 stop and close?", {import_ui::work_line(app.import)});
    theme::label(question, theme::kBodySize, theme::colour(theme::Slot::text), true);
    platform::label_item(question);
    bool stop = false;
    bool keep = false;
    theme::pair([&] { keep = theme::secondary("Keep working"); },
                [&] { stop = theme::primary("Stop and close"); });
    layer->modals.end();
    const bool escape = close_asked && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (stop) {
        app.stop_work_and_close();
    } else if (keep || escape) {
        app.close_during_work = false;
    }
}

// Whether the keyboard is in the Shoot pane: the focused control is there, else (nothing focused) the
// pointer is. F1 then explains the Shoot screen rather than the Set screen.
bool in_shoot_pane() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* window = g.NavWindow != nullptr && g.NavId != 0 ? g.NavWindow : g.HoveredWindow;
    return window != nullptr && std::string_view(window->Name).starts_with("##main/##right");
}

// Ctrl+S, Ctrl+Shift+S, Ctrl+N and F1 of the main view; a modal's own keys are its own. None of them
// types into a text field, so they act while one is being edited too (its text is the form's already).
void keyboard_shortcuts(App& app) {
    using namespace platform;
    if (!shortcuts_free()) return;
    if (shortcut(kKeyS, true)) {
        app.save_form();
    } else if (shortcut(kKeyS, true, true)) {
        saving::open_save_as(app.set, app, app);
    } else if (shortcut(kKeyN, true)) {
        saving::open_new_profile(app.set, app, app);
    } else if (shortcut(kKeyF1, false)) {
        if (in_shoot_pane()) {
            app.shoot.truing_help_open = true;
        } else if (app.reticle_editor) {
            app.reticle_editor->help_open = true;
        } else {
            app.set.drag_help_open = true;
        }
    }
}

// The Storage or Profiles pop-up over the main view.
void popup_layer(App& app, platform::Shell& shell) {
    platform::Context* layer = platform::context();
    if (layer == nullptr || (app.popup != Popup::Storage && app.popup != Popup::Profiles)) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const platform::ModalLook look =
        box_look(ImVec2(kPopupWidth, app::popup_content_height(viewport->Size.y)));
    bool close_asked = false;
    const Popup drawn = app.popup;
    layer->modals.begin("##popup", look, close_asked);
    if (drawn == Popup::Storage) {
        storage_screen::show(app.storage, app, app, shell);
    } else {
        profiles_screen::show(app.profiles, app, app, shell);
    }
    layer->modals.end();
    const auto [min, max] = layer->modals.last_drawn();
    platform::label_window(drawn == Popup::Storage ? "Storage pop-up" : "Profiles pop-up", min, max);
    if (close_asked) app.popup = Popup::None;
}

// The Set screen's modals: New profile, Save as, a save that found its file changed, the zero conditions
// and the drag help.
void set_modals_layer(App& app, platform::Shell& shell) {
    saving::new_profile_modal(app.set, app, app, shell);
    saving::save_as_modal(app.set, app, app, shell);
    saving::changed_modal(app.set, app, app, shell);
    set_screen::zero_modal(app.set, app, app, shell);
    set_screen::drag_help_modal(app.set, app, app, shell);
}

void model_layer(App& app, platform::Shell& shell) {
    if (!app.model_draft) {
        app.modal_closed(model_popup::kModalId);
        return;
    }
    const std::string kept = app.modal_error && app.modal_error->modal == model_popup::kModalId
                                 ? app.modal_error->text
                                 : std::string();
    model_popup::carry_out(app.model_draft, app.model_read, app, app,
                           model_popup::show(*app.model_draft, app.model_read, shell, kept));
    if (std::exchange(app.model_read.file_asked, false) && app.model_draft) {
        model_popup::start_read(app.model_draft, app.model_read, app, shell);
    }
}

// The rows of what can be open over the Set and Shoot screens, one for each `Layer`, bottom to top: each lies
// over the rows before it, and a whole-window one hides the main view and the rows under it. Escape and Enter
// belong to the topmost open row alone: the modals' own stack gives them to its topmost modal, and a
// whole-window view is told whether they are its own. Escape closes the row (Cancel for a question); Enter
// presses its focused control. Adding a pop-up is its state in `App`, a `Layer` and a row here.
struct LayerRow {
    Layer layer;
    bool whole_window;
    bool (*open)(const App&);
    /// Draws the row when it is open (it checks); `keys` when it is the topmost open row.
    void (*draw)(App&, platform::Shell&, bool keys);
};

constexpr std::array<LayerRow, kLayerCount> kLayers{{
    // The Storage or Profiles pop-up; Escape or a click beside it closes it.
    {Layer::Popup, false,
     [](const App& a) { return a.popup == Popup::Storage || a.popup == Popup::Profiles; },
     [](App& a, platform::Shell& shell, bool) { popup_layer(a, shell); }},
    // The Set screen's modals, each closed by Escape as its Cancel.
    {Layer::SetModals, false,
     [](const App& a) {
         return a.set.new_profile_name || a.set.save_as_name || a.set.changed_elsewhere ||
                a.set.zero_fields || a.set.drag_help_open;
     },
     [](App& a, platform::Shell& shell, bool) { set_modals_layer(a, shell); }},
    // The bullet-model pop-up; Escape is its Cancel.
    {Layer::Model, false, [](const App& a) { return a.model_draft.has_value(); },
     [](App& a, platform::Shell& shell, bool) { model_layer(a, shell); }},
    // About; Escape closes it.
    {Layer::About, false, [](const App& a) { return a.about_open; },
     [](App& a, platform::Shell& shell, bool) { about::show(a.about_open, shell); }},
    // The Shooting View over the whole window; Escape closes it.
    {Layer::ShootingView, true, [](const App& a) { return a.shoot.view.has_value(); },
     [](App& a, platform::Shell& shell, bool keys) { shooting_view::show(a.shoot, a, shell, keys); }},
    // The dope card over the whole window; Escape closes it.
    {Layer::DopeCard, true, [](const App& a) { return a.dope.has_value(); },
     [](App& a, platform::Shell& shell, bool keys) { dope_view::show(a.dope, shell, keys); }},
    // "Save changes to {}?" over everything; Escape is its Cancel.
    {Layer::Unsaved, false, [](const App& a) { return static_cast<bool>(a.after_unsaved); },
     [](App& a, platform::Shell& shell, bool) { saving::unsaved_modal(a.after_unsaved, a, a, shell); }},
    // A file dialog being waited for; Escape ends it.
    {Layer::FileDialog, false, [](const App& a) { return a.file_dialog.has_value(); },
     [](App& a, platform::Shell&, bool) { waiting_modal(a); }},
    // A Save waiting for another program using the folder; Escape is its Cancel.
    {Layer::FolderWait, false, [](const App& a) { return static_cast<bool>(a.folder_wait); },
     [](App& a, platform::Shell&, bool) { folder_wait_modal(a); }},
    // "… — stop and close?" while a worker saves, reads or writes profiles; Escape keeps working.
    {Layer::CloseDuringWork, false,
     [](const App& a) { return a.close_during_work || (a.ending && import_ui::working(a.import)); },
     [](App& a, platform::Shell&, bool) { close_during_work_modal(a); }},
}};

constexpr bool rows_in_layer_order() {
    for (std::size_t i = 0; i < kLayers.size(); ++i) {
        if (static_cast<std::size_t>(kLayers[i].layer) != i) return false;
    }
    return true;
}
static_assert(rows_in_layer_order(), "kLayers holds one row for each Layer, in the Layer's order");

const LayerRow& row_of(Layer layer) {
    return kLayers[static_cast<std::size_t>(layer)];
}

}  // namespace

std::string_view label(SetTab tab) {
    switch (tab) {
        case SetTab::Rifle:
            return "Rifle";
        case SetTab::Bullet:
            return "Bullet";
        case SetTab::Conditions:
            return "Conditions";
    }
    return "Rifle";
}

namespace app {

std::string status_lines(std::string_view text, float width) {
    return theme::broken_at_blanks(text, std::max(width, 1.0f), [](std::string_view line) {
        return ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
    });
}

std::string fitted_status(std::string_view text, float width, int lines) {
    const float room = ImGui::GetFontSize() * static_cast<float>(lines) + 0.5f;
    const auto height = [width](std::string_view shown) {
        const std::string broken = status_lines(shown, width);
        return ImGui::CalcTextSize(broken.data(), broken.data() + broken.size()).y;
    };
    return theme::cut_to_fit(text, room, height);
}

}  // namespace app

void status_line(const Workspace& app) {
    if (!app.status) return;
    std::string shown;
    {
        // The hover text below is drawn in the usual font.
        theme::StyleGuard style;
        style.font(theme::sans(theme::kSmallSize))
            .colour(ImGuiCol_Text,
                    theme::colour_vec(app.status_is_error ? theme::Slot::danger : theme::Slot::accent));
        // A long message (a store error with a path, a long language) is cut rather than pushing what
        // follows, Save among it, out of the pane; the whole text shows on hover.
        const float width = ImGui::GetContentRegionAvail().x;
        shown = app::fitted_status(*app.status, width, app::kStatusLines);
        // Broken at blanks only: the toolkit's wrapping would cut a number after its decimal point.
        const std::string broken = app::status_lines(shown, width);
        if (shown == *app.status) {
            ImGui::TextUnformatted(broken.c_str());
        } else {
            ImGuiWindow* window = ImGui::GetCurrentWindow();
            ImVec2 size = ImGui::CalcTextSize(broken.c_str());
            size.x = std::min(size.x, std::max(width, 1.0f));
            const ImVec2 at = window->DC.CursorPos;
            const ImRect box(at, ImVec2(at.x + size.x, at.y + size.y));
            const ImGuiID id = window->GetID("##status");
            ImGui::ItemSize(size);
            if (ImGui::ItemAdd(box, id, nullptr, ImGuiItemFlags_NoNav)) {
                (void)ImGui::ItemHoverable(box, id);
                ImGui::RenderText(at, broken.c_str());
            }
        }
    }
    platform::label_item("status");
    if (shown != *app.status) theme::hover_text(*app.status);
}

float status_height(const Workspace& app, float width) {
    if (!app.status) return 0;
    theme::StyleGuard style;
    style.font(theme::sans(theme::kSmallSize));
    const std::string shown = app::fitted_status(*app.status, width, app::kStatusLines);
    return ImGui::CalcTextSize(shown.c_str(), nullptr, false, std::max(width, 1.0f)).y;
}

void modal_error_line(const Workspace& app, std::string_view modal) {
    if (!app.modal_error || app.modal_error->modal != modal) return;
    const std::string line = app.modal_error->text;
    theme::label(line, theme::kSmallSize, theme::colour(theme::Slot::danger), true);
    platform::label_item("modal error");
}

void App::in_modal(std::string_view modal, const std::function<void()>& act) {
    modal_error.reset();
    const std::uint64_t before = errors_;
    act();
    if (errors_ != before && status_is_error && status) modal_error = ModalError{std::string(modal), *status};
}

void App::modal_closed(std::string_view modal) {
    if (modal_error && modal_error->modal == modal) modal_error.reset();
}

App::App(Session opened) : Workspace(std::move(opened)) {}

// A worker still reading stops before its next file; the window goes once it has. The import section's
// workers are given up (a save stops before its next profile) and waited for too, so none outlives what it
// reads.
App::~App() {
    if (listing_read) listing_read->stop_and_join();
    for (auto& retired : retired_listings_) retired.stop_and_join();
    if (import.review_save) import.review_save->job.shared->stop = true;
    import = ImportSection{};
    import_ui::wait_for_workers();
}

api::DisplayUnits App::current_units() const {
    return units ? *units : session.config.display;
}

bool App::begin_action() {
    const bool outer = action_error_;
    ++action_depth_;
    action_error_ = false;
    return outer;
}

void App::end_action(bool outer_error) {
    --action_depth_;
    action_error_ = action_depth_ > 0 && (outer_error || action_error_);
}

bool App::action_failed() const {
    return action_error_;
}

void App::open_dope(DopeView view) {
    dope = std::move(view);
}

void App::open_reticles() {
    reload_reticles();
    reticle_editor.emplace();
}

void App::edit_model(std::string_view name) {
    if (const api::BulletModel* model = models.get(name)) {
        model_draft = api::ModelDraft::from_model(*model, form.units);
    }
}

void App::save_form(bool overwrite) {
    when_folder_free([this, overwrite] { saving::save_form(set, *this, *this, overwrite); });
}

void App::when_folder_free(std::function<void()> act) {
    if (folder_wait) return;  // one wait at a time; its modal takes the input meanwhile
    if (session.store) {
        auto held = session.store->lock_writers();
        if (!held && held.error().kind == api::StoreError::Kind::Busy) {
            folder_wait = std::move(act);
            return;
        }
    }
    // Held (or failed otherwise, which the act reports itself) for the act's own takes of the lock.
    act();
}

void App::take_folder() {
    if (!folder_wait) return;
    if (!session.store) {
        folder_wait = nullptr;
        return;
    }
    auto held = session.store->lock_writers();
    if (!held && held.error().kind == api::StoreError::Kind::Busy) return;
    const std::function<void()> act = std::exchange(folder_wait, nullptr);
    act();
}

void App::open_popup(Popup shown) {
    popup = shown;
}

void App::open_about() {
    about_open = true;
}

void App::open_new_profile() {
    saving::open_new_profile(set, *this, *this);
}

void App::import_section(platform::Shell& shell) {
    import_ui::show(import, *this, *this, shell);
}

void App::import_zip(platform::Shell& shell) {
    import_ui::start_zip(import, *this, *this, shell);
}

void App::export_zip(platform::Shell& shell) {
    import_ui::export_zip(import, *this, *this, shell);
}

bool App::zip_progress() {
    if (import.zip_read) {
        import_ui::zip_progress(import, *this, *this);
    } else if (import.zip_write || import.export_waiting) {
        import_ui::zip_write_progress(import, *this, *this);
    } else {
        return false;
    }
    return true;
}

void App::info(std::string_view english) {
    if (action_depth_ > 0 && action_error_) return;
    status = api::tr(english);
    status_is_error = false;
}

void App::error(std::string_view english) {
    status = api::tr(english);
    status_is_error = true;
    ++errors_;
    if (action_depth_ > 0) action_error_ = true;
}

void App::reload_reticles() {
    reticles.clear();
    if (!session.store) return;
    if (auto listed = api::list_reticles(*session.store)) reticles = std::move(*listed);
}

void App::report_unusable_reticle() {
    if (!form.reticle || (status && status_is_error)) return;
    const auto entry = std::find_if(reticles.begin(), reticles.end(),
                                    [&](const api::ReticleEntry& e) { return e.file == *form.reticle; });
    if (entry == reticles.end() || entry->reticle) return;
    error(fmt::format("The reticle {} can't be drawn, so the {} is shown: {}", entry->file,
                      form.scope_units == api::AngleUnit::moa ? "MOA grid" : "MIL grid",
                      entry->reticle.error()));
}

void App::reload() {
    reload_reticles();
    if (!session.store) {
        if (listing_read) retired_listings_.push_back(*std::exchange(listing_read, std::nullopt));
        listing_cache.reset();
        in_use_waits = false;
        listing = {};
        in_use.reset();
        selected.clear();
        units.reset();
        return;
    }
    api::ProfileStore& store = *session.store;

    if (auto read = api::read_models(store); !read) {
        models = {};
        models_unreadable = true;
        error(fmt::format("Can't read the bullet model library: {}", read.error().message()));
    } else {
        models = std::move(read->library);
        models_unreadable = false;
        if (!read->problems.empty()) {
            const auto& first = read->problems.front();
            const std::string more = read->problems.size() > 1
                                         ? fmt::format(" (and {} more)", read->problems.size() - 1)
                                         : std::string();
            error(fmt::format("Model file {} can't be read: {}{}", first.file, first.text, more));
        }
    }

    read_listing(store);

    auto active = store.active();
    in_use = active ? *active : std::nullopt;

    selected.clear();
    if (auto ticked = store.selected()) {
        for (const auto& name : *ticked) selected.emplace_back(name);
    }
    if (!listing_read && listing.profiles.empty()) {
        in_use.reset();
        selected.clear();
    }

    if (auto folder_units = store.units(); !folder_units) {
        units.reset();
    } else if (*folder_units) {
        units = **folder_units;
    } else {
        [[maybe_unused]] auto ignored = store.set_units(session.config.display);
        units = session.config.display;
    }
    // A listing that was still being read when the profile in use was asked for has been replaced by this
    // one, which is already here.
    if (!listing_read && std::exchange(in_use_waits, false) && !form_changed()) load_in_use();
}

void App::read_listing(api::ProfileStore& store) {
    // A listing still being read misses what changed since it started: the new one replaces it.
    if (listing_read) retired_listings_.push_back(*std::exchange(listing_read, std::nullopt));
    auto* local = api::local_folder_store(store);
    if (local == nullptr) {
        listing_cache.reset();
        take_listed(store.list());
        return;
    }
    const std::filesystem::path& folder = local->folder();
    if (!listing_cache || listing_cache->folder() != folder) {
        // The old listing may belong to another folder: showing it while this one is read would let Save
        // overwrite a file of the same name here.
        listing = {};
        listing_cache = std::make_shared<api::ListingCache>(folder);
    }
    // Only the first few names are read here: a folder holding more profiles than are read at once is
    // listed on the worker too, so that the names of thousands of files don't hold a frame either.
    const std::size_t at_once = listing_read::tuning().read_at_once;
    auto files = api::profile_files_in(folder, at_once);
    if (files && files->names.size() > at_once) {
        listing_read = listing_read::start(folder, listing_cache, wake, units.value_or(form.units));
        if (listing_read) return;
        files = api::profile_files_in(folder);
    }
    if (!files) {
        take_listed(std::unexpected(files.error()));
        return;
    }
    take_listed(api::read_profile_files(folder, std::move(*files), listing_cache.get(), {},
                                        units.value_or(form.units)));
}

void App::take_listed(api::StoreResult<api::ProfileListing> listed) {
    if (!listed) {
        // The old listing may belong to another store: showing it would let Save overwrite a file of the
        // same name here.
        listing = {};
        error(fmt::format("Can't read the profiles folder: {}", listed.error().message()));
        return;
    }
    for (auto& entry : listed->profiles) models.apply(entry.profile.bullet.drag_model);
    listing = std::move(*listed);
}

void App::take_listing() {
    std::erase_if(retired_listings_, [](const ListingRead& retired) { return retired.ready(); });
    if (!listing_read || !listing_read->ready()) return;
    auto listed = listing_read->take();
    listing_read.reset();
    if (listed) {
        take_listed(std::move(*listed));
    } else {
        take_listed(std::unexpected(api::StoreError::io("the reading stopped unexpectedly")));
    }
    if (listing.profiles.empty()) {
        in_use.reset();
        selected.clear();
    }
    // Edits typed meanwhile on the blank form stay.
    if (std::exchange(in_use_waits, false) && !form_changed()) load_in_use();
}

bool App::show_stored(const api::ProfileId& id) {
    if (!session.store) return false;
    // Taken before the read, as a listing takes it.
    const std::optional<api::FileStamp> stamp = session.store->stamp_of(id);
    auto stored = session.store->load(id);
    if (!stored) return false;
    models.apply(stored->bullet.drag_model);
    show_profile(id, *stored);
    shown_stamp = stamp;
    return true;
}

void App::load_in_use() {
    if (listing_read) {
        // The profile in use is read alone, so it can be used while the others are still being read; the
        // first listed profile stands in for a missing one once the listing is there.
        in_use_waits = !(in_use && show_stored(*in_use));
        return;
    }
    in_use_waits = false;
    if (const api::ListedProfile* profile = listing.in_use(in_use)) {
        const api::ListedProfile copy = *profile;
        show_profile(copy.id, copy.profile);
        return;
    }
    api::ProfileForm blank = api::ProfileForm::blank("");
    blank.switch_display(current_units());
    take_form(std::move(blank));
    shown_id.reset();
}

bool App::form_changed() const {
    return !form.same_values(saved_form);
}

void App::take_form(api::ProfileForm next) {
    form = std::move(next);
    saved_form = form;
}

void App::leave_form(std::function<void()> then) {
    if (!form_changed()) {
        then();
        return;
    }
    after_unsaved = std::move(then);
}

bool App::may_close(platform::Shell& shell) {
    if (closing) return true;
    if (import_ui::working(import)) {
        // Asked again while the question is open (a second close, another quit signal): stop and close.
        if (close_during_work) stop_work_and_close();
        close_during_work = !close_after_work;
        return false;
    }
    if (!form_changed()) return true;
    leave_form([this, &shell] {
        closing = true;
        shell.close_window();
    });
    return false;
}

bool App::may_end(platform::Shell& shell, bool again) {
    (void)shell;
    ending = true;
    // A review being read is lost with the window anyway; a save or an export is the user's work.
    if (import.zip_read) import_ui::cancel_zip(import, *this, *this);
    import.file_read.reset();
    if (!import_ui::working(import)) return true;
    if (again && !close_after_work) stop_work_and_close();
    return false;
}

void App::keep_unsaved() {
    if (!form_changed()) return;
    // The edits go with the version of the file they were made on, and the form as it was read from it,
    // written in the same units: the kept file keeps texts alone, and the texts of a field the user never
    // touched are then the same in both.
    api::ProfileForm read = saved_form;
    read.switch_display(form.units);
    const recovery::Kept kept{shown_id, form, shown_id ? shown_stamp : std::nullopt, std::move(read)};
    // Nothing can be shown any more: a failure leaves the edits where a question would have.
    if (auto written = recovery::keep(session.app_folder, kept, kept_file)) kept_file = *written;
}

void App::restore_unsaved(recovery::Kept kept, std::size_t waiting) {
    in_use_waits = false;
    std::string said = "Your unsaved edits were kept when the program was ended. Save keeps them for good.";
    // The profile the edits were made on, as its file is now; whether that file changed since.
    std::optional<api::Profile> now;
    bool changed = false;
    if (kept.id && session.store) {
        const std::optional<api::FileStamp> stamp = session.store->stamp_of(*kept.id);
        if (auto stored = session.store->load(*kept.id)) {
            models.apply(stored->bullet.drag_model);
            show_profile(*kept.id, *stored);
            shown_stamp = stamp;
            // Without a stamp to go by (a store that keeps none, a file of the earlier version), the values
            // the form was read as tell.
            changed = kept.stamp ? kept.stamp != stamp : !recovery::same_as_read(kept, *stored);
            now = std::move(*stored);
        } else if (kept.read) {
            // Renamed since: the one profile that holds the values the edits were made on, but for its name.
            if (auto at = recovery::renamed_to(*kept.read, listing.profiles)) {
                const api::ListedProfile found = listing.profiles[*at];
                show_profile(found.id, found.profile);
                said = fmt::format("{} was renamed {} since your edits were kept: they are on it now.",
                                   kept.read->name, found.profile.name);
                changed = true;
                now = found.profile;
            }
        }
        if (!now) {
            said = fmt::format("{} is no longer in this folder: your kept edits are on Set as a new profile.",
                               kept.read ? kept.read->name : kept.id->text());
        }
    }
    if (now) {
        const api::ProfileForm current = form;
        // What the user never changed stays as the file has it now.
        form = recovery::with_edits(kept, current);
        if (changed) {
            // The edits stay edits of the version they were made on: the question comes now, and a Save asks
            // it again until answered, as for a change made while the program runs.
            set.kept_edits = recovery::edit_lines(kept, current);
            set.changed_elsewhere = saved_form.name;
            shown_stamp = kept.stamp;
        }
    } else {
        api::ProfileForm blank = api::ProfileForm::blank("");
        blank.switch_display(kept.form.units);
        take_form(std::move(blank));
        shown_id.reset();
        form = std::move(kept.form);
    }
    if (waiting > 0) {
        said = fmt::format("{} Edits kept by {} more {} come back at the next start.", api::tr(said), waiting,
                           waiting == 1 ? "window" : "windows");
    }
    info(said);
}

void App::stop_work_and_close() {
    close_during_work = false;
    close_after_work = true;
    import_ui::stop_for_close(import, *this, *this);
}

void App::close_once_stopped(platform::Shell& shell) {
    if (!close_after_work || import_ui::working(import)) return;
    close_after_work = false;
    // The window goes: what the stopped work left undone stays told where it can still be read.
    if (status) std::fprintf(stderr, "%s\n", status->c_str());
    // Told to end, the program ends at its next look (`may_end`) without asking anything more.
    if (!ending) shell.close_window();
}

void App::show_profile(const api::ProfileId& id, const api::Profile& profile) {
    take_form(api::ProfileForm::from_profile_in(profile, current_units()));
    shown_id = id;
    shown_stamp.reset();
    for (const auto& entry : listing.profiles) {
        if (entry.id == id) shown_stamp = entry.stamp;
    }
    // A stored profile with a value Save would refuse (saved before the ranges were checked, or written by
    // hand) opens as it is, with the problems listed.
    form_problems = form.save_problems();

    ShootState next;
    next.dial_mode = shoot.dial_mode;
    next.view = shoot.view;
    const double distance = profile.conditions.target_distance_m;
    next.distance_m = distance > 0 ? std::clamp(distance, 22.86, 2286.0) : 0;
    if (!profile.conditions.wind.empty()) {
        next.wind_speed_mps = profile.conditions.wind.front().speed_mps;
        next.wind_from_deg = whole_degrees(profile.conditions.wind.front().from_rad);
    } else {
        next.wind_speed_mps = 0;
        next.wind_from_deg = 90;
    }
    next.moa = profile.scope.units == api::AngleUnit::moa;
    shoot = std::move(next);
}

bool App::use_profile(const api::ProfileId& id) {
    Action action(*this);
    if (session.store) {
        if (auto stored = session.store->set_active(id); !stored) {
            error(fmt::format("Couldn't remember the profile in use: {}", stored.error().message()));
        }
    }
    reload();
    if (listing_read) {
        (void)show_stored(id);
        return !action.failed();
    }
    for (const auto& entry : listing.profiles) {
        if (entry.id == id) {
            const api::ListedProfile copy = entry;
            show_profile(copy.id, copy.profile);
            break;
        }
    }
    return !action.failed();
}

bool App::shown_file_as_read() {
    return session.store && shown_id && session.store->stamp_of(*shown_id) == shown_stamp;
}

void App::adopt_shown_file() {
    if (session.store && shown_id) shown_stamp = session.store->stamp_of(*shown_id);
}

void App::set_selected(const std::vector<api::ProfileId>& ids) {
    if (session.store) {
        if (auto stored = session.store->set_selected(ids); !stored) {
            error(fmt::format("Couldn't save the ticked profiles: {}", stored.error().message()));
            return;
        }
    }
    selected = ids;
}

void App::remember_units(const api::DisplayUnits& next) {
    Action action(*this);
    if (session.store) {
        if (auto stored = session.store->set_units(next); !stored) {
            error(fmt::format("Units not saved in the folder: {}", stored.error().message()));
        }
        units = next;
    } else {
        units.reset();
    }
    if (auto saved = api::config::save_display_units(session.config_path, next); !saved) {
        error(fmt::format("Units not remembered: {}", saved.error().text()));
    } else {
        session.config.display = saved->display;
    }
}

void App::set_zero_conditions() {
    if (!set.zero_fields) return;
    Action action(*this);
    const api::ZeroFields fields = *set.zero_fields;
    const auto joined = [](const api::Problems& problems) {
        return fmt::format("Zero conditions not set: {}", fmt::join(problems, "; "));
    };
    const api::ListedProfile* listed = nullptr;
    if (shown_id) {
        for (const auto& entry : listing.profiles) {
            if (entry.id == *shown_id) listed = &entry;
        }
    }
    if (listed != nullptr) {
        if (!session.store) {
            error("No profiles folder: choose one on Storage.");
            return;
        }
        // Another program's change since the form was filled is kept by this save, but the form doesn't
        // show it: the next Save of the form must still ask before writing over it.
        const bool as_read = shown_file_as_read();
        // The stored file, not the listing's copy: it may have been edited in a spreadsheet meanwhile.
        auto stored = session.store->load(listed->id);
        if (!stored) {
            error(fmt::format("Zero conditions not saved: {}", stored.error().message()));
            return;
        }
        models.apply(stored->bullet.drag_model);
        auto changed = fields.apply(*stored);
        if (!changed) {
            set.zero_problems = changed.error();
            error(joined(changed.error()));
            return;
        }
        if (auto saved = session.store->save(*changed); !saved) {
            error(fmt::format("Zero conditions not saved: {}", saved.error().message()));
            return;
        }
        const std::string name = changed->name;
        form.set_zero_fields(fields);
        saved_form.set_zero_fields(fields);
        set.zero_fields.reset();
        set.zero_problems.clear();
        reload();
        if (as_read) adopt_shown_file();
        info(fmt::format("Zero conditions saved to {}.", name));
        return;
    }
    if (auto checked = fields.to_atmosphere(); !checked) {
        set.zero_problems = checked.error();
        error(joined(checked.error()));
        return;
    }
    form.set_zero_fields(fields);
    set.zero_fields.reset();
    set.zero_problems.clear();
    info("Zero conditions set. Save the new profile to keep them.");
}

void App::set_look(platform::Shell& shell, std::optional<std::string_view> theme_key,
                   std::optional<std::string_view> language_code) {
    if (theme_key) theme::set_theme(*theme_key);
    if (language_code) api::set_language(*language_code);
    auto saved = api::config::save_look(session.config_path, theme::current().key, api::language());
    if (!saved) {
        error(fmt::format("The theme and language weren't saved: {}", saved.error().text()));
    } else {
        session.config.look = saved->look;
    }
    shell.request_repaint();
}

void App::pick_model(std::string_view name) {
    const api::BulletModel* model = models.get(name);
    if (model == nullptr) return;
    form.drag_choice = api::DragChoice::Custom;
    form.custom_model = model->name;
    form.custom_points.clear();
    for (const auto& point : model->curve) form.custom_points.emplace_back(point.mach, point.cd);
}

void App::open_new_model() {
    const api::DisplayUnits& display = form.units;
    std::optional<double> weight_kg;
    if (auto weight = api::parse(form.weight)) weight_kg = api::to_si(display.weight, *weight);
    model_draft = api::ModelDraft::blank(display, weight_kg, form.diameter_m());
    model_read = ModelRead{};
}

void App::open_duplicate_model(std::string_view name) {
    const api::BulletModel* model = models.get(name);
    if (model == nullptr) return;
    api::ModelDraft draft = api::ModelDraft::from_model(*model, form.units);
    draft.name_text = models.copy_name(model->name);
    draft.editing_name.reset();
    model_draft = std::move(draft);
}

void App::ask_file(platform::Shell& shell, const platform::DialogRequest& request, DialogThen then) {
    if (file_dialog) return;
    platform::PendingDialog pending = shell.file_dialogs().show(request, {shell.x11_window()}, shell.waker());
    if (auto answer = pending.take()) {
        then(shell, std::move(*answer));
        return;
    }
    file_dialog = WaitingDialog{std::move(pending), std::move(then)};
    shell.request_repaint();
}

void App::logic(platform::Shell& shell) {
    about::tell_link_failures(*this, shell);
    take_listing();
    // The reading line moves on without the worker waking the window for every file.
    if (listing_read) shell.request_repaint_after(std::chrono::milliseconds(100));
    storage_screen::poll_sign_in(storage, *this, *this, shell);
    import_ui::take_zip(import, *this, *this, shell);
    import_ui::take_file(import, *this, *this, shell);
    import_ui::take_save(import, *this, *this, shell);
    import_ui::take_zip_write(import, *this, *this, shell);
    take_folder();
    if (folder_wait) shell.request_repaint_after(kFolderLook);
    close_once_stopped(shell);
    if (file_dialog) {
        if (auto answer = file_dialog->pending.take()) {
            const DialogThen then = std::move(file_dialog->then);
            file_dialog.reset();
            then(shell, std::move(*answer));
            shell.request_repaint();
        }
    }
}

bool App::is_open(Layer layer) const {
    return row_of(layer).open(*this);
}

std::optional<Layer> App::top_layer() const {
    for (auto row = kLayers.rbegin(); row != kLayers.rend(); ++row) {
        if (row->open(*this)) return row->layer;
    }
    return std::nullopt;
}

std::optional<Layer> App::covering_layer() const {
    for (auto row = kLayers.rbegin(); row != kLayers.rend(); ++row) {
        if (row->whole_window && row->open(*this)) return row->layer;
    }
    return std::nullopt;
}

void App::ui(platform::Shell& shell) {
    // Both as the frame starts: what a row opens while this frame is drawn takes the keys from the next.
    const std::optional<Layer> top = top_layer();
    const std::optional<Layer> cover = covering_layer();
    if (cover) {
        (void)shell.take_settings_shortcut();
    } else {
        if (shell.take_settings_shortcut()) popup = Popup::Storage;
        keyboard_shortcuts(*this);
        main_view(shell);
    }
    for (const LayerRow& row : kLayers) {
        if (cover && row.layer < *cover) continue;
        // A whole-window row opened while this frame was drawn shows from the next frame.
        if (row.whole_window && row.layer != cover) continue;
        row.draw(*this, shell, row.layer == top);
    }
}

void App::main_view(platform::Shell& shell) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    {
        // The look of the main window itself, not of what is drawn in it.
        theme::StyleGuard frame;
        frame.var(ImGuiStyleVar_WindowPadding, ImVec2(kMarginX, kMarginY))
            .var(ImGuiStyleVar_WindowBorderSize, 0)
            .var(ImGuiStyleVar_WindowRounding, 0)
            .colour(ImGuiCol_WindowBg, theme::colour_vec(theme::Slot::bg));
        ImGui::Begin("##main", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                         ImGuiWindowFlags_NoScrollWithMouse);
    }
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const float left = app::left_column_width(available.x);
    const float height = std::max(available.y, 1.0f);

    ImGui::BeginChild("##left", ImVec2(left, height), false, ImGuiWindowFlags_None);
    if (reticle_editor) {
        reticle_screen::show(reticle_editor, *this, *this, shell);
    } else {
        set_screen::show(set, *this, *this, shell);
    }
    ImGui::EndChild();
    platform::label_item("left column");

    ImGui::SameLine(0, 0);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line_x = std::floor(at.x + kSeparatorSpacing / 2) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(line_x, at.y), ImVec2(line_x, at.y + height),
                                        theme::colour(theme::Slot::border));
    ImGui::Dummy(ImVec2(kSeparatorSpacing, height));
    ImGui::SameLine(0, 0);

    const float right = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::BeginChild("##right", ImVec2(right, height), false, ImGuiWindowFlags_None);
    shoot_screen::show(shoot, *this, *this, shell);
    ImGui::EndChild();
    platform::label_item("right column");
    ImGui::End();
}

namespace app {

std::string device_label(const std::optional<std::string>& computer_name,
                         const std::optional<std::string>& host_name) {
    const std::optional<std::string>& name = computer_name ? computer_name : host_name;
    if (name && !name->empty()) return fmt::format("{} desktop ({})", "Linux", *name);
    return fmt::format("{} desktop", "Linux");
}

CommandLine read_command_line(std::span<const std::string> args) {
    CommandLine line;
    bool screen_seen = false;
    bool import_seen = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const bool has_next = i + 1 < args.size();
        if (args[i] == "--screen" && !screen_seen) {
            screen_seen = true;
            if (!has_next) continue;
            const std::string& word = args[i + 1];
            line.popup = word == "shoot"      ? Popup::Shoot
                         : word == "storage"  ? Popup::Storage
                         : word == "profiles" ? Popup::Profiles
                                              : Popup::None;
        } else if (args[i] == "--import" && !import_seen) {
            import_seen = true;
            if (has_next) line.import_file = args[i + 1];
        }
    }
    // --import decides the pop-up whatever --screen said.
    if (line.import_file) line.popup = Popup::Profiles;
    return line;
}

std::expected<Asked, std::string> read_request(std::span<const std::string> args) {
    // What `read_command_line` takes: every "--screen" and "--import" with the argument after it, where
    // each option is looked for on its own, so "--screen --import a.xlsx" imports a.xlsx. Whatever it takes
    // is never refused, nor read as help or the version.
    std::vector<bool> taken(args.size(), false);
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--screen" && args[i] != "--import") continue;
        taken[i] = true;
        if (i + 1 < args.size()) taken[i + 1] = true;
    }
    Asked asked = Asked::Run;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (taken[i]) {
            continue;
        } else if (arg == "--help" || arg == "-h") {
            if (asked == Asked::Run) asked = Asked::Help;
        } else if (arg == "--version") {
            if (asked == Asked::Run) asked = Asked::Version;
        } else if (arg.starts_with("-")) {
            return std::unexpected(fmt::format("unknown option: {}", arg));
        } else {
            return std::unexpected(fmt::format("unexpected argument: {}", arg));
        }
    }
    return asked;
}

std::string help_text() {
    return "Usage: vesk-ballistic [--screen shoot|storage|profiles] [--import FILE]\n"
           "   or: vesk-ballistic --help | --version\n"
           "\n"
           "VeskBallistic, a ballistics calculator: keep rifle-and-load profiles and get the firing\n"
           "solution for a target (clicks to dial, holds on the reticle, a dope card and truing).\n"
           "This is the window program; vesk-ballistic-cli lists the same profiles in a console.\n"
           "\n"
           "Options:\n"
           "  --screen NAME   open with the Shoot, Storage or Profiles pop-up (shoot, storage, profiles)\n"
           "  --import FILE   import a profile file, or convert another file to one\n"
           "  -h, --help      show this text and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "Environment:\n" +
           std::string(app_dir::kHomeHelp) +
           "  VESK_RENDERER        vulkan or gles: draw with that renderer only (default: Vulkan, then\n"
           "                       OpenGL ES when Vulkan can't be used)\n";
}

std::string version_text() {
    return fmt::format("VeskBallistic {}\n", build::kVersion);
}

Session fallback_session(const app_dir::Found& found, std::string note) {
    Session session;
    session.app_folder = found.folder;
    session.app_folder_reason = std::string(found.reason);
    session.config_path = found.folder / api::kSettingsFileName;
    session.config = api::AppConfig{};
    session.config.storage = api::StorageConfig::defaults();
    session.config.display = api::DisplayUnits{};
    session.location = api::LocalLocation{found.folder / "profiles"};
    session.config_created = false;
    session.notes.push_back(std::move(note));
    return session;
}

Session open_session() {
    return open_session(app_dir::find());
}

Session open_session(const app_dir::Found& found) {
    auto opened = Session::open_in(found);
    if (opened) return std::move(*opened);
    return fallback_session(found, opened.error());
}

std::unique_ptr<App> create(Session session, std::span<const std::string> args, platform::Shell& shell) {
    auto made = std::make_unique<App>(std::move(session));
    App& app = *made;
    app.wake = shell.waker();
    api::ProfileForm blank = api::ProfileForm::blank("");
    blank.switch_display(app.session.config.display);
    app.take_form(std::move(blank));
    if (!app.session.notes.empty()) {
        app.status = app.session.notes.front();
        app.status_is_error = false;
    }
    app.set.profile_folded = ui_state::profile_folded(app.session.app_folder);
    app.storage.card = app.session.config.storage.location;
    app.reload();
    app.load_in_use();
    recovery::Taken kept = recovery::take(app.session.app_folder);
    if (kept.kept) app.restore_unsaved(std::move(*kept.kept), kept.waiting);
    if (kept.unreadable) app.error(*kept.unreadable);
    app.report_unusable_reticle();

    const CommandLine line = read_command_line(args);
    if (line.popup) app.popup = *line.popup;
    if (line.import_file) import_ui::start_file(app.import, app, app, *line.import_file, app.wake);

    theme::set_theme(app.session.config.look.theme.value_or("ballistic"));
    const std::string language = app.session.config.look.language.value_or(system_locale());
    api::set_language(api::for_locale(language).code);
    return made;
}

float left_column_width(float available) {
    return std::clamp(available * 0.36f, 380.0f, 460.0f);
}

float popup_content_height(float window_content_height) {
    return std::max(window_content_height - 80.0f, 400.0f);
}

std::expected<void, std::string> run(std::span<const std::string> args) {
    api::change_log::set_device(device_label(env("COMPUTERNAME"), env("HOSTNAME")));
    // The drawing thread never waits for another program's writer lock: what needs it waits for it between
    // frames (`when_folder_free`), or fails at once with the folder named.
    const api::LockWaitScope never_wait(
        [](const std::filesystem::path&, std::chrono::milliseconds) { return false; });

    platform::WindowOptions options;
    options.title = std::string(kTitle);
    options.app_id = std::string(kAppId);
    options.width_pt = kWidthPt;
    options.height_pt = kHeightPt;
    options.min_width_pt = kMinWidthPt;
    options.min_height_pt = kMinHeightPt;
    options.icon_png = bytes_of(embedded::window_icon_png);
    options.handwriting_ttf = dope_view::handwriting_font();
    options.glyph_ranges = theme::glyph_ranges();

    const std::vector<std::string> arguments(args.begin(), args.end());
    return platform::run_window(
        options, [arguments](platform::Shell& shell) -> std::unique_ptr<platform::Application> {
            if (platform::Context* layer = platform::context()) {
                if (auto logo = platform::decode_png(bytes_of(embedded::logo_png))) {
                    // The maker's logo is the product's own picture until the maker provides one.
                    layer->images.add(std::string(about::kMakerLogoAddress), *logo);
                    layer->images.add(std::string(theme::kLogoAddress), std::move(*logo));
                }
            }
            dope_view::install_font(shell);
            theme::apply();
            return create(open_session(), arguments, shell);
        });
}

}  // namespace app
}  // namespace vesk::ui
