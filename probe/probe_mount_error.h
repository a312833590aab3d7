#pragma once

// The mount's error, for the probe's answers that place the pole, when the axis is known.
#include <optional>
#include <string>

#include "axis_file.h"
#include "plate_solver.h"

// "X,Y" as --axis gives it.
std::optional<kelvane::astro::PointPx> parseAxisArgument(const char* text);

// The axis given on the command line, else the one in Axis.cfg in the working folder, else none (a
// file that holds no axis is told on standard error).
std::optional<kelvane::MeasuredAxis> knownAxis(const std::optional<kelvane::astro::PointPx>& given);

// alt_error_arcmin (positive: raise), az_error_arcmin (positive: east), total and the words.
// truePole: where this answer puts it; the solve gives the scale, the directions and the air's lift.
void printMountError(const kelvane::MeasuredAxis& axis, const kelvane::astro::PlateSolution& solved,
                     kelvane::astro::PointPx truePole, double poleSigmaPx);
