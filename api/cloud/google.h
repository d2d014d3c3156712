/*
 * Declares a ProfileStore that keeps its files in Google Drive, where a file is addressed by an ID
 * and not by a path, so a name has to be turned into an ID before the file can be read, replaced
 * or deleted. The public overrides answer in store results and the private helpers in CloudError.
 * The IDs kept as members are state that calls on one store share, with no lock declared beside
 * them, so use from several threads needs a lock outside the class.
 */
#pragma once
// The profile store in Google Drive (REST API version 3): a folder of My Drive, or the app's hidden
// app-data space.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/cloud/cloud.h"
#include "api/storage.h"

namespace vesk::api::cloud {

// Drive stores a folder as a file with this MIME type, so the type is what tells a folder from a
// plain file of the same name.
inline constexpr std::string_view kDriveFolderType = "application/vnd.google-apps.folder";

class GoogleDriveStore final : public ProfileStore {
  public:
    /// Makes no call. `folder` is the "/"-separated folder path below My Drive (unused in app-data mode).
    GoogleDriveStore(Auth auth, std::string_view folder, bool app_data);

    [[nodiscard]] StoreResult<ProfileListing> list() override;
    [[nodiscard]] StoreResult<Profile> load(const ProfileId& id) override;
    [[nodiscard]] StoreResult<bool> exists(const ProfileId& id) override;
    [[nodiscard]] StoreResult<ProfileId> write_profile(const Profile& profile,
                                                       const DisplayUnits& units) override;
    [[nodiscard]] StoreStatus delete_file(const ProfileId& id) override;
    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] StoreResult<std::vector<std::string>> names_in(Area area) override;
    [[nodiscard]] StoreResult<std::optional<Bytes>> read_in(Area area, std::string_view name) override;
    [[nodiscard]] StoreStatus write_in(Area area, std::string_view name, const Bytes& bytes,
                                       std::string_view content_type) override;
    [[nodiscard]] StoreStatus delete_in(Area area, std::string_view name) override;

    [[nodiscard]] const Auth& auth() const { return auth_; }

  private:
    using Entry = std::pair<std::string, std::string>;  // (id, name)

    [[nodiscard]] std::string files_url() const;
    [[nodiscard]] std::string upload_url() const;
    // Drive lets several files in one folder share a name, so the pairs can hold the same name
    // more than once, each time with another ID.
    [[nodiscard]] std::expected<std::vector<Entry>, CloudError> query(const std::string& expression);
    [[nodiscard]] std::expected<std::vector<Entry>, CloudError> children(const std::string& folder_id);
    // The outer expected fails when the lookup itself fails; an empty optional inside it means the
    // lookup worked and there is no such file.
    [[nodiscard]] std::expected<std::optional<std::string>, CloudError> find_in(Area area,
                                                                                std::string_view name);
    [[nodiscard]] std::expected<std::optional<Bytes>, CloudError> download(const std::string& file_id);
    [[nodiscard]] std::expected<std::optional<Bytes>, CloudError> get_in(Area area, std::string_view name);
    [[nodiscard]] std::expected<std::string, CloudError> child_folder(const std::string& parent_id,
                                                                      std::string_view name);
    [[nodiscard]] std::expected<std::string, CloudError> walk(const std::vector<std::string>& pieces);
    [[nodiscard]] std::expected<std::string, CloudError> folder_id();
    [[nodiscard]] std::expected<std::string, CloudError> area_id(Area area);
    [[nodiscard]] std::expected<void, CloudError> put_in(Area area, std::string_view name, const Bytes& bytes,
                                                         std::string_view content_type);
    [[nodiscard]] std::expected<void, CloudError> remove(const std::string& file_id);

    Auth auth_;
    std::string folder_;
    bool app_data_ = false;
    std::optional<std::string> profiles_folder_id_;
    std::map<Area, std::string> area_ids_;
};

/// A name put between single quotes in a Drive search expression, "\" and "'" escaped.
[[nodiscard]] std::string drive_quote(std::string_view name);

}  // namespace vesk::api::cloud
