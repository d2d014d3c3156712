/*
 * Draws the About modal and words the messages for links the desktop could not open. The public
 * `show` overloads end in one that lays out logo, name, version, links, credits and Close from top
 * to bottom between the modal stack's begin and end. Two heights, the modal's and the credits
 * box's, are measured while drawing and kept in the context's memory, so a frame is sized by the
 * one before it and repaints are requested until the size settles. A clicked link goes to the
 * shell, and what failed to open is later collected from the shell by `tell_link_failures` and put
 * in the workspace's status.
 */
#include "ui/about.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "api/i18n.h"
#include "ui/platform/context.h"
#include "ui/platform/keys.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::about {

namespace {

constexpr float kWidth = 440;
constexpr float kCreditsMaxHeight = 170;
constexpr float kMargin = 18;
constexpr std::string_view kLinksHint = "The links open in your browser.";

// Centres the next item of `width` in the content width.
void centre(float width) {
    // A width of 160 gives (440 - 160) / 2 = 140 of indent; an item wider than 440 would give a
    // negative one, so it starts at the left edge instead. The indent is added to the cursor,
    // which already includes the window's padding.
    const float left = std::max((kWidth - width) / 2, 0.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + left);
}

void centred_text(std::string_view text, float size, ImU32 colour) {
    ImFont* font = theme::sans(size);
    const ImVec2 extent = font->CalcTextSizeA(size, kWidth, kWidth, text.data(), text.data() + text.size());
    centre(extent.x);
    theme::StyleGuard style;
    style.font(font).colour(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// A link: the caption in the link colour; a click hands the address to the browser or mail program.
void link(platform::Shell& shell, const Link& entry) {
    const std::string caption = api::tr(entry.caption);
    {
        // The guard's scope ends right after the caption, so the tooltip below keeps the usual
        // text colour.
        theme::StyleGuard style;
        style.colour(ImGuiCol_Text, theme::colour(theme::Slot::accent));
        ImGui::TextUnformatted(caption.c_str());
    }
    // The text itself becomes a button, so Tab reaches the link and Enter follows it.
    const ImRect box(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // The ID comes from the address, so it stays the same when the language changes. Two links
    // with one address in the same window would share an ID.
    const ImGuiID id = ImGui::GetID(entry.address.data(), entry.address.data() + entry.address.size());
    bool hovered = false;
    bool held = false;
    // No ItemSize call here: the text has already taken its space in the layout. When the box is
    // clipped, ItemAdd returns false, the button is skipped and `hovered` stays false.
    const bool pressed = ImGui::ItemAdd(box, id) && ImGui::ButtonBehavior(box, id, &hovered, &held);
    platform::focus_stop(id, box);
    platform::label_item(entry.caption);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, theme::colour(theme::Slot::accent));
    }
    if (pressed) (void)shell.open_url(std::string(entry.address));
    if (!entry.hover.empty() && hovered) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(entry.hover.data(), entry.hover.data() + entry.hover.size());
        ImGui::EndTooltip();
    }
}

// The link row: links and "·" separators, left to right, wrapping when the width runs out.
void link_row(platform::Shell& shell, std::span<const Link> links) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x / 2;
    // Taken before anything in the row is drawn, while the cursor is still at the row's left edge.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const std::string dot = "·";
    bool first = true;
    // Called before each item with its width. The first item stays where the cursor is; a later
    // one joins the line, then moves to a new one if it would pass `right`. Separators and links
    // are measured separately, so a dot can end a line or begin one.
    const auto next = [&](float width) {
        if (first) {
            first = false;
            return;
        }
        ImGui::SameLine(0, spacing);
        if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    };
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (i > 0) {
            next(ImGui::CalcTextSize(dot.c_str()).x);
            theme::StyleGuard style;
            style.colour(ImGuiCol_Text, theme::colour(theme::Slot::muted));
            ImGui::TextUnformatted(dot.c_str());
        }
        next(ImGui::CalcTextSize(api::tr(links[i].caption).c_str()).x);
        link(shell, links[i]);
    }
}

void credits() {
    platform::Context* layer = platform::context();
    const ImGuiID key = ImHashStr("about_credits_height");
    float* last = layer != nullptr ? layer->memory.get<float>(key) : nullptr;
    // Rows that measured 120 give a box of 120 + 20 = 140, the 20 being the padding of 10 above
    // and below. Rows that measured 400 are held to 170, a box of 190, and scroll. With nothing
    // measured yet, 170 is used.
    const float inner = std::min(last != nullptr ? *last : kCreditsMaxHeight, kCreditsMaxHeight);

    float height = 0;
    {
        theme::StyleGuard frame;
        frame.var(ImGuiStyleVar_ChildRounding, 10)
            .var(ImGuiStyleVar_ChildBorderSize, 1)
            .var(ImGuiStyleVar_WindowPadding, ImVec2(10, 10))
            .colour(ImGuiCol_Border, theme::colour(theme::Slot::border));
        ImGui::BeginChild("about_credits", ImVec2(kWidth, inner + 20), true,
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
        {
            theme::StyleGuard rows;
            rows.var(ImGuiStyleVar_ItemSpacing, ImVec2(theme::kItemSpacing, 2));
            const float top = ImGui::GetCursorPosY();
            for (const Credit& row : kCredits) {
                theme::label(api::tr(row.title), theme::kSmallSize, theme::strong_text(), true);
                platform::label_item(row.title);
                theme::label(api::tr(row.detail), 12, theme::colour(theme::Slot::muted), true);
                ImGui::Dummy(ImVec2(1, 6));
            }
            // Both positions shift alike with scrolling, so the difference is the full height of
            // the rows. The 2 taken off is the item spacing after the last row.
            height = ImGui::GetCursorPosY() - top - 2;
        }
        ImGui::EndChild();
    }
    platform::label_item("Credits list");
    if (layer != nullptr) layer->memory.set(key, height);
}

}  // namespace

