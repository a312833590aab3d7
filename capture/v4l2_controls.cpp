/*
 * Turns the settings of CameraControls into ioctls on one V4L2 node and reads them back. The
 * public range, value and set each take the mutex once and then call private helpers, which take
 * no lock because a thread cannot lock a std::mutex twice. Helpers report a failed ioctl as an
 * empty result or false, and the public methods pass that on as a setting the camera lacks or
 * refuses. Exposure and frame rate depend on each other: a long exposure lowers the rate, and a
 * manual exposure caps the rate that can be asked for.
 */
#include "v4l2_controls.h"

#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace kelvane {

namespace {

constexpr double MS_PER_EXPOSURE_UNIT = 0.1;  // V4L2_CID_EXPOSURE_ABSOLUTE counts 100 µs
// An interval written for a frame rate that lists none: thousandths of a frame a second.
constexpr unsigned FRAME_RATE_SCALE = 1000;

// There is no close here, so the descriptor must stay open for as long as this object is used.
class DescriptorIoctl final : public VideoIoctl {
public:
    explicit DescriptorIoctl(int fd) : fd_(fd) {}
    int call(unsigned long request, void* argument) override
    {
        // A signal can interrupt an ioctl with EINTR. It is repeated, so that callers do not take
        // the interruption for a refusal by the driver.
        int result;
        do
            result = ::ioctl(fd_, request, argument);
        while (result < 0 && errno == EINTR);
        return result < 0 ? errno : 0;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<VideoIoctl> ioctlOnDescriptor(int fd) { return std::make_unique<DescriptorIoctl>(fd); }

V4l2Controls::V4l2Controls(std::unique_ptr<VideoIoctl> device) : device_(std::move(device)) {}

std::optional<ControlRange> V4l2Controls::controlRange(unsigned id)
{
    // A control the driver marks as disabled counts as absent, just like one it does not know.
    v4l2_queryctrl query{};
    query.id = id;
    if (device_->call(VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED))
        return std::nullopt;
    // The step is raised to at least 1 because setExposureMs and the gain case divide by it.
    return ControlRange{double(query.minimum), double(query.maximum), double(std::max(query.step, 1)),
                        double(query.default_value)};
}

std::optional<int> V4l2Controls::controlValue(unsigned id)
{
    v4l2_control control{};
    control.id = id;
    if (device_->call(VIDIOC_G_CTRL, &control) != 0)
        return std::nullopt;
    return control.value;
}

// True means only that the driver took the request. A V4L2 driver may adjust the value, so the one
// in force has to be read back.
bool V4l2Controls::setControl(unsigned id, int value)
{
    v4l2_control control{};
    control.id = id;
    control.value = value;
    return device_->call(VIDIOC_S_CTRL, &control) == 0;
}

std::optional<V4l2Controls::Interval> V4l2Controls::currentInterval()
{
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device_->call(VIDIOC_G_PARM, &parm) != 0 || !(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME))
        return std::nullopt;
    // A zero numerator would make framesPerSecond divide by zero, and a zero denominator would
    // give a rate of zero by which makeRoomForExposure then divides.
    const v4l2_fract frame = parm.parm.capture.timeperframe;
    if (frame.numerator == 0 || frame.denominator == 0)
        return std::nullopt;
    return Interval{frame.numerator, frame.denominator};
}

// The intervals the camera lists for the format it streams; empty when it lists a range or nothing.
std::vector<V4l2Controls::Interval> V4l2Controls::discreteIntervals()
{
    std::vector<Interval> intervals;
    // V4L2 lists intervals for one pixel format and frame size, so the current format is asked for
    // first.
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device_->call(VIDIOC_G_FMT, &format) != 0)
        return intervals;
    // The driver ends the list by failing at the first index past it. A camera with a range
    // answers index 0 with another type, which ends the loop at once and leaves the list empty;
    // frameRateRange relies on that.
    for (unsigned index = 0;; ++index) {
        v4l2_frmivalenum listed{};
        listed.index = index;
        listed.pixel_format = format.fmt.pix.pixelformat;
        listed.width = format.fmt.pix.width;
        listed.height = format.fmt.pix.height;
        if (device_->call(VIDIOC_ENUM_FRAMEINTERVALS, &listed) != 0 || listed.type != V4L2_FRMIVAL_TYPE_DISCRETE)
            break;
        if (listed.discrete.numerator > 0 && listed.discrete.denominator > 0)
            intervals.push_back({listed.discrete.numerator, listed.discrete.denominator});
    }
    return intervals;
}

// Without a readable current interval the frame rate is not offered at all. Otherwise the limits
// come from the listed intervals, then from a range of intervals, and last from the current rate
// alone.
std::optional<ControlRange> V4l2Controls::frameRateRange()
{
    const std::optional<Interval> current = currentInterval();
    if (!current)
        return std::nullopt;
    const std::vector<Interval> intervals = discreteIntervals();
    if (intervals.empty()) {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The index stays 0, since a range is a single entry.
        v4l2_frmivalenum listed{};
        if (device_->call(VIDIOC_G_FMT, &format) == 0) {
            listed.pixel_format = format.fmt.pix.pixelformat;
            listed.width = format.fmt.pix.width;
            listed.height = format.fmt.pix.height;
        }
        // A camera that takes any interval within limits lists them as one range.
        if (device_->call(VIDIOC_ENUM_FRAMEINTERVALS, &listed) == 0 && listed.type != V4L2_FRMIVAL_TYPE_DISCRETE &&
            listed.stepwise.min.numerator > 0 && listed.stepwise.max.numerator > 0) {
            // An interval is the inverse of a rate, so the shortest interval gives the fastest
            // rate: limits of 1/60 s and 1/5 s become 60 and 5 frames a second.
            const double fastest = double(listed.stepwise.min.denominator) / listed.stepwise.min.numerator;
            const double slowest = double(listed.stepwise.max.denominator) / listed.stepwise.max.numerator;
            return ControlRange{slowest, fastest, 0.1, fastest};
        }
        // Nothing listed: only the rate it has can be promised.
        return ControlRange{current->framesPerSecond(), current->framesPerSecond(), 0.1, current->framesPerSecond()};
    }
    // The order of the driver's list is not relied on. Intervals of 1/15, 1/30 and 1/5 s give a
    // range of 5 to 30.
    double slowest = intervals.front().framesPerSecond(), fastest = slowest;
    for (const Interval& interval : intervals) {
        slowest = std::min(slowest, interval.framesPerSecond());
        fastest = std::max(fastest, interval.framesPerSecond());
    }
    return ControlRange{slowest, fastest, 0.1, fastest};
}

// The fastest listed rate that is not above the one asked for (the slowest when all are); a camera
// that lists none is asked for the rate itself.
bool V4l2Controls::setFrameRate(double framesPerSecond)
{
    // The small tolerance lets a listed rate match although a division such as 1000 / exposureMs
    // came out a hair below it.
    const double limit = framesPerSecond * (1 + 1e-6);
    std::optional<Interval> fastestFitting, slowest;
    // With 30, 15 and 10 listed, a wish for 20 gives 15, and a wish for 5 gives 10 because nothing
    // listed is that slow.
    for (const Interval& interval : discreteIntervals()) {
        const double rate = interval.framesPerSecond();
        if (rate <= limit && (!fastestFitting || rate > fastestFitting->framesPerSecond()))
            fastestFitting = interval;
        if (!slowest || rate < slowest->framesPerSecond())
            slowest = interval;
    }
    // With nothing listed the rate becomes a fraction: 7.5 frames a second is sent as 1000/7500 s.
    std::optional<Interval> chosen = fastestFitting ? fastestFitting : slowest;
    if (!chosen)
        chosen = Interval{FRAME_RATE_SCALE, unsigned(std::lround(framesPerSecond * FRAME_RATE_SCALE))};
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe = {chosen->numerator, chosen->denominator};
    return device_->call(VIDIOC_S_PARM, &parm) == 0;
}

// A failed lowering is no reason to keep the old exposure: the camera then stretches its frames or
// cuts the exposure short itself, and the rate read back says which.
bool V4l2Controls::makeRoomForExposure(double exposureMs)
{
    // At 30 frames a second a frame lasts 33.3 ms, so an exposure of 20 ms changes nothing while
    // one of 50 ms asks for 20 frames a second. The rate is not raised again when a later exposure
    // is shorter. The division below cannot be by zero, as the exposure is by then longer than a
    // frame.
    const std::optional<Interval> current = currentInterval();
    if (!current || exposureMs <= 1000 / current->framesPerSecond() * (1 + 1e-6))
        return true;
    return setFrameRate(1000 / exposureMs);
}

bool V4l2Controls::setExposureMs(double exposureMs)
{
    // The limits are checked in milliseconds before anything is changed, so a refused value leaves
    // the exposure mode and the frame rate as they were.
    const std::optional<ControlRange> units = controlRange(V4L2_CID_EXPOSURE_ABSOLUTE);
    if (!units || !withinRange({units->minimum * MS_PER_EXPOSURE_UNIT, units->maximum * MS_PER_EXPOSURE_UNIT,
                                units->step * MS_PER_EXPOSURE_UNIT, 0},
                               exposureMs))
        return false;
    // The driver refuses an absolute exposure while its automatic exposure is in charge.
    if (controlRange(V4L2_CID_EXPOSURE_AUTO) && !setControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL))
        return false;
    // This comes before the exposure is written, because a camera that holds exposure within the
    // frame would cut it to the old, shorter frame.
    makeRoomForExposure(exposureMs);
    // The driver's steps count from its minimum, not from zero. With minimum 1 and step 5, 10.2 ms
    // is 102 units, which is 20.2 steps, rounded to 20, so 101 units are sent. The clamp catches a
    // rounding up past a maximum that is not on a step.
    const double steps = std::round((exposureMs / MS_PER_EXPOSURE_UNIT - units->minimum) / units->step);
    const double value = std::clamp(units->minimum + steps * units->step, units->minimum, units->maximum);
    return setControl(V4L2_CID_EXPOSURE_ABSOLUTE, int(value));
}

