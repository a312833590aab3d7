#include "capture_binding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace kelvane {
namespace {

std::vector<std::string> callsOf(const std::string& library)
{
    std::vector<std::string> calls;
    std::ifstream log(std::string(FAKE_LIBRARY_DIR) + "/" + library + ".calls");
    for (std::string line; std::getline(log, line);)
        calls.push_back(line);
    return calls;
}

struct BindingCase {
    const char* library;  // built from fake_capture_library.c
    int expectedResult;
    std::vector<std::string> expectedCalls;
};

// The listing of the tests names each case by its library rather than dumping its bytes.
void PrintTo(const BindingCase& c, std::ostream* out) { *out << c.library; }

class BindingTest : public ::testing::TestWithParam<BindingCase> {};

TEST_P(BindingTest, GivesTheDeviceCountOrZeroAndCallsOnlyWhatItMust)
{
    const BindingCase& c = GetParam();
    const std::string path = std::string(FAKE_LIBRARY_DIR) + "/lib" + c.library + ".so";
    std::remove((std::string(FAKE_LIBRARY_DIR) + "/" + c.library + ".calls").c_str());

    CaptureLibrary library;
    EXPECT_EQ(bindCaptureLibraryFile(path.c_str(), library), c.expectedResult);
    EXPECT_EQ(callsOf(c.library), c.expectedCalls);
}

const std::vector<std::string> fullBinding = {"ESCAPIDLLVersion", "initCOM", "countCaptureDevices"};

INSTANTIATE_TEST_SUITE_P(
    Binding, BindingTest,
    ::testing::Values(BindingCase{"fake_oldest_accepted", 1, fullBinding},
                      BindingCase{"fake_three_devices", 3, fullBinding},
                      // the frame time is bound, never called while binding
                      BindingCase{"fake_timed_frames", 1, fullBinding},
                      // initCOM still runs before the count says there is nothing to use
                      BindingCase{"fake_no_device", 0, fullBinding},
                      BindingCase{"fake_too_old", 0, {"ESCAPIDLLVersion"}},
                      BindingCase{"fake_negative_version", 0, {"ESCAPIDLLVersion"}},
                      BindingCase{"fake_without_device_name", 0, {}},
                      BindingCase{"no_such_library", 0, {}}),
    [](const auto& info) { return std::string(info.param.library); });

TEST(Binding, KeepsTheEntryPointsOfABoundLibrary)
{
    const std::string path = std::string(FAKE_LIBRARY_DIR) + "/libfake_three_devices.so";
    CaptureLibrary library;
    ASSERT_EQ(bindCaptureLibraryFile(path.c_str(), library), 3);
    ASSERT_NE(library.initCapture, nullptr);
    CaptureParams params{nullptr, 800, 600};
    EXPECT_EQ(library.initCapture(0, &params), 1);
    EXPECT_EQ(library.isCaptureDone(0), 1);
}

TEST(Binding, TheFrameTimeIsBoundWhereTheLibraryHasItAndLeftOutWhereNot)
{
    CaptureLibrary timed;
    ASSERT_EQ(bindCaptureLibraryFile((std::string(FAKE_LIBRARY_DIR) + "/libfake_timed_frames.so").c_str(), timed), 1);
    ASSERT_NE(timed.getCaptureFrameTime, nullptr);
    EXPECT_EQ(timed.getCaptureFrameTime(0), 12.5);

    CaptureLibrary untimed;
    untimed.getCaptureFrameTime = timed.getCaptureFrameTime;  // a binding starts from nothing
    ASSERT_EQ(bindCaptureLibraryFile((std::string(FAKE_LIBRARY_DIR) + "/libfake_three_devices.so").c_str(), untimed), 3);
    EXPECT_EQ(untimed.getCaptureFrameTime, nullptr);
}

TEST(Binding, FindsTheLibraryByItsBareNameBesideTheProgram)
{
    // The test program's RUNPATH is its own folder, where the build puts libescapi.so.
    CaptureLibrary library;
    bindCaptureLibrary(library);
    EXPECT_NE(library.initCapture, nullptr);
    EXPECT_NE(library.getCaptureFrameTime, nullptr);
    EXPECT_TRUE(library.hasControls()) << "the library built here offers the camera's settings";
}

// A library with only the eight entry points serves as before and offers no settings, and a
// binding starts from nothing, so none are left over from a library bound before.
TEST(Binding, TheCamerasSettingsAreBoundOnlyWhereTheLibraryHasThem)
{
    CaptureLibrary library;
    bindCaptureLibrary(library);
    ASSERT_TRUE(library.hasControls());
    ASSERT_EQ(bindCaptureLibraryFile((std::string(FAKE_LIBRARY_DIR) + "/libfake_oldest_accepted.so").c_str(), library), 1);
    EXPECT_FALSE(library.hasControls());
    EXPECT_EQ(library.getCaptureControlRange, nullptr);
    EXPECT_EQ(library.setCaptureControl, nullptr);
    EXPECT_NE(library.initCapture, nullptr);
}

}  // namespace
}  // namespace kelvane