std::string version_line() {
    // The pattern is translated at run time, so fmt can't check it when compiling; a translation
    // with a malformed placeholder throws here.
    return fmt::format(fmt::runtime(api::tr("Version {0} · build {1}")), kVersion, build_text());
}

std::string build_text() {
    return fmt::format("{} {}", kTargetSystem, kBuildProfile);
}

std::vector<Link> build_links() {
    std::vector<Link> links;
    for (const Link& entry : kLinks) {
        if (entry.set) links.push_back(entry);
    }
    return links;
}

void show(bool& open, platform::Shell& shell) {
    // The temporary vector lives until this call returns, which is as long as the span is used.
    show(open, shell, build_links());
}

void show(bool& open, platform::Shell& shell, std::span<const Link> links) {
    platform::Context* layer = platform::context();
    if (!open || layer == nullptr) return;

    // The modal is as tall as its content was in the last frame, within the window.
    const ImGuiID height_key = ImHashStr("about_height");
    float* last_height = layer->memory.get<float>(height_key);
    const float window_height = ImGui::GetMainViewport()->Size.y;
    platform::ModalLook look;
    // In a window 700 high the limit is 700 - 36 - 20 = 644, so content of 750 is cut to 644. The
    // inner max keeps the upper bound at 100 or more in a tiny window, since std::clamp needs its
    // low bound not to exceed the high one.
    look.content_size = ImVec2(kWidth, std::clamp(last_height != nullptr ? *last_height : 600.0f, 100.0f,
                                                  std::max(window_height - 2 * kMargin - 20, 100.0f)));
    look.fill = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    look.border = ImGui::GetStyleColorVec4(ImGuiCol_Border);
    look.margin = kMargin;
    bool close_asked = false;
    layer->modals.begin("about", look, close_asked);
    const float top = ImGui::GetCursorPosY();

    centre(160);
    // Read before the Dummy, which moves the cursor on. The Dummy reserves the space; the picture
    // is only painted over it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(160, 135));
    platform::draw_image(*ImGui::GetWindowDrawList(), kMakerLogoAddress, at, ImVec2(at.x + 160, at.y + 135));
    centred_text("VeskBallistic", 24, theme::strong_text());
    centred_text(version_line(), theme::kSmallSize, theme::colour(theme::Slot::muted));
    if (!kNotice.empty()) centred_text(kNotice, theme::kSmallSize, ImGui::GetColorU32(ImGuiCol_Text));
    // A build without the maker's addresses has no link row, and nothing saying where links open.
    if (!links.empty()) {
        ImGui::Dummy(ImVec2(1, 4));
        link_row(shell, links);
        ImGui::Dummy(ImVec2(1, 2));
    }
    theme::caps_label("Credits");
    credits();
    if (!links.empty()) {
        theme::hint(kLinksHint);
        platform::label_item(kLinksHint);
    }
    ImGui::Dummy(ImVec2(1, 4));
    if (theme::secondary("Close", ImVec2(kWidth, 44))) close_asked = true;
    // The spacing that follows the Close button is not part of the content.
    const float height = ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y;
    // The size follows the content one frame late: draw again until it settles.
    if (last_height == nullptr || std::abs(*last_height - height) > 0.5f) shell.request_repaint();
    layer->memory.set(height_key, height);
    layer->modals.end();
    const auto [min, max] = layer->modals.last_drawn();
    platform::label_window("About", min, max);
    // Applied last, so the modal begun in this frame is still ended and labelled.
    if (close_asked) open = false;
}

std::string link_failure_text(const platform::LinkFailure& failure) {
    constexpr std::string_view kMail = "mailto:";
    std::string_view shown = failure.url;
    if (shown.starts_with(kMail)) shown.remove_prefix(kMail.size());
    return api::tr_args(failure.problem == platform::LinkProblem::NoOpener
                            ? "Can't open {0}: xdg-open (from xdg-utils) is not installed."
                            : "Couldn't open {0}: xdg-open failed.",
                        {shown});
}

void tell_link_failures(Workspace& work, platform::Shell& shell) {
    for (const platform::LinkFailure& failure : shell.take_link_failures()) {
        // The text is already translated, so it is set directly. With several failures the last
        // one stays in the status; with none the status is left alone.
        work.status = link_failure_text(failure);
        work.status_is_error = true;
        shell.request_repaint();
    }
}

}  // namespace vesk::ui::about
