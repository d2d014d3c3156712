// The dope card view: the card of the current shot as a sheet of paper filling the window, its values in
// red handwriting over a printed form, and a "Screenshot" button that keeps the card as a JPEG in Downloads.
// Everything on it is English.
#pragma once

#include <imgui.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/dope.h"
#include "ui/dope_state.h"
#include "ui/platform/fonts.h"
#include "ui/platform/shell.h"
#include "ui/theme.h"

namespace vesk::ui {

namespace dope_view {

/// A new view of `card` for the profile `profile_name`; `has_note` when the profile's note is not blank.
[[nodiscard]] DopeView open(api::DopeCard card, std::string profile_name, bool has_note);

/// The embedded handwriting font.
[[nodiscard]] std::span<const unsigned char> handwriting_font();

/// Adds the handwriting font family ("hand": the handwriting font, then the proportional fonts behind it).
void install_font(platform::Shell& shell);

/// Draws the whole window: saves a picture that has arrived, draws the card and its buttons, and drops the
/// view when it is closed ("✕  Close Card", or Escape when `keys`: nothing lies over the card).
void show(std::optional<DopeView>& dope, platform::Shell& shell, bool keys);

// The sheet as marks in paint order, laid out without drawing so that it can be checked.

enum class Anchor { LeftCentre, Centre, RightCentre };

struct Shape {
    enum class Kind { Fill, Outline, Line };
    Kind kind = Kind::Fill;
    ImVec2 a;  // corners of a rectangle, or the ends of a line
    ImVec2 b;
    ImU32 colour = 0;
    float thickness = 1;
    float rounding = 0;
};

struct Text {
    std::string text;
    ImVec2 at;  // top-left corner
    ImVec2 extent;
    float size = 0;
    platform::Family family = platform::Family::Proportional;
    ImU32 colour = 0;
    float second_copy_dx = 0;  // drawn again this far to the right when not 0
    float letter_gap = 0;      // room left after a letter that a digit follows ("L1.4"), points
    std::optional<theme::Rect> clip;
};

/// `text` in pieces, cut after each letter that a digit follows: the hand's "L" and "1" touch, and "L1.4"
/// would read as "U.4" if drawn as one.
[[nodiscard]] std::vector<std::string_view> hand_pieces(std::string_view text);
/// The least room between the ink of a letter and of the digit after it in the hand, as a part of the
/// text's size.
inline constexpr float kLetterGap = 0.08f;

using Mark = std::variant<Shape, Text>;

/// A painter that records marks, with the clip rectangle that later texts get.
struct Sheet {
    float scale = 1;
    theme::Rect card{};
    std::vector<Mark> marks;
    std::optional<theme::Rect> clip;
};

inline constexpr std::uint32_t kPaper = 0xF1E7B2;
inline constexpr std::uint32_t kPrint = 0x1F1B10;
inline constexpr std::uint32_t kInk = 0xB3261E;
inline constexpr std::uint32_t kTarget = 0xE07B00;
inline constexpr std::uint32_t kZero = 0x1E6B2E;
inline constexpr std::uint32_t kSubsonic = 0x6E6650;
/// Rows shown: three groups of 17.
inline constexpr std::size_t kRowsPerGroup = 17;
inline constexpr std::size_t kMaxRows = 3 * kRowsPerGroup;

/// The card's scale in a panel of `size` points: max(min((w − 48) ÷ 1120, (h − 150) ÷ 760), 0.3).
[[nodiscard]] float scale_for(ImVec2 size);

/// The whole card laid out in `panel`.
[[nodiscard]] Sheet layout(const api::DopeCard& card, bool has_note, theme::Rect panel);

/// One labelled cell of the header: the printed label and the handwritten value, clipped to the cell.
void header_cell(Sheet& painter, theme::Rect cell, std::string_view label, std::string_view value, float s,
                 float label_width);

/// One handwritten text in red ink, drawn twice a little apart like a pen stroke.
void hand(Sheet& painter, Anchor anchor, std::string_view text, ImVec2 position, float size);

/// Paints the marks.
void paint(ImDrawList& list, const Sheet& sheet);

/// Takes a picture that has arrived for `view` without waiting and saves it into `folder` (the desktop's
/// download folder) with the local time `local`; true when one had arrived.
bool receive_picture(DopeView& view, double now_s, const std::filesystem::path& folder, const std::tm& local);

/// Asks `shell` for a picture of the window for `view` (nothing while one is pending).
void request_picture(DopeView& view, platform::Shell& shell);

}  // namespace dope_view
}  // namespace vesk::ui
