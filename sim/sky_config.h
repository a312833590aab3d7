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

// A knob turn: from startSeconds (of the stream) the whole sky, its pole too, slides by (dx, dy)
// pixels, evenly over one second.
struct SkyShift {
    double startSeconds;
    double dx;
    double dy;
};

// The mount turned in right ascension from startSeconds (of the stream): the picture's content
// turns about the axis by degrees, counter-clockwise for a positive number, evenly over
// max(1, |degrees| / 15) s.
struct SkyRaTurn {
    double startSeconds;
    double degrees;
};

// A cloud passing between two seconds of the stream.
struct SkyCloud {
    double startSeconds;
    double endSeconds;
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

    // What a real night adds; each default leaves the picture as the keys above give it.
    bool refraction = false;
    double pressureHpa = 1010;
    double temperatureCelsius = 10;
    std::optional<SkyPoint> axis;  // none: the picture's centre
    std::vector<SkyRaTurn> raTurns;
    SkyPoint creepPixelsPerMinute = {0, 0};
    double seeingPixels = 0;             // RMS of a star image's move, frame to frame
    std::optional<double> noiseLevels;   // read noise RMS in grey levels; none: the sensor's own
    std::optional<double> limitMagnitude;  // none: every star of the table
    double fillPerSquareDegree = 0;
    int jpegQuality = 0;  // 0: frames are not compressed
    double framesPerSecond = 30;
    double distortion = 0;  // K of r' = r (1 + K r^2), r in half-diagonals
    std::vector<SkyCloud> clouds;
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
