/*
 * Checks the lines of the pole star panel for a given moment and site, and the local time text for
 * a given zone. The first two tests pass the local time in as text, so the machine's zone does not
 * affect them. The last one changes TZ and puts it back.
 */
#include "pole_star_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kelvane {
namespace {

// The design notes' example moment: Polaris at HA 23h 46.4m, clock 0:07, from Leiden.
TEST(PoleStarPanel, SaysTheStarItsClockReadingAndTheSite)
{
    const astro::UtcTime time = *astro::parseUtc("2026-12-15T21:00:00Z");
    EXPECT_EQ(poleStarPanelLines(time, KnownSite{{52.1, 4.3}, SiteOrigin::Gps}, "22:00:00 CET"),
              (std::vector<std::string>{"Polaris at 0:07", "HA 23h 46m 24s", "LST 02h 55m 19s", "UTC 21:00:00",
                                        "Local 22:00:00 CET", "52.1000 N 4.3000 E", "from GPS"}));
    const std::vector<std::string> south =
        poleStarPanelLines(time, KnownSite{{-33.87, 151.21}, SiteOrigin::SiteFile}, "08:00:00 AEDT");
    // A southern latitude selects the other star; its clock reading is left open.
    EXPECT_EQ(south.front().rfind("sigma Octantis at ", 0), 0u) << south.front();
    EXPECT_EQ(south[5], "33.8700 S 151.2100 E");
    EXPECT_EQ(south[6], "from Site.cfg");
}

TEST(PoleStarPanel, WithoutASiteSaysSoAndStillTellsTheTime)
{
    const astro::UtcTime time = *astro::parseUtc("2026-12-15T21:00:00Z");
    const std::vector<std::string> lines = poleStarPanelLines(time, std::nullopt, "22:00:00 CET");
    // Still seven lines, with blanks for what is missing, so UTC stays fourth.
    EXPECT_EQ(lines, (std::vector<std::string>{"No site yet:", "press Site...", "", "UTC 21:00:00", "Local 22:00:00 CET",
                                               "", ""}));
}

TEST(PoleStarPanel, LocalTimeFollowsTheZone)
{
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    setenv("TZ", "Europe/Amsterdam", 1);
    tzset();
    const astro::UtcTime time = *astro::parseUtc("2026-12-15T21:00:00Z");
    EXPECT_EQ(formatLocalTime(time), "22:00:00 CET");
    setenv("TZ", "Australia/Sydney", 1);
    tzset();
    // Sydney has summer time in December, UTC+11, so this is already the next morning.
    EXPECT_EQ(formatLocalTime(time), "08:00:00 AEDT");
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace kelvane
