// The wind compass: shows and edits one wind, the direction it comes from and its speed.
#pragma once

#include <imgui.h>

#include <array>
#include <string_view>

#include "ui/platform/shell.h"

namespace vesk::ui::compass {

/// Size of the compass's labels for the side of its area: size ÷ 17 within 9…13 points.
[[nodiscard]] float label_size(float size);

/// Where the compass lies in its square area: the centre, the inner radius where the full scale ends and
/// the radius of its disc.
struct Layout {
    ImVec2 centre;
    float radius = 0;
    float disc = 0;
};
[[nodiscard]] Layout layout(ImVec2 at, float size);

/// A label centred on `point`: a bearing in degrees, or the compass letter under it.
struct LabelPlace {
    std::string_view text;
    ImVec2 point;
    bool letter = false;
};
/// The eight labels, each bearing above its letter, clockwise from the target at the top; `text_size` is
/// their `label_size`.
[[nodiscard]] std::array<LabelPlace, 8> label_places(const Layout& layout, float text_size);

/// A square compass of `size` points. `direction` (degrees, clockwise from the target, 1…360) and `speed`
/// (in the caller's unit, full scale `max` at the inner radius, `max` > 0) are edited in place by clicks and
/// drags; true in a frame in which a pick changed either. `label` is the unit word of the hover text.
/// Nothing it shows is translated.
bool wind_compass(platform::Shell& shell, double& direction, double& speed, std::string_view label,
                  double max, float size, ImU32 fill);

}  // namespace vesk::ui::compass
