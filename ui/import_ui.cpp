#include "ui/import_ui.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <expected>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "api/bundle.h"
#include "api/change_log.h"
#include "api/file_read.h"
#include "api/i18n.h"
#include "api/import/server.h"
#include "api/storage.h"
#include "api/strings.h"
#include "engine/unit_constants.h"
#include "ui/listing_read.h"
#include "ui/platform/context.h"
#include "ui/platform/file_dialog.h"
#include "ui/platform/fonts.h"
#include "ui/platform/keys.h"
#include "ui/theme.h"

namespace vesk::ui::import_ui {

namespace {

namespace fs = std::filesystem;
using api::import::Conversion;
using api::import::ImportError;
using theme::Slot;

using Result = std::expected<Conversion, ImportError>;

constexpr std::chrono::milliseconds kRepollEvery{300};
// How often the progress line of a zip read is redrawn.
constexpr std::chrono::milliseconds kZipRepollEvery{100};
constexpr std::string_view kProfileFileSummary = "A VeskBallistic profile file";
constexpr float kButtonHeight = 44;
// The review's rows take at most this share of the pop-up, and at least this height.
constexpr float kReviewShare = 0.3f;
constexpr float kMinReviewRows = 120;

// ---- Reading a chosen file --------------------------------------------------------------------------

bool too_large(const api::FileReadError& error) {
    return error.kind == api::FileReadError::Kind::TooLarge;
}

std::string final_name(const fs::path& path) {
    std::string name = path.filename().string();
    return name.empty() ? std::string("file") : name;
}

// A profile file picked by the user, read here at once; none when it isn't one.
std::optional<api::Profile> profile_file(const fs::path& path) {
    const std::string name = api::ascii_lower(path.filename().string());
    if (name.empty() || !(name.ends_with(".xlsx") || name.ends_with(".json"))) return std::nullopt;
    auto bytes = api::read_capped<api::Bytes>(path, kMaxProfileFileBytes);
    if (!bytes) return std::nullopt;
    auto profile = api::parse_profile(api::ProfileId(name), *bytes);
    if (!profile) return std::nullopt;
    return std::move(*profile);
}

ImportReview review_of(std::string file_name, Conversion conversion) {
    std::vector<bool> ticks(conversion.profiles.size(), true);
    return ImportReview{std::move(file_name), std::move(conversion), std::move(ticks)};
}

// The text of a store error where no "storage error" prefix helps: a failed local write says what failed.
std::string write_error_text(const api::StoreError& error) {
    return error.kind == api::StoreError::Kind::Io ? error.detail : error.message();
}

// ---- Drawing ----------------------------------------------------------------------------------------

// A busy spinner: an arc turning once a second.
void spinner(float size) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(at.x + size / 2, at.y + size / 2);
    const float start = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0) * 2 * 3.14159265358979);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.PathArcTo(centre, size / 2 - 2, start, start + 4.5f, 24);
    list.PathStroke(theme::colour(Slot::accent), 0, 2.5f);
}

// A worker's card: its progress line beside a spinner, and Cancel at the right, greyed once the worker was
// asked to stop. `id` keeps each card's Cancel apart when several cards show at once; `cancel_label` names
// it for the tests where one card's Cancel must be told from another's. True when Cancel was pressed.
bool progress_card(const char* title, const std::string& text, const char* id, bool stopping = false,
                   const char* cancel_label = nullptr) {
    bool cancel = false;
    theme::card(title, [&] {
        spinner(18);
        ImGui::SameLine();
        const float button = std::min(140.0f, ImGui::GetContentRegionAvail().x / 3);
        theme::label(text, theme::kSmallSize, theme::strong_text());
        platform::label_item(text);
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - button));
        if (id != nullptr) ImGui::PushID(id);
        ImGui::BeginDisabled(stopping);
        cancel = theme::secondary("Cancel", ImVec2(button, 0));
        ImGui::EndDisabled();
        if (id != nullptr) ImGui::PopID();
        if (cancel_label != nullptr) platform::label_item(cancel_label);
    });
    return cancel;
}

// The workers running now, counted so that the window can wait for their end as it goes. Never destroyed: a
// worker still counts itself out after the program's statics are gone.
struct Running {
    std::mutex lock;
    std::condition_variable ended;
    std::size_t count = 0;
};

Running& running() {
    static auto* kept = new Running;  // NOLINT(cppcoreguidelines-owning-memory): lives as long as the process
    return *kept;
}

