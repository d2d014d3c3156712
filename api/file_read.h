// Reading a whole local file of bounded size: a file the user picked, or one a local store keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vesk::api {

/// Why `read_capped` gave no contents. Each caller words it for its own screen or store.
struct FileReadError {
    enum class Kind : std::uint8_t {
        System,      // opening or reading failed; `error` holds the error number (ENOENT: not there)
        Folder,      // the path names a folder
        NotRegular,  // a FIFO, device or socket: refused rather than waited on or read without end
        TooLarge,    // over the cap by its size, or grown past it while being read
    };

    Kind kind = Kind::System;
    int error = 0;        // System
    std::size_t cap = 0;  // TooLarge

    /// The system's text for System ("No such file or directory") and Folder ("Is a directory"),
    /// "not a regular file", or "larger than {cap} bytes".
    [[nodiscard]] std::string text() const;
};

/// The whole contents of a regular file of at most `cap` bytes. The size is checked on the open file
/// before anything is allocated, and again while reading, so a file that grows meanwhile is still
/// refused; a FIFO is opened without waiting for a writer. `Buffer` is std::string or a byte vector.
template <class Buffer>
[[nodiscard]] std::expected<Buffer, FileReadError> read_capped(const std::filesystem::path& path,
                                                               std::size_t cap);

extern template std::expected<std::string, FileReadError> read_capped(const std::filesystem::path&,
                                                                      std::size_t);
extern template std::expected<std::vector<std::uint8_t>, FileReadError> read_capped(
    const std::filesystem::path&, std::size_t);

}  // namespace vesk::api
