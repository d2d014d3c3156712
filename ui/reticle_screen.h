// The Reticles screen, shown in the Set screen's place: the preview of the form's reticle, the store's
// reticle files to pick from, adding a reticle from an SVG file or from a picture through the conversion
// service, and the reticle help.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/reticle.h"
#include "api/reticle_file.h"
#include "api/storage.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"

namespace vesk::api {
struct ProfileForm;
}

namespace vesk::ui {

/// What a reticle read gives back: the SVG text of the new reticle, or the status text of its failure (in
/// English, filled in).
using ReticleAnswer = std::expected<std::string, std::string>;

/// The Reticles screen's state; present while the screen is open.
struct ReticleEditor {
    /// The pending read of a chosen file (and its conversion, for a picture); a broken promise means the
    /// worker ended without an answer.
    std::optional<std::future<ReticleAnswer>> read;
    /// The name of the file being read, for the messages about it.
    std::string source;
    bool help_open = false;
};

namespace reticle_screen {

/// The largest picture sent to the conversion service (10 MiB).
inline constexpr std::size_t kMaxPictureBytes = 10u * 1024u * 1024u;

/// The example reticle file of the help, one element per line.
inline constexpr std::string_view kExampleReticle = R"(<svg
  xmlns="http://www.w3.org/2000/svg"
  viewBox="-12 -12 24 24"
  data-kwt-reticle="1"
  data-kwt-units="mil"
  data-kwt-plane="FFP">
  <title>My scope reticle</title>
  <g stroke="#000" stroke-width="0.03" fill="none">
    <line x1="-12" y1="0" x2="12" y2="0"/>
    <line x1="0" y1="-12" x2="0" y2="12"/>
    <line x1="-0.5" y1="1" x2="0.5" y2="1"/>
    <circle cx="0" cy="0" r="2"/>
  </g>
  <circle cx="0" cy="0" r="0.05" fill="#000"/>
  <text x="0.7" y="2.1" font-size="0.3">2</text>
</svg>
)";

/// Draws the screen into the current area; takes a finished read, carries out picks and the add action.
void show(std::optional<ReticleEditor>& editor, Workspace& work, ScreenOps& ops, platform::Shell& shell);

/// "+ Add Reticle": the file dialog, then the file read on a worker, saved as it is (an SVG file) or sent
/// to the conversion service (a picture). Refusals that need no reading come at once as the status.
void add_reticle(std::optional<ReticleEditor>& editor, Workspace& work, ScreenOps& ops,
                 platform::Shell& shell);
/// The "+ Add Reticle" action once a file was chosen: a reticle file is saved directly, a picture goes to
/// the conversion service on a worker thread.
void add_chosen(std::optional<ReticleEditor>& editor, Workspace& work, ScreenOps& ops, platform::Shell& shell,
                const std::filesystem::path& path);

/// Stores the SVG text in the reticle folder and picks it for the form; `source`, the name of the file it
/// came from, names the reticle when it is refused.
void saved(Workspace& work, ScreenOps& ops, std::string_view svg, std::string_view source = {});

/// Picks the reticle file `file` for the form; a stored profile is saved at once.
void pick(Workspace& work, ScreenOps& ops, std::string_view file);

/// Takes the answer of a finished read, if any, without waiting.
void take_read(std::optional<ReticleEditor>& editor, Workspace& work, ScreenOps& ops);

/// The circular preview at the cursor: an area of exactly `size` × `size` points.
void glass(const std::vector<api::Mark>& marks, float size, float px_per_mil);

/// The marks of the preview: the form's reticle file when it names a readable entry, else the built-in grid
/// of the scope's angle unit.
[[nodiscard]] std::vector<api::Mark> preview_marks(const Workspace& work, double radius, double px_per_mil);

/// Whether a reticle file suits the form's scope: same angle unit and same focal plane.
[[nodiscard]] bool this_scopes(const api::ReticleFile& file, const api::ProfileForm& form);

/// The right-hand label of a list row: "FFP · mil", with " (not this scope's)" for another scope's file.
[[nodiscard]] std::string row_label(const api::ReticleFile& file, bool this_scope);

/// The content type a picture is sent with, by its extension in lower case.
[[nodiscard]] std::string_view content_type_for(std::string_view file_name);

/// The help's content, 520 points wide; true when "Close" was clicked.
[[nodiscard]] bool help_modal();

}  // namespace reticle_screen
}  // namespace vesk::ui
