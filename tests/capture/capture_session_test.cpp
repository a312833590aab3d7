// A source that fails and later works again: the session drops it, opens it again about once a
// retry interval, and the requests are answered with frames from the new source.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "capture_session.h"
#include "sky_controls.h"
#include "source_reopening.h"

namespace kelvane {
namespace {

using namespace std::chrono_literals;

constexpr int WORDS = 4;

// Writes frames numbered from first, each taken at its number's second; fails after count of them.
class CountedSource final : public CaptureSource {
public:
    CountedSource(uint32_t first, int count) : next_(first), left_(count) {}
    bool writeNextFrame(uint32_t* target, double& takenSeconds, std::stop_token) override
    {
        if (left_ == 0)
            return false;
        --left_;
        takenSeconds = next_;
        std::fill(target, target + WORDS, next_++);
        return true;
    }

private:
    uint32_t next_;
    int left_;
};

bool waitUntilDone(const CaptureSession& session, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!session.done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(CaptureSession, AFailedSourceIsOpenedAgainUntilItWorksAndFramesResume)
{
    constexpr auto RETRY = 50ms;
    std::vector<uint32_t> target(WORDS, 0);
    std::atomic<int> reopenAttempts = 0;
    const auto reopen = [&reopenAttempts]() -> std::unique_ptr<CaptureSource> {
        // The device is away for the first three attempts, then back.
        if (++reopenAttempts <= 3)
            return nullptr;
        return std::make_unique<CountedSource>(100, 1000);
    };
    CaptureSession session(std::make_unique<CountedSource>(1, 2), target.data(), reopen, RETRY);

    for (uint32_t frame : {1u, 2u}) {
        session.request();
        ASSERT_TRUE(waitUntilDone(session, 1s));
        EXPECT_EQ(target[0], frame);
        EXPECT_EQ(session.frameTakenSeconds(), frame) << "the time comes with its frame";
    }

    const auto lost = std::chrono::steady_clock::now();
    session.request();
    std::this_thread::sleep_for(RETRY);
    EXPECT_FALSE(session.done()) << "nothing comes while the device is away";
    ASSERT_TRUE(waitUntilDone(session, 2s)) << "frames never came back";
    const auto back = std::chrono::steady_clock::now() - lost;
    EXPECT_EQ(target[0], 100u) << "the frame comes from the reopened source";
    EXPECT_EQ(session.frameTakenSeconds(), 100.0);
    EXPECT_EQ(reopenAttempts, 4);
    EXPECT_GE(back, 4 * RETRY) << "each attempt waits its turn rather than spinning";

    session.request();
    ASSERT_TRUE(waitUntilDone(session, 1s));
    EXPECT_EQ(target[0], 101u);
}

TEST(CaptureSession, StoppingWhileTheDeviceIsAwayEndsAtOnce)
{
    std::vector<uint32_t> target(WORDS, 0);
    auto session = std::make_unique<CaptureSession>(std::make_unique<CountedSource>(1, 0), target.data(),
                                                    [] { return std::unique_ptr<CaptureSource>(); });
    session->request();
    std::this_thread::sleep_for(50ms);
    const auto stopping = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 200ms) << "the one-second retry wait held the stop";
    EXPECT_EQ(target[0], 0u);
}

// A source whose settings are the sky's, and that fails after its frames.
class SetSource final : public CaptureSource {
public:
    explicit SetSource(int frames) : frames_(frames) {}
    bool writeNextFrame(uint32_t* target, double& takenSeconds, std::stop_token) override
    {
        if (frames_-- <= 0)
            return false;
        takenSeconds = 0;
        std::fill(target, target + WORDS, 7u);
        return true;
    }
    CameraControls* controls() override { return &controls_; }

private:
    int frames_;
    SkyControls controls_{30};
};

// A camera plugged back in is a new source with the camera's own settings: the session sets on it
// what the user had set, the later of an exposure and automatic exposure winning.
TEST(CaptureSession, WhatWasSetIsSetAgainOnAReopenedSource)
{
    std::vector<uint32_t> target(WORDS, 0);
    CaptureSession session(std::make_unique<SetSource>(1), target.data(), [] { return std::make_unique<SetSource>(100); },
                           10ms);
    ASSERT_TRUE(session.setControl(CameraControl::AutoExposure, 1));
    ASSERT_TRUE(session.setControl(CameraControl::ExposureMs, 200));
    ASSERT_TRUE(session.setControl(CameraControl::Gain, 80));
    EXPECT_FALSE(session.setControl(CameraControl::Gain, 120)) << "refused, and not kept either";
    for (int frame = 0; frame < 2; ++frame) {  // the second request finds the source failed
        session.request();
        ASSERT_TRUE(waitUntilDone(session, 2s));
    }
    EXPECT_EQ(session.controlValue(CameraControl::ExposureMs), 200.0);
    EXPECT_EQ(session.controlValue(CameraControl::AutoExposure), 0.0);
    EXPECT_EQ(session.controlValue(CameraControl::Gain), 80.0);
    EXPECT_EQ(session.controlValue(CameraControl::FrameRate), 5.0);
}

TEST(CameraIdentity, TheSameCameraIsFoundByNameAndBusWhateverItsNode)
{
    const std::vector<CaptureDevice> devices = {
        {CaptureDevice::Kind::Camera, "Integrated Camera", "/dev/video0"},
        {CaptureDevice::Kind::Camera, "USB Camera", "/dev/video2"},
        {CaptureDevice::Kind::Camera, "USB Camera", "/dev/video4"},
    };
    const auto busOf = [](const std::string& node) -> std::string {
        if (node == "/dev/video2")
            return "usb-0000:00:14.0-1";
        if (node == "/dev/video4")
            return "usb-0000:00:14.0-2";
        return "pci-0000:00:1f.0";
    };
    EXPECT_EQ(findCameraNode({"USB Camera", "usb-0000:00:14.0-2"}, devices, busOf), "/dev/video4")
        << "a twin in another port is another camera";
    EXPECT_EQ(findCameraNode({"USB Camera", "usb-0000:00:14.0-1"}, devices, busOf), "/dev/video2");
    EXPECT_EQ(findCameraNode({"USB Camera", "usb-0000:00:14.0-3"}, devices, busOf), std::nullopt)
        << "not plugged in yet";
    EXPECT_EQ(findCameraNode({"Other Camera", "usb-0000:00:14.0-1"}, devices, busOf), std::nullopt);
}

}  // namespace
}  // namespace kelvane
