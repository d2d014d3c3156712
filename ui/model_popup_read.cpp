/*
 * Takes a chosen file through to a filled form. On the drawing thread start_read asks for the
 * path, and begin_read checks the file and the service and starts a detached worker, which reads
 * the bytes, sends them and answers through a promise. The drawing thread polls the matching
 * future with take_read, which hands a good answer to apply_read and turns a failure into the
 * status. The future is the only thing the two threads share, so the draft and the messages need
 * no lock.
 */
#include "ui/model_popup_read.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "api/file_read.h"
#include "api/i18n.h"
#include "api/strings.h"
#include "api/units.h"
#include "ui/platform/file_dialog.h"

namespace vesk::ui::model_popup {

namespace {

// Extensions are kept without the dot and in lower case, because content_type lowers the file's
// own extension and then compares exactly.
struct TypeOf {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array<TypeOf, 16> kTypes{{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"webp", "image/webp"},
    {"heic", "image/heic"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"pdf", "application/pdf"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xls", "application/vnd.ms-excel"},
    {"csv", "text/csv"},
    {"tsv", "text/tab-separated-values"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"doc", "application/msword"},
    {"rtf", "application/rtf"},
    {"txt", "text/plain"},
}};

// Copied from kTypes at compile time, so the dialog offers just the extensions that have a content
// type. The size is written out in both arrays and has to be changed in both.
constexpr std::array<std::string_view, 16> kExtensions = [] {
    std::array<std::string_view, 16> out{};
    for (std::size_t i = 0; i < kTypes.size(); ++i) out[i] = kTypes[i].extension;
    return out;
}();

// The client's own refusal of a file above the upload limit, given before the file is read at all.
constexpr std::string_view kTooLarge = "The file is larger than 10 MB.";

std::string couldnt_read(const std::filesystem::path& path, int error) {
    // The system's text for the error, without strerror's shared buffer: the worker calls this too.
    return fmt::format("Couldn't read {}: {}", api::path_text(path), std::generic_category().message(error));
}

std::string not_regular(const std::filesystem::path& path) {
    return fmt::format("Couldn't read {}: not a regular file", api::path_text(path));
}

// The whole file, or why not. A file over the upload limit (it may have grown since its size was checked)
// is refused as the client would refuse it.
std::expected<std::string, ReadFailure> read_file(const std::filesystem::path& path) {
    auto bytes = api::read_capped<std::string>(path, api::import::kMaxUploadBytes);
    if (bytes) return std::move(*bytes);
    switch (bytes.error().kind) {
        case api::FileReadError::Kind::System:
            return std::unexpected(
                ReadFailure{ReadFailure::Kind::File, couldnt_read(path, bytes.error().error)});
        case api::FileReadError::Kind::Folder:
            // EISDIR gives a folder the same wording as the check in begin_read.
            return std::unexpected(ReadFailure{ReadFailure::Kind::File, couldnt_read(path, EISDIR)});
        case api::FileReadError::Kind::NotRegular:
            return std::unexpected(ReadFailure{ReadFailure::Kind::File, not_regular(path)});
        // Leaves the switch for the return below. The kind is Service, so the text gets the same
        // lead-in as the size check in begin_read.
        case api::FileReadError::Kind::TooLarge:
            break;
    }
    return std::unexpected(ReadFailure{ReadFailure::Kind::Service, std::string(kTooLarge)});
}

// A File text already names the path and the reason and stands alone. A Service text gets a
// lead-in, as in "The file couldn't be read: The file is larger than 10 MB."
std::string failure_status(const ReadFailure& failure) {
    if (failure.kind == ReadFailure::Kind::File) return failure.text;
    return api::tr_args("The file couldn't be read: {0}", {failure.text});
}

}  // namespace

std::span<const std::string_view> read_extensions() {
    return kExtensions;
}

std::string_view content_type(const std::filesystem::path& path) {
    // Only the last extension counts, and it comes with its dot: "scan.PDF" gives ".PDF", then
    // "PDF", then "pdf". A name without an extension matches no entry and gets the general type.
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& entry : kTypes) {
        if (entry.extension == extension) return entry.type;
    }
    return "application/octet-stream";
}

void start_read(std::optional<api::ModelDraft>& draft, ModelRead& read, ScreenOps& ops,
                platform::Shell& shell) {
    platform::OpenFileRequest request;
    request.title = api::tr("Read a bullet model from a photo, PDF or document");
    platform::FileFilter filter{api::tr("Photo, PDF, spreadsheet or document"), {}};
    for (const auto extension : kExtensions) filter.extensions.emplace_back(extension);
    request.filters.push_back(std::move(filter));
    // The callback holds draft and read by reference, so both objects must still exist when the
    // dialog answers, even if the pop-up has been closed by then.
    ops.ask_file(shell, request, [&draft, &read](platform::Shell& window, platform::DialogAnswer chosen) {
        if (!draft) return;  // the pop-up was closed meanwhile
        if (!chosen) {
            // No dialog could be shown at all: say so where the user is looking.
            read.messages.clear();
            read.status = api::tr(chosen.error());
            return;
        }
        // An answer without a path leaves the earlier messages and status as they were.
        if (!*chosen) return;
        begin_read(read, **chosen, window.waker());
    });
}

void begin_read(ModelRead& read, const std::filesystem::path& path, std::function<void()> wake) {
    // Cleared before the checks, so that a status set by an early return below stands alone.
    read.messages.clear();
    read.status.reset();

    // Only the size is looked at here: the drawing thread never reads the file.
    struct stat info {};
    // stat follows symbolic links, so the checks below judge the file a link leads to.
    if (::stat(path.c_str(), &info) != 0) {
        read.status = couldnt_read(path, errno);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        read.status = couldnt_read(path, EISDIR);
        return;
    }
    // A pipe or device would keep the worker waiting or reading without end.
    if (!S_ISREG(info.st_mode)) {
        read.status = not_regular(path);
        return;
    }
    // A file of exactly the limit passes. read_file applies the same limit again when the worker
    // reads.
    if (info.st_size > static_cast<off_t>(api::import::kMaxUploadBytes)) {
        read.status = failure_status({ReadFailure::Kind::Service, std::string(kTooLarge)});
        return;
    }

    auto server = api::import::ConvertServer::configured();
    if (!server) {
        if (std::holds_alternative<api::import::ImportError::NoKey>(server.error().value)) {
            read.status = api::tr("This build can't reach VeskBallisticLLM (no key built in).");
        } else {
            read.status = failure_status({ReadFailure::Kind::Service, server.error().text()});
        }
        return;
    }

    api::import::UploadedTable upload;
    // Only the last part of the path is sent, not the folders above it.
    upload.file_name = path.has_filename() ? api::utf8_lossy(path.filename().string()) : std::string();
    upload.content_type = std::string(content_type(path));

    std::promise<ReadAnswer> channel;
    // The future has to be taken before the promise is moved into the worker.
    std::future<ReadAnswer> answer = channel.get_future();
    // The std::thread constructor throws when the system can't start a thread. read.pending isn't
    // set yet at that point, so the form shows the status and no read counts as running.
    try {
        // The worker owns everything it touches; closing the pop-up only drops the receiving end.
        std::thread([channel = std::move(channel), server = std::move(*server), upload = std::move(upload),
                     path, wake = std::move(wake)]() mutable {
            ReadAnswer result;
            if (auto bytes = read_file(path)) {
                upload.bytes = std::move(*bytes);
                result = read_bullet_model(server, upload);
            } else {
                result = std::unexpected(std::move(bytes.error()));
            }
            // The answer is set before wake is called, so a frame drawn because of the wake finds
            // the future ready.
            channel.set_value(std::move(result));
            if (wake) wake();
        }).detach();
    } catch (const std::system_error& e) {
        read.status =
            failure_status({ReadFailure::Kind::Service, fmt::format("no worker thread: {}", e.what())});
        return;
    }
    // A future still held from an earlier read is dropped here. It came from a promise, not from
    // std::async, so dropping it doesn't wait for that worker.
    read.pending = std::move(answer);
}

ReadAnswer read_bullet_model(const api::import::ConvertServer& server,
                             const api::import::UploadedTable& upload) {
    auto reply = server.convert_bullet_model(upload);
    if (!reply) return std::unexpected(ReadFailure{ReadFailure::Kind::Service, reply.error().text()});
    return ReadResult{std::move(reply->models), std::move(reply->partial), std::move(reply->warnings)};
}

bool take_read(api::ModelDraft& draft, ModelRead& read) {
    if (!read.pending) return false;
    // A wait of zero only polls, so the drawing thread isn't held up; true tells the caller that
    // the read is still running.
    if (read.pending->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    // The future is moved out and pending cleared before get, so every way out below, the
    // exception included, leaves no read marked as running. A future's result can be taken only
    // once.
    std::future<ReadAnswer> done = std::move(*read.pending);
    read.pending.reset();
    ReadAnswer answer;
    try {
        answer = done.get();
    } catch (const std::future_error&) {
        return false;  // the worker ended without answering
    }
    if (!answer) {
        read.status = failure_status(answer.error());
        return false;
    }
    apply_read(draft, read, std::move(*answer));
    return false;
}

// Only the first model found fills the form. Incomplete models and warnings become messages
// whether or not a model was found, and the "not found" status is set only when there is neither a
// full model nor an incomplete one.
void apply_read(api::ModelDraft& draft, ModelRead& read, ReadResult result) {
    read.messages.clear();
    if (!result.models.empty()) {
        api::import::ReadModel& first = result.models.front();
        api::BulletModel model;
        // A name already typed wins over the one from the file; a name of nothing but white space
        // counts as not typed.
        model.name = api::trim_ws(draft.name_text).empty() ? first.name : draft.name_text;
        model.inputs = std::move(first.inputs);
        // The whole draft is built anew from the model, so whatever has to outlast the read must
        // be carried over: the units are passed in, and editing_name is copied below.
        api::ModelDraft filled = api::ModelDraft::from_model(model, draft.display_units);
        // A new model stays new, and a library model being edited is still the one replaced on save.
        filled.editing_name = draft.editing_name;
        draft = std::move(filled);
        read.messages.push_back(api::tr("Filled from the file. Check every value against it before saving."));
    } else if (result.partial.empty()) {
        read.status = api::tr("No bullet model was found in the file.");
    }
    for (const auto& partial : result.partial) {
        read.messages.push_back(api::tr_args(
            "{0}: missing {1}", {partial.name, fmt::format("{}", fmt::join(partial.missing, ", "))}));
    }
    for (auto& warning : result.warnings) read.messages.push_back(std::move(warning));
}

}  // namespace vesk::ui::model_popup
