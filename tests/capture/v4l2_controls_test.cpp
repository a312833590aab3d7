// The camera's settings as a V4L2 driver sees them: a driver double at the ioctl layer.
#include "v4l2_controls.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <vector>

namespace kelvane {
namespace {

// A UVC-like driver: controls by ID with their ranges, a frame interval among listed ones, and
// whatever it is told to refuse.
class DriverDouble final : public VideoIoctl {
public:
    // Values are in the driver's own units. The brace lists in webcam() fill the members in this
    // order, so swapping two of them would silently change every range.
    struct Control {
        int minimum, maximum, step, defaultValue, value;
    };
    std::map<unsigned, Control> controls;
    std::vector<v4l2_fract> intervals;  // listed for the streamed format, seconds per frame
    v4l2_fract interval{1, 30};
    bool refusesInterval = false;  // as a camera that streams may
    std::map<unsigned, int> refusedValues;  // control ID -> the value it refuses
    // A call is recorded before any check, so a refused attempt counts as well.
    std::vector<std::pair<unsigned, int>> setCalls;  // S_CTRL in order
    std::vector<v4l2_fract> intervalCalls;

    // Returns 0 or the errno value itself, not -1 with errno set. A request the double does not
    // know gets ENOTTY, as an unsupported ioctl does.
    int call(unsigned long request, void* argument) override
    {
        switch (request) {
        case VIDIOC_QUERYCTRL: {
            auto* query = static_cast<v4l2_queryctrl*>(argument);
            const auto found = controls.find(query->id);
            if (found == controls.end())
                return EINVAL;
            query->minimum = found->second.minimum;
            query->maximum = found->second.maximum;
            query->step = found->second.step;
            query->default_value = found->second.defaultValue;
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* control = static_cast<v4l2_control*>(argument);
            const auto found = controls.find(control->id);
            if (found == controls.end())
                return EINVAL;
            control->value = found->second.value;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* control = static_cast<v4l2_control*>(argument);
            // Recording first lets a test show that the driver was never asked, not merely that
            // nothing changed.
            setCalls.emplace_back(control->id, control->value);
            const auto found = controls.find(control->id);
            if (found == controls.end())
                return EINVAL;
            // Both bounds are allowed. The step is reported by VIDIOC_QUERYCTRL but not enforced
            // here.
            if (control->value < found->second.minimum || control->value > found->second.maximum)
                return ERANGE;
            const auto refused = refusedValues.find(control->id);
            if (refused != refusedValues.end() && refused->second == control->value)
                return EINVAL;
            // A UVC driver takes no absolute exposure while its automatic exposure is on.
            if (control->id == V4L2_CID_EXPOSURE_ABSOLUTE && controls.count(V4L2_CID_EXPOSURE_AUTO) &&
                controls[V4L2_CID_EXPOSURE_AUTO].value != V4L2_EXPOSURE_MANUAL)
                return EACCES;
            // Reached only when no check refused the value, so a failed call leaves the old one in
            // place.
            found->second.value = control->value;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* parm = static_cast<v4l2_streamparm*>(argument);
            // The flag says that the interval can be set. It stays on even with refusesInterval,
            // so the refusal shows only when VIDIOC_S_PARM is tried.
            parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parm->parm.capture.timeperframe = interval;
            return 0;
        }
        case VIDIOC_S_PARM: {
            auto* parm = static_cast<v4l2_streamparm*>(argument);
            intervalCalls.push_back(parm->parm.capture.timeperframe);
            if (refusesInterval)
                return EBUSY;
            // The interval is stored without a look at the list, so a later read gives exactly
            // what the caller chose, with no rounding by the double.
            interval = parm->parm.capture.timeperframe;
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            format->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
            format->fmt.pix.width = 800;
            format->fmt.pix.height = 600;
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* listed = static_cast<v4l2_frmivalenum*>(argument);
            // EINVAL past the last entry is how the enumeration ends: with the four default
            // intervals, indexes 0 to 3 are answered and 4 stops the caller. The format must match
            // what VIDIOC_G_FMT reports.
            if (listed->pixel_format != V4L2_PIX_FMT_YUYV || listed->width != 800 || listed->index >= intervals.size())
                return EINVAL;
            listed->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            listed->discrete = intervals[listed->index];
            return 0;
        }
        default:
            return ENOTTY;
        }
    }
};

// Exposure 0.3 ms to 1 s, automatic exposure as UVC offers it (manual or aperture priority),
// gain 0 to 100, and 30, 15, 10 and 5 frames a second.
struct Camera {
    // Not owned: it points at the driver that was moved into controls, so that a test can read the
    // recorded calls and the stored values.
    DriverDouble* driver;
    V4l2Controls controls;
};

// The change is made before V4l2Controls receives the driver, so the controls never meet the
// unchanged webcam.
Camera webcam(const std::function<void(DriverDouble&)>& change = {})
{
    auto driver = std::make_unique<DriverDouble>();
    // One unit is 100 µs: 3 is 0.3 ms, 10000 is 1 s and the default 156 is 15.6 ms.
    driver->controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {3, 10000, 1, 156, 156};
    driver->controls[V4L2_CID_EXPOSURE_AUTO] = {0, 3, 1, V4L2_EXPOSURE_APERTURE_PRIORITY, V4L2_EXPOSURE_APERTURE_PRIORITY};
    // V4L2_EXPOSURE_AUTO lies within the range 0 to 3 of the line above, so only this entry makes
    // the driver refuse it.
    driver->refusedValues[V4L2_CID_EXPOSURE_AUTO] = V4L2_EXPOSURE_AUTO;
    driver->controls[V4L2_CID_GAIN] = {0, 100, 1, 32, 32};
    driver->intervals = {{1, 30}, {1, 15}, {1, 10}, {1, 5}};
    if (change)
        change(*driver);
    // Taken before the move, which leaves the unique_ptr empty.
    DriverDouble* kept = driver.get();
    return {kept, V4l2Controls(std::move(driver))};
}

TEST(V4l2Controls, RangesComeFromTheControlIdsInTheirUnits)
{
    Camera camera = webcam();
    struct Case {
        CameraControl control;
        double minimum, maximum, defaultValue, value;
    };
    // The frame rate range is the list turned over: the longest interval, 1/5 s, gives the minimum
    // of 5, and the shortest, 1/30 s, the maximum of 30.
    const Case cases[] = {
        {CameraControl::ExposureMs, 0.3, 1000, 15.6, 15.6},  // 100 µs units
        {CameraControl::AutoExposure, 0, 1, 1, 1},            // aperture priority is automatic
        {CameraControl::Gain, 0, 100, 32, 32},                // the driver's own units
        {CameraControl::FrameRate, 5, 30, 30, 30},            // from the listed intervals
    };
    for (const Case& c : cases) {
        const std::optional<ControlRange> range = camera.controls.range(c.control);
        ASSERT_TRUE(range) << int(c.control);
        EXPECT_DOUBLE_EQ(range->minimum, c.minimum) << int(c.control);
        EXPECT_DOUBLE_EQ(range->maximum, c.maximum) << int(c.control);
        EXPECT_DOUBLE_EQ(range->defaultValue, c.defaultValue) << int(c.control);
        EXPECT_DOUBLE_EQ(*camera.controls.value(c.control), c.value) << int(c.control);
    }
}

TEST(V4l2Controls, AnExposureIsSetInHundredMicrosecondUnitsWithAutomaticExposureOffFirst)
{
    Camera camera = webcam();
    ASSERT_TRUE(camera.controls.set(CameraControl::ExposureMs, 20));
    // 20 ms is 200 units of 100 µs. The order matters because the double answers EACCES to an
    // exposure while the automatic mode is on, and comparing whole lists also rules out extra
    // calls.
    const std::vector<std::pair<unsigned, int>> expected = {{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
                                                            {V4L2_CID_EXPOSURE_ABSOLUTE, 200}};
    EXPECT_EQ(camera.driver->setCalls, expected);
    EXPECT_TRUE(camera.driver->intervalCalls.empty()) << "20 ms fits in a frame of 33 ms";
    EXPECT_DOUBLE_EQ(*camera.controls.value(CameraControl::AutoExposure), 0);
}

// The camera cannot expose longer than a frame lasts: the frame rate drops to the fastest listed
// rate whose frame holds the exposure, or the slowest there is.
TEST(V4l2Controls, AnExposureLongerThanAFrameLowersTheFrameRate)
{
    struct Case {
        double exposureMs;
        double framesPerSecond;
    };
    // A frame at 15 a second lasts 66.67 ms, so 66.6 still fits and 66.7 needs the 100 ms of 10 a
    // second. 150 fits in the 200 ms of 5 a second; 1000 fits in none and gets the slowest rate.
    for (const Case c : {Case{33.3, 30}, Case{50, 15}, Case{66.6, 15}, Case{66.7, 10}, Case{90, 10}, Case{150, 5}, Case{1000, 5}}) {
        // A new camera for each case, so that each starts from 30 frames a second and not from the
        // rate the last case left.
        Camera camera = webcam();
        ASSERT_TRUE(camera.controls.set(CameraControl::ExposureMs, c.exposureMs)) << c.exposureMs;
        EXPECT_DOUBLE_EQ(*camera.controls.value(CameraControl::FrameRate), c.framesPerSecond) << c.exposureMs;
        // 0.05 ms is half a driver unit, the most that rounding to the nearest unit can shift the
        // exposure.
        EXPECT_NEAR(*camera.controls.value(CameraControl::ExposureMs), c.exposureMs, 0.05) << c.exposureMs;
    }
    // And a faster rate asked for later stays within the exposure.
    Camera camera = webcam();
    ASSERT_TRUE(camera.controls.set(CameraControl::ExposureMs, 90));
    // The call succeeds although 30 is not granted: 90 ms needs the 100 ms frame, so the rate
    // stays at 10.
    ASSERT_TRUE(camera.controls.set(CameraControl::FrameRate, 30));
    EXPECT_DOUBLE_EQ(*camera.controls.value(CameraControl::FrameRate), 10);
}

TEST(V4l2Controls, ACameraThatWillNotChangeItsIntervalWhileStreamingStillTakesTheExposure)
{
    Camera camera = webcam([](DriverDouble& driver) { driver.refusesInterval = true; });
    // 150 ms does not fit in the 33 ms frame, so the interval is tried once; the EBUSY must not
    // fail the exposure.
    EXPECT_TRUE(camera.controls.set(CameraControl::ExposureMs, 150));
    EXPECT_EQ(camera.driver->intervalCalls.size(), 1u);
    EXPECT_DOUBLE_EQ(*camera.controls.value(CameraControl::ExposureMs), 150);
    // Here the interval is the request itself, so the same refusal is reported.
    EXPECT_FALSE(camera.controls.set(CameraControl::FrameRate, 10));
}

TEST(V4l2Controls, ADriverWithoutAControlOffersNoneAndIsNotAskedToSetIt)
{
    Camera camera = webcam([](DriverDouble& driver) { driver.controls.erase(V4L2_CID_GAIN); });
    EXPECT_FALSE(camera.controls.range(CameraControl::Gain));
    EXPECT_FALSE(camera.controls.value(CameraControl::Gain));
    EXPECT_FALSE(camera.controls.set(CameraControl::Gain, 40));
    EXPECT_TRUE(camera.driver->setCalls.empty());
    EXPECT_TRUE(camera.controls.range(CameraControl::ExposureMs)) << "the others stay";

    // A driver with only an absolute exposure (no automatic one) takes it directly.
    Camera plain = webcam([](DriverDouble& driver) { driver.controls.erase(V4L2_CID_EXPOSURE_AUTO); });
    EXPECT_FALSE(plain.controls.range(CameraControl::AutoExposure));
    EXPECT_TRUE(plain.controls.set(CameraControl::ExposureMs, 10));
    // 10 ms is 100 units. The single entry shows that no automatic mode was tried first.
    EXPECT_EQ(plain.driver->setCalls, (std::vector<std::pair<unsigned, int>>{{V4L2_CID_EXPOSURE_ABSOLUTE, 100}}));
}

TEST(V4l2Controls, ARefusedValueLeavesTheControlAsItWas)
{
    // 40 is inside the range of 0 to 100, so the refusal has to come from the driver.
    Camera camera = webcam([](DriverDouble& driver) { driver.refusedValues[V4L2_CID_GAIN] = 40; });
    EXPECT_FALSE(camera.controls.set(CameraControl::Gain, 40));
    EXPECT_DOUBLE_EQ(*camera.controls.value(CameraControl::Gain), 32);
    EXPECT_TRUE(camera.controls.set(CameraControl::Gain, 41));

    // Outside the range, nothing reaches the driver.
    const size_t calls = camera.driver->setCalls.size();
    // 101 is over the gain's maximum of 100, 0.1 ms is one unit where the minimum is 3, and 60 is
    // faster than the listed 30.
    EXPECT_FALSE(camera.controls.set(CameraControl::Gain, 101));
    EXPECT_FALSE(camera.controls.set(CameraControl::ExposureMs, 0.1));
    EXPECT_FALSE(camera.controls.set(CameraControl::FrameRate, 60));
    EXPECT_EQ(camera.driver->setCalls.size(), calls);
}

// UVC cameras refuse the full automatic mode; their aperture priority is the automatic exposure.
TEST(V4l2Controls, AutomaticExposureBackOnIsTheModeTheCameraHas)
{
    Camera camera = webcam();
    // Switches the driver to manual first; it starts in aperture priority, so otherwise the next
    // call would have nothing to change.
    ASSERT_TRUE(camera.controls.set(CameraControl::ExposureMs, 10));
    ASSERT_TRUE(camera.controls.set(CameraControl::AutoExposure, 1));
    EXPECT_EQ(camera.driver->controls[V4L2_CID_EXPOSURE_AUTO].value, V4L2_EXPOSURE_APERTURE_PRIORITY);
    EXPECT_DOUBLE_EQ(*camera.controls.value(CameraControl::AutoExposure), 1);
}

}  // namespace
}  // namespace kelvane
