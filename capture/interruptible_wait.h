#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace kelvane {

// Sleeps that a stop request cuts short, so that deinitCapture never waits out a whole frame time.
// Owned by the waiting thread's object rather than made per call: the condition variable allocates.
class InterruptibleWait {
public:
    // Returns false when stop was requested before the deadline.
    template <class Clock, class Duration>
    bool until(std::chrono::time_point<Clock, Duration> deadline, std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        condition_.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested();
    }

    template <class Rep, class Period>
    bool forDuration(std::chrono::duration<Rep, Period> duration, std::stop_token stop)
    {
        return until(std::chrono::steady_clock::now() + duration, stop);
    }

private:
    std::mutex mutex_;
    std::condition_variable_any condition_;
};

}  // namespace kelvane
