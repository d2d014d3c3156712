#include "ui/shoot_screen.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "api/dope.h"
#include "api/i18n.h"
#include "api/reticle.h"
#include "engine/numeric.h"
#include "engine/unit_constants.h"
#include "ui/dope_state.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/scope_kit.h"
#include "ui/shoot_screen_controls.h"
#include "ui/shoot_screen_scope.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"
#include "ui/truing.h"

namespace vesk::ui {

namespace {

constexpr float kScrollbarRoom = 14;
constexpr float kRightColumn = 370;
constexpr float kColumnGap = 16;
constexpr float kWideLayout = 700;
constexpr int kPictureTabRank = 1;

// The header row: the title and the subtitle, at least 60 high.
void header(const std::string& subtitle) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::string title = api::tr("Shoot");
    const ImVec2 title_size = theme::text_size(theme::kHeadingSize, title);
    const float height = std::max(60.0f, title_size.y);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float title_y = at.y + (height - title_size.y) / 2;
    theme::text_at(list, theme::kHeadingSize, ImVec2(at.x, title_y), theme::strong_text(), title);
    theme::text_at(list, theme::kHeadingSize, ImVec2(at.x + 0.6f, title_y), theme::strong_text(), title);
    platform::label_rect("Shoot", at, ImVec2(at.x + title_size.x, at.y + height));
    const ImVec2 sub_size = theme::text_size(theme::kSmallSize, subtitle);
    const float sub_x = at.x + title_size.x + 12;
    // A long subtitle is cut at the column's edge rather than drawn over the separator.
    list.PushClipRect(ImVec2(sub_x, at.y), ImVec2(at.x + width, at.y + height), true);
    theme::text_at(list, theme::kSmallSize, ImVec2(sub_x, at.y + (height - sub_size.y) / 2),
                   theme::colour(theme::Slot::muted), subtitle);
    list.PopClipRect();
    platform::label_rect("subtitle " + subtitle, ImVec2(sub_x, at.y),
                         ImVec2(sub_x + sub_size.x, at.y + height));
    ImGui::Dummy(ImVec2(width, height));
}

void truing_help(ShootState& state) {
    platform::Context* layer = platform::context();
    if (layer == nullptr) return;
    platform::ModalLook look;
    look.content_size = ImVec2(520, 470);
    look.fill = theme::colour_vec(theme::Slot::bg);
    look.border = theme::colour_vec(theme::Slot::border);
    bool close_asked = false;
    layer->modals.begin("truing_help", look, close_asked);
    const bool closed = truing::truing_help_modal();
    layer->modals.end();
    if (close_asked || closed) state.truing_help_open = false;
}

// The body under the header: the scope picture and the controls, side by side or stacked.
void body(ShootState& state, Workspace& work, ScreenOps& ops, platform::Shell& shell,
          const api::Profile& profile) {
    using namespace shoot_screen;
    const ShootState before = state;
    const float max_width = std::max(ImGui::GetContentRegionAvail().x - kScrollbarRoom, 1.0f);
    state.moa = profile.scope.units == api::AngleUnit::moa;
    state.display_units = work.form.units;
    const scope_kit::MarksSource marks = scope_kit::marks_source(work, state.moa);
    const double unit = angle_unit(state.moa);
    const double click = profile.scope.click_rad;

    const Firing firing = fire(state, profile);
    const engine::Solution* solution = firing.solution ? &*firing.solution : nullptr;
    if (solution != nullptr) follow_solution(state, firing.elev, firing.wind);

    Requests requests;
    const auto picture = [&](float height) {
        // The inputs are reached before the picture that shows their outcome.
        const platform::TabRank after_inputs(kPictureTabRank);
        if (solution == nullptr) {
            no_solution(firing.solution.error(), refusal_text(firing, profile, state.display_units));
            return;
        }
        const ScopeRequests asked =
            scope(state, shell, *solution, marks, unit, click, firing.elev, firing.wind, height);
        requests.dope = asked.dope;
        requests.set = asked.set;
        requests.truing_help = asked.truing_help;
        requests.log_shot = asked.log_shot;
        requests.shooting_view = asked.shooting_view;
    };
    const auto controls_column = [&] {
        requests.unit = top_controls(state, shell, profile);
        controls(state, shell, solution, firing.lead_rad, firing.elev, firing.wind, unit, click);
    };

    const ImVec2 start = ImGui::GetCursorScreenPos();
    if (max_width >= kWideLayout) {
        const float left_width = max_width - kRightColumn - 20;
        // The picture fills the pane's height as it would unscrolled: measured from the scrolled start, it
        // would grow with the scroll and keep the pane scrolled after the window grew to fit it all.
        const float visible_bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight();
        const float height = std::max(visible_bottom - (start.y + ImGui::GetScrollY()) - 8, 420.0f);
        theme::within(start.x + left_width, [&] { picture(height); });
        const float left_bottom = ImGui::GetItemRectMax().y;
        const float right_x = start.x + left_width + kColumnGap;
        ImGui::SetCursorScreenPos(ImVec2(right_x, start.y));
        theme::within(right_x + kRightColumn, controls_column);
        const float right_bottom = ImGui::GetItemRectMax().y;
        ImGui::SetCursorScreenPos(start);
        ImGui::Dummy(ImVec2(max_width, std::max(left_bottom, right_bottom) - start.y));
    } else {
        // A narrow pane keeps the firing solution in view without scrolling: the read-out cards come right
        // under the top controls, the lead slider and the rocker after them, and the picture last.
        theme::within(start.x + max_width, [&] {
            requests.unit = top_controls(state, shell, profile);
            controls(state, shell, solution, firing.lead_rad, firing.elev, firing.wind, unit, click, true);
            ImGui::Dummy(ImVec2(1, 8));
            picture(560);
        });
    }

    // Ctrl+D: the dope card, as its button (which is there only with a solution).
    if (solution != nullptr && platform::shortcuts_free() && platform::shortcut(platform::kKeyD, true)) {
        requests.dope = true;
    }

    ImGui::Dummy(ImVec2(1, 8));  // a little room under the last row when scrolled to the end

    ShootState after = state;
    after.toast = before.toast;
    after.view = before.view;
    if (!(after == before)) shell.request_repaint();

    carry_out(state, work, ops, shell, profile, firing, requests);
}

}  // namespace

