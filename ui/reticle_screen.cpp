/*
 * Draws the screen where a profile's reticle is previewed, picked from a list or added from a
 * file. Adding runs from the file dialog through a size check to a detached worker, which reads
 * the file and, for a picture or PDF, sends it for conversion to SVG. The UI thread and the worker
 * share nothing but a promise and its future: each frame polls the future before drawing, and a
 * finished answer is stored, selected on the form and reported. A set `read` in the editor means
 * that a worker's answer is still awaited, and no second read starts until it is taken. The editor
 * can be emptied while a dialog is open or in the middle of a frame, so the functions test it
 * again after each point where that can happen.
 */
#include "ui/reticle_screen.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "api/file_read.h"
#include "api/i18n.h"
#include "api/import/server.h"
#include "api/reticle.h"
#include "api/strings.h"
#include "ui/platform/context.h"
#include "ui/platform/file_dialog.h"
#include "ui/platform/keys.h"
#include "ui/reticles.h"
#include "ui/scope_kit.h"
#include "ui/theme.h"
#include "ui/theme_draw.h"

namespace vesk::ui::reticle_screen {

namespace {

namespace fs = std::filesystem;

constexpr float kPreviewMax = 260;
constexpr float kThumb = 44;
constexpr float kHelpWidth = 520;
constexpr float kHelpMargin = 18;
// The title and filter also name the kinds of file that add_chosen tells apart: an .svg is saved
// as it is, and everything else goes to the converter.
constexpr const char* kDialogTitle = "Add Reticle: a reticle file, a photo or a drawing";
constexpr const char* kDialogFilter = "Reticle file, picture or PDF";

// The system's text for an error number (thread-safe, unlike strerror).
std::string system_text(int error) {
    return std::system_category().message(error);
}

std::string couldnt_read(const fs::path& path, std::string_view why) {
    return fmt::format("Couldn't read {}: {}", api::path_text(path), why);
}

// Used for a failed conversion and for a picture over the size limit, so both read alike in the
// status line.
std::string picture_failed(std::string_view why) {
    return fmt::format("The picture couldn't be made into a reticle: {}", why);
}

// Why a reticle wasn't saved, naming the file it came from: the store's own words speak of profiles.
std::string not_saved(const api::StoreError& error, std::string_view source) {
    // With no source name the sentence still needs a subject: "The reticle wasn't saved" rather
    // than "The reticle a.svg wasn't saved".
    const std::string which =
        source.empty() ? std::string("The reticle") : fmt::format("The reticle {}", source);
    switch (error.kind) {
        case api::StoreError::Kind::Invalid:
            return fmt::format("{} wasn't saved: {}", which, error.detail);
        case api::StoreError::Kind::Exists:
            return fmt::format("{} wasn't saved: a reticle named like this is already in the folder ({})",
                               which, error.id.text());
        default:
            return fmt::format("{} wasn't saved: {}", which, error.message());
    }
}

// The text the reticle reader gives for a file over its limit, as the save reports it.
std::string svg_too_large(std::uintmax_t size, std::string_view source) {
    const std::string why = fmt::format("The file is {} kB; a reticle file can be at most {} kB.",
                                        size / 1024, api::kMaxReticleFileBytes / 1024);
    // The id is there only because the error takes one; the Invalid wording in not_saved prints
    // the detail alone.
    return not_saved(api::StoreError::invalid(api::ProfileId("reticle"), why), source);
}

// The chosen file, whole (see api::read_capped), or the status line saying why not.
std::expected<std::string, std::string> read_chosen(const fs::path& path, std::size_t cap,
                                                    const std::string& too_large) {
    // The cap is applied again here although add_chosen compared the size: the file can grow or be
    // replaced between that look and this read.
    auto bytes = api::read_capped<std::string>(path, cap);
    if (bytes) return std::move(*bytes);
    switch (bytes.error().kind) {
        case api::FileReadError::Kind::System:
            return std::unexpected(couldnt_read(path, system_text(bytes.error().error)));
        case api::FileReadError::Kind::Folder:
        case api::FileReadError::Kind::NotRegular:
            return std::unexpected(couldnt_read(path, "not a regular file"));
        // Leaves the switch for the return below it, which gives the text prepared by add_chosen;
        // that text depends on whether an SVG or a picture was chosen, which this function isn't
        // told.
        case api::FileReadError::Kind::TooLarge:
            break;
    }
    return std::unexpected(too_large);
}

// What the worker does with the chosen file.
struct ReadJob {
    // The job holds values rather than references to the editor or the workspace, since the worker
    // may outlive both the screen and the call that started it.
    fs::path path;
    std::string file_name;
    std::size_t cap = 0;
    // Worded before the worker starts, so the worker needs no knowledge of which limit applies.
    std::string too_large;
    std::optional<api::import::ConvertServer> server;  // none: an SVG file, saved as it is
    std::string content_type;
};

// Runs on the worker thread and touches no UI state. A failure to read or convert comes back as
// the error side of the answer, already worded for the status line; an exception is left to the
// thread's own handler.
ReticleAnswer run(const ReadJob& job) {
    auto bytes = read_chosen(job.path, job.cap, job.too_large);
    if (!bytes) return std::unexpected(bytes.error());
    if (!job.server) return api::utf8_lossy(*bytes);
    // The bytes are moved into the upload, so a picture of several megabytes isn't held twice;
    // they can't be used after this call.
    auto svg = job.server->convert_reticle(
        api::import::UploadedTable{job.file_name, job.content_type, std::move(*bytes)});
    if (!svg) return std::unexpected(picture_failed(svg.error().text()));
    return std::move(*svg);
}

// Starts the worker; false (with the error shown) when no thread can be had.
bool start(std::optional<ReticleEditor>& editor, ScreenOps& ops, platform::Shell& shell, ReadJob job) {
    // The future has to be taken before the promise is moved into the thread's lambda, after which
    // this function no longer has the promise.
    std::promise<ReticleAnswer> promise;
    std::future<ReticleAnswer> answer = promise.get_future();
    // The path and the name are copied out because the lambda takes the job by move, and both are
    // still needed below: the path for the error, the name for the editor.
    const fs::path path = job.path;
    std::string source = job.file_name;
    try {
        // Owns everything it touches: dropping the editor leaves it to finish alone, and its answer is lost.
        std::thread([job = std::move(job), promise = std::move(promise), wake = shell.waker()]() mutable {
            // An exception leaving a thread's function would end the whole program, so it is
            // caught here and turned into a promise without an answer.
            try {
                promise.set_value(run(job));
            } catch (const std::exception&) {
                // Assigning a new promise abandons the old shared state, which makes the future
                // ready with a broken_promise error; take_read catches it and clears the read, so
                // the Add button works again.
                promise = {};  // breaks it: closed without an answer
            }
            // Called after the promise is settled, so that the frame it brings about finds the
            // future ready. Woken earlier, the screen could poll too soon and then have no reason
            // to draw again.
            if (wake) wake();
        }).detach();
    } catch (const std::system_error& failure) {
        // Reached when std::thread can't be started. The editor's `read` stays empty, so the user
        // can try again.
        ops.error(couldnt_read(path, failure.code().message()));
        return false;
    }
    // Set only once the thread exists: a future stored without a worker would keep the Add button
    // disabled. The caller must have checked that the editor holds a value.
    editor->read = std::move(answer);
    editor->source = std::move(source);
    return true;
}

// Centres the next item of `width` in the available width.
void centre(float width) {
    // For example, a 260 wide item in 600 of free width is moved right by 170. An item as wide as
    // the space or wider stays at the left edge.
    const float available = ImGui::GetContentRegionAvail().x;
    if (available > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (available - width) / 2);
}

// A 44 × 44 picture of a list entry; true when clicked.
bool thumbnail(const api::ReticleEntry& entry, const api::ReticleFile& file, bool this_scope) {
    // Taken before the button, which moves the cursor on; the painting below starts from this
    // corner.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string id = "##thumb " + entry.file;
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(kThumb, kThumb));
    platform::focus_stop();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float radius = kThumb / 2;
    const ImVec2 centre_at(at.x + radius, at.y + radius);
    // Marks can reach beyond the circle, so the drawing is cut to the thumbnail's square and can't
    // spill into the name or the next row.
    list.PushClipRect(at, ImVec2(at.x + kThumb, at.y + kThumb), true);
    list.AddCircleFilled(centre_at, radius, theme::colour(theme::Slot::glass), 48);
    // A radius of 22 at 2.2 pixels per mil shows ±10 mil, the same span as the large preview, so
    // the two can be compared.
    reticles::draw_marks(list, file.marks(radius, 2.2), centre_at, 2.2f);
    // Another scope's reticle is veiled: bg at 45 % strength, given straight as the toolkit blends.
    if (!this_scope) list.AddCircleFilled(centre_at, radius, theme::colour(theme::Slot::bg, 115), 48);
    list.AddCircle(centre_at, radius, theme::colour(theme::Slot::border), 48, 1);
    list.PopClipRect();
    return clicked;
}

// One readable entry's row; true when it was picked.
bool file_row(const Workspace& work, const api::ReticleEntry& entry, const api::ReticleFile& file) {
    const bool this_scope = this_scopes(file, work.form);
    // The picture and the name are two widgets of one row, and a click on either picks the file.
    bool picked = thumbnail(entry, file, this_scope);
    ImGui::SameLine(0, 6);

    const std::string label = row_label(file, this_scope);
    ImFont* small = theme::sans(12);
    const float label_width = theme::text_size(small, 12, label).x;
    // Measured before the name is laid out, since the cursor has left this row afterwards; the
    // label is aligned to this edge.
    const float row_right_screen = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    // The name gets what the label leaves, less a gap of 8: with 300 available and a label 90 wide
    // it is 202. In a narrow window it is held at 40, so there is still something to click.
    const float name_width = std::max(ImGui::GetContentRegionAvail().x - label_width - 8, 40.0f);
    const bool selected = work.form.reticle && *work.form.reticle == entry.file;

    {
        theme::StyleGuard style;
        style.var(ImGuiStyleVar_SelectableTextAlign, ImVec2(0, 0.5f))
            .colour(ImGuiCol_Text, theme::colour(this_scope ? theme::Slot::text : theme::Slot::muted));
        // ImGui shows only the part before "##" but uses the whole string for the widget's id, so
        // two files with the same title remain separate rows.
        const std::string id = file.name + "##" + entry.file;
        if (ImGui::Selectable(id.c_str(), selected, ImGuiSelectableFlags_None, ImVec2(name_width, kThumb))) {
            picked = true;
        }
        platform::stock_stop();
    }
    platform::label_item(entry.file);

    // The label is painted, not laid out: the row stays as high as the thumbnail.
    const ImVec2 row_min = ImGui::GetItemRectMin();
    const float label_height = theme::text_size(small, 12, label).y;
    // Right-aligned, but starting at least 4 after the name's box. Where the name was held at its
    // minimum width, the label moves right instead of being painted over it.
    const ImVec2 label_at(std::max(row_right_screen - label_width, ImGui::GetItemRectMax().x + 4),
                          row_min.y + (kThumb - label_height) / 2);
    theme::text_at(*ImGui::GetWindowDrawList(), small, 12, label_at, theme::colour(theme::Slot::muted),
                   label);
    return picked;
}

void help_window(std::optional<ReticleEditor>& editor, platform::Shell& shell) {
    platform::Context* layer = platform::context();
    if (layer == nullptr) return;
    // As tall as the content was in the last frame, within the window.
    const ImGuiID height_key = ImHashStr("reticle_help_height");
    float* last_height = layer->memory.get<float>(height_key);
    const float window_height = ImGui::GetMainViewport()->Size.y;
    platform::ModalLook look;
    // The first frame has no measured height and assumes 700. In a window 600 high the upper bound
    // is 600 - 36 - 20 = 544. That bound is itself kept at 100 or more, because std::clamp needs
    // its lower bound not to exceed the upper one.
    look.content_size =
        ImVec2(kHelpWidth, std::clamp(last_height != nullptr ? *last_height : 700.0f, 100.0f,
                                      std::max(window_height - 2 * kHelpMargin - 20, 100.0f)));
    look.fill = theme::colour_vec(theme::Slot::bg);
    look.border = theme::colour_vec(theme::Slot::border);
    look.margin = kHelpMargin;
    bool close_asked = false;
    layer->modals.begin("reticle_help", look, close_asked);
    const float top = ImGui::GetCursorPosY();
    if (help_modal()) close_asked = true;
    // ImGui has already added the spacing for a next item below the last one; it is taken off so
    // the window doesn't end in an empty strip.
    const float height = ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y;
    // The content was drawn in a window sized from the previous frame, so a changed height needs
    // one more frame to show. The tolerance of half a unit stops rounding differences from asking
    // for repaints without end.
    if (last_height == nullptr || std::abs(*last_height - height) > 0.5f) shell.request_repaint();
    layer->memory.set(height_key, height);
    layer->modals.end();
    const auto [min, max] = layer->modals.last_drawn();
    platform::label_window("Reticle help", min, max);
    // Closing only clears the flag, after the modal's begin and end are paired; from the next
    // frame on, show no longer calls this function.
    if (close_asked && editor) editor->help_open = false;
}

}  // namespace

