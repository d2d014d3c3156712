/*
 * Reads reticle SVG files into shapes, turns shapes into marks for a view, and writes the built-in
 * patterns in the same form. ReticleFile::parse loads and checks the XML, then walk goes down the
 * tree with an inherited Style and appends shapes in the file's own units with y up; the bounds
 * are checked last. ReticleFile::marks scales those shapes to mil and pixels, with a Pen to clip
 * the lines. The store functions at the end list, save and seed the reticle folder; saving and
 * seeding hold the writers' lock from their check to their last write.
 */
#include "api/reticle_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <pugixml.hpp>
#include <system_error>

#include "api/strings.h"
#include "api/units.h"

namespace vesk::api {

namespace {

// Elements nested deeper than this are refused: the walk recurses once per level, and a hostile file
// must not be able to exhaust the stack. Real drawings stay far below it.
constexpr int kMaxDepth = 128;

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a decimal number that from_chars found out of range is too small (rather than too large) for
// a double: the power of ten of its first significant digit is negative.
bool underflows(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    const auto e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = s.substr(e + 1);
        const bool negative = !x.empty() && x[0] == '-';
        if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
        // The cap keeps a long run of exponent digits from overflowing, and a million is already
        // far outside the range of a double.
        for (char c : x) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000L);
        if (negative) exponent = -exponent;
    }
    // A mantissa without a point counts as having one at its end.
    const auto dot = std::min(mantissa.find('.'), mantissa.size());
    const auto first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return true;
    // The power of ten of the first nonzero digit: "123.4" has dot = 3 and first = 0, which gives
    // 2; "0.00012" has dot = 1 and first = 5, which gives -4. The written exponent is then added,
    // so "0.00012e-400" is at -404 and too small.
    const long magnitude = first < dot ? static_cast<long>(dot - first) - 1 : -static_cast<long>(first - dot);
    return magnitude + exponent < 0;
}

