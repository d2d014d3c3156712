/*
 * Turns a built Dear ImGui font atlas into one block of bytes and puts such a block back into an
 * atlas whose fonts are added but not yet baked. The block is a magic, the key's length, the key,
 * a sum and a payload; the payload holds the texture's sides, the toolkit's rectangles, the fonts
 * with their glyphs and the alpha pixels. save_atlas and join_atlases write it through the same
 * helpers, so parse must read the fields in exactly the order those helpers put them. load_atlas
 * goes from outside in: header, sum, parse, comparison with the atlas's own fonts and rectangles,
 * and then the copying. Numbers are stored as they lie in memory, so a block suits machines of the
 * same byte order.
 */
#include "ui/platform/font_cache.h"

#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace vesk::ui::platform {

namespace {

constexpr std::string_view kMagic = "VESKATL1";
// Bounds both sides of a texture, which also keeps rectangle positions within the 16 bits the
// toolkit stores them in.
constexpr std::uint32_t kMaxSide = 16384;
constexpr std::uint32_t kMaxGlyphs = 0x10001;  // every 16-bit character and the tab

}  // namespace

// Word-at-a-time mixing over the whole payload: start-up reads megabytes, byte-wise FNV would cost more
// than it saves. It finds a damaged file; a forged one is caught by the checks of what it holds.
std::uint64_t payload_sum(std::span<const std::uint8_t> bytes) {
    // Starting from the size keeps payloads apart that differ just in how many zero bytes end
    // them.
    std::uint64_t sum = 0x9E3779B97F4A7C15ULL ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        // Copied rather than read through a pointer, as the payload follows a key of any length
        // and may not be aligned.
        std::memcpy(&word, bytes.data() + i, 8);
        // For a given word each of these steps can be undone (the multiplier is odd), so two
        // payloads of equal size that differ in a single word never get the same sum.
        sum = std::rotl(sum ^ word, 27) * 0x100000001B3ULL;
    }
    // The last one to seven bytes: 20 bytes are mixed as two words and four single bytes.
    for (; i < bytes.size(); ++i) sum = std::rotl(sum ^ bytes[i], 5) * 0x100000001B3ULL;
    return sum;
}

namespace {

// Appends values with no gaps, tags or alignment, so a Reader has to take the same types in the
// same order.
class Writer {
  public:
    template <class T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
        out.insert(out.end(), raw, raw + sizeof(T));
    }
    void put_bytes(const void* data, std::size_t size) {
        const auto* raw = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), raw, raw + size);
    }
    std::vector<std::uint8_t> out;
};

// Walks the bytes from front to back. pos_ never passes the end, so the subtractions below can't
// wrap; a take that fails leaves the position and the target as they were.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    template <class T>
    [[nodiscard]] bool take(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        // Comparing with what is left, not adding to pos_, keeps a huge size from overflowing the
        // sum.
        if (bytes_.size() - pos_ < sizeof(T)) return false;
        std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    // The span returned points into the bytes being read, which must outlive it.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> take_bytes(std::size_t size) {
        if (bytes_.size() - pos_ < size) return std::nullopt;
        auto part = bytes_.subspan(pos_, size);
        pos_ += size;
        return part;
    }
    [[nodiscard]] std::size_t left() const { return bytes_.size() - pos_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Stored whole, 16 bytes without padding: its field order is part of the file format, so a change
// here needs a new kMagic.
struct Rect {
    std::uint32_t width, height, x, y;
};

// Stored whole like Rect, 44 bytes without padding. x and y are the glyph's box, u and v its
// corners in the texture as fractions of the sides.
struct Glyph {
    std::uint32_t codepoint;
    std::uint32_t flags;  // bit 0: coloured, bit 1: visible
    float advance, x0, y0, x1, y1, u0, v0, u1, v1;
};

constexpr std::uint32_t kNoConfig = 0xFFFFFFFF;

// Stored field by field because of the vector: six 32-bit values, the sixth being the glyph count,
// and then the glyphs.
struct Font {
    float size, ascent, descent;
    std::uint32_t configs;  // the sources that gave glyphs
    std::uint32_t config;   // its own (not merged) source in the atlas's list, kNoConfig when that gave none
    std::vector<Glyph> glyphs;
};

struct Parsed {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Rect> rects;
    std::vector<Font> fonts;
    // A view into the payload, not a copy: the bytes given to parse must live as long as this is
    // used.
    std::span<const std::uint8_t> pixels;
};

std::optional<std::size_t> font_index(const ImFontAtlas& atlas, const ImFont* font) {
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
        if (atlas.Fonts[i] == font) return static_cast<std::size_t>(i);
    }
    return std::nullopt;
}

