/*
 * Checks the reading of sky texts such as "sky speed=1 seed=7", along with the test for whether a
 * text asks for the sky and the writing of frame times. A reading carries either a configuration
 * or a reason for refusal, so the tests look at the configuration before using its fields, and
 * print the reason when it is absent. Accepted texts are compared field by field or tried at the
 * edges of their ranges, and refused ones must name the key at fault. The tests share no state and
 * can run in any order.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "sky_config.h"

namespace kelvane {
namespace {

TEST(SkyConfig, PlainSkyIsTheDemonstrationSky)
{
    for (const char* text : {"sky", "  sky  ", "sky\t"}) {
        SkyConfigReading reading = readSkyConfig(text);
        // Ends the test at the first text refused, because the lines below reach through the
        // configuration.
        ASSERT_TRUE(reading.config) << text << ": " << reading.reason;
        EXPECT_EQ(reading.config->scaleArcsecPerPixel, demonstrationSky().scaleArcsecPerPixel);
        EXPECT_EQ(reading.config->frame0UnixSeconds, demonstrationSky().frame0UnixSeconds) << "the same every run";
        EXPECT_FALSE(reading.config->pole);
    }
}

TEST(SkyConfig, KeysOverTheirDefaults)
{
    // The two literals join into one text, so the blank closing the first keeps the site and time
    // keys apart.
    SkyConfigReading reading = readSkyConfig(
        "sky pole=437.5,281.25 speed=1 seed=7 scale=12.5 mirror=1 zenith=-30 site=-33.9,18.4 "
        "time=2026-12-15T21:00:00Z shift=2:10,-5;4.5:-1.25,0 hot=12");
    ASSERT_TRUE(reading.config) << reading.reason;
    const SkyConfig& c = *reading.config;
    ASSERT_TRUE(c.pole);
    // Exact comparison holds for decimals with no exact binary form too, such as -33.9 below: the
    // reader must arrive at the same nearest double as the compiler does for the literal.
    EXPECT_EQ(c.pole->x, 437.5);
    EXPECT_EQ(c.pole->y, 281.25);
    EXPECT_EQ(c.speed, 1);
    EXPECT_EQ(c.seed, 7u);
    EXPECT_EQ(c.scaleArcsecPerPixel, 12.5);
    EXPECT_TRUE(c.mirror);
    EXPECT_EQ(c.zenithDegrees, -30);
    EXPECT_EQ(c.latitudeDegrees, -33.9);
    EXPECT_EQ(c.longitudeDegrees, 18.4);
    // 2026-12-15T21:00:00Z by `date -u -d 2026-12-15T21:00:00Z +%s`.
    EXPECT_EQ(c.frame0UnixSeconds, 1797368400.0);
    // Entries are split at semicolons and read as start:dx,dy, so "4.5:-1.25,0" is the second
    // shift, starting at 4.5 s and moving x by -1.25. The count is asserted first because the
    // lines below index the list.
    ASSERT_EQ(c.shifts.size(), 2u);
    EXPECT_EQ(c.shifts[1].startSeconds, 4.5);
    EXPECT_EQ(c.shifts[1].dx, -1.25);
    EXPECT_EQ(c.shifts[0].dy, -5);
    EXPECT_EQ(c.hotPixels, 12);

    // One key is enough to leave the demonstration sky: its fixed start time no longer applies.
    SkyConfigReading defaults = readSkyConfig("sky seed=0");
    ASSERT_TRUE(defaults.config);
    EXPECT_FALSE(defaults.config->frame0UnixSeconds) << "with keys, frame 0 is when the device opens";
    EXPECT_EQ(defaults.config->scaleArcsecPerPixel, 30);
    EXPECT_EQ(defaults.config->latitudeDegrees, 52.0);
    // The sky turns 15.0411 arcseconds a second at speed 1, so a degree a second needs a speed of
    // 3600 / 15.0411, about 239.344. The tolerance lets the speed differ by about 0.0024.
    EXPECT_NEAR(defaults.config->speed * 15.0411 / 3600, 1.0, 1e-5) << "a degree a second";
}

TEST(SkyConfig, RealNightKeysOverTheirDefaults)
{
    SkyConfigReading reading = readSkyConfig(
        "sky refraction=1 pressure=850.5 temp=-5 axis=410.5,290 raturn=2:60;10:-30.5 creep=0.5,-1 seeing=0.75 "
        "noise=4 limit=8.25 fill=20 jpeg=80 fps=15 distortion=-0.04 clouds=5-12;20.5-30");
    ASSERT_TRUE(reading.config) << reading.reason;
    const SkyConfig& c = *reading.config;
    EXPECT_TRUE(c.refraction);
    EXPECT_EQ(c.pressureHpa, 850.5);
    EXPECT_EQ(c.temperatureCelsius, -5);
    ASSERT_TRUE(c.axis);
    EXPECT_EQ(c.axis->x, 410.5);
    EXPECT_EQ(c.axis->y, 290);
    // Each turn is start:degrees, so "10:-30.5" begins at 10 s and turns backwards by 30.5.
    ASSERT_EQ(c.raTurns.size(), 2u);
    EXPECT_EQ(c.raTurns[0].startSeconds, 2);
    EXPECT_EQ(c.raTurns[0].degrees, 60);
    EXPECT_EQ(c.raTurns[1].degrees, -30.5);
    EXPECT_EQ(c.creepPixelsPerMinute.x, 0.5);
    EXPECT_EQ(c.creepPixelsPerMinute.y, -1);
    EXPECT_EQ(c.seeingPixels, 0.75);
    EXPECT_EQ(c.noiseLevels, 4);
    EXPECT_EQ(c.limitMagnitude, 8.25);
    EXPECT_EQ(c.fillPerSquareDegree, 20);
    EXPECT_EQ(c.jpegQuality, 80);
    EXPECT_EQ(c.framesPerSecond, 15);
    EXPECT_EQ(c.distortion, -0.04);
    ASSERT_EQ(c.clouds.size(), 2u);
    EXPECT_EQ(c.clouds[1].startSeconds, 20.5);
    EXPECT_EQ(c.clouds[1].endSeconds, 30);

    // Each default leaves the picture as the other keys give it.
    for (const char* text : {"sky", "sky seed=0"}) {
        // A copy, since the reading it is taken from is a temporary that ends with this statement.
        const SkyConfig d = *readSkyConfig(text).config;
        EXPECT_FALSE(d.refraction);
        EXPECT_EQ(d.pressureHpa, 1010);
        EXPECT_EQ(d.temperatureCelsius, 10);
        EXPECT_FALSE(d.axis) << "the picture's centre";
        EXPECT_TRUE(d.raTurns.empty());
        EXPECT_EQ(d.seeingPixels, 0);
        // Noise and limit are left unset rather than zero, because 0 is a value a text may ask for
        // in either key.
        EXPECT_FALSE(d.noiseLevels);
        EXPECT_FALSE(d.limitMagnitude);
        EXPECT_EQ(d.fillPerSquareDegree, 0);
        // Here 0 can stand for no key given, since a text with jpeg=0 is refused.
        EXPECT_EQ(d.jpegQuality, 0);
        EXPECT_EQ(d.framesPerSecond, 30);
        EXPECT_EQ(d.distortion, 0);
        EXPECT_TRUE(d.clouds.empty());
    }
}

TEST(SkyConfig, GoodValuesAtTheirLimits)
{
    // Many of these have a refused partner in the next test: scale 60 against 61, pressure 1200
    // against 1201, and the largest 64-bit seed against one more. Others fix what is allowed: a
    // leap day, compass letters or plus signs in a site, a pole off the picture, and turns listed
    // out of time order.
    for (const char* text : {"sky speed=0", "sky speed=100000", "sky scale=60", "sky scale=0.5", "sky site=90,0",
                             "sky site=-90,-180", "sky site=+52.5,+4", "sky site=33.9S,18.4E", "sky zenith=360", "sky mirror=0",
                             "sky seed=18446744073709551615", "sky hot=0", "sky shift=0:0,0",
                             "sky time=2024-02-29T23:59:59Z", "sky pole=-50,1e3", "sky refraction=1 pressure=0 temp=-60",
                             "sky pressure=1200 temp=60", "sky axis=-5.5,700", "sky raturn=0:-180;10:180;3.5:0.25",
                             "sky creep=-1000,1000", "sky seeing=0 noise=0 limit=-2 fill=0", "sky seeing=10 noise=20 limit=20 fill=100",
                             "sky jpeg=1 fps=1 distortion=-0.25", "sky jpeg=100 fps=60 distortion=0.25", "sky fps=12.5",
                             "sky clouds=0-0.5;10-20"}) {
        SkyConfigReading reading = readSkyConfig(text);
        EXPECT_TRUE(reading.config) << text << ": " << reading.reason;
    }
}

TEST(SkyConfig, BadValuesAreRefusedWithAOneLineReasonNamingTheKey)
{
    // The refusals cover unknown, repeated and empty keys, missing or trailing characters, and
    // values out of range. A time written with a blank falls apart into "time=2026-12-15" and a
    // stray word, yet the reason must still name the time. A cloud must end after it starts, so
    // 5-5 fails as well as 8-4.
    struct Case {
        const char* text;
        const char* named;  // what the reason must mention
    } cases[] = {
        {"sky colour=red", "colour"},
        {"sky speed", "speed"},
        {"sky speed=", "speed"},
        {"sky speed=-1", "speed"},
        {"sky speed=nan", "speed"},
        {"sky speed=inf", "speed"},
        {"sky speed=1x", "speed"},
        {"sky speed=1 speed=2", "speed"},
        {"sky scale=0", "scale"},
        {"sky scale=-30", "scale"},
        {"sky scale=61", "scale"},
        {"sky pole=400", "pole"},
        {"sky pole=400,300,1", "pole"},
        {"sky pole=400,nan", "pole"},
        {"sky pole=,300", "pole"},
        {"sky site=90.5,0", "site"},
        {"sky site=-91,0", "site"},
        {"sky site=52,400", "site"},
        {"sky mirror=2", "mirror"},
        {"sky mirror=yes", "mirror"},
        {"sky zenith=720", "zenith"},
        {"sky seed=-1", "seed"},
        {"sky seed=18446744073709551616", "seed"},
        {"sky seed=1.5", "seed"},
        {"sky hot=-3", "hot"},
        {"sky hot=100001", "hot"},
        {"sky time=2026-02-30T00:00:00Z", "time"},
        {"sky time=2026-12-15T24:00:00Z", "time"},
        {"sky time=2026-12-15 21:00:00Z", "time"},
        {"sky time=2026-12-15T21:00:00", "time"},
        {"sky time=2201-01-01T00:00:00Z", "time"},
        {"sky time=1969-12-31T23:59:59Z", "time"},
        {"sky time=+026-12-15T21:00:00Z", "time"},
        {"sky shift=1:10", "shift"},
        {"sky shift=-1:10,10", "shift"},
        {"sky shift=1:10,10;", "shift"},
        {"sky shift=1,10,10", "shift"},
        {"sky =5", "''"},
        {"sky refraction=2", "refraction"},
        {"sky refraction=on", "refraction"},
        {"sky pressure=-1", "pressure"},
        {"sky pressure=1201", "pressure"},
        {"sky temp=61", "temp"},
        {"sky temp=cold", "temp"},
        {"sky axis=400", "axis"},
        {"sky axis=400,nan", "axis"},
        {"sky raturn=1", "raturn"},
        {"sky raturn=1:181", "raturn"},
        {"sky raturn=-1:30", "raturn"},
        {"sky raturn=1:30;", "raturn"},
        {"sky creep=1", "creep"},
        {"sky creep=0,1001", "creep"},
        {"sky seeing=-0.1", "seeing"},
        {"sky seeing=11", "seeing"},
        {"sky noise=-1", "noise"},
        {"sky noise=21", "noise"},
        {"sky limit=21", "limit"},
        {"sky limit=bright", "limit"},
        {"sky fill=-1", "fill"},
        {"sky fill=101", "fill"},
        {"sky jpeg=0", "jpeg"},
        {"sky jpeg=101", "jpeg"},
        {"sky jpeg=80.5", "jpeg"},
        {"sky fps=0", "fps"},
        {"sky fps=61", "fps"},
        {"sky distortion=-0.3", "distortion"},
        {"sky distortion=0.26", "distortion"},
        {"sky clouds=5", "clouds"},
        {"sky clouds=5-5", "clouds"},
        {"sky clouds=8-4", "clouds"},
        {"sky clouds=1-2-3", "clouds"},
        {"sky clouds=1-2;", "clouds"},
    };
    for (const Case& c : cases) {
        SkyConfigReading reading = readSkyConfig(c.text);
        EXPECT_FALSE(reading.config) << c.text;
        // A search within the reason, so its wording may change as long as the key stays in it.
        // For "sky =5" the key is empty and must show as two quotes.
        EXPECT_NE(reading.reason.find(c.named), std::string::npos) << c.text << ": " << reading.reason;
        EXPECT_EQ(reading.reason.find('\n'), std::string::npos) << c.text;
    }
}

TEST(SkyConfig, OnlyTheWordSkyChoosesTheSky)
{
    EXPECT_TRUE(choosesTheSky("sky"));
    EXPECT_TRUE(choosesTheSky(" sky speed=1"));
    // Beginning with the three letters is not enough; the word must end there.
    EXPECT_FALSE(choosesTheSky("skyline"));
    EXPECT_FALSE(choosesTheSky("videotestsrc pattern=ball"));
    EXPECT_FALSE(choosesTheSky(""));
}

TEST(SkyConfig, FrameTimesAreWrittenToTheMillisecond)
{
    EXPECT_EQ(formatUtcText(1797368400.25), "2026-12-15T21:00:00.250Z");
    // 999.6 ms rounds to 1000, which has to carry into the next second. Rounding after the seconds
    // were split off would leave a four-digit fraction.
    EXPECT_EQ(formatUtcText(1797368400.9996), "2026-12-15T21:00:01.000Z");
    // Before 1970 the whole seconds must round down, not towards zero: -0.5 is second -1 plus 500
    // ms, which falls on the last second of 1969.
    EXPECT_EQ(formatUtcText(-0.5), "1969-12-31T23:59:59.500Z");
}

}  // namespace
}  // namespace kelvane
