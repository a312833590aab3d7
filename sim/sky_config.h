#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct SkyPoint {
    double x;
    double y;
};

// A knob turn: from startSeconds (in frames of 1/30 s) the whole sky, its pole too, slides by
// (dx, dy) pixels, evenly over one second.
struct SkyShift {
    double startSeconds;
    double dx;
    double dy;
};

// What KELVANE_CAMERA="sky key=value ..." asks of the simulated sky.
struct SkyConfig {
    std::optional<SkyPoint> pole;  // none: skyPole() of the picture's size
    double speed = 0;              // times the sidereal rate
    uint64_t seed = 0;
    double scaleArcsecPerPixel = 0;
    bool mirror = false;
    double zenithDegrees = 0;  // clockwise from straight up
    double latitudeDegrees = 0;
    double longitudeDegrees = 0;            // east positive
    std::optional<double> frame0UnixSeconds;  // UTC; none: when the device opens
    std::vector<SkyShift> shifts;
    int hotPixels = 0;
};

// Plain "sky": the demonstration sky every test and screenshot has always seen, the same in every
// run. It shows one fixed December night a degree a second, and at 60 arcsec per pixel, so that the
// pole star sits as near the pole on the picture as it always has.
SkyConfig demonstrationSky();
// The defaults once any key is given: the real sky of the moment the device opens, at 30 arcsec
// per pixel, still turning a degree a second unless speed says otherwise.
SkyConfig defaultSkyWithKeys();

struct SkyConfigReading {
    std::optional<SkyConfig> config;
    std::string reason;  // one line, when config is empty
};

// Whether the variable's value chooses the simulated sky: its first word is "sky".
bool choosesTheSky(std::string_view cameraVariable);
// The variable's whole value, "sky" and its words.
SkyConfigReading readSkyConfig(std::string_view cameraVariable);

// A UTC moment (seconds since 1970, every day 86,400 s) to the millisecond, as a frame's time
// needs: "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string formatUtcText(double unixSeconds);

}  // namespace kelvane
