// The bullet-model library inside a store: reading every model workbook (and moving the older one-file
// library into workbooks once), finding where a model workbook lies, saving one model's workbook with its
// change log, and pointing stored profiles at a model's new name. Written once on the store's required
// operations, so every store behaves alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/bullet_model.h"
#include "api/storage.h"

namespace vesk::api {

/// The older model library, a JSON file in the profiles folder; read once, moved into workbooks, deleted.
inline constexpr std::string_view kOlderModelLibrary = ".vesk-ballistic-models.json";

/// A model workbook (or the older library) that couldn't be used, with the reason.
struct ModelProblem {
    std::string file;
    std::string text;
    friend bool operator==(const ModelProblem&, const ModelProblem&) = default;
};

/// The models of a store and the problems met reading them, in the order found.
struct ModelsRead {
    ModelLibrary library;
    std::vector<ModelProblem> problems;
};

/// Reads every model workbook of "Models", then of the profiles folder (a name in "Models" hides the
/// same name, in any letter case, in the profiles folder), and moves the models of an older library
/// into "Models". The older library is deleted only when every one of its models is in the library.
[[nodiscard]] StoreResult<ModelsRead> read_models(ProfileStore& store);

/// Where a model workbook lies: `Models`, else `Profiles`, else none.
[[nodiscard]] StoreResult<std::optional<Area>> model_area(ProfileStore& store, std::string_view file_name);

/// The workbook a model of this name is kept in: its `model_file_name`, unless only the ASCII-only name that
/// earlier versions gave the name is there and holds a model of this name, which is then kept in place.
[[nodiscard]] StoreResult<std::string> model_file_for(ProfileStore& store, std::string_view name);

/// Writes the model's workbook into "Models" in the folder's units, logs the change (a rename moves the
/// log) and removes its former workbook (under the former name, or in the profiles folder). A new model,
/// or one given a name whose file another workbook holds, is refused with `Exists`.
[[nodiscard]] StoreStatus save_model(ProfileStore& store, const BulletModel& model,
                                     std::optional<std::string_view> former_name);

/// Saves every readable profile whose custom drag curve names the former model (trimmed, any ASCII
/// case) with the new name; gives how many were saved.
[[nodiscard]] StoreResult<std::size_t> rename_model_in_profiles(ProfileStore& store,
                                                                std::string_view former_name,
                                                                std::string_view new_name);

}  // namespace vesk::api
