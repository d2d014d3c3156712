#pragma once
// The types that the import road shares (the file to convert, the converted result, the errors) and the
// import step that makes sure every converted profile can be used without further repair.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "api/profile.h"
#include "api/units.h"

namespace vesk::api::import {

/// The largest file the conversion service takes (10 MiB).
inline constexpr std::size_t kMaxUploadBytes = 10u * 1024u * 1024u;

/// A file to convert.
struct UploadedTable {
    std::string file_name;
    /// Empty means "application/octet-stream".
    std::string content_type;
    std::string bytes;
};

/// A profile the service could read only in part.
struct PartialProfile {
    /// "Imported load" when the answer names none.
    std::string name;
    /// Names of the fields the service could not read.
    std::vector<std::string> missing;
    /// The answer's whole entry for this profile.
    nlohmann::json values;
};

/// The result of a profile conversion.
struct Conversion {
    std::vector<Profile> profiles;
    std::vector<std::string> warnings;
    /// Empty when the answer has none.
    std::string document_summary;
    std::vector<PartialProfile> partial_profiles;
};

/// The error of every conversion operation.
struct ImportError {
    /// The service could not be used: "conversion server error: {}".
    struct Server {
        std::string message;
    };
    /// The service refused the file; the text is the message alone.
    struct Rejected {
        std::string code;
        std::string message;
    };
    /// The answer held no profile: "no usable profile in the file ({})" / "no profile found in the file".
    struct NoProfile {
        std::string summary;
    };
    /// A converted profile failed its check: "converted profile {} is not usable: {}".
    struct UnusableProfile {
        /// From 0; the text counts from 1.
        std::size_t index = 0;
        ProfileError error;
    };
    /// "this build has no key for the conversion server".
    struct NoKey {};

    std::variant<Server, Rejected, NoProfile, UnusableProfile, NoKey> value;

    [[nodiscard]] std::string text() const;
    /// The same, with a profile's problem told in `units` (the folder's).
    [[nodiscard]] std::string text_in(const DisplayUnits& units) const;

    [[nodiscard]] static ImportError server(std::string message) { return {Server{std::move(message)}}; }
    [[nodiscard]] static ImportError rejected(std::string code, std::string message) {
        return {Rejected{std::move(code), std::move(message)}};
    }
};

/// Turns a file into profiles.
class TableConverter {
  public:
    virtual ~TableConverter() = default;
    [[nodiscard]] virtual std::expected<Conversion, ImportError> convert(
        const UploadedTable& table) const = 0;
};

/// Converts the table and checks the result: a profile without zero conditions is zeroed under its own
/// atmosphere; every profile must then validate; a result without profiles is an error unless it holds
/// partly read profiles for review.
[[nodiscard]] std::expected<Conversion, ImportError> import(const TableConverter& converter,
                                                            const UploadedTable& table);

}  // namespace vesk::api::import
