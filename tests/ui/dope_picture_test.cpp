// The dope card's picture: cropping the window picture, the file's name and folder, and writing it whole.
#include "ui/dope_picture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace vesk::ui::dope_picture {
namespace {

namespace fs = std::filesystem;
using ::vesk::test::TempDir;

// A window picture whose pixel (x, y) is (x, y, 7) in RGB, alpha 200.
platform::Screenshot numbered_picture(int width, int height, float pixels_per_point) {
    platform::Screenshot shot;
    shot.width = width;
    shot.height = height;
    shot.pixels_per_point = pixels_per_point;
    // Four bytes a pixel, row after row with no padding. The sides are widened before they are
    // multiplied, so the product isn't computed in int.
    shot.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &shot.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                          static_cast<std::size_t>(x)) *
                                         4];
            // The cast keeps only the low eight bits, so a pixel names its own place only while
            // both sides stay within 256. The largest picture made here is 200 by 120.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
            p[3] = 200;
        }
    }
    return shot;
}

// A file that can't be opened gives an empty vector, not an error.
std::vector<unsigned char> bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three bytes a pixel from the top row down: channel c of pixel (x, y) is at 3 * (y * width + x) +
// c.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};
std::optional<Decoded> decode_jpeg(const fs::path& file) {
    const auto bytes = bytes_of(file);
    Decoded out;
    int channels = 0;
    // The final 3 asks for RGB whatever the file holds; `channels` only receives the file's own
    // count.
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &out.width,
                                                  &out.height, &channels, 3);
    if (pixels == nullptr) return std::nullopt;
    // The decoder returns a bare pointer that the caller must free, so the length comes from the
    // sides and the pixels are copied out first.
    out.rgb.assign(pixels,
                   pixels + static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    stbi_image_free(pixels);
    return out;
}

// Lists whatever is in the folder, so a temporary file left behind shows up too. Directory order
// is unspecified, hence the sort.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Rgb plain(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Rgb picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) picture.pixels.insert(picture.pixels.end(), {r, g, b});
    return picture;
}

TEST(DopePicture, CropInPixels) {
    struct Case {
        const char* what;
        // Left, top, right and bottom edges in points; the expected values below are in pixels.
        Area card;
        float ppp;
        int x0, y0, width, height;  // width 0: nothing to save
    };
    // Each edge is scaled, cut to a whole pixel and limited to the 200 by 120 picture, and the
    // size is what lies between the edges. At two pixels per point, 10 to 60 becomes 20 to 120, so
    // 100 wide. An edge of 10.7 becomes 10 and one of 50.9 becomes 50, so 40 wide. Edges of 30 and
    // 30.5 both land on row 30, which leaves no rows. A left edge that is not a number counts as
    // 0.
    const Case cases[] = {
        {"inside", {10, 20, 110, 70}, 1, 10, 20, 100, 50},
        {"two pixels per point", {10, 20, 60, 45}, 2, 20, 40, 100, 50},
        {"fractions dropped", {10.7f, 20.2f, 50.9f, 30.99f}, 1, 10, 20, 40, 10},
        {"below zero taken as zero", {-30, -5, 40, 10}, 1, 0, 0, 40, 10},
        {"limited to the picture", {150, 90, 400, 300}, 1, 150, 90, 50, 30},
        {"right of the picture", {250, 10, 300, 20}, 1, 0, 0, 0, 0},
        {"upside down", {50, 50, 40, 60}, 1, 0, 0, 0, 0},
        {"no height", {10, 30, 50, 30.5f}, 1, 0, 0, 0, 0},
        {"not a number", {std::nanf(""), 0, 50, 50}, 1, 0, 0, 50, 50},
    };
    const platform::Screenshot base = numbered_picture(200, 120, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pixels stay the same for every case; only the scale used to read the card's edges
        // changes.
        platform::Screenshot shot = base;
        shot.pixels_per_point = c.ppp;
        const auto cut = crop(shot, c.card);
        if (c.width == 0) {
            EXPECT_FALSE(cut.has_value());
            continue;
        }
        ASSERT_TRUE(cut.has_value());
        ASSERT_EQ(cut->width, c.width);
        ASSERT_EQ(cut->height, c.height);
        ASSERT_EQ(cut->pixels.size(), static_cast<std::size_t>(c.width * c.height * 3));
        // First and last pixel: RGB of the window picture, alpha dropped.
        EXPECT_EQ(cut->pixels[0], c.x0);
        EXPECT_EQ(cut->pixels[1], c.y0);
        EXPECT_EQ(cut->pixels[2], 7);
        const std::size_t last = cut->pixels.size() - 3;
        // The far corner shows a wrong row length or an edge off by one: "inside" starts at (10,
        // 20) and must end at (109, 69).
        EXPECT_EQ(cut->pixels[last], c.x0 + c.width - 1);
        EXPECT_EQ(cut->pixels[last + 1], c.y0 + c.height - 1);
    }
}

