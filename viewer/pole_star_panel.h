#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pole_star.h"

namespace kelvane {

enum class SiteOrigin { Gps, SiteFile };

struct KnownSite {
    astro::Site site;
    SiteOrigin origin = SiteOrigin::SiteFile;
};

// What the "Pole Star" group says at a moment, one short line each: the star and its clock reading,
// HA, the local sidereal time, UTC, the local time, the site and where it came from; without a site,
// that there is none yet and how to give one. localTime is the local clock's text for the moment.
std::vector<std::string> poleStarPanelLines(astro::UtcTime now, const std::optional<KnownSite>& site,
                                            const std::string& localTime);

// The moment on this machine's local clock, "HH:MM:SS ZONE".
std::string formatLocalTime(astro::UtcTime time);

}  // namespace kelvane