// A whole text read as one finite decimal number (a leading '+' allowed); nothing else counts. A value
// too small for a double reads as zero.
std::optional<double> read_number(std::string_view s) {
    // from_chars takes no leading plus, so one is removed here. A plus before another sign stays
    // and makes the text unreadable, so "+-5" is not taken for -5.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // This also turns away a number with anything after it, such as "5px" or "5 ". It comes before
    // the range check because from_chars still reports where an out-of-range number ended.
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return underflows(s) ? std::optional(s[0] == '-' ? -0.0 : 0.0) : std::nullopt;
    // from_chars reads "inf" and "nan" without an error, so the value itself has to be tested.
    if (ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Drops a namespace prefix, so "svg:line" counts as "line". The prefix is not looked up, and any
// other one would do as well.
std::string_view local_name(const char* name) {
    const std::string_view full{name};
    const auto colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// Gives the first attribute in document order with this local name, whatever its prefix. The view
// points into the XML document and is good only as long as the document lives.
std::optional<std::string_view> attr(const pugi::xml_node& node, std::string_view name) {
    for (const pugi::xml_attribute& a : node.attributes()) {
        if (local_name(a.name()) == name) return std::string_view{a.value()};
    }
    return std::nullopt;
}

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// SVG's affine matrix: x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // The right-hand matrix acts on a point first, so a parent's transform belongs on the left and
    // the element's own on the right.
    Matrix operator*(const Matrix& m) const {
        return {a * m.a + c * m.b, b * m.a + d * m.b,     a * m.c + c * m.d,
                b * m.c + d * m.d, a * m.e + c * m.f + e, b * m.e + d * m.f + f};
    }
    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // Into reticle coordinates: transformed, then y up.
    Vec2 to_reticle(Vec2 p) const {
        const Vec2 q = apply(p);
        return {q.x, -q.y};
    }
    // The square root of the area factor, one number for stroke widths, radii and text sizes.
    // Under an uneven scale it is a mean: scale(2, 8) gives 4.
    double scale() const { return std::sqrt(std::abs(a * d - b * c)); }
};

// Multiplies the transforms from left to right, so the last one written acts on the points first:
// "translate(10) scale(2)" takes x = 3 to 16. A piece with an unknown name or the wrong count of
// numbers stays the identity and changes nothing.
Matrix transform_list(std::string_view value) {
    Matrix m;
    while (!value.empty()) {
        const auto close = value.find(')');
        const std::string_view piece = value.substr(0, close);
        value = close == std::string_view::npos ? std::string_view{} : value.substr(close + 1);
        const auto open = piece.find('(');
        if (open == std::string_view::npos) continue;
        std::string_view name = trim_ascii_ws(piece.substr(0, open));
        while (!name.empty() && name.front() == ',') name.remove_prefix(1);
        name = trim_ascii_ws(name);
        const std::vector<double> n = reticle_file::numbers(piece.substr(open + 1));
        Matrix t;
        if (name == "scale" && (n.size() == 1 || n.size() == 2)) {
            t.a = n[0];
            t.d = n.size() == 2 ? n[1] : n[0];
        } else if (name == "translate" && (n.size() == 1 || n.size() == 2)) {
            t.e = n[0];
            t.f = n.size() == 2 ? n[1] : 0.0;
        } else if (name == "rotate" && (n.size() == 1 || n.size() == 3)) {
            const double angle = n[0] * std::numbers::pi / 180.0;
            Matrix r{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0};
            if (n.size() == 3) {
                // Turning about a point moves that point to the origin, turns, and moves it back:
                // rotate(90 10 0) takes (10, 5) to (0, 5), then to (-5, 0), then to (5, 0).
                r = Matrix{1, 0, 0, 1, n[1], n[2]} * r * Matrix{1, 0, 0, 1, -n[1], -n[2]};
            }
            t = r;
        } else if (name == "matrix" && n.size() == 6) {
            t = {n[0], n[1], n[2], n[3], n[4], n[5]};
        }
        m = m * t;
    }
    return m;
}

// An opacity value: a number, or a percentage; unreadable gives 1 (clamped only where used).
double opacity_value(std::string_view v) {
    double divisor = 1.0;
    if (!v.empty() && v.back() == '%') {
        v.remove_suffix(1);
        divisor = 100.0;
    }
    const auto n = read_number(v);
    return n ? *n / divisor : 1.0;
}

enum class Anchor { start, middle, end };

// What an element hands down to its children. The defaults here apply to the root element, so a
// shape that sets nothing is filled black and has no stroke.
struct Style {
    std::optional<Rgb> fill = Rgb{0x000000};
    std::optional<Rgb> stroke;
    double stroke_width = 1.0;
    double opacity = 1.0;
    double fill_opacity = 1.0;
    double stroke_opacity = 1.0;
    double font_size = 1.0;
    Matrix transform;
    Anchor text_anchor = Anchor::start;

    // An element's style from its parent's: attributes in document order, then the declarations of
    // its `style` attribute, which win; opacity is not inherited but multiplies into the other two.
    Style with(const pugi::xml_node& el) const {
        Style s = *this;
        // The parent's opacity is already multiplied into the two opacities copied from it, so
        // starting again at 1 keeps it from counting twice.
        s.opacity = 1.0;
        const Style& parent = *this;
        // Serves both attributes and style declarations. Paints fall back to the parent's value,
        // so "inherit" in the style attribute skips a fill attribute on the same element; an
        // unreadable length leaves the value set so far.
        const auto apply = [&](std::string_view name, std::string_view raw) {
            const std::string_view v = trim_ascii_ws(raw);
            if (name == "fill") {
                s.fill = reticle_file::paint(v, parent.fill);
            } else if (name == "stroke") {
                s.stroke = reticle_file::paint(v, parent.stroke);
            } else if (name == "stroke-width") {
                if (auto n = reticle_file::length(v)) s.stroke_width = *n;
            } else if (name == "font-size") {
                if (auto n = reticle_file::length(v)) s.font_size = *n;
            } else if (name == "opacity") {
                s.opacity = opacity_value(v);
            } else if (name == "fill-opacity") {
                s.fill_opacity = opacity_value(v);
            } else if (name == "stroke-opacity") {
                s.stroke_opacity = opacity_value(v);
            } else if (name == "text-anchor") {
                s.text_anchor = v == "middle" ? Anchor::middle : v == "end" ? Anchor::end : Anchor::start;
            }
        };
        for (const pugi::xml_attribute& a : el.attributes()) apply(local_name(a.name()), a.value());
        // Cuts the text at semicolons and each piece at its first colon. A piece without a colon
        // is skipped, and the last one needs no semicolon.
        if (auto style = attr(el, "style")) {
            std::string_view rest = *style;
            while (true) {
                const auto semi = rest.find(';');
                const std::string_view piece = rest.substr(0, semi);
                const auto colon = piece.find(':');
                if (colon != std::string_view::npos) {
                    apply(trim_ascii_ws(piece.substr(0, colon)), piece.substr(colon + 1));
                }
                if (semi == std::string_view::npos) break;
                rest.remove_prefix(semi + 1);
            }
        }
        // This has to wait until everything is read, because opacity may come before or after the
        // opacities it multiplies.
        s.fill_opacity *= s.opacity;
        s.stroke_opacity *= s.opacity;
        // The transform comes from the attribute only; a transform among the style declarations
        // has no effect.
        if (auto t = attr(el, "transform")) s.transform = parent.transform * transform_list(*t);
        return s;
    }
};

bool all_finite(const std::vector<Vec2>& points) {
    return std::all_of(points.begin(), points.end(),
                       [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Subpaths into shapes: a fill for every subpath of more than two points (open ones too), then a
// stroke. Outlines that overflowed to infinity are dropped like any other unreadable value.
void add_path(const std::vector<reticle_file::Subpath>& subpaths, const Style& style,
              std::vector<Shape>& out) {
    // The points go through the full matrix, but the stroke width only through this mean factor,
    // so a stroke keeps an even width under an uneven scale.
    const double scale = style.transform.scale();
    for (const auto& sub : subpaths) {
        std::vector<Vec2> points;
        points.reserve(sub.points.size() + 1);
        for (Vec2 p : sub.points) points.push_back(style.transform.to_reticle(p));
        if (!all_finite(points)) continue;
        const double fill_opacity = clamp01(style.fill_opacity);
        // The points are copied here because the stroke below still needs them. The fill is stored
        // without its first point repeated, even when the subpath is closed.
        if (style.fill && points.size() > 2 && fill_opacity > 0.0) {
            out.push_back(Shape{Shape::Polygon{points, fill_opacity, *style.fill}});
        }
        const double width = style.stroke_width * scale;
        const double stroke_opacity = clamp01(style.stroke_opacity);
        // A width of zero or one that overflowed costs only the stroke; a fill already added
        // stays.
        if (style.stroke && points.size() >= 2 && width > 0.0 && std::isfinite(width) &&
            stroke_opacity > 0.0) {
            // A stroke draws just the segments between its points, so a closed outline needs its
            // first point again at the end. A square then has five points here but four in its
            // fill.
            if (sub.closed) points.push_back(points.front());
            out.push_back(Shape{Shape::Polyline{std::move(points), width, stroke_opacity, *style.stroke}});
        }
    }
}

// A missing or unreadable length counts as 0, so a line without x1 starts at x = 0 and a circle
// without r has no radius and is not drawn.
double length_attr(const pugi::xml_node& el, std::string_view name) {
    if (auto v = attr(el, name)) {
        if (auto n = reticle_file::length(*v)) return *n;
    }
    return 0.0;
}

void add_ellipse(Vec2 c, double rx, double ry, const Style& style, std::vector<Shape>& out) {
    if (rx <= 0.0 || ry <= 0.0) return;
    const Matrix& m = style.transform;
    // True when both columns of the matrix have the same length and stand at right angles, as with
    // turns, mirrors and even scales. Only then does a circle stay a circle: scale(2, 3) gives 4 -
    // 9 = -5 and goes on to the outline below.
    const bool conformal = std::abs(m.a * m.a + m.b * m.b - m.c * m.c - m.d * m.d) < 1e-9 &&
                           std::abs(m.a * m.c + m.b * m.d) < 1e-9;
    if (conformal && std::abs(rx - ry) < 1e-9) {
        Shape::Circle circle;
        circle.centre = m.to_reticle(c);
        circle.radius = rx * m.scale();
        if (style.fill) circle.fill = Shape::Fill{clamp01(style.fill_opacity), *style.fill};
        const double width = style.stroke_width * m.scale();
        if (style.stroke && width > 0.0) {
            circle.stroke = Shape::Stroke{width, clamp01(style.stroke_opacity), *style.stroke};
        }
        // Unlike in add_path, a stroke width that overflowed drops the circle with its fill.
        const bool finite = std::isfinite(circle.centre.x) && std::isfinite(circle.centre.y) &&
                            std::isfinite(circle.radius) && (!circle.stroke || std::isfinite(width));
        if (finite) out.push_back(Shape{circle});
        return;
    }
    reticle_file::Subpath outline;
    outline.closed = true;
    // The outline is made of 48 points in the element's own coordinates, and add_path transforms
    // them. That is how a skewed or unevenly scaled ellipse gets its right shape.
    for (int i = 0; i < 48; ++i) {
        const double t = 2.0 * std::numbers::pi * i / 48.0;
        outline.points.push_back({c.x + rx * std::cos(t), c.y + ry * std::sin(t)});
    }
    add_path({outline}, style, out);
}

// Joins the text of nested elements in document order. It recurses once per level, which the depth
// check in load_xml keeps within bounds.
void collect_text(const pugi::xml_node& node, std::string& out) {
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            out += child.value();
        } else if (child.type() == pugi::node_element) {
            collect_text(child, out);
        }
    }
}

void add_text(const pugi::xml_node& el, const Style& style, std::vector<Shape>& out) {
    std::string all;
    collect_text(el, all);
    const std::string_view text = trim_ascii_ws(all);
    // Text is drawn with the fill alone, so without one there is nothing to show, even if a stroke
    // is set.
    if (!style.fill || text.empty()) return;
    const double fs = style.font_size;
    // The width is an estimate of 0.6 font sizes for each code point, as in a monospace font. Five
    // letters at size 2 come to 6 units.
    const double width = static_cast<double>(code_points(text)) * 0.6 * fs;
    double x = length_attr(el, "x");
    double y = length_attr(el, "y");
    // The stored position is the middle of the text, so text that starts at x moves right by half
    // its width and text that ends there moves left. This comes before the transform, so the shift
    // turns and scales with the element.
    if (style.text_anchor == Anchor::start) x += width / 2.0;
    if (style.text_anchor == Anchor::end) x -= width / 2.0;
    // From the baseline to the middle of the letters.
    y -= 0.35 * fs;
    // Only the position and the size follow the transform; a rotation moves the text but is not
    // kept as an angle.
    Shape::Text shape{std::string(text), style.transform.to_reticle({x, y}), fs * style.transform.scale(),
                      clamp01(style.fill_opacity), *style.fill};
    if (std::isfinite(shape.position.x) && std::isfinite(shape.position.y) && std::isfinite(shape.size)) {
        out.push_back(Shape{std::move(shape)});
    }
}

// Appends the shapes of one element and of what lies inside it in document order. Each child gets
// the finished style of its parent, so a group adds no shape itself and only passes on its style.
void walk(const pugi::xml_node& node, const Style& parent, std::vector<Shape>& out) {
    if (node.type() != pugi::node_element) return;
    const std::string_view name = local_name(node.name());
    static constexpr std::array<std::string_view, 9> kSupported{
        "g", "line", "rect", "circle", "ellipse", "polyline", "polygon", "path", "text"};
    // An element with any other name is skipped together with its children, so shapes inside
    // "defs" or "symbol" are not drawn.
    if (std::find(kSupported.begin(), kSupported.end(), name) == kSupported.end()) return;
    // Hiding works through the attributes only, not through the style attribute. A hidden group
    // hides all its children, because the walk doesn't go into it.
    if (attr(node, "display") == "none" || attr(node, "visibility") == "hidden") return;
    const Style style = parent.with(node);

    if (name == "g") {
        for (const pugi::xml_node& child : node.children()) walk(child, style, out);
    } else if (name == "line") {
        const reticle_file::Subpath sub{{{length_attr(node, "x1"), length_attr(node, "y1")},
                                         {length_attr(node, "x2"), length_attr(node, "y2")}},
                                        false};
        // With only two points a line never gets a fill, even though the default style has one.
        add_path({sub}, style, out);
    } else if (name == "rect") {
        const double x = length_attr(node, "x"), y = length_attr(node, "y");
        const double w = length_attr(node, "width"), h = length_attr(node, "height");
        // The corners are always square, as rx and ry are not read here.
        if (w > 0.0 && h > 0.0)
            add_path({{{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true}}, style, out);
    } else if (name == "polyline" || name == "polygon") {
        const std::vector<double> n = reticle_file::numbers(attr(node, "points").value_or(""));
        reticle_file::Subpath sub;
        sub.closed = name == "polygon";
        // Takes the numbers in pairs; an odd one at the end is left out.
        for (std::size_t i = 0; i + 1 < n.size(); i += 2) sub.points.push_back({n[i], n[i + 1]});
        if (sub.points.size() >= 2) add_path({sub}, style, out);
    } else if (name == "circle") {
        const double r = length_attr(node, "r");
        add_ellipse({length_attr(node, "cx"), length_attr(node, "cy")}, r, r, style, out);
    } else if (name == "ellipse") {
        const auto rx_text = attr(node, "rx");
        const auto ry_text = attr(node, "ry");
        if (!ry_text) return;
        const auto rx = reticle_file::length(rx_text.value_or(""));
        const auto ry = reticle_file::length(*ry_text);
        // Both radii are needed: a missing or unreadable rx or ry means that no ellipse is drawn.
        if (!rx || !ry) return;
        add_ellipse({length_attr(node, "cx"), length_attr(node, "cy")}, *rx, *ry, style, out);
    } else if (name == "path") {
        const auto subpaths = reticle_file::parse_path(attr(node, "d").value_or(""));
        if (!subpaths.empty()) add_path(subpaths, style, out);
    } else if (name == "text") {
        add_text(node, style, out);
    }
}

// Line and column of a byte offset, both counted from 1.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::ptrdiff_t offset) {
    // The offset comes from the XML reader and is kept within the text, so the loop can't run past
    // its end. Columns count bytes, so a letter of two bytes moves the column by two.
    const auto end = static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size())));
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Parses the XML, refusing what a reticle file has no business holding: a document type declaration
// (so no entity can be declared, let alone expanded), more than one root element or text beside it
// (both not well-formed, though the reader lets them pass), and nesting deep
// enough to exhaust the stack of the walk.
std::expected<void, std::string> load_xml(pugi::xml_document& doc, std::string_view text) {
    // Fragment mode keeps text beside the root element, which the reader would otherwise drop unseen.
    const unsigned options =
        pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata | pugi::parse_fragment;
    // The document keeps a copy of its own, so the nodes don't depend on the caller's text.
    const pugi::xml_parse_result result =
        doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!result) {
        const auto [line, column] = line_and_column(text, result.offset);
        return std::unexpected(fmt::format("{} (line {}, column {})", result.description(), line, column));
    }
    int roots = 0;
    bool stray_text = false;
    for (const pugi::xml_node& node : doc.children()) {
        // Only parse_doctype makes the declaration show up as a node; without that option it would
        // be skipped without a sign.
        if (node.type() == pugi::node_doctype) {
            return std::unexpected(std::string("a document type declaration is not allowed"));
        }
        if (node.type() == pugi::node_element) ++roots;
        // Line breaks between the top-level nodes arrive as text too, because white space is kept,
        // so only text with something in it counts.
        if ((node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) &&
            !trim_ascii_ws(node.value()).empty()) {
            stray_text = true;
        }
    }
    if (roots == 0) return std::unexpected(std::string("No document element found"));
    if (roots > 1) return std::unexpected(std::string("more than one root element"));
    if (stray_text) return std::unexpected(std::string("text outside the root element"));

    // Runs before any function here that recurses into the tree. The library's traverse goes
    // through the nodes in a loop and needs no stack of its own for deep files. The root element
    // has depth 0, so 128 levels pass and the 129th is refused.
    struct DepthCheck : pugi::xml_tree_walker {
        bool too_deep = false;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_element && depth() >= kMaxDepth) {
                too_deep = true;
                return false;
            }
            return true;
        }
    } check;
    doc.traverse(check);
    if (check.too_deep) {
        return std::unexpected(fmt::format("elements are nested more than {} levels deep", kMaxDepth));
    }
    return {};
}

