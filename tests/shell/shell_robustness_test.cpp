// The shell against capture libraries that misbehave the ways real cameras do: one that writes the
// next frame from its own thread while the transfer runs, slowly, and one that stops for good.
#include "shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "recording_platform.h"

namespace kelvane {
namespace {

using testing::RecordingPlatform;

// Writes each requested frame from a thread of its own, row by row and slowly, so that the shell's
// transfer of the same pass always runs while the buffer is half old frame, half new.
class ThreadedCapture {
public:
    static ThreadedCapture& instance()
    {
        static ThreadedCapture capture;
        return capture;
    }

    std::atomic<int> stopAfterFrames{1 << 30};
    std::atomic<uint32_t> framesWritten{0};

    static int bind(CaptureLibrary& library)
    {
        library = {[] { return 1; },
                   [](int, CaptureParams* params) { return instance().start(params); },
                   [](int) { instance().stop(); },
                   [](int) { instance().request(); },
                   [](int) { return instance().done_.load(std::memory_order_acquire) ? 1 : 0; },
                   [] {},
                   [](int, char* name, int length) {
                       if (length > 0)
                           name[0] = '\0';
                   },
                   [] { return 0x200; }};
        return 1;
    }

    // Frame n is one colour all over; a picture mixing two colours was read half-written.
    static uint32_t colourOf(uint32_t n) { return 0x00808080u + (n % 64) * 0x010101u; }

private:
    int start(CaptureParams* params)
    {
        params_ = params;
        running_ = true;
        framesWritten = 0;
        done_ = false;
        writer_ = std::thread([this] { writeFrames(); });
        return 1;
    }
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        wake_.notify_all();
        writer_.join();
    }
    void request()
    {
        {
            std::lock_guard lock(mutex_);
            done_.store(false, std::memory_order_relaxed);
            requested_ = true;
        }
        wake_.notify_all();
    }
    void writeFrames()
    {
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !running_ || requested_; });
            if (!running_)
                return;
            requested_ = false;
            lock.unlock();
            if (framesWritten >= uint32_t(stopAfterFrames))
                continue;  // the camera was unplugged: requests go unanswered
            const uint32_t colour = colourOf(framesWritten + 1);
            for (int row = 0; row < params_->frameHeight; ++row) {
                std::fill_n(params_->targetBuffer + size_t(row) * params_->frameWidth, params_->frameWidth, colour);
                if (row % 60 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            ++framesWritten;
            done_.store(true, std::memory_order_release);
        }
    }

    CaptureParams* params_ = nullptr;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool requested_ = false;
    std::atomic<bool> done_{false};
};

// Checks every uploaded picture for a mix of frames, and closes after enough passes.
class CheckingPlatform : public RecordingPlatform {
public:
    int passesBeforeClose = 40;
    int mixedPictures = 0;
    int uploads = 0;

    void updateCameraSprite(const uint8_t* bgr, int rowBytes) override
    {
        ++uploads;
        for (int row = 0; row < 600; ++row)
            if (std::memcmp(bgr + size_t(row) * rowBytes, bgr, 2400) != 0) {
                ++mixedPictures;
                break;
            }
        RecordingPlatform::updateCameraSprite(bgr, rowBytes);
    }
    void present() override
    {
        RecordingPlatform::present();
        if (int(presented.size()) == passesBeforeClose)
            events->push(PolledEvent::closeRequest());
    }
};

class NoHooks : public ProgramHooks {
public:
    std::string windowTitle() override { return "Robustness"; }
    void addControls(Controls&) override {}
    ScreenAreaSize screenAreaSize() override { return {800, 600}; }
    void setUpReticle() override {}
    void handleFrameEvent(const PolledEvent&, Shell&) override {}
};

class ShellRobustnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ThreadedCapture::instance().stopAfterFrames = 1 << 30;
        options.bindCapture = ThreadedCapture::bind;
    }
    CheckingPlatform platform;
    NoHooks hooks;
    ShellOptions options;
};

TEST_F(ShellRobustnessTest, APictureNeverMixesTwoFramesWhileTheLibraryWritesDuringTheTransfer)
{
    EXPECT_EQ(runApplicationShell(hooks, platform, options), 0);
    EXPECT_GE(ThreadedCapture::instance().framesWritten, 35u);
    EXPECT_GE(platform.uploads, 35);
    EXPECT_EQ(platform.mixedPictures, 0);
}

TEST_F(ShellRobustnessTest, ACameraThatStopsLeavesTheLastPictureAndTheLoopRunning)
{
    ThreadedCapture::instance().stopAfterFrames = 5;
    options.frameWaitLimit = std::chrono::milliseconds(20);
    options.stalledFrameWaitLimit = std::chrono::milliseconds(20);
    platform.passesBeforeClose = 30;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runApplicationShell(hooks, platform, options), 0);
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(ThreadedCapture::instance().framesWritten, 5u);
    EXPECT_EQ(platform.presented.size(), 30u);
    // 25 passes without a frame each waited about the limit, never without end.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_EQ(uint32_t(platform.presented.back()), ThreadedCapture::colourOf(5));
    EXPECT_EQ(platform.mixedPictures, 0);
}

}  // namespace
}  // namespace kelvane
