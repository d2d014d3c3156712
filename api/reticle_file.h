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
#include "api/storage.h"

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

/// How far from the crosshair a reticle file's marks may reach, strokes, radii and text included, in the
/// file's own units: 1000 mil (about 57°) or 3600 MOA (60°), wider than any scope's field of view.
inline constexpr double kMaxReticleReachMil = 1000.0;
inline constexpr double kMaxReticleReachMoa = 3600.0;

/// The most points one outline of a reticle file may have once its curves are flattened.
inline constexpr std::size_t kMaxReticlePathPoints = 10'000;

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

/// The file name for a reticle name: the shared file-name rule on the trimmed name ("reticle" when it
/// keeps no letter or digit), then ".reticle.svg". Long Range #2 gives long-range-2.reticle.svg.
[[nodiscard]] std::string file_name_for(std::string_view name);

/// The number form used inside written SVG: four decimals, trailing zeros and point removed.
[[nodiscard]] std::string num(double value);
/// Escapes '&', '<' and '>' for text inside written SVG.
[[nodiscard]] std::string escape(std::string_view text);

}  // namespace reticle_file

/// The SVG text of built-in pattern `kind` (taken modulo 12).
[[nodiscard]] std::string builtin_svg(unsigned kind);

/// The twelve starter reticles as (file name, SVG text), in pattern order.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> starter_files();

// ---- The reticle folder (the store's Reticles area) -------------------------------------------------

/// One file of the reticle folder: its name as the store gives it, and the parsed file or the reason
/// it can't be used.
struct ReticleEntry {
    std::string file;
    std::expected<ReticleFile, std::string> reticle;
};

/// Every "*.reticle.svg" file of the reticle folder (hidden files left out), sorted by lower-cased name,
/// each parsed. A store failure, listing or reading, fails the whole listing: an unreadable folder is
/// never shown as an empty one.
[[nodiscard]] StoreResult<std::vector<ReticleEntry>> list_reticles(ProfileStore& store);

/// Adds a reticle file under the file name of its own name; gives that file name. A file the reader
/// refuses is the store's invalid-file error with the id "reticle"; a taken file name is the
/// already-exists error, and nothing is overwritten.
[[nodiscard]] StoreResult<std::string> save_reticle(ProfileStore& store, std::string_view text);

/// Writes the starter reticles into a store once (names already present are skipped), then records
/// that in the folder state; gives the number of files written. After a failed write the state is left
/// alone, so the next call writes the rest.
[[nodiscard]] StoreResult<unsigned> seed_reticles(ProfileStore& store);

}  // namespace vesk::api
