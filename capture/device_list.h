#pragma once

#include <string>
#include <vector>

namespace kelvane {

struct CaptureDevice {
    enum class Kind { Camera, Description, Sky };
    Kind kind;
    std::string name;
    // The V4L2 node for a camera, the GStreamer text for a description, KELVANE_CAMERA's words for
    // the sky.
    std::string location;
};

inline constexpr const char* CAMERA_VARIABLE = "KELVANE_CAMERA";
inline constexpr const char* SKY_DEVICE_NAME = "Simulated night sky";

// The devices as they are now: the one source KELVANE_CAMERA names when it is set, otherwise every
// V4L2 node that captures video, in the order of its number.
std::vector<CaptureDevice> listCaptureDevices();

}  // namespace kelvane
