#pragma once
// A toolkit context of its own for a test that needs one without the whole harness.

#include <imgui.h>

namespace vesk::ui::testing {

/// Current from construction to destruction, as the window has one for each install of the fonts.
class ToolkitContext {
  public:
    ToolkitContext() : context_(ImGui::CreateContext()) {}
    ~ToolkitContext() { ImGui::DestroyContext(context_); }
    ToolkitContext(const ToolkitContext&) = delete;
    ToolkitContext& operator=(const ToolkitContext&) = delete;

  private:
    ImGuiContext* context_;
};

}  // namespace vesk::ui::testing
