#include "api/import/import.h"

#include <fmt/format.h>

namespace vesk::api::import {

std::string ImportError::text() const {
    return text_in(DisplayUnits{});
}

std::string ImportError::text_in(const DisplayUnits& units) const {
    struct Visitor {
        const DisplayUnits& units;
        std::string operator()(const Server& e) const {
            return fmt::format("conversion server error: {}", e.message);
        }
        std::string operator()(const Rejected& e) const { return e.message; }
        std::string operator()(const NoProfile& e) const {
            if (e.summary.empty()) return "no profile found in the file";
            return fmt::format("no usable profile in the file ({})", e.summary);
        }
        std::string operator()(const UnusableProfile& e) const {
            return fmt::format("converted profile {} is not usable: {}", e.index + 1, e.error.text_in(units));
        }
        std::string operator()(const NoKey&) const {
            return "this build has no key for the conversion server";
        }
    };
    return std::visit(Visitor{units}, value);
}

std::expected<Conversion, ImportError> import(const TableConverter& converter, const UploadedTable& table) {
    auto converted = converter.convert(table);
    if (!converted) return std::unexpected(std::move(converted.error()));
    Conversion conversion = std::move(*converted);

    for (Profile& profile : conversion.profiles) {
        // A sheet that gives no zero conditions is taken as zeroed under the conditions it does give.
        if (!profile.conditions.zero_atmosphere)
            profile.conditions.zero_atmosphere = profile.conditions.atmosphere;
    }
    for (std::size_t i = 0; i < conversion.profiles.size(); ++i) {
        auto valid = conversion.profiles[i].validate();
        if (!valid)
            return std::unexpected(ImportError{ImportError::UnusableProfile{i, std::move(valid.error())}});
    }
    if (conversion.profiles.empty() && conversion.partial_profiles.empty()) {
        return std::unexpected(ImportError{ImportError::NoProfile{conversion.document_summary}});
    }
    return conversion;
}

}  // namespace vesk::api::import
