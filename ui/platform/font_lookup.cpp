#include "ui/platform/font_lookup.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>

namespace vesk::ui::platform {

namespace {

// The few fontconfig functions used, looked up in the library loaded by name.
struct Fontconfig {
    decltype(&FcInitLoadConfigAndFonts) load = nullptr;
    decltype(&FcConfigDestroy) destroy = nullptr;
    decltype(&FcPatternCreate) create = nullptr;
    decltype(&FcPatternDestroy) pattern_destroy = nullptr;
    decltype(&FcPatternAddString) add_string = nullptr;
    decltype(&FcPatternAddInteger) add_integer = nullptr;
    decltype(&FcConfigSubstitute) substitute = nullptr;
    decltype(&FcDefaultSubstitute) default_substitute = nullptr;
    decltype(&FcFontMatch) match = nullptr;
    decltype(&FcPatternGetString) get_string = nullptr;
    decltype(&FcPatternGetInteger) get_integer = nullptr;

    [[nodiscard]] bool complete() const {
        return load && destroy && create && pattern_destroy && add_string && add_integer && substitute &&
               default_substitute && match && get_string && get_integer;
    }
};

template <class Function>
void bind(void* library, Function& out, const char* name) {
    out = reinterpret_cast<Function>(::dlsym(library, name));
}

Fontconfig bind_all(void* library) {
    Fontconfig fc;
    bind(library, fc.load, "FcInitLoadConfigAndFonts");
    bind(library, fc.destroy, "FcConfigDestroy");
    bind(library, fc.create, "FcPatternCreate");
    bind(library, fc.pattern_destroy, "FcPatternDestroy");
    bind(library, fc.add_string, "FcPatternAddString");
    bind(library, fc.add_integer, "FcPatternAddInteger");
    bind(library, fc.substitute, "FcConfigSubstitute");
    bind(library, fc.default_substitute, "FcDefaultSubstitute");
    bind(library, fc.match, "FcFontMatch");
    bind(library, fc.get_string, "FcPatternGetString");
    bind(library, fc.get_integer, "FcPatternGetInteger");
    return fc;
}

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether any of the pattern's values of a text property (a font has a name per language) is `wanted`.
bool has_value(const Fontconfig& fc, FcPattern* pattern, const char* property, std::string_view wanted) {
    FcChar8* value = nullptr;
    for (int n = 0; fc.get_string(pattern, property, n, &value) == FcResultMatch; ++n) {
        if (value != nullptr && same_name(reinterpret_cast<const char*>(value), wanted)) return true;
    }
    return false;
}

// fontconfig always answers with its best match, often another family: only the family asked for counts.
std::optional<FontFile> checked(const Fontconfig& fc, FcPattern* found, const FontQuery& query) {
    if (!has_value(fc, found, FC_FAMILY, query.family)) return std::nullopt;
    if (!query.style.empty() && !has_value(fc, found, FC_STYLE, query.style)) return std::nullopt;
    int slant = FC_SLANT_ROMAN;
    if (query.style.empty() && fc.get_integer(found, FC_SLANT, 0, &slant) == FcResultMatch &&
        slant != FC_SLANT_ROMAN) {
        return std::nullopt;
    }
    // Outlines only: bitmap fonts can't be baked at our sizes.
    if (!has_value(fc, found, FC_FONTFORMAT, "TrueType") && !has_value(fc, found, FC_FONTFORMAT, "CFF")) {
        return std::nullopt;
    }
    FcChar8* file = nullptr;
    if (fc.get_string(found, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return std::nullopt;
    FontFile out{reinterpret_cast<const char*>(file), 0};
    if (out.path.empty() || out.path.front() != '/') return std::nullopt;
    int index = 0;
    if (fc.get_integer(found, FC_INDEX, 0, &index) == FcResultMatch) {
        // Above 16 bits the index names an instance of a variable font, which the baker can't pick.
        if (index < 0 || index > 0xFFFF) return std::nullopt;
        out.index = index;
    }
    return out;
}

std::optional<FontFile> lookup(const Fontconfig& fc, FcConfig* config, const FontQuery& query) {
    FcPattern* pattern = fc.create();
    if (pattern == nullptr) return std::nullopt;
    const std::string family(query.family);
    const std::string style(query.style);
    fc.add_string(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!style.empty()) {
        fc.add_string(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
    } else {
        fc.add_integer(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
        fc.add_integer(pattern, FC_SLANT, FC_SLANT_ROMAN);
    }
    fc.substitute(config, pattern, FcMatchPattern);
    fc.default_substitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = fc.match(config, pattern, &result);
    fc.pattern_destroy(pattern);
    if (found == nullptr) return std::nullopt;
    auto file = checked(fc, found, query);
    fc.pattern_destroy(found);
    return file;
}

}  // namespace

std::vector<std::optional<FontFile>> find_fonts(std::span<const FontQuery> queries) {
    std::vector<std::optional<FontFile>> found(queries.size());
    void* library = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return found;
    const Fontconfig fc = bind_all(library);
    // A configuration of our own, read afresh: the process-wide one may be in use by another library.
    if (FcConfig* config = fc.complete() ? fc.load() : nullptr) {
        for (std::size_t i = 0; i < queries.size(); ++i) found[i] = lookup(fc, config, queries[i]);
        fc.destroy(config);
    }
    // Kept loaded: fontconfig registers nothing that unloading would have to undo, but unloading and
    // loading again on every start of the font set gains nothing.
    return found;
}

}  // namespace vesk::ui::platform