bool finite_all(std::initializer_list<float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// NaN fails both comparisons, so texture coordinates need no separate finite test.
bool in_unit(float v) {
    return v >= 0.0f && v <= 1.0f;
}

// Reads a payload and refuses it at the first value out of range, so load_atlas can use the result
// without checking ranges again. Whether it fits a given atlas is left to load_atlas.
std::optional<Parsed> parse(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    Parsed got;
    std::uint32_t rects = 0;
    if (!in.take(got.width) || !in.take(got.height) || !in.take(rects)) return std::nullopt;
    // A zero side would also make load_atlas divide by zero for the texture scale.
    if (got.width == 0 || got.height == 0 || got.width > kMaxSide || got.height > kMaxSide)
        return std::nullopt;
    // The count is held against the bytes left before anything is allocated: with 160 bytes left,
    // at most 10 rectangles are believed.
    if (rects > in.left() / sizeof(Rect)) return std::nullopt;
    got.rects.resize(rects);
    for (auto& rect : got.rects) {
        if (!in.take(rect)) return std::nullopt;
        // Sizes are compared first so that the subtractions can't wrap. In a texture 512 wide, a
        // rectangle 100 wide may start at 412 at most.
        if (rect.width > got.width || rect.height > got.height || rect.x > got.width - rect.width ||
            rect.y > got.height - rect.height) {
            return std::nullopt;
        }
    }
    std::uint32_t fonts = 0;
    // 24 bytes is what a font without glyphs takes, its six 32-bit values.
    if (!in.take(fonts) || fonts > in.left() / 24) return std::nullopt;
    got.fonts.resize(fonts);
    for (auto& font : got.fonts) {
        std::uint32_t glyphs = 0;
        if (!in.take(font.size) || !in.take(font.ascent) || !in.take(font.descent) ||
            !in.take(font.configs) || !in.take(font.config) || !in.take(glyphs)) {
            return std::nullopt;
        }
        if (!finite_all({font.size, font.ascent, font.descent}) || !(font.size >= 0)) return std::nullopt;
        if (glyphs > kMaxGlyphs || glyphs > in.left() / sizeof(Glyph)) return std::nullopt;
        font.glyphs.resize(glyphs);
        for (auto& glyph : font.glyphs) {
            if (!in.take(glyph)) return std::nullopt;
            // Codepoints must fit 16 bits and flags the two defined bits, so load_atlas's masks
            // drop nothing.
            if (glyph.codepoint > 0xFFFF || glyph.flags > 3) return std::nullopt;
            if (!finite_all({glyph.advance, glyph.x0, glyph.y0, glyph.x1, glyph.y1}) || !in_unit(glyph.u0) ||
                !in_unit(glyph.v0) || !in_unit(glyph.u1) || !in_unit(glyph.v1)) {
                return std::nullopt;
            }
        }
    }
    const std::size_t area = std::size_t{got.width} * got.height;
    auto pixels = in.take_bytes(area);
    // One byte per pixel, and the payload must end with the last one; left-over bytes mean the
    // counts and the content disagree.
    if (!pixels || in.left() != 0) return std::nullopt;
    got.pixels = *pixels;
    return got;
}

}  // namespace

// A relative or empty XDG_CACHE_HOME is passed over and HOME is tried. The folder is only named
// here, not created.
std::optional<std::filesystem::path> cache_folder(const char* xdg_cache_home, const char* home) {
    if (xdg_cache_home != nullptr && xdg_cache_home[0] == '/') {
        return std::filesystem::path(xdg_cache_home) / "VeskBallistic";
    }
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".cache" / "VeskBallistic";
    return std::nullopt;
}

// Passing an earlier digest as the seed continues it: the digest of "ab" equals that of "b" seeded
// with the digest of "a".
std::uint64_t digest(std::string_view bytes, std::uint64_t seed) {
    std::uint64_t sum = seed;
    for (char c : bytes) {
        // Without the cast, a char above 127 would be sign-extended where char is signed and would
        // change the upper bits too.
        sum ^= static_cast<unsigned char>(c);
        sum *= 0x100000001B3ULL;
    }
    return sum;
}

