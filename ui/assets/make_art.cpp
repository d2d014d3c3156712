// Draws the program's window icon (256×256) and logo (640×540) as PNG files, in the program's colours:
// a scope reticle in amber on the dark panel colour, with a trajectory arc through it on the logo. Each
// further size and file pair is the icon drawn again at that size, for the desktop's icon theme (drawn,
// not scaled, so the small ones stay sharp).
//   make_art <icon.png> <logo.png> [<pixels> <icon-N.png>]...
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Channels run from 0 to 1 and carry no alpha; opacity is a separate argument of `Canvas::paint`.
struct Colour {
    float r, g, b;
};

// Byte values divided by 255, so an opaque, fully covered pixel gets the same byte back in `save`:
// 0x17 is 23, 23 / 255 is stored, and times 255 rounds to 23 again.
constexpr Colour kPanel{0x17 / 255.f, 0x1C / 255.f, 0x20 / 255.f};
constexpr Colour kBg{0x0E / 255.f, 0x11 / 255.f, 0x13 / 255.f};
constexpr Colour kAccent{0xF5 / 255.f, 0xA5 / 255.f, 0x24 / 255.f};
constexpr Colour kText{0xE9 / 255.f, 0xEC / 255.f, 0xEF / 255.f};
constexpr Colour kMarker{0xE2 / 255.f, 0x5C / 255.f, 0x45 / 255.f};
constexpr Colour kBorder{0x2A / 255.f, 0x32 / 255.f, 0x38 / 255.f};

// Four floats a pixel, rows from the top, fully transparent at the start. `paint` blends over what
// is already there, so the order of the calls is the stacking order.
struct Canvas {
    int width;
    int height;
    std::vector<float> rgba;  // straight alpha

    // The product is formed in int before the cast; the largest canvas `main` allows, 1024 × 1024
    // × 4 = 4194304, fits easily.
    Canvas(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w * h * 4), 0.f) {}

    // Paints a shape given by its coverage at a point (4×4 samples per pixel).
    void paint(const std::function<bool(float, float)>& inside, Colour c, float alpha = 1.f) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy) {
                    for (int sx = 0; sx < 4; ++sx) {
                        // The samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel in both
                        // directions, so shapes are tested in pixel units with whole numbers on
                        // pixel borders.
                        if (inside(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.f,
                                   static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.f)) {
                            ++hits;
                        }
                    }
                }
                if (hits == 0) continue;
                // Coverage scales the opacity: 8 of 16 samples at alpha 0.9 give 0.45, which is
                // what smooths the edges.
                const float a = alpha * static_cast<float>(hits) / 16.f;
                float* p = &rgba[static_cast<std::size_t>(y * width + x) * 4];
                // Source-over blending. As the stored colour isn't premultiplied, both colours are
                // weighted by their alpha and the sum divided by the new alpha; on an untouched
                // pixel this yields exactly `c`. `p[3]` is replaced last because the three
                // channels still need the old alpha.
                const float out_a = a + p[3] * (1 - a);
                // With `alpha` 0 on an empty pixel the divisions below would be by zero.
                if (out_a <= 0) continue;
                p[0] = (c.r * a + p[0] * p[3] * (1 - a)) / out_a;
                p[1] = (c.g * a + p[1] * p[3] * (1 - a)) / out_a;
                p[2] = (c.b * a + p[2] * p[3] * (1 - a)) / out_a;
                p[3] = out_a;
            }
        }
    }

    bool save(const char* path) const {
        std::vector<std::uint8_t> bytes(rgba.size());
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            // The clamp comes before the narrowing: a sum a little above 1 could otherwise round
            // to 256 and wrap to 0.
            bytes[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgba[i], 0.f, 1.f) * 255.f));
        }
        return stbi_write_png(path, width, height, 4, bytes.data(), width * 4) != 0;
    }
};

