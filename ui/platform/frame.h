// The layer's part of each frame: the modals, the labelled items and the Tab order start afresh.
#pragma once

namespace vesk::ui::platform {

/// Starts the layer's part of a frame (after the toolkit's NewFrame) and ends it (before Render).
void begin_frame();
void end_frame();

}  // namespace vesk::ui::platform
