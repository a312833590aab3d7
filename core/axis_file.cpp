/*
 * Converts a measured axis to four lines of text and back, and wraps that in reading and replacing
 * a file. Parsing is strict and stops at the first fault, which it describes by line number for
 * the user. Writing keeps three decimals, so an axis read back may differ from the one written by
 * up to half a thousandth of a pixel.
 */
#include "axis_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "small_file.h"

namespace kelvane {

namespace {

// Four short lines; anything longer is no axis file.
constexpr size_t MAX_AXIS_FILE_BYTES = 1024;
// An axis this far outside any picture is no measurement of one.
constexpr double FARTHEST_AXIS_PX = 100000;

// The whole text must be a number, so "12px" is refused, as is a space after the digits. strtod
// also accepts "inf" and "nan", which the check for a finite value turns away.
std::optional<double> parseNumber(const std::string& text, double lowest, double highest)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value) || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// A line break at the end adds no empty line: "1\n2\n" gives two lines. Blank lines elsewhere are
// kept, so that the numbers in the messages match the file.
std::vector<std::string> linesOf(std::string_view bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string line(bytes.substr(start, end - start));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

AxisFileReading parseAxisFile(std::string_view fileBytes)
{
    const std::vector<std::string> lines = linesOf(fileBytes);
    const auto refused = [](std::string problem) { return AxisFileReading{std::nullopt, std::move(problem)}; };
    if (lines.size() < 4)
        return refused("it holds " + std::to_string(lines.size()) + " lines, not x, y, its error and the time");
    for (size_t extra = 4; extra < lines.size(); ++extra)
        if (lines[extra].find_first_not_of(" \t") != std::string::npos)
            return refused("line " + std::to_string(extra + 1) + " is more than an axis file holds");
    const char* names[] = {"x", "y", "an error in pixels"};
    double values[3] = {};
    for (int i = 0; i < 3; ++i) {
        // The third number is an error and cannot be negative, so its lower limit is 0.
        const std::optional<double> value =
            parseNumber(lines[size_t(i)], i == 2 ? 0 : -FARTHEST_AXIS_PX, FARTHEST_AXIS_PX);
        if (!value)
            return refused("line " + std::to_string(i + 1) + " ('" + lines[size_t(i)] + "') is not " + names[i]);
        values[i] = *value;
    }
    const std::optional<astro::UtcTime> time = astro::parseUtc(lines[3]);
    if (!time)
        return refused("line 4 ('" + lines[3] + "') is not a time YYYY-MM-DDTHH:MM:SSZ");
    return {MeasuredAxis{{values[0], values[1]}, values[2], *time}, {}};
}

std::string formatAxisFile(const MeasuredAxis& axis)
{
    char text[128];
    // Within the limits the parser accepts, a number takes at most 11 characters, as in
    // -100000.000, so three of them fit with room to spare.
    std::snprintf(text, sizeof text, "%.3f\n%.3f\n%.3f\n", axis.axis.xPx, axis.axis.yPx, axis.sigmaPx);
    return text + astro::formatUtc(axis.measured) + "\n";
}

AxisFileReading readAxisFile(const char* path)
{
    const SmallFileReading file = readSmallFile(path, MAX_AXIS_FILE_BYTES, "an axis");
    if (!file.exists || !file.problem.empty())
        return {std::nullopt, file.problem};
    return parseAxisFile(file.bytes);
}

bool writeAxisFile(const MeasuredAxis& axis, const char* path, std::string* failureReason)
{
    return replaceFile(path, formatAxisFile(axis), failureReason);
}

}  // namespace kelvane
