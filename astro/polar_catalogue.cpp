/*
 * Parses the built-in star text into entries and picks a hemisphere's pole star by index. Each
 * line is eaten from the front, number by number, through a view the helper shortens. Nothing is
 * cached, so every call for the catalogue parses the text again.
 */
#include "polar_catalogue.h"

#include <charconv>
#include <cmath>
#include <limits>

extern const char POLAR_STARS_TEXT[];

namespace kelvane::astro {

namespace {

constexpr double POLE_STAR_FAINTEST_MAGNITUDE = 6.0;

bool readNumber(std::string_view& line, double& value)
{
    size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return false;
    line.remove_prefix(start);
    // from_chars takes a minus sign but rejects a plus, as in "+89.26".
    if (line.starts_with('+'))
        line.remove_prefix(1);
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    // from_chars also accepts "inf" and "nan", which would upset later comparisons.
    if (error != std::errc() || !std::isfinite(value))
        return false;
    line.remove_prefix(size_t(end - line.data()));
    return true;
}

}  // namespace

std::vector<CatalogueStar> parseStarTable(std::string_view text)
{
    std::vector<CatalogueStar> stars;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline takes all the remaining text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.starts_with('#'))
            continue;
        CatalogueStar star{};
        // Reading order is column order; a trailing carriage return is allowed, a sixth column is
        // not.
        bool whole = readNumber(line, star.raDegrees) && readNumber(line, star.decDegrees) &&
                     readNumber(line, star.pmRaCosDecMasPerYear) && readNumber(line, star.pmDecMasPerYear) &&
                     readNumber(line, star.magnitude) && line.find_first_not_of(" \r") == std::string_view::npos;
        if (!whole || std::abs(star.decDegrees) > 90)
            return {};
        stars.push_back(star);
    }
    return stars;
}

std::vector<CatalogueStar> polarCatalogue()
{
    return parseStarTable(POLAR_STARS_TEXT);
}

size_t poleStarIndex(const std::vector<CatalogueStar>& stars, bool north)
{
    size_t best = stars.size();
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < stars.size(); ++i) {
        // Declination -89 is 1 degree from the south pole, but 179 from the north.
        double fromPole = 90 - (north ? stars[i].decDegrees : -stars[i].decDegrees);
        if (stars[i].magnitude < POLE_STAR_FAINTEST_MAGNITUDE && fromPole < nearest) {
            nearest = fromPole;
            best = i;
        }
    }
    return best;
}

}  // namespace kelvane::astro
