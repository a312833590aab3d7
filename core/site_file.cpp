/*
 * Loads and saves a site record as a small text file, with a size-capped read feeding the astro
 * parser and a formatted record going out through replaceFile.
 */
#include "site_file.h"

#include <string>

#include "small_file.h"

namespace kelvane {

namespace {

// Two numbers and a few spaces; anything longer is no site file.
constexpr size_t MAX_SITE_FILE_BYTES = 1024;

}  // namespace

SiteFileReading readSiteFileExplained(const char* path)
{
    const SmallFileReading file = readSmallFile(path, MAX_SITE_FILE_BYTES, "a site");
    // Parsing is skipped here, and the read's own problem text, if any, is passed on.
    if (!file.exists || !file.problem.empty())
        return {std::nullopt, file.problem};
    astro::SiteFileParse parse = astro::parseSiteFileContents(file.bytes);
    return {parse.contents, std::move(parse.problem)};
}

std::optional<astro::Site> readSiteFile(const char* path)
{
    const SiteFileReading reading = readSiteFileExplained(path);
    // The reason is dropped: a missing file and an unreadable one look alike to this caller.
    if (!reading.contents)
        return std::nullopt;
    return reading.contents->site;
}

bool writeSiteFile(const astro::Site& site, const char* path, bool useGps, std::string* failureReason)
{
    return replaceFile(path, astro::formatSiteFile(site, useGps), failureReason);
}

}  // namespace kelvane
