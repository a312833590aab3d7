#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gpsd_receiver.h"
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

// A GPS fix whose time differs from the computer's clock by more than this is told: the pole star's
// place is reckoned from the computer's clock, and a wrong clock puts the star on the wrong side.
inline constexpr double CLOCK_DIFFERENCE_LIMIT_SECONDS = 2.0;

// What the panel also says about where the site came from, beyond poleStarPanelLines.
struct SiteNotes {
    // Why the site file is not used, when there is one (site_file.h); its path names it.
    std::string siteFileProblem;
    std::string siteFilePath;
    // The user chose to keep the typed site although a receiver may have a fix.
    bool gpsOff = false;
    std::optional<GpsClockReading> gpsClock;
};

// Changes the group's lines for the notes, and gives the longer sentence for the panel's note line
// (empty when there is nothing to say).
std::string applySiteNotes(const SiteNotes& notes, const std::optional<KnownSite>& site,
                           std::vector<std::string>& lines);

// The moment on this machine's local clock, "HH:MM:SS ZONE".
std::string formatLocalTime(astro::UtcTime time);

}  // namespace kelvane
