#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::astro {

// An observer's place on the Earth in degrees: latitude north positive, longitude east positive.
struct Site {
    double latitudeDegrees = 0.0;
    double longitudeDegrees = 0.0;
    friend bool operator==(const Site&, const Site&) = default;
};

// The latitude's sign picks the pole; the equator itself counts as north.
inline bool isNorthern(const Site& site) { return site.latitudeDegrees >= 0.0; }

// A value as a person types it: decimal degrees with an optional sign ("52.1", "-33.87", "+4.3"),
// or with a hemisphere letter after it in place of the sign ("52.1N", "33.87 S"; N and S for a
// latitude, E and W for a longitude). Spaces around it are allowed. Empty when it is not a number
// of that form or is out of range (latitude -90..90, longitude -180..180).
std::optional<double> parseLatitudeDegrees(std::string_view text);
std::optional<double> parseLongitudeDegrees(std::string_view text);

// "LAT,LON" as a command line gives it.
std::optional<Site> parseSiteArgument(std::string_view text);

// What a site file holds: the site, and whether a GPS receiver's fix may take its place.
struct SiteFileContents {
    Site site;
    bool useGps = true;
};

// The line that keeps a GPS fix from replacing the typed site. A file without it lets GPS in, as
// every site file did before the choice existed.
inline constexpr std::string_view SITE_FILE_NO_GPS_LINE = "gps off";

// The site file's contents, or why the bytes are not a site file, in words for the person who
// wrote it ("line 1 ('52,1') is not a latitude: ...").
struct SiteFileParse {
    std::optional<SiteFileContents> contents;
    std::string problem;
};

// The site file's bytes: the latitude on the first line, the longitude on the second, then
// optionally SITE_FILE_NO_GPS_LINE; blank lines after them are allowed, anything else is not.
SiteFileParse parseSiteFileContents(std::string_view fileBytes);
std::optional<Site> parseSiteFile(std::string_view fileBytes);
// What writing the site gives: parseSiteFile reads it back exactly. With GPS allowed, the two lines
// alone, byte for byte as they have always been.
std::string formatSiteFile(const Site& site, bool useGps = true);

}  // namespace kelvane::astro