std::string too_big_message(std::uintmax_t size) {
    return fmt::format("The file is {} kB; a reticle file can be at most {} kB.", size / 1024,
                       kMaxReticleFileBytes / 1024);
}

// A distance for a message: plain digits while they stay readable.
std::string distance_text(double value) {
    // Below a thousand million the number is written out with at most four decimals; above that
    // 1.5e12 reads "1.5e+12".
    return value < 1e9 ? reticle_file::num(value) : fmt::format("{:.3g}", value);
}

// No point of a straight-edged outline lies farther from the centre than its farthest corner, so
// looking at the corners is enough.
double reach_of(const std::vector<Vec2>& points) {
    double reach = 0.0;
    for (Vec2 p : points) reach = std::max(reach, std::hypot(p.x, p.y));
    return reach;
}

// Why a parsed drawing can't be shown, or nothing. Values far past any field of view reach the
// toolkit as coordinates and segment counts it can't take, and an outline of very many points as more
// vertices than one draw list can index: both are refused here, where the user can still be told.
std::optional<std::string> beyond_bounds(const ReticleFile& file) {
    const bool moa = file.units == AngleUnit::moa;
    // The shapes are still in the file's units, so the limit has to be the one for those units.
    const double limit = moa ? kMaxReticleReachMoa : kMaxReticleReachMil;
    const std::string_view unit = moa ? "MOA" : "mil";
    for (const Shape& shape : file.shapes) {
        std::string_view what;
        double reach = 0.0;
        const std::vector<Vec2>* outline = nullptr;
        if (const auto* line = std::get_if<Shape::Polyline>(&shape.kind)) {
            what = "line";
            outline = &line->points;
            // Half the stroke lies outside the line itself and counts towards the reach, here and
            // for the circle.
            reach = reach_of(line->points) + line->width / 2;
        } else if (const auto* area = std::get_if<Shape::Polygon>(&shape.kind)) {
            what = "filled area";
            outline = &area->points;
            reach = reach_of(area->points);
        } else if (const auto* circle = std::get_if<Shape::Circle>(&shape.kind)) {
            what = "circle";
            reach = std::hypot(circle->centre.x, circle->centre.y) + circle->radius +
                    (circle->stroke ? circle->stroke->width / 2 : 0.0);
        } else if (const auto* text = std::get_if<Shape::Text>(&shape.kind)) {
            what = "text";
            reach = std::hypot(text->position.x, text->position.y) + text->size;
        }
        if (outline != nullptr && outline->size() > kMaxReticlePathPoints) {
            return fmt::format("A path has {} points; a reticle path can have at most {}.", outline->size(),
                               kMaxReticlePathPoints);
        }
        // Written as a negation so that a reach that is not a number is refused too, not only one
        // that is too large.
        if (!(reach <= limit)) {
            return fmt::format(
                "A {} reaches {} {} from the crosshair; a reticle's marks must stay within {} {}.", what,
                distance_text(reach), unit, reticle_file::num(limit), unit);
        }
    }
    return std::nullopt;
}