// Runs `work` on a detached worker that answers through the returned future, then wakes the window unless
// the answer was given up. Anything thrown ends the worker without an answer, which the caller reports.
// The error's text when no thread could be started.
template <typename Answer, typename Work>
std::expected<std::future<Answer>, std::string> start_worker(const std::shared_ptr<ZipShared>& shared,
                                                             Work work) {
    std::promise<Answer> channel;
    std::future<Answer> answer = channel.get_future();
    {
        const std::lock_guard<std::mutex> held(running().lock);
        ++running().count;
    }
    const auto count_out = [] {
        const std::lock_guard<std::mutex> held(running().lock);
        --running().count;
        running().ended.notify_all();
    };
    try {
        std::thread([channel = std::move(channel), shared, work = std::move(work), count_out]() mutable {
            // Another program's writer lock is waited for only while the answer is still wanted.
            const api::LockWaitScope wait([&shared](const fs::path&, std::chrono::milliseconds) {
                // The window tells why nothing moves: woken once as the wait begins.
                if (!shared->waiting_for_lock.exchange(true)) {
                    const std::lock_guard<std::mutex> held(shared->wake_lock);
                    if (shared->wake && !shared->abandoned) shared->wake();
                }
                return !shared->abandoned && !shared->stop;
            });
            try {
                channel.set_value(work());
            } catch (...) {
            }
            {
                const std::lock_guard<std::mutex> held(shared->wake_lock);
                if (shared->wake && !shared->abandoned) shared->wake();
            }
            count_out();
        }).detach();
    } catch (const std::system_error& failed) {
        count_out();
        return std::unexpected(std::string(failed.what()));
    }
    return answer;
}

std::string profile_line(const api::Profile& profile) {
    const api::BulletSettings& bullet = profile.bullet;
    const std::string drag = bullet.drag_model.is_custom()
                                 ? fmt::format("custom drag ({} points)", bullet.drag_model.points.size())
                                 : fmt::format("{} {:.3f}", bullet.drag_model.code(), bullet.bc);
    return fmt::format("      {:.0f} gr · {} · {:.0f} fps", bullet.mass_kg / kKilogramsPerGrain, drag,
                       bullet.muzzle_velocity_mps / kMetresPerFoot);
}

void pick_file(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    platform::OpenFileRequest request;
    request.title = "Import load data";
    request.filters = {{"Photos, PDF, spreadsheets, documents",
                        {"jpg", "jpeg", "png", "heic", "heif", "webp", "gif", "bmp", "pdf", "xlsx", "xls",
                         "csv", "tsv", "docx", "doc", "rtf", "txt"}},
                       {"All files", {}}};
    ops.ask_file(shell, request, [&section, &work, &ops](platform::Shell&, platform::DialogAnswer picked) {
        if (!picked) {
            ops.error(picked.error());
            return;
        }
        if (*picked) start_file(section, work, ops, **picked);
    });
}

