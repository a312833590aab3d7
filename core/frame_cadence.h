#pragma once

#include <chrono>
#include <optional>

namespace kelvane {

// When to look again for a frame the camera has not completed yet. A camera completes frames at a
// steady rate, so most of a frame's time can be slept through in a few long sleeps, and only the
// time around its expected completion is checked closely: every wake-up costs tens of microseconds
// on a busy machine, and checking each millisecond would wake the program thirty times a frame.
// Each long sleep covers half the time left until the frame is due, so a camera that has become
// faster is noticed at most half that time late, and after a frame or two not at all.
class FrameCadence {
public:
    using Clock = std::chrono::steady_clock;

    // The time the program saw a frame completed.
    void frameCompleted(Clock::time_point at);

    // How long to sleep before the next look, at least `closest` (the spacing of the close checks).
    std::chrono::microseconds nextSleep(Clock::time_point now, std::chrono::microseconds closest) const;
    // How far apart frames come, once two spacings are known.
    std::optional<Clock::duration> frameSpacing() const { return expectedSpacing(); }

private:
    // The shorter of the last two spacings: one late frame, or the first after a stall, does not
    // make the next one look far away.
    std::optional<Clock::duration> expectedSpacing() const;

    std::optional<Clock::time_point> lastCompletion_;
    std::optional<Clock::duration> lastSpacing_;
    std::optional<Clock::duration> spacingBefore_;
};

}  // namespace kelvane
