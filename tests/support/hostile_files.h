#pragma once
// What may stand in the place of a small file a program reads at start-up: none of it may make the program
// wait, read without end or stop. Each kind comes with the reason the capped reader gives for it.

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vesk::test {

struct HostileFile {
    std::string kind;
    /// Puts the thing at the path; `text` is what a good file there would hold.
    std::function<void(const std::filesystem::path& path, std::string_view text)> make;
    std::string reason;
};

/// A folder, a FIFO without a writer, a link to /dev/zero, `text` padded one byte past `cap` (with a
/// comment line, so that only its size is wrong) and `text` with a byte that is not UTF-8.
inline std::vector<HostileFile> hostile_files(std::size_t cap) {
    const auto spill = [](const std::filesystem::path& path, std::string_view bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    return {
        {"a folder",
         [](const std::filesystem::path& path, std::string_view) { std::filesystem::create_directory(path); },
         std::generic_category().message(EISDIR)},
        {"a FIFO", [](const std::filesystem::path& path, std::string_view) { ::mkfifo(path.c_str(), 0600); },
         "not a regular file"},
        {"a link to /dev/zero",
         [](const std::filesystem::path& path, std::string_view) {
             std::filesystem::create_symlink("/dev/zero", path);
         },
         "not a regular file"},
        {"one byte over the cap",
         [cap, spill](const std::filesystem::path& path, std::string_view text) {
             std::string padded(text);
             padded += '#';
             padded.append(cap + 1 - padded.size() - 1, ' ');
             padded += '\n';
             spill(path, padded);
         },
         "larger than " + std::to_string(cap) + " bytes"},
        {"not UTF-8",
         [spill](const std::filesystem::path& path, std::string_view text) {
             spill(path, std::string(text) + "# \xFF\n");
         },
         std::generic_category().message(EILSEQ)},
    };
}

}  // namespace vesk::test