TEST(DopePicture, EmptyOrShortPicturesHaveNothingToCrop) {
    EXPECT_FALSE(crop(platform::Screenshot{}, {0, 0, 100, 100}).has_value());
    platform::Screenshot short_rows = numbered_picture(20, 10, 1);
    // 799 bytes where 20 by 10 pixels need 800: one missing byte refuses the whole crop, even
    // though most rows are complete.
    short_rows.rgba.resize(short_rows.rgba.size() - 1);
    EXPECT_FALSE(crop(short_rows, {0, 0, 100, 100}).has_value());
    platform::Screenshot negative = numbered_picture(20, 10, 1);
    // The buffer is still full size here; the negative width alone must be enough to refuse.
    negative.width = -20;
    EXPECT_FALSE(crop(negative, {0, 0, 100, 100}).has_value());
}

TEST(DopePicture, Name) {
    // tm counts years from 1900 and months from 0, so month 2 is March and appears as 03 in the
    // names.
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 14;
    when.tm_hour = 9;
    when.tm_min = 5;
    EXPECT_EQ(file_name("My Load", when), "dope-my-load-2026-03-14-0905.jpg");
    // The run of space, slash and space becomes a single hyphen.
    EXPECT_EQ(file_name("308 Win / 175 SMK", when), "dope-308-win-175-smk-2026-03-14-0905.jpg");
    // Named like the profile's file, so a name in another script keeps its letters here too.
    EXPECT_EQ(file_name("Моя винтовка", when), "dope-моя-винтовка-2026-03-14-0905.jpg");
    // No character of this name survives, so "profile" takes its place.
    EXPECT_EQ(file_name("?!", when), "dope-profile-2026-03-14-0905.jpg");
}

TEST(DopePicture, WritesAJpegThatDecodesAndLeavesNothingElse) {
    TempDir folder;
    const auto written =
        write_jpeg(plain(64, 40, 0xB3, 0x26, 0x1E), folder.path(), "dope-a-2026-03-14-0905.jpg");
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, "dope-a-2026-03-14-0905.jpg");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"dope-a-2026-03-14-0905.jpg"});
    const auto decoded = decode_jpeg(folder.path() / *written);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 64);
    EXPECT_EQ(decoded->height, 40);
    // Pixel (30, 20), well inside the flat colour. JPEG is lossy, so each channel may be off by up
    // to 6.
    EXPECT_NEAR(decoded->rgb[3 * (20 * 64 + 30)], 0xB3, 6);
    EXPECT_NEAR(decoded->rgb[3 * (20 * 64 + 30) + 1], 0x26, 6);
    EXPECT_NEAR(decoded->rgb[3 * (20 * 64 + 30) + 2], 0x1E, 6);
}

// Two saves in the same minute used to land on one name, the second replacing the first.
TEST(DopePicture, ATakenNameGetsANumber) {
    TempDir folder;
    const std::string name = "dope-a-2026-03-14-0905.jpg";
    ASSERT_EQ(write_jpeg(plain(16, 16, 255, 0, 0), folder.path(), name), name);
    // Kept to show that the later saves leave the first file's bytes untouched.
    const auto first = bytes_of(folder.path() / name);
    EXPECT_EQ(write_jpeg(plain(16, 16, 0, 0, 255), folder.path(), name), "dope-a-2026-03-14-0905-2.jpg");
    EXPECT_EQ(write_jpeg(plain(16, 16, 0, 255, 0), folder.path(), name), "dope-a-2026-03-14-0905-3.jpg");
    EXPECT_EQ(bytes_of(folder.path() / name), first);
    // Sorted by byte, '-' comes before '.', so the numbered names precede the plain one.
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"dope-a-2026-03-14-0905-2.jpg",
                                                                 "dope-a-2026-03-14-0905-3.jpg", name}));
    const auto blue = decode_jpeg(folder.path() / "dope-a-2026-03-14-0905-2.jpg");
    ASSERT_TRUE(blue.has_value());
    // Blue of the first pixel: the numbered file holds the second picture, not a copy of the red
    // one, whose blue would be near 0.
    EXPECT_GT(blue->rgb[2], 200);
}

