// A headless frame stepper for the window program: a toolkit context without a window, driven frame by
// frame, with a registry of labelled items so a test can click "Save" or type into "Distance".
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/dope_view.h"
#include "ui/platform/context.h"
#include "ui/platform/file_dialog.h"
#include "ui/platform/fonts.h"
#include "ui/platform/frame.h"
#include "ui/platform/input_queue.h"
#include "ui/platform/keys.h"
#include "ui/platform/link_opener.h"
#include "ui/platform/shell.h"
#include "ui/theme.h"

namespace vesk::ui::testing {

/// The window loop's services, recorded instead of carried out.
class HeadlessShell final : public platform::Shell {
  public:
    void request_repaint() override { ++repaints; }
    void request_repaint_after(std::chrono::milliseconds delay) override { timed_repaints.push_back(delay); }
    void request_screenshot(platform::ScreenshotSink sink) override {
        screenshots.push_back(std::move(sink));
    }
    float pixels_per_point() const override { return ppp; }
    bool take_settings_shortcut() override { return std::exchange(settings_shortcut, false); }
    std::function<void()> waker() override {
        return [] {};
    }
    void raise_window() override { ++raises; }
    platform::FontSet& fonts() override { return fonts_; }
    std::vector<float> take_wheel_steps() override { return std::exchange(wheel, {}); }
    void set_cursor(platform::Cursor shape) override { cursor = shape; }
    bool open_url(const std::string& url) override {
        opened_urls.push_back(url);
        return links == nullptr || links->open(url);
    }
    std::vector<platform::LinkFailure> take_link_failures() override {
        return links != nullptr ? links->take_failures() : std::vector<platform::LinkFailure>{};
    }
    platform::FileDialogs& file_dialogs() override { return dialogs; }
    void close_window() override { ++close_requests; }

    float ppp = 1;  // the fonts are baked for it when the harness starts
    int repaints = 0;
    int close_requests = 0;
    int raises = 0;
    std::vector<std::chrono::milliseconds> timed_repaints;
    std::vector<platform::ScreenshotSink> screenshots;
    bool settings_shortcut = false;
    std::vector<float> wheel;
    platform::Cursor cursor = platform::Cursor::Default;
    std::vector<std::string> opened_urls;
    /// When set, the addresses go on to this opener too (a stand-in xdg-open on the test's own path).
    platform::LinkOpener* links = nullptr;
    platform::ScriptedFileDialogs dialogs;

  private:
    platform::FontSet fonts_;
};

class Harness {
  public:
    explicit Harness(ImVec2 size = ImVec2(1280, 820), float pixels_per_point = 1) {
        shell.ppp = pixels_per_point;
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = size;
        io.DeltaTime = 1.0f / 60.0f;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        platform::map_keys(io);
        layer_.fonts = &shell.fonts();
        layer_.labels = &labels_;
        layer_.shell = &shell;
        platform::attach(layer_);
#ifdef VESK_BINARY_DIR
        // Every test program bakes the same fonts: the first one to run keeps them for the others.
        shell.fonts().use_cache(std::filesystem::path(VESK_BINARY_DIR) / "test-font-cache");
#endif
        dope_view::install_font(shell);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        // A texture of its own, as the renderers give the atlas: text drawn under another texture then
        // trips the toolkit's check, as it does in the window.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
        theme::apply();
    }
    ~Harness() { ImGui::DestroyContext(context_); }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    void resize(ImVec2 size) { ImGui::GetIO().DisplaySize = size; }

    /// One frame, as the window loop draws it: the frame's share of the queued input, the logic step, then
    /// the drawing step. Wheel steps put into `shell.wheel` count for this frame alone, as the queue's do.
    void frame(platform::Application& app) {
        platform::FrameInput got = input.apply(ImGui::GetIO());
        shell.wheel.insert(shell.wheel.end(), got.wheel_steps.begin(), got.wheel_steps.end());
        shell.settings_shortcut = shell.settings_shortcut || got.settings_shortcut;
        platform::route_keys(ImGui::GetIO());
        ImGui::NewFrame();
        platform::begin_frame();
        app.logic(shell);
        app.ui(shell);
        platform::end_frame();
        ImGui::Render();
        shell.wheel.clear();
    }
    void frames(platform::Application& app, int count) {
        for (int i = 0; i < count; ++i) frame(app);
    }
    /// Draws frames until the queued input is used up, then one more (the toolkit settles a frame late).
    void settle(platform::Application& app) {
        while (!input.empty()) frame(app);
        frame(app);
    }