void draw_review(ImportReview& review, bool& save, bool& drop) {
    theme::hint(fmt::format("From {}", review.file_name));
    if (!review.conversion.document_summary.empty()) {
        theme::label(api::tr(review.conversion.document_summary), theme::kSmallSize,
                     theme::colour(Slot::muted), true);
    }
    const std::size_t rows = std::min(review.conversion.profiles.size(), review.ticks.size());
    // The rows scroll within at most 30 % of the pop-up, so the buttons under them stay in view. Their
    // height is last frame's, estimated in the first frame of a review.
    ImGuiStorage& memory = *ImGui::GetStateStorage();
    const ImGuiID rows_height_key =
        ImGui::GetID(fmt::format("##rows of {} ({})", review.file_name, rows).c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row =
        std::max(ImGui::GetFrameHeight(), theme::kBodySize) + theme::kSmallSize + 2 * style.ItemSpacing.y;
    const float cap = std::max(kMinReviewRows, ImGui::GetWindowHeight() * kReviewShare);
    const float last = memory.GetFloat(rows_height_key,
                                       std::max(static_cast<float>(rows) * row - style.ItemSpacing.y, 1.0f));
    ImGui::BeginChild("##review rows", ImVec2(ImGui::GetContentRegionAvail().x, std::min(last, cap)), false);
    for (std::size_t i = 0; i < rows; ++i) {
        const api::Profile& profile = review.conversion.profiles[i];
        ImGui::PushID(static_cast<int>(i));
        bool tick = review.ticks[i];
        if (ImGui::Checkbox("##tick", &tick)) review.ticks[i] = tick;
        platform::stock_stop();
        platform::label_item(fmt::format("Import {}", i + 1));
        ImGui::SameLine();
        theme::label(profile.name, theme::kBodySize, theme::strong_text(), true);
        theme::label(profile_line(profile), theme::kSmallSize, theme::colour(Slot::muted), true);
        ImGui::PopID();
    }
    const float height = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    ImGui::EndChild();
    memory.SetFloat(rows_height_key, std::max(height, 1.0f));
    if (!review.conversion.warnings.empty()) {
        ImGui::Dummy(ImVec2(0, 6));
        theme::caps_label("Check");
        for (const auto& warning : review.conversion.warnings) {
            theme::label(fmt::format("• {}", warning), 12.5f, theme::colour(Slot::accent), true);
        }
    }
    ImGui::Dummy(ImVec2(0, 6));
    const bool any = std::find(review.ticks.begin(), review.ticks.begin() + static_cast<std::ptrdiff_t>(rows),
                               true) != review.ticks.begin() + static_cast<std::ptrdiff_t>(rows);
    theme::pair(
        [&] {
            if (theme::secondary("Discard", ImVec2(ImGui::GetContentRegionAvail().x, kButtonHeight)))
                drop = true;
        },
        [&] {
            ImGui::BeginDisabled(!any);
            if (theme::primary("Save selected", ImVec2(ImGui::GetContentRegionAvail().x, kButtonHeight))) {
                save = true;
            }
            ImGui::EndDisabled();
        });
}

// The worker's whole read of a zip: the file, then its entries, told to `progress` one by one. Every failure
// comes back as its status line.
ZipAnswer read_zip_answer(const fs::path& path, const std::string& name,
                          const api::bundle::ZipProgress& progress) {
    auto bytes = api::read_capped<api::Bytes>(path, api::bundle::kMaxZipBytes);
    if (!bytes) {
        return std::unexpected(fmt::format(
            "Can't read {}: {}", name,
            too_large(bytes.error()) ? std::string("the .zip is over 50 MB") : bytes.error().text()));
    }
    auto read = api::bundle::read_zip(*bytes, {}, progress);
    if (!read) return std::unexpected(fmt::format("Can't read {}: {}", name, read.error()));
    if (read->profiles.empty()) {
        const std::string first =
            read->problems.empty()
                ? std::string()
                : fmt::format(" ({}: {})", read->problems.front().entry, read->problems.front().text);
        return std::unexpected(fmt::format("No profiles in {}{}", name, first));
    }
    Conversion conversion;
    for (auto& found : read->profiles) conversion.profiles.push_back(std::move(found.profile));
    for (const auto& problem : read->problems) {
        conversion.warnings.push_back(fmt::format("{}: {}", problem.entry, problem.text));
    }
    conversion.document_summary = fmt::format("{} profiles in {}", conversion.profiles.size(), name);
    return conversion;
}

// Where part `k` of `count` of an export named `path` goes: "backup (2 of 3).zip" beside "backup.zip".
fs::path part_path(const fs::path& path, std::size_t k, std::size_t count) {
    std::string stem = path.filename().string();
    std::string extension;
    if (api::ascii_lower(stem).ends_with(".zip")) {
        extension = stem.substr(stem.size() - 4);
        stem.resize(stem.size() - 4);
    }
    return path.parent_path() / fmt::format("{} ({} of {}){}", stem, k + 1, count, extension);
}

// The worker's whole export: the workbooks, told to `progress` one by one, then the zip renamed into place
// unless the export was given up meanwhile. More profiles than one zip takes back in go into parts beside it,
// each of which imports, all written or none. Every outcome comes back as its status line.
ExportAnswer write_zip_answer(const fs::path& path, const std::vector<api::Profile>& profiles,
                              const api::DisplayUnits& units, const std::vector<std::string>& skipped,
                              const api::bundle::ZipProgress& progress,
                              const api::bundle::ZipLimits& limits) {
    auto parts = api::bundle::export_parts(profiles, units, progress, limits);
    if (!parts) return {fmt::format("Not exported: {}", parts.error()), true};
    if (!progress(profiles.size(), profiles.size())) return {"The .zip export was cancelled.", false};
    std::vector<fs::path> paths;
    paths.reserve(parts->size());
    for (std::size_t k = 0; k < parts->size(); ++k) {
        paths.push_back(parts->size() == 1 ? path : part_path(path, k, parts->size()));
    }
    // A temporary file renamed over each path: an existing zip there stays whole until the new one is. It
    // has no name while it is written, so an export killed part-way leaves nothing in the user's folder; the
    // parts already in place when a later one fails are taken back.
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (auto written = api::write_atomic(paths[k], (*parts)[k], api::Temporary::Unnamed); !written) {
            for (std::size_t back = 0; back < k; ++back) {
                std::error_code ec;
                fs::remove(paths[back], ec);
            }
            return {fmt::format("Not exported: {}", write_error_text(written.error())), true};
        }
    }
    std::string done;
    if (paths.size() == 1) {
        done = fmt::format("Exported {} profiles to {}.", profiles.size(), path.string());
    } else {
        std::vector<std::string> names;
        names.reserve(paths.size());
        for (const auto& part : paths) names.push_back(part.filename().string());
        done = fmt::format(
            "Exported {} profiles in {} parts, more than one .zip takes back in: {} in {}. Import each part.",
            profiles.size(), paths.size(), fmt::join(names, ", "), path.parent_path().string());
    }
    if (skipped.empty()) return {done, false};
    return {fmt::format("{} Left out, can't be read: {}.", done, fmt::join(skipped, ", ")), true};
}

// ---- Picked files read on a worker ------------------------------------------------------------------

Tuning& tuning() {
    static Tuning kept;
    return kept;
}

