// The built-in bullet list: the embedded text, parsing, derived values, search, title and detail.

#include "api/bullet_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace vesk::api {
namespace {

// Checks the built-in bullet table from raw text to what a user sees. The tests parse the embedded
// text afresh, look rows up by part number and compare parsed fields, derived dimensions, title
// and detail with values written out here. The search cases run against the built-in list, so
// their results depend on its rows and their order. Only the malformed-line test feeds a text of
// its own, which keeps the dropping rules apart from the real data.
std::vector<std::string> parts(const std::vector<Bullet>& found) {
    std::vector<std::string> out;
    for (const Bullet& b : found) out.push_back(b.part_number);
    return out;
}

// Gives a reference into `all`, so the vector must outlive the result; a temporary list would
// leave it dangling. A part number that isn't there throws, which fails the test with the number
// in its message instead of reading past the end.
const Bullet& entry(const std::vector<Bullet>& all, std::string_view part) {
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const Bullet& b) { return b.part_number == part; });
    if (it == all.end()) throw std::runtime_error("no entry " + std::string(part));
    return *it;
}

TEST(BulletList, EmbeddedTextIsTheTreesDataFile) {
    // Binary mode keeps line endings as they are on disk, so the comparison is byte for byte on
    // every platform.
    std::ifstream in(std::string(VESK_SOURCE_DIR) + "/api/data/bullets.csv", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(bullet_list_text(), file.str());
    // Pins the column order, since parsing goes by position: the malformed-line test below reads
    // its rows under a header that names no columns.
    EXPECT_EQ(bullet_list_text().substr(0, bullet_list_text().find('\n')),
              "part_number,caliber_in,weight_gr,name,overall_length_in,boat_tail_in,nose_length_in,g1,g7");
    EXPECT_EQ(bullet_list_text().find('\r'), std::string_view::npos);
    // The line count in the next test relies on this: it takes one newline per row plus one for
    // the header.
    EXPECT_EQ(bullet_list_text().back(), '\n');
}

TEST(BulletList, EveryLineParsesWithinItsBounds) {
    const std::vector<Bullet> all = parse_bullets(bullet_list_text());
    // One newline belongs to the header, so a header and three rows, each ended by a newline,
    // count as 4 - 1 = 3.
    const auto lines = std::count(bullet_list_text().begin(), bullet_list_text().end(), '\n') - 1;
    ASSERT_EQ(static_cast<long>(all.size()), lines);  // nothing dropped
    std::size_t flat = 0, with_g7 = 0, at_308 = 0, secant = 0, hybrid = 0;
    for (const Bullet& b : all) {
        EXPECT_EQ(b.maker, "Berger");
        ASSERT_TRUE(b.g1) << b.part_number;
        // The limits here and below are the spread of the present rows, not limits of the parser.
        // A new bullet outside them, say one longer than the 2.347 in of 37407, needs the limit
        // moved along with the data.
        EXPECT_GE(*b.g1, 0.151);
        EXPECT_LE(*b.g1, 1.022);
        EXPECT_GE(b.overall_length_in, 0.565);
        EXPECT_LE(b.overall_length_in, 2.347);
        EXPECT_GE(b.nose_length_in, 0.306);
        EXPECT_LE(b.nose_length_in, 1.132);
        EXPECT_LE(b.boat_tail_in, 0.326);
        // Strictly less, so some straight body is left between nose and boat tail: for 20304,
        // 0.411 + 0.110 = 0.521 against 0.680.
        EXPECT_LT(b.nose_length_in + b.boat_tail_in, b.overall_length_in) << b.part_number;
        if (b.weight_gr) {
            EXPECT_GE(*b.weight_gr, 25);
            EXPECT_LE(*b.weight_gr, 410);
        }
        // Flat-base rows are exactly the rows without a published G7.
        EXPECT_EQ(b.boat_tail_in == 0.0, !b.g7.has_value()) << b.part_number;
        flat += b.boat_tail_in == 0.0;
        with_g7 += b.g7.has_value();
        // An exact comparison of doubles: it counts a row only if the parser turns the text 0.308
        // into the same double as the literal.
        at_308 += b.caliber_in == 0.308;
        secant += b.nose_kind == NoseKind::Secant;
        hybrid += b.nose_kind == NoseKind::Hybrid;
    }
    EXPECT_EQ(flat + with_g7, all.size());
    // Exact counts, here and for the nose kinds below, change whenever such a row is added to or
    // taken from the data file.
    EXPECT_EQ(at_308, 34u);
    // By name: "vld" is a secant ogive, "hybrid" a hybrid one.
    EXPECT_EQ(secant, 34u);
    EXPECT_EQ(hybrid, 27u);
}

TEST(BulletList, TellingRowsReadAsTheyStand) {
    const std::vector<Bullet> all = parse_bullets(bullet_list_text());
    ASSERT_FALSE(all.empty());
    // The first and last rows fix the order of the list, which search results follow.
    EXPECT_EQ(all.front().part_number, "17308");
    EXPECT_EQ(all.back().part_number, "37407");

    struct Row {
        const char* part;
        const char* name;
        // Empty where the list gives no weight, as for 24407; the same holds for `g7` on flat
        // bases.
        std::optional<double> weight;
        double caliber, length, boat_tail, nose;
        std::optional<double> g1, g7;
        NoseKind kind;
    };
    // The rows cover the ends of the list, flat and boat-tailed bases, the three nose kinds,
    // fractional weights and a missing weight.
    const std::vector<Row> rows = {
        {"17308", "17 Cal 25 gr FB Varmint", 25, 0.172, 0.565, 0, 0.306, 0.152, {}, NoseKind::Tangent},
        {"20304", "20 Cal 40 gr BT Varmint", 40, 0.204, 0.680, 0.110, 0.411, 0.227, 0.116, NoseKind::Tangent},
        {"22418", "22 Cal 70 gr VLD Target", 70, 0.224, 0.961, 0.192, 0.487, 0.374, 0.191, NoseKind::Secant},
        {"22485", "22 Cal 85.5 gr LR Hybrid Target", 85.5, 0.224, 1.167, 0.166, 0.623, 0.524, 0.268,
         NoseKind::Hybrid},
        {"24407", "6 mm BR COLUMN Target", {}, 0.243, 0.810, 0, 0.538, 0.231, {}, NoseKind::Tangent},
        {"30417", "30 Cal 200.20x Hybrid Target", 200.20, 0.308, 1.508, 0.227, 0.848, 0.640, 0.328,
         NoseKind::Hybrid},
        {"37407", "375 Cal 407 gr ELR Match Solid Bullets", 407, 0.375, 2.347, 0.300, 1.132, 1.022, 0.523,
         NoseKind::Tangent},
    };
    for (const Row& r : rows) {
        const Bullet& b = entry(all, r.part);
        EXPECT_EQ(b.name, r.name);
        EXPECT_EQ(b.weight_gr, r.weight) << r.part;
        EXPECT_EQ(b.caliber_in, r.caliber) << r.part;
        EXPECT_EQ(b.overall_length_in, r.length) << r.part;
        EXPECT_EQ(b.boat_tail_in, r.boat_tail) << r.part;
        EXPECT_EQ(b.nose_length_in, r.nose) << r.part;
        EXPECT_EQ(b.g1, r.g1) << r.part;
        EXPECT_EQ(b.g7, r.g7) << r.part;
        EXPECT_EQ(b.nose_kind, r.kind) << r.part;
        // The meplat isn't a column; it is derived as a fifth of the calibre, so 0.204 gives
        // 0.0408.
        EXPECT_DOUBLE_EQ(b.meplat_in, 0.2 * r.caliber) << r.part;
    }
    // The base is derived too: a boat tail narrows it, here from 0.204 to about 0.175, while a
    // flat base keeps the calibre exactly, as 17308 shows below.
    EXPECT_NEAR(entry(all, "20304").base_in, 0.17504, 1e-5);
    EXPECT_DOUBLE_EQ(entry(all, "20304").meplat_in, 0.0408);
    EXPECT_EQ(entry(all, "17308").base_in, 0.172);
}

// The text is lower case and ends with the part number, the calibre in thousandths and the weight
// joined to "gr". That lets "308" or "25gr" match though the name writes them otherwise. A missing
// weight leaves a bare "gr", and 200.20 becomes 200.2.
TEST(BulletList, SearchTexts) {
    const std::vector<Bullet> all = parse_bullets(bullet_list_text());
    EXPECT_EQ(search_text(entry(all, "17308")), "berger 17 cal 25 gr fb varmint 17308 172 25gr");
    EXPECT_EQ(search_text(entry(all, "24407")), "berger 6 mm br column target 24407 243 gr");
    EXPECT_EQ(search_text(entry(all, "30417")), "berger 30 cal 200.20x hybrid target 30417 308 200.2gr");
}

struct SearchCase {
    const char* query;
    // The most results wanted; the first matches in list order are kept, and 0 gives none.
    std::size_t limit;
    std::vector<std::string> expected;
};

// GoogleTest finds this overload by argument type and uses it to show the parameter. Spaces,
// control characters and bytes above ASCII become underscores, so "6 mm 105" shows as query
// '6_mm_105'.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << "query '";
    for (const char ch : std::string_view(c.query)) {
        if (ch > ' ' && ch < 0x7f) {
            *os << ch;
        } else {
            *os << '_';
        }
    }
    *os << "' limit " << c.limit;
}

class BulletSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(BulletSearch, FindsInListOrder) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(parts(search(c.query, c.limit)), c.expected) << "query: " << c.query;
}

// Every word of a query must match: "175GR" finds five bullets, and "308" beside 175 drops 28554.
// Case, a leading dot, tabs and the no-break space (C2 A0) make no difference, but "6mm" finds
// nothing because the names write "6 mm". A query of only blanks or dots gives no results, not the
// whole list.
INSTANTIATE_TEST_SUITE_P(
    Cases, BulletSearch,
    ::testing::Values(SearchCase{"308 175 vld", 10, {"30512", "30412"}},
                      SearchCase{"6.5 140 hybrid", 10, {"26414"}}, SearchCase{"30412", 10, {"30412"}},
                      SearchCase{".308 175", 10, {"30105", "30420", "30512", "30412"}},
                      SearchCase{"VLD", 6, {"22418", "22421", "22422", "22423", "24524", "24527"}},
                      SearchCase{"berger", 6, {"17308", "20303", "20304", "22303", "22408", "22309"}},
                      SearchCase{"6mm", 10, {}},
                      SearchCase{"6 mm 105", 10, {"24433", "24428", "24528", "24429"}},
                      SearchCase{"200.2gr", 10, {"30417"}},
                      SearchCase{"175GR", 10, {"28554", "30105", "30420", "30512", "30412"}},
                      SearchCase{"  6\xc2\xa0MM\t105 ", 2, {"24433", "24428"}}, SearchCase{"", 6, {}},
                      SearchCase{" \t ", 6, {}}, SearchCase{"... .", 6, {}}, SearchCase{"vld", 0, {}},
                      SearchCase{"nothing like it", 6, {}}));

