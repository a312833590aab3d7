#include <gtest/gtest.h>
#include <gst/gst.h>

#include "camera_modes.h"

namespace {

std::string chosenFor(const char* capsText)
{
    GstCaps* caps = gst_caps_from_string(capsText);
    EXPECT_NE(caps, nullptr) << capsText;
    auto mode = kelvane::chooseCameraMode(kelvane::cameraModesFromCaps(caps));
    if (caps)
        gst_caps_unref(caps);
    return mode ? kelvane::capsForMode(*mode) : "none";
}

class CameraModes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_F(CameraModes, ChoosesTheModeThatSuitsAnEightHundredBySixHundredPicture)
{
    struct Case {
        const char* caps;
        const char* chosen;
    } cases[] = {
        // 800 x 600 over a closer-to-native size; MJPEG wins here because it is faster.
        {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
         "video/x-raw,format=YUY2,width=800,height=600,framerate={20/1,15/1};"
         "image/jpeg,width=800,height=600,framerate={30/1,15/1}",
         "image/jpeg,width=800,height=600,framerate=30/1"},
        // Equally fast: raw, which needs no decoding.
        {"image/jpeg,width=800,height=600,framerate=30/1;video/x-raw,format=YUY2,width=800,height=600,framerate=30/1",
         "video/x-raw,format=YUY2,width=800,height=600,framerate=30/1"},
        // 800 x 600 only at 10 frames a second is too slow: the smallest larger 4:3 mode instead.
        {"video/x-raw,format=YUY2,width=800,height=600,framerate=10/1;"
         "image/jpeg,width=1600,height=1200,framerate=30/1;image/jpeg,width=1024,height=768,framerate=30/1;"
         "image/jpeg,width=1280,height=720,framerate=30/1;image/jpeg,width=640,height=480,framerate=30/1",
         "image/jpeg,width=1024,height=768,framerate=30/1"},
        {"video/x-raw,format=NV12,width=1280,height=960,framerate=[1/1,25/1]",
         "video/x-raw,format=NV12,width=1280,height=960,framerate=25/1"},
        // A camera that takes any size within ranges is asked for 800 x 600.
        {"video/x-raw,format={YUY2,NV12},width=[160,1920],height=[120,1080],framerate=[1/1,30/1]",
         "video/x-raw,format=YUY2,width=800,height=600,framerate=30/1"},
        {"video/x-raw,format=YUY2,width=[160,1920,16],height=[120,1080,8],framerate=30/1",
         "video/x-raw,format=YUY2,width=800,height=600,framerate=30/1"},
        {"video/x-raw,format=YUY2,width=[192,1920,48],height=[120,1080,8],framerate=30/1", "none"},
        // Nothing fits: the pipeline negotiates by itself and letterboxes what comes.
        {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
         "image/jpeg,width=1280,height=720,framerate=30/1",
         "none"},
        {"video/x-bayer,format=rggb,width=800,height=600,framerate=30/1;video/x-h264,width=800,height=600,"
         "framerate=30/1",
         "none"},
        {"EMPTY", "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosenFor(c.caps), c.chosen) << c.caps;
}

}  // namespace
