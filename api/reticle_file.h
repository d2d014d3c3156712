// Reticle files: SVG whose user unit is one mil or one MOA, read into shapes and drawn as marks;
// the reticle folder of a profile store and the SVG text of the built-in patterns.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/profile.h"
#include "api/reticle.h"

namespace vesk::api {

/// One drawable element of a reticle file after styling, in reticle units (mil or MOA as the file
/// says), y up, every transform applied. Opacities are within 0..1.
struct Shape {
    /// A stroked outline; a closed outline repeats its first point at the end.
    struct Polyline {
        std::vector<Vec2> points;
        double width = 0.0;
        double opacity = 1.0;
        Rgb colour = 0;
        friend bool operator==(const Polyline&, const Polyline&) = default;
    };
    /// A filled area.
    struct Polygon {
        std::vector<Vec2> points;
        double opacity = 1.0;
        Rgb colour = 0;
        friend bool operator==(const Polygon&, const Polygon&) = default;
    };
    struct Fill {
        double opacity = 1.0;
        Rgb colour = 0;
        friend bool operator==(const Fill&, const Fill&) = default;
    };
    struct Stroke {
        double width = 0.0;
        double opacity = 1.0;
        Rgb colour = 0;
        friend bool operator==(const Stroke&, const Stroke&) = default;
    };
    /// A true circle.
    struct Circle {
        std::optional<Fill> fill;
        std::optional<Stroke> stroke;
        Vec2 centre;
        double radius = 0.0;
        friend bool operator==(const Circle&, const Circle&) = default;
    };
    /// A text centred on `position`; `size` is the font size.
    struct Text {
        std::string text;
        Vec2 position;
        double size = 0.0;
        double opacity = 1.0;
        Rgb colour = 0;
        friend bool operator==(const Text&, const Text&) = default;
    };

    std::variant<Polyline, Polygon, Circle, Text> kind;
    friend bool operator==(const Shape&, const Shape&) = default;
};

/// The largest reticle file accepted, in bytes (512 kB).
inline constexpr std::size_t kMaxReticleFileBytes = 512 * 1024;

/// A parsed SVG reticle.
struct ReticleFile {
    /// Magnification at which a second-focal-plane reticle is true to scale; only for SFP files.
    std::optional<double> sfp_zoom;
    std::string name;
    /// Never empty.
    std::vector<Shape> shapes;
    /// The angle of one SVG user unit.
    AngleUnit units = AngleUnit::mil;
    FocalPlane plane = FocalPlane::first;

    /// Reads the whole file `text`; `file_name` (possibly with folders) names the reticle when the
    /// file has no usable title. Gives the reason in English when the file can't be used.
    [[nodiscard]] static std::expected<ReticleFile, std::string> parse(std::string_view text,
                                                                       std::string_view file_name);

    /// The marks for a round view of `radius_px` pixels at `px_per_mil` pixels per mil. Focal plane and
    /// zoom are not applied here: the caller passes the scale it wants.
    [[nodiscard]] std::vector<Mark> marks(double radius_px, double px_per_mil) const;

    friend bool operator==(const ReticleFile&, const ReticleFile&) = default;
};

namespace reticle_file {

/// A flattened outline in SVG user units.
struct Subpath {
    std::vector<Vec2> points;
    bool closed = false;
    friend bool operator==(const Subpath&, const Subpath&) = default;
};

// The readers below are the building blocks of `ReticleFile::parse`, public so that their grammar can
// be checked on its own.

/// Path data into subpaths; malformed data ends the path where it stops, keeping what was built.
[[nodiscard]] std::vector<Subpath> parse_path(std::string_view data);
/// Every number in a text (SVG number syntax; tokens that don't read are dropped).
[[nodiscard]] std::vector<double> numbers(std::string_view text);
/// A number with an optional unit after it ("2px" gives 2); none when it doesn't read.
[[nodiscard]] std::optional<double> length(std::string_view text);
/// A fill or stroke value: none for no paint, else a colour; `inherited` where the value keeps it.
[[nodiscard]] std::optional<Rgb> paint(std::string_view value, std::optional<Rgb> inherited);

/// The number form used inside written SVG: four decimals, trailing zeros and point removed.
[[nodiscard]] std::string num(double value);
/// Escapes '&', '<' and '>' for SVG text and attribute-free content.
[[nodiscard]] std::string escape(std::string_view text);

}  // namespace reticle_file

/// The SVG text of built-in pattern `kind` (taken modulo 12).
[[nodiscard]] std::string builtin_svg(unsigned kind);

}  // namespace vesk::api