bool profile_name(const fs::path& path) {
    const std::string name = api::ascii_lower(path.filename().string());
    return !name.empty() && (name.ends_with(".xlsx") || name.ends_with(".json"));
}

// Whether a profile file is small enough to read within a frame; a file whose size can't be told is read
// at once too, where its failure goes on to the conversion like any other.
bool read_at_once(const fs::path& path) {
    std::error_code failed;
    const std::uintmax_t size = fs::file_size(path, failed);
    return failed || size <= tuning().read_at_once;
}

void review_profile(ImportSection& section, Workspace&, ScreenOps&, const std::string& picked_name,
                    api::Profile profile) {
    Conversion conversion;
    conversion.profiles.push_back(std::move(profile));
    conversion.document_summary = std::string(kProfileFileSummary);
    section.state = review_of(picked_name, std::move(conversion));
}

// Steps after a file turned out not to be a profile file: it goes to the conversion service on a worker.
void start_conversion(ImportSection& section, Workspace&, ScreenOps& ops, const fs::path& path) {
    auto server = api::import::ConvertServer::configured();
    if (!server) {
        ops.error(server.error().text());
        return;
    }
    const std::string name = final_name(path);
    auto bytes = api::read_capped<std::string>(path, api::import::kMaxUploadBytes);
    if (!bytes) {
        if (too_large(bytes.error())) {
            ops.error(fmt::format("{} is larger than 10 MB.", name));
        } else {
            ops.error(fmt::format("Can't read {}: {}", name, bytes.error().text()));
        }
        return;
    }

    std::promise<Result> promise;
    auto result = promise.get_future();
    api::import::UploadedTable upload{name, {}, std::move(*bytes)};
    try {
        // The worker owns the client and the upload; a result nobody waits for any more is dropped with the
        // channel. Anything thrown ends the worker without an answer, which the section reports.
        std::thread([client = std::move(*server), upload = std::move(upload),
                     promise = std::move(promise)]() mutable {
            try {
                promise.set_value(api::import::import(client, upload));
            } catch (...) {
            }
        }).detach();
    } catch (const std::system_error& failed) {
        ops.error(fmt::format("Can't start the import of {}: {}", name, failed.what()));
        return;
    }
    ops.info(fmt::format("Sending {} to the conversion server…", name));
    section.state = ImportReading{std::move(result), name};
}

// A large profile file is read and parsed on a worker, which owns the path and its share; giving the read
// up drops the receiving end, and the worker's answer is lost.
void start_file_read(ImportSection& section, Workspace&, ScreenOps& ops, const fs::path& path,
                     std::function<void()> wake) {
    auto shared = std::make_shared<ZipShared>();
    shared->wake = std::move(wake);
    auto answer = start_worker<FileAnswer>(shared, [shared, path, before_read = tuning().before_read] {
        if (before_read) before_read();
        FileAnswer read{path, std::nullopt};
        if (!shared->abandoned) read.profile = profile_file(path);
        return read;
    });
    if (!answer) {
        ops.error(fmt::format("Can't start the import of {}: {}", final_name(path), answer.error()));
        return;
    }
    section.state = ImportIdle{};
    section.file_read.emplace(final_name(path), std::move(*answer), std::move(shared));
}

// ---- Saving the review ------------------------------------------------------------------------------

std::size_t ticked_rows(const ImportReview& review) {
    const std::size_t rows = std::min(review.conversion.profiles.size(), review.ticks.size());
    return static_cast<std::size_t>(
        std::count(review.ticks.begin(), review.ticks.begin() + static_cast<std::ptrdiff_t>(rows), true));
}

// Stores the ticked rows one by one under free names, telling `progress` before each (done, total); a false
// answer stops the save there.
SaveAnswer save_rows(api::ProfileStore& store, const ImportReview& review,
                     const std::function<bool(std::size_t, std::size_t)>& progress) {
    const std::size_t rows = std::min(review.conversion.profiles.size(), review.ticks.size());
    const std::size_t total = ticked_rows(review);
    SaveAnswer answer;
    answer.rows.assign(rows, std::nullopt);
    std::size_t done = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        if (!review.ticks[i]) continue;
        if (!progress(done, total)) {
            answer.stopped = true;
            break;
        }
        const api::Profile& profile = review.conversion.profiles[i];
        auto ids = api::bundle::save_imported(store, {profile});
        ++done;
        if (!ids) {
            answer.rows[i] = std::unexpected(fmt::format("{}: {}", profile.name, ids.error().message()));
            continue;
        }
        std::string name = profile.name;
        if (!ids->empty()) {
            if (auto stored = store.load(ids->front())) name = stored->name;
        }
        answer.rows[i] = std::move(name);
    }
    if (!answer.stopped) progress(done, total);
    return answer;
}

