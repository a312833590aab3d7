#include "shell.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "constants.h"
#include "event_queue.h"
#include "frame_transfer.h"

namespace kelvane {
namespace {

constexpr size_t DISPLAY_IMAGE_BYTES = size_t(DISPLAY_ROW_BYTES) * PICTURE_HEIGHT;
constexpr int STALLED_CHECKS_PER_WAIT = 10;

class ApplicationShell final : public Shell {
public:
    ApplicationShell(ProgramHooks& hooks, Platform& platform, const ShellOptions& options)
        : hooks_(hooks), platform_(platform), options_(options)
    {
    }

    int run()
    {
        if (!startUp())
            return 1;
        runFrameLoop();
        shutDown();
        return 0;
    }

    void startTrailRecording() override { trailRecording_ = true; }
    const uint32_t* completedFrame(uint64_t& serial) const override
    {
        serial = completedSerial_;
        return completedSerial_ > 0 ? completedFrame_.get() : nullptr;
    }

private:
    bool startUp()
    {
        trailRecording_ = false;
        if (options_.bindCapture(capture_) == 0) {
            platform_.showMessageBox("Error", "Unable to initialize ESCAPI.");
            return false;
        }
        if (!platform_.canUseAcceleratedDrawing()) {
            platform_.showMessageBox("Error", "Can't open screen & sprite environment!");
            return false;
        }
        captureBuffer_ = std::make_unique<uint32_t[]>(CAPTURE_BUFFER_WORDS);  // zero-filled
        params_ = {captureBuffer_.get(), PICTURE_WIDTH, PICTURE_HEIGHT};
        if (capture_.initCapture(CAPTURE_DEVICE, &params_) == 0) {
            platform_.showMessageBox("ERROR", "Init capture failed.");
            return false;
        }
        // The transfer reads this copy of the last completed frame, never the buffer the library
        // may be writing; before the first completion it holds the buffer's zeros.
        completedFrame_ = std::make_unique<uint32_t[]>(CAPTURE_BUFFER_WORDS);
        displayImage_ = std::make_unique<uint8_t[]>(DISPLAY_IMAGE_BYTES);

        platform_.openWindow(hooks_.windowTitle(), PICTURE_WIDTH + CONTROL_PANEL_WIDTH, PICTURE_HEIGHT,
                             events_);
        hooks_.addControls(platform_);
        const ScreenAreaSize area = hooks_.screenAreaSize();
        platform_.openScreenArea(area.width, area.height);
        platform_.createCameraSprite(PICTURE_WIDTH, PICTURE_HEIGHT);
        hooks_.setUpReticle();

        displayPixels_ = displayImage_.get();
        displayRowBytes_ = DISPLAY_ROW_BYTES;
        return true;
    }

    void runFrameLoop()
    {
        for (;;) {
            capture_.doCapture(CAPTURE_DEVICE);
            transferCompletedFrame();
            waitForFrame();
            updateCameraSprite();
            platform_.present();
            platform_.clear();
            platform_.drawCameraSprite();
            const PolledEvent event = poll();
            if (event.kind == EventKind::CloseRequest)
                return;
            hooks_.handleFrameEvent(event, *this);
        }
    }

    // Transferring the same frame again under the same trail rule would write the same bytes, so a
    // pass without a new frame (a stalled camera) skips it, and the sprite upload with it.
    void transferCompletedFrame()
    {
        if (completedSerial_ == transferredSerial_ && trailRecording_ == transferredWithTrail_)
            return;
        transferFrame(completedFrame_.get(), displayPixels_, displayRowBytes_, trailRecording_);
        transferredSerial_ = completedSerial_;
        transferredWithTrail_ = trailRecording_;
        ++displayVersion_;
    }

    // A camera that has stopped is waited for longer, which keeps a program that has nothing new to
    // show from redrawing it ten times a second; any window-system message or queued event ends
    // such a wait at once, so the window answers the user as quickly as ever.
    void waitForFrame()
    {
        const bool stalled = cameraStalled_;
        const auto deadline =
            std::chrono::steady_clock::now() + (stalled ? options_.stalledFrameWaitLimit : options_.frameWaitLimit);
        const std::chrono::steady_clock::duration interval = checkInterval();
        while (!capture_.isCaptureDone(CAPTURE_DEVICE)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || (stalled && userIsWaiting())) {
                cameraStalled_ = true;
                return;
            }
            std::this_thread::sleep_for(std::min(interval, deadline - now));
        }
        cameraStalled_ = false;
        std::memcpy(completedFrame_.get(), captureBuffer_.get(), CAPTURE_BUFFER_WORDS * sizeof(uint32_t));
        ++completedSerial_;
    }

    bool userIsWaiting() { return !events_.empty() || platform_.messagePending(); }

    // Every wake-up costs CPU time (tens of microseconds on a busy machine), which a stalled camera
    // would make the program spend a hundred times a pass for nothing: once a wait has run out, the
    // following waits check only every few milliseconds, until a frame comes again.
    std::chrono::steady_clock::duration checkInterval() const
    {
        if (!cameraStalled_)
            return options_.frameWaitInterval;
        return std::max<std::chrono::steady_clock::duration>(options_.frameWaitInterval,
                                                             options_.frameWaitLimit / STALLED_CHECKS_PER_WAIT);
    }

    void updateCameraSprite()
    {
        if (spriteVersion_ == displayVersion_)
            return;
        platform_.updateCameraSprite(displayPixels_, int(displayRowBytes_));
        spriteVersion_ = displayVersion_;
    }

    // The program's own queue first; else one window-system message, which may fill the queue for
    // later passes.
    PolledEvent poll()
    {
        if (auto event = events_.takeOldest())
            return *event;
        if (platform_.dispatchOneMessage())
            return PolledEvent::other();
        return PolledEvent::nothing();
    }

    void shutDown()
    {
        capture_.deinitCapture(CAPTURE_DEVICE);
        displayImage_.reset();
        completedFrame_.reset();
        captureBuffer_.reset();
        platform_.closeWindow();
    }

    ProgramHooks& hooks_;
    Platform& platform_;
    const ShellOptions& options_;

    CaptureLibrary capture_;
    std::unique_ptr<uint32_t[]> captureBuffer_;
    CaptureParams params_{};
    std::unique_ptr<uint32_t[]> completedFrame_;
    std::unique_ptr<uint8_t[]> displayImage_;
    uint8_t* displayPixels_ = nullptr;
    ptrdiff_t displayRowBytes_ = 0;
    EventQueue events_;
    bool trailRecording_ = false;
    bool cameraStalled_ = false;

    uint64_t completedSerial_ = 0;
    uint64_t transferredSerial_ = ~uint64_t(0);
    bool transferredWithTrail_ = false;
    uint64_t displayVersion_ = 0;
    uint64_t spriteVersion_ = ~uint64_t(0);
};

}  // namespace

int runApplicationShell(ProgramHooks& hooks, Platform& platform, const ShellOptions& options)
{
    ApplicationShell shell(hooks, platform, options);
    return shell.run();
}

}  // namespace kelvane
