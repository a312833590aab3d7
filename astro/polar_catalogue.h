#pragma once

#include <string_view>
#include <vector>

namespace kelvane::astro {

// A star as a catalogue gives it: ICRS place at epoch J2000 and its proper motion.
struct CatalogueStar {
    double raDegrees;
    double decDegrees;
    double pmRaCosDecMasPerYear;
    double pmDecMasPerYear;
    double magnitude;
};

// The stars within 17.5 degrees of either celestial pole down to about magnitude 9.5, built into
// the program from data/polar-stars.txt (whose header says where they come from).
std::vector<CatalogueStar> polarCatalogue();

// Reads a table in that file's form: '#' lines are comments, then five numbers a line. A line that
// does not hold them makes the whole table empty, so a damaged table is noticed at once.
std::vector<CatalogueStar> parseStarTable(std::string_view text);

// The pole star of either hemisphere: of the stars brighter than magnitude 6, the one nearest the
// pole (Polaris in the north; sigma Octantis in the south, where tau Octantis is a little brighter
// but more than twice as far out). stars.size() when there is none.
size_t poleStarIndex(const std::vector<CatalogueStar>& stars, bool north);

}  // namespace kelvane::astro