namespace {

// An atlas that holds just a 32-bit colour texture counts as not built, since the alpha pixels are
// what gets saved.
bool built(const ImFontAtlas& atlas) {
    return atlas.TexPixelsAlpha8 != nullptr && atlas.TexWidth > 0 && atlas.TexHeight > 0;
}

void put_rects(Writer& payload, const ImFontAtlas& atlas) {
    payload.put(static_cast<std::uint32_t>(atlas.CustomRects.Size));
    for (const auto& rect : atlas.CustomRects) {
        payload.put(Rect{rect.Width, rect.Height, rect.X, rect.Y});
    }
}

// The atlas's fonts, their sources counted from `first_config` and their texture rows moved down by `top`
// in a texture of `height` rows (none moved and the same height: as built).
void put_fonts(Writer& payload, const ImFontAtlas& atlas, std::uint32_t first_config, int top, int height) {
    // When nothing moves, the coordinates are stored bit for bit, without the rounding of a
    // multiplication and division.
    const bool moved = top != 0 || height != atlas.TexHeight;
    const auto v = [&](float at) {
        if (!moved) return at;
        // From a fraction of the part's height to one of the joined height: 0.5 in a part of 1024
        // rows placed below 1024 others, in 2048 rows, gives (512 + 1024) / 2048 = 0.75. The clamp
        // keeps rounding from going past 1, which parse would refuse.
        return std::clamp(
            (at * static_cast<float>(atlas.TexHeight) + static_cast<float>(top)) / static_cast<float>(height),
            0.0f, 1.0f);
    };
    for (const ImFont* font : atlas.Fonts) {
        payload.put(font->FontSize);
        payload.put(font->Ascent);
        payload.put(font->Descent);
        payload.put(static_cast<std::uint32_t>(font->ConfigDataCount));
        // The pointer is stored as an index into the source list: after a first part with 3
        // sources, source 1 of the second part becomes 4.
        payload.put(font->ConfigData == nullptr
                        ? kNoConfig
                        : first_config +
                              static_cast<std::uint32_t>(font->ConfigData - atlas.ConfigData.Data));
        payload.put(static_cast<std::uint32_t>(font->Glyphs.Size));
        for (const ImFontGlyph& g : font->Glyphs) {
            // Only v goes through the conversion, since joined parts share one width and u stays
            // as it is.
            payload.put(Glyph{g.Codepoint, (g.Colored ? 1u : 0u) | (g.Visible ? 2u : 0u), g.AdvanceX, g.X0,
                              g.Y0, g.X1, g.Y1, g.U0, v(g.V0), g.U1, v(g.V1)});
        }
    }
}

// The key's length comes before the key, so saved_key can find its end without knowing it. The sum
// covers the payload alone; load_atlas compares the key in full.
std::vector<std::uint8_t> with_header(const Writer& payload, std::string_view key) {
    Writer file;
    file.put_bytes(kMagic.data(), kMagic.size());
    file.put(static_cast<std::uint64_t>(key.size()));
    file.put_bytes(key.data(), key.size());
    file.put(payload_sum(payload.out));
    file.out.insert(file.out.end(), payload.out.begin(), payload.out.end());
    // A member of a local isn't moved by itself on return; without the move the whole file would
    // be copied.
    return std::move(file.out);
}

}  // namespace