// A write that fails part-way (the file size limit here, a full disk elsewhere) used to leave a cut picture
// under the name: now the name never appears and the temporary file is removed.
TEST(DopePicture, AFailedWriteLeavesNoFile) {
    TempDir folder;
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
    // EFBIG instead.
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 2000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Noise does not compress: far more than 2000 bytes.
    Rgb noise = plain(256, 256, 0, 0, 0);
    std::uint32_t state = 1;
    for (auto& value : noise.pixels) {
        // Unsigned arithmetic wraps at 32 bits, and the fixed start gives the same noise on each
        // run. The top byte is taken because the low bits of such a generator repeat after short
        // cycles. The first value is 1015568748 >> 24 = 60.
        state = state * 1664525u + 1013904223u;
        value = static_cast<std::uint8_t>(state >> 24);
    }
    // The limit and the signal setting belong to the whole process. The result is held until both
    // are restored, because a failing ASSERT returns at once and would leave them in place for
    // later tests.
    const auto written = write_jpeg(noise, folder.path(), "dope-a.jpg");
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), std::error_code(EFBIG, std::generic_category()).message());
    EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(DopePicture, SaveReportsForTheStatusLine) {
    TempDir home;
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 14;
    when.tm_hour = 9;
    when.tm_min = 5;
    const platform::Screenshot shot = numbered_picture(200, 120, 2);
    // Neither of the last two folders exists yet: save makes both, and the space stays as it is in
    // the message.
    const fs::path folder = home.path() / "Down loads" / "new";

    EXPECT_EQ(save(shot, {10, 10, 60, 40}, "My Load", folder, when),
              "Saved dope-my-load-2026-03-14-0905.jpg to " + folder.string());
    const auto decoded = decode_jpeg(folder / "dope-my-load-2026-03-14-0905.jpg");
    ASSERT_TRUE(decoded.has_value());
    // The card is 50 by 30 points, at two pixels per point.
    EXPECT_EQ(decoded->width, 100);
    EXPECT_EQ(decoded->height, 60);
    // The same minute gives the same name, and the status line must report the numbered one really
    // written.
    EXPECT_EQ(save(shot, {10, 10, 60, 40}, "My Load", folder, when),
              "Saved dope-my-load-2026-03-14-0905-2.jpg to " + folder.string());

    EXPECT_EQ(save(platform::Screenshot{}, {10, 10, 60, 40}, "My Load", folder, when),
              "Could not save the screenshot: the card was not on screen");
    // Left edge 500 is pixel 1000, beyond the 200 wide picture, so the crop is empty and the
    // message is the same as for an empty picture.
    EXPECT_EQ(save(shot, {500, 10, 600, 40}, "My Load", folder, when),
              "Could not save the screenshot: the card was not on screen");

    // HOME names a file: the folder can't be made under it.
    const fs::path file_home = home.path() / "plain-file";
    // The temporary stream closes at the end of this statement, so the file is there before save
    // tries to make a folder below it.
    std::ofstream(file_home) << "x";
    EXPECT_EQ(save(shot, {10, 10, 60, 40}, "My Load", file_home / "Downloads", when),
              "Could not save the screenshot: " + (file_home / "Downloads").string() + ": " +
                  std::error_code(ENOTDIR, std::generic_category()).message());
}

TEST(DopePicture, AFolderThatIsGoneIsReportedWithThePath) {
    TempDir home;
    const fs::path gone = home.path() / "gone";
    // Unlike save, write_jpeg doesn't create the folder. The error names the file asked for, not a
    // temporary one.
    const auto written = write_jpeg(plain(8, 8, 1, 2, 3), gone, "dope-a.jpg");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), (gone / "dope-a.jpg").string() + ": " +
                                   std::error_code(ENOENT, std::generic_category()).message());
}

}  // namespace
}  // namespace vesk::ui::dope_picture