// UVC cameras offer the aperture-priority mode as their automatic exposure, others the full one.
bool V4l2Controls::setAutoExposure(bool on)
{
    const std::optional<ControlRange> modes = controlRange(V4L2_CID_EXPOSURE_AUTO);
    if (!modes)
        return false;
    if (!on)
        return setControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL);
    // The limits do not tell which modes between them exist, so a refused mode only leads on to
    // the next one.
    for (int mode : {int(V4L2_EXPOSURE_APERTURE_PRIORITY), int(V4L2_EXPOSURE_AUTO)})
        if (mode >= modes->minimum && mode <= modes->maximum && setControl(V4L2_CID_EXPOSURE_AUTO, mode))
            return true;
    return false;
}

std::optional<ControlRange> V4l2Controls::range(CameraControl control)
{
    std::lock_guard lock(mutex_);
    switch (control) {
    case CameraControl::ExposureMs:
        // Limits of 1 and 5000 units are reported as 0.1 and 500 ms.
        if (const std::optional<ControlRange> units = controlRange(V4L2_CID_EXPOSURE_ABSOLUTE))
            return ControlRange{units->minimum * MS_PER_EXPOSURE_UNIT, units->maximum * MS_PER_EXPOSURE_UNIT,
                                units->step * MS_PER_EXPOSURE_UNIT, units->defaultValue * MS_PER_EXPOSURE_UNIT};
        return std::nullopt;
    case CameraControl::AutoExposure:
        // The driver's several exposure modes are shown as one switch: manual is 0 and every other
        // mode is 1.
        if (const std::optional<ControlRange> modes = controlRange(V4L2_CID_EXPOSURE_AUTO))
            return ControlRange{0, 1, 1, modes->defaultValue == double(V4L2_EXPOSURE_MANUAL) ? 0.0 : 1.0};
        return std::nullopt;
    case CameraControl::Gain:
        return controlRange(V4L2_CID_GAIN);
    case CameraControl::FrameRate:
        return frameRateRange();
    }
    return std::nullopt;
}

