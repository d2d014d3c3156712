/*
 * Stores profiles and other named files on Google Drive, which addresses files and folders by id
 * and lets several share a name. Each operation first resolves an area to a folder id, then, where
 * it concerns one file, searches for the name in that folder and acts on the id found. The folder
 * setting is walked from the root piece by piece, missing folders are created on the way, and the
 * ids are kept in the store object so that later calls skip the walk. The lower steps report
 * `CloudError`, and the store's operations convert it with `online`.
 */
#include "api/cloud/google.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/strings.h"

namespace vesk::api::cloud {
namespace {

constexpr std::string_view kBoundary = "veskballistic-part-7c1f";
// Drive accepts these two names wherever a folder id is expected, so neither folder has to be
// searched for.
constexpr std::string_view kAppData = "appDataFolder";
constexpr std::string_view kRoot = "root";
// More pages than any real folder needs; a server that keeps sending page tokens stops here.
constexpr int kMaxPages = 100;

// The folder setting's pieces: split at "/", each trimmed, empty ones dropped.
std::vector<std::string> pieces_of(std::string_view folder) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // "a/ /b/" gives "a" and "b", and an empty setting gives no pieces. Unlike in `enc_path`, the
    // pieces stay unencoded, because they go into query texts and JSON.
    while (start <= folder.size()) {
        std::size_t slash = folder.find('/', start);
        if (slash == std::string_view::npos) slash = folder.size();
        const std::string_view piece = trim_ascii_ws(folder.substr(start, slash - start));
        if (!piece.empty()) out.emplace_back(piece);
        start = slash + 1;
    }
    return out;
}

// For an upload, the missing value that `call_bytes` gives on a 404 is a failure, and this is the
// text for it.
CloudError upload_refused() {
    return CloudError{fmt::format(
        "{} refused the upload (404); its storage may still be getting ready. Try again in a minute.",
        display_name(Provider::GoogleDrive))};
}

// A boundary that the file's bytes don't hold, so the multipart body can't be cut short by them.
std::string boundary_for(std::string_view bytes) {
    std::string boundary(kBoundary);
    // Tries the plain boundary, then "-2", "-3" and so on. The loop ends because a finite file
    // can't contain every number.
    for (int n = 2; bytes.find(boundary) != std::string_view::npos; ++n) {
        boundary = fmt::format("{}-{}", kBoundary, n);
    }
    return boundary;
}

}  // namespace