std::string name_from_file(std::string_view file_name) {
    const auto slash = file_name.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    // The longer ending has to be tried first; otherwise "My dot.reticle.svg" would keep
    // ".reticle" in its name. Folders before the last slash of either kind are dropped.
    if (base.ends_with(".reticle.svg")) {
        base.remove_suffix(std::string_view(".reticle.svg").size());
    } else if (base.ends_with(".svg")) {
        base.remove_suffix(std::string_view(".svg").size());
    }
    return std::string(base);
}

// Uses the text of a title directly under the root. If there is none, or it is blank or starts
// with another element, the name comes from the file name.
std::string reticle_name(const pugi::xml_node& root, std::string_view file_name) {
    for (const pugi::xml_node& child : root.children()) {
        if (child.type() != pugi::node_element || local_name(child.name()) != "title") continue;
        const pugi::xml_node first = child.first_child();
        if (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata) {
            const std::string_view title = trim_ascii_ws(first.value());
            if (!title.empty()) return std::string(title);
        }
        break;  // only the first title counts
    }
    return name_from_file(file_name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Readers

namespace reticle_file {

// Takes the numbers out of a text and treats whatever lies between them as a separator. A sign or
// a second point starts a new number: "10-5" gives 10 and -5, and "1.5.5" gives 1.5 and 0.5.
std::vector<double> numbers(std::string_view text) {
    std::vector<double> out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (!(is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
            ++i;
            continue;
        }
        const std::size_t start = i++;
        bool seen_dot = c == '.';
        bool seen_exp = false;
        while (i < n) {
            const char d = text[i];
            if (is_ascii_digit(d)) {
                ++i;
            } else if (d == '.' && !seen_dot && !seen_exp) {
                seen_dot = true;
                ++i;
            } else if ((d == 'e' || d == 'E') && !seen_exp) {
                seen_exp = true;
                ++i;
                // A sign directly after the exponent mark belongs to the number; without this
                // "1e-3" would break apart at the minus.
                if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
            } else {
                break;
            }
        }
        // A piece that turns out to be no number, such as a lone "-", is left out, so the list can
        // be shorter than the text suggests. Callers therefore check the count.
        if (auto v = read_number(text.substr(start, i - start))) out.push_back(*v);
    }
    return out;
}

// Reads the number at the start and ignores the unit after it without converting: "12px" gives 12
// and "5mm" gives 5, both in the file's own units. A text without a number at its start gives
// nothing.
std::optional<double> length(std::string_view text) {
    const std::string_view t = trim_ascii_ws(text);
    std::size_t end = 0;
    while (end < t.size() && (is_ascii_digit(t[end]) || t[end] == '+' || t[end] == '-' || t[end] == '.' ||
                              t[end] == 'e' || t[end] == 'E')) {
        ++end;
    }
    return read_number(t.substr(0, end));
}

// No value means that nothing is painted, which differs from an unknown colour: that gives the
// inherited one. The result can thus be put straight into Style's fill or stroke.
std::optional<Rgb> paint(std::string_view value, std::optional<Rgb> inherited) {
    const std::string v = ascii_lower(trim_ascii_ws(value));
    if (v == "none" || v == "transparent") return std::nullopt;
    if (v == "black" || v == "currentcolor") return Rgb{0x000000};
    if (v == "inherit" || v.empty()) return inherited;
    static constexpr std::array<std::pair<std::string_view, Rgb>, 10> kNamed{{
        {"white", 0xffffff},
        {"red", 0xff0000},
        {"green", 0x008000},
        {"lime", 0x00ff00},
        {"blue", 0x0000ff},
        {"yellow", 0xffff00},
        {"orange", 0xffa500},
        {"gray", 0x808080},
        {"grey", 0x808080},
        {"darkred", 0x8b0000},
    }};
    for (const auto& [name, colour] : kNamed) {
        if (v == name) return colour;
    }
    // Needs only the small letters, since the whole value was lower-cased above.
    const auto hex = [](char c) -> int {
        if (is_ascii_digit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (v.size() == 4 || v.size() == 7) {
        if (v[0] == '#' && std::all_of(v.begin() + 1, v.end(), [&](char c) { return hex(c) >= 0; })) {
            Rgb colour = 0;
            if (v.size() == 4) {
                // Each digit of the short form stands for itself doubled, and 17 times a digit is
                // just that: "#f80" gives 255, 136 and 0, the same as "#ff8800".
                for (std::size_t i = 1; i < 4; ++i) colour = colour * 256 + static_cast<Rgb>(hex(v[i]) * 17);
            } else {
                for (std::size_t i = 1; i < 7; ++i) colour = colour * 16 + static_cast<Rgb>(hex(v[i]));
            }
            return colour;
        }
    }
    if (v.starts_with("rgb(") && v.ends_with(")")) {
        std::string_view inside{v};
        inside = inside.substr(4, inside.size() - 5);
        std::vector<double> parts;
        while (true) {
            const auto comma = inside.find(',');
            // A part that can't be read, such as a percentage, is left out. The count then isn't
            // three and the inherited colour is used.
            if (auto n = read_number(trim_ascii_ws(inside.substr(0, comma)))) parts.push_back(*n);
            if (comma == std::string_view::npos) break;
            inside.remove_prefix(comma + 1);
        }
        if (parts.size() == 3) {
            Rgb colour = 0;
            // Parts are limited to 0..255 and lose their decimals: 300 becomes 255 and 127.9
            // becomes 127.
            for (double part : parts)
                colour = colour * 256 + static_cast<Rgb>(std::trunc(std::clamp(part, 0.0, 255.0)));
            return colour;
        }
    }
    return inherited;
}

namespace {

// A command of a path's data with the numbers that follow it.
struct PathCommand {
    char letter;
    std::vector<double> args;
};

// Letters start commands, but for the exponent marks of numbers.
bool command_letter(char c) {
    return is_ascii_letter(c) && c != 'e' && c != 'E';
}

// Cuts path data into commands: "M0 0L10-5Z" gives M with 0 and 0, L with 10 and -5, and Z with
// none. Unknown letters become commands too, and parse_path skips them with their numbers.
std::vector<PathCommand> path_commands(std::string_view data) {
    std::vector<PathCommand> commands;
    std::size_t i = 0;
    // Numbers before the first command are skipped.
    while (i < data.size() && !command_letter(data[i])) ++i;
    while (i < data.size()) {
        const char letter = data[i++];
        const std::size_t start = i;
        while (i < data.size() && !command_letter(data[i])) ++i;
        commands.push_back({letter, numbers(data.substr(start, i - start))});
    }
    return commands;
}

// How many numbers one step of a (lower-case) command takes; none for a command this reader doesn't know.
std::optional<std::size_t> numbers_per_step(char op) {
    switch (op) {
        case 'm':
        case 'l':
        case 't':
            return 2;
        case 'h':
        case 'v':
            return 1;
        case 'c':
            return 6;
        case 's':
        case 'q':
            return 4;
        case 'a':
            return 7;
        case 'z':
            // A step of no numbers would never move the loop in parse_path forward, so that
            // function deals with 'z' before it gets there.
            return 0;
        default:
            return std::nullopt;
    }
}

// Where the drawing of a path stands: the subpaths drawn, the one being drawn, the current point and what
// the step before left for the smooth curves to reflect.
struct PathPen {
    std::vector<Subpath> out;
    std::vector<Vec2> current;
    Vec2 point{0, 0};
    Vec2 start{0, 0};
    // The lower-case letter of the step before; 0 at the start and after an unknown command, so
    // that nothing is reflected then.
    char previous = 0;
    Vec2 previous_control{0, 0};

    void finish(bool closed) {
        // A single point, left by a move with no drawing after it, is no subpath and is dropped.
        // The clear below makes the moved-from list usable again.
        if (current.size() >= 2) out.push_back({std::move(current), closed});
        current.clear();
    }
    void begin_drawing() {
        // After a closed subpath the next command may draw on without a move. The list is empty
        // then, and the new subpath has to begin at the current point.
        if (current.empty()) current.push_back(point);
    }
    [[nodiscard]] Vec2 reflect(char a, char b) const {
        // Mirrors the last control point at the current point, so the curves join smoothly: point
        // (10, 0) and control (8, 3) give (12, -3). After a step of another kind the current point
        // itself serves as the control.
        if (previous == a || previous == b) {
            return Vec2{2.0 * point.x - previous_control.x, 2.0 * point.y - previous_control.y};
        }
        return point;
    }
};

void draw_cubic(PathPen& pen, Vec2 p1, Vec2 p2, Vec2 p3) {
    // The start of the curve is already on the list, put there by begin_drawing or by the step
    // before, so the loop adds only the 16 points after it. The last has t = 1 and lies on p3.
    const Vec2 p0 = pen.point;
    for (int i = 1; i <= 16; ++i) {
        const double t = i / 16.0, u = 1.0 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        pen.current.push_back(
            {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
    }
    pen.previous_control = p2;
    pen.point = p3;
}

void draw_quadratic(PathPen& pen, Vec2 p1, Vec2 p2) {
    const Vec2 p0 = pen.point;
    for (int i = 1; i <= 12; ++i) {
        const double t = i / 12.0, u = 1.0 - t;
        const double w0 = u * u, w1 = 2 * u * t, w2 = t * t;
        pen.current.push_back({w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y});
    }
    // For a 't' this is the control point that was itself reflected, so a chain of them goes on
    // mirroring from curve to curve.
    pen.previous_control = p1;
    pen.point = p2;
}

// An elliptical arc to `end`; `v` holds the radii, the rotation in degrees and the two flags.
void draw_arc(PathPen& pen, const double* v, Vec2 end) {
    const Vec2 point = pen.point;
    double rx = std::abs(v[0]), ry = std::abs(v[1]);
    const bool large = v[3] != 0.0, sweep = v[4] != 0.0;
    // Without a radius, or with both ends in one place, there is no ellipse to compute and the
    // formulas below would divide by zero. The step becomes a straight line to the end.
    if (rx == 0.0 || ry == 0.0 || end == point) {
        pen.current.push_back(end);
        pen.point = end;
        return;
    }
    // Endpoint to centre parameterisation: SVG 1.1, Implementation notes F.6.5.
    const double phi = v[2] * std::numbers::pi / 180.0;
    const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
    const double hx = (point.x - end.x) / 2.0, hy = (point.y - end.y) / 2.0;
    // Half the chord between the two ends, turned into the ellipse's own axes.
    const double x1 = cos_phi * hx + sin_phi * hy;
    const double y1 = -sin_phi * hx + cos_phi * hy;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // The radii are too small to join the two ends, so both grow by the same factor until they
    // just do. From (0, 0) to (20, 0) with radii of 5, lambda = 100 / 25 = 4 and the radii become
    // 10.
    if (lambda > 1.0) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After the radii have grown, the numerator should be zero but can come out slightly negative
    // through rounding, and its root would not be a number.
    double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
    // Two ellipses of this size pass through both ends; the sign chooses the centre that fits the
    // two flags.
    if (large == sweep) coef = -coef;
    const double cx1 = coef * rx * y1 / ry;
    const double cy1 = -coef * ry * x1 / rx;
    const double cx = cos_phi * cx1 - sin_phi * cy1 + (point.x + end.x) / 2.0;
    const double cy = sin_phi * cx1 + cos_phi * cy1 + (point.y + end.y) / 2.0;
    const double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry;
    const double vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
    const double theta1 = std::atan2(uy, ux);
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // atan2 gives the turn between -180 and 180 degrees. A whole turn is added or taken off when
    // its direction is not the one the sweep flag asks for, which also yields the arcs longer than
    // half a turn.
    if (!sweep && delta > 0.0) delta -= 2.0 * std::numbers::pi;
    if (sweep && delta < 0.0) delta += 2.0 * std::numbers::pi;
    // One chord for every started 10 degrees, but at least two: a half circle takes 18. The check
    // for a finite count comes before the cast, since casting an infinite value to int is
    // undefined.
    const double steps = std::max(2.0, std::ceil(std::abs(delta) / (std::numbers::pi / 18.0)));
    const int n_steps = std::isfinite(steps) ? static_cast<int>(std::min(steps, 72.0)) : 2;
    for (int i = 1; i <= n_steps; ++i) {
        const double theta = theta1 + delta * i / n_steps;
        const double ct = std::cos(theta), st = std::sin(theta);
        pen.current.push_back(
            {cx + rx * ct * cos_phi - ry * st * sin_phi, cy + rx * ct * sin_phi + ry * st * cos_phi});
    }
    // The last point computed above can miss the end by a rounding error, so the next step starts
    // from the exact end instead.
    pen.point = end;
}

// One step of a (lower-case) command over its numbers `v`; gives the command that the numbers after them
// continue.
char draw_step(PathPen& pen, char op, bool relative, const double* v) {
    // Taken once before the pen moves, so all points of a relative curve are measured from where
    // the step began, not from each other.
    const Vec2 base = relative ? pen.point : Vec2{0, 0};
    const auto at = [&](std::size_t i) { return Vec2{base.x + v[i], base.y + v[i + 1]}; };
    switch (op) {
        case 'm':
            pen.finish(false);
            // The start is remembered because 'z' returns to it. The step before has already ended
            // the subpath drawn so far as an open one.
            pen.point = pen.start = at(0);
            pen.current.push_back(pen.point);
            pen.previous = 'm';
            return 'l';  // further pairs draw lines
        case 'l':
            pen.begin_drawing();
            pen.point = at(0);
            pen.current.push_back(pen.point);
            break;
        case 'h':
            pen.begin_drawing();
            pen.point = {base.x + v[0], pen.point.y};
            pen.current.push_back(pen.point);
            break;
        case 'v':
            pen.begin_drawing();
            pen.point = {pen.point.x, (relative ? pen.point.y : 0.0) + v[0]};
            pen.current.push_back(pen.point);
            break;
        case 'c':
            pen.begin_drawing();
            draw_cubic(pen, at(0), at(2), at(4));
            break;
        case 's':
            pen.begin_drawing();
            draw_cubic(pen, pen.reflect('c', 's'), at(0), at(2));
            break;
        case 'q':
            pen.begin_drawing();
            draw_quadratic(pen, at(0), at(2));
            break;
        case 't':
            pen.begin_drawing();
            draw_quadratic(pen, pen.reflect('q', 't'), at(0));
            break;
        case 'a':
            pen.begin_drawing();
            // The end follows the five numbers for the radii, the rotation and the flags. Only the
            // end is relative; those five are used as written.
            draw_arc(pen, v, at(5));
            break;
        default:
            break;
    }
    pen.previous = op;
    return op;
}

}  // namespace

// Follows the commands one after another and keeps what was drawn up to the first command whose
// numbers don't come out even. An unfinished path therefore still shows its readable part.
std::vector<Subpath> parse_path(std::string_view data) {
    PathPen pen;
    for (const PathCommand& command : path_commands(data)) {
        const bool relative = command.letter >= 'a' && command.letter <= 'z';
        char op = ascii_lower(command.letter);
        const std::optional<std::size_t> count = numbers_per_step(op);
        if (!count) {
            pen.previous = 0;
            continue;  // an unknown command: its numbers are skipped
        }
        if (op == 'z') {
            pen.finish(true);
            // Drawing goes on from the start of the closed subpath, so a relative command after
            // 'z' is measured from there.
            pen.point = pen.start;
            pen.previous = 'z';
            continue;
        }
        const std::vector<double>& n = command.args;
        if (n.size() < *count) break;
        std::size_t k = 0;
        // A step may change the command for the next one: "M0 0 10 0 10 10" is a move and then two
        // lines. The count fetched before the loop stays right because a move and a line both take
        // two numbers.
        for (; k + *count <= n.size(); k += *count) op = draw_step(pen, op, relative, n.data() + k);
        if (k < n.size()) break;  // fewer numbers than the command takes: the path ends here
    }
    pen.finish(false);
    return std::move(pen.out);
}

// ---------------------------------------------------------------------------------------------------
// Writers

std::string num(double value) {
    // Four decimals without the zeros at the end: 1.5 gives "1.5", 2 gives "2", and -0.00001 first
    // gives "-0.0000", then "-0", and at last "0".
    std::string s = fmt::format("{:.4f}", value);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") return "0";
    return s;
}

std::string file_name_for(std::string_view name) {
    std::string stem = vesk::api::ascii_name_stem(trim_ascii_ws(name));
    if (stem.empty()) stem = "reticle";
    return stem + ".reticle.svg";
}

// Quotes stay as they are, so the result is for text between tags, not for the value of an
// attribute.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace reticle_file

// ---------------------------------------------------------------------------------------------------
// ReticleFile

std::expected<ReticleFile, std::string> ReticleFile::parse(std::string_view text,
                                                           std::string_view file_name) {
    // Comes before the XML is loaded, so an oversized text costs no parsing.
    if (text.size() > kMaxReticleFileBytes) return std::unexpected(too_big_message(text.size()));
    pugi::xml_document doc;
    if (auto loaded = load_xml(doc, text); !loaded) {
        return std::unexpected(fmt::format("Not a readable SVG file: {}.", loaded.error()));
    }
    const pugi::xml_node root = doc.document_element();
    if (local_name(root.name()) != "svg") {
        return std::unexpected(std::string("Not an SVG file: it doesn't start with <svg>."));
    }
    if (attr(root, "data-kwt-reticle") != "1") {
        return std::unexpected(
            std::string(R"(Not a VeskBallistic reticle: the <svg> needs data-kwt-reticle="1".)"));
    }

    ReticleFile file;
    const std::string units = ascii_lower(trim_ascii_ws(attr(root, "data-kwt-units").value_or("")));
    if (units == "mil" || units == "mrad") {
        file.units = AngleUnit::mil;
    } else if (units == "moa") {
        file.units = AngleUnit::moa;
    } else {
        return std::unexpected(std::string(R"(data-kwt-units must be "mil" or "moa".)"));
    }
    const std::string plane = ascii_lower(trim_ascii_ws(attr(root, "data-kwt-plane").value_or("")));
    if (plane == "ffp") {
        file.plane = FocalPlane::first;
    } else if (plane == "sfp") {
        file.plane = FocalPlane::second;
    } else {
        return std::unexpected(std::string(R"(data-kwt-plane must be "FFP" or "SFP".)"));
    }
    if (auto zoom_text = attr(root, "data-kwt-sfp-zoom")) {
        const auto zoom = read_number(trim_ascii_ws(*zoom_text));
        if (!zoom || !(*zoom > 0.0)) {
            return std::unexpected(std::string(R"(data-kwt-sfp-zoom must be a magnification like "10".)"));
        }
        // A first-focal-plane file may carry a zoom. It must still be a readable number above
        // zero, but it is not kept.
        if (file.plane == FocalPlane::second) file.sfp_zoom = *zoom;
    } else if (file.plane == FocalPlane::second) {
        return std::unexpected(std::string(R"(An SFP reticle needs data-kwt-sfp-zoom (e.g. "10").)"));
    }

    file.name = reticle_name(root, file_name);
    // The root's own attributes count as well, so a fill or transform on the svg element reaches
    // every shape. The viewBox is not used: one unit is one mil or one MOA, whatever the drawing's
    // size.
    const Style root_style = Style{}.with(root);
    for (const pugi::xml_node& child : root.children()) walk(child, root_style, file.shapes);
    if (file.shapes.empty())
        return std::unexpected(std::string("The file draws nothing a reticle can show."));
    if (auto refusal = beyond_bounds(file)) return std::unexpected(std::move(*refusal));
    return file;
}

std::vector<Mark> ReticleFile::marks(double radius_px, double px_per_mil) const {
    if (!std::isfinite(radius_px) || !std::isfinite(px_per_mil)) return {};
    // Turns the file's units into mil. Pixel sizes need both factors, k and then s: a stroke of
    // 0.05 in a mil file is 1 px wide at 20 px per mil.
    const double k = units == AngleUnit::moa ? kMilPerMoa : 1.0;
    const double s = std::max(px_per_mil, 1e-6);
    const double edge = radius_px / s;
    // Black becomes no colour at all, so it is drawn in the theme's ink; any other colour is kept.
    const auto ink = [](Rgb colour) { return colour == 0 ? std::nullopt : std::optional<Rgb>{colour}; };
    const auto scaled = [k](Vec2 p) { return Vec2{p.x * k, p.y * k}; };

    Pen pen;
    pen.radius_px = radius_px;
    pen.px_per_mil = s;
    for (const Shape& shape : shapes) {
        if (const auto* line = std::get_if<Shape::Polyline>(&shape.kind)) {
            const double width = std::max(line->width * k * s, 0.6);
            for (std::size_t i = 0; i + 1 < line->points.size(); ++i) {
                // The pen adds nothing for a segment outside the view, and the last mark would
                // then be an earlier one, perhaps not even a line. The colour is therefore set
                // only when the list has grown.
                const std::size_t before = pen.marks.size();
                pen.raw_line(scaled(line->points[i]), scaled(line->points[i + 1]), width, line->opacity);
                if (pen.marks.size() > before)
                    std::get<Mark::Line>(pen.marks.back().kind).colour = ink(line->colour);
            }
        } else if (const auto* polygon = std::get_if<Shape::Polygon>(&shape.kind)) {
            std::vector<Vec2> points;
            points.reserve(polygon->points.size());
            bool inside = false;
            for (Vec2 p : polygon->points) {
                points.push_back(scaled(p));
                inside = inside || std::hypot(points.back().x, points.back().y) < edge;
            }
            // A polygon is not clipped: it is kept whole when at least one corner lies inside the
            // view.
            if (inside) pen.marks.push_back(Mark{Mark::Polygon{ink(polygon->colour), std::move(points)}});
        } else if (const auto* circle = std::get_if<Shape::Circle>(&shape.kind)) {
            const Vec2 centre = scaled(circle->centre);
            const double radius = circle->radius * k;
            const double distance = std::hypot(centre.x, centre.y);
            // Skips a circle whose nearest point lies at or beyond the edge. A stroke is drawn for
            // any circle that passes, a fill only when the centre is in view too.
            if (!(distance - radius < edge)) continue;
            if (circle->fill && distance < edge) {
                pen.marks.push_back(
                    Mark{Mark::Dot{centre, std::max(radius * s, 0.8), ink(circle->fill->colour)}});
            }
            if (circle->stroke) {
                pen.marks.push_back(
                    Mark{Mark::Ring{centre, radius * s, std::max(circle->stroke->width * k * s, 0.6),
                                    ink(circle->stroke->colour)}});
            }
        } else if (const auto* text = std::get_if<Shape::Text>(&shape.kind)) {
            const double size = text->size * k * s;
            // Letters under 6 px are left out, so labels disappear as the view zooms out. Those
            // that remain must lie more than 8 px inside the edge, the same margin that Pen::text
            // keeps.
            if (size < 6.0) continue;
            const Vec2 at = scaled(text->position);
            if (std::hypot(at.x, at.y) * s < radius_px - 8.0) {
                pen.marks.push_back(Mark{Mark::Text{at, size, ink(text->colour), text->text}});
            }
        }
    }
    return std::move(pen.marks);
}

// ---------------------------------------------------------------------------------------------------
// Built-in patterns as files

std::string builtin_svg(unsigned kind) {
    using reticle_file::num;
    const unsigned i = kind % kBuiltinCount;
    const BuiltinPattern& pattern = builtin_pattern(i);
    const bool moa = builtin_is_moa(i);
    const double f = moa ? kMilPerMoa : 1.0;
    const std::string_view units = moa ? "moa" : "mil";
    const bool sfp = pattern.plane == "SFP";
    // Marks are made for a 320 px view at 20 px per mil; positions go to file units with y down,
    // pixel sizes to file units through the same 20 px per mil.
    constexpr double kPx = 20.0;
    // Dividing by f turns mil into the file's units, and y changes its sign because SVG counts
    // downwards. Reading the file undoes both.
    const auto x_of = [f](Vec2 p) { return num(p.x / f); };
    const auto y_of = [f](Vec2 p) { return num(-p.y / f); };
    const auto size_of = [f](double px) { return num(px / kPx / f); };
    // Half the width of the drawing: 320 px at 20 px per mil show 16 mil. The rounding up makes it
    // a whole number in MOA as well.
    const double h = std::ceil(16.0 / f);

    std::string out;
    // The zoom is written only for second-focal-plane patterns, for which ReticleFile::parse
    // demands one.
    out +=
        fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-{} -{} {} {}" data-kwt-reticle="1" )"
                    R"(data-kwt-units="{}" data-kwt-plane="{}"{}>)"
                    "\n",
                    num(h), num(h), num(2 * h), num(2 * h), units, pattern.plane,
                    sfp ? R"( data-kwt-sfp-zoom="10")" : "");
    out += fmt::format("<title>{}</title>\n", reticle_file::escape(pattern.name));
    out += fmt::format(
        "<desc>VeskBallistic starter reticle. 1 unit = 1 {}; 0,0 = crosshair centre; y down.</desc>\n",
        units);
    // Sets the defaults for lines: a black stroke and no fill. Dots, polygons and texts below
    // state the opposite for themselves, while the ring uses the defaults as they are.
    out += R"(<g stroke="#000" fill="none" font-family="monospace">)"
           "\n";
    for (const Mark& mark : marks(i, 320.0, kPx)) {
        if (const auto* line = std::get_if<Mark::Line>(&mark.kind)) {
            out += fmt::format(
                R"(    <line x1="{}" y1="{}" x2="{}" y2="{}" stroke-width="{}"{}/>)"
                "\n",
                x_of(line->from), y_of(line->from), x_of(line->to), y_of(line->to), size_of(line->width_px),
                line->opacity < 1.0 ? fmt::format(R"( stroke-opacity="{}")", num(line->opacity))
                                    : std::string());
        } else if (const auto* dot = std::get_if<Mark::Dot>(&mark.kind)) {
            out += fmt::format(R"(    <circle cx="{}" cy="{}" r="{}" fill="#000" stroke="none"/>)"
                               "\n",
                               x_of(dot->centre), y_of(dot->centre), size_of(dot->radius_px));
        } else if (const auto* ring = std::get_if<Mark::Ring>(&mark.kind)) {
            out += fmt::format(R"(    <circle cx="{}" cy="{}" r="{}" stroke-width="{}"/>)"
                               "\n",
                               x_of(ring->centre), y_of(ring->centre), size_of(ring->radius_px),
                               size_of(ring->width_px));
        } else if (const auto* polygon = std::get_if<Mark::Polygon>(&mark.kind)) {
            std::string points;
            for (Vec2 p : polygon->points) {
                if (!points.empty()) points += ' ';
                points += fmt::format("{},{}", x_of(p), y_of(p));
            }
            out += fmt::format(R"(    <polygon points="{}" fill="#000" stroke="none"/>)"
                               "\n",
                               points);
        } else if (const auto* text = std::get_if<Mark::Text>(&mark.kind)) {
            // A label of 18 px at y = 0.75 in a mil file has fs = 0.9 and its baseline at 0.315 -
            // 0.75 = -0.435. The reader takes off 0.315 again, gets -0.75 and turns it back to
            // 0.75.
            const double fs = text->size_px / kPx / f;
            // The baseline sits 0.35 font sizes below the text's centre; the reader takes it off again.
            out += fmt::format(
                R"(    <text x="{}" y="{}" font-size="{}" text-anchor="middle" fill="#000" stroke="none">{}</text>)"
                "\n",
                x_of(text->at), num(fs * 0.35 - text->at.y / f), num(fs), reticle_file::escape(text->text));
        }
    }
    out += "  </g>\n";
    out += "</svg>\n";
    return out;
}

std::vector<std::pair<std::string, std::string>> starter_files() {
    std::vector<std::pair<std::string, std::string>> files;
    for (unsigned kind = 0; kind < kBuiltinCount; ++kind) {
        files.emplace_back(reticle_file::file_name_for(builtin_pattern(kind).name), builtin_svg(kind));
    }
    return files;
}

// ---------------------------------------------------------------------------------------------------
// The reticle folder

namespace {

constexpr std::string_view kReticleSuffix = ".reticle.svg";

}  // namespace

StoreResult<std::vector<ReticleEntry>> list_reticles(ProfileStore& store) {
    auto names = store.names_in(Area::Reticles);
    if (!names) return std::unexpected(names.error());

    struct Keyed {
        std::string key;
        std::string name;
    };
    std::vector<Keyed> files;
    for (std::string& name : *names) {
        // The ending is compared with its case, so "A.RETICLE.SVG" is not listed.
        if (name.starts_with('.') || !name.ends_with(kReticleSuffix)) continue;
        // Braces evaluate from left to right, so the key is made from the name before the name is
        // moved away.
        files.push_back({to_lower(name), std::move(name)});
    }
    // Byte order of the lower-cased names; names equal but for case keep the store's order.
    std::stable_sort(files.begin(), files.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

    // A local folder can tell a file's size without reading it, so an oversized file is refused before
    // it is loaded; other stores hand over whole files and the reader refuses them after.
    const auto* local = local_folder_store(store);

    std::vector<ReticleEntry> entries;
    for (const Keyed& f : files) {
        if (local && is_plain_file_name(f.name)) {
            std::error_code ec;
            // When the size can't be told, no error is reported here; the file goes on to the
            // ordinary read below.
            const auto size = std::filesystem::file_size(local->area_path(Area::Reticles) / f.name, ec);
            if (!ec && size > kMaxReticleFileBytes) {
                entries.push_back({f.name, std::unexpected(too_big_message(size))});
                continue;
            }
        }
        auto bytes = store.read_in(Area::Reticles, f.name);
        // A store that fails to read ends the whole listing, whereas a file that can't be used
        // becomes an entry with its message and the others still appear.
        if (!bytes) return std::unexpected(bytes.error());
        if (!*bytes) continue;  // gone since the folder was listed
        const Bytes& content = **bytes;
        const std::string_view text = as_chars(content);
        // Checked before parsing because load_xml tells the XML reader that the text is UTF-8.
        if (!is_valid_utf8(text)) {
            entries.push_back({f.name, std::unexpected(std::string("The file isn't text."))});
            continue;
        }
        entries.push_back({f.name, ReticleFile::parse(text, f.name)});
    }
    return entries;
}

StoreResult<std::string> save_reticle(ProfileStore& store, std::string_view text) {
    // Parsed to refuse a bad file and to learn its name. What gets stored is the caller's text,
    // byte for byte, not a drawing written anew; "reticle" stands in for a missing title.
    const auto file = ReticleFile::parse(text, "reticle");
    if (!file) return std::unexpected(StoreError::invalid(ProfileId("reticle"), file.error()));
    const Bytes bytes = to_bytes(text);
    if (!is_valid_utf8(text)) {
        return std::unexpected(StoreError::invalid(ProfileId("reticle"), "The file isn't text."));
    }
    std::string name = reticle_file::file_name_for(file->name);
    // Held until the function returns. Without it another writer could create the same name
    // between the check and the write below.
    auto held = store.lock_writers();
    if (!held) return std::unexpected(held.error());
    auto present = store.read_in(Area::Reticles, name);
    if (!present) return std::unexpected(present.error());
    // An existing file is never replaced, so two reticles whose titles lead to the same file name
    // can't both be saved.
    if (*present) return std::unexpected(StoreError::exists(ProfileId(name)));
    if (auto written = store.write_in(Area::Reticles, name, bytes, kSvgContentType); !written) {
        return std::unexpected(written.error());
    }
    return name;
}

StoreResult<unsigned> seed_reticles(ProfileStore& store) {
    // Taken before the state is read, so two programs that start together and both take the lock
    // can't both find the starters missing.
    auto held = store.lock_writers();
    if (!held) return std::unexpected(held.error());
    auto state = store.read_state();
    if (!state) return std::unexpected(state.error());
    // The starters are added once. One that the user deletes later stays deleted, because the
    // state remembers that they were there.
    if (state->starter_reticles_added) return 0u;
    const auto names = store.names_in(Area::Reticles);
    if (!names) return std::unexpected(names.error());
    unsigned written = 0;
    for (const auto& [name, svg] : starter_files()) {
        // A file that already has this name is kept and not counted as written.
        if (std::find(names->begin(), names->end(), name) != names->end()) continue;
        if (auto done = store.write_in(Area::Reticles, name, to_bytes(svg), kSvgContentType); !done) {
            return std::unexpected(done.error());
        }
        ++written;
    }
    // Set only after every file is in place. If a write fails, the state stays as it was, and the
    // next call adds the files still missing.
    state->starter_reticles_added = true;
    if (auto saved = store.write_state(*state); !saved) return std::unexpected(saved.error());
    return written;
}

}  // namespace vesk::api
