#pragma once

#include <memory>
#include <string>

#include "capture_source.h"

namespace kelvane {

// Starts initialising GStreamer on a thread of its own and returns at once; safe to call again.
// Loading its registry takes a while, and a program on the simulated sky never needs it: the
// sources that do wait for it.
void startGstreamer();

// Frames from a V4L2 camera, in the mode that suits an 800 x 600 picture best.
// Nothing when the camera cannot start streaming within a few seconds (no permission, busy,
// unplugged); why then says why, in words for the user.
std::unique_ptr<CaptureSource> startCameraSource(const std::string& devicePath, int width, int height,
                                                 std::string& why);

// Frames from any GStreamer source given as pipeline text, e.g. "videotestsrc pattern=ball".
// Nothing when the text does not parse or the pipeline cannot start within a few seconds; why then
// holds GStreamer's own error text.
std::unique_ptr<CaptureSource> startDescribedSource(const std::string& description, int width, int height,
                                                    std::string& why);

}  // namespace kelvane