// Clamps the point into the rectangle shrunk by `r` and tests its distance from there, so only the
// corners are rounded. For 0…10 with r = 2, (1, 5) is 1 away and inside; (0.2, 0.2) is 1.8 off
// both ways, 6.48 > 4, and outside. `r` may be at most half the shorter side, or the clamp bounds
// cross.
bool rounded_rect(float x, float y, float x0, float y0, float x1, float y1, float r) {
    const float cx = std::clamp(x, x0 + r, x1 - r);
    const float cy = std::clamp(y, y0 + r, y1 - r);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// A reticle centred at (cx, cy) with radius r: ring, posts with a gap, mil dots, centre dot.
void reticle(Canvas& c, float cx, float cy, float r) {
    const float ring = r * 0.07f;
    c.paint(
        [&](float x, float y) {
            const float d = std::hypot(x - cx, y - cy);
            return d <= r && d >= r - ring;
        },
        kAccent);
    const float thick = r * 0.09f;
    const float thin = r * 0.035f;
    const float gap = r * 0.22f;
    c.paint(
        [&](float x, float y) {
            const float dx = std::fabs(x - cx);
            const float dy = std::fabs(y - cy);
            // The lines have no outer end of their own; this cuts them at the middle of the ring,
            // so they overlap it and leave no seam.
            const bool in_ring = std::hypot(x - cx, y - cy) <= r - ring * 0.5f;
            if (!in_ring) return false;
            // Thick posts begin at 0.62 r, thin wires at 0.22 r, which keeps the middle open for
            // the centre dot.
            const bool post = (dy <= thick / 2 && dx >= r * 0.62f) || (dx <= thick / 2 && dy >= r * 0.62f);
            const bool wire = (dy <= thin / 2 && dx >= gap) || (dx <= thin / 2 && dy >= gap);
            return post || wire;
        },
        kText);
    for (int i = 1; i <= 2; ++i) {
        // Divides the stretch from the gap to the posts in three: the dots lie at about 0.353 r
        // and 0.487 r.
        const float step = (r * 0.62f - gap) / 3.f * static_cast<float>(i) + gap;
        for (int sx : {-1, 1}) {
            c.paint(
                [&](float x, float y) {
                    return std::hypot(x - (cx + static_cast<float>(sx) * step), y - cy) <= thin * 1.3f;
                },
                kText);
            c.paint(
                [&](float x, float y) {
                    return std::hypot(x - cx, y - (cy + static_cast<float>(sx) * step)) <= thin * 1.3f;
                },
                kText);
        }
    }
    // Its radius of 0.07 r stays well inside the 0.22 r gap, so it touches no wire.
    c.paint([&](float x, float y) { return std::hypot(x - cx, y - cy) <= r * 0.07f; }, kMarker);
}

// Everything is a fraction of the width, and the height is not read, so the canvas must be square.
void icon(Canvas& c) {
    const float s = static_cast<float>(c.width);
    c.paint([&](float x,
                float y) { return rounded_rect(x, y, s * 0.03f, s * 0.03f, s * 0.97f, s * 0.97f, s * 0.2f); },
            kPanel);
    // The border is the outer shape minus one inset by 0.015 s. The inner radius shrinks by the
    // same amount, which keeps the corner arcs concentric and the border evenly wide.
    c.paint(
        [&](float x, float y) {
            return rounded_rect(x, y, s * 0.03f, s * 0.03f, s * 0.97f, s * 0.97f, s * 0.2f) &&
                   !rounded_rect(x, y, s * 0.045f, s * 0.045f, s * 0.955f, s * 0.955f, s * 0.185f);
        },
        kBorder);
    reticle(c, s / 2, s / 2, s * 0.36f);
}

void logo(Canvas& c) {
    const float w = static_cast<float>(c.width);
    const float h = static_cast<float>(c.height);
    c.paint([&](float x, float y) { return rounded_rect(x, y, 0, 0, w, h, 48); }, kBg);
    const float cx = w / 2;
    const float cy = h * 0.46f;
    const float r = h * 0.34f;
    // The trajectory: a parabola rising from the lower left and falling through the centre dot.
    c.paint(
        [&](float x, float y) {
            // `t` is 0 at the left end, 1 at the reticle's centre and 2 at the right end. At 1 the
            // bracket below is 1.02 and the curve is at 0.452 h, just above the centre at 0.46 h;
            // at 2 it is 0.08, giving 0.828 h.
            const float t = (x - w * 0.06f) / (cx - w * 0.06f);
            if (t < 0 || x > w * 0.94f) return false;
            const float arc = h * 0.86f - (h * 0.86f - cy) * (2 * t - t * t * 0.98f) - h * 0.0f;
            return std::fabs(y - arc) <= h * 0.012f;
        },
        kMarker, 0.9f);
    // Painted after the arc, so the reticle stays on top where they cross.
    reticle(c, cx, cy, r);
    // Three amber bars under the reticle, a ground line for the range.
    for (int i = 0; i < 3; ++i) {
        // The bars start at 0.30, 0.44 and 0.58 of the width and are 0.12 wide, leaving gaps of
        // 0.02; their opacity climbs from 0.55 to 0.95.
        const float x0 = w * (0.30f + 0.14f * static_cast<float>(i));
        c.paint(
            [&](float x, float y) {
                return rounded_rect(x, y, x0, h * 0.88f, x0 + w * 0.12f, h * 0.91f, h * 0.015f);
            },
            kAccent, 0.55f + 0.2f * static_cast<float>(i));
    }
}

constexpr int kIconSize = 256;
constexpr int kMaxIconSize = 1024;

}  // namespace

int main(int argc, char** argv) {
    // The program name, two paths and whole pairs make `argc` odd: 3, 5, 7 and so on.
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: make_art <icon.png> <logo.png> [<pixels> <icon-N.png>]...\n");
        return 2;
    }
    Canvas small(kIconSize, kIconSize);
    icon(small);
    Canvas large(640, 540);
    logo(large);
    if (!small.save(argv[1]) || !large.save(argv[2])) {
        std::fprintf(stderr, "make_art: can't write the pictures\n");
        return 1;
    }
    // Sizes are checked as they are reached, so a bad one leaves the files written before it in
    // place. Bad arguments exit with 2, failed writes with 1.
    for (int i = 3; i + 1 < argc; i += 2) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        // Rejects text without digits, trailing characters as in "48px", and overflow, where
        // `strtol` returns a limit value outside the range.
        if (end == argv[i] || *end != '\0' || size < 1 || size > kMaxIconSize) {
            std::fprintf(stderr, "make_art: not an icon size: %s\n", argv[i]);
            return 2;
        }
        Canvas sized(static_cast<int>(size), static_cast<int>(size));
        icon(sized);
        if (!sized.save(argv[i + 1])) {
            std::fprintf(stderr, "make_art: can't write %s\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
