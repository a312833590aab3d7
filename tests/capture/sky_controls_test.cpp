// The simulated sky's camera settings: what they allow and what they do to its sensor.
#include "sky_controls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvane {
namespace {

TEST(SkyControls, UntouchedTheyLeaveTheSensorExactlyAsTheKeysMakeIt)
{
    SkyControls controls(30);
    const SkyControls::Effect effect = controls.effect();
    EXPECT_EQ(effect.sensor, SkySensor{});
    EXPECT_EQ(effect.framesPerSecond, 30);
    // Automatic exposure starts at one whole frame period, 33.3 ms at 30 frames a second.
    EXPECT_DOUBLE_EQ(*controls.value(CameraControl::ExposureMs), 1000.0 / 30);
    EXPECT_EQ(*controls.value(CameraControl::AutoExposure), 1);
    EXPECT_DOUBLE_EQ(controls.range(CameraControl::FrameRate)->maximum, 30) << "the fps key is the fastest";

    // Set back to where they started, they are untouched again.
    ASSERT_TRUE(controls.set(CameraControl::Gain, 70));
    ASSERT_TRUE(controls.set(CameraControl::ExposureMs, 200));
    ASSERT_TRUE(controls.set(CameraControl::Gain, SkyControls::DEFAULT_GAIN));
    // Going back to automatic drops the 200 ms set above. The sensor is then compared exactly, so
    // a factor that is merely close to its default would fail.
    ASSERT_TRUE(controls.set(CameraControl::AutoExposure, 1));
    EXPECT_EQ(controls.effect().sensor, SkySensor{});
}

TEST(SkyControls, ExposureAndGainScaleTheSensorAndALongExposureLowersTheFrameRate)
{
    struct Case {
        double exposureMs, gain;
        double exposureFactor, gainFactor, framesPerSecond;
    };
    // The exposure factor is the exposure over the 33.3 ms frame period: 100 ms gives 3. The gain
    // factor is ten to the power (gain - 50) / 50, so 75 gives the root of 10. The rate is 1000 /
    // exposure but no more than 30, which is why 16.7 ms stays at 30.
    const Case cases[] = {
        {1000.0 / 30, 50, 1, 1, 30},
        {100, 50, 3, 1, 10},
        {500, 100, 15, 10, 2},
        {1000.0 / 60, 0, 0.5, 0.1, 30},
        {1000, 75, 30, std::sqrt(10.0), 1},
    };
    for (const Case& c : cases) {
        SkyControls controls(30);
        ASSERT_TRUE(controls.set(CameraControl::ExposureMs, c.exposureMs));
        ASSERT_TRUE(controls.set(CameraControl::Gain, c.gain));
        const SkyControls::Effect effect = controls.effect();
        EXPECT_NEAR(effect.sensor.exposureFactor, c.exposureFactor, 1e-9) << c.exposureMs;
        EXPECT_NEAR(effect.sensor.gainFactor, c.gainFactor, 1e-9) << c.gain;
        EXPECT_NEAR(effect.framesPerSecond, c.framesPerSecond, 1e-9) << c.exposureMs;
        // Setting an exposure switches automatic exposure off.
        EXPECT_EQ(*controls.value(CameraControl::AutoExposure), 0);
    }
}

TEST(SkyControls, AFrameRateNeverOutrunsTheExposureAndValuesOutsideTheRangeAreRefused)
{
    SkyControls controls(15);
    ASSERT_TRUE(controls.set(CameraControl::ExposureMs, 250));
    // The rate is accepted, but 250 ms leaves room for 1000 / 250 = 4 frames a second, and that is
    // what is read back. The 2 set next is slower than that limit and stands.
    EXPECT_TRUE(controls.set(CameraControl::FrameRate, 10));
    EXPECT_DOUBLE_EQ(*controls.value(CameraControl::FrameRate), 4);
    EXPECT_TRUE(controls.set(CameraControl::FrameRate, 2));
    EXPECT_DOUBLE_EQ(*controls.value(CameraControl::FrameRate), 2);

    // 16 is above the 15 given at construction. Comparisons with NaN are false, so a check that
    // merely asks whether a value is too low or too high would let it in.
    for (const auto& [control, value] : {std::pair{CameraControl::FrameRate, 16.0}, {CameraControl::ExposureMs, 0.0},
                                         {CameraControl::ExposureMs, 1001.0}, {CameraControl::Gain, -1.0},
                                         {CameraControl::Gain, std::nan("")}})
        EXPECT_FALSE(controls.set(control, value)) << int(control) << " " << value;
    // The refused exposures have not replaced the earlier one.
    EXPECT_DOUBLE_EQ(*controls.value(CameraControl::ExposureMs), 250);
}

}  // namespace
}  // namespace kelvane
