#pragma once

#include <memory>

#include "capture_source.h"

namespace kelvane {

// The simulated night sky as a capture device, at 30 frames a second counted from its start.
std::unique_ptr<CaptureSource> startSkySource(int width, int height);

}  // namespace kelvane
