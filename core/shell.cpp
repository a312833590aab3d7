#include "shell.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_panel.h"
#include "constants.h"
#include "event_queue.h"
#include "frame_cadence.h"
#include "frame_transfer.h"
#include "picture_stretch.h"

namespace kelvane {
namespace {

constexpr size_t DISPLAY_IMAGE_BYTES = size_t(DISPLAY_ROW_BYTES) * PICTURE_HEIGHT;
constexpr int STALLED_CHECKS_PER_WAIT = 10;
constexpr int STALL_SPACINGS = 2;
// A hook may act on a control's event after drawing (the calibrator does): its answer is drawn in
// the pass after the event and presented in the pass after that. Other events (the pointer moving,
// the window activated) change nothing on the picture, and do not hurry the passes.
constexpr int PASSES_TO_SHOW_AN_ANSWER = 2;

// The message box keeps its short text; the terminal, where a launcher's output lands, gets the
// things to check.
constexpr const char* NO_CAMERA_HINT =
    "Kelvane found no camera to use.\n"
    "  - Is the camera plugged in? It should show up as /dev/video0 or similar (ls -l /dev/video*).\n"
    "  - May you use it? Cameras usually belong to the group 'video': sudo usermod -aG video \"$USER\",\n"
    "    then log out and in again.\n"
    "  - kelvane-probe lists what the capture library sees.\n"
    "  - To try Kelvane without a camera, start it on the simulated sky: KELVANE_CAMERA=sky kelvane-main\n";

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
    void showStretched(bool on) override
    {
        if (on && !stretched_)
            stretch_.remeasure();
        stretched_ = on;
    }
    const uint32_t* completedFrame(uint64_t& serial, double& takenSeconds) const override
    {
        serial = completedSerial_;
        takenSeconds = completedTakenSeconds_;
        return completedSerial_ > 0 ? completedFrame_.get() : nullptr;
    }