namespace shoot_screen {

void open_dope(const ShootState& state, ScreenOps& ops, const api::Profile& profile, const api::Shot& shot) {
    const api::shot_log::LocalStamp today = scope_kit::local_now();
    api::DopeRequest request;
    request.shot = shot;
    request.year = today.year;
    request.month = today.month;
    request.day = today.day;
    request.units = state.display_units;
    request.angle_unit = state.moa ? api::AngleUnit::moa : api::AngleUnit::mil;
    auto card = api::dope_card(profile, request);
    if (!card) {
        ops.error(fmt::format("No dope card: {}", card.error().text()));
        return;
    }
    DopeView view;
    view.content = std::move(*card);
    view.profile_name = profile.name;
    view.has_note = !api::trim_ws(profile.note).empty();
    ops.open_dope(std::move(view));
}

void log_shot(ShootState& state, const Workspace& work, const api::Profile& profile, const api::Shot& shot) {
    const api::shot_log::LocalStamp now = scope_kit::local_now();
    if (!work.session.store) {
        state.flash("Shot not logged: choose a storage first");
        return;
    }
    auto logged =
        api::shot_log::log_shot(*work.session.store, profile, shot, state.moa, state.display_units, now);
    if (logged) {
        state.flash(logged->message);
    } else {
        state.flash(fmt::format("Shot not logged: {}", logged.error().message()));
    }
}

void carry_out(ShootState& state, Workspace& work, ScreenOps& ops, platform::Shell& shell,
               const api::Profile& profile, const Firing& firing, const Requests& requests) {
    if (requests.dope) open_dope(state, ops, profile, firing.shot);
    if (requests.set) scope_kit::true_shot(state, work, shell, profile);
    if (requests.truing_help) state.truing_help_open = true;
    if (requests.shooting_view) state.view = ShootingViewState{};
    if (state.truing_help_open) truing_help(state);
    if (requests.log_shot) log_shot(state, work, profile, firing.shot);
    if (requests.unit) {
        const api::DisplayUnits next = state.display_units.cycled(*requests.unit);
        work.form.switch_display(next);
        state.display_units = next;
        ops.remember_units(next);
        shell.request_repaint();
    }
}

std::string subtitle(const Workspace& work, const api::Profile* profile) {
    if (profile == nullptr) return work.form.name;
    std::string reticle = scope_kit::profile_reticle_name(work);
    if (const auto cut = reticle.find(" · "); cut != std::string::npos) reticle.resize(cut);
    return fmt::format("{} · {} · {}", profile->name,
                       profile->scope.units == api::AngleUnit::moa ? "MOA" : "mil", reticle);
}

void show(ShootState& state, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    const auto profile = work.form.to_profile();
    header(subtitle(work, profile ? &*profile : nullptr));
    theme::hint("Changes here are not saved to the profile.");
    if (!profile) {
        theme::card("", [] {
            theme::label(api::tr("This profile isn't complete yet."), theme::kBodySize, theme::strong_text());
            platform::label_item("This profile isn't complete yet.");
            theme::hint("Finish it on Set and press Save profile: the problems are listed there.");
        });
        return;
    }
    ImGui::BeginChild("shoot_scroll", ImVec2(0, 0), false, theme::steady_scroll_bar("shoot_scroll"));
    body(state, work, ops, shell, *profile);
    ImGui::EndChild();
}

}  // namespace shoot_screen
}  // namespace vesk::ui
