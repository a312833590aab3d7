#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "camera_controls.h"

namespace kelvane {

// The one door to a V4L2 node's ioctls, so that a test can stand in for the driver.
class VideoIoctl {
public:
    virtual ~VideoIoctl() = default;
    // 0 when the driver did it, otherwise its errno.
    virtual int call(unsigned long request, void* argument) = 0;
};

// ioctl on a descriptor someone else owns (the GStreamer source's, which has the stream).
std::unique_ptr<VideoIoctl> ioctlOnDescriptor(int fd);

// A V4L2 camera's settings by control ID, not by name: names differ between drivers and kernels.
// Exposure is V4L2_CID_EXPOSURE_ABSOLUTE in 100 µs units, set only with V4L2_CID_EXPOSURE_AUTO at
// manual; gain is V4L2_CID_GAIN in the driver's units; the frame rate is the frame interval of
// VIDIOC_S_PARM. A UVC camera holds its exposure within the frame interval, so an exposure longer
// than a frame first lowers the frame rate.
class V4l2Controls final : public CameraControls {
public:
    explicit V4l2Controls(std::unique_ptr<VideoIoctl> device);

    std::optional<ControlRange> range(CameraControl control) override;
    std::optional<double> value(CameraControl control) override;
    bool set(CameraControl control, double value) override;

private:
    struct Interval {
        unsigned numerator;  // seconds per frame, as a fraction
        unsigned denominator;
        double framesPerSecond() const { return double(denominator) / numerator; }
    };
    std::optional<ControlRange> controlRange(unsigned id);
    std::optional<int> controlValue(unsigned id);
    bool setControl(unsigned id, int value);
    std::optional<Interval> currentInterval();
    std::optional<ControlRange> frameRateRange();
    std::vector<Interval> discreteIntervals();
    bool setFrameRate(double framesPerSecond);
    bool makeRoomForExposure(double exposureMs);
    bool setExposureMs(double exposureMs);
    bool setAutoExposure(bool on);

    std::unique_ptr<VideoIoctl> device_;
    std::mutex mutex_;  // one ioctl sequence at a time
};

}  // namespace kelvane
