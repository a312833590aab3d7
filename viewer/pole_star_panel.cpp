/*
 * Turns a moment, a site and notes on where the site came from into short panel lines and one
 * longer sentence. poleStarPanelLines makes a list of seven lines with fixed places;
 * applySiteNotes then overwrites some of them by index, so it has to run after it and on that same
 * list. The local time comes in as text, in the form formatLocalTime gives. No state is kept
 * between calls.
 */
#include "pole_star_panel.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kelvane {

namespace {

// The sign becomes the letter: -33.87 with 'N' and 'S' gives "33.8700 S", and zero takes the
// positive letter.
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
    // Seven entries here too, with UTC at index 3 and local time at 4 as in the full list, so
    // applySiteNotes can use the same indexes with or without a site.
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

namespace {

// "21:00:12", with the date before it when the other clock is on another day.
std::string clockText(double unixSeconds, double otherUnixSeconds)
{
    const std::string utc = astro::formatUtc({unixSeconds});  // 2026-12-15T21:00:00Z
    // Days are compared in UTC: 23:59:59 against 00:00:01 two seconds later counts as another day,
    // and the date is shown.
    const bool sameDay = utc.substr(0, 10) == astro::formatUtc({otherUnixSeconds}).substr(0, 10);
    return sameDay ? utc.substr(11, 8) : utc.substr(0, 10) + " " + utc.substr(11, 8);
}

// Each larger unit starts at two of itself, so 90 seconds stays "90 s" and 5400 seconds reads "90
// min", not a coarse "2 h".
std::string durationText(double seconds)
{
    char text[32];
    if (seconds < 10)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else if (seconds < 120)
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    else if (seconds < 2 * 3600)
        std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
    else if (seconds < 2 * 86400)
        std::snprintf(text, sizeof text, "%.0f h", seconds / 3600);
    else
        std::snprintf(text, sizeof text, "%.0f days", seconds / 86400);
    return text;
}

}  // namespace

// lines needs all seven entries, as at() throws on a shorter list.
std::string applySiteNotes(const SiteNotes& notes, const std::optional<KnownSite>& site,
                           std::vector<std::string>& lines)
{
    std::string note;
    if (!notes.siteFileProblem.empty()) {
        // With a site from elsewhere the star's lines stay, and the file's problem is told in the
        // note alone.
        if (!site) {
            lines.at(0) = "Site.cfg not used:";
            lines.at(1) = "see below; or Site...";
        }
        note = notes.siteFilePath + " is not used: " + notes.siteFileProblem + ".";
    }
    if (site && site->origin == SiteOrigin::SiteFile && notes.gpsOff)
        lines.at(6) = "from Site.cfg (GPS off)";
    if (notes.gpsClock) {
        const double gps = notes.gpsClock->gpsUnixSeconds;
        const double computer = notes.gpsClock->computerUnixSeconds;
        const double difference = std::fabs(gps - computer);
        // A difference of exactly the limit is not told.
        if (difference > CLOCK_DIFFERENCE_LIMIT_SECONDS) {
            const std::string off = durationText(difference);
            // The line is short: the day alone when the days differ; the note has both in full.
            const std::string gpsText = clockText(gps, computer);
            // Takes the local time's place, so that GPS time stands right under the computer's
            // UTC.
            lines.at(4) = "GPS " + (gpsText.size() > 8 ? gpsText.substr(0, 10) : gpsText);
            if (site && site->origin == SiteOrigin::Gps)
                lines.at(6) = "from GPS; clock off";
            // Four rows of the panel: the pole star's place is reckoned from this clock, so it is the
            // one to set.
            note += std::string(note.empty() ? "" : " ") + "Set the clock: it is " + off +
                    (computer < gps ? " behind" : " ahead of") + " GPS (UTC " + clockText(computer, gps) + " here, " +
                    clockText(gps, computer) + " by GPS).";
        }
    }
    return note;
}

std::string formatLocalTime(astro::UtcTime time)
{
    // Rounds down before 1970 as well: -0.5 becomes -1, where the cast alone would give 0.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(time.unixSeconds));
    std::tm local{};
    char text[64];
    // When strftime returns 0 the buffer's contents are unspecified, so it must not be returned.
    if (!localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%H:%M:%S %Z", &local) == 0)
        return "unknown";
    return text;
}

}  // namespace kelvane