// What was stored leaves the review; the rest (unticked, refused by the store, or not reached before a
// stop) stays in it, and the status says both.
void finish_save(ImportSection& section, Workspace&, ScreenOps& ops, ImportReview review, SaveAnswer answer) {
    ImportReview left{review.file_name, {}, {}};
    left.conversion.warnings = review.conversion.warnings;
    left.conversion.document_summary = review.conversion.document_summary;
    left.conversion.partial_profiles = review.conversion.partial_profiles;
    std::vector<std::string> saved;
    std::vector<std::string> failures;
    std::size_t unsaved_ticked = 0;
    const std::size_t rows = std::min(review.conversion.profiles.size(), review.ticks.size());
    for (std::size_t i = 0; i < rows; ++i) {
        const auto* outcome = i < answer.rows.size() && answer.rows[i] ? &*answer.rows[i] : nullptr;
        if (outcome != nullptr && outcome->has_value()) {
            saved.push_back(**outcome);
            continue;
        }
        if (outcome != nullptr) failures.push_back(outcome->error());
        if (review.ticks[i] && outcome == nullptr) ++unsaved_ticked;
        left.conversion.profiles.push_back(std::move(review.conversion.profiles[i]));
        left.ticks.push_back(review.ticks[i]);
    }
    ops.reload();
    const bool stopped = answer.stopped && unsaved_ticked > 0;
    if (failures.empty() && !stopped) {
        ops.info(fmt::format("Saved {}.", fmt::join(saved, ", ")));
        return;
    }
    // Named before the rest goes back to the review: a window closing keeps no review.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < left.conversion.profiles.size(); ++i) {
        if (left.ticks[i]) names.push_back(left.conversion.profiles[i].name);
    }
    // Another import started meanwhile keeps its place; this review's rest is then given up.
    if (std::holds_alternative<ImportIdle>(section.state)) section.state = std::move(left);
    std::string text = saved.empty() ? std::string() : fmt::format("Saved {}.", fmt::join(saved, ", "));
    if (!failures.empty()) {
        text += fmt::format("{}Not saved: {}", text.empty() ? "" : " ", fmt::join(failures, "; "));
    }
    if (stopped && section.closing) {
        text += fmt::format("{}Closed while saving: {} not saved ({}).", text.empty() ? "" : " ",
                            unsaved_ticked, fmt::join(names, ", "));
    } else if (stopped) {
        text += fmt::format("{}Saving was cancelled: {} not saved, still in the review.",
                            text.empty() ? "" : " ", unsaved_ticked);
    }
    if (failures.empty()) {
        ops.info(text);
    } else {
        ops.error(text);
    }
}

// Starts saving the review's ticked rows on a worker through a store of its own on `folder`: the drawing
// thread's store is never used by two threads. Made here, before any write, so that its opening (which
// clears temporary files left by killed writes) can't meet a write of ours.
bool start_save(ImportSection& section, Workspace& work, ScreenOps&, const ImportReview& review,
                const fs::path& folder) {
    auto store = api::logged_local_store(folder);
    auto shared = std::make_shared<ZipShared>();
    shared->total = ticked_rows(review);
    shared->wake = work.wake;
    auto answer = start_worker<SaveAnswer>(
        shared, [shared, store = std::move(store), review, before_save = tuning().before_save] {
            return save_rows(*store, review, [&](std::size_t done, std::size_t total) {
                shared->done = done;
                shared->waiting_for_lock = false;
                if (done < total && before_save) before_save(done);
                return !shared->abandoned && !shared->stop;
            });
        });
    if (!answer) return false;
    section.review_save.emplace(
        ReviewSave{{}, ZipJob<SaveAnswer>(review.file_name, std::move(*answer), std::move(shared))});
    return true;
}

}  // namespace

void set_tuning(Tuning with) {
    tuning() = std::move(with);
}

void start_file(ImportSection& section, Workspace& work, ScreenOps& ops, const fs::path& path,
                std::function<void()> wake) {
    const std::string picked_name = path.filename().string();
    section.file_read.reset();
    if (profile_name(path) && !read_at_once(path)) {
        start_file_read(section, work, ops, path, std::move(wake));
        return;
    }
    if (auto profile = profile_file(path)) {
        review_profile(section, work, ops, picked_name, std::move(*profile));
        return;
    }
    start_conversion(section, work, ops, path);
}

void take_file(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    if (!section.file_read) return;
    if (section.file_read->answer.valid() &&
        section.file_read->answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        shell.request_repaint_after(kZipRepollEvery);
        return;
    }
    std::future<FileAnswer> done = std::move(section.file_read->answer);
    section.file_read.reset();
    shell.request_repaint();
    FileAnswer answer;
    try {
        answer = done.get();
    } catch (const std::future_error&) {
        ops.error("The import stopped unexpectedly.");
        return;
    }
    if (answer.profile) {
        review_profile(section, work, ops, answer.path.filename().string(), std::move(*answer.profile));
        return;
    }
    start_conversion(section, work, ops, answer.path);
}

