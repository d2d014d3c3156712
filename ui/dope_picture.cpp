#include "ui/dope_picture.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stb_image_write.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "api/storage.h"

namespace vesk::ui::dope_picture {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWriteBuffer = 8192;
// Names tried after the first before giving up: "-2" … "-1000".
constexpr int kMaxSuffix = 1000;

// A picture edge in pixels: points times pixels per point, below 0 taken as 0, the fraction dropped, at
// most `limit` (NaN counts as 0).
int edge(float points, float pixels_per_point, int limit) {
    const double pixels = static_cast<double>(points) * static_cast<double>(pixels_per_point);
    if (!(pixels > 0)) return 0;
    if (pixels >= limit) return limit;
    return static_cast<int>(pixels);
}

std::string system_error(int code) {
    return std::error_code(code, std::generic_category()).message();
}

// Output of the encoder, in blocks of 8 KiB; the first failure is kept and later output dropped.
struct BufferedFile {
    int fd = -1;
    std::array<unsigned char, kWriteBuffer> buffer{};
    std::size_t used = 0;
    int error = 0;

    void flush() {
        std::size_t done = 0;
        while (error == 0 && done < used) {
            const ssize_t wrote = ::write(fd, buffer.data() + done, used - done);
            if (wrote < 0) {
                if (errno != EINTR) error = errno;
                continue;
            }
            done += static_cast<std::size_t>(wrote);
        }
        used = 0;
    }
    void put(const unsigned char* data, std::size_t size) {
        while (size > 0 && error == 0) {
            const std::size_t room = std::min(size, buffer.size() - used);
            std::memcpy(buffer.data() + used, data, room);
            used += room;
            data += room;
            size -= room;
            if (used == buffer.size()) flush();
        }
    }
};

void to_file(void* context, void* data, int size) {
    if (size <= 0) return;
    static_cast<BufferedFile*>(context)->put(static_cast<const unsigned char*>(data),
                                             static_cast<std::size_t>(size));
}

// "name.jpg" → "name-2.jpg" for n = 2.
std::string numbered(std::string_view name, int n) {
    if (n <= 1) return std::string(name);
    const auto dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return fmt::format("{}-{}{}", stem, n, extension);
}

// Gives the temporary file `from` the name `to` unless that name is taken. 0, EEXIST or another error.
int rename_unless_taken(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int failed = errno;
    if (failed != EINVAL && failed != ENOSYS && failed != ENOTSUP) return failed;
    // A file system that can't refuse to replace: a hard link can't replace either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    const int linked = errno;
    if (linked == EEXIST) return EEXIST;
    // Neither: look first. Another program could take the name in between, as with any plain rename.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return EEXIST;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    return 0;
}

}  // namespace

std::optional<Rgb> crop(const platform::Screenshot& shot, const Area& card) {
    const int width = std::max(shot.width, 0);
    const int height = std::max(shot.height, 0);
    if (shot.rgba.size() / 4 < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return std::nullopt;
    }
    const float ppp = shot.pixels_per_point;
    const int x0 = edge(card.x0, ppp, width);
    const int y0 = edge(card.y0, ppp, height);
    const int x1 = std::max(edge(card.x1, ppp, width), x0);
    const int y1 = std::max(edge(card.y1, ppp, height), y0);
    if (x1 == x0 || y1 == y0) return std::nullopt;

    Rgb out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    std::uint8_t* to = out.pixels.data();
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* from =
            shot.rgba.data() +
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x0)) *
                4;
        for (int x = x0; x < x1; ++x, from += 4) {
            *to++ = from[0];
            *to++ = from[1];
            *to++ = from[2];
        }
    }
    return out;
}

std::string file_name(std::string_view profile_name, const std::tm& local) {
    std::string stem = api::file_name_for(profile_name).text();
    constexpr std::string_view kWorkbook = ".xlsx";
    if (stem.ends_with(kWorkbook)) stem.resize(stem.size() - kWorkbook.size());
    std::array<char, 64> when{};
    const std::size_t length = std::strftime(when.data(), when.size(), "%Y-%m-%d-%H%M", &local);
    return fmt::format("dope-{}-{}.jpg", stem, std::string_view(when.data(), length));
}

std::expected<std::string, std::string> write_jpeg(const Rgb& picture, const fs::path& folder,
                                                   std::string_view name) {
    const fs::path wanted = folder / std::string(name);
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() <
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3) {
        return std::unexpected(std::string("the picture is empty"));
    }

    // A private temporary file beside the final one, so the rename stays on one file system.
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder / fmt::format(".{}.{}-{}.part", name, ::getpid(), attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
            return std::unexpected(fmt::format("{}: {}", wanted.string(), system_error(errno)));
        }
    }

    BufferedFile out;
    out.fd = fd;
    const int encoded = stbi_write_jpg_to_func(&to_file, &out, picture.width, picture.height, 3,
                                               picture.pixels.data(), kQuality);
    out.flush();
    std::string failure;
    if (encoded == 0) {
        failure = "the JPEG encoder refused the picture";
    } else if (out.error != 0) {
        failure = system_error(out.error);
    } else if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        failure = system_error(errno);
    }
    if (::close(fd) != 0 && failure.empty() && errno != EINTR) failure = system_error(errno);
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        return std::unexpected(std::move(failure));
    }

    for (int n = 1; n <= kMaxSuffix; ++n) {
        const std::string candidate = numbered(name, n);
        const int renamed = rename_unless_taken(temporary, folder / candidate);
        if (renamed == 0) return candidate;
        if (renamed != EEXIST) {
            ::unlink(temporary.c_str());
            return std::unexpected(
                fmt::format("{}: {}", (folder / candidate).string(), system_error(renamed)));
        }
    }
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("{}: {}", wanted.string(), system_error(EEXIST)));
}

std::string save(const platform::Screenshot& shot, const Area& card, std::string_view profile_name,
                 const fs::path& folder, const std::tm& local) {
    const auto failed = [](std::string_view why) {
        return fmt::format("Could not save the screenshot: {}", why);
    };
    const auto picture = crop(shot, card);
    if (!picture) return failed("the card was not on screen");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return failed(fmt::format("{}: {}", folder.string(), ec.message()));
    const auto written = write_jpeg(*picture, folder, file_name(profile_name, local));
    if (!written) return failed(written.error());
    return fmt::format("Saved {} to {}", *written, folder.string());
}

}  // namespace vesk::ui::dope_picture