std::vector<std::uint8_t> join_atlases(std::span<const ImFontAtlas* const> parts, std::string_view key) {
    if (parts.empty()) return {};
    const int width = parts.front()->TexWidth;
    std::size_t rows = 0;
    std::uint32_t fonts = 0;
    for (const ImFontAtlas* part : parts) {
        // Equal widths let the parts' rows be stacked by simply writing their pixels one after
        // another.
        if (part == nullptr || !built(*part) || part->TexWidth != width) return {};
        rows += static_cast<std::size_t>(part->TexHeight);
        fonts += static_cast<std::uint32_t>(part->Fonts.Size);
    }
    // Power-of-two sides, as the toolkit bakes them, which every GPU samples without complaint.
    const auto height = static_cast<int>(std::bit_ceil(rows));
    // parse refuses a taller texture, so none is written. Three parts of 1024 rows make 3072,
    // rounded up to 4096.
    if (height > static_cast<int>(kMaxSide)) return {};
    Writer payload;
    payload.put(static_cast<std::uint32_t>(width));
    payload.put(static_cast<std::uint32_t>(height));
    // The first part lies at the top, so its rectangles keep their positions.
    put_rects(payload, *parts.front());
    payload.put(fonts);
    std::uint32_t first_config = 0;
    int top = 0;
    for (const ImFontAtlas* part : parts) {
        // Uses the sources and rows of the parts before this one, so both counters are advanced
        // after the call.
        put_fonts(payload, *part, first_config, top, height);
        first_config += static_cast<std::uint32_t>(part->ConfigData.Size);
        top += part->TexHeight;
    }
    const std::size_t used = static_cast<std::size_t>(width) * rows;
    for (const ImFontAtlas* part : parts) {
        payload.put_bytes(part->TexPixelsAlpha8,
                          static_cast<std::size_t>(width) * static_cast<std::size_t>(part->TexHeight));
    }
    // Fills the rows below the last part with zeros, so the pixels match the height written: at
    // width 512, 3072 rows in 4096 leave 1024 × 512 bytes.
    payload.out.resize(payload.out.size() +
                       static_cast<std::size_t>(width) * static_cast<std::size_t>(height) - used);
    return with_header(payload, key);
}

std::vector<std::uint8_t> save_atlas(const ImFontAtlas& atlas, std::string_view key) {
    if (!built(atlas)) return {};
    Writer payload;
    payload.put(static_cast<std::uint32_t>(atlas.TexWidth));
    payload.put(static_cast<std::uint32_t>(atlas.TexHeight));
    put_rects(payload, atlas);
    payload.put(static_cast<std::uint32_t>(atlas.Fonts.Size));
    // No offset and the atlas's own height: put_fonts leaves the coordinates untouched.
    put_fonts(payload, atlas, 0, 0, atlas.TexHeight);
    payload.put_bytes(atlas.TexPixelsAlpha8,
                      static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight));
    return with_header(payload, key);
}