// A reticle fits when both its units and its focal plane match the form's. The planes are compared
// as "first or not", so any value other than first counts as second.
bool this_scopes(const api::ReticleFile& file, const api::ProfileForm& form) {
    const bool plane_first = form.focal_plane == api::FocalPlane::first;
    return file.units == form.scope_units && (file.plane == api::FocalPlane::first) == plane_first;
}

std::string row_label(const api::ReticleFile& file, bool this_scope) {
    const std::string_view plane = file.plane == api::FocalPlane::first ? "FFP" : "SFP";
    const std::string_view units = file.units == api::AngleUnit::mil ? "mil" : "MOA";
    return this_scope ? fmt::format("{} · {}", plane, units)
                      : fmt::format("{} · {} (not this scope's)", plane, units);
}

std::string_view content_type_for(std::string_view file_name) {
    // Only what follows the last dot counts, in any letter case: "Scope.PNG" gives image/png. A
    // name with no dot or another extension falls through to image/jpeg.
    const auto dot = file_name.rfind('.');
    const std::string extension =
        dot == std::string_view::npos ? std::string() : api::ascii_lower(file_name.substr(dot + 1));
    if (extension == "png") return "image/png";
    if (extension == "webp") return "image/webp";
    if (extension == "heic") return "image/heic";
    if (extension == "pdf") return "application/pdf";
    return "image/jpeg";
}

