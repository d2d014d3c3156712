// The wind compass: shows and edits one wind, the direction it comes from and its speed.
#pragma once

#include <imgui.h>

#include <string_view>

#include "ui/platform/shell.h"

namespace vesk::ui::compass {

/// Size of the compass's labels for the side of its area: size ÷ 17 within 9…13 points.
[[nodiscard]] float label_size(float size);

/// A square compass of `size` points. `direction` (degrees, clockwise from the target, 1…360) and `speed`
/// (in the caller's unit, full scale `max` at the inner radius, `max` > 0) are edited in place by clicks and
/// drags; true in a frame in which a pick changed either. `label` is the unit word of the hover text.
/// Nothing it shows is translated.
bool wind_compass(platform::Shell& shell, double& direction, double& speed, std::string_view label,
                  double max, float size, ImU32 fill);

}  // namespace vesk::ui::compass
