#include "capture_session.h"

#include <utility>

namespace kelvane {

CaptureSession::CaptureSession(std::unique_ptr<CaptureSource> source, uint32_t* target, Reopen reopen,
                               std::chrono::milliseconds retryInterval)
    : source_(std::move(source)), target_(target), reopen_(std::move(reopen)), retryInterval_(retryInterval),
      thread_([this](std::stop_token stop) { run(stop); })
{
}

CaptureSession::~CaptureSession()
{
    thread_.request_stop();
    thread_.join();
}

void CaptureSession::request()
{
    {
        std::lock_guard lock(mutex_);
        done_.store(false, std::memory_order_relaxed);
        requested_ = true;
    }
    requested_condition_.notify_one();
}

void CaptureSession::run(std::stop_token stop)
{
    while (waitForRequest(stop)) {
        if (!source_ && !replaceFailedSource(stop))
            return;
        double takenSeconds = 0;
        if (source_->writeNextFrame(target_, takenSeconds, stop))
            markDone(takenSeconds);
        else if (!stop.stop_requested())
            replaceSource(nullptr);  // failed for good; a new one is opened for the outstanding request
    }
}

// The device may come back at any moment (a cable plugged in again), so it is looked for about once
// a second, each attempt cut short by a stop.
bool CaptureSession::replaceFailedSource(std::stop_token stop)
{
    while (!source_) {
        if (!retryWait_.forDuration(retryInterval_, stop))
            return false;
        if (reopen_)
            replaceSource(reopen_());
    }
    return true;
}

void CaptureSession::replaceSource(std::unique_ptr<CaptureSource> source)
{
    std::lock_guard lock(sourceMutex_);
    source_ = std::move(source);
    if (CameraControls* controls = source_ ? source_->controls() : nullptr)
        for (const auto& [control, value] : setControls_)
            controls->set(control, value);
}

std::optional<ControlRange> CaptureSession::controlRange(CameraControl control)
{
    std::lock_guard lock(sourceMutex_);
    CameraControls* controls = source_ ? source_->controls() : nullptr;
    return controls ? controls->range(control) : std::nullopt;
}

std::optional<double> CaptureSession::controlValue(CameraControl control)
{
    std::lock_guard lock(sourceMutex_);
    CameraControls* controls = source_ ? source_->controls() : nullptr;
    return controls ? controls->value(control) : std::nullopt;
}

bool CaptureSession::setControl(CameraControl control, double value)
{
    std::lock_guard lock(sourceMutex_);
    CameraControls* controls = source_ ? source_->controls() : nullptr;
    if (!controls || !controls->set(control, value))
        return false;
    setControls_[control] = value;
    // A set exposure and automatic exposure undo each other: only the later one is set again.
    if (control == CameraControl::ExposureMs)
        setControls_.erase(CameraControl::AutoExposure);
    if (control == CameraControl::AutoExposure && value == 1)
        setControls_.erase(CameraControl::ExposureMs);
    return true;
}

bool CaptureSession::waitForRequest(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    // The wait answers true for an outstanding request even when stop has been asked for too.
    return requested_condition_.wait(lock, stop, [this] { return requested_; }) && !stop.stop_requested();
}

double CaptureSession::frameTakenSeconds() const
{
    std::lock_guard lock(mutex_);
    return frameTakenSeconds_;
}

// The time is handed over with the done mark, so that a caller who sees the frame sees its time.
void CaptureSession::markDone(double takenSeconds)
{
    std::lock_guard lock(mutex_);
    requested_ = false;
    frameTakenSeconds_ = takenSeconds;
    done_.store(true, std::memory_order_release);
}

}  // namespace kelvane
