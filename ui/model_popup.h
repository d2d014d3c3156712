// The bullet-model pop-up: the modal in which a custom drag model is made or edited from banded BCs,
// chronograph readings, a measured Cd curve or the bullet's shape, with a live chart of the solved curve.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/bullet_model.h"
#include "api/model_form.h"
#include "ui/model_popup_drag_chart.h"
#include "ui/model_popup_read.h"
#include "ui/platform/shell.h"

namespace vesk::ui {

/// What the pop-up gives back each frame.
struct ModelOutcome {
    enum class Kind { Open, Closed, Save };
    Kind kind = Kind::Open;
    std::optional<api::BulletModel> model;  // Save
};

namespace model_popup {

inline constexpr float kWidth = 620;
/// The pop-up's modal id, which also names the error of its Save kept for it.
inline constexpr std::string_view kModalId = "bullet_model_popup";

/// Draws the pop-up over the main view: takes a finished read, draws the dialog, then applies a unit
/// change and the closing rule. `error`, when not empty, is the last Save's error, shown above the buttons.
[[nodiscard]] ModelOutcome show(api::ModelDraft& draft, ModelRead& read, platform::Shell& shell,
                                std::string_view error = {});

/// The height of the scroll area at most, for the window's content height.
[[nodiscard]] float scroll_max_height(float window_height);

/// A caption: translated, 13 points, muted.
void label(std::string_view english);
/// A one-line text edit of `text`, `width` wide, with a translated hint shown while it is empty. `id`
/// names it among its neighbours.
void edit(std::string_view id, std::string& text, std::string_view hint, float width);
/// A caption over an edit of `text` and, with a unit text, a unit button; gives whether that was clicked.
[[nodiscard]] bool measured(std::string_view caption, std::string& text, std::string_view unit);
/// The editable two-column table of `rows`; `max_height` makes its rows scroll past that height.
void table(std::string_view id, std::string_view left_header, std::string_view right_header,
           std::vector<api::TextRow>& rows, std::string_view add_label, std::optional<float> max_height,
           std::optional<std::string> note);

/// "{} point{}": the rows that are not blank.
[[nodiscard]] std::string points_note(const std::vector<api::TextRow>& rows);
/// "G7" when the BCs are on G7 or the tab is Cd curve or Bullet shape, else "G1".
[[nodiscard]] std::string_view reference_label(const api::ModelDraft& draft);

}  // namespace model_popup
}  // namespace vesk::ui
