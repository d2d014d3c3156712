/*
 * Pins down how reticle SVG files are read, drawn, written and stored, with expected results
 * spelled out as exact messages, points or pixel sizes. Most tests wrap a small SVG body with
 * svg(), run it through ReticleFile::parse, and inspect either the shapes (file units, y up) or
 * the marks made from them for a given view. The low-level readers for numbers, lengths, paint and
 * paths are also called directly, so a failure there can be told from one in the element walk. The
 * writer is checked by reading the built-in reticles back, and the folder functions run against an
 * in-memory store whose fault hook can make a chosen operation fail, plus a few runs on a real
 * local folder.
 */
#include "api/reticle_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/api/store_fixtures.h"

namespace vesk::api {
namespace {

using reticle_file::Subpath;

// Tolerance for points that went through curve or matrix arithmetic. Where a value must come out
// exactly, the tests use EXPECT_EQ instead.
constexpr double kEps = 1e-9;

// A reticle file around `body`, with the given root attributes after the reticle marker.
std::string svg(std::string_view body,
                std::string_view root_attrs = R"(data-kwt-units="mil" data-kwt-plane="FFP")") {
    // The result ends in the six characters of </svg> with nothing after them.
    // SizeLimitIsInclusive depends on this when it inserts padding six characters before the end.
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" data-kwt-reticle="1" {}>{}</svg>)",
                       root_attrs, body);
}

// A refusal is recorded as a non-fatal failure and an empty ReticleFile is returned, because the
// ASSERT macros can't be used in a function that returns a value. Callers therefore keep running,
// and those that index into shapes or marks check the size first where they can.
ReticleFile parsed(std::string_view text, std::string_view file_name = "x.reticle.svg") {
    auto file = ReticleFile::parse(text, file_name);
    EXPECT_TRUE(file) << (file ? "" : file.error());
    return file ? *file : ReticleFile{};
}

// Uses the default root attributes of svg(), so bodies are in mil on the first focal plane and no
// unit conversion or zoom plays a part.
std::vector<Shape> shapes_of(std::string_view body) {
    return parsed(svg(body)).shapes;
}

// The size is asserted first so that want[i] stays in range. A failed ASSERT returns from this
// helper only, and the calling test goes on with its next statement.
void expect_points(const std::vector<Vec2>& got, const std::vector<Vec2>& want, double eps = kEps) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, eps) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, eps) << "point " << i;
    }
}

// ---------------------------------------------------------------------------------------------------
// Refusals, in the order they are checked

TEST(ReticleFileParse, RefusalsInOrder) {
    // Here text is the whole document, not a body, since most rows need a broken or missing root.
    // The message is compared in full.
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // A line that can be drawn, put into the rows that test an earlier refusal, so that "draws
    // nothing" can't be the reason they fail.
    const std::string line = R"(<line x1="0" y1="0" x2="1" y2="0" stroke="#000"/>)";
    // Each row gets past the checks before its own. The first is one byte over 512 * 1024 =
    // 524,288, yet the message still says 512 kB because whole kilobytes are shown. The marker
    // must be exactly "1", so " 1" is refused, while units and plane are trimmed and ignore case.
    // A zoom that is present must be a finite number above 0 even on an FFP reticle, which doesn't
    // use it.
    const Case cases[] = {
        {"too big", std::string(524'289, ' '), "The file is 512 kB; a reticle file can be at most 512 kB."},
        {"doctype", R"(<!DOCTYPE svg [<!ENTITY x "y">]>)" + svg(line),
         "Not a readable SVG file: a document type declaration is not allowed."},
        {"not root svg", R"(<svgx data-kwt-reticle="1"/>)", "Not an SVG file: it doesn't start with <svg>."},
        {"upper-case root", R"(<SVG data-kwt-reticle="1"/>)",
         "Not an SVG file: it doesn't start with <svg>."},
        {"no marker", R"(<svg data-kwt-units="mil"/>)",
         R"(Not a VeskBallistic reticle: the <svg> needs data-kwt-reticle="1".)"},
        {"marker with blanks", R"(<svg data-kwt-reticle=" 1"/>)",
         R"(Not a VeskBallistic reticle: the <svg> needs data-kwt-reticle="1".)"},
        {"no units", R"(<svg data-kwt-reticle="1" data-kwt-plane="ffp"/>)",
         R"(data-kwt-units must be "mil" or "moa".)"},
        {"bad units", R"(<svg data-kwt-reticle="1" data-kwt-units="deg"/>)",
         R"(data-kwt-units must be "mil" or "moa".)"},
        {"no plane", R"(<svg data-kwt-reticle="1" data-kwt-units="mil"/>)",
         R"(data-kwt-plane must be "FFP" or "SFP".)"},
        {"bad plane", R"(<svg data-kwt-reticle="1" data-kwt-units="mil" data-kwt-plane="first"/>)",
         R"(data-kwt-plane must be "FFP" or "SFP".)"},
        {"zoom 0 on FFP", svg(line, R"(data-kwt-units="mil" data-kwt-plane="ffp" data-kwt-sfp-zoom="0")"),
         R"(data-kwt-sfp-zoom must be a magnification like "10".)"},
        {"zoom not a number",
         svg(line, R"(data-kwt-units="mil" data-kwt-plane="sfp" data-kwt-sfp-zoom="10x")"),
         R"(data-kwt-sfp-zoom must be a magnification like "10".)"},
        {"zoom infinite", svg(line, R"(data-kwt-units="mil" data-kwt-plane="sfp" data-kwt-sfp-zoom="1e999")"),
         R"(data-kwt-sfp-zoom must be a magnification like "10".)"},
        {"SFP without zoom", svg(line, R"(data-kwt-units="mil" data-kwt-plane="sfp")"),
         R"(An SFP reticle needs data-kwt-sfp-zoom (e.g. "10").)"},
        {"nothing drawn", svg("<title>Empty</title><rect width='0' height='2'/>"),
         "The file draws nothing a reticle can show."},
    };
    for (const Case& c : cases) {
        // The trace names the row in any failure inside the loop body. A failed ASSERT ends the
        // whole test, so later rows are then not run.
        SCOPED_TRACE(c.what);
        const auto file = ReticleFile::parse(c.text, "a.reticle.svg");
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), c.message);
    }
}

// Only the start and the closing full stop of the message are compared, because the middle depends
// on which problem the XML reader met.
TEST(ReticleFileParse, XmlReaderRefusals) {
    const std::string line = R"(<line x1="0" y1="0" x2="1" y2="0" stroke="#000"/>)";
    // Nesting deep enough to exhaust the stack of a recursive walk, well inside the size limit.
    std::string open, close;
    // One level costs 3 + 4 bytes, so 50,000 levels take 350,000 bytes against a limit of 524,288.
    // The refusal must then come from the depth and not from the size.
    for (int i = 0; i < 50'000; ++i) {
        open += "<g>";
        close += "</g>";
    }
    const std::string deep = svg(open + line + close);
    // An empty text belongs here as well: it is reported as unreadable and not as a file that
    // doesn't start with <svg>. The same goes for a second root or stray text after an otherwise
    // good document.
    const std::string cases[] = {
        "",
        "not xml at all",
        svg(line) + "<svg/>",  // two roots
        svg(line) + " trailing text",
        R"(<svg data-kwt-reticle="1"><g></svg>)",  // mismatched tags
        R"(<!DOCTYPE svg SYSTEM "file:///etc/passwd">)" + svg(line),
        deep,
    };
    for (const std::string& text : cases) {
        // The trace is cut to 60 characters because the deeply nested case would otherwise print
        // about 350 kB on failure.
        SCOPED_TRACE(text.substr(0, 60));
        const auto file = ReticleFile::parse(text, "a.svg");
        ASSERT_FALSE(file);
        EXPECT_TRUE(file.error().starts_with("Not a readable SVG file: ")) << file.error();
        EXPECT_TRUE(file.error().ends_with(".")) << file.error();
    }
}

