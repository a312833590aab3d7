#pragma once

#include <optional>

#include "site.h"

namespace kelvane {

// The observer's site as the user typed it, beside Default.cfg and never mixed with it.
inline constexpr const char* SITE_FILE = "Site.cfg";

// Empty when there is no site yet: no file, one that cannot be read, no regular file, one larger
// than a site file can be, or one that does not hold a valid site.
std::optional<astro::Site> readSiteFile(const char* path = SITE_FILE);
// Written whole to a new file that then takes the old one's name, so that a failed save leaves the
// old site as it was. True only when the new file is in place.
bool writeSiteFile(const astro::Site& site, const char* path = SITE_FILE);

}  // namespace kelvane
