#pragma once

#include <memory>
#include <string_view>

#include "capture_source.h"

namespace kelvane {

// The simulated night sky as a capture device, at 30 frames a second counted from its start, as
// KELVANE_CAMERA's words ask (already checked by the device list).
std::unique_ptr<CaptureSource> startSkySource(std::string_view cameraVariable, int width, int height);

}  // namespace kelvane
