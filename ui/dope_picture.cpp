/*
 * Cuts a rectangle out of a screenshot and stores it as a JPEG under a name that was free. `save`
 * runs the chain: `crop` copies the pixels, `file_name` builds the name from the profile and the
 * given time, and `write_jpeg` encodes and places the file. The encoder hands its bytes through
 * `to_file` to a `BufferedFile`, which writes them to a temporary file that gets its name once all
 * went well. Failures travel up as text, and `save` turns either outcome into one status sentence.
 */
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

#include "api/file_write.h"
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
    // 100.7 points at 1.5 pixels per point are 151.05, so 151. The comparison with `limit` comes
    // before the cast because converting a double too large for int is undefined.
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
    // Borrowed from the temporary file and not closed here, so that file has to outlive the
    // writing.
    int fd = -1;
    std::array<unsigned char, kWriteBuffer> buffer{};
    std::size_t used = 0;
    int error = 0;

    // A short write continues with the rest, and an interrupted one is repeated. Any other error
    // ends the loop and stays in `error`. The buffer is emptied either way, so `put` always finds
    // room.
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
        // A full buffer is flushed at once, so `room` is at least 1 and the loop advances. With
        // 8000 bytes used, 500 more are split into 192, a flush, and 308.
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

// The encoder's callback has no return value, so a failed write can't stop the encoding; it is
// found afterwards in `error`.
void to_file(void* context, void* data, int size) {
    if (size <= 0) return;
    static_cast<BufferedFile*>(context)->put(static_cast<const unsigned char*>(data),
                                             static_cast<std::size_t>(size));
}

// "name.jpg" → "name-2.jpg" for n = 2.
std::string numbered(std::string_view name, int n) {
    if (n <= 1) return std::string(name);
    // The last dot counts: "a.b.jpg" becomes "a.b-2.jpg", and a name without a dot gets the number
    // at its end.
    const auto dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return fmt::format("{}-{}{}", stem, n, extension);
}

}  // namespace

std::optional<Rgb> crop(const platform::Screenshot& shot, const Area& card) {
    const int width = std::max(shot.width, 0);
    const int height = std::max(shot.height, 0);
    // A buffer shorter than the stated size would make the copy below read past its end.
    if (shot.rgba.size() / 4 < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return std::nullopt;
    }
    const float ppp = shot.pixels_per_point;
    const int x0 = edge(card.x0, ppp, width);
    const int y0 = edge(card.y0, ppp, height);
    // A reversed area collapses to zero width here instead of a negative one, and the next test
    // rejects it.
    const int x1 = std::max(edge(card.x1, ppp, width), x0);
    const int y1 = std::max(edge(card.y1, ppp, height), y0);
    if (x1 == x0 || y1 == y0) return std::nullopt;

    Rgb out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    std::uint8_t* to = out.pixels.data();
    for (int y = y0; y < y1; ++y) {
        // Each row starts at its own offset in the source: with width 100, x0 = 10 and y = 2 it is
        // (200 + 10) × 4 = 840 bytes. The target has no gaps between rows, so `to` simply runs on.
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
    // The text is 15 characters, as in "2031-02-03-0905". With no seconds in it, two saves within
    // a minute ask for the same name, and `write_jpeg` numbers the second.
    const std::size_t length = std::strftime(when.data(), when.size(), "%Y-%m-%d-%H%M", &local);
    return fmt::format("dope-{}-{}.jpg", stem, std::string_view(when.data(), length));
}

std::expected<std::string, std::string> write_jpeg(const Rgb& picture, const fs::path& folder,
                                                   std::string_view name) {
    const fs::path wanted = folder / std::string(name);
    // The signs are tested first, as a negative edge cast to `size_t` would turn into a huge
    // number.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() <
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3) {
        return std::unexpected(std::string("the picture is empty"));
    }

    // A temporary file beside the final one, so the move stays on one file system; unnamed, so a killed
    // program leaves nothing in the user's folder.
    auto temporary = api::TempFile::create(folder, 0666, api::Temporary::Unnamed);
    if (!temporary)
        return std::unexpected(fmt::format("{}: {}", wanted.string(), system_error(temporary.error())));

    BufferedFile out;
    out.fd = temporary->fd();
    const int encoded = stbi_write_jpg_to_func(&to_file, &out, picture.width, picture.height, 3,
                                               picture.pixels.data(), kQuality);
    // The last block is rarely full, so without this the end of the picture would be lost. It must
    // also come before `sync`.
    out.flush();
    std::string failure;
    // Checked in order of cause; `sync` runs just when encoding and writing both succeeded.
    if (encoded == 0) {
        failure = "the JPEG encoder refused the picture";
    } else if (out.error != 0) {
        failure = system_error(out.error);
    } else if (const int synced = temporary->sync(); synced != 0) {
        failure = system_error(synced);
    }
    // Returning before any name is taken leaves no partial picture in the folder.
    if (!failure.empty()) return std::unexpected(std::move(failure));

    // No name is looked up beforehand: the attempt itself tells whether it is taken, so a file
    // appearing in between is not a special case. EEXIST moves on to the next number; other errors
    // would not be cured by a new name and end the search.
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const std::string candidate = numbered(name, n);
        const int placed = temporary->place_new(folder / candidate);
        if (placed == 0) return candidate;
        if (placed != EEXIST) {
            return std::unexpected(
                fmt::format("{}: {}", (folder / candidate).string(), system_error(placed)));
        }
    }
    return std::unexpected(fmt::format("{}: {}", wanted.string(), system_error(EEXIST)));
}

std::string save(const platform::Screenshot& shot, const Area& card, std::string_view profile_name,
                 const fs::path& folder, const std::tm& local) {
    const auto failed = [](std::string_view why) {
        return fmt::format("Could not save the screenshot: {}", why);
    };
    // Cropping comes before the folder is made, so a card off screen creates nothing on disk.
    const auto picture = crop(shot, card);
    if (!picture) return failed("the card was not on screen");
    std::error_code ec;
    // A folder that already exists is no error; with `ec` given, failures are reported there
    // rather than thrown.
    fs::create_directories(folder, ec);
    if (ec) return failed(fmt::format("{}: {}", folder.string(), ec.message()));
    const auto written = write_jpeg(*picture, folder, file_name(profile_name, local));
    if (!written) return failed(written.error());
    return fmt::format("Saved {} to {}", *written, folder.string());
}

}  // namespace vesk::ui::dope_picture
