/*
 * Reads a file whole into a string or byte vector, up to a size limit. The path is opened once and
 * the type and size checks use that descriptor, so the file checked is the file read, even if the
 * path is replaced meanwhile. Each failure is returned as a kind, and its wording is made only
 * when `text` is called.
 */
#include "api/file_read.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "api/unique_fd.h"

namespace vesk::api {

std::string FileReadError::text() const {
    switch (kind) {
        case Kind::System:
            return std::generic_category().message(error);
        case Kind::Folder:
            // `error` is left at 0 for this kind, so the number is supplied here.
            return std::generic_category().message(EISDIR);
        case Kind::NotRegular:
            return "not a regular file";
        case Kind::TooLarge:
            return fmt::format("larger than {} bytes", cap);
    }
    return {};
}

template <class Buffer>
std::expected<Buffer, FileReadError> read_capped(const std::filesystem::path& path, std::size_t cap) {
    const auto failed = [](int error) {
        return std::unexpected(FileReadError{FileReadError::Kind::System, error});
    };
    const auto too_large = [cap] {
        return std::unexpected(FileReadError{FileReadError::Kind::TooLarge, 0, cap});
    };

    UniqueFd file;
    // `O_NOCTTY` keeps a terminal device from becoming the controlling one before the type check
    // refuses it.
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) return failed(errno);
    const int fd = file.fd;

    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(errno);
    if (S_ISDIR(st.st_mode)) return std::unexpected(FileReadError{FileReadError::Kind::Folder});
    if (!S_ISREG(st.st_mode)) return std::unexpected(FileReadError{FileReadError::Kind::NotRegular});
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > cap) return too_large();

    Buffer bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::array<typename Buffer::value_type, std::size_t{64} * 1024> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (got == 0) break;
        // Checked before appending, so the buffer never holds more than `cap` bytes: with a cap of
        // 100 and 90 held, 11 more are refused and 10 accepted.
        if (bytes.size() + static_cast<std::size_t>(got) > cap) return too_large();
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return bytes;
}

// The template's body is visible only here, so another buffer type needs its own instantiation
// beside these two.
template std::expected<std::string, FileReadError> read_capped(const std::filesystem::path&, std::size_t);
template std::expected<std::vector<std::uint8_t>, FileReadError> read_capped(const std::filesystem::path&,
                                                                             std::size_t);

}  // namespace vesk::api
