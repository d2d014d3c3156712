#include "ui/platform/keys.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "ui/platform/context.h"

namespace vesk::ui::platform {

namespace {

bool valid_key(int key) {
    return key >= 0 && key < static_cast<int>(std::size(ImGui::GetIO().KeysDown));
}

// The text field being edited types tabs itself (a multi-line edit that asked for them).
bool editing_takes_tab(const ImGuiContext& g) {
    return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId &&
           (g.InputTextState.Flags & ImGuiInputTextFlags_AllowTabInput) != 0;
}

bool any_popup_open() {
    return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// The window whose controls Tab walks: the topmost modal of the last frame, else none (all of them).
ImGuiWindow* tab_root(const Context& layer) {
    const std::string top = layer.modals.topmost();
    return top.empty() ? nullptr : ImGui::FindWindowByName(top.c_str());
}

}  // namespace

void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = kKeyTab;
    io.KeyMap[ImGuiKey_LeftArrow] = kKeyLeft;
    io.KeyMap[ImGuiKey_RightArrow] = kKeyRight;
    io.KeyMap[ImGuiKey_UpArrow] = kKeyUp;
    io.KeyMap[ImGuiKey_DownArrow] = kKeyDown;
    io.KeyMap[ImGuiKey_PageUp] = kKeyPageUp;
    io.KeyMap[ImGuiKey_PageDown] = kKeyPageDown;
    io.KeyMap[ImGuiKey_Home] = kKeyHome;
    io.KeyMap[ImGuiKey_End] = kKeyEnd;
    io.KeyMap[ImGuiKey_Insert] = kKeyInsert;
    io.KeyMap[ImGuiKey_Delete] = kKeyDelete;
    io.KeyMap[ImGuiKey_Backspace] = kKeyBackspace;
    io.KeyMap[ImGuiKey_Space] = kKeySpace;
    io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
    io.KeyMap[ImGuiKey_Escape] = kKeyEscape;
    io.KeyMap[ImGuiKey_KeyPadEnter] = kKeyKeypadEnter;
    io.KeyMap[ImGuiKey_A] = kKeyA;
    io.KeyMap[ImGuiKey_C] = kKeyC;
    io.KeyMap[ImGuiKey_V] = kKeyV;
    io.KeyMap[ImGuiKey_X] = kKeyX;
    io.KeyMap[ImGuiKey_Y] = kKeyY;
    io.KeyMap[ImGuiKey_Z] = kKeyZ;
}

void route_keys(ImGuiIO& io) {
    Context* layer = context();
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (layer == nullptr || g == nullptr) return;
    Keys& keys = layer->keys;
    keys.tab = 0;

    // A notch after the wheel rested starts a gesture of its own, which the item under the still pointer
    // takes when it asked for the wheel: the toolkit's lock on the pane it scrolled would last seconds.
    WheelGesture& wheel = layer->wheel;
    if (io.MouseWheel != 0 && wheel.scrolls) {
        if (g->Time + io.DeltaTime - wheel.last_notch > kWheelRest) {
            wheel.scrolls = false;
            g->WheelingWindow = nullptr;
            if (wheel.refused) g->HoveredIdUsingMouseWheel = true;  // the toolkit then scrolls nothing
        } else if (g->WheelingWindow != nullptr) {
            // The toolkit's lock runs out two seconds after the gesture began, however the notches come:
            // each notch of the gesture keeps it for longer than the rest that ends the gesture.
            g->WheelingWindowTimer = static_cast<float>(kWheelRest) + 0.5f;
        }
    }

    const int tab = io.KeyMap[ImGuiKey_Tab];
    if (valid_key(tab) && !editing_takes_tab(*g)) {
        const bool down = io.KeysDown[tab];
        if (down && !keys.tab_was_down && !io.KeyCtrl && !io.KeyAlt && !io.KeySuper) {
            keys.tab = io.KeyShift ? -1 : 1;
        }
        keys.tab_was_down = down;
        // The toolkit's own tabbing would stay inside one pane's text fields. A key-down that repeats
        // finds the key up and counts again, so a held Tab keeps walking.
        io.KeysDown[tab] = false;
    }

    // Enter presses the focused control as Space does, unless a text field takes it to end its editing.
    if (g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId) return;
    for (const int enter : {io.KeyMap[ImGuiKey_Enter], io.KeyMap[ImGuiKey_KeyPadEnter]}) {
        if (valid_key(enter) && io.KeysDown[enter] && !io.KeyCtrl && !io.KeyAlt) {
            io.NavInputs[ImGuiNavInput_Activate] = 1;
        }
    }
}

void take_tab() {
    Context* layer = context();
    if (layer == nullptr || layer->keys.tab == 0 || any_popup_open()) return;
    Keys& keys = layer->keys;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* root = tab_root(*layer);
    std::vector<const FocusStop*> order;
    for (const FocusStop& stop : keys.last) {
        if (stop.window == nullptr) continue;
        if (root != nullptr && stop.window->RootWindow != root) continue;
        order.push_back(&stop);
    }
    if (order.empty()) return;
    std::stable_sort(order.begin(), order.end(), [](const FocusStop* a, const FocusStop* b) {
        if (a->rank != b->rank) return a->rank < b->rank;
        return a->rank == kHeaderRank && a->box.Min.x < b->box.Min.x;
    });
    const ImGuiID at = g.ActiveId != 0 ? g.ActiveId : g.NavId;
    const auto here =
        std::find_if(order.begin(), order.end(), [at](const FocusStop* s) { return s->id == at; });
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    std::ptrdiff_t next = 0;
    if (here == order.end()) {
        next = keys.tab > 0 ? 0 : count - 1;
    } else {
        next = ((here - order.begin()) + keys.tab + count) % count;
    }
    const FocusStop& to = *order[static_cast<std::size_t>(next)];
    // Leaving a field ends its editing, which commits a number field as a click elsewhere does.
    if (g.ActiveId != 0) ImGui::ClearActiveID();
    ImGui::FocusWindow(to.window);
    ImGui::SetFocusID(to.id, to.window);
    // A control scrolled out of its pane is brought into view.
    ImGui::ScrollToBringRectIntoView(to.window, to.box);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    keys.text_request = to.text ? to.id : 0;
}

TabRank::TabRank(int rank) {
    Context* layer = context();
    if (layer == nullptr) return;
    saved_ = std::exchange(layer->keys.rank, rank);
}

TabRank::~TabRank() {
    if (Context* layer = context()) layer->keys.rank = saved_;
}

void focus_stop(bool text) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    focus_stop(g.LastItemData.ID, g.LastItemData.Rect, text);
}

