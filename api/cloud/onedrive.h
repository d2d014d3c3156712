#pragma once
// The profile store in the application's own folder of the user's OneDrive ("Apps/VeskBallistic"),
// through Microsoft Graph's app-folder address. Items are addressed by path; an upload to a path makes
// the missing folders on the service's side.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/cloud/cloud.h"
#include "api/storage.h"

namespace vesk::api::cloud {

class OneDriveStore final : public ProfileStore {
  public:
    /// Makes no call. `folder` is the profiles folder inside the app folder (empty: the app folder).
    OneDriveStore(Auth auth, std::string_view folder);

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

    /// The folder of an area inside the app folder ("" is the app folder itself).
    [[nodiscard]] std::string area_path(Area area) const;
    /// The Graph address of a file in a folder of the app folder.
    [[nodiscard]] std::string item_at(std::string_view path, std::string_view name) const;
    /// The Graph address of the children of a folder of the app folder.
    [[nodiscard]] std::string children_at(std::string_view path) const;

    [[nodiscard]] const Auth& auth() const { return auth_; }

  private:
    [[nodiscard]] std::expected<std::optional<Bytes>, CloudError> get_at(std::string_view path,
                                                                         std::string_view name);
    [[nodiscard]] std::expected<void, CloudError> put_at(std::string_view path, std::string_view name,
                                                         const Bytes& bytes, std::string_view content_type);
    [[nodiscard]] std::expected<std::vector<std::string>, CloudError> child_files(std::string_view path);
    [[nodiscard]] StoreStatus delete_at(std::string_view path, std::string_view name);
    /// `load`, its problems told in `told`.
    [[nodiscard]] StoreResult<Profile> load_told(const ProfileId& id, const DisplayUnits& told);

    Auth auth_;
    std::string folder_;
};

/// The file names of a Graph children answer (entries with a "file" member), in the answer's order.
[[nodiscard]] std::vector<std::string> child_file_names(std::string_view body);

}  // namespace vesk::api::cloud
