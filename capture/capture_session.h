#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "capture_source.h"
#include "interruptible_wait.h"

namespace kelvane {

// Capture on one started device: a thread of its own that answers frame requests from its source.
//
// The caller asks with request() and polls done(); the thread writes the whole frame into the
// target buffer before it sets the done mark, with release order, so a caller that sees the mark
// with acquire order also sees every word of the frame. Destroying the session stops and joins the
// thread: after that nothing writes the target again.
//
// A source that fails (a camera unplugged, a stream that breaks or ends) is dropped, and the
// session tries to open it again with reopen every retryInterval until that succeeds; frames then
// come again for the requests as before. Meanwhile requests simply stay outstanding.
class CaptureSession {
public:
    using Reopen = std::function<std::unique_ptr<CaptureSource>()>;
    static constexpr std::chrono::milliseconds RETRY_INTERVAL{1000};

    // Without reopen, a failed source is never replaced.
    CaptureSession(std::unique_ptr<CaptureSource> source, uint32_t* target, Reopen reopen = {},
                   std::chrono::milliseconds retryInterval = RETRY_INTERVAL);
    ~CaptureSession();

    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Clears the done mark and asks for one new frame; a request still outstanding stays the one.
    void request();
    bool done() const { return done_.load(std::memory_order_acquire); }
    // When the frame done() reported was taken, on its source's clock; 0 before the first frame.
    double frameTakenSeconds() const;

    // The settings of the source that serves now: nothing while there is none or it has no such
    // control. What was set is set again on a source opened after a failure, so that a camera
    // plugged back in comes back as the user left it.
    std::optional<ControlRange> controlRange(CameraControl control);
    std::optional<double> controlValue(CameraControl control);
    bool setControl(CameraControl control, double value);

private:
    void run(std::stop_token stop);
    bool waitForRequest(std::stop_token stop);
    void markDone(double takenSeconds);
    bool replaceFailedSource(std::stop_token stop);
    void replaceSource(std::unique_ptr<CaptureSource> source);

    // Changed only by the session's thread, which therefore reads it without the lock; any other
    // thread reads it under sourceMutex_.
    std::unique_ptr<CaptureSource> source_;
    std::mutex sourceMutex_;
    std::map<CameraControl, double> setControls_;  // in the order of the enumeration, exposure first
    uint32_t* target_;
    Reopen reopen_;
    std::chrono::milliseconds retryInterval_;
    InterruptibleWait retryWait_;
    mutable std::mutex mutex_;
    std::condition_variable_any requested_condition_;
    bool requested_ = false;
    double frameTakenSeconds_ = 0;  // of the frame in the target, set with the done mark
    std::atomic<bool> done_{false};
    std::jthread thread_;  // last: it starts once everything it uses exists
};

}  // namespace kelvane