// The predefined &amp; is still decoded to &, so the title shows both behaviours side by side: one
// reference replaced, one kept letter for letter.
TEST(ReticleFileParse, EntitiesAreNotExpanded) {
    // Without a document type no entity can be declared; an undeclared one is left as it stands.
    const auto file = parsed(svg(R"(<title>&amp;x&unknown;</title><line x2="1" stroke="#000"/>)"));
    EXPECT_EQ(file.name, "&x&unknown;");
}

TEST(ReticleFileParse, SizeLimitIsInclusive) {
    std::string text = svg(R"(<line x2="1" stroke="#000"/>)");
    // The 7 is the length of the comment marks, 4 for the opening and 3 for the closing. Size + 4
    // + (524,288 - size - 7) + 3 gives 524,288 exactly.
    const std::string body = "<!--" + std::string(524'288 - text.size() - 7, 'x') + "-->";
    // Six from the end is just before </svg>, so the padding lies inside the root as an XML
    // comment and doesn't change what is drawn.
    text.insert(text.size() - 6, body);
    // Guards the arithmetic above: if svg() changes its layout, this fails before the limit itself
    // is judged.
    ASSERT_EQ(text.size(), 524'288u);
    EXPECT_TRUE(ReticleFile::parse(text, "a.svg"));
    // One more byte is enough to be refused. The blank goes inside the root too, so the document
    // stays well formed and only its size can be at fault.
    text.insert(text.size() - 6, " ");
    const auto refused = ReticleFile::parse(text, "a.svg");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The file is 512 kB; a reticle file can be at most 512 kB.");
}

// A path of `count` points stepping back and forth along one mil, written as short as SVG allows.
std::string long_path(std::size_t count) {
    // The M gives the first point and each loop pass adds one, so a count of 3 gives "M0 0h1h-1"
    // with x going 0, 1, 0. Staying within one mil keeps the distance limit out of play, and
    // 51,000 points take only about 127 kB, so the size limit doesn't interfere either.
    std::string d = "M0 0";
    for (std::size_t i = 1; i < count; ++i) d += i % 2 == 1 ? "h1" : "h-1";
    return R"(<path fill="none" stroke="#000" stroke-width="0.1" d=")" + d + R"("/>)";
}

// Covers two limits: how far a mark may reach from the centre, half its stroke width included, and
// how many points one path may hold. Both are inclusive.
TEST(ReticleFileParse, MarksBeyondAnyFieldOfViewAreRefused) {
    struct Case {
        const char* what;
        std::string body;
        std::string units;
        std::string message;  // empty: accepted
    };
    const std::string reach = "; a reticle's marks must stay within 1000 mil.";
    // Reach is distance plus extent. The ring gives 600 + 399 + 4 / 2 = 1001, and the line to 5000
    // adds half of the default width 1. The giant text of size 1e6 has its middle at (0.3e6,
    // 0.35e6), which is 460,977.2229 away, plus its size 1e6. The vertex at 1e300 must be reported
    // as 1e+300, so the distance can't be found by plain squaring, which would overflow to
    // infinity.
    const Case cases[] = {
        {"huge filled circle", R"(<circle r="2e8"/>)", "mil",
         "A circle reaches 200000000 mil from the crosshair" + reach},
        {"large filled circle", R"(<circle r="1e7"/>)", "mil",
         "A circle reaches 10000000 mil from the crosshair" + reach},
        {"circle to the limit", R"(<circle cx="600" r="400"/>)", "mil", ""},
        {"ring whose stroke passes the limit",
         R"(<circle cx="600" r="399" fill="none" stroke="#000" stroke-width="4"/>)", "mil",
         "A circle reaches 1001 mil from the crosshair" + reach},
        {"circle made huge by a transform", R"svg(<circle r="1" transform="scale(1e8)"/>)svg", "mil",
         "A circle reaches 100000000 mil from the crosshair" + reach},
        {"line far out", R"(<line x1="0" x2="5000" stroke="#000"/>)", "mil",
         "A line reaches 5000.5 mil from the crosshair" + reach},
        {"line stroked wider than any view", R"(<line x2="1" stroke="#000" stroke-width="2e8"/>)", "mil",
         "A line reaches 100000001 mil from the crosshair" + reach},
        {"line to the limit", R"(<line x1="-999.5" x2="999.5" stroke="#000"/>)", "mil", ""},
        {"filled area", R"(<polygon points="0,0 1,0 1e300,1"/>)", "mil",
         "A filled area reaches 1e+300 mil from the crosshair" + reach},
        {"text far out", R"(<text x="2000" font-size="2">10</text>)", "mil",
         "A text reaches 2003.2001 mil from the crosshair" + reach},
        {"giant text", R"(<text font-size="1e6">1</text>)", "mil",
         "A text reaches 1460977.2229 mil from the crosshair" + reach},
        {"MOA file within 3600 MOA", R"(<line x1="-3000" x2="3000" stroke="#000"/>)", "moa", ""},
        {"MOA file past 3600 MOA", R"(<line x1="-4000" x2="0" stroke="#000"/>)", "moa",
         "A line reaches 4000.5 MOA from the crosshair; a reticle's marks must stay within 3600 MOA."},
        {"path of the most points", long_path(kMaxReticlePathPoints), "mil", ""},
        {"path of one point too many", long_path(kMaxReticlePathPoints + 1), "mil",
         "A path has 10001 points; a reticle path can have at most 10000."},
        {"path of 51,000 points", long_path(51'000), "mil",
         "A path has 51000 points; a reticle path can have at most 10000."},
    };
    for (const Case& c : cases) {
        // The units go into the root because the limit is taken in the file's own unit: a reach of
        // 3000.5 passes in a MOA file, though the same number would be refused in a mil file.
        const auto file = ReticleFile::parse(
            svg(c.body, fmt::format(R"(data-kwt-units="{}" data-kwt-plane="FFP")", c.units)), "x.svg");
        if (c.message.empty()) {
            EXPECT_TRUE(file) << c.what << ": " << (file ? "" : file.error());
        } else {
            ASSERT_FALSE(file) << c.what;
            EXPECT_EQ(file.error(), c.message) << c.what;
        }
    }
}

// Shows how the root attributes end up in the fields: values are trimmed, case is ignored and MRAD
// counts as mil.
TEST(ReticleFileParse, RootAttributes) {
    struct Case {
        std::string attrs;
        AngleUnit units;
        FocalPlane plane;
        // Empty for a first focal plane reticle even when the file gives a zoom. The second row
        // has a zoom of 4 and still expects nothing.
        std::optional<double> zoom;
    };
    // The prefix x is declared nowhere in the last row, so the reader must not insist on declared
    // namespaces.
    const Case cases[] = {
        {R"(data-kwt-units="MRAD" data-kwt-plane=" sfp " data-kwt-sfp-zoom=" 12.5 ")", AngleUnit::mil,
         FocalPlane::second, 12.5},
        {R"(data-kwt-units=" Moa" data-kwt-plane="FFP" data-kwt-sfp-zoom="4")", AngleUnit::moa,
         FocalPlane::first, std::nullopt},
        {R"(data-kwt-units="mil" data-kwt-plane="Ffp")", AngleUnit::mil, FocalPlane::first, std::nullopt},
        // Prefixed attributes count by their local name.
        {R"(x:data-kwt-units="moa" data-kwt-plane="SFP" data-kwt-sfp-zoom="10")", AngleUnit::moa,
         FocalPlane::second, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        const auto file = parsed(svg(R"(<line x2="1" stroke="#000"/>)", c.attrs));
        EXPECT_EQ(file.units, c.units);
        EXPECT_EQ(file.plane, c.plane);
        EXPECT_EQ(file.sfp_zoom, c.zoom);
    }
}

// The name is the trimmed text of the first title, or, if that is blank, the file name without its
// folder and its ending.
TEST(ReticleFileParse, Name) {
    struct Case {
        std::string title;
        std::string file_name;
        std::string name;
    };
    // Both slash and backslash end the folder part. The endings .reticle.svg and .svg are removed
    // in lower case only, so a/b.SVG keeps its ending and becomes b.SVG. Text inside a child of
    // the title doesn't count, CDATA does, and an empty first title isn't replaced by a second
    // one.
    const Case cases[] = {
        {"<title>  My Reticle </title>", "x.reticle.svg", "My Reticle"},
        {"<title>   </title>", R"(C:\reticles\Long.reticle.svg)", "Long"},
        {"<title>   </title>", "a/b.SVG", "b.SVG"},
        {"", "dir/c.svg", "c"},
        {"", "plain", "plain"},
        {"<title><tspan>x</tspan></title>", "d.reticle.svg", "d"},
        {"<title><![CDATA[ Cee ]]></title>", "e.svg", "Cee"},
        {"<title></title><title>Second</title>", "f.svg", "f"},
        {"<svg:title>Prefixed</svg:title>", "g.svg", "Prefixed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " / " + c.file_name);
        EXPECT_EQ(parsed(svg(c.title + R"(<line x2="1" stroke="#000"/>)"), c.file_name).name, c.name);
    }
}

// ---------------------------------------------------------------------------------------------------
// Numbers, lengths and paint

TEST(ReticleFileReaders, Numbers) {
    struct Case {
        std::string text;
        std::vector<double> want;
    };
    // A sign or a second dot starts a new number, so "1.5.5" is 1.5 and 0.5, and "1e-2.5" is 0.01
    // and 0.5 because an exponent has no dot. A number with an unfinished exponent, as in "1e", is
    // dropped whole and not read as 1. Too large a value is dropped, but one too small is kept as
    // 0, since dropping it would shift the coordinates after it. Tiny values that a double can
    // still hold, such as 1.2345e-316, are kept.
    const Case cases[] = {
        {"1,2 3", {1, 2, 3}},
        {"1-2", {1, -2}},
        {"1.5.5", {1.5, 0.5}},
        {"1e2-3", {100, -3}},
        {"1e-2.5", {0.01, 0.5}},
        {"+.5e+1x-", {5}},
        {"- . e 1e", {}},
        {"1e999 2", {2}},
        {"1e-400 -1e-999 0.5e-330", {0, 0, 0}},
        {"0."
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000"
         "0000000000000000000000000000000000000000000001",
         {0}},
        {"12345e-320 1234567890123456789e300", {1.2345e-316}},
        {"-0.5-.5", {-0.5, -0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compared exactly, so the scanner has to return the double nearest to the written
        // decimal.
        EXPECT_EQ(reticle_file::numbers(c.text), c.want);
    }
}

// A length is one number with an optional unit. The unit is dropped and not converted, which is
// why 2mm and 2px both give 2.
TEST(ReticleFileReaders, Lengths) {
    EXPECT_EQ(reticle_file::length(" 2px "), 2.0);
    EXPECT_EQ(reticle_file::length("2mm"), 2.0);
    EXPECT_EQ(reticle_file::length("+1.5e1px"), 15.0);
    EXPECT_EQ(reticle_file::length("1.5em"), std::nullopt);  // the 'e' of the unit joins the number
    EXPECT_EQ(reticle_file::length("-.5"), -0.5);
    EXPECT_EQ(reticle_file::length("px"), std::nullopt);
    // Two numbers are no length, so nothing is returned and the first isn't taken on its own.
    EXPECT_EQ(reticle_file::length("1-2"), std::nullopt);
    EXPECT_EQ(reticle_file::length("1e999"), std::nullopt);
}

TEST(ReticleFileReaders, Paint) {
    // Differs from all the other expected colours, so a row that expects it can only pass by
    // falling back to the parent.
    const std::optional<Rgb> parent = 0x123456;
    struct Case {
        std::string value;
        std::optional<Rgb> want;
    };
    // An empty optional means no paint, which is not the same as falling back to the parent:
    // unreadable or unknown values give the parent. In rgb(300, -5, 12.7) the parts are clamped to
    // 255 and 0 and 12.7 is cut to 12, giving 0xff000c. In rgb(1, x, 2, 3) the x is skipped and
    // the numbers 1, 2 and 3 remain. Short hex doubles each digit, but four digits are not
    // accepted.
    const Case cases[] = {
        {"none", std::nullopt},
        {" Transparent ", std::nullopt},
        {"black", 0x000000},
        {"currentColor", 0x000000},
        {"inherit", parent},
        {"", parent},
        {"Red", 0xff0000},
        {"GREY", 0x808080},
        {"darkred", 0x8b0000},
        {"#ABC", 0xaabbcc},
        {"#a0b1c2", 0xa0b1c2},
        {"#abcd", parent},
        {"#ggg", parent},
        {"rgb(300, -5, 12.7)", 0xff000c},
        {"rgb(1,2)", parent},
        {"rgb(1, x, 2, 3)", 0x010203},
        {"hsl(0, 50%, 50%)", parent},
        {"purple", parent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(reticle_file::paint(c.value, parent), c.want);
    }
}

// ---------------------------------------------------------------------------------------------------
// Path grammar

TEST(ReticleFilePath, Grammar) {
    struct Case {
        const char* what;
        std::string d;
        std::vector<Subpath> want;
    };
    // A command short of numbers ends the reading but keeps the points already built. Subpaths
    // with a single point are dropped, so "M 0 0 L 1" leaves nothing. After a close the current
    // point is the start of the subpath: in "M1 1 L2 1 z l 0 1" the relative line runs from (1, 1)
    // to (1, 2). Numbers that belong to no command are skipped.
    const Case cases[] = {
        {"empty", "", {}},
        {"stops at a short command", "M 0 0 L 1", {}},
        {"line then close then line",
         "M 0 0 L 1 0 Z L 0 1",
         {{{{0, 0}, {1, 0}}, true}, {{{0, 0}, {0, 1}}, false}}},
        {"relative h and v", "m 0 0 h 2 v 2", {{{{0, 0}, {2, 0}, {2, 2}}, false}}},
        {"absolute H and V", "M1 1H3V4", {{{{1, 1}, {3, 1}, {3, 4}}, false}}},
        {"pairs after M are lines", "M0 0 1 1 2 0", {{{{0, 0}, {1, 1}, {2, 0}}, false}}},
        {"pairs after m are relative lines", "m1 1 1 1 1 -1", {{{{1, 1}, {2, 2}, {3, 1}}, false}}},
        {"repeated L", "M0,0L1,0,1,1", {{{{0, 0}, {1, 0}, {1, 1}}, false}}},
        {"short repeat keeps what was built", "M0 0 L1 0 2", {{{{0, 0}, {1, 0}}, false}}},
        {"numbers before M skipped", "5 5 M0 0 L1 1", {{{{0, 0}, {1, 1}}, false}}},
        {"numbers after Z skipped",
         "M0 0 L1 0 Z 7 7 L0 2",
         {{{{0, 0}, {1, 0}}, true}, {{{0, 0}, {0, 2}}, false}}},
        {"unknown command skipped", "M0 0 X 5 5 L1 0", {{{{0, 0}, {1, 0}}, false}}},
        {"line before any M starts at the origin", "L 3 4", {{{{0, 0}, {3, 4}}, false}}},
        {"a lone M is dropped", "M 1 1 M 2 2 L 3 3", {{{{2, 2}, {3, 3}}, false}}},
        {"a one-point close is dropped", "M 1 1 Z", {}},
        {"exponents are numbers", "M1e1 0L2E1 0", {{{{10, 0}, {20, 0}}, false}}},
        {"z returns to the subpath start",
         "M1 1 L2 1 z l 0 1",
         {{{{1, 1}, {2, 1}}, true}, {{{1, 1}, {1, 2}}, false}}},
        {"arc with zero radius is a line", "M0 0 A 0 5 0 0 1 3 4", {{{{0, 0}, {3, 4}}, false}}},
        {"arc to its own start is a line", "M1 1 A 5 5 0 0 1 1 1", {{{{1, 1}, {1, 1}}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = reticle_file::parse_path(c.d);
        // Asserted before the loop because the loop uses the index into got for c.want as well.
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].closed, c.want[i].closed);
            expect_points(got[i].points, c.want[i].points);
        }
    }
}

// Curves become a fixed number of straight pieces. Reflection is checked by comparing a smooth
// curve with the same curve written out in full.
TEST(ReticleFilePath, Curves) {
    // Cubic: 16 segments; the end point exact.
    auto c = reticle_file::parse_path("M0 0 C 0 1 1 1 1 0");
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].points.size(), 17u);
    EXPECT_EQ(c[0].points.back(), (Vec2{1, 0}));
    // Point 8 of 16 is the middle of the curve, t = 0.5. There x = 3/8 * 1 + 1/8 * 1 = 0.5 and y =
    // 3/8 * 1 + 3/8 * 1 = 0.75.
    EXPECT_NEAR(c[0].points[8].x, 0.5, kEps);
    EXPECT_NEAR(c[0].points[8].y, 0.75, kEps);

    // S reflects the previous second control point; after a non-curve it starts at the current point.
    const auto s = reticle_file::parse_path("M0 0 C 0 1 1 1 1 0 S 2 -1 2 0");
    // The second control point (1, 1) mirrored at the end point (1, 0) gives (1, -1), which is the
    // first control point written out here.
    const auto s_explicit = reticle_file::parse_path("M0 0 C 0 1 1 1 1 0 C 1 -1 2 -1 2 0");
    ASSERT_EQ(s.size(), 1u);
    expect_points(s[0].points, s_explicit[0].points);
    const auto s_alone = reticle_file::parse_path("M0 0 L 1 0 S 2 1 3 0");
    const auto s_alone_explicit = reticle_file::parse_path("M0 0 L 1 0 C 1 0 2 1 3 0");
    expect_points(s_alone[0].points, s_alone_explicit[0].points);

    // Quadratic: 12 segments; T reflects.
    const auto q = reticle_file::parse_path("M0 0 Q 1 2 2 0 T 4 0");
    // T mirrors the control point (1, 2) at (2, 0), giving (3, -2).
    const auto q_explicit = reticle_file::parse_path("M0 0 Q 1 2 2 0 Q 3 -2 4 0");
    // The start point plus 12 for each of the two curves. The point where they join is stored
    // once.
    ASSERT_EQ(q[0].points.size(), 25u);
    expect_points(q[0].points, q_explicit[0].points);
    // Relative curves are taken from the point where the command starts.
    const auto rel = reticle_file::parse_path("M1 1 c 0 1 1 1 1 0");
    const auto abs = reticle_file::parse_path("M1 1 C 1 2 2 2 2 1");
    expect_points(rel[0].points, abs[0].points);
}

// The remembered control point must be forgotten after any command of another kind. If it weren't,
// an S after a Q would bend towards a point that belongs to the quadratic curve.
TEST(ReticleFilePath, SmoothCurvesReflectOnlyTheControlPointOfTheirOwnKind) {
    // Each smooth curve against the same curve with its first control point written out.
    struct Case {
        const char* what;
        std::string smooth;
        std::string explicit_d;
    };
    // In the repeated S row the control point (2, -1) mirrored at (2, 0) gives (2, 1) for the next
    // pair. In the repeated T row the mirrored point is itself mirrored: (1, 2) becomes (3, -2)
    // and then (5, 2). An unknown command also clears the memory although it draws nothing.
    const Case cases[] = {
        {"S after Q starts at the point", "M0 0 Q 1 2 2 0 S 3 1 4 0", "M0 0 Q 1 2 2 0 C 2 0 3 1 4 0"},
        {"T after C starts at the point", "M0 0 C 0 1 1 1 1 0 T 3 0", "M0 0 C 0 1 1 1 1 0 Q 1 0 3 0"},
        {"S after M starts at the point", "M0 0 S 1 1 2 0", "M0 0 C 0 0 1 1 2 0"},
        {"S after an unknown command starts at the point", "M0 0 C 0 1 1 1 1 0 X S 2 -1 2 0",
         "M0 0 C 0 1 1 1 1 0 C 1 0 2 -1 2 0"},
        {"S after Z starts at the subpath start", "M0 0 C 0 1 1 1 1 0 Z S 1 1 2 0",
         "M0 0 C 0 1 1 1 1 0 Z C 0 0 1 1 2 0"},
        {"repeated S pairs reflect each other", "M0 0 C 0 1 1 1 1 0 S 2 -1 2 0 3 1 3 0",
         "M0 0 C 0 1 1 1 1 0 C 1 -1 2 -1 2 0 C 2 1 3 1 3 0"},
        {"relative s reflects too", "M0 0 C 0 1 1 1 1 0 s 1 -1 1 0", "M0 0 C 0 1 1 1 1 0 C 1 -1 2 -1 2 0"},
        {"repeated T pairs reflect each other", "M0 0 Q 1 2 2 0 T 4 0 6 0",
         "M0 0 Q 1 2 2 0 Q 3 -2 4 0 Q 5 2 6 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = reticle_file::parse_path(c.smooth);
        const auto want = reticle_file::parse_path(c.explicit_d);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].closed, want[i].closed);
            expect_points(got[i].points, want[i].points);
        }
    }
}

// Checks arcs by geometry and not by a list of points: every point must satisfy the ellipse
// equation, and one middle point shows which of the possible arcs was taken.
TEST(ReticleFilePath, Arcs) {
    struct Case {
        const char* what;
        std::string d;
        // The swept angle divided by 10 degrees: 18 for a half circle, 9 for a quarter and 27 for
        // the three quarters of the large arc.
        std::size_t steps;   // points added by the arc, at most 10 degrees apart
        Vec2 centre;         // of the (scaled) ellipse
        double rx, ry, phi;  // its radii and rotation in degrees
        Vec2 passes;         // a point the arc must pass through, at step `steps` / 2
    };
    const double pi = std::numbers::pi;
    // A point on the circle of radius 1 around a centre, with y down, so growing angles follow the
    // positive sweep.
    const auto at = [](Vec2 centre, double angle) {
        return Vec2{centre.x + std::cos(angle), centre.y + std::sin(angle)};
    };
    // The two half circles share ends and centre and differ only in the middle point, which is
    // what the sweep flag decides. The radius 0.1 can't span a distance of 2 and is scaled up to
    // 1. The large quarter row starts at angle -pi/2 as seen from (1, 1) and covers 1.5 pi, so
    // step 13 of 27 lies at -pi/2 + 13/27 * 1.5 pi.
    const Case cases[] = {
        // Half circle of radius 1 around (1, 0): sweeping positively passes (1, -1) (y points down).
        {"half circle, sweep", "M0 0 A 1 1 0 0 1 2 0", 18, {1, 0}, 1, 1, 0, {1, -1}},
        {"half circle, no sweep", "M0 0 A 1 1 0 0 0 2 0", 18, {1, 0}, 1, 1, 0, {1, 1}},
        // Radii too small to reach the end point are scaled up.
        {"radius too small", "M0 0 A 0.1 0.1 0 1 1 2 0", 18, {1, 0}, 1, 1, 0, {1, -1}},
        // Negative radii count by their size; the end point may be relative.
        {"relative, negative radii", "M0 0 a -1 -1 0 0 1 2 0", 18, {1, 0}, 1, 1, 0, {1, -1}},
        // A quarter circle: the small arc around (0, 0), the large one around (1, 1).
        {"quarter, small arc", "M1 0 A 1 1 0 0 1 0 1", 9, {0, 0}, 1, 1, 0, at({0, 0}, 4.0 / 9 * pi / 2)},
        {"quarter, large arc",
         "M1 0 A 1 1 0 1 1 0 1",
         27,
         {1, 1},
         1,
         1,
         0,
         at({1, 1}, -pi / 2 + 13.0 / 27 * 1.5 * pi)},
        // An ellipse turned by 90 degrees: its x radius runs along y.
        {"rotated ellipse", "M0 0 A 2 1 90 0 1 0 4", 18, {0, 2}, 2, 1, 90, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = reticle_file::parse_path(c.d);
        ASSERT_EQ(got.size(), 1u);
        const auto& pts = got[0].points;
        // The extra point is the one set by M. The arc doesn't add its own start again.
        ASSERT_EQ(pts.size(), 1 + c.steps);
        const double phi = c.phi * std::numbers::pi / 180;
        for (const Vec2 p : pts) {
            // Every point lies on the ellipse.
            const double dx = p.x - c.centre.x, dy = p.y - c.centre.y;
            // Turns the offset from the centre back by phi into the axes of the ellipse and
            // divides by the radii, so that a point on the ellipse has u * u + v * v = 1.
            const double u = (std::cos(phi) * dx + std::sin(phi) * dy) / c.rx;
            const double v = (-std::sin(phi) * dx + std::cos(phi) * dy) / c.ry;
            EXPECT_NEAR(u * u + v * v, 1.0, 1e-9);
        }
        // Integer division: step 9 of 18 is the true middle, while 9 and 27 steps give steps 4 and
        // 13, just short of it. The expected points of the quarter rows are computed for those
        // steps.
        const Vec2 mid = pts[c.steps / 2];
        EXPECT_NEAR(mid.x, c.passes.x, 1e-9);
        EXPECT_NEAR(mid.y, c.passes.y, 1e-9);
    }
    // The end point is reached, and a tiny arc still takes two steps.
    const auto tiny = reticle_file::parse_path("M0 0 A 10 10 0 0 1 0.01 0");
    ASSERT_EQ(tiny[0].points.size(), 3u);
    EXPECT_NEAR(tiny[0].points.back().x, 0.01, 1e-12);
    EXPECT_NEAR(tiny[0].points.back().y, 0.0, 1e-12);
}

// ---------------------------------------------------------------------------------------------------
// Elements, styles and transforms

TEST(ReticleFileWalk, ElementsGiveOutlines) {
    struct Case {
        const char* what;
        std::string element;
        std::vector<Vec2> points;  // of the one polyline
    };
    // Without fill="none" the closed elements would also give a black polygon, and the check for a
    // single shape would fail.
    const std::string s = R"( stroke="#000" fill="none" )";
    // A closed outline repeats its first point at the end, so a rectangle has five points. The
    // corner radius rx is ignored, and a number without a partner in a point list is dropped.
    const Case cases[] = {
        {"line", "<line x1='1' y1='2' x2='3' y2='4'" + s + "/>", {{1, -2}, {3, -4}}},
        {"line, missing attributes are 0", "<line x2='3px'" + s + "/>", {{0, 0}, {3, 0}}},
        {"rect",
         "<rect x='1' y='1' width='2' height='1' rx='5'" + s + "/>",
         {{1, -1}, {3, -1}, {3, -2}, {1, -2}, {1, -1}}},
        {"polyline, odd number dropped", "<polyline points='0,0 1,1 2'" + s + "/>", {{0, 0}, {1, -1}}},
        {"polygon closes", "<polygon points='0 0 1 0 1 1'" + s + "/>", {{0, 0}, {1, 0}, {1, -1}, {0, 0}}},
        {"path", "<path d='m 0 0 h 2 v 2'" + s + "/>", {{0, 0}, {2, 0}, {2, -2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shapes = shapes_of(c.element);
        ASSERT_EQ(shapes.size(), 1u);
        const auto* line = std::get_if<Shape::Polyline>(&shapes[0].kind);
        ASSERT_TRUE(line);
        expect_points(line->points, c.points);
        // No row sets a stroke width, so 1 is the default that applies when the attribute is
        // missing.
        EXPECT_EQ(line->width, 1.0);
        EXPECT_EQ(line->colour, 0x000000u);
    }
}

// An element is dropped silently and doesn't make the file invalid. The refusal comes only because
// nothing else is left to draw.
TEST(ReticleFileWalk, ElementsThatDrawNothing) {
    const std::string s = R"( stroke="#000" )";
    // Text is painted with its fill alone, so fill="none" hides it, and it needs more than blanks.
    // Content of defs or of an inner svg isn't walked, and use isn't followed. In the last row the
    // matrix overflows, since 1e300 * 1e300 is infinite, and the shape is dropped.
    const std::string cases[] = {
        "<rect width='0' height='1'" + s + "/>",
        "<rect width='1' height='-1'" + s + "/>",
        "<circle r='0'" + s + "/>",
        "<circle" + s + "/>",
        "<polyline points='1 1'" + s + "/>",
        "<ellipse rx='1'" + s + "/>",
        "<ellipse rx='x' ry='1'" + s + "/>",
        "<path" + s + "/>",
        "<text" + s + ">  </text>",
        "<text fill='none'>Hi</text>",
        "<line x2='1' stroke='none'/>",
        "<line x2='1' stroke='#000' stroke-width='0'/>",
        "<line x2='1' stroke='#000' stroke-opacity='0'/>",
        "<defs><line x2='1'" + s + "/></defs>",
        "<svg><line x2='1'" + s + "/></svg>",
        "<use href='#a'/>",
        "<g display='none'><line x2='1'" + s + "/></g>",
        "<line x2='1' visibility='hidden'" + s + "/>",
        "<line x2='1e999'" + s + "/>",
        "<line x2='1' transform='scale(1e300) translate(1e300)'" + s + "/>",
    };
    for (const std::string& body : cases) {
        SCOPED_TRACE(body);
        const auto file = ReticleFile::parse(svg(body), "a.svg");
        // The one row that must be accepted, recognised by its text. The overflow in the
        // coordinate is handled before any matrix is applied, unlike the overflow in the transform
        // row, which loses the shape.
        if (body.find("1e999") != std::string::npos) {
            // An unreadable coordinate counts as 0: a line from the centre to the centre.
            ASSERT_TRUE(file);
            continue;
        }
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), "The file draws nothing a reticle can show.");
    }
}

// Hiding is read from the attributes alone, compared without trimming and with case. A display in
// a style, " none" with a blank, or "Hidden" with a capital therefore hides nothing.
TEST(ReticleFileWalk, HiddenOnlyByExactAttributes) {
    const std::string s = R"( stroke="#000" )";
    EXPECT_EQ(shapes_of("<g style='display:none'><line x2='1'" + s + "/></g>").size(), 1u);
    EXPECT_EQ(shapes_of("<g display=' none'><line x2='1'" + s + "/></g>").size(), 1u);
    EXPECT_EQ(shapes_of("<g visibility='Hidden'><line x2='1'" + s + "/></g>").size(), 1u);
}

TEST(ReticleFileWalk, FillsAndStrokes) {
    // The root state fills black: a closed shape without attributes is a black polygon.
    auto shapes = shapes_of("<rect width='1' height='1'/>");
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Shape::Polygon>(shapes[0].kind));
    // Filled and stroked: polygon first, then the closed outline. An open subpath is filled too.
    shapes = shapes_of("<path d='M0 0 L1 0 L1 1' stroke='red' fill='#00f'/>");
    ASSERT_EQ(shapes.size(), 2u);
    // Polygon and outline come from the same open path. The polygon has just the path's three
    // points, as filling joins the last to the first by itself.
    const auto& polygon = std::get<Shape::Polygon>(shapes[0].kind);
    EXPECT_EQ(polygon.colour, 0x0000ffu);
    EXPECT_EQ(polygon.points.size(), 3u);
    EXPECT_EQ(std::get<Shape::Polyline>(shapes[1].kind).colour, 0xff0000u);
    EXPECT_EQ(std::get<Shape::Polyline>(shapes[1].kind).points.size(), 3u);
    // A two-point subpath is not filled.
    EXPECT_TRUE(ReticleFile::parse(svg("<path d='M0 0 L1 0'/>"), "a.svg").error() ==
                "The file draws nothing a reticle can show.");
}

// Presentation values pass from group to child. A style entry wins over the attribute of the same
// name, and an unreadable entry such as "bogus" is skipped without losing the ones before it.
TEST(ReticleFileWalk, StylesCascade) {
    const auto shapes = shapes_of(
        "<g stroke='red' stroke-width='2' opacity='0.5' style='stroke-opacity: 80%'>"
        "  <line x2='1'/>"
        "  <line x2='1' stroke-opacity='0.4'/>"
        "  <line x2='1' style='stroke:inherit; stroke-width : 3px ; bogus' stroke='blue'/>"
        "  <g opacity='0.5'><line x2='1' stroke='#0f0' stroke-width='x'/></g>"
        "  <line x2='1' opacity='2' stroke-opacity='abc'/>"
        "</g>");
    ASSERT_EQ(shapes.size(), 5u);
    // Returns a copy of the polyline at position i in document order. If the shape were of another
    // kind, std::get would throw and fail the test.
    const auto line = [&](std::size_t i) { return std::get<Shape::Polyline>(shapes[i].kind); };
    EXPECT_EQ(line(0).colour, 0xff0000u);
    EXPECT_EQ(line(0).width, 2.0);
    EXPECT_DOUBLE_EQ(line(0).opacity, 0.4);  // 80 % times the group's 0.5
    // The group's opacity of 0.5 was already multiplied into the stroke opacity that children
    // inherit. An own value replaces that whole product, so the result is 0.4 and not 0.4 * 0.5.
    EXPECT_DOUBLE_EQ(line(1).opacity, 0.4);  // own value replaces the inherited one
    EXPECT_EQ(line(2).colour, 0xff0000u);    // the style's "inherit" wins over the attribute
    EXPECT_EQ(line(2).width, 3.0);
    EXPECT_EQ(line(3).colour, 0x00ff00u);
    EXPECT_EQ(line(3).width, 2.0);           // unreadable width keeps the inherited one
    EXPECT_DOUBLE_EQ(line(3).opacity, 0.2);  // 0.4 inherited times the inner group's 0.5
    EXPECT_DOUBLE_EQ(line(4).opacity, 1.0);  // unreadable gives 1, times 2, clamped
}

// A transform list is read from the left and multiplied into one matrix, so the rightmost entry
// acts on the point first.
TEST(ReticleFileWalk, Transforms) {
    struct Case {
        std::string transform;
        Vec2 want;  // where the SVG point (1, 0) lands, y up
    };
    // "translate(1,0) scale(2)" takes 1 to 2 and then to 3, while the other order gives (1 + 1) *
    // 2 = 4. With rotate(90, 1, 1) the point is (0, -1) from the pivot, turns to (1, 0) and lands
    // at (2, 1), or (2, -1) with y up. An unsupported function or a wrong number of arguments
    // changes nothing, and entries already read are kept.
    const Case cases[] = {
        {"translate(2)", {3, 0}},
        {"translate(2, 3)", {3, -3}},
        {"scale(2)", {2, 0}},
        {"scale(2 3)", {2, 0}},
        {"rotate(90)", {0, -1}},
        {"rotate(90, 1, 1)", {2, -1}},
        {"matrix(1 0 0 1 5 6)", {6, -6}},
        {"translate(1,0) scale(2)", {3, 0}},
        {"scale(2) translate(1,0)", {4, 0}},
        {",translate(1)  , scale(2)", {3, 0}},
        {"skewX(30)", {1, 0}},
        {"scale(1 2 3)", {1, 0}},
        {"rotate(90 1)", {1, 0}},
        {"translate(1) bogus", {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transform);
        const auto shapes = shapes_of("<g transform='" + c.transform +
                                      "'><line x1='1' x2='1' y2='0.000001' stroke='#000'/></g>");
        ASSERT_EQ(shapes.size(), 1u);
        // Only the first end is compared. The second lies a millionth of a unit away and just
        // completes the line.
        const Vec2 p = std::get<Shape::Polyline>(shapes[0].kind).points[0];
        EXPECT_NEAR(p.x, c.want.x, 1e-9);
        EXPECT_NEAR(p.y, c.want.y, 1e-9);
    }
    // Nested groups compose: the parent's matrix first.
    const auto nested = shapes_of(
        "<g transform='translate(10)'><g transform='scale(2)'><line x1='1' x2='2' stroke='#000'/></g></g>");
    // The inner scale acts first: 1 and 2 become 2 and 4, then the outer translate gives 12 and
    // 14.
    expect_points(std::get<Shape::Polyline>(nested[0].kind).points, {{12, 0}, {14, 0}});
    // Stroke widths scale with the matrix.
    EXPECT_EQ(std::get<Shape::Polyline>(nested[0].kind).width, 2.0);
}

// A circle stays a circle only while the matrix scales both directions alike. Otherwise it turns
// into a polyline or polygon.
TEST(ReticleFileWalk, Circles) {
    // rotate(30) scale(2) keeps a true circle of twice the radius.
    auto shapes = shapes_of(
        "<circle cx='1' cy='0' r='1.5' transform='rotate(30) scale(2)' fill='none' stroke='#000'/>");
    ASSERT_EQ(shapes.size(), 1u);
    // Refers into shapes, which is assigned anew further down, so it must not be used after that
    // assignment. The same holds for outline and filled.
    const auto& circle = std::get<Shape::Circle>(shapes[0].kind);
    EXPECT_NEAR(circle.radius, 3.0, 1e-12);
    // The centre (1, 0) is doubled to (2, 0) and then turned by 30 degrees to (2 cos 30, 2 sin
    // 30). The y below is negative because shapes count upwards.
    EXPECT_NEAR(circle.centre.x, 2 * std::cos(std::numbers::pi / 6), 1e-12);
    EXPECT_NEAR(circle.centre.y, -2 * std::sin(std::numbers::pi / 6), 1e-12);
    EXPECT_FALSE(circle.fill);
    ASSERT_TRUE(circle.stroke);
    EXPECT_NEAR(circle.stroke->width, 2.0, 1e-12);

    // scale(2, 1) turns it into a 48-point outline.
    shapes = shapes_of("<circle r='1' transform='scale(2, 1)' fill='none' stroke='#000'/>");
    ASSERT_EQ(shapes.size(), 1u);
    const auto& outline = std::get<Shape::Polyline>(shapes[0].kind);
    // 48 points plus the first one again to close the line. Filled outlines don't repeat it, which
    // is why the polygon further down has 48.
    EXPECT_EQ(outline.points.size(), 49u);
    EXPECT_NEAR(outline.points[0].x, 2.0, 1e-12);
    // Point 12 of 48 is a quarter turn on, at (0, 1) in SVG coordinates and so at y = -1 here.
    EXPECT_NEAR(outline.points[12].y, -1.0, 1e-12);

    // An ellipse with equal radii is a circle; fill opacity and colour carried, zero opacity still present.
    shapes = shapes_of("<ellipse cx='1' cy='2' rx='1' ry='1' fill='red' fill-opacity='0'/>");
    const auto& filled = std::get<Shape::Circle>(shapes[0].kind);
    ASSERT_TRUE(filled.fill);
    EXPECT_EQ(filled.fill->colour, 0xff0000u);
    EXPECT_EQ(filled.fill->opacity, 0.0);
    EXPECT_EQ(filled.centre, (Vec2{1, -2}));
    // Unequal radii: an outline, filled.
    shapes = shapes_of("<ellipse rx='2' ry='1'/>");
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(std::get<Shape::Polygon>(shapes[0].kind).points.size(), 48u);
}

// A text shape is placed by its middle and not by its anchor and baseline, so the walk needs an
// estimate of the width: 0.6 of the font size per character.
TEST(ReticleFileWalk, Text) {
    auto shapes =
        shapes_of("<text x='10' y='2' font-size='2' text-anchor='end' fill='red'>A<tspan>bc</tspan></text>");
    ASSERT_EQ(shapes.size(), 1u);
    auto text = std::get<Shape::Text>(shapes[0].kind);
    EXPECT_EQ(text.text, "Abc");
    // Three characters of size 2 are 3.6 wide, and an end anchor puts the middle 1.8 to its left,
    // at 8.2. The text of the inner tspan counts too.
    EXPECT_NEAR(text.position.x, 10 - 3 * 0.6 * 2 / 2, 1e-12);
    // The middle lies 0.35 of the size above the baseline: 2 - 0.7 = 1.3 in SVG terms, or -1.3
    // with y up.
    EXPECT_NEAR(text.position.y, -(2 - 0.35 * 2), 1e-12);
    EXPECT_EQ(text.size, 2.0);
    EXPECT_EQ(text.colour, 0xff0000u);

    // Start anchor moves right by half the width; characters, not bytes, are counted.
    shapes = shapes_of("<text x='0' font-size='1' transform='scale(3)'>\xC3\xA9t\xC3\xA9</text>");
    text = std::get<Shape::Text>(shapes[0].kind);
    EXPECT_EQ(text.text, "\xC3\xA9t\xC3\xA9");
    // Three characters in five bytes: half the width is 3 * 0.6 / 2 = 0.9, and the scale of 3
    // makes it 2.7. Counting bytes would give 4.5.
    EXPECT_NEAR(text.position.x, 3 * 1.5 * 0.6, 1e-12);
    EXPECT_EQ(text.size, 3.0);
    EXPECT_EQ(text.opacity, 1.0);
}

// ---------------------------------------------------------------------------------------------------
// Marks

TEST(ReticleFileMarks, LinesAreClippedAndScaled) {
    const auto file =
        parsed(svg("<line x1='-100' x2='100' stroke='#000' stroke-width='0.1'/>"
                   "<line x1='20' y1='20' x2='30' y2='20' stroke='#000'/>"
                   "<line x1='0' x2='1' stroke='#ff0000' stroke-opacity='0.5' stroke-width='0.001'/>"));
    // R is the first argument divided by the second, 200 / 20 = 10 mil, and shapes are cut or
    // dropped at that distance from the centre.
    const auto marks = file.marks(200, 20);  // R = 10 mil
    // The second line starts about 28 mil from the centre and only leads further away, so it gives
    // no mark. The order of the other two is kept.
    ASSERT_EQ(marks.size(), 2u);
    const auto& first = std::get<Mark::Line>(marks[0].kind);
    EXPECT_NEAR(first.from.x, -10, 1e-12);
    EXPECT_NEAR(first.to.x, 10, 1e-12);
    EXPECT_EQ(first.to.y, 0.0);
    // 0.1 mil at 20 pixels per mil.
    EXPECT_NEAR(first.width_px, 2.0, 1e-12);
    EXPECT_FALSE(first.colour);  // black draws in the reticle's ink
    const auto& red = std::get<Mark::Line>(marks[1].kind);
    EXPECT_EQ(red.colour, 0xff0000u);
    EXPECT_EQ(red.opacity, 0.5);
    // 0.001 mil would be 0.02 pixels, so the width is raised to the smallest one drawn, 0.6
    // pixels.
    EXPECT_EQ(red.width_px, 0.6);
}

// Shapes stay in the file's unit, and the change to mil happens only when marks are made.
// Positions, radii and text sizes must all take part in it.
TEST(ReticleFileMarks, MoaFilesAreScaledToMil) {
    const auto file =
        parsed(svg("<circle cx='10' r='1' fill='#000'/><text x='0' y='0' font-size='2' "
                   "text-anchor='middle'>7</text>",
                   R"(data-kwt-units="moa" data-kwt-plane="ffp")"));
    const auto marks = file.marks(320, 20);
    ASSERT_EQ(marks.size(), 2u);
    // A circle that is filled but not stroked gives a dot and no ring, so the text comes next at
    // index 1.
    const auto& dot = std::get<Mark::Dot>(marks[0].kind);
    // 10 MOA at 0.29088820866572157 mil each.
    EXPECT_DOUBLE_EQ(dot.centre.x, 2.9088820866572157);
    EXPECT_NEAR(dot.radius_px, kMilPerMoa * 20, 1e-12);
    const auto& text = std::get<Mark::Text>(marks[1].kind);
    EXPECT_NEAR(text.size_px, 2 * kMilPerMoa * 20, 1e-12);
    // The middle of the text is 0.35 * 2 = 0.7 MOA above its baseline, and that offset must be
    // converted as well.
    EXPECT_NEAR(text.at.y, 0.7 * kMilPerMoa, 1e-12);
}

TEST(ReticleFileMarks, VisibilityRules) {
    struct Case {
        const char* what;
        std::string body;
        std::size_t marks;
    };
    // View: 200 px at 20 px/mil, R = 10 mil.
    const Case cases[] = {
        {"polygon with a point inside", "<polygon points='9 0 20 0 20 5'/>", 1},
        {"polygon wholly outside", "<polygon points='11 0 20 0 20 5'/>", 0},
        {"circle reaching in: ring only", "<circle cx='11' r='2' fill='#000' stroke='#000'/>", 1},
        {"circle wholly outside", "<circle cx='12' r='2' fill='#000' stroke='#000'/>", 0},
        {"filled circle inside: dot and ring", "<circle cx='1' r='0.01' fill='#000' stroke='#000'/>", 2},
        {"text too small", "<text font-size='0.29' text-anchor='middle'>1</text>", 0},
        {"text big enough", "<text font-size='0.3' text-anchor='middle'>1</text>", 1},
        {"text 8 px from the edge", "<text x='9.6' y='0.105' font-size='0.3' text-anchor='middle'>1</text>",
         0},
        {"text just inside", "<text x='9.59' y='0.105' font-size='0.3' text-anchor='middle'>1</text>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parsed(svg(c.body)).marks(200, 20).size(), c.marks);
    }
    const auto small_dot = parsed(svg("<circle r='0.001' fill='#00f'/>")).marks(200, 20);
    ASSERT_EQ(small_dot.size(), 1u);
    // 0.001 mil is 0.02 pixels, raised to the smallest dot radius of 0.8 so that the dot stays
    // visible.
    EXPECT_EQ(std::get<Mark::Dot>(small_dot[0].kind), (Mark::Dot{{0, 0}, 0.8, 0x0000ffu}));
}

// ---------------------------------------------------------------------------------------------------
// Writing

TEST(ReticleFileWrite, NumbersAndEscapes) {
    EXPECT_EQ(reticle_file::num(16), "16");
    EXPECT_EQ(reticle_file::num(0.5), "0.5");
    // The fifth decimal is rounded away. The whole number 100 further down keeps its zeros, since
    // only decimals are shortened.
    EXPECT_EQ(reticle_file::num(0.12344), "0.1234");
    // Rounds to zero from below and must lose its sign, or the file would contain "-0".
    EXPECT_EQ(reticle_file::num(-0.00001), "0");
    EXPECT_EQ(reticle_file::num(-2.5), "-2.5");
    EXPECT_EQ(reticle_file::num(100), "100");
    EXPECT_EQ(reticle_file::num(0.00005), "0.0001");
    // Quotes are left alone, which suits text between tags. A value placed inside a quoted
    // attribute would need them escaped too.
    EXPECT_EQ(reticle_file::escape(R"(A&B <c> "d")"), R"(A&amp;B &lt;c&gt; "d")");
}

// Compares the first line whole and the rest by fragments with their line breaks, so a change in
// layout or attribute order shows up.
TEST(ReticleFileWrite, BuiltinSvgHeader) {
    // Returns the text up to the first line break, which holds the complete opening tag.
    const auto first_line = [](unsigned kind) {
        const std::string text = builtin_svg(kind);
        return text.substr(0, text.find('\n'));
    };
    // The box depends on the unit, 16 to each side in mil and 56 in MOA. The zoom attribute is
    // written only for an SFP reticle, as kind 3 shows.
    EXPECT_EQ(first_line(0),
              R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-16 -16 32 32" data-kwt-reticle="1" )"
              R"(data-kwt-units="mil" data-kwt-plane="FFP">)");
    EXPECT_EQ(first_line(3),
              R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-16 -16 32 32" data-kwt-reticle="1" )"
              R"(data-kwt-units="mil" data-kwt-plane="SFP" data-kwt-sfp-zoom="10">)");
    EXPECT_EQ(first_line(1),
              R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-56 -56 112 112" data-kwt-reticle="1" )"
              R"(data-kwt-units="moa" data-kwt-plane="FFP">)");
    // A kind past the last wraps around: 13 modulo the 12 built-in kinds is 1.
    EXPECT_EQ(builtin_svg(13), builtin_svg(1));

    const std::string german = builtin_svg(4);
    EXPECT_NE(german.find("\n<title>German #4</title>\n"), std::string::npos);
    EXPECT_NE(german.find("\n<desc>VeskBallistic starter reticle. 1 unit = 1 mil; 0,0 = crosshair centre; y "
                          "down.</desc>\n<g stroke=\"#000\" fill=\"none\" font-family=\"monospace\">\n"),
              std::string::npos);
    EXPECT_TRUE(german.ends_with("\n  </g>\n</svg>\n"));
    EXPECT_NE(german.find("\n    <circle cx=\"0\" cy=\"0\" r=\"0.09\" fill=\"#000\" stroke=\"none\"/>\n"),
              std::string::npos);
    EXPECT_NE(builtin_svg(10).find("\n    <circle cx=\"0\" cy=\"0\" r=\"1.5\" stroke-width=\"0.14\"/>\n"),
              std::string::npos);
    // A colour or opacity is written on the element itself only where it differs from the group,
    // so these fragments show the exceptions.
    EXPECT_NE(builtin_svg(0).find(R"( stroke-opacity="0.55"/>)"), std::string::npos);
    EXPECT_NE(builtin_svg(11).find(
                  R"(<polygon points="0,0 -0.6,0.6 -0.45,0.6 0,0.15" fill="#000" stroke="none"/>)"),
              std::string::npos);
    // Mil ladder label "2" at (2, 0.75) mil, 18 px = 0.9 mil: y = 0.9 * 0.35 - 0.75.
    EXPECT_NE(
        builtin_svg(6).find(R"(<text x="2" y="-0.435" font-size="0.9" text-anchor="middle" fill="#000" )"
                            R"(stroke="none">2</text>)"),
        std::string::npos);
}

// A round trip: each built-in pattern is written as SVG, parsed again and turned into marks, which
// must match the marks made from the pattern directly.
TEST(ReticleFileWrite, BuiltinsReadBackAsTheirPatterns) {
    for (unsigned kind = 0; kind < kBuiltinCount; ++kind) {
        SCOPED_TRACE(kind);
        const auto file = ReticleFile::parse(builtin_svg(kind), "x.reticle.svg");
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(file->name, builtin_pattern(kind).name);
        EXPECT_EQ(file->units, builtin_is_moa(kind) ? AngleUnit::moa : AngleUnit::mil);
        EXPECT_EQ(file->plane, builtin_pattern(kind).plane == "SFP" ? FocalPlane::second : FocalPlane::first);
        EXPECT_EQ(file->sfp_zoom,
                  file->plane == FocalPlane::second ? std::optional<double>(10) : std::nullopt);
        // At the scale they were written for, the file draws the pattern's marks (to the written
        // precision); texts are placed where the pattern put them.
        const auto want = marks(kind, 320, 20);
        const auto got = file->marks(320, 20);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The same kind of mark must stand at the same place before std::get can be used on
            // it. For marks other than text, kind and order are all that is compared.
            ASSERT_EQ(got[i].kind.index(), want[i].kind.index()) << i;
            if (const auto* w = std::get_if<Mark::Text>(&want[i].kind)) {
                const auto& g = std::get<Mark::Text>(got[i].kind);
                EXPECT_EQ(g.text, w->text);
                EXPECT_NEAR(g.at.x, w->at.x, 2e-4);
                EXPECT_NEAR(g.at.y, w->at.y, 2e-4);
                // A size written with four decimals is off by at most 0.00005 units, which is
                // about 0.001 pixels at 20 pixels per mil. The tolerance leaves room for twice
                // that.
                EXPECT_NEAR(g.size_px, w->size_px, 2e-3);
            }
        }
    }
}

}  // namespace
}  // namespace vesk::api

namespace vesk::api {
namespace {

// ---------------------------------------------------------------------------------------------------
// The reticle folder

std::string titled(std::string_view title) {
    return fmt::format(
        R"(<svg data-kwt-reticle="1" data-kwt-units="mil" data-kwt-plane="ffp">{}<line x2="1" stroke="#000"/></svg>)",
        title.empty() ? std::string() : fmt::format("<title>{}</title>", title));
}

// Returns a marker text for a missing file, so a failed comparison says so plainly and isn't
// mistaken for an empty file.
std::string text_in(MemoryStore& store, std::string_view name) {
    const auto& area = store.files[Area::Reticles];
    const auto it = area.find(std::string(name));
    return it == area.end() ? std::string("<absent>") : to_text(it->second);
}

// A file name is the reticle's name in lower case, with each run of other characters than a to z
// and 0 to 9 turned into one hyphen and none left at the ends. If nothing remains, "reticle" is
// used.
TEST(ReticleFolder, FileNames) {
    struct Case {
        std::string name;
        std::string file;
    };
    // The name with the umlaut is split into two literals because a hex escape takes in as many
    // hex digits as follow, and the letters b and e would be read as part of it.
    const Case cases[] = {
        {"  Long  Range   #2 ", "long-range-2.reticle.svg"},
        {"MIL grid", "mil-grid.reticle.svg"},
        {"German #4", "german-4.reticle.svg"},
        {"#!?", "reticle.reticle.svg"},
        {"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "reticle.reticle.svg"},  // Greek letters only
        {"", "reticle.reticle.svg"},
        {"Profile", "profile.reticle.svg"},
        {"a--b", "a-b.reticle.svg"},
        {"\xC3\x9C"
         "berlauf",
         "berlauf.reticle.svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reticle_file::file_name_for(c.name), c.file);
    }
}

// The position in the list is the kind passed to builtin_svg, so this order ties file names to
// pattern numbers.
TEST(ReticleFolder, StarterFiles) {
    const char* want[] = {"mil-grid.reticle.svg",   "moa-grid.reticle.svg",   "fine-cross.reticle.svg",
                          "duplex.reticle.svg",     "german-4.reticle.svg",   "mil-dot.reticle.svg",
                          "mil-ladder.reticle.svg", "moa-ladder.reticle.svg", "tree-mil.reticle.svg",
                          "tree-moa.reticle.svg",   "circle-dot.reticle.svg", "chevron.reticle.svg"};
    const auto files = starter_files();
    ASSERT_EQ(files.size(), 12u);
    for (unsigned i = 0; i < 12; ++i) {
        EXPECT_EQ(files[i].first, want[i]);
        EXPECT_EQ(files[i].second, builtin_svg(i));
    }
}

// The file name comes from the title, and an existing file is not overwritten even if its title is
// spelled differently.
TEST(ReticleFolder, SaveUnderTheReticlesOwnName) {
    MemoryStore store;
    const std::string first = titled(" Long  Range #2 ");
    auto saved = save_reticle(store, first);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(*saved, "long-range-2.reticle.svg");
    EXPECT_EQ(text_in(store, "long-range-2.reticle.svg"), first);
    // The store records the content type under "3/" and the file name, where 3 stands for the
    // reticle area.
    EXPECT_EQ(store.content_types["3/long-range-2.reticle.svg"], "image/svg+xml");

    // Another file whose title gives the same name is refused; the first stays as it was.
    saved = save_reticle(store, titled("long range 2"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "a profile named like this already exists (long-range-2.reticle.svg)");
    EXPECT_EQ(text_in(store, "long-range-2.reticle.svg"), first);

    // Without a title the file is named "reticle", once.
    saved = save_reticle(store, titled(""));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, "reticle.reticle.svg");
    // A blank title counts as none, so this wants the same name as the untitled file saved just
    // before.
    saved = save_reticle(store, titled("   "));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "a profile named like this already exists (reticle.reticle.svg)");
}

TEST(ReticleFolder, SaveRefusals) {
    MemoryStore store;
    auto saved = save_reticle(store, "<html/>");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(),
              "reticle is not a valid profile: Not an SVG file: it doesn't start with <svg>.");
    // 0xFF can't occur in UTF-8, so the content is refused as not being text, before its otherwise
    // valid SVG is looked at.
    saved = save_reticle(store, titled("Bad \xFF"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "reticle is not a valid profile: The file isn't text.");

    // Store failures pass unchanged: the existence check, then the write.
    store.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "read_in") return StoreError::cloud("offline");
        return std::nullopt;
    };
    saved = save_reticle(store, titled("A"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "online storage: offline");
    // Replaces the first hook, so the check now succeeds and the failure comes from the write.
    store.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "write_in") return StoreError::io("disk full");
        return std::nullopt;
    };
    saved = save_reticle(store, titled("A"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "storage error: disk full");
    // Neither the refusals nor the failed operations may leave a file behind.
    EXPECT_TRUE(store.files[Area::Reticles].empty());
}

// A file with the right ending that can't be used is still listed, with its own error in place of
// a reticle. Files that don't count as reticles are left out entirely.
TEST(ReticleFolder, Listing) {
    MemoryStore store;
    auto& area = store.files[Area::Reticles];
    area["b.reticle.svg"] = to_bytes(titled("B"));
    area["A.reticle.svg"] = to_bytes(titled("Big A"));
    area["a.reticle.svg"] = to_bytes(titled("small a"));
    // This one is skipped for its leading dot, the next for lacking the .reticle.svg ending, and
    // the one after because the ending is compared with case.
    area[".hidden.reticle.svg"] = to_bytes(titled("hidden"));
    area["notes.svg"] = to_bytes(titled("notes"));
    area["GRID.RETICLE.SVG"] = to_bytes(titled("grid"));
    // The bytes of "<s" followed by two that are not valid UTF-8, so the entry reports that the
    // file isn't text and not an XML problem.
    area["binary.reticle.svg"] = Bytes{0x3c, 0x73, 0xff, 0xfe};
    area["broken.reticle.svg"] = to_bytes("<svg>");
    area["untitled.reticle.svg"] = to_bytes(titled(""));

    const auto listed = list_reticles(store);
    ASSERT_TRUE(listed) << listed.error().message();
    std::vector<std::string> files;
    for (const auto& e : *listed) files.push_back(e.file);
    // The names A and a are equal in lower case and still have a fixed order, capital first.
    EXPECT_EQ(files,
              (std::vector<std::string>{"A.reticle.svg", "a.reticle.svg", "b.reticle.svg",
                                        "binary.reticle.svg", "broken.reticle.svg", "untitled.reticle.svg"}));
    ASSERT_TRUE((*listed)[0].reticle);
    EXPECT_EQ((*listed)[0].reticle->name, "Big A");
    EXPECT_EQ((*listed)[3].reticle.error(), "The file isn't text.");
    EXPECT_TRUE((*listed)[4].reticle.error().starts_with("Not a readable SVG file: "))
        << (*listed)[4].reticle.error();
    ASSERT_TRUE((*listed)[5].reticle);
    // Without a title the name comes from the file name, so the listing must pass that name on to
    // the parser.
    EXPECT_EQ((*listed)[5].reticle->name, "untitled");
}

TEST(ReticleFolder, ListingSortsByLowerCaseForms) {
    MemoryStore store;
    auto& area = store.files[Area::Reticles];
    // Upper-case letters sort with their lower-case forms; a prefix sorts first; non-ASCII by bytes.
    for (const char* name : {"\xC3\x89t\xC3\xA9.reticle.svg", "Zulu.reticle.svg", "alpha.reticle.svg",
                             "alpha2.reticle.svg", "Alpha1.reticle.svg"}) {
        area[name] = to_bytes(titled("x"));
    }
    const auto listed = list_reticles(store);
    ASSERT_TRUE(listed);
    std::vector<std::string> files;
    for (const auto& e : *listed) files.push_back(e.file);
    // alpha comes before Alpha1 because the full names are compared in lower case and the dot
    // (0x2E) sorts before the digit 1 (0x31). The first byte of the accented name, 0xC3, is above
    // all ASCII letters.
    EXPECT_EQ(files,
              (std::vector<std::string>{"alpha.reticle.svg", "Alpha1.reticle.svg", "alpha2.reticle.svg",
                                        "Zulu.reticle.svg", "\xC3\x89t\xC3\xA9.reticle.svg"}));
}

TEST(ReticleFolder, ListingFailuresAreNotAnEmptyFolder) {
    MemoryStore store;
    store.files[Area::Reticles]["a.reticle.svg"] = to_bytes(titled("A"));
    store.files[Area::Reticles]["b.reticle.svg"] = to_bytes(titled("B"));

    // Fails only the request for the names. Giving back an empty list here would look to the user
    // as if the reticles were gone.
    store.fault = [](std::string_view op, Area area, std::string_view) -> std::optional<StoreError> {
        if (op == "names_in" && area == Area::Reticles) return StoreError::io("Permission denied");
        return std::nullopt;
    };
    auto listed = list_reticles(store);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "storage error: Permission denied");

    // A file that can't be read ends the listing: no partial list.
    store.fault = [](std::string_view op, Area, std::string_view name) -> std::optional<StoreError> {
        if (op == "read_in" && name == "b.reticle.svg") return StoreError::cloud("timed out");
        return std::nullopt;
    };
    listed = list_reticles(store);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "online storage: timed out");

    // A file gone between listing and reading is left out.
    store.fault = [&store](std::string_view op, Area, std::string_view name) -> std::optional<StoreError> {
        if (op == "read_in" && name == "a.reticle.svg") store.files[Area::Reticles].erase("a.reticle.svg");
        return std::nullopt;
    };
    listed = list_reticles(store);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].file, "b.reticle.svg");
}

// The result is the number of files written, and a flag in the folder state remembers that seeding
// is done.
TEST(ReticleFolder, SeedOnce) {
    MemoryStore store;
    auto seeded = seed_reticles(store);
    ASSERT_TRUE(seeded) << seeded.error().message();
    EXPECT_EQ(*seeded, 12u);
    EXPECT_EQ(store.files[Area::Reticles].size(), 12u);
    EXPECT_EQ(store.content_types["3/duplex.reticle.svg"], "image/svg+xml");
    auto state = store.read_state();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->starter_reticles_added);

    // Every starter file lists back as its pattern.
    const auto listed = list_reticles(store);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 12u);
    for (const auto& entry : *listed) {
        ASSERT_TRUE(entry.reticle) << entry.file << ": " << entry.reticle.error();
        // The title inside each file must lead back to its own file name. Otherwise saving a
        // starter again would put it under a second name.
        EXPECT_EQ(reticle_file::file_name_for(entry.reticle->name), entry.file);
    }

    // Once the flag is set nothing is listed or written, even after the user deleted a starter.
    store.files[Area::Reticles].erase("duplex.reticle.svg");
    // Turns the operations that must not happen into failures, so the success of the next call
    // proves that they were not used.
    store.fault = [](std::string_view op, Area, std::string_view) -> std::optional<StoreError> {
        if (op == "names_in" || op == "write_in") return StoreError::io("must not be called");
        return std::nullopt;
    };
    seeded = seed_reticles(store);
    ASSERT_TRUE(seeded) << seeded.error().message();
    EXPECT_EQ(*seeded, 0u);
}

// A name already taken is left alone, whatever it holds: "mine" isn't even SVG. The flag must be
// added to the stored state without losing its other fields.
TEST(ReticleFolder, SeedSkipsPresentNamesAndKeepsOtherState) {
    MemoryStore store;
    store.files[Area::Reticles]["duplex.reticle.svg"] = to_bytes("mine");
    FolderState before;
    before.active_profile = ProfileId("my-load.xlsx");
    before.selected_profiles = {"my-load.xlsx"};
    ASSERT_TRUE(store.write_state(before));

    const auto seeded = seed_reticles(store);
    ASSERT_TRUE(seeded);
    EXPECT_EQ(*seeded, 11u);
    EXPECT_EQ(text_in(store, "duplex.reticle.svg"), "mine");
    const auto after = store.read_state();
    ASSERT_TRUE(after);
    // The whole state is compared with the earlier one plus the flag, so a field that was reset or
    // changed would show.
    FolderState want = before;
    want.starter_reticles_added = true;
    EXPECT_EQ(*after, want);
}

// Seeding can be repeated because the flag is written last. After a failure the next call finds
// the files already there and writes only the rest.
TEST(ReticleFolder, SeedStopsAtTheFirstFailureAndResumes) {
    MemoryStore store;
    int writes = 0;
    store.fault = [&writes](std::string_view op, Area area, std::string_view) -> std::optional<StoreError> {
        // The counter comes last in the condition, so it only counts writes to the reticle area.
        // The third one fails, which leaves two files.
        if (op == "write_in" && area == Area::Reticles && ++writes == 3) return StoreError::io("disk full");
        return std::nullopt;
    };
    auto seeded = seed_reticles(store);
    ASSERT_FALSE(seeded);
    EXPECT_EQ(seeded.error().message(), "storage error: disk full");
    EXPECT_EQ(store.files[Area::Reticles].size(), 2u);
    auto state = store.read_state();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->starter_reticles_added);

    store.fault = nullptr;
    seeded = seed_reticles(store);
    ASSERT_TRUE(seeded);
    // The two files from the first attempt are skipped and not counted, 12 - 2 = 10.
    EXPECT_EQ(*seeded, 10u);
    EXPECT_EQ(store.files[Area::Reticles].size(), 12u);

    // A state that can't be read or written is reported, and the next opening seeds again.
    MemoryStore other;
    other.fault = [](std::string_view op, Area area, std::string_view) -> std::optional<StoreError> {
        // The state is written to the base area, so the reticle files succeed and only the flag at
        // the end fails.
        if (op == "write_in" && area == Area::Base) return StoreError::cloud("quota");
        return std::nullopt;
    };
    seeded = seed_reticles(other);
    ASSERT_FALSE(seeded);
    EXPECT_EQ(seeded.error().message(), "online storage: quota");
    other.fault = nullptr;
    seeded = seed_reticles(other);
    ASSERT_TRUE(seeded);
    EXPECT_EQ(*seeded, 0u);  // all twelve already there
}

// The starter files as a local folder holds them read in another XML reader.
TEST(ReticleFolder, SeededFilesAreValidSvgForAnotherReader) {
    test::ScratchFolder scratch;
    // The store is given the profile folder, and the reticles go into a folder beside it and not
    // inside it.
    LocalFolderStore store(scratch.path() / "Profiles");
    const auto seeded = seed_reticles(store);
    ASSERT_TRUE(seeded) << seeded.error().message();
    ASSERT_EQ(*seeded, 12u);
    const auto folder = scratch.path() / "Reticles";

    const auto script = scratch.path() / "check.py";
    // The stream is a temporary that closes at the end of the statement, so the script is
    // completely on disk before it is started. It checks the root attributes, that the box is
    // centred and that there is a title and something drawn, and prints one line per file.
    std::ofstream(script) << R"PY(
import sys, glob, os
import xml.etree.ElementTree as ET
paths = sorted(glob.glob(os.path.join(sys.argv[1], '*.reticle.svg')))
assert len(paths) == 12, paths
for path in paths:
    root = ET.parse(path).getroot()
    assert root.tag == '{http://www.w3.org/2000/svg}svg', root.tag
    assert root.get('data-kwt-reticle') == '1'
    assert root.get('data-kwt-units') in ('mil', 'moa')
    plane = root.get('data-kwt-plane')
    assert plane in ('FFP', 'SFP')
    assert (root.get('data-kwt-sfp-zoom') == '10') == (plane == 'SFP'), path
    assert (root.get('data-kwt-sfp-zoom') is None) == (plane == 'FFP'), path
    box = [float(v) for v in root.get('viewBox').split()]
    assert box[0] == -box[2] / 2 and box[1] == -box[3] / 2 and box[2] in (32, 112), box
    title = root.find('{http://www.w3.org/2000/svg}title')
    assert title is not None and title.text.strip(), path
    drawn = [e for e in root.iter() if e.tag.split('}')[1] in ('line', 'circle', 'polygon', 'text')]
    assert drawn, path
    print(os.path.basename(path), root.get('data-kwt-units'), plane, title.text)
)PY";
    // VESK_PYTHON comes from the build. Error output is joined to the normal output so that a
    // failed Python assertion appears in the test message.
    const std::string command =
        std::string(VESK_PYTHON) + " " + script.string() + " " + folder.string() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    // The output is read to its end before the pipe is closed, so the script can't block on a full
    // pipe.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    // A failed assertion ends the script with a non-zero status, and the output streamed here then
    // holds its traceback.
    EXPECT_EQ(status, 0) << output;
    // File name, units, plane and title as the script prints them, checked for one SFP mil file
    // and one FFP MOA file.
    EXPECT_NE(output.find("german-4.reticle.svg mil SFP German #4"), std::string::npos) << output;
    EXPECT_NE(output.find("tree-moa.reticle.svg moa FFP Tree MOA"), std::string::npos) << output;

    // The same files list back through the store as their patterns.
    const auto listed = list_reticles(store);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 12u);
    for (const auto& entry : *listed) EXPECT_TRUE(entry.reticle) << entry.file;
}

TEST(ReticleFolder, OversizedLocalFilesAreRefusedUnread) {
    test::ScratchFolder scratch;
    LocalFolderStore store(scratch.path() / "Profiles");
    std::filesystem::create_directories(scratch.path() / "Reticles");
    // 3 MB of bytes that are not text: refused by size, without being read.
    const auto huge = scratch.path() / "Reticles" / "huge.reticle.svg";
    // A first byte that isn't text, so reading the file would lead to "The file isn't text." The
    // size message shows that the size was checked first.
    std::ofstream(huge) << '\xff';
    // 3 << 20 is 3,145,728 bytes, which is the 3072 kB in the message. The file must exist and be
    // closed before it can be resized.
    std::filesystem::resize_file(huge, 3u << 20);
    const auto listed = list_reticles(store);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].reticle.error(), "The file is 3072 kB; a reticle file can be at most 512 kB.");
}

// Tells a folder that doesn't exist yet, which counts as empty, from one that exists but can't be
// listed, which is an error.
TEST(ReticleFolder, LocalFolderThatCantBeListed) {
    test::ScratchFolder scratch;
    LocalFolderStore store(scratch.path() / "Profiles");
    // No folder yet: nothing to list.
    auto listed = list_reticles(store);
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_TRUE(listed->empty());
    // A "Reticles" that is not a folder can't be listed: an error, not an empty list.
    std::ofstream(scratch.path() / "Reticles") << "not a folder";
    listed = list_reticles(store);
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().message().starts_with("storage error: ")) << listed.error().message();
    // Saving there fails the same way, and the stray file stays.
    const auto saved = save_reticle(store, titled("A"));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message().starts_with("storage error: ")) << saved.error().message();
    // Saving must not remove or replace the file that is in the way in order to create the folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path() / "Reticles"));
}

}  // namespace
}  // namespace vesk::api