// A chosen reticle that isn't in the list, or whose file couldn't be read, is previewed with
// built-in marks in the form's units, as when none is chosen, so the glass isn't left empty.
std::vector<api::Mark> preview_marks(const Workspace& work, double radius, double px_per_mil) {
    if (work.form.reticle) {
        const api::ReticleEntry* entry = scope_kit::reticle_entry(work, *work.form.reticle);
        if (entry != nullptr && entry->reticle) return entry->reticle->marks(radius, px_per_mil);
    }
    return api::marks(work.form.scope_units == api::AngleUnit::moa ? 1 : 0, radius, px_per_mil);
}

void glass(const std::vector<api::Mark>& marks, float size, float px_per_mil) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the square in the layout, since the draw list calls below paint without moving the
    // cursor.
    ImGui::Dummy(ImVec2(size, size));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float radius = size / 2;
    const ImVec2 centre_at(at.x + radius, at.y + radius);
    list.PushClipRect(at, ImVec2(at.x + size, at.y + size), true);
    list.AddCircleFilled(centre_at, radius, theme::colour(theme::Slot::glass), 96);
    reticles::draw_marks(list, marks, centre_at, px_per_mil);
    // The line is 2 thick and centred on its radius, so 1 less puts its outer edge on the circle's
    // edge, where the clip doesn't shave it.
    list.AddCircle(centre_at, radius - 1, theme::colour(theme::Slot::border), 96, 2);
    list.PopClipRect();
    platform::label_item("Reticle preview");
}

