#pragma once

// An in-process capture library for the shell's tests. Its entry points are plain functions over one
// global state, as the real library's are; each frame is one colour, the frame's number.

#include <map>
#include <string>
#include <vector>

#include "capture_binding.h"

namespace kelvane::testing {

struct FakeCapture {
    enum class Completion { Immediately, Never, AfterPolls };

    int devices = 1;
    bool initSucceeds = true;
    Completion completion = Completion::Immediately;
    int pollsBeforeDone = 0;
    std::vector<std::string>* log = nullptr;
    // Whether the library tells when each frame was taken: frame n at n * FRAME_SECONDS.
    bool timesFrames = true;
    static constexpr double FRAME_SECONDS = 0.25;

    // Whether the library has the camera's settings: these, each with its value, on a camera at
    // this bus. A value outside a range is refused, as are the values in refused.
    bool offersControls = false;
    std::map<int, CaptureControlRange> controlRanges = {
        {CAPTURE_CONTROL_EXPOSURE_MS, {0.1, 1000, 0.1, 33.3}},
        {CAPTURE_CONTROL_AUTO_EXPOSURE, {0, 1, 1, 1}},
        {CAPTURE_CONTROL_GAIN, {0, 100, 1, 50}},
        {CAPTURE_CONTROL_FRAME_RATE, {1, 30, 0.1, 30}},
    };
    std::map<int, double> controlValues = {{CAPTURE_CONTROL_EXPOSURE_MS, 33.3},
                                           {CAPTURE_CONTROL_AUTO_EXPOSURE, 1},
                                           {CAPTURE_CONTROL_GAIN, 50},
                                           {CAPTURE_CONTROL_FRAME_RATE, 30}};
    std::vector<double> refused;
    std::string bus = "usb-0000:00:14.0-2";

    CaptureParams* params = nullptr;
    bool requested = false;
    int pollsThisRequest = 0;
    uint32_t framesWritten = 0;
    int requests = 0;

    // The colour of frame n (counted from 1): distinct, and never black.
    static uint32_t colourOf(uint32_t n) { return 0x00102030u + n; }

    static FakeCapture& state();
    // Resets the state and binds entry points that act on it.
    static int bind(CaptureLibrary& library);
};

}  // namespace kelvane::testing
