#include "pole_star_panel.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kelvane {

namespace {

std::string formatDegrees(double degrees, char positive, char negative)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f %c", std::fabs(degrees), degrees < 0 ? negative : positive);
    return text;
}

}  // namespace

std::vector<std::string> poleStarPanelLines(astro::UtcTime now, const std::optional<KnownSite>& site,
                                            const std::string& localTime)
{
    const std::string utc = "UTC " + astro::formatUtc(now).substr(11, 8);  // 2026-12-15T21:00:00Z
    const std::string local = "Local " + localTime;
    if (!site)
        return {"No site yet:", "press Site...", "", utc, local, "", ""};

    const astro::PoleStarPlace place = astro::poleStarPlace(now, site->site);
    const std::string clock = astro::formatClockReading(astro::clockReadingHours(place.hourAngleHours, place.north));
    return {
        std::string(place.starName) + " at " + clock,
        "HA " + astro::formatHoursMinutesSeconds(place.hourAngleHours),
        "LST " + astro::formatHoursMinutesSeconds(place.localSiderealTimeHours),
        utc,
        local,
        formatDegrees(site->site.latitudeDegrees, 'N', 'S') + " " + formatDegrees(site->site.longitudeDegrees, 'E', 'W'),
        site->origin == SiteOrigin::Gps ? "from GPS" : "from Site.cfg",
    };
}

std::string formatLocalTime(astro::UtcTime time)
{
    const std::time_t seconds = static_cast<std::time_t>(std::floor(time.unixSeconds));
    std::tm local{};
    char text[64];
    if (!localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%H:%M:%S %Z", &local) == 0)
        return "unknown";
    return text;
}

}  // namespace kelvane
