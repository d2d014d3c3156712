#pragma once
// The built-in bullet list: rifle bullets with the dimensions and ballistic coefficients their maker
// publishes, found by a few typed words. An entry fills the bullet-shape inputs of a model.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/bullet_model.h"

namespace vesk::api {

/// One entry of the list; lengths in inches, weight in grains.
struct Bullet {
    std::string maker;
    std::string part_number;
    std::string name;
    std::optional<double> weight_gr;
    std::optional<double> g1;
    std::optional<double> g7;
    double caliber_in = 0.0;
    double overall_length_in = 0.0;
    double boat_tail_in = 0.0;  ///< 0 for a flat base
    double nose_length_in = 0.0;
    double base_in = 0.0;    ///< derived: the calibre less a 7.5-degree boat tail
    double meplat_in = 0.0;  ///< derived: a fifth of the calibre
    NoseKind nose_kind = NoseKind::Tangent;

    /// "{maker} {name}": "Berger 20 Cal 40 gr BT Varmint".
    [[nodiscard]] std::string title() const;
    /// "#20304 · 0.680 in · tangent ogive · G7 0.116 · source: Berger".
    [[nodiscard]] std::string detail() const;

    friend bool operator==(const Bullet&, const Bullet&) = default;
};

/// The maker of every entry of the built-in list.
inline constexpr std::string_view kBulletMaker = "Berger";

/// The embedded list text (CSV with a header line).
[[nodiscard]] std::string_view bullet_list_text();

/// Every readable entry of a list text, in line order; malformed lines are dropped without a word.
[[nodiscard]] std::vector<Bullet> parse_bullets(std::string_view csv, std::string_view maker = kBulletMaker);

/// What a query is matched against: maker, name, part number, calibre digits and weight with "gr",
/// lower-cased
/// ("berger 17 cal 25 gr fb varmint 17308 172 25gr").
[[nodiscard]] std::string search_text(const Bullet& bullet);

/// The entries of a list text whose search text holds every piece of the query, in list order, at most
/// `limit` of them.
[[nodiscard]] std::vector<Bullet> search_in(std::string_view csv, std::string_view query, std::size_t limit);

/// `search_in` over the built-in list.
[[nodiscard]] std::vector<Bullet> search(std::string_view query, std::size_t limit);

}  // namespace vesk::api