// Makes a string literal for Drive's query language: it's becomes 'it\'s'. Without the backslash
// the quote would end the literal, and the rest of the name would be read as query syntax.
std::string drive_quote(std::string_view name) {
    std::string out = "'";
    for (const char c : name) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

GoogleDriveStore::GoogleDriveStore(Auth auth, std::string_view folder, bool app_data)
    : auth_(std::move(auth)), folder_(trim_bytes(folder, "/", "/")), app_data_(app_data) {}

std::string GoogleDriveStore::files_url() const {
    return auth_.client.addresses.api_base + "/drive/v3/files";
}

// Drive takes file contents at a separate path; queries, folder creation, downloads and deletions
// use `files_url`.
std::string GoogleDriveStore::upload_url() const {
    return auth_.client.addresses.api_base + "/upload/drive/v3/files";
}

std::expected<std::vector<GoogleDriveStore::Entry>, CloudError> GoogleDriveStore::query(
    const std::string& expression) {
    std::vector<Entry> entries;
    // The expression is encoded here, on top of the quoting already done inside it, while the
    // `fields` value is written in encoded form. Files in the app-data folder are found only when
    // `spaces` names it.
    const std::string first =
        fmt::format("{}?q={}&spaces={}&fields={}&pageSize=1000", files_url(), enc(expression),
                    app_data_ ? "appDataFolder" : "drive", "nextPageToken%2Cfiles(id%2Cname)");
    std::string url = first;
    for (int page = 0; page < kMaxPages; ++page) {
        auto body = auth_.call("GET", url, std::nullopt, std::nullopt);
        if (!body) return std::unexpected(body.error());
        // A 404 or an answer of another shape ends the search with the entries gathered so far;
        // only a failed call is an error.
        if (!*body) break;
        // With exceptions off, malformed text gives a discarded value, for which is_object is
        // false.
        const auto doc = nlohmann::json::parse(**body, nullptr, false);
        if (!doc.is_object()) break;
        const auto files = doc.find("files");
        if (files == doc.end() || !files->is_array()) break;
        for (const auto& f : *files) {
            if (!f.is_object()) continue;
            const auto id = f.find("id");
            const auto name = f.find("name");
            // An entry lacking either text can't be addressed or matched, so it is skipped and the
            // rest of the page still counts.
            if (id == f.end() || name == f.end() || !id->is_string() || !name->is_string()) continue;
            entries.emplace_back(id->get<std::string>(), name->get<std::string>());
        }
        // A folder with more entries than one page holds: ask for the next page.
        const auto next = doc.find("nextPageToken");
        if (next == doc.end() || !next->is_string() || next->get<std::string>().empty()) break;
        // Extends `first` rather than the previous address, so that page tokens don't pile up.
        url = fmt::format("{}&pageToken={}", first, enc(next->get<std::string>()));
    }
    return entries;
}

std::expected<std::vector<GoogleDriveStore::Entry>, CloudError> GoogleDriveStore::children(
    const std::string& folder_id) {
    // Drive's search includes trashed files unless told otherwise. Folders are excluded because
    // other areas can be subfolders of the one being listed.
    return query(fmt::format("{} in parents and trashed = false and mimeType != {}", drive_quote(folder_id),
                             drive_quote(kDriveFolderType)));
}

std::expected<std::optional<std::string>, CloudError> GoogleDriveStore::find_in(Area area,
                                                                                std::string_view name) {
    // Resolving the area can create folders, so even a lookup may write to Drive.
    auto folder = area_id(area);
    if (!folder) return std::unexpected(folder.error());
    auto found = query(fmt::format("name = {} and {} in parents and trashed = false", drive_quote(name),
                                   drive_quote(*folder)));
    if (!found) return std::unexpected(found.error());
    if (found->empty()) return std::optional<std::string>();
    // With several files of that name the first one returned is used. Reading, writing and
    // deleting by name all go through this choice.
    return std::optional<std::string>(found->front().first);
}

std::expected<std::optional<Bytes>, CloudError> GoogleDriveStore::download(const std::string& file_id) {
    // "alt=media" asks for the content instead of the metadata. `call_bytes` is used because the
    // content needn't be UTF-8.
    auto body = auth_.call_bytes("GET", fmt::format("{}/{}?alt=media", files_url(), enc(file_id)),
                                 std::nullopt, std::nullopt);
    if (!body) return std::unexpected(body.error());
    if (!*body) return std::optional<Bytes>();
    return std::optional<Bytes>(to_bytes(**body));
}

std::expected<std::optional<Bytes>, CloudError> GoogleDriveStore::get_in(Area area, std::string_view name) {
    auto id = find_in(area, name);
    if (!id) return std::unexpected(id.error());
    // The caller sees no difference between a name that wasn't found and a file that disappeared
    // before its download: both give no value.
    if (!*id) return std::optional<Bytes>();
    return download(**id);
}

std::expected<std::string, CloudError> GoogleDriveStore::child_folder(const std::string& parent_id,
                                                                      std::string_view name) {
    // The search has to come first, because Drive would create a second folder of the same name
    // without complaint.
    auto found = query(fmt::format("name = {} and mimeType = {} and {} in parents and trashed = false",
                                   drive_quote(name), drive_quote(kDriveFolderType), drive_quote(parent_id)));
    if (!found) return std::unexpected(found.error());
    if (!found->empty()) return found->front().first;

    nlohmann::ordered_json meta;
    meta["mimeType"] = kDriveFolderType;
    meta["name"] = name;
    meta["parents"] = nlohmann::ordered_json::array({parent_id});
    // Invalid UTF-8 in a name is replaced by U+FFFD; by default dump would throw.
    const std::string body = meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // "fields=id" limits the answer to the one value needed here.
    auto made = auth_.call("POST", files_url() + "?fields=id", "application/json", body);
    if (!made) return std::unexpected(made.error());
    if (*made) {
        const auto doc = nlohmann::json::parse(**made, nullptr, false);
        if (doc.is_object()) {
            const auto id = doc.find("id");
            if (id != doc.end() && id->is_string()) return id->get<std::string>();
        }
    }
    // Reached on a 404 and on an answer that holds no id.
    return std::unexpected(CloudError{"folder not created"});
}

std::expected<std::string, CloudError> GoogleDriveStore::walk(const std::vector<std::string>& pieces) {
    // Each id found is the parent for the next search: "A/B" looks for A in the root, then for B
    // in A. Without pieces the root itself is the result.
    std::string id(kRoot);
    for (const auto& piece : pieces) {
        auto next = child_folder(id, piece);
        if (!next) return std::unexpected(next.error());
        id = std::move(*next);
    }
    return id;
}

std::expected<std::string, CloudError> GoogleDriveStore::folder_id() {
    // Only successes are remembered, so after a failed walk the next call tries again.
    if (profiles_folder_id_) return *profiles_folder_id_;
    if (app_data_) {
        profiles_folder_id_ = std::string(kAppData);
        return *profiles_folder_id_;
    }
    auto id = walk(pieces_of(folder_));
    if (!id) return std::unexpected(id.error());
    profiles_folder_id_ = *id;
    return *id;
}

// Finds a base folder first, then the area's own folder inside it. Profiles are handled apart, as
// their folder is the setting itself and not a child of the base.
std::expected<std::string, CloudError> GoogleDriveStore::area_id(Area area) {
    if (area == Area::Profiles) return folder_id();
    if (const auto it = area_ids_.find(area); it != area_ids_.end()) return it->second;

    std::string base;
    if (const auto it = area_ids_.find(Area::Base); it != area_ids_.end()) {
        base = it->second;
    } else if (app_data_) {
        base = std::string(kAppData);
    } else {
        auto pieces = pieces_of(folder_);
        // If the setting already ends in a profiles folder, the base is its parent, so the other
        // areas lie beside it: with "A/B", where B is such a folder, the base is A. Any other
        // setting is the base itself, and the other areas lie inside it.
        if (!pieces.empty() && is_profiles_dir(pieces.back())) {
            pieces.pop_back();
            auto id = walk(pieces);
            if (!id) return std::unexpected(id.error());
            base = std::move(*id);
        } else {
            // Going through `folder_id` keeps the walked id for the profiles as well.
            auto id = folder_id();
            if (!id) return std::unexpected(id.error());
            base = std::move(*id);
        }
    }
    // Stored before the child folder is looked up, so that a failure there doesn't cost the next
    // call another walk.
    area_ids_[Area::Base] = base;
    if (area == Area::Base) return base;

    auto id = child_folder(base, area_folder_name(area));
    if (!id) return std::unexpected(id.error());
    area_ids_[area] = *id;
    return *id;
}

std::expected<void, CloudError> GoogleDriveStore::put_in(Area area, std::string_view name, const Bytes& bytes,
                                                         std::string_view content_type) {
    // The id is needed as the parent of a new file. `find_in` resolves the area again, but by then
    // the id is cached.
    auto folder = area_id(area);
    if (!folder) return std::unexpected(folder.error());
    auto existing = find_in(area, name);
    if (!existing) return std::unexpected(existing.error());

    const std::string_view data = as_chars(bytes);
    std::expected<std::optional<std::string>, CloudError> answer;
    // An existing file gets new content under its old id. Creating it again would leave two files
    // of the same name.
    if (*existing) {
        answer =
            auth_.call_bytes("PATCH", fmt::format("{}/{}?uploadType=media", upload_url(), enc(**existing)),
                             content_type, data);
    } else {
        // A new file needs its name and parent along with its content, so one multipart request
        // carries both: first the JSON, then the bytes.
        nlohmann::ordered_json meta;
        meta["name"] = name;
        meta["parents"] = nlohmann::ordered_json::array({*folder});
        const std::string boundary = boundary_for(data);
        std::string body;
        // The 512 bytes are room for the part headers and metadata; a longer name only makes the
        // string grow.
        body.reserve(data.size() + 512);
        body += "--";
        body += boundary;
        body += "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
        body += meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        body += "\r\n--";
        body += boundary;
        body += "\r\nContent-Type: ";
        body += content_type;
        body += "\r\n\r\n";
        body += data;
        // The line break before the boundary belongs to the separator, not to the file, and the
        // "--" after it closes the body.
        body += "\r\n--";
        body += boundary;
        body += "--\r\n";
        answer = auth_.call_bytes("POST", upload_url() + "?uploadType=multipart&fields=id",
                                  fmt::format("multipart/related; boundary={}", boundary), body);
    }
    if (!answer) return std::unexpected(answer.error());
    if (!*answer) return std::unexpected(upload_refused());
    return {};
}

std::expected<void, CloudError> GoogleDriveStore::remove(const std::string& file_id) {
    auto answer = auth_.call_bytes("DELETE", fmt::format("{}/{}", files_url(), enc(file_id)), std::nullopt,
                                   std::nullopt);
    if (!answer) return std::unexpected(answer.error());
    return {};  // a 404 means it is gone already
}

// ---- the store's own operations ----

StoreResult<ProfileListing> GoogleDriveStore::list() {
    auto folder = folder_id();
    if (!folder) return std::unexpected(online(folder.error()));
    auto entries = children(*folder);
    if (!entries) return std::unexpected(online(entries.error()));
    ProfileListing listing;
    // Read once, so that every profile in the listing is parsed with the same units.
    const DisplayUnits told = told_units();
    for (const auto& [id, name] : *entries) {
        if (!is_profile_file(name)) continue;
        ProfileId pid(name);
        auto bytes = download(id);
        if (!bytes) {
            // A file that fails is listed with its error and the loop goes on; only a failure to
            // find or list the folder ends the whole listing.
            listing.push(pid, std::unexpected(online(bytes.error())));
        } else if (!*bytes) {
            // The file was deleted after the folder was listed.
            listing.push(pid, std::unexpected(StoreError::not_found(pid)));
        } else {
            listing.push(pid, parse_profile(pid, **bytes, told));
        }
    }
    // The query asks for no order, so the server's can't be relied on.
    listing.sort();
    return listing;
}

StoreResult<Profile> GoogleDriveStore::load(const ProfileId& id) {
    auto bytes = get_in(Area::Profiles, id.text());
    if (!bytes) return std::unexpected(online(bytes.error()));
    if (!*bytes) return std::unexpected(StoreError::not_found(id));
    return parse_profile(id, **bytes, told_units());
}

StoreResult<bool> GoogleDriveStore::exists(const ProfileId& id) {
    // A search is enough to answer this; the content isn't downloaded.
    auto found = find_in(Area::Profiles, id.text());
    if (!found) return std::unexpected(online(found.error()));
    return found->has_value();
}

StoreResult<ProfileId> GoogleDriveStore::write_profile(const Profile& profile, const DisplayUnits& units) {
    auto file = profile_file(profile, units);
    // Already a store error, so it is passed on without `online`.
    if (!file) return std::unexpected(file.error());
    auto put = put_in(Area::Profiles, file->first.text(), file->second, kWorkbookContentType);
    if (!put) return std::unexpected(online(put.error()));
    return file->first;
}

StoreStatus GoogleDriveStore::delete_file(const ProfileId& id) {
    return delete_in(Area::Profiles, id.text());
}

std::string GoogleDriveStore::describe() const {
    if (app_data_) return "Google Drive: hidden app data";
    return fmt::format("Google Drive: My Drive/{}", trim_ascii_ws(folder_));
}

StoreResult<std::vector<std::string>> GoogleDriveStore::names_in(Area area) {
    auto folder = area_id(area);
    if (!folder) return std::unexpected(online(folder.error()));
    auto entries = children(*folder);
    if (!entries) return std::unexpected(online(entries.error()));
    std::vector<std::string> names;
    names.reserve(entries->size());
    // The entries are local to this call, so the names can be moved out instead of copied.
    for (auto& [id, name] : *entries) names.push_back(std::move(name));
    return names;
}

StoreResult<std::optional<Bytes>> GoogleDriveStore::read_in(Area area, std::string_view name) {
    auto bytes = get_in(area, name);
    if (!bytes) return std::unexpected(online(bytes.error()));
    // A missing file stays an empty value here, whereas `load` turns it into a not-found error.
    return std::move(*bytes);
}

StoreStatus GoogleDriveStore::write_in(Area area, std::string_view name, const Bytes& bytes,
                                       std::string_view content_type) {
    auto put = put_in(area, name, bytes, content_type);
    if (!put) return std::unexpected(online(put.error()));
    return {};
}

StoreStatus GoogleDriveStore::delete_in(Area area, std::string_view name) {
    auto found = find_in(area, name);
    if (!found) return std::unexpected(online(found.error()));
    // A name that isn't there is an error, but a file that vanishes between this search and the
    // DELETE counts as deleted, since `remove` accepts a 404.
    if (!*found) return std::unexpected(StoreError::not_found(ProfileId(std::string(name))));
    auto gone = remove(**found);
    if (!gone) return std::unexpected(online(gone.error()));
    return {};
}

}  // namespace vesk::api::cloud
