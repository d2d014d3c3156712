// Painting reticle marks: mil positions mapped onto the screen around a centre at a scale.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <vector>

#include "api/reticle.h"

namespace vesk::ui::reticles {

/// The premultiplied colour (red, green, blue, alpha) of a line of colour 0xRRGGBB at an opacity: each
/// channel × opacity + 0.5, alpha 255 × opacity + 0.5, limited to 0…255 and truncated.
[[nodiscard]] std::array<std::uint8_t, 4> line_colour(std::uint32_t rgb, double opacity);

/// Where a point in mil (x right, y up) lands on screen for a centre and points per mil.
[[nodiscard]] ImVec2 to_screen(api::Vec2 mil, ImVec2 centre, float scale);

/// Paints the marks in order, one shape each, at `centre` with `scale` points per mil. A mark without a
/// colour takes the theme's `ink`. Positions scale; widths, radii and text sizes don't. No clipping: the
/// caller sets the painter's clip rectangle.
void draw_marks(ImDrawList& painter, const std::vector<api::Mark>& marks, ImVec2 centre, float scale);

}  // namespace vesk::ui::reticles
