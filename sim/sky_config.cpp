/*
 * Turns a line of text such as "sky seed=7 scale=20" into a SkyConfig, or into a one-line reason
 * why it was refused. The text is cut at blanks, each later word is split at its first equals
 * sign, and a static table maps the name to a function that parses the value, checks its range and
 * writes it into the config. Parsers hand back an empty optional on bad input instead of throwing,
 * and readSkyConfig stops at the first one that does. The bare word "sky" takes a separate route
 * to a fixed demonstration config. A formatter for UTC moments stands apart from the parsing.
 */
#include "sky_config.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <algorithm>

#include "angles.h"
#include "site.h"
#include "utc_time.h"

namespace kelvane {

namespace {

// A degree a second, as the demonstration sky has always turned.
constexpr double DEMONSTRATION_SPEED = 3600.0 / astro::SIDEREAL_RATE_ARCSEC_PER_SECOND;
// Has to stay in a form astro::parseUtc accepts, since demonstrationSky uses the parsed result
// without testing it.
constexpr const char* DEMONSTRATION_TIME = "2026-12-15T21:00:00Z";
constexpr double DEMONSTRATION_SCALE = 60;
// The star table reaches 17.5 degrees from each pole: enough for an 800 x 600 picture at this scale.
constexpr double LARGEST_SCALE = 60;
// Far beyond any picture, yet small enough that every later sum stays exact.
constexpr double LARGEST_PIXEL_OFFSET = 100000;
// The help text of the speed key spells this limit out again, so the two have to change together.
// The same holds for the hot pixel limit below.
constexpr double LARGEST_SPEED = 100000;
constexpr int MOST_HOT_PIXELS = 100000;
// About 115 days of stream. It bounds the start of shifts and mount turns and both ends of a
// cloud; negative seconds are refused along with later ones.
constexpr double LATEST_SECOND = 1e7;
// A steady mount creeps by arcseconds a minute; this is a mount falling over.
constexpr double LARGEST_CREEP = 1000;
// At the scales the sky allows, more would be a star on every few pixels.
constexpr double MOST_FILL = 100;
// Beyond a third the lens would fold the picture's corners back on themselves (dr'/dr = 1 + 3 K r^2).
constexpr double LARGEST_DISTORTION = 0.25;
// The tile's noise must stay inside a channel with the sky beneath it (see sky.cpp).
constexpr double LARGEST_NOISE = 20;

// Runs of blanks, tabs and newlines count as one separator, so no empty word comes out and an
// empty text gives an empty list. The words are views into the caller's text, which must outlive
// them.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> found;
    size_t at = 0;
    while (at < text.size()) {
        size_t start = text.find_first_not_of(" \t\n", at);
        if (start == std::string_view::npos)
            break;
        // For the last word find_first_of gives npos, the largest size_t, which min brings down to
        // the end of the text.
        size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
        found.push_back(text.substr(start, end - start));
        at = end;
    }
    return found;
}

// Unlike words(), this keeps empty parts: "a;;b" gives three and an empty text gives one. A
// trailing separator therefore hands an empty part to the number parsers, which refuse it, so
// "5-9;" is not a valid cloud list.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::optional<double> finiteNumber(std::string_view text)
{
    // from_chars takes a minus sign but not a leading plus, so the plus is dropped first.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end pointer must reach the end of the text, or "12px" would pass as 12. from_chars also
    // reads "inf" and "nan", which isfinite turns away before any range check sees them.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Both bounds are allowed values. A key that must exclude one, as scale does with 0, tests for it
// separately.
std::optional<double> numberWithin(std::string_view text, double low, double high)
{
    auto value = finiteNumber(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

// Stricter than the floating-point reader: "+5" is refused, and so is "1.0", because parsing stops
// at the point. A number too large for Integer comes back as an error rather than wrapped, and a
// minus sign is an error for an unsigned type.
template <typename Integer>
std::optional<Integer> integerWithin(std::string_view text, Integer low, Integer high)
{
    Integer value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// Needs exactly one comma: "3,4" gives (3, 4), while "3", "3,4,5" and "3," are refused.
std::optional<SkyPoint> pairWithin(std::string_view text, double lowX, double highX, double lowY, double highY)
{
    auto parts = split(text, ',');
    if (parts.size() != 2)
        return std::nullopt;
    auto x = numberWithin(parts[0], lowX, highX);
    auto y = numberWithin(parts[1], lowY, highY);
    if (!x || !y)
        return std::nullopt;
    return SkyPoint{*x, *y};
}

// "10:5,-3;20:0,8" gives a slide of (5, -3) from second 10 and one of (0, 8) from second 20. The
// entries keep the order given and may overlap, since SkyGeometry::pole adds up their
// contributions. One bad entry refuses the whole list.
std::optional<std::vector<SkyShift>> shiftsFrom(std::string_view text)
{
    std::vector<SkyShift> shifts;
    for (std::string_view turn : split(text, ';')) {
        size_t colon = turn.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        auto start = numberWithin(turn.substr(0, colon), 0, LATEST_SECOND);
        auto slide = pairWithin(turn.substr(colon + 1), -LARGEST_PIXEL_OFFSET, LARGEST_PIXEL_OFFSET,
                                -LARGEST_PIXEL_OFFSET, LARGEST_PIXEL_OFFSET);
        if (!start || !slide)
            return std::nullopt;
        shifts.push_back({*start, slide->x, slide->y});
    }
    return shifts;
}

// "5:30" starts at second 5 and turns by 30 degrees, which SkyGeometry spreads over 30 / 15 = 2 s.
// Entries are neither sorted nor checked for overlap; their degrees add up.
std::optional<std::vector<SkyRaTurn>> raTurnsFrom(std::string_view text)
{
    std::vector<SkyRaTurn> turns;
    for (std::string_view turn : split(text, ';')) {
        size_t colon = turn.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        auto start = numberWithin(turn.substr(0, colon), 0, LATEST_SECOND);
        auto degrees = numberWithin(turn.substr(colon + 1), -180, 180);
        if (!start || !degrees)
            return std::nullopt;
        turns.push_back({*start, *degrees});
    }
    return turns;
}

std::optional<std::vector<SkyCloud>> cloudsFrom(std::string_view text)
{
    std::vector<SkyCloud> clouds;
    for (std::string_view cloud : split(text, ';')) {
        // The dash is the separator here, so a minus sign or a negative exponent makes a third
        // part and the cloud is refused.
        auto ends = split(cloud, '-');
        if (ends.size() != 2)
            return std::nullopt;
        auto start = numberWithin(ends[0], 0, LATEST_SECOND);
        auto end = numberWithin(ends[1], 0, LATEST_SECOND);
        // A cloud of no length is refused too, so endSeconds is strictly greater than startSeconds
        // in what this returns.
        if (!start || !end || *end <= *start)
            return std::nullopt;
        clouds.push_back({*start, *end});
    }
    return clouds;
}

// Each key sets its part of the config from its value, or says what a good value looks like.
struct Key {
    // Completes the sentence "<name> must be ..." in the refusal, so it is worded as a noun phrase
    // without a full stop.
    const char* expected;
    // Returns false when the value is refused. The config may already have been touched by then,
    // which does no harm because readSkyConfig discards it.
    std::function<bool(std::string_view, SkyConfig&)> apply;
};

// On an empty value the field keeps what it held. The keys whose field is itself an optional
// assign it directly instead.
template <typename T>
bool store(std::optional<T> value, T& into)
{
    if (value)
        into = *value;
    return bool(value);
}

// Built once, on the first call. The names are views of string literals, so they stay valid as
// long as the table does.
const std::map<std::string_view, Key>& keys()
{
    static const std::map<std::string_view, Key> table = {
        {"pole", {"X,Y in pixels",
                  [](std::string_view v, SkyConfig& c) {
                      c.pole = pairWithin(v, -LARGEST_PIXEL_OFFSET, LARGEST_PIXEL_OFFSET, -LARGEST_PIXEL_OFFSET,
                                          LARGEST_PIXEL_OFFSET);
                      return c.pole.has_value();
                  }}},
        {"speed", {"a number from 0 to 100000",
                   [](std::string_view v, SkyConfig& c) { return store(numberWithin(v, 0, LARGEST_SPEED), c.speed); }}},
        {"seed", {"a whole number from 0 to 18446744073709551615",
                  [](std::string_view v, SkyConfig& c) {
                      // The type is named because 0 and UINT64_MAX would otherwise deduce two
                      // different Integer types.
                      return store(integerWithin<uint64_t>(v, 0, UINT64_MAX), c.seed);
                  }}},
        {"scale", {"arcseconds per pixel, more than 0 and at most 60",
                   [](std::string_view v, SkyConfig& c) {
                       auto scale = numberWithin(v, 0, LARGEST_SCALE);
                       // numberWithin lets 0 through, but SkyGeometry divides by the scale to get
                       // its pixels per radian.
                       return scale && *scale > 0 && store(scale, c.scaleArcsecPerPixel);
                   }}},
        {"mirror", {"0 or 1",
                    [](std::string_view v, SkyConfig& c) {
                        auto flag = integerWithin(v, 0, 1);
                        // An empty flag compares unequal to 1, so this line needs no check before
                        // the return reports the refusal.
                        c.mirror = flag == 1;
                        return flag.has_value();
                    }}},
        {"zenith", {"degrees from -360 to 360",
                    [](std::string_view v, SkyConfig& c) { return store(numberWithin(v, -360, 360), c.zenithDegrees); }}},
        {"site", {"LAT,LON in degrees, latitude -90 to 90, longitude -180 to 180",
                  [](std::string_view v, SkyConfig& c) {
                      auto site = astro::parseSiteArgument(v);
                      if (site) {
                          c.latitudeDegrees = site->latitudeDegrees;
                          c.longitudeDegrees = site->longitudeDegrees;
                      }
                      return site.has_value();
                  }}},
        {"time", {"YYYY-MM-DDTHH:MM:SSZ (UTC, years 1972 to 2199)",
                  [](std::string_view v, SkyConfig& c) {
                      auto time = astro::parseUtc(v);
                      if (time)
                          c.frame0UnixSeconds = time->unixSeconds;
                      return time.has_value();
                  }}},
        {"shift", {"T:DX,DY[;T:DX,DY...] (seconds, pixels)",
                   [](std::string_view v, SkyConfig& c) { return store(shiftsFrom(v), c.shifts); }}},
        {"hot", {"a whole number of pixels from 0 to 100000",
                 [](std::string_view v, SkyConfig& c) { return store(integerWithin(v, 0, MOST_HOT_PIXELS), c.hotPixels); }}},
        {"refraction", {"0 or 1",
                        [](std::string_view v, SkyConfig& c) {
                            auto flag = integerWithin(v, 0, 1);
                            c.refraction = flag == 1;
                            return flag.has_value();
                        }}},
        {"pressure", {"hectopascals from 0 to 1200",
                      [](std::string_view v, SkyConfig& c) { return store(numberWithin(v, 0, 1200), c.pressureHpa); }}},
        {"temp", {"degrees Celsius from -60 to 60",
                  [](std::string_view v, SkyConfig& c) { return store(numberWithin(v, -60, 60), c.temperatureCelsius); }}},
        {"axis", {"X,Y in pixels",
                  [](std::string_view v, SkyConfig& c) {
                      c.axis = pairWithin(v, -LARGEST_PIXEL_OFFSET, LARGEST_PIXEL_OFFSET, -LARGEST_PIXEL_OFFSET,
                                          LARGEST_PIXEL_OFFSET);
                      return c.axis.has_value();
                  }}},
        {"raturn", {"T:DEG[;T:DEG...] (seconds, degrees from -180 to 180)",
                    [](std::string_view v, SkyConfig& c) { return store(raTurnsFrom(v), c.raTurns); }}},
        {"creep", {"DX,DY in pixels a minute, each from -1000 to 1000",
                   [](std::string_view v, SkyConfig& c) {
                       return store(pairWithin(v, -LARGEST_CREEP, LARGEST_CREEP, -LARGEST_CREEP, LARGEST_CREEP),
                                    c.creepPixelsPerMinute);
                   }}},
        {"seeing", {"pixels RMS from 0 to 10",
                    [](std::string_view v, SkyConfig& c) { return store(numberWithin(v, 0, 10), c.seeingPixels); }}},
        {"noise", {"grey levels RMS from 0 to 20",
                   [](std::string_view v, SkyConfig& c) {
                       // Being an optional, the field tells noise=0, which asks for a level of
                       // zero, from an absent key, which leaves the sensor's own noise.
                       c.noiseLevels = numberWithin(v, 0, LARGEST_NOISE);
                       return c.noiseLevels.has_value();
                   }}},
        {"limit", {"a magnitude from -2 to 20",
                   [](std::string_view v, SkyConfig& c) {
                       c.limitMagnitude = numberWithin(v, -2, 20);
                       return c.limitMagnitude.has_value();
                   }}},
        {"fill", {"stars per square degree from 0 to 100",
                  [](std::string_view v, SkyConfig& c) { return store(numberWithin(v, 0, MOST_FILL), c.fillPerSquareDegree); }}},
        {"jpeg", {"a quality from 1 to 100",
                  [](std::string_view v, SkyConfig& c) { return store(integerWithin(v, 1, 100), c.jpegQuality); }}},
        {"fps", {"frames a second from 1 to 60",
                 [](std::string_view v, SkyConfig& c) { return store(numberWithin(v, 1, 60), c.framesPerSecond); }}},
        {"distortion", {"K from -0.25 to 0.25",
                        [](std::string_view v, SkyConfig& c) {
                            return store(numberWithin(v, -LARGEST_DISTORTION, LARGEST_DISTORTION), c.distortion);
                        }}},
        {"clouds", {"T1-T2[;T1-T2...] (seconds, T2 after T1)",
                    [](std::string_view v, SkyConfig& c) { return store(cloudsFrom(v), c.clouds); }}},
    };
    return table;
}

SkyConfigReading refused(std::string reason)
{
    return {std::nullopt, std::move(reason)};
}

// In the order a reader meets them in the documentation.
std::string knownKeys()
{
    // Written by hand because the map would list the names alphabetically. A key added to the
    // table has to be added here as well, or the message for an unknown key leaves it out.
    return "pole speed seed scale mirror zenith site time shift hot refraction pressure temp axis raturn creep "
           "seeing noise limit fill jpeg fps distortion clouds";
}

std::string quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

}  // namespace

// Starts from the keyed defaults and replaces only the scale and the moment, so a change to the
// speed or site in defaultSkyWithKeys alters the demonstration sky too.
SkyConfig demonstrationSky()
{
    SkyConfig config = defaultSkyWithKeys();
    config.scaleArcsecPerPixel = DEMONSTRATION_SCALE;
    config.frame0UnixSeconds = astro::parseUtc(DEMONSTRATION_TIME)->unixSeconds;
    return config;
}

// frame0UnixSeconds stays empty, which makes SkyGeometry fall back on the moment the device was
// opened. The speed comes to roughly 239 times the sidereal rate.
SkyConfig defaultSkyWithKeys()
{
    SkyConfig config;
    config.speed = DEMONSTRATION_SPEED;
    config.scaleArcsecPerPixel = 30;
    config.latitudeDegrees = 52.0;
    config.longitudeDegrees = 0.0;
    return config;
}

// Compares the whole first word, so "skyline" does not match. Bad keys after "sky" still give
// true; readSkyConfig is what reports them.
bool choosesTheSky(std::string_view cameraVariable)
{
    auto found = words(cameraVariable);
    return !found.empty() && found.front() == "sky";
}

SkyConfigReading readSkyConfig(std::string_view cameraVariable)
{
    auto found = words(cameraVariable);
    if (found.empty() || found.front() != "sky")
        return refused("the value does not start with the word sky");
    if (found.size() == 1)
        return {demonstrationSky(), {}};

    // One key is enough to leave the demonstration sky: "sky seed=5" is drawn at 30 arcsec per
    // pixel, not 60, and from the opening moment.
    SkyConfig config = defaultSkyWithKeys();
    std::vector<std::string_view> seen;
    for (size_t i = 1; i < found.size(); ++i) {
        std::string_view word = found[i];
        // Only the first equals sign separates. Any later one stays in the value, and "=5" has an
        // empty name, which fails as an unknown key.
        size_t equals = word.find('=');
        if (equals == std::string_view::npos)
            return refused(quoted(word) + " is not key=value");
        std::string_view name = word.substr(0, equals);
        std::string_view value = word.substr(equals + 1);
        auto key = keys().find(name);
        if (key == keys().end())
            return refused("unknown key " + quoted(name) + " (known: " + knownKeys() + ")");
        // A repeat is refused even when both values agree, so neither the first nor the last
        // silently wins.
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            return refused("key " + quoted(name) + " is given twice");
        seen.push_back(name);
        if (!key->second.apply(value, config))
            return refused(quoted(word) + " is refused: " + std::string(name) + " must be " + key->second.expected);
    }
    return {config, {}};
}

std::string formatUtcText(double unixSeconds)
{
    // floor rather than truncation keeps the fraction from 0 up to 1 before 1970 too: -0.25
    // becomes second -1 and 750 ms.
    double whole = std::floor(unixSeconds);
    int millis = int(std::lround((unixSeconds - whole) * 1000));
    // Rounding can reach a full second: 59.9996 gives 999.6, which rounds to 1000. Without the
    // carry it would print as 59.1000; with it, the next minute starts at 00.000.
    if (millis == 1000) {
        whole += 1;
        millis = 0;
    }
    time_t seconds = time_t(whole);
    std::tm calendar{};
    // Fills the caller's own struct, where plain gmtime would return shared storage that another
    // thread could overwrite.
    gmtime_r(&seconds, &calendar);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", calendar.tm_year + 1900,
                  calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec, millis);
    return text;
}

}  // namespace kelvane