void file_progress(ImportSection& section, Workspace& work, ScreenOps& ops) {
    if (!section.file_read) return;
    const std::string text = api::tr_args("Reading {0}…", {section.file_read->file_name});
    if (progress_card("Import", text, "file")) cancel_file(section, work, ops);
}

void cancel_file(ImportSection& section, Workspace&, ScreenOps& ops) {
    if (!section.file_read) return;
    section.file_read.reset();
    ops.info("The import was cancelled.");
}

void collect(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    auto* reading = std::get_if<ImportReading>(&section.state);
    if (reading == nullptr) return;
    if (reading->result.valid() &&
        reading->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        shell.request_repaint_after(kRepollEvery);
        return;
    }
    const std::string name = reading->file_name;
    Result result = std::unexpected(ImportError::server({}));
    try {
        result = reading->result.get();
    } catch (const std::future_error&) {
        section.state = ImportIdle{};
        ops.error("The import stopped unexpectedly.");
        return;
    }
    if (!result) {
        section.state = ImportIdle{};
        ops.error(fmt::format("{}: {}", name, result.error().text_in(work.units.value_or(work.form.units))));
        return;
    }
    const std::size_t found = result->profiles.size();
    ops.info(
        fmt::format("Found {} profile{} in {}. Check them, then save.", found, found == 1 ? "" : "s", name));
    section.state = review_of(name, std::move(*result));
}

void discard(ImportSection& section, Workspace&, ScreenOps& ops) {
    section.state = ImportIdle{};
    ops.info("Import discarded.");
}

void save_selected(ImportSection& section, Workspace& work, ScreenOps& ops) {
    auto* pending = std::get_if<ImportReview>(&section.state);
    if (pending == nullptr || section.review_save) return;
    // Without a store nothing can be saved: the review stays for a later try.
    if (!work.session.store) {
        ops.error("No profiles folder: choose one on Storage.");
        return;
    }
    ImportReview review = std::move(*pending);
    section.state = ImportIdle{};
    const std::size_t ticked = ticked_rows(review);
    auto* local = api::local_folder_store(*work.session.store);
    if (local != nullptr && ticked > tuning().save_at_once) {
        if (start_save(section, work, ops, review, local->folder())) {
            section.review_save->review = std::move(review);
            return;
        }
    }
    SaveAnswer answer = save_rows(*work.session.store, review, [](std::size_t, std::size_t) { return true; });
    finish_save(section, work, ops, std::move(review), std::move(answer));
}

void take_save(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    if (!section.review_save) return;
    std::future<SaveAnswer>& channel = section.review_save->job.answer;
    if (channel.valid() && channel.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        shell.request_repaint_after(kZipRepollEvery);
        return;
    }
    std::future<SaveAnswer> done = std::move(channel);
    ImportReview review = std::move(section.review_save->review);
    section.review_save.reset();
    shell.request_repaint();
    SaveAnswer answer;
    try {
        answer = done.get();
    } catch (const std::future_error&) {
        // Nothing tells what was stored: the listing does, and the whole review stays for another try.
        answer.rows.assign(review.ticks.size(), std::nullopt);
        answer.stopped = true;
    }
    finish_save(section, work, ops, std::move(review), std::move(answer));
}

void save_progress(ImportSection& section, Workspace& work, ScreenOps& ops) {
    if (!section.review_save) return;
    const ZipShared& shared = *section.review_save->job.shared;
    const std::size_t total = shared.total;
    const std::string text = api::tr_args(
        shared.waiting_for_lock
            ? "Saving {0} / {1} \u2014 waiting for another program using this folder\u2026"
            : "Saving {0} / {1}",
        {fmt::format("{}", std::min<std::size_t>(shared.done, total)), fmt::format("{}", total)});
    if (progress_card("Import", text, "save", shared.stop)) cancel_save(section, work, ops);
}

bool working(const ImportSection& section) {
    return section.review_save || section.zip_write || section.zip_read || section.file_read;
}

std::string work_line(const ImportSection& section) {
    const auto count = [](const ZipShared& shared) {
        const std::size_t total = shared.total;
        return std::pair(fmt::format("{}", std::min<std::size_t>(shared.done, total)),
                         fmt::format("{}", total));
    };
    if (section.review_save) {
        const auto [done, total] = count(*section.review_save->job.shared);
        return api::tr_args("Saving {0} / {1}", {done, total});
    }
    if (section.zip_write) {
        const auto [done, total] = count(*section.zip_write->shared);
        return api::tr_args("Writing {0}… {1} / {2}", {section.zip_write->file_name, done, total});
    }
    if (section.zip_read) return api::tr_args("Reading {0}…", {section.zip_read->file_name});
    if (section.file_read) return api::tr_args("Reading {0}…", {section.file_read->file_name});
    return {};
}

void stop_for_close(ImportSection& section, Workspace& work, ScreenOps& ops) {
    section.closing = true;
    cancel_save(section, work, ops);
    if (section.zip_write) cancel_zip_write(section, work, ops);
    if (section.zip_read) cancel_zip(section, work, ops);
    section.file_read.reset();
}