// The detail shows one coefficient: G7 where there is one, else G1. So 22418 shows 0.191 and not
// its G1 of 0.374.
TEST(BulletList, TitleAndDetail) {
    const std::vector<Bullet> all = parse_bullets(bullet_list_text());
    EXPECT_EQ(entry(all, "20304").title(), "Berger 20 Cal 40 gr BT Varmint");
    EXPECT_EQ(entry(all, "20304").detail(),
              "#20304 \u00b7 0.680 in \u00b7 tangent ogive \u00b7 G7 0.116 \u00b7 source: Berger");
    EXPECT_EQ(entry(all, "17308").detail(),
              "#17308 \u00b7 0.565 in \u00b7 tangent ogive \u00b7 G1 0.152 \u00b7 source: Berger");
    EXPECT_EQ(entry(all, "24407").detail(),
              "#24407 \u00b7 0.810 in \u00b7 tangent ogive \u00b7 G1 0.231 \u00b7 source: Berger");
    EXPECT_EQ(entry(all, "22418").detail(),
              "#22418 \u00b7 0.961 in \u00b7 secant ogive \u00b7 G7 0.191 \u00b7 source: Berger");

    // With neither coefficient that part is left out along with its separator, and a nose kind
    // that was never set reads as tangent.
    Bullet none;
    none.maker = "Berger";
    none.part_number = "1";
    none.overall_length_in = 1;
    EXPECT_EQ(none.detail(), "#1 \u00b7 1.000 in \u00b7 tangent ogive \u00b7 source: Berger");
}

TEST(BulletList, MalformedLinesAreDroppedWithoutAWord) {
    // The first line is skipped whatever it says. Rows 2 to 5 fall out for having eight fields
    // instead of nine, or for an unreadable calibre, length or nose. Row 6 stays, since weight,
    // boat tail and coefficients may be unreadable, blanks around fields are trimmed and extra
    // fields are ignored. Row 7 stays because its trailing comma makes the ninth field.
    const std::string text =
        "any header at all\n"
        "1,0.308,175,Good One,1.3,0.2,0.7,0.5,0.25\r\n"
        "\n"
        "   \t\n"
        "2,0.308,175,Too Few,1.3,0.2,0.7,0.5\n"
        "3,abc,175,Bad Calibre,1.3,0.2,0.7,0.5,0.25\n"
        "4,0.308,175,No Length,,0.2,0.7,0.5,0.25\n"
        "5,0.308,175,Bad Nose,1.3,0.2,x,0.5,0.25\n"
        " 6 , 0.224 , x , Spaced VLD , 1.0 , y , 0.5 , , z ,extra,fields\n"
        "7,0.308,,Last Without Newline,1.3,,0.7,0.4,";
    const std::vector<Bullet> all = parse_bullets(text);
    ASSERT_EQ(parts(all), (std::vector<std::string>{"1", "6", "7"}));
    // The carriage return that ends row 1 must not spoil its last number.
    EXPECT_EQ(all[0].g7, 0.25);
    EXPECT_EQ(all[1].name, "Spaced VLD");
    EXPECT_EQ(all[1].caliber_in, 0.224);
    EXPECT_FALSE(all[1].weight_gr);
    EXPECT_FALSE(all[1].g1);
    EXPECT_FALSE(all[1].g7);
    EXPECT_EQ(all[1].boat_tail_in, 0.0);  // unreadable: flat base
    EXPECT_EQ(all[1].base_in, 0.224);
    EXPECT_EQ(all[1].nose_kind, NoseKind::Secant);
    EXPECT_EQ(all[2].name, "Last Without Newline");
    EXPECT_TRUE(parse_bullets("").empty());
    EXPECT_TRUE(parse_bullets("header only\n").empty());
    // `search_in` takes the list text as an argument, so the dropping rules can be checked through
    // a search as well.
    EXPECT_EQ(parts(search_in(text, "spaced", 5)), (std::vector<std::string>{"6"}));
}

}  // namespace
}  // namespace vesk::api
