// Drawable reticle marks and the twelve built-in reticle patterns.
//
// Every reticle, built-in or read from a file, is drawn from one list of `Mark`s whose positions are
// angles in mil from the crosshair centre (x to the right, y up) and whose widths, radii and text sizes
// are screen pixels at the scale the marks were made for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/unit_constants.h"

namespace vesk::api {

/// A point or offset in the plane of a reticle.
struct Vec2 {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

/// A 24-bit colour 0xRRGGBB.
using Rgb = std::uint32_t;

/// One drawable reticle element. Without a colour it is drawn in the theme's reticle ink.
struct Mark {
    /// A straight stroke; the opacity (0..1) scales the colour's alpha.
    struct Line {
        Vec2 from;
        Vec2 to;
        double width_px = 0.0;
        double opacity = 1.0;
        std::optional<Rgb> colour;
        friend bool operator==(const Line&, const Line&) = default;
    };
    /// A filled disc.
    struct Dot {
        Vec2 centre;
        double radius_px = 0.0;
        std::optional<Rgb> colour;
        friend bool operator==(const Dot&, const Dot&) = default;
    };
    /// A circle outline, not filled.
    struct Ring {
        Vec2 centre;
        double radius_px = 0.0;
        double width_px = 0.0;
        std::optional<Rgb> colour;
        friend bool operator==(const Ring&, const Ring&) = default;
    };
    /// A filled closed polygon without an outline.
    struct Polygon {
        std::optional<Rgb> colour;
        std::vector<Vec2> points;
        friend bool operator==(const Polygon&, const Polygon&) = default;
    };
    /// A text centred on `at`, in the monospace font.
    struct Text {
        Vec2 at;
        double size_px = 0.0;
        std::optional<Rgb> colour;
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };

    std::variant<Line, Dot, Ring, Polygon, Text> kind;
    friend bool operator==(const Mark&, const Mark&) = default;
};

/// Builds mark lists for a round view of radius `radius_px` at `px_per_mil`, dropping what lies
/// outside the visible disc (radius radius_px / px_per_mil mil) and what a small view can't show.
struct Pen {
    std::vector<Mark> marks;
    double radius_px = 0.0;
    double px_per_mil = 1.0;

    /// Radius of the visible disc in mil.
    [[nodiscard]] double edge_mil() const { return radius_px / px_per_mil; }

    /// Appends at most one line (no colour), clipped to the visible disc; a line that misses the disc
    /// or only touches it is dropped.
    void raw_line(Vec2 from, Vec2 to, double width_px, double opacity);
    /// Appends the whole number `n` as a text of size k * R / 160 px, only on a view of at least 100 px
    /// radius and 12 px per mil, and only when it lies more than 8 px inside the edge.
    void text(double n, Vec2 at, double k);
    /// Appends a dot (no colour) when its centre lies strictly inside the visible disc.
    void dot(Vec2 centre, double radius_px_);
};

/// Number of built-in patterns.
inline constexpr unsigned kBuiltinCount = 12;

/// A built-in pattern's name and focal-plane word ("FFP" or "SFP").
struct BuiltinPattern {
    std::string_view name;
    std::string_view plane;
};

/// The built-in patterns in kind order.
inline constexpr std::array<BuiltinPattern, kBuiltinCount> kBuiltinPatterns{{
    {"MIL grid", "FFP"},
    {"MOA grid", "FFP"},
    {"Fine cross", "SFP"},
    {"Duplex", "SFP"},
    {"German #4", "SFP"},
    {"Mil-dot", "SFP"},
    {"MIL ladder", "FFP"},
    {"MOA ladder", "FFP"},
    {"Tree MIL", "FFP"},
    {"Tree MOA", "FFP"},
    {"Circle-dot", "SFP"},
    {"Chevron", "FFP"},
}};

/// The pattern of `kind` (taken modulo 12).
[[nodiscard]] const BuiltinPattern& builtin_pattern(unsigned kind);

/// Whether the pattern of `kind` is drawn in MOA (its name contains "MOA"), else in mil.
[[nodiscard]] bool builtin_is_moa(unsigned kind);

/// The largest view radius drawn, px: half the width of a 16K screen (15,360 px), rounded up. A larger
/// radius is drawn as this one, which keeps a grid to about 5,000 lines.
inline constexpr double kMaxViewRadiusPx = 8192.0;

/// The marks of built-in pattern `kind` (taken modulo 12) for a view of `radius_px` pixels (at most
/// `kMaxViewRadiusPx`) at `px_per_mil` pixels per mil (raised to at least 0.000001), in drawing order. A
/// radius or scale that is not a finite number gives no marks.
[[nodiscard]] std::vector<Mark> marks(unsigned kind, double radius_px, double px_per_mil);

}  // namespace vesk::api
