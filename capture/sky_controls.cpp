/*
 * Keeps the simulated sky's camera settings behind one mutex. set() checks a value against range()
 * and stores it, lowering the frame rate where the exposure leaves too little room; effect() turns
 * the stored settings into two sensor factors and a rate. range() reads only constants and const
 * members, so set() can call it before locking.
 */
#include "sky_controls.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

// The default exposure fills one frame: 1000 / 30 is about 33.3 ms. exposureMs_ is initialised
// from defaultExposureMs_, which must stay declared before it.
SkyControls::SkyControls(double keyFramesPerSecond)
    : keyFramesPerSecond_(keyFramesPerSecond), defaultExposureMs_(1000 / keyFramesPerSecond),
      exposureMs_(defaultExposureMs_), framesPerSecond_(keyFramesPerSecond)
{
}

std::optional<ControlRange> SkyControls::range(CameraControl control)
{
    switch (control) {
    case CameraControl::ExposureMs:
        return ControlRange{SHORTEST_EXPOSURE_MS, LONGEST_EXPOSURE_MS, SHORTEST_EXPOSURE_MS, defaultExposureMs_};
    case CameraControl::AutoExposure:
        return ControlRange{0, 1, 1, 1};
    case CameraControl::Gain:
        return ControlRange{LOWEST_GAIN, HIGHEST_GAIN, 1, DEFAULT_GAIN};
    case CameraControl::FrameRate:
        return ControlRange{LOWEST_FRAME_RATE, keyFramesPerSecond_, 0.1, keyFramesPerSecond_};
    }
    return std::nullopt;
}

std::optional<double> SkyControls::value(CameraControl control)
{
    std::lock_guard lock(mutex_);
    switch (control) {
    case CameraControl::ExposureMs:
        return exposureMsLocked();
    case CameraControl::AutoExposure:
        return autoExposure_ ? 1.0 : 0.0;
    case CameraControl::Gain:
        return gain_;
    case CameraControl::FrameRate:
        return framesPerSecond_;
    }
    return std::nullopt;
}

bool SkyControls::set(CameraControl control, double value)
{
    const std::optional<ControlRange> limits = range(control);
    if (!limits || !withinRange(*limits, value))
        return false;
    value = std::clamp(value, limits->minimum, limits->maximum);
    std::lock_guard lock(mutex_);
    switch (control) {
    case CameraControl::ExposureMs:
        autoExposure_ = false;
        // 100 ms cuts 30 frames a second to 10; a later 20 ms leaves it at 10, since min never
        // raises the rate.
        exposureMs_ = value;
        // A frame cannot be exposed for longer than it lasts.
        framesPerSecond_ = std::min(framesPerSecond_, 1000 / value);
        return true;
    case CameraControl::AutoExposure:
        autoExposure_ = value >= 0.5;
        // Switching automatic exposure off brings back the last manual exposure: a stored 100 ms
        // caps the rate at 10 again.
        framesPerSecond_ = std::min(framesPerSecond_, 1000 / exposureMsLocked());
        return true;
    case CameraControl::Gain:
        gain_ = std::round(value);
        return true;
    case CameraControl::FrameRate:
        // A rate too high for the exposure is cut, not refused: 30 at 100 ms stores 10.
        framesPerSecond_ = std::min(value, 1000 / exposureMsLocked());
        return true;
    }
    return false;
}

SkyControls::Effect SkyControls::effect() const
{
    std::lock_guard lock(mutex_);
    // Exactly 1 at the defaults, so that an untouched sky is drawn as it always was.
    const double exposureFactor = autoExposure_ ? 1.0 : exposureMs_ / defaultExposureMs_;
    // Gain 100 gives a factor of 10, gain 0 gives 0.1.
    const double gainFactor = gain_ == DEFAULT_GAIN ? 1.0 : std::pow(10.0, (gain_ - DEFAULT_GAIN) / GAIN_STEPS_PER_DECADE);
    return {{exposureFactor, gainFactor}, framesPerSecond_};
}

}  // namespace kelvane
