// Finding the system's fonts by family and style through fontconfig, which is loaded by name when asked, so
// the program starts (with its fixed paths and embedded font) where fontconfig is missing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::ui::platform {

struct FontQuery {
    std::string_view family;
    std::string_view style;  // empty: the upright regular face
};

struct FontFile {
    std::string path;
    int index = 0;  // the face within a collection file
};

/// For each query, the outline font file of exactly that family (and style, when one is given) that the
/// fontconfig configuration of the environment ($FONTCONFIG_FILE included) knows; none for a query whose
/// best match is another family, and none for all when fontconfig can't be loaded.
[[nodiscard]] std::vector<std::optional<FontFile>> find_fonts(std::span<const FontQuery> queries);

}  // namespace vesk::ui::platform