void wait_for_workers() {
    std::unique_lock<std::mutex> held(running().lock);
    running().ended.wait(held, [] { return running().count == 0; });
}

void cancel_save(ImportSection& section, Workspace&, ScreenOps&) {
    // The answer is still wanted: it tells which profiles were stored before the worker stopped.
    if (section.review_save) section.review_save->job.shared->stop = true;
}

void show(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    collect(section, work, ops, shell);
    file_progress(section, work, ops);
    save_progress(section, work, ops);
    zip_progress(section, work, ops);
    zip_write_progress(section, work, ops);
    const float width = ImGui::GetContentRegionAvail().x;

    if (std::holds_alternative<ImportIdle>(section.state) && !section.file_read && !section.review_save) {
        const bool store = work.session.store != nullptr;
        ImGui::BeginDisabled(!store);
        const bool clicked = theme::outline_accent("⇪ Import from file…", ImVec2(width, kButtonHeight));
        ImGui::EndDisabled();
        theme::hover_text(
            "A photo of an ammo box or dope card, a maker's PDF, a spreadsheet or a document: the conversion "
            "server reads the load data and makes profiles.");
        if (clicked) pick_file(section, work, ops, shell);
        return;
    }

    if (auto* reading = std::get_if<ImportReading>(&section.state)) {
        const std::string text = fmt::format("Reading {}… this can take a minute.", reading->file_name);
        theme::card("Import", [&] {
            spinner(18);
            ImGui::SameLine();
            theme::label(text, theme::kSmallSize, theme::strong_text(), true);
            platform::label_item(text);
        });
        return;
    }

    bool save = false;
    bool drop = false;
    if (auto* review = std::get_if<ImportReview>(&section.state)) {
        theme::card("Import", [&] { draw_review(*review, save, drop); });
    }
    if (drop) discard(section, work, ops);
    if (save) save_selected(section, work, ops);
}

void start_zip(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    platform::OpenFileRequest request;
    request.title = "Import profiles (.zip)";
    request.filters = {{"Zip of profiles", {"zip"}}};
    ops.ask_file(shell, request,
                 [&section, &work, &ops](platform::Shell& window, platform::DialogAnswer picked) {
                     if (!picked) {
                         ops.error(picked.error());
                         return;
                     }
                     if (*picked) read_zip_file(section, work, ops, **picked, window.waker());
                 });
}

void read_zip_file(ImportSection& section, Workspace&, ScreenOps& ops, const fs::path& path,
                   std::function<void()> wake, std::function<void(std::size_t)> before_entry) {
    section.zip_read.reset();
    const std::string name = final_name(path);
    auto shared = std::make_shared<ZipShared>();
    shared->wake = std::move(wake);
    // The worker owns the path, the name and its share; giving the read up only drops the receiving end, and
    // the worker stops at its next entry.
    auto answer =
        start_worker<ZipAnswer>(shared, [shared, path, name, before_entry = std::move(before_entry)] {
            return read_zip_answer(path, name, [&](std::size_t done, std::size_t total) {
                shared->total = total;
                shared->done = done;
                if (before_entry && done < total) before_entry(done);
                return !shared->abandoned;
            });
        });
    if (!answer) {
        ops.error(fmt::format("Can't start the import of {}: {}", name, answer.error()));
        return;
    }
    section.zip_read.emplace(name, std::move(*answer), std::move(shared));
}

void take_zip(ImportSection& section, Workspace&, ScreenOps& ops, platform::Shell& shell) {
    if (!section.zip_read) return;
    if (section.zip_read->answer.valid() &&
        section.zip_read->answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // The progress line moves on without the worker waking the window for every entry.
        shell.request_repaint_after(kZipRepollEvery);
        return;
    }
    std::future<ZipAnswer> done = std::move(section.zip_read->answer);
    const std::string name = section.zip_read->file_name;
    section.zip_read.reset();
    ZipAnswer answer = std::unexpected(std::string());
    try {
        answer = done.get();
    } catch (const std::future_error&) {
        ops.error("The import stopped unexpectedly.");
        return;
    }
    if (!answer) {
        ops.error(answer.error());
        return;
    }
    section.state = review_of(name, std::move(*answer));
    ops.open_popup(Popup::Profiles);
    shell.request_repaint();
}

void zip_progress(ImportSection& section, Workspace& work, ScreenOps& ops) {
    if (!section.zip_read) return;
    const ZipShared& shared = *section.zip_read->shared;
    const std::size_t total = shared.total;
    const std::string text = total == 0
                                 ? api::tr_args("Reading {0}…", {section.zip_read->file_name})
                                 : api::tr_args("Reading {0}… {1} / {2}",
                                                {section.zip_read->file_name,
                                                 fmt::format("{}", std::min<std::size_t>(shared.done, total)),
                                                 fmt::format("{}", total)});
    if (progress_card("Import", text, nullptr)) cancel_zip(section, work, ops);
}