void stock_stop() {
    Context* layer = context();
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (layer == nullptr || g == nullptr || g->LastItemData.ID == 0) return;
    if ((g->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0) return;
    layer->keys.current.push_back(
        {g->LastItemData.ID, g->CurrentWindow, false, layer->keys.rank, g->LastItemData.Rect});
}

void focus_stop(ImGuiID id, const ImRect& box, bool text) {
    Context* layer = context();
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (layer == nullptr || g == nullptr || id == 0) return;
    if ((g->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0) return;
    layer->keys.current.push_back({id, g->CurrentWindow, text, layer->keys.rank, box});
    if (!text) ImGui::RenderNavHighlight(box, id);
}

void text_focus(ImGuiID id) {
    Context* layer = context();
    if (layer == nullptr || id == 0 || layer->keys.text_request != id) return;
    layer->keys.text_request = 0;
    ImGui::SetKeyboardFocusHere();
}

void focus_to(ImGuiID id) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr || g->CurrentWindow == nullptr || id == 0) return;
    ImGui::SetFocusID(id, g->CurrentWindow);
    g->NavDisableHighlight = false;
    g->NavDisableMouseHover = true;
}

bool has_focus(ImGuiID id) {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr || id == 0 || g->NavId != id || g->NavWindow != g->CurrentWindow) return false;
    return g->ActiveId == 0 || g->ActiveId == id;
}

std::optional<long long> focus_steps(ImGuiID id) {
    if (!has_focus(id) || any_popup_open()) return std::nullopt;
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl || io.KeyAlt || io.KeySuper) return std::nullopt;
    const auto pressed = [&io](ImGuiKey key) {
        const int at = io.KeyMap[key];
        return valid_key(at) && ImGui::IsKeyPressed(at, true);
    };
    bool any = false;
    long long steps = 0;
    const auto add = [&](ImGuiKey key, long long by) {
        if (!pressed(key)) return;
        any = true;
        steps += by;
    };
    add(ImGuiKey_RightArrow, 1);
    add(ImGuiKey_UpArrow, 1);
    add(ImGuiKey_LeftArrow, -1);
    add(ImGuiKey_DownArrow, -1);
    add(ImGuiKey_PageUp, 10);
    add(ImGuiKey_PageDown, -10);
    if (!any) return std::nullopt;
    ImGui::NavMoveRequestCancel();
    return steps;
}

std::optional<std::pair<int, int>> focus_moves(ImGuiID id) {
    if (!has_focus(id) || any_popup_open()) return std::nullopt;
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl || io.KeyAlt || io.KeySuper) return std::nullopt;
    const auto pressed = [&io](ImGuiKey key) {
        const int at = io.KeyMap[key];
        return valid_key(at) && ImGui::IsKeyPressed(at, true) ? 1 : 0;
    };
    const int across = pressed(ImGuiKey_RightArrow) - pressed(ImGuiKey_LeftArrow);
    const int up = pressed(ImGuiKey_UpArrow) - pressed(ImGuiKey_DownArrow);
    const bool any = pressed(ImGuiKey_RightArrow) + pressed(ImGuiKey_LeftArrow) + pressed(ImGuiKey_UpArrow) +
                         pressed(ImGuiKey_DownArrow) >
                     0;
    if (!any) return std::nullopt;
    ImGui::NavMoveRequestCancel();
    return std::pair(across, up);
}

bool shortcut(int key, bool ctrl, bool shift) {
    if (ImGui::GetCurrentContext() == nullptr || !valid_key(key)) return false;
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyCtrl == ctrl && io.KeyShift == shift && !io.KeyAlt && !io.KeySuper &&
           ImGui::IsKeyPressed(key, false);
}

bool shortcuts_free() {
    const Context* layer = context();
    return layer != nullptr && !layer->modals.any_open() && !any_popup_open();
}

bool text_editing() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g != nullptr && g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId;
}

}  // namespace vesk::ui::platform
