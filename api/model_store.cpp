/*
 * Keeps bullet models as one workbook each, looked up by file name across two folders, with
 * "Models" taking precedence over the profiles folder. Names flow through `model_file_for` to a
 * file, through `model_area` to a folder, and through `model_sheet` to and from bytes. Writes go
 * to "Models", so a workbook found in the profiles folder moves there on its next save. Store
 * failures end a call with an error, while a workbook that can't be understood becomes a problem
 * in `ModelsRead` and reading goes on.
 */
#include "api/model_store.h"

#include <fmt/core.h>

#include <algorithm>
#include <set>

#include "api/model_sheet.h"
#include "api/strings.h"
#include "api/units.h"

namespace vesk::api {

namespace {

// The suffix is matched in exact letter case. Names starting with "~$" are the lock files Excel
// leaves beside an open workbook, which hold no model.
bool is_model_workbook(std::string_view name) {
    return name.ends_with(".model.xlsx") && !name.starts_with("~$") && !name.starts_with(".");
}

// A folder with no stored units gets the default `DisplayUnits`; only a failed read is an error.
StoreResult<DisplayUnits> folder_units(ProfileStore& store) {
    auto units = store.units();
    if (!units) return std::unexpected(units.error());
    return units->value_or(DisplayUnits{});
}

// Moves the models of the older library into "Models". `taken` holds the lower-cased names of the model
// workbooks already there. The older file is deleted only when every model it holds is in the library
// afterwards: a model whose workbook name another file already holds (two names can give one file name)
// is not written over that file, and keeps the older library in place.
StoreStatus migrate_older_library(ProfileStore& store, ModelsRead& read, std::set<std::string> taken) {
    // No older file is the normal case and counts as success.
    auto bytes = store.read_file(kOlderModelLibrary);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return {};
    auto older = ModelLibrary::from_text(utf8_lossy(to_text(**bytes)));
    if (!older) {
        read.problems.push_back(
            {std::string(kOlderModelLibrary), fmt::format("{}; the file is kept as it is", older.error())});
        return {};
    }
    auto units = folder_units(store);
    if (!units) return std::unexpected(units.error());

    bool all_in = true;
    for (const auto& model : older->models) {
        // Skipping models already in the library lets an interrupted move resume: workbooks
        // written before a failure are read by the next `read_models`, and only the rest are
        // written.
        if (read.library.get(model.name) != nullptr) continue;
        const std::string file = model_sheet::model_file_name(model.name);
        if (taken.contains(to_lower(file))) {
            all_in = false;
            read.problems.push_back(
                {std::string(kOlderModelLibrary), fmt::format("the model \"{}\" can't be moved to {}: that "
                                                              "file holds another model; the older library "
                                                              "is kept until the other model is renamed",
                                                              model.name, file)});
            continue;
        }
        auto workbook = model_sheet::write_model(model, *units);
        if (!workbook) return std::unexpected(StoreError::invalid(ProfileId(file), workbook.error()));
        if (auto written = store.write_in(Area::Models, file, *workbook, kWorkbookContentType); !written) {
            return written;
        }
        // Recorded at once, so a second model in the same older library that gives the same file
        // name is reported instead of overwriting this one.
        taken.insert(to_lower(file));
        (void)read.library.put(model);
    }
    if (!all_in) return {};
    return store.delete_file(ProfileId(std::string(kOlderModelLibrary)));
}

}  // namespace

StoreResult<ModelsRead> read_models(ProfileStore& store) {
    ModelsRead read;
    auto in_models = store.names_in(Area::Models);
    if (!in_models) return std::unexpected(in_models.error());
    auto in_profiles = store.file_names();
    if (!in_profiles) return std::unexpected(in_profiles.error());

    // Shared by both walks below, which is how a name met in "Models" hides its twin in the
    // profiles folder: after "my-load.model.xlsx" there, "My-Load.model.xlsx" in the other is
    // skipped.
    std::set<std::string> seen;  // lower-cased names already taken
    std::set<std::string> models_folder;
    for (const auto& name : *in_models) models_folder.insert(to_lower(name));
    const auto walk = [&](Area area, const std::vector<std::string>& names) -> StoreStatus {
        for (const auto& name : names) {
            if (!is_model_workbook(name)) continue;
            // The name is taken before the workbook is read, so an unreadable one in "Models"
            // still hides its twin and is reported, rather than an other copy silently standing
            // in.
            if (!seen.insert(to_lower(name)).second) continue;
            auto bytes = store.read_in(area, name);
            if (!bytes) return std::unexpected(bytes.error());
            // The name was listed but the file is no longer there; that is not a problem to
            // report.
            if (!*bytes) continue;
            auto model = model_sheet::read_model(std::span<const std::uint8_t>(**bytes));
            if (!model) {
                read.problems.push_back({name, joined(model.error(), "; ")});
                continue;
            }
            if (auto put = read.library.put(std::move(*model)); !put)
                read.problems.push_back({name, put.error()});
        }
        return {};
    };
    // "Models" must be walked first, since the first holder of a name wins.
    if (auto done = walk(Area::Models, *in_models); !done) return std::unexpected(done.error());
    if (auto done = walk(Area::Profiles, *in_profiles); !done) return std::unexpected(done.error());

    if (std::find(in_profiles->begin(), in_profiles->end(), kOlderModelLibrary) != in_profiles->end()) {
        // Any model workbook name already there, in either folder, is taken: a workbook written into
        // "Models" would also hide one of that name in the profiles folder.
        std::set<std::string> taken = std::move(models_folder);
        // `seen` adds the model workbooks of the profiles folder to the names listed in "Models".
        taken.insert(seen.begin(), seen.end());
        if (auto moved = migrate_older_library(store, read, std::move(taken)); !moved) {
            return std::unexpected(moved.error());
        }
    }
    return read;
}

StoreResult<std::optional<Area>> model_area(ProfileStore& store, std::string_view file_name) {
    // The same order as in `read_models`, so a save or lookup finds the copy that the library
    // shows.
    for (const Area area : {Area::Models, Area::Profiles}) {
        auto bytes = store.read_in(area, file_name);
        if (!bytes) return std::unexpected(bytes.error());
        if (*bytes) return std::optional<Area>(area);
    }
    return std::optional<Area>{};
}

StoreResult<std::string> model_file_for(ProfileStore& store, std::string_view name) {
    std::string file = model_sheet::model_file_name(name);
    // Without an ASCII-only form of the name there is no older file to look for.
    const std::optional<ProfileId> older = ascii_file_name_for(name);
    if (!older) return file;
    // Cuts the five characters of ".xlsx", so "my-load.xlsx" becomes "my-load.model.xlsx".
    const std::string_view stem = std::string_view(older->text()).substr(0, older->text().size() - 5);
    const std::string older_file = std::string(stem) + ".model.xlsx";
    auto there = model_area(store, file);
    if (!there) return std::unexpected(there.error());
    if (*there) return file;
    auto older_there = model_area(store, older_file);
    if (!older_there) return std::unexpected(older_there.error());
    if (!*older_there) return file;
    auto bytes = store.read_in(**older_there, older_file);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return file;
    // Only a workbook holding a model of this very name is this model's; another that shares the digits
    // keeps its file.
    auto held = model_sheet::read_model(std::span<const std::uint8_t>(**bytes));
    // Names are compared by the file they give, so spellings that lead to one file count as the
    // same model. A workbook that can't be read is not claimed.
    if (held && model_sheet::model_file_name(held->name) == file) return older_file;
    return file;
}

StoreStatus save_model(ProfileStore& store, const BulletModel& model,
                       std::optional<std::string_view> former_name) {
    // Held until the function returns, so the check that a name is free and the write that takes
    // it aren't split by another writer.
    auto held = store.lock_writers();
    if (!held) return std::unexpected(held.error());
    auto found = model_file_for(store, model.name);
    if (!found) return std::unexpected(found.error());
    const std::string file = std::move(*found);
    std::optional<std::string> former_file;
    if (former_name) {
        // Resolved like the new name, so a model still kept under its older ASCII-only file is
        // found there.
        auto former = model_file_for(store, *former_name);
        if (!former) return std::unexpected(former.error());
        former_file = std::move(*former);
    }

    // Saving over the model's own file needs no check. With no former name, or one that leads to
    // another file, the target must be free in both folders.
    if (!former_file || *former_file != file) {
        // A new name whose change log couldn't be named beside it is refused; a model already stored under
        // such a name keeps saving, and logs under a shortened name.
        if (auto too_long = long_name_problem(ProfileId(file))) return std::unexpected(std::move(*too_long));
        auto there = model_area(store, file);
        if (!there) return std::unexpected(there.error());
        if (*there) return std::unexpected(StoreError::exists(ProfileId(file)));
    }

    auto units = folder_units(store);
    if (!units) return std::unexpected(units.error());
    auto workbook = model_sheet::write_model(model, *units);
    if (!workbook) return std::unexpected(StoreError::invalid(ProfileId(file), workbook.error()));

    const std::string old_file = former_file.value_or(file);
    auto old_area = model_area(store, old_file);
    if (!old_area) return std::unexpected(old_area.error());
    // Read before the write, which may replace this very file; the change log needs the former
    // content. It stays empty for a new model.
    std::optional<Bytes> old_bytes;
    if (*old_area) {
        auto bytes = store.read_in(**old_area, old_file);
        if (!bytes) return std::unexpected(bytes.error());
        old_bytes = std::move(*bytes);
    }

    if (auto written = store.write_in(Area::Models, file, *workbook, kWorkbookContentType); !written)
        return written;
    // Comes before `saved`, so the log already goes by the new name when this change is added to
    // it.
    if (*old_area == Area::Models && old_file != file) store.renamed(Area::Models, old_file, file);
    store.saved(Area::Models, file, old_bytes, *workbook);

    // Runs only after the new workbook is written, so an earlier failure leaves the former one in
    // place. The same name in "Models" is the file just written and must stay; the same name in
    // the profiles folder is the former copy and goes.
    if (*old_area && (old_file != file || **old_area == Area::Profiles)) {
        auto still = store.read_in(**old_area, old_file);
        if (!still) return std::unexpected(still.error());
        if (*still) {
            if (auto removed = store.delete_in(**old_area, old_file); !removed) return removed;
        }
    }
    return {};
}

StoreResult<std::size_t> rename_model_in_profiles(ProfileStore& store, std::string_view former_name,
                                                  std::string_view new_name) {
    // Held from the listing to the last save, so no profile read here is saved over another program's save.
    auto held = store.lock_writers();
    if (!held) return std::unexpected(held.error());
    auto listing = store.list();
    if (!listing) return std::unexpected(listing.error());
    std::size_t saved = 0;
    for (const auto& entry : listing->profiles) {
        const auto& drag = entry.profile.bullet.drag_model;
        // A standard table, or a custom curve that names no model, has nothing to rename.
        if (!drag.is_custom() || !drag.model || !same_name(*drag.model, former_name)) continue;
        Profile changed = entry.profile;
        changed.bullet.drag_model.model = std::string(new_name);
        auto id = store.save(changed);
        // Stops at the first failure. Profiles saved before it keep the new name, so a repeated
        // call finds those still naming the former model.
        if (!id) return std::unexpected(id.error());
        ++saved;
    }
    return saved;
}

}  // namespace vesk::api