void take_read(std::optional<ReticleEditor>& editor, Workspace& work, ScreenOps& ops) {
    if (!editor || !editor->read) return;
    std::future<ReticleAnswer>& read = *editor->read;
    // A wait of zero only asks whether the answer is there; the UI thread isn't held up while a
    // conversion runs.
    if (read.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    std::optional<ReticleAnswer> answer;
    try {
        answer = read.get();
    } catch (const std::future_error&) {
        // Closed without an answer: the read is dropped without a message.
    }
    // Cleared before the answer is looked at, so that success, an error and a broken promise all
    // allow a new read. The reference `read` is dead from here on.
    editor->read.reset();
    if (!answer) return;
    if (!*answer) {
        ops.error(answer->error());
        return;
    }
    const std::string source = editor->source;
    saved(work, ops, **answer, source);
}

void pick(Workspace& work, ScreenOps& ops, std::string_view file) {
    work.form.reticle = std::string(file);
    // A form showing a stored profile is saved at once. For a new profile the choice stays on the
    // form until the user saves it.
    if (work.shown_id) ops.save_form();
}

void saved(Workspace& work, ScreenOps& ops, std::string_view svg, std::string_view source) {
    ScreenOps::Action action(ops);
    if (!work.session.store) {
        ops.error("Choose a storage location first.");
        return;
    }
    auto written = api::save_reticle(*work.session.store, svg);
    if (!written) {
        ops.error(not_saved(written.error(), source));
        return;
    }
    // The list is reloaded before the form names the new file, because the preview finds a chosen
    // reticle by looking it up in that list.
    ops.reload_reticles();
    work.form.reticle = *written;
    if (work.shown_id) ops.save_form();
    // Replaces what the profile save said, unless it failed.
    ops.info(fmt::format("Reticle saved as {}. Check it against your scope before relying on it.", *written));
}

void add_reticle(std::optional<ReticleEditor>& editor, Workspace& work, ScreenOps& ops,
                 platform::Shell& shell) {
    // One read at a time: a second would replace the future of the first, and its answer would be
    // lost.
    if (!editor || editor->read) return;
    platform::OpenFileRequest request;
    request.title = kDialogTitle;
    request.filters.push_back({kDialogFilter, {"svg", "png", "jpg", "jpeg", "webp", "heic", "pdf"}});
    // The answer may come in a later frame, so the lambda's references must stay valid until then.
    // It captures the optional itself, not the editor inside, which lets add_chosen see that the
    // screen was left.
    ops.ask_file(shell, request,
                 [&editor, &work, &ops](platform::Shell& window, platform::DialogAnswer chosen) {
                     if (!chosen) {
                         ops.error(chosen.error());
                         return;
                     }
                     // An answer has three forms: an error, no file, which is passed over in
                     // silence, and a path.
                     if (*chosen) add_chosen(editor, work, ops, window, **chosen);
                 });
}

void add_chosen(std::optional<ReticleEditor>& editor, Workspace&, ScreenOps& ops, platform::Shell& shell,
                const fs::path& path) {
    // The screen may have been left, or a read started, while the dialog was open.
    if (!editor || editor->read) return;

    // Only the size is looked at here: the file itself is read on the worker, never on this thread.
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted. Folders, pipes and
    // devices are turned away below, before a worker is started for them.
    if (::stat(path.c_str(), &st) != 0) {
        ops.error(couldnt_read(path, system_text(errno)));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        ops.error(couldnt_read(path, "not a regular file"));
        return;
    }
    // off_t is signed; a negative size cast as it is would become a huge number and be reported as
    // too large.
    const auto size = static_cast<std::uintmax_t>(std::max<off_t>(st.st_size, 0));

    ReadJob job;
    job.path = path;
    job.file_name = api::utf8_lossy(path.filename().native());
    // Decided by the name alone, in any letter case, so "Mil.SVG" and "mil.reticle.svg" both go
    // this way. This branch comes before the converter is asked for, so SVG files can be added
    // without one.
    if (api::ascii_lower(job.file_name).ends_with(".svg")) {
        // Built even when the size is fine, because the worker needs the text if the file has
        // grown past the cap by the time it is read.
        job.too_large = svg_too_large(size, job.file_name);
        if (size > api::kMaxReticleFileBytes) {
            ops.error(job.too_large);
            return;
        }
        job.cap = api::kMaxReticleFileBytes;
        (void)start(editor, ops, shell, std::move(job));
        return;
    }

    // Checked before the thread starts, so a missing converter is reported at once and the picture
    // isn't read for nothing.
    auto server = api::import::ConvertServer::configured();
    if (!server) {
        if (std::holds_alternative<api::import::ImportError::NoKey>(server.error().value)) {
            ops.error("This build can't reach VeskBallisticLLM (no key built in).");
        } else {
            ops.error(picture_failed(server.error().text()));
        }
        return;
    }
    job.too_large = picture_failed(
        api::import::ImportError::rejected("too_large", "The file is larger than 10 MB.").text());
    if (size > kMaxPictureBytes) {
        ops.error(job.too_large);
        return;
    }
    job.cap = kMaxPictureBytes;
    job.server = std::move(*server);
    job.content_type = std::string(content_type_for(job.file_name));
    (void)start(editor, ops, shell, std::move(job));
}

// Draws only the content and returns true in the frame Close is pressed; help_window owns the
// modal around it and measures the height from the cursor's movement.
bool help_modal() {
    bool close = false;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kHelpWidth);
    theme::label("Reticle help", theme::kHeadingSize, theme::strong_text());
    theme::label(api::tr("From a picture"), theme::kBodySize, theme::strong_text());
    theme::label(
        "Take a photo through the scope against a plain bright sky, or choose the maker's reticle drawing "
        "(image or PDF page). VeskBallisticLLM traces the marks and their spacing and returns a reticle "
        "file. Check the drawing, the name, units and plane: spacing comes from the picture, so compare "
        "it with the maker's numbers.",
        14, ImGui::GetColorU32(ImGuiCol_Text), true);
    theme::label(api::tr("Add a file yourself"), theme::kBodySize, theme::strong_text());
    theme::label(
        "A reticle is an SVG drawing: make or edit one in Inkscape, Illustrator or any SVG editor. Save it "
        "as <name>.reticle.svg in the storage location's VeskBallistic/Reticles folder, or add it here "
        "with + Add Reticle.",
        14, ImGui::GetColorU32(ImGuiCol_Text), true);

    // Refilled every frame: the text can be selected and copied, and no edit lasts.
    std::string example(kExampleReticle);
    {
        theme::StyleGuard style;
        style.font(theme::mono(theme::kSmallSize));
        // Tall enough for 14 lines with the frame's padding above and below; a longer example
        // scrolls inside the box.
        const float rows = 14 * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y;
        platform::text_focus(ImGui::GetID("##example reticle"));
        // The size includes the terminating null, which std::string keeps after its characters and
        // ImGui expects within the buffer.
        ImGui::InputTextMultiline("##example reticle", example.data(), example.size() + 1,
                                  ImVec2(kHelpWidth, rows), ImGuiInputTextFlags_ReadOnly);
        platform::focus_stop(true);
    }
    platform::label_item("Example reticle file");

    for (std::string_view line : {
             std::string_view("Scale: one SVG unit is one data-kwt-units unit, \"mil\" or \"moa\"."),
             std::string_view(
                 "Centre: 0,0 is the centre of the crosshair; x right, y down (holdover marks below "
                 "the centre have positive y)."),
             std::string_view("data-kwt-plane: \"FFP\" or \"SFP\"; for SFP add data-kwt-sfp-zoom, the "
                              "magnification at which the marks are true."),
             std::string_view(
                 "Drawn: line, polyline, polygon, rect, circle, ellipse, path and text, with stroke, "
                 "fill and stroke-width (same units). No images, scripts, links or external fonts."),
             std::string_view(
                 "<title> is the name the list shows; data-kwt-reticle=\"1\" marks the file (format "
                 "version 1)."),
         }) {
        theme::label(fmt::format("• {}", line), theme::kSmallSize, ImGui::GetColorU32(ImGuiCol_Text), true);
    }
    ImGui::PopTextWrapPos();
    // ImGui adds its item spacing after the dummy too, so the height is given less that much: with
    // a spacing of 4, a dummy of 2 moves the button down by 6.
    ImGui::Dummy(ImVec2(1, 6 - ImGui::GetStyle().ItemSpacing.y));
    if (theme::secondary("Close", ImVec2(kHelpWidth, 44))) close = true;
    return close;
}

