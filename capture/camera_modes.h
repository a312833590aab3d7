#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gst/gst.h>

namespace kelvane {

// One way a camera can send pictures: raw frames in a pixel format, or MJPEG.
struct CameraMode {
    bool jpeg = false;
    std::string format;  // the raw pixel format; empty for MJPEG
    int width = 0;
    int height = 0;
    int fpsNumerator = 0;
    int fpsDenominator = 1;

    double fps() const { return fpsDenominator > 0 ? double(fpsNumerator) / fpsDenominator : 0.0; }
    bool operator==(const CameraMode&) const = default;
};

inline constexpr int PREFERRED_CAMERA_WIDTH = 800;
inline constexpr int PREFERRED_CAMERA_HEIGHT = 600;
inline constexpr int MIN_CAMERA_FPS = 15;

// Every fixed mode a camera's caps offer, at the highest frame rate of each. A size range that
// takes in 800 x 600 counts as that mode.
std::vector<CameraMode> cameraModesFromCaps(const GstCaps* caps);

// 800 x 600, else the smallest 4:3 mode at least that large, at 15 frames a second or more; among
// equals the faster, then raw before MJPEG (no decoding). Nothing when no mode fits: the pipeline
// then lets the camera and the scaler agree on a mode by themselves.
std::optional<CameraMode> chooseCameraMode(const std::vector<CameraMode>& modes);

// The caps that fix a camera to the mode, as GStreamer caps text.
std::string capsForMode(const CameraMode& mode);

}  // namespace kelvane
