/*
 * Works out where the pole star stands for one site and one moment and prints it as lines of
 * values. The arguments are read first, then the site file fills in a site that was not given, and
 * only then is the place computed. Each refusal ends with 2 before anything reaches standard
 * output.
 */
#include "probe_pole_star.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "pole_star.h"
#include "site_file.h"

namespace astro = kelvane::astro;

int printPoleStar(int argc, char** args)
{
    std::optional<astro::Site> site;
    std::optional<astro::UtcTime> time = astro::currentUtc();
    bool siteGiven = false;
    // Words are taken in pairs, an option and its value, so a last option without a value is
    // refused with the unknown ones. When an option is repeated, the later value replaces the
    // earlier.
    for (int i = 0; i < argc; i += 2) {
        const std::string_view option = args[i];
        if (i + 1 >= argc || (option != "--site" && option != "--time")) {
            std::fprintf(stderr, "kelvane-probe: --pole-star takes --site LAT,LON and --time YYYY-MM-DDTHH:MM:SSZ\n");
            return 2;
        }
        if (option == "--site") {
            siteGiven = true;
            site = astro::parseSiteArgument(args[i + 1]);
            if (!site) {
                std::fprintf(stderr,
                             "kelvane-probe: '%s' is not a site: latitude,longitude in degrees, "
                             "-90 to 90 and -180 to 180\n",
                             args[i + 1]);
                return 2;
            }
        } else {
            time = astro::parseUtc(args[i + 1]);
            if (!time) {
                std::fprintf(stderr, "kelvane-probe: '%s' is not a UTC time of the form 2026-12-15T21:00:00Z, "
                             "%d to %d\n", args[i + 1], astro::FIRST_UTC_YEAR, astro::LAST_UTC_YEAR);
                return 2;
            }
        }
    }
    // The site the programs would use, when the command line gives none.
    if (!siteGiven) {
        // Reading the file only without --site means a bad file cannot stop a run that names its
        // site. No contents and no problem asks for a site; no contents with a problem passes that
        // problem on.
        const kelvane::SiteFileReading reading = kelvane::readSiteFileExplained();
        if (!reading.contents && reading.problem.empty()) {
            std::fprintf(stderr, "kelvane-probe: --pole-star needs --site LAT,LON, or a %s in this folder\n",
                         kelvane::SITE_FILE);
            return 2;
        }
        if (!reading.contents) {
            std::fprintf(stderr, "kelvane-probe: %s is not used: %s\n", kelvane::SITE_FILE, reading.problem.c_str());
            return 2;
        }
        site = reading.contents->site;
    }
    // Both optionals hold a value here: a failed parse has already returned, and the site came
    // from the option or the file.
    const astro::PoleStarPlace place = astro::poleStarPlace(*time, *site);
    std::printf("utc: %s\n", astro::formatUtc(*time).c_str());
    std::printf("star: %s\n", place.starName);
    std::printf("hour_angle_h: %.6f\n", place.hourAngleHours);
    std::printf("polar_distance_arcmin: %.4f\n", place.polarDistanceArcmin);
    // The same hour angle reads differently on the clock depending on the pole, so the hemisphere
    // goes in with it.
    std::printf("clock: %s\n",
                astro::formatClockReading(astro::clockReadingHours(place.hourAngleHours, place.north)).c_str());
    std::printf("lst_h: %.6f\n", place.localSiderealTimeHours);
    return 0;
}
