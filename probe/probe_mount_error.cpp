/*
 * Turns a mount axis and a solved frame into the probe's lines on the mount's error. The axis
 * given as text wins over the one in the axis file. Printing then sets that axis against the
 * caller's true pole and takes the scale, the directions and the air's lift from the plate
 * solution.
 */
#include "probe_mount_error.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mount_error.h"

std::optional<kelvane::astro::PointPx> parseAxisArgument(const char* text)
{
    char* end = nullptr;
    const double x = std::strtod(text, &end);
    // strtod leaves end at text when it read no number. The comma must follow the number directly,
    // so "412.5 ,300" is refused.
    if (end == text || *end != ',')
        return std::nullopt;
    const char* second = end + 1;
    const double y = std::strtod(second, &end);
    // The second number must run to the end of the text. strtod also reads "inf" and "nan", which
    // isfinite turns away.
    if (end == second || *end != '\0' || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return kelvane::astro::PointPx{x, y};
}

std::optional<kelvane::MeasuredAxis> knownAxis(const std::optional<kelvane::astro::PointPx>& given)
{
    // A given axis counts as exact and as measured now; the file is not read at all.
    if (given)
        return kelvane::MeasuredAxis{*given, 0, kelvane::astro::currentUtc()};
    const kelvane::AxisFileReading reading = kelvane::readAxisFile();
    if (!reading.problem.empty())
        std::fprintf(stderr, "kelvane-probe: %s not used: %s\n", kelvane::AXIS_FILE, reading.problem.c_str());
    return reading.axis;
}

void printMountError(const kelvane::MeasuredAxis& axis, const kelvane::astro::PlateSolution& solved,
                     kelvane::astro::PointPx truePole, double poleSigmaPx)
{
    // Only the offset between the solution's two poles is used, so it fits a truePole found
    // another way. Poles solved at (400, 300) true and (402, 290) refracted give a lift of (2,
    // -10), and a truePole of (410, 305) is then paired with (412, 295).
    const kelvane::astro::PointPx lift{solved.refractedPole.xPx - solved.truePole.xPx,
                                       solved.refractedPole.yPx - solved.truePole.yPx};
    const kelvane::astro::MountError error = kelvane::astro::mountError(
        {truePole, {truePole.xPx + lift.xPx, truePole.yPx + lift.yPx}, axis.axis, solved.scaleArcsecPerPx,
         solved.zenithDegrees, solved.eastDegrees, axis.sigmaPx, poleSigmaPx});
    kelvane::astro::MountErrorLines lines;
    kelvane::astro::describeMountError(error, lines);
    std::printf("axis_x: %.3f\naxis_y: %.3f\nalt_error_arcmin: %.3f\naz_error_arcmin: %.3f\n"
                "total_error_arcmin: %.3f\nerror_sigma_arcmin: %.3f\naligned: %d\nrefraction_arcmin: %.3f\n"
                "%s\n%s\n%s\n",
                axis.axis.xPx, axis.axis.yPx, error.altitudeArcmin, error.azimuthArcmin, error.totalArcmin,
                error.sigmaArcmin, int(error.aligned), error.refractionLiftArcmin,
                lines.altitude, lines.azimuth, lines.total);
}