std::optional<double> V4l2Controls::value(CameraControl control)
{
    std::lock_guard lock(mutex_);
    switch (control) {
    case CameraControl::ExposureMs:
        if (const std::optional<int> units = controlValue(V4L2_CID_EXPOSURE_ABSOLUTE))
            return *units * MS_PER_EXPOSURE_UNIT;
        return std::nullopt;
    case CameraControl::AutoExposure:
        if (const std::optional<int> mode = controlValue(V4L2_CID_EXPOSURE_AUTO))
            return *mode == V4L2_EXPOSURE_MANUAL ? 0.0 : 1.0;
        return std::nullopt;
    case CameraControl::Gain:
        if (const std::optional<int> gain = controlValue(V4L2_CID_GAIN))
            return double(*gain);
        return std::nullopt;
    case CameraControl::FrameRate:
        if (const std::optional<Interval> interval = currentInterval())
            return interval->framesPerSecond();
        return std::nullopt;
    }
    return std::nullopt;
}

bool V4l2Controls::set(CameraControl control, double value)
{
    std::lock_guard lock(mutex_);
    switch (control) {
    case CameraControl::ExposureMs:
        return setExposureMs(value);
    case CameraControl::AutoExposure:
        // Only exactly 0 and 1 are accepted; a value between them is refused, not rounded.
        return (value == 0 || value == 1) && setAutoExposure(value == 1);
    case CameraControl::Gain: {
        const std::optional<ControlRange> gain = controlRange(V4L2_CID_GAIN);
        if (!gain || !withinRange(*gain, value))
            return false;
        // As with the exposure, the gain is rounded to the nearest step counted from the minimum
        // and kept within the limits.
        const double steps = std::round((value - gain->minimum) / gain->step);
        return setControl(V4L2_CID_GAIN, int(std::clamp(gain->minimum + steps * gain->step, gain->minimum, gain->maximum)));
    }
    case CameraControl::FrameRate: {
        // The range is checked for the rate asked for, not for the capped one below. A cap under
        // the slowest listed rate therefore still ends in setFrameRate, which takes the slowest.
        const std::optional<ControlRange> rates = frameRateRange();
        if (!rates || !withinRange(*rates, value))
            return false;
        // With the exposure set by hand, a frame must still last as long as the exposure.
        double wanted = value;
        // A manual exposure of 500 units is 50 ms, so a wish for 30 frames a second is cut to 20.
        // In an automatic mode, or when either value cannot be read, there is no cap.
        const std::optional<int> mode = controlValue(V4L2_CID_EXPOSURE_AUTO);
        const std::optional<int> units = controlValue(V4L2_CID_EXPOSURE_ABSOLUTE);
        if (mode && *mode == V4L2_EXPOSURE_MANUAL && units && *units > 0)
            wanted = std::min(wanted, 1000 / (*units * MS_PER_EXPOSURE_UNIT));
        return setFrameRate(wanted);
    }
    }
    return false;
}

}  // namespace kelvane
