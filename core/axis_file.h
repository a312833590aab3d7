#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "star_matching.h"
#include "utc_time.h"

namespace kelvane {

// Where the mount's axis points on the picture, as last measured, beside Default.cfg.
inline constexpr const char* AXIS_FILE = "Axis.cfg";

struct MeasuredAxis {
    astro::PointPx axis;
    double sigmaPx = 0;
    astro::UtcTime measured;
};

struct AxisFileReading {
    std::optional<MeasuredAxis> axis;
    std::string problem;  // when there is a file but no axis in it: why not
};

// One value a line: x and y in pixels, the standard error in pixels, the UTC it was measured
// (YYYY-MM-DDTHH:MM:SSZ); blank lines after them are allowed, anything else is not.
AxisFileReading parseAxisFile(std::string_view fileBytes);
std::string formatAxisFile(const MeasuredAxis& axis);

// Both empty when there is no file: no axis measured yet.
AxisFileReading readAxisFile(const char* path = AXIS_FILE);
bool writeAxisFile(const MeasuredAxis& axis, const char* path = AXIS_FILE, std::string* failureReason = nullptr);

}  // namespace kelvane
