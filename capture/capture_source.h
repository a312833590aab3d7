#pragma once

#include <cstdint>
#include <stop_token>

#include "camera_controls.h"

namespace kelvane {

// One started source of frames: a camera, a GStreamer description or the simulated sky. A source is
// created for a fixed width and height and runs until it is destroyed.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    // Blocks until the next frame the caller has not yet had is ready, and writes all of it into
    // target (width * height words, 0x00RRGGBB, top row first) and the moment it was taken into
    // takenSeconds, on the source's own clock. Returns false when stop was requested first, or when
    // the source has failed for good (its stream broke or ended): it delivers nothing more, and its
    // owner may open the device again.
    virtual bool writeNextFrame(uint32_t* target, double& takenSeconds, std::stop_token stop) = 0;
    // The camera's settings, which live as long as the source; null for a source that has none (a
    // GStreamer description).
    virtual CameraControls* controls() { return nullptr; }
};

}  // namespace kelvane