    std::optional<std::chrono::system_clock::time_point> cameraStalledSince() const override
    {
        if (!cameraStalled_)
            return std::nullopt;
        // A camera on a long exposure leaves its frames' spacing between pictures: only a wait well
        // beyond that is a stall worth telling.
        const std::optional<FrameCadence::Clock::duration> spacing = cadence_.frameSpacing();
        if (spacing && std::chrono::system_clock::now() - lastFrameTime_ < STALL_SPACINGS * *spacing)
            return std::nullopt;
        return lastFrameTime_;
    }

private:
    bool startUp()
    {
        trailRecording_ = false;
        if (options_.bindCapture(capture_) == 0) {
            // A source the user chose and the library refused (a bad sky key) is the news, and the
            // library has already said it on standard error; advice to plug a camera in would mislead.
            const std::string refusal = whyNoDevice();
            if (refusal.empty())
                std::fputs(NO_CAMERA_HINT, stderr);
            platform_.showMessageBox("Error", refusal.empty() ? "Unable to initialize ESCAPI."
                                                              : "Unable to initialize ESCAPI.\n" + refusal);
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
        cameraPanel_.emplace(capture_, CAPTURE_DEVICE);
        if (const std::string note = cameraPanel_->applySaved(); !note.empty())
            std::fprintf(stderr, "%s\n", note.c_str());
        // The transfer reads this copy of the last completed frame, never the buffer the library
        // may be writing; before the first completion it holds the buffer's zeros.
        completedFrame_ = std::make_unique<uint32_t[]>(CAPTURE_BUFFER_WORDS);
        stretchedFrame_ = std::make_unique<uint32_t[]>(CAPTURE_BUFFER_WORDS);
        displayImage_ = std::make_unique<uint8_t[]>(DISPLAY_IMAGE_BYTES);

        platform_.openWindow(hooks_.windowTitle(), PICTURE_WIDTH + CONTROL_PANEL_WIDTH, PICTURE_HEIGHT,
                             events_);
        // First, so that the programs' own controls keep their order for the Tab key: backwards
        // from the first stop, the last ones stay each program's own.
        if (platform_.cameraDialog() && cameraPanel_->offered())
            platform_.addButton(ID_CAMERA_SETTINGS, CAMERA_BUTTON_RECT, "Camera...");
        hooks_.addControls(platform_);
        const ScreenAreaSize area = hooks_.screenAreaSize();
        platform_.openScreenArea(area.width, area.height);
        platform_.createCameraSprite(PICTURE_WIDTH, PICTURE_HEIGHT);
        spriteWords_ = platform_.cameraSpriteWords();
        hooks_.setUpReticle();

        displayPixels_ = displayImage_.get();
        displayRowBytes_ = DISPLAY_ROW_BYTES;
        return true;
    }

    std::string whyNoDevice() const
    {
        if (!capture_.getCaptureDeviceError)
            return "";
        char text[1024] = {};
        capture_.getCaptureDeviceError(CAPTURE_DEVICE, text, int(sizeof text));
        return text;
    }

    void runFrameLoop()
    {
        lastFrameTime_ = std::chrono::system_clock::now();
        for (;;) {
            requestFrame();
            transferCompletedFrame();
            waitForFrame();
            updateCameraSprite();
            platform_.present();
            platform_.clear();
            platform_.drawCameraSprite();
            const PolledEvent event = poll();
            if (event.kind == EventKind::CloseRequest)
                return;
            if (event.kind == EventKind::Control && event.controlId == ID_CAMERA_SETTINGS && platform_.cameraDialog())
                cameraPanel_->openDialog(*platform_.cameraDialog());
            hooks_.handleFrameEvent(event, *this);
            if (event.kind == EventKind::Control)
                passesUntilAnswerShows_ = PASSES_TO_SHOW_AN_ANSWER;
            else if (passesUntilAnswerShows_ > 0)
                --passesUntilAnswerShows_;
        }
    }

    // A request the camera has not answered yet still stands. Asking again would clear the done
    // mark of a frame completed since the last check, and the camera would start over: a camera
    // slower than the user's clicks would then never deliver a frame.
    void requestFrame()
    {
        if (requestOutstanding_)
            return;
        capture_.doCapture(CAPTURE_DEVICE);
        requestOutstanding_ = true;
    }

    // Transferring the same frame again under the same rules would write the same bytes, so a pass
    // without a new frame (a stalled camera) skips it, and the sprite upload with it.
    void transferCompletedFrame()
    {
        if (completedSerial_ == transferredSerial_ && trailRecording_ == transferredWithTrail_ &&
            stretched_ == transferredStretched_)
            return;
        // Stretched before the transfer, so that both ways of drawing and night mode show it, and
        // trails are kept of the picture as the user sees it.
        const uint32_t* frame = completedFrame_.get();
        if (stretched_) {
            stretch_.stretch(frame, PICTURE_WIDTH, PICTURE_HEIGHT, stretchedFrame_.get());
            frame = stretchedFrame_.get();
        }
        if (spriteWords_.pixels)
            transferFrameToWords(frame, spriteWords_.pixels, spriteWords_.stride, trailRecording_);
        else
            transferFrame(frame, displayPixels_, displayRowBytes_, trailRecording_);
        transferredSerial_ = completedSerial_;
        transferredWithTrail_ = trailRecording_;
        transferredStretched_ = stretched_;
        ++displayVersion_;
    }

    // The wait ends at once when the user is waiting for an answer: a window-system message or one
    // of the program's events is pending, or the hook has just answered a control and its drawing
    // is not on the screen yet. Otherwise a slow camera (10 frames a second in the dark) would hold each
    // answer back by a frame. A camera that has stopped is waited for longer, which keeps a program
    // with nothing new to show from redrawing it ten times a second.
    void waitForFrame()
    {
        if (capture_.isCaptureDone(CAPTURE_DEVICE)) {
            takeCompletedFrame();
            return;
        }
        if (passesUntilAnswerShows_ > 0 || !events_.empty())
            return;
        const auto deadline = std::chrono::steady_clock::now() +
                              (cameraStalled_ ? options_.stalledFrameWaitLimit : options_.frameWaitLimit);
        const std::chrono::microseconds interval = checkInterval();
        // Each wait on the platform ends by saying whether a message came, so that is not asked again.
        bool messageWaits = platform_.messagePending();
        while (!messageWaits) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                cameraStalled_ = true;
                return;
            }
            const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - now);
            messageWaits = platform_.waitForMessage(std::min(cadence_.nextSleep(now, interval), left));
            if (capture_.isCaptureDone(CAPTURE_DEVICE)) {
                takeCompletedFrame();
                return;
            }
        }
    }

    void takeCompletedFrame()
    {
        requestOutstanding_ = false;
        cameraStalled_ = false;
        cadence_.frameCompleted(std::chrono::steady_clock::now());
        lastFrameTime_ = std::chrono::system_clock::now();
        std::memcpy(completedFrame_.get(), captureBuffer_.get(), CAPTURE_BUFFER_WORDS * sizeof(uint32_t));
        completedTakenSeconds_ = takenSecondsOfCompletedFrame();
        ++completedSerial_;
    }

    // Read before the next request, which lets the library go on to the frame after.
    double takenSecondsOfCompletedFrame() const
    {
        if (capture_.getCaptureFrameTime)
            return capture_.getCaptureFrameTime(CAPTURE_DEVICE);
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // Every wake-up costs CPU time (tens of microseconds on a busy machine), which a stalled camera
    // would make the program spend a hundred times a pass for nothing: once a wait has run out, the
    // following waits check only every few milliseconds, until a frame comes again.
    std::chrono::microseconds checkInterval() const
    {
        if (!cameraStalled_)
            return options_.frameWaitInterval;
        return std::max<std::chrono::microseconds>(options_.frameWaitInterval,
                                                   options_.frameWaitLimit / STALLED_CHECKS_PER_WAIT);
    }

    // A sprite that keeps its picture as words got it from the transfer already.
    void updateCameraSprite()
    {
        if (spriteVersion_ == displayVersion_ || spriteWords_.pixels)
            return;
        platform_.updateCameraSprite(displayPixels_, int(displayRowBytes_));
        spriteVersion_ = displayVersion_;
    }

    // The program's oldest event, taken before the window system adds to the queue so that a new
    // click is not merged into an equal one that was already waiting; then every waiting
    // window-system message, so that none waits a pass for the next. A message that gave no event
    // is reported as other.
    PolledEvent poll()
    {
        std::optional<PolledEvent> event = events_.takeOldest();
        const bool dispatched = dispatchWaitingMessages();
        if (!event)
            event = events_.takeOldest();
        if (event)
            return *event;
        return dispatched ? PolledEvent::other() : PolledEvent::nothing();
    }

    bool dispatchWaitingMessages()
    {
        const auto deadline = std::chrono::steady_clock::now() + options_.messageDispatchLimit;
        bool dispatched = false;
        while (platform_.dispatchOneMessage()) {
            dispatched = true;
            if (std::chrono::steady_clock::now() >= deadline)
                break;
        }
        return dispatched;
    }

    void shutDown()
    {
        capture_.deinitCapture(CAPTURE_DEVICE);
        displayImage_.reset();
        completedFrame_.reset();
        stretchedFrame_.reset();
        captureBuffer_.reset();
        platform_.closeWindow();
    }

    ProgramHooks& hooks_;
    Platform& platform_;
    const ShellOptions& options_;

    CaptureLibrary capture_;
    std::unique_ptr<uint32_t[]> captureBuffer_;
    CaptureParams params_{};
    std::optional<CameraPanel> cameraPanel_;
    std::unique_ptr<uint32_t[]> completedFrame_;
    std::unique_ptr<uint32_t[]> stretchedFrame_;
    PictureStretch stretch_;
    bool stretched_ = false;
    std::unique_ptr<uint8_t[]> displayImage_;
    uint8_t* displayPixels_ = nullptr;
    CameraWords spriteWords_;
    ptrdiff_t displayRowBytes_ = 0;
    EventQueue events_;
    bool trailRecording_ = false;
    bool cameraStalled_ = false;
    bool requestOutstanding_ = false;
    FrameCadence cadence_;
    int passesUntilAnswerShows_ = 0;
    // The wall clock, since the user is told the time of day.
    std::chrono::system_clock::time_point lastFrameTime_;

    uint64_t completedSerial_ = 0;
    double completedTakenSeconds_ = 0;
    uint64_t transferredSerial_ = ~uint64_t(0);
    bool transferredWithTrail_ = false;
    bool transferredStretched_ = false;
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
