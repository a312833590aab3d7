/*
 * Turns typed or stored text into a checked latitude and longitude, and a site back into file
 * text. Both coordinates go through parseDegrees, which trims, settles the sign, checks the digits
 * and only then converts, so the command line and the site file accept the same spellings. Input
 * that doesn't fit gives an empty optional, and the file parser adds a sentence naming the first
 * problem it meets. What formatSiteFile writes has to stay within what parseSiteFileContents
 * reads, so change the two together.
 */
#include "site.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace kelvane::astro {

namespace {

// The carriage return is here so that lines ending in "\r\n", which are split at "\n" alone, still
// parse.
constexpr std::string_view SPACES = " \t\r";

// Returns a view into the caller's text, not a copy. "  52.1\r" has its first kept character at 2
// and its last at 5, so 5 - 2 + 1 = 4 characters remain.
std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(SPACES);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(SPACES) - first + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one decimal point and at least one digit; no exponent, no "inf" or "nan",
// which std::from_chars alone would take.
bool isPlainDecimal(std::string_view text)
{
    bool seenDigit = false;
    bool seenPoint = false;
    for (const char c : text) {
        if (isDigit(c))
            seenDigit = true;
        else if (c == '.' && !seenPoint)
            seenPoint = true;
        else
            return false;
    }
    // Refuses "" and ".", which get through the loop without a digit; ".5" and "5." pass.
    return seenDigit;
}

// positive and negative: the hemisphere letters that give the value its sign, upper case.
std::optional<double> parseDegrees(std::string_view text, double limit, char positive, char negative)
{
    text = trimmed(text);
    double sign = 1.0;
    bool signGiven = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? -1.0 : 1.0;
        signGiven = true;
        text.remove_prefix(1);
    }
    if (!text.empty()) {
        // Clearing bit 0x20 turns 's' (0x73) into 'S' (0x53). A digit or a point becomes a control
        // character, so it can't be mistaken for a hemisphere letter.
        const char last = static_cast<char>(text.back() & ~0x20);  // upper case for ASCII letters
        if (last == positive || last == negative) {
            // A sign and a letter together are refused, even where they agree: "-33.87S" could
            // otherwise be read as south or as south negated.
            if (signGiven)
                return std::nullopt;
            sign = last == negative ? -1.0 : 1.0;
            text = trimmed(text.substr(0, text.size() - 1));
        }
    }
    if (!isPlainDecimal(text))
        return std::nullopt;
    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The magnitude is compared before the sign is applied, so one limit serves both directions:
    // 90 itself passes, 90.1 fails with either sign.
    if (error != std::errc{} || end != text.data() + text.size() || magnitude > limit)
        return std::nullopt;
    return sign * magnitude;
}

// A final "\n" adds no empty line: "52.1\n4.3\n" gives two entries, and empty text gives none. The
// views point into text, which must outlive them.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return result;
}

}  // namespace

std::optional<double> parseLatitudeDegrees(std::string_view text) { return parseDegrees(text, 90.0, 'N', 'S'); }

std::optional<double> parseLongitudeDegrees(std::string_view text)
{
    return parseDegrees(text, 180.0, 'E', 'W');
}

std::optional<Site> parseSiteArgument(std::string_view text)
{
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::optional<double> latitude = parseLatitudeDegrees(text.substr(0, comma));
    // A second comma stays in the longitude's part and makes it fail there, so "52.1,4.3,7" is
    // refused.
    const std::optional<double> longitude = parseLongitudeDegrees(text.substr(comma + 1));
    if (!latitude || !longitude)
        return std::nullopt;
    return Site{*latitude, *longitude};
}

namespace {

// Keeps a message short whatever the file holds: a trimmed line of 20 characters shows its first
// 16 and then "...".
std::string quoted(std::string_view line)
{
    constexpr size_t SHOWN = 16;
    const std::string_view shown = trimmed(line);
    return "('" + std::string(shown.substr(0, SHOWN)) + (shown.size() > SHOWN ? "...'" : "'") + ")";
}

SiteFileParse refused(std::string problem) { return {std::nullopt, std::move(problem)}; }

}  // namespace

SiteFileParse parseSiteFileContents(std::string_view fileBytes)
{
    // An editor's "UTF-8 with BOM" puts three bytes before the first digit that nobody sees.
    if (fileBytes.substr(0, 3) == "\xEF\xBB\xBF")
        return refused("it starts with a byte-order mark: save it as plain text");
    const std::vector<std::string_view> fileLines = lines(fileBytes);
    // Must come before fileLines[0] is read, since a file of no bytes has no lines at all.
    if (fileBytes.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return refused("it is empty");
    const std::optional<double> latitude = parseLatitudeDegrees(fileLines[0]);
    if (!latitude)
        return refused("line 1 " + quoted(fileLines[0]) + " is not a latitude (-90 to 90, like 52.1)");
    if (fileLines.size() < 2)
        return refused("it has no second line with the longitude");
    const std::optional<double> longitude = parseLongitudeDegrees(fileLines[1]);
    if (!longitude)
        return refused("line 2 " + quoted(fileLines[1]) + " is not a longitude (-180 to 180, like 4.3)");
    SiteFileContents contents{{*latitude, *longitude}, true};
    size_t next = 2;
    // The choice is recognised only as the third line, straight after the longitude; below a blank
    // line it is refused as extra text by the loop that follows.
    if (next < fileLines.size() && trimmed(fileLines[next]) == SITE_FILE_NO_GPS_LINE) {
        contents.useGps = false;
        ++next;
    }
    for (size_t i = next; i < fileLines.size(); ++i)
        if (!trimmed(fileLines[i]).empty())
            return refused("line " + std::to_string(i + 1) + " " + quoted(fileLines[i]) + " is more than a site");
    return {contents, ""};
}

// Drops both the reason for a refusal and the GPS choice; a caller that needs either calls
// parseSiteFileContents.
std::optional<Site> parseSiteFile(std::string_view fileBytes)
{
    const SiteFileParse parse = parseSiteFileContents(fileBytes);
    if (!parse.contents)
        return std::nullopt;
    return parse.contents->site;
}

std::string formatSiteFile(const Site& site, bool useGps)
{
    // Shortest text that reads back as the same double: what the person typed, in the usual case.
    char latitude[32];
    char longitude[32];
    // Fixed notation matters because isPlainDecimal refuses an exponent. A site of 52.1 and 4.3
    // becomes "52.1\n4.3\n".
    const auto latitudeEnd = std::to_chars(latitude, latitude + sizeof latitude, site.latitudeDegrees,
                                             std::chars_format::fixed).ptr;
    const auto longitudeEnd = std::to_chars(longitude, longitude + sizeof longitude, site.longitudeDegrees,
                                              std::chars_format::fixed).ptr;
    std::string text = std::string(latitude, latitudeEnd) + "\n" + std::string(longitude, longitudeEnd) + "\n";
    if (!useGps)
        text += std::string(SITE_FILE_NO_GPS_LINE) + "\n";
    return text;
}

}  // namespace kelvane::astro