void show(std::optional<ReticleEditor>& editor, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    if (!editor) return;
    // Taken before anything is drawn, so a reticle that has just arrived is in this frame's
    // preview and list, and the button is already enabled again.
    take_read(editor, work, ops);

    const bool about = theme::header_plain("Reticle", std::nullopt, [&] {
        if (theme::secondary("?", ImVec2(44, 44))) editor->help_open = true;
        theme::hover_text(api::tr("How Add Reticle works, and the reticle file format"));
        // 80 wide, wider where a translation needs it.
        const std::string back = api::tr("‹ Set");
        const float fit = theme::text_size(theme::kButtonSize, back).x + 2 * theme::kButtonPaddingX;
        // Empties the editor in the middle of the frame, so this must stay the last use of it in
        // the header; the check after the header ends the frame's drawing.
        if (theme::secondary("‹ Set", ImVec2(std::max(80.0f, fit), 44))) editor.reset();
    });
    if (about) ops.open_about();
    if (!editor) return;
    status_line(work);

    // The preview spans ±10 mil.
    const float d = std::min(ImGui::GetContentRegionAvail().x, kPreviewMax);
    const float r = d / 2;
    // With the full 260 the radius is 130 and one mil takes 13 pixels. Scale and size shrink
    // together in a narrow window, so the span stays the same.
    const float p = r / 10;
    ImGui::BeginGroup();
    centre(d);
    glass(preview_marks(work, r, p), d, p);
    const std::string name = scope_kit::profile_reticle_name(work);
    centre(theme::text_size(15, name).x);
    theme::label(name, 15, theme::strong_text());
    ImGui::EndGroup();

    ImGui::Dummy(ImVec2(1, 6 - ImGui::GetStyle().ItemSpacing.y));
    const bool reading = editor->read.has_value();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginDisabled(reading);
    const bool add = theme::primary(reading ? "Reading the picture…" : "+ Add Reticle", ImVec2(width, 44));
    ImGui::EndDisabled();
    theme::hint(
        "A photo through the scope, the maker's reticle drawing or a PDF page; or a .reticle.svg file.");

    ImGui::Dummy(ImVec2(1, 4 - ImGui::GetStyle().ItemSpacing.y));
    // Counts unreadable files as well, since they also have a line in the list below.
    const std::string count =
        api::tr(fmt::format("In VeskBallistic/Reticles · {} files", work.reticles.size()));
    theme::label(count, theme::kSmallSize, theme::colour(theme::Slot::muted));
    platform::label_item(count);

    // The pick is only noted inside the loop: acting on it can save the form, which shouldn't
    // happen while the loop holds references into work.reticles.
    std::optional<std::string> picked;
    ImGui::BeginChild("reticle_files", ImVec2(0, 0), false);
    {
        // 4 points between rows.
        theme::StyleGuard style;
        style.var(ImGuiStyleVar_ItemSpacing, ImVec2(theme::kItemSpacing, 4));
        for (const api::ReticleEntry& entry : work.reticles) {
            // An unreadable file is listed with its error in place of a row, so the user sees why
            // it can't be picked.
            if (!entry.reticle) {
                theme::label(fmt::format("{}: {}", entry.file, entry.reticle.error()), 12,
                             theme::colour(theme::Slot::danger), true);
                continue;
            }
            ImGui::PushID(entry.file.c_str());
            if (file_row(work, entry, *entry.reticle)) picked = entry.file;
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    platform::label_item("reticle_files");

    // What the user asked for, carried out after the widgets.
    if (picked) pick(work, ops, *picked);
    if (add && !reading) add_reticle(editor, work, ops, shell);
    // Tested again because the actions above are handed the editor or can save the form; the help
    // is drawn last, over the finished screen.
    if (editor && editor->help_open) help_window(editor, shell);
}

}  // namespace vesk::ui::reticle_screen
