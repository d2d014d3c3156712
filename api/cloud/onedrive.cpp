/*
 * Keeps profiles and other files in the app folder of a OneDrive, with each file addressed by its
 * path in Microsoft Graph. The public methods turn an area into a folder path, the `_at` helpers
 * turn path and name into an address and send the request through `auth_`, and CloudErrors become
 * store errors on the way out. An answer without a value stands for an item that isn't there, and
 * each caller decides what that means. Nothing is cached between calls.
 */
#include "api/cloud/onedrive.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "api/strings.h"

namespace vesk::api::cloud {
namespace {

constexpr std::string_view kAppFolder = "/v1.0/me/drive/special/approot";
// More pages than any real folder needs; a server that keeps sending links stops here.
constexpr int kMaxPages = 100;

struct ChildPage {
    std::vector<std::string> names;
    std::optional<std::string> next_link;
};

// The parser is told not to throw, so text that isn't JSON comes back as a value that is no
// object. That, like a missing "value" array, gives a page with no names and no link, which also
// ends the paging.
ChildPage parse_children(std::string_view body) {
    ChildPage page;
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    if (!doc.is_object()) return page;
    const auto value = doc.find("value");
    if (value == doc.end() || !value->is_array()) return page;
    for (const auto& item : *value) {
        if (!item.is_object() || !item.contains("file")) continue;  // folders have no "file"
        const auto name = item.find("name");
        if (name != item.end() && name->is_string()) page.names.push_back(name->get<std::string>());
    }
    const auto next = doc.find("@odata.nextLink");
    if (next != doc.end() && next->is_string()) page.next_link = next->get<std::string>();
    return page;
}

}  // namespace

std::vector<std::string> child_file_names(std::string_view body) {
    return parse_children(body).names;
}

// With the outer slashes gone ("/a/b/" becomes "a/b"), the other methods can join pieces with a
// single "/" and take an empty string as the app folder itself.
OneDriveStore::OneDriveStore(Auth auth, std::string_view folder)
    : auth_(std::move(auth)), folder_(trim_bytes(folder, "/", "/")) {}

// The other areas lie beside the profiles folder, not in it. If `folder_` is "x/y" and "y" counts
// as a profiles folder, the base is "x" and an area named "n" is at "x/n"; if "y" doesn't count,
// the base stays "x/y" and the area is at "x/y/n". With "y" alone the base is empty and the area
// is just "n".
std::string OneDriveStore::area_path(Area area) const {
    if (area == Area::Profiles) return folder_;
    std::string base = folder_;
    const std::size_t slash = folder_.rfind('/');
    const std::string_view last =
        slash == std::string::npos ? std::string_view(folder_) : std::string_view(folder_).substr(slash + 1);
    if (is_profiles_dir(last)) base = slash == std::string::npos ? std::string() : folder_.substr(0, slash);
    if (area == Area::Base) return base;
    const std::string_view name = area_folder_name(area);
    return base.empty() ? std::string(name) : fmt::format("{}/{}", base, name);
}

// Graph puts a path between colons after the folder it starts from. Path "a/b" and name "c" end in
// "approot:/a/b/c", and the callers that want the content add ":/content", whose colon closes the
// path.
std::string OneDriveStore::item_at(std::string_view path, std::string_view name) const {
    const std::string prefix = fmt::format("{}{}:", auth_.client.addresses.api_base, kAppFolder);
    const std::string encoded = enc_path(path);
    if (encoded.empty()) return fmt::format("{}/{}", prefix, enc(name));
    return fmt::format("{}/{}/{}", prefix, encoded, enc(name));
}

std::string OneDriveStore::children_at(std::string_view path) const {
    const std::string encoded = enc_path(path);
    // The app folder itself has no path, so its address needs no colons.
    if (encoded.empty())
        return fmt::format("{}{}/children?$top=999", auth_.client.addresses.api_base, kAppFolder);
    return fmt::format("{}{}:/{}:/children?$top=999", auth_.client.addresses.api_base, kAppFolder, encoded);
}

std::expected<std::optional<Bytes>, CloudError> OneDriveStore::get_at(std::string_view path,
                                                                      std::string_view name) {
    auto body = auth_.call_bytes("GET", item_at(path, name) + ":/content", std::nullopt, std::nullopt);
    if (!body) return std::unexpected(body.error());
    // A missing file is a normal result here: `load_told` makes a not-found error of it, `read_in`
    // passes it on as empty.
    if (!*body) return std::optional<Bytes>();
    return std::optional<Bytes>(to_bytes(**body));
}

std::expected<void, CloudError> OneDriveStore::put_at(std::string_view path, std::string_view name,
                                                      const Bytes& bytes, std::string_view content_type) {
    auto answer = auth_.call("PUT", item_at(path, name) + ":/content", content_type, as_chars(bytes));
    if (!answer) return std::unexpected(answer.error());
    // An upload has no use for "not there", so the empty answer that is harmless when reading
    // becomes an error.
    if (!*answer) {
        return std::unexpected(CloudError{fmt::format(
            "{} refused the upload (404); its storage may still be getting ready. Try again in a minute.",
            display_name(Provider::OneDrive))});
    }
    return {};
}

std::expected<std::vector<std::string>, CloudError> OneDriveStore::child_files(std::string_view path) {
    std::vector<std::string> names;
    std::string url = children_at(path);
    // Further pages are followed only on the Graph host itself: the link carries our token.
    const std::string same_origin = auth_.client.addresses.api_base + "/";
    // At 999 entries a page, 100 pages make 99,900 entries; what has been gathered by then is
    // returned without an error.
    for (int page = 0; page < kMaxPages; ++page) {
        auto body = auth_.call("GET", url, std::nullopt, std::nullopt);
        if (!body) return std::unexpected(body.error());
        // A folder that doesn't exist yet reads as one without files, which is the state before
        // the first upload.
        if (!*body) break;
        auto parsed = parse_children(**body);
        names.insert(names.end(), std::make_move_iterator(parsed.names.begin()),
                     std::make_move_iterator(parsed.names.end()));
        if (!parsed.next_link || !parsed.next_link->starts_with(same_origin)) break;
        url = std::move(*parsed.next_link);
    }
    return names;
}

StoreStatus OneDriveStore::delete_at(std::string_view path, std::string_view name) {
    auto answer = auth_.call_bytes("DELETE", item_at(path, name), std::nullopt, std::nullopt);
    if (!answer) return std::unexpected(online(answer.error()));
    // The name is wrapped as a ProfileId even for files of other areas, because the not-found
    // error takes one.
    if (!*answer) return std::unexpected(StoreError::not_found(ProfileId(std::string(name))));
    return {};
}

// ---- the store's own operations ----

StoreResult<ProfileListing> OneDriveStore::list() {
    auto names = child_files(folder_);
    if (!names) return std::unexpected(online(names.error()));
    ProfileListing listing;
    // Asked once, so that the problems of all profiles in one listing are told in the same units.
    const DisplayUnits told = told_units();
    for (const auto& name : *names) {
        if (!is_profile_file(name)) continue;
        ProfileId id(name);
        // Each profile is downloaded in full, one after the other, so 20 profiles cost 20 requests
        // on top of those for the names. The result goes into the listing whether it is a profile
        // or an error, so one bad file doesn't spoil the rest.
        listing.push(id, load_told(id, told));
    }
    listing.sort();
    return listing;
}

StoreResult<Profile> OneDriveStore::load(const ProfileId& id) {
    return load_told(id, told_units());
}

StoreResult<Profile> OneDriveStore::load_told(const ProfileId& id, const DisplayUnits& told) {
    auto bytes = get_at(folder_, id.text());
    if (!bytes) return std::unexpected(online(bytes.error()));
    if (!*bytes) return std::unexpected(StoreError::not_found(id));
    return parse_profile(id, **bytes, told);
}

StoreResult<bool> OneDriveStore::exists(const ProfileId& id) {
    // Without ":/content" Graph answers with the item's description, so the file isn't downloaded.
    // A failed call stays an error and isn't taken for "doesn't exist".
    auto answer = auth_.call("GET", item_at(folder_, id.text()), std::nullopt, std::nullopt);
    if (!answer) return std::unexpected(online(answer.error()));
    return answer->has_value();
}

StoreResult<ProfileId> OneDriveStore::write_profile(const Profile& profile, const DisplayUnits& units) {
    auto file = profile_file(profile, units);
    if (!file) return std::unexpected(file.error());
    auto put = put_at(folder_, file->first.text(), file->second, kWorkbookContentType);
    if (!put) return std::unexpected(online(put.error()));
    // The ID comes from the file name that `profile_file` made, so the caller learns here where
    // the profile went.
    return file->first;
}

StoreStatus OneDriveStore::delete_file(const ProfileId& id) {
    return delete_at(folder_, id.text());
}

std::string OneDriveStore::describe() const {
    return fmt::format("OneDrive: Apps/VeskBallistic/{}", folder_);
}

StoreResult<std::vector<std::string>> OneDriveStore::names_in(Area area) {
    // The names aren't filtered as they are in `list`, so files that are no profiles are included.
    auto names = child_files(area_path(area));
    if (!names) return std::unexpected(online(names.error()));
    return std::move(*names);
}

StoreResult<std::optional<Bytes>> OneDriveStore::read_in(Area area, std::string_view name) {
    auto bytes = get_at(area_path(area), name);
    if (!bytes) return std::unexpected(online(bytes.error()));
    return std::move(*bytes);
}

StoreStatus OneDriveStore::write_in(Area area, std::string_view name, const Bytes& bytes,
                                    std::string_view content_type) {
    auto put = put_at(area_path(area), name, bytes, content_type);
    if (!put) return std::unexpected(online(put.error()));
    return {};
}

StoreStatus OneDriveStore::delete_in(Area area, std::string_view name) {
    return delete_at(area_path(area), name);
}

}  // namespace vesk::api::cloud
