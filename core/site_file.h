#pragma once

#include <optional>
#include <string>

#include "site.h"

namespace kelvane {

// The observer's site as the user typed it, beside Default.cfg and never mixed with it.
inline constexpr const char* SITE_FILE = "Site.cfg";

// The site file as read: its contents, or, when there is a file but no site in it, why not (the
// system's reason it cannot be read, or what is wrong with what it holds). Both empty when there is
// no file at all: no site yet, which is nobody's mistake.
struct SiteFileReading {
    std::optional<astro::SiteFileContents> contents;
    std::string problem;
};
SiteFileReading readSiteFileExplained(const char* path = SITE_FILE);

// Empty when there is no site yet: no file, one that cannot be read, no regular file, one larger
// than a site file can be, or one that does not hold a valid site.
std::optional<astro::Site> readSiteFile(const char* path = SITE_FILE);
// Written whole to a new file that then takes the old one's name, so that a failed save leaves the
// old site as it was. True only when the new file is in place; otherwise failureReason, when
// given, says why in the system's words.
bool writeSiteFile(const astro::Site& site, const char* path = SITE_FILE, bool useGps = true,
                   std::string* failureReason = nullptr);

}  // namespace kelvane
