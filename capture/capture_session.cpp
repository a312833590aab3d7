#include "capture_session.h"

#include <utility>

namespace kelvane {

CaptureSession::CaptureSession(std::unique_ptr<CaptureSource> source, uint32_t* target)
    : source_(std::move(source)), target_(target),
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
        if (source_->writeNextFrame(target_, stop))
            markDone();
    }
}

bool CaptureSession::waitForRequest(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    // The wait answers true for an outstanding request even when stop has been asked for too.
    return requested_condition_.wait(lock, stop, [this] { return requested_; }) && !stop.stop_requested();
}

void CaptureSession::markDone()
{
    std::lock_guard lock(mutex_);
    requested_ = false;
    done_.store(true, std::memory_order_release);
}

}  // namespace kelvane