    /// The item drawn under `label` in the last frame; null when there is none.
    [[nodiscard]] const platform::LabelledItem* find(std::string_view label) const {
        for (const auto& item : labels_.this_frame()) {
            if (item.label == label) return &item;
        }
        return nullptr;
    }
    [[nodiscard]] bool shows(std::string_view label) const { return find(label) != nullptr; }
    /// Every labelled item of the last frame, in drawing order.
    [[nodiscard]] const std::vector<platform::LabelledItem>& items() const { return labels_.this_frame(); }

    /// Clicks the middle of the item labelled `label` (move, press, release: three frames); false when no
    /// item of the last frame has that label.
    [[nodiscard]] bool click(platform::Application& app, std::string_view label) {
        const auto* item = find(label);
        if (item == nullptr) return false;
        click_at(app, ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2));
        return true;
    }
    void click_at(platform::Application& app, ImVec2 point) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = point;
        frame(app);
        io.MouseDown[0] = true;
        frame(app);
        io.MouseDown[0] = false;
        frame(app);
    }

    /// Clicks into the field labelled `label` and types `text`; false when there is no such field.
    [[nodiscard]] bool type(platform::Application& app, std::string_view label, std::string_view text) {
        if (!click(app, label)) return false;
        ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
        frame(app);
        return true;
    }

    /// Presses and releases a key in one frame.
    void key(platform::Application& app, ImGuiKey key) {
        bool& down = ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[key]];
        down = true;
        frame(app);
        down = false;
    }
    /// Presses a key of the key array (a `platform::kKey…` code) with modifiers, as the window queues it:
    /// down in one frame, up in the next; then one more frame, since the toolkit settles a frame late.
    void press(platform::Application& app, int code, platform::Modifiers mods = {}) {
        input.push(platform::input::Key{code, true, mods});
        input.push(platform::input::Key{code, false, mods});
        settle(app);
    }

    /// The last item drawn under `label` in the last frame: a modal's rather than the screen's behind it.
    [[nodiscard]] const platform::LabelledItem* find_last(std::string_view label) const {
        const platform::LabelledItem* found = nullptr;
        for (const auto& item : labels_.this_frame()) {
            if (item.label == label) found = &item;
        }
        return found;
    }
    /// Clicks the middle of the last item labelled `label`; false when there is none.
    [[nodiscard]] bool click_last(platform::Application& app, std::string_view label) {
        const auto* item = find_last(label);
        if (item == nullptr) return false;
        click_at(app, ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2));
        return true;
    }
    /// Types into the field that has the keyboard focus, in one frame.
    void type_focused(platform::Application& app, std::string_view text) {
        ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
        frame(app);
    }

    /// The label of the labelled item of the last frame that lies where the keyboard focus is; empty when
    /// nothing has the focus.
    [[nodiscard]] std::string focused_label() const {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.NavId == 0 || g.NavWindow == nullptr) return {};
        const ImRect box = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[0]);
        std::string best;
        float best_miss = 4;  // points, all four edges together
        for (const auto& item : items()) {
            const float miss = std::abs(item.min.x - box.Min.x) + std::abs(item.min.y - box.Min.y) +
                               std::abs(item.max.x - box.Max.x) + std::abs(item.max.y - box.Max.y);
            if (miss < best_miss) {
                best = item.label;
                best_miss = miss;
            }
        }
        return best;
    }
    /// Presses Tab until the item labelled `label` has the focus; how many presses it took, none when a
    /// whole round went by without it.
    [[nodiscard]] std::optional<int> tab_to(platform::Application& app, std::string_view label) {
        constexpr int kMaxTabs = 200;
        for (int presses = 0; presses <= kMaxTabs; ++presses) {
            if (focused_label() == label) return presses;
            press(app, platform::kKeyTab);
        }
        return std::nullopt;
    }

    HeadlessShell shell;
    /// Input as the window loop queues it, taken a frame's worth by each `frame`: a test pushes a burst
    /// of events at once, as they reach the program on a busy machine.
    platform::InputQueue input;

  private:
    ImGuiContext* context_ = nullptr;
    platform::Context layer_;
    platform::LabelRegistry labels_;
};

}  // namespace vesk::ui::testing