// Reads no further than the key, so load_atlas may still refuse the file for its sum or content.
// The view returned points into `bytes`.
std::optional<std::string_view> saved_key(std::string_view bytes) {
    Reader in({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    auto magic = in.take_bytes(kMagic.size());
    if (!magic || std::memcmp(magic->data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
    std::uint64_t key_size = 0;
    // Checked here because substr would silently shorten a key that runs past the end.
    if (!in.take(key_size) || key_size > in.left()) return std::nullopt;
    return bytes.substr(kMagic.size() + sizeof key_size, static_cast<std::size_t>(key_size));
}

bool load_atlas(ImFontAtlas& atlas, std::string_view bytes, std::string_view key) {
    Reader in({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    auto magic = in.take_bytes(kMagic.size());
    if (!magic || std::memcmp(magic->data(), kMagic.data(), kMagic.size()) != 0) return false;
    std::uint64_t key_size = 0;
    if (!in.take(key_size) || key_size != key.size()) return false;
    auto stored_key = in.take_bytes(key.size());
    if (!stored_key || std::memcmp(stored_key->data(), key.data(), key.size()) != 0) return false;
    std::uint64_t sum = 0;
    if (!in.take(sum)) return false;
    auto payload = in.take_bytes(in.left());
    // The sum is compared before parse, so damage is found before any of the payload is
    // interpreted.
    if (!payload || payload_sum(*payload) != sum) return false;
    auto got = parse(*payload);
    if (!got) return false;

    // The same fonts, in the same order, each from as many sources as when it was saved.
    if (atlas.Fonts.Size != static_cast<int>(got->fonts.size()) || atlas.Fonts.empty()) return false;
    // Counts the sources added for each font, merged ones included, by the font they feed.
    std::vector<std::uint32_t> configs(got->fonts.size(), 0);
    for (const ImFontConfig& config : atlas.ConfigData) {
        const auto at = font_index(atlas, config.DstFont);
        if (!at) return false;
        ++configs[*at];
    }
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const Font& saved = got->fonts[i];
        // Fewer saved sources are accepted, since those that gave no glyphs weren't counted: with
        // 3 added, 2 saved pass and 4 don't.
        if (saved.configs > configs[i]) return false;
        // The index is tested for range before it is used. It must then lead to a source of this
        // very font that isn't merged into it, as the font will point there.
        if (saved.config != kNoConfig &&
            (saved.config >= static_cast<std::uint32_t>(atlas.ConfigData.Size) ||
             atlas.ConfigData[static_cast<int>(saved.config)].DstFont != atlas.Fonts[static_cast<int>(i)] ||
             atlas.ConfigData[static_cast<int>(saved.config)].MergeMode)) {
            return false;
        }
    }
    // The toolkit's own rectangles (white pixel, mouse cursors, line textures), registered as a build would.
    atlas.CustomRects.clear();
    // ImFontAtlasBuildInit registers a rectangle only while its id is negative; old ids would be
    // left pointing into the emptied list.
    atlas.PackIdMouseCursors = -1;
    atlas.PackIdLines = -1;
    ImFontAtlasBuildInit(&atlas);
    if (atlas.CustomRects.Size != static_cast<int>(got->rects.size())) {
        // Clears the list and ids again, so that an ordinary build afterwards registers its
        // rectangles afresh.
        atlas.CustomRects.clear();
        atlas.PackIdMouseCursors = atlas.PackIdLines = -1;
        return false;
    }
    for (int i = 0; i < atlas.CustomRects.Size; ++i) {
        const Rect& saved = got->rects[static_cast<std::size_t>(i)];
        ImFontAtlasCustomRect& rect = atlas.CustomRects[i];
        // Sizes alone are compared: the rectangles just registered have no place yet and take
        // theirs from the file.
        if (rect.Width != saved.width || rect.Height != saved.height) {
            atlas.CustomRects.clear();
            atlas.PackIdMouseCursors = atlas.PackIdLines = -1;
            return false;
        }
    }

    // From here on nothing can fail.
    for (int i = 0; i < atlas.CustomRects.Size; ++i) {
        const Rect& saved = got->rects[static_cast<std::size_t>(i)];
        atlas.CustomRects[i].X = static_cast<unsigned short>(saved.x);
        atlas.CustomRects[i].Y = static_cast<unsigned short>(saved.y);
    }
    // Frees any earlier texture, so it has to come before the new pixels are set.
    atlas.ClearTexData();
    atlas.TexWidth = static_cast<int>(got->width);
    atlas.TexHeight = static_cast<int>(got->height);
    // ImFontAtlasBuildFinish works out the white pixel's and lines' coordinates with this scale,
    // so it is set before that call.
    atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(got->width), 1.0f / static_cast<float>(got->height));
    // Allocated with the toolkit's allocator because the atlas later frees it with the matching
    // call; copied because got->pixels points into the caller's bytes.
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(got->pixels.size()));
    std::memcpy(atlas.TexPixelsAlpha8, got->pixels.data(), got->pixels.size());
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
        const Font& saved = got->fonts[static_cast<std::size_t>(i)];
        ImFont* font = atlas.Fonts[i];
        // As the builder sets a font up, counting only the sources that gave it glyphs.
        font->ClearOutputData();
        font->ContainerAtlas = &atlas;
        font->ConfigData =
            saved.config == kNoConfig ? nullptr : &atlas.ConfigData[static_cast<int>(saved.config)];
        font->ConfigDataCount = static_cast<short>(saved.configs);
        font->Ascent = saved.ascent;
        font->Descent = saved.descent;
        font->FontSize = saved.size;
        font->Glyphs.resize(static_cast<int>(saved.glyphs.size()));
        for (std::size_t g = 0; g < saved.glyphs.size(); ++g) {
            const Glyph& from = saved.glyphs[g];
            ImFontGlyph& to = font->Glyphs[static_cast<int>(g)];
            to.Codepoint = from.codepoint & 0xFFFFu;
            // Undoes the packing of put_fonts: flags of 2 give a visible glyph without colour.
            to.Colored = from.flags & 1u;
            to.Visible = (from.flags >> 1) & 1u;
            to.AdvanceX = from.advance;
            to.X0 = from.x0;
            to.Y0 = from.y0;
            to.X1 = from.x1;
            to.Y1 = from.y1;
            to.U0 = from.u0;
            to.V0 = from.v0;
            to.U1 = from.u1;
            to.V1 = from.v1;
        }
        // The tables from character to glyph aren't in the file; this has ImFontAtlasBuildFinish
        // rebuild them from the glyphs.
        font->DirtyLookupTables = true;
    }
    // Draws the toolkit's own shapes into their rectangles and builds the lookup tables, so it
    // needs the positions, pixels and glyphs in place.
    ImFontAtlasBuildFinish(&atlas);
    atlas.TexReady = true;
    return true;
}

}  // namespace vesk::ui::platform
