#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvane {

// "kelvane-20261215-210307.png" for the local time of when (short enough to show whole in the
// panel, and sorted by time); a second picture in the same second gets "-2" before the extension, a
// third "-3", and so on (copy counts from 2).
std::string savedPictureName(std::chrono::system_clock::time_point when, int copy = 1);

// Saves the picture (8-bit red, green, blue, top row first, rows rowBytes apart) as a new PNG in the
// working folder, named by when, never over an existing file. The name it got, or nothing when it
// could not be written (then no part of it is left behind).
std::optional<std::string> savePicture(const uint8_t* rgb, int width, int height, size_t rowBytes,
                                       std::chrono::system_clock::time_point when);

}  // namespace kelvane
