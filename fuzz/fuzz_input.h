// What the fuzz targets share: an input cut into parts, small choices taken from bytes, and a scratch
// folder of the process's own for the readers that take a path.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "api/storage.h"
#include "api/units.h"

namespace vesk::fuzz {

/// The line between two parts of an input that feeds several readers at once. The seed writer and the
/// dictionaries use it too; six bytes that no workbook, zip or text of ours holds by chance.
inline constexpr std::string_view kPartMark = "\n=====\n";

/// An input taken apart at `kPartMark`.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    /// The next part; empty once every part is taken.
    std::string_view part() {
        if (!more_) return {};
        const std::size_t at = rest_.find(kPartMark);
        if (at == std::string_view::npos) {
            more_ = false;
            return rest_;
        }
        const std::string_view head = rest_.substr(0, at);
        rest_.remove_prefix(at + kPartMark.size());
        return head;
    }

    /// Whatever is left, marks included, as one part.
    std::string_view rest() {
        if (!more_) return {};
        more_ = false;
        return rest_;
    }

  private:
    std::string_view rest_;
    bool more_ = true;
};

/// Choices read one byte at a time from a control text; past its end every choice is the first.
class Choices {
  public:
    explicit Choices(std::string_view bytes) : bytes_(bytes) {}

    /// A number below `n` (n > 0).
    std::size_t pick(std::size_t n) {
        if (next_ >= bytes_.size()) return 0;
        return static_cast<unsigned char>(bytes_[next_++]) % n;
    }
    bool flag() { return pick(2) == 1; }

  private:
    std::string_view bytes_;
    std::size_t next_ = 0;
};

/// Display units chosen one quantity after another, the diameter unit last.
inline api::DisplayUnits units_from(Choices& choices) {
    api::DisplayUnits units;
    for (const api::Quantity q : api::kAllQuantities) {
        const std::size_t steps = choices.pick(3);
        for (std::size_t i = 0; i < steps; ++i) units = units.cycled(q);
    }
    const auto dia = api::all_units<api::DiaUnit>();
    units.diameter = dia[choices.pick(dia.size())];
    return units;
}

inline api::Bytes bytes_of(std::string_view text) {
    return api::Bytes(text.begin(), text.end());
}

/// A folder of this process under the temporary folder, made on first use and removed at exit. Without
/// one the process stops: the targets must never write anywhere else.
inline const std::filesystem::path& scratch_folder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::error_code ec;
            std::string pattern = (std::filesystem::temp_directory_path(ec) / "vesk-fuzz-XXXXXX").string();
            if (ec || ::mkdtemp(pattern.data()) == nullptr) {
                std::fprintf(stderr, "can't make a scratch folder under the temporary folder\n");
                std::abort();
            }
            path = pattern;
        }
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

}  // namespace vesk::fuzz
