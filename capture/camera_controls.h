#pragma once

#include <optional>

namespace kelvane {

// The camera settings a night sky needs, as the library's entry points number them.
enum class CameraControl {
    ExposureMs = 0,
    AutoExposure = 1,  // 1 on, 0 off
    Gain = 2,          // in the camera's own units
    FrameRate = 3,     // frames a second
};
inline constexpr int CAMERA_CONTROL_COUNT = 4;

struct ControlRange {
    double minimum = 0;
    double maximum = 0;
    double step = 1;
    double defaultValue = 0;
};

// The controls of one started source. Called from the programs' thread while the source's own
// thread delivers frames, so every implementation is safe for that.
class CameraControls {
public:
    virtual ~CameraControls() = default;
    // Nothing when the source lacks the control.
    virtual std::optional<ControlRange> range(CameraControl control) = 0;
    virtual std::optional<double> value(CameraControl control) = 0;
    // True when the camera took the value (perhaps rounded to its step). A value outside the range
    // is refused. Setting an exposure turns automatic exposure off, and an exposure longer than a
    // frame lowers the frame rate to make room for it.
    virtual bool set(CameraControl control, double value) = 0;
};

// Whether value lies within range, allowing for the rounding of a value shown with a few digits.
bool withinRange(const ControlRange& range, double value);

}  // namespace kelvane