void cancel_zip(ImportSection& section, Workspace&, ScreenOps& ops) {
    if (!section.zip_read) return;
    section.zip_read.reset();
    ops.info("The .zip import was cancelled.");
}

void export_zip(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    // The listing being read may hold none of the profiles yet: the export waits for it.
    if (work.listing.profiles.empty() && !work.listing_read) {
        ops.error("No profiles to export.");
        return;
    }
    platform::SaveFileRequest request;
    request.title = "Export profiles";
    request.suggested_name = "VeskBallistic profiles.zip";
    request.filters = {{"Zip", {"zip"}}};
    ops.ask_file(shell, request,
                 [&section, &work, &ops](platform::Shell& window, platform::DialogAnswer picked) {
                     if (!picked) {
                         ops.error(picked.error());
                         return;
                     }
                     if (!*picked) return;
                     if (work.listing_read) {
                         section.zip_write.reset();
                         section.export_waiting = **picked;
                         window.request_repaint();
                         return;
                     }
                     write_zip_file(section, work, ops, **picked, window.waker());
                 });
}

void write_zip_file(ImportSection& section, Workspace& work, ScreenOps& ops, const fs::path& path,
                    std::function<void()> wake, std::function<void(std::size_t)> before_entry) {
    section.zip_write.reset();
    std::vector<api::Profile> profiles;
    profiles.reserve(work.listing.profiles.size());
    for (const auto& entry : work.listing.profiles) profiles.push_back(entry.profile);
    std::vector<std::string> skipped;
    skipped.reserve(work.listing.problems.size());
    for (const auto& problem : work.listing.problems) skipped.push_back(problem.id.text());
    auto shared = std::make_shared<ZipShared>();
    shared->total = profiles.size();
    shared->wake = std::move(wake);
    // The worker owns copies of the profiles and the path; giving the export up only drops the receiving end,
    // and the worker stops at its next workbook.
    auto answer = start_worker<ExportAnswer>(
        shared,
        [shared, path, profiles = std::move(profiles), skipped = std::move(skipped),
         units = ops.current_units(), before_entry = std::move(before_entry), limits = tuning().zip_limits] {
            return write_zip_answer(
                path, profiles, units, skipped,
                [&](std::size_t done, std::size_t total) {
                    shared->total = total;
                    shared->done = done;
                    if (before_entry) before_entry(done);
                    return !shared->abandoned;
                },
                limits);
        });
    if (!answer) {
        ops.error(fmt::format("Not exported: {}", answer.error()));
        return;
    }
    section.zip_write.emplace(final_name(path), std::move(*answer), std::move(shared));
}

void take_zip_write(ImportSection& section, Workspace& work, ScreenOps& ops, platform::Shell& shell) {
    if (section.export_waiting && !work.listing_read) {
        const std::filesystem::path path = *std::exchange(section.export_waiting, std::nullopt);
        if (work.listing.profiles.empty()) {
            ops.error("No profiles to export.");
        } else {
            write_zip_file(section, work, ops, path, shell.waker());
        }
        shell.request_repaint();
        return;
    }
    if (!section.zip_write) return;
    if (section.zip_write->answer.valid() &&
        section.zip_write->answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        shell.request_repaint_after(kZipRepollEvery);
        return;
    }
    std::future<ExportAnswer> done = std::move(section.zip_write->answer);
    section.zip_write.reset();
    try {
        const ExportAnswer answer = done.get();
        if (answer.error) {
            ops.error(answer.text);
        } else {
            ops.info(answer.text);
        }
    } catch (const std::future_error&) {
        ops.error("Not exported: the export stopped unexpectedly");
    }
    shell.request_repaint();
}

void zip_write_progress(ImportSection& section, Workspace& work, ScreenOps& ops) {
    if (section.export_waiting && work.listing_read) {
        const std::string text =
            listing_read::progress_text(work.listing_read->done(), work.listing_read->total());
        if (progress_card("Export", text, "export", false, "Cancel export"))
            cancel_zip_write(section, work, ops);
        return;
    }
    if (!section.zip_write) return;
    const ZipShared& shared = *section.zip_write->shared;
    const std::size_t total = shared.total;
    const std::string text =
        api::tr_args("Writing {0}… {1} / {2}", {section.zip_write->file_name,
                                                fmt::format("{}", std::min<std::size_t>(shared.done, total)),
                                                fmt::format("{}", total)});
    if (progress_card("Export", text, "export", false, "Cancel export")) cancel_zip_write(section, work, ops);
}

void cancel_zip_write(ImportSection& section, Workspace&, ScreenOps& ops) {
    if (!section.zip_write && !section.export_waiting) return;
    section.zip_write.reset();
    section.export_waiting.reset();
    ops.info("The .zip export was cancelled.");
}

}  // namespace vesk::ui::import_ui
