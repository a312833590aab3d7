// Camera.cfg's text: one line per camera and setting, read back as written; a wrong line makes the
// whole file unusable rather than half-applied.
#include "camera_file.h"

#include <gtest/gtest.h>

#include "escapi.h"

namespace kelvane {
namespace {

TEST(CameraFile, WhatIsWrittenReadsBackPerCamera)
{
    // Two entries share a name and differ only in the bus, so a reader that matched cameras by
    // name alone would merge them and miss the count below. The third has an empty bus, which the
    // text must carry as an empty field and not drop.
    const std::vector<CameraChoice> cameras = {
        {"USB Camera: HD Webcam", "usb-0000:00:14.0-1", {{CAPTURE_CONTROL_EXPOSURE_MS, 156.2}, {CAPTURE_CONTROL_GAIN, 40}}},
        // The same kind of camera in another port keeps its own choice.
        {"USB Camera: HD Webcam", "usb-0000:00:14.0-2", {{CAPTURE_CONTROL_AUTO_EXPOSURE, 1}}},
        {"Simulated night sky", "", {{CAPTURE_CONTROL_FRAME_RATE, 7.5}, {CAPTURE_CONTROL_EXPOSURE_MS, 1.0 / 3}}},
    };
    const CameraFileReading read = parseCameraFile(formatCameraFile(cameras));
    EXPECT_EQ(read.problem, "");
    ASSERT_EQ(read.cameras.size(), cameras.size());
    for (size_t i = 0; i < cameras.size(); ++i) {
        EXPECT_EQ(read.cameras[i].name, cameras[i].name);
        EXPECT_EQ(read.cameras[i].bus, cameras[i].bus);
        // 1.0 / 3 has no finite decimal form, so it compares equal only if the text carries enough
        // digits to restore the very same value.
        EXPECT_EQ(read.cameras[i].values, cameras[i].values) << "every digit of " << cameras[i].name;
    }
}

TEST(CameraFile, ADriversNameWithATabOrLineBreakCannotBreakTheLines)
{
    // Tabs part the fields and line breaks end the lines, so raw ones would turn one camera into
    // broken lines. Each comes back as a single space: "Cam\tera\n2" reads as "Cam era 2".
    const CameraFileReading read = parseCameraFile(formatCameraFile({{"Cam\tera\n2", "bus\r", {{CAPTURE_CONTROL_GAIN, 3}}}}));
    EXPECT_EQ(read.problem, "");
    ASSERT_EQ(read.cameras.size(), 1u);
    EXPECT_EQ(read.cameras[0].name, "Cam era 2");
}

TEST(CameraFile, AWrongLineMakesTheWholeFileUnusableAndSaysWhich)
{
    struct Case {
        const char* text;
        const char* problem;
    };
    // An empty problem means the text is accepted, as an empty file or blank lines are. Lines
    // count from 1, and in the fourth case a good first line is discarded along with the faulty
    // second.
    const Case cases[] = {
        {"", ""},
        {"\n\r\n", ""},
        {"Cam\tusb-1\tgain\t40\r\n", ""},  // written on another system
        {"Cam\tusb-1\tgain\t40\nCam\tusb-1\tgain\n", "line 2 is not NAME, BUS, SETTING and VALUE apart by tabs"},
        {"Cam\tusb-1\tbrightness\t40\n", "line 1 names no setting: 'brightness'"},
        {"Cam\tusb-1\tgain\tforty\n", "line 1 has no number for gain"},
        {"Cam\tusb-1\tgain\t\n", "line 1 has no number for gain"},
        {"Cam\tusb-1\tgain\tnan\n", "line 1 has no number for gain"},
        {"Cam\tusb-1\tgain\t40\textra\n", "line 1 is not NAME, BUS, SETTING and VALUE apart by tabs"},
    };
    for (const Case& c : cases) {
        const CameraFileReading read = parseCameraFile(c.text);
        EXPECT_EQ(read.problem, c.problem) << c.text;
        if (*c.problem)
            EXPECT_TRUE(read.cameras.empty()) << c.text;
    }
}

}  // namespace
}  // namespace kelvane
