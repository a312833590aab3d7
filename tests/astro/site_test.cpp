/*
 * Checks the text forms a site can arrive in: a lone angle, a LAT,LON argument and a two-line
 * file. Tables pair each text with the value expected, and an empty optional stands for a refusal,
 * so the same run covers what is read and what is turned down. The last test goes the other way
 * and sends what formatSiteFile writes back through parseSiteFile.
 */
#include "site.h"

#include <gtest/gtest.h>

namespace kelvane::astro {
namespace {

TEST(Site, ReadsDegreesAsAPersonTypesThem)
{
    // Each text goes to both parsers, because a hemisphere letter settles which one may take it:
    // "33.87 s" is latitude -33.87 and no longitude. The range differs too, so 90.0001 is refused
    // as a latitude but is a good longitude, while 90 and 180 themselves are allowed.
    struct Case {
        const char* text;
        std::optional<double> latitude;
        std::optional<double> longitude;
    } cases[] = {
        {"52.1", 52.1, 52.1},
        {"  -33.87 ", -33.87, -33.87},
        {"+4.3", 4.3, 4.3},
        {"52.1N", 52.1, std::nullopt},
        {"33.87 s", -33.87, std::nullopt},
        {"4.3E", std::nullopt, 4.3},
        {"70.4 W", std::nullopt, -70.4},
        {"90", 90.0, 90.0},
        {"-90.0", -90.0, -90.0},
        {"90.0001", std::nullopt, 90.0001},
        {"180", std::nullopt, 180.0},
        {"-180.5", std::nullopt, std::nullopt},
        {"0", 0.0, 0.0},
        {".5", 0.5, 0.5},
        {"5.", 5.0, 5.0},
        {"-52.1N", std::nullopt, std::nullopt},  // a sign and a letter contradict or repeat
        {"52,1", std::nullopt, std::nullopt},
        {"52.1.2", std::nullopt, std::nullopt},
        {"1e1", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {"5 2", std::nullopt, std::nullopt},
        {"N", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"52.1 degrees", std::nullopt, std::nullopt},
        {"99999999999999999999999999999999999", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseLatitudeDegrees(c.text), c.latitude) << '"' << c.text << '"';
        EXPECT_EQ(parseLongitudeDegrees(c.text), c.longitude) << '"' << c.text << '"';
    }
}

TEST(Site, ReadsTheCommandLineForm)
{
    EXPECT_EQ(parseSiteArgument("52.1,4.3"), (Site{52.1, 4.3}));
    EXPECT_EQ(parseSiteArgument("-33.87,151.21"), (Site{-33.87, 151.21}));
    EXPECT_EQ(parseSiteArgument("33.87S,70.4W"), (Site{-33.87, -70.4}));
    // Either half can spoil the pair: "91,0" fails on its latitude, "0,181" on its longitude.
    for (const char* bad : {"52.1", "52.1,", ",4.3", "52.1;4.3", "91,0", "0,181", "52.1,4.3,7", "a,b", ""})
        EXPECT_FALSE(parseSiteArgument(bad)) << bad;
}

TEST(Site, ReadsTheSiteFile)
{
    // Order and line count matter. Blank lines after the longitude are ignored, but one before the
    // latitude shifts the values and is refused.
    struct Case {
        const char* bytes;
        std::optional<Site> site;
    } cases[] = {
        {"52.1\n4.3\n", Site{52.1, 4.3}},
        {"52.1\n4.3", Site{52.1, 4.3}},
        {"52.1\r\n4.3\r\n", Site{52.1, 4.3}},
        {" -33.87 \n 151.21\n\n  \n", Site{-33.87, 151.21}},
        {"33.87 S\n151.21 E\n", Site{-33.87, 151.21}},
        {"", std::nullopt},
        {"52.1\n", std::nullopt},
        {"\n52.1\n4.3\n", std::nullopt},
        {"52.1\n4.3\n7\n", std::nullopt},
        {"4.3E\n52.1N\n", std::nullopt},  // the lines swapped
        {"95\n4.3\n", std::nullopt},
        {"52.1 4.3\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSiteFile(c.bytes), c.site) << '"' << c.bytes << '"';
    // A zero byte inside a line is part of the text, not its end.
    EXPECT_FALSE(parseSiteFile(std::string_view("52.1\n4\0.3\n", 10)));
}

TEST(Site, WritesWhatItReadsBack)
{
    // Thirds have no finite decimal form, so exact equality holds only if enough digits are
    // written.
    for (const Site site : {Site{52.1, 4.3}, Site{-33.87, 151.21}, Site{0.00001, -179.999999}, Site{-90, 180},
                            Site{1.0 / 3.0, -2.0 / 3.0}}) {
        const std::string bytes = formatSiteFile(site);
        EXPECT_EQ(parseSiteFile(bytes), site) << bytes;
    }
    // Enough digits must not mean surplus ones: 52.1 at a fixed 17 digits would read
    // 52.100000000000001.
    EXPECT_EQ(formatSiteFile({52.1, -4.3}), "52.1\n-4.3\n");
}

}  // namespace
}  // namespace kelvane::astro
