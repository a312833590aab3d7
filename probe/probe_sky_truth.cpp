#include "probe_sky_truth.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "camera_variable.h"
#include "escapi.h"
#include "sky_config.h"
#include "sky_geometry.h"

namespace {

// The size of the frames kelvane-probe saves.
constexpr int PICTURE_WIDTH = 800;
constexpr int PICTURE_HEIGHT = 600;

}  // namespace

// The truth is worked out by the same geometry the library draws with, for a picture of the size
// the probe saves; without a time key, frame 0 is now.
int printSkyTruth(const char* frameText)
{
    char* end = nullptr;
    long long frame = std::strtoll(frameText, &end, 10);
    if (*frameText == '\0' || *end != '\0' || frame < 0 || frame > 1'000'000'000'000LL) {
        std::fprintf(stderr, "kelvane-probe: '%s' is not a frame number\n", frameText);
        return 2;
    }
    const char* chosen = chosenCamera();
    if (!chosen || !kelvane::choosesTheSky(chosen)) {
        std::fprintf(stderr, "kelvane-probe: --sky-truth needs KELVANE_CAMERA=sky (and any keys)\n");
        return 2;
    }
    kelvane::SkyConfigReading reading = kelvane::readSkyConfig(chosen);
    if (!reading.config) {
        countCaptureDevices();  // which has the library say why it offers no device
        return 1;
    }
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    kelvane::SkyGeometry geometry(PICTURE_WIDTH, PICTURE_HEIGHT, *reading.config, now);
    kelvane::SkyTruth truth = geometry.truth(frame);
    std::printf("pole_x: %.4f\n"
                "pole_y: %.4f\n"
                "refracted_pole_x: %.4f\n"
                "refracted_pole_y: %.4f\n"
                "axis_x: %.4f\n"
                "axis_y: %.4f\n"
                "zenith_deg: %.6f\n"
                "scale_arcsec_per_px: %.6g\n"
                "mirror: %d\n"
                "stream_s: %.6f\n"
                "turn_deg: %.6f\n"
                "pole_star_x: %.4f\n"
                "pole_star_y: %.4f\n"
                "pole_star_distance_arcmin: %.5f\n"
                "pole_star_hour_angle_h: %.7f\n"
                "utc: %s\n",
                truth.pole.x, truth.pole.y, truth.refractedPole.x, truth.refractedPole.y, truth.axis.x, truth.axis.y,
                truth.zenithDegrees, truth.scaleArcsecPerPixel, truth.mirror ? 1 : 0, truth.streamSeconds, truth.turnDegrees, truth.poleStar.x, truth.poleStar.y,
                truth.poleStarDistanceArcmin, truth.poleStarHourAngleHours,
                kelvane::formatUtcText(truth.utcUnixSeconds).c_str());
    return 0;
}

