#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "star_detector.h"
#include "star_tracker.h"

namespace kelvane::astro {

// What the schedule does with a frame.
enum class FrameUse {
    Detect,  // find the stars afresh over the whole frame
    Follow,  // measure the known stars in small windows
    Pass,    // nothing: the follow is lost and the last detection is too recent to try again
};

// The stars of each frame: when to detect them afresh over the whole frame (at the start, every
// redetectSeconds to take in stars that came into the picture, and when the follow is lost) and
// when to follow them in small windows. One schedule for every caller: one that analyses frames
// on one thread calls measure(); the finder's worker runs detect() on its own thread and the rest
// on the frame loop's, which is the only difference between the two.
class FrameStars {
public:
    FrameStars(int widthPx, int heightPx, double redetectSeconds = DEFAULT_REDETECT_SECONDS);

    // On one thread: detects or follows as the schedule says. False when the frame is passed over;
    // else stars() and detectionError() say what it gave.
    bool measure(const uint32_t* frame, double timeSeconds);
    std::span<const StarCentroid> stars() const { return stars_; }
    // SEP's message when the frame's detection failed, else empty.
    std::string_view detectionError() const { return detectionError_; }
    // Whether the last measure detected the stars afresh (rather than following them).
    bool measuredByDetection() const { return measuredByDetection_; }

    // The schedule's steps for a caller that detects on another thread. plan, follow, takeDetection
    // and forget belong to the frame loop's thread; detect to the detecting one.
    FrameUse plan(double timeSeconds);
    // The known stars measured on this frame; empty when the follow is lost (plan then asks for a
    // detection soon).
    std::span<const StarCentroid> follow(const uint32_t* frame);
    // The stars of a whole frame, each measured as the follow measures it. The result lives until
    // the next call; detectError() says why it is empty when SEP failed.
    std::span<const StarCentroid> detect(const uint32_t* frame);
    const std::string& detectError() const { return detector_.lastError(); }
    // The stars a detection asked for by plan found, to be followed from now on, moved by how far
    // the field slid since.
    void takeDetection(std::span<const StarCentroid> stars);
    // A detection asked for by plan will not come (its job was dropped).
    void dropDetection() { detectionPending_ = false; }
    // Starts afresh: the next plan detects.
    void forget();

    static constexpr double DEFAULT_REDETECT_SECONDS = 2.0;

private:
    // The frame loop's side.
    StarTracker tracker_;
    const double redetectSeconds_;
    double lastDetectionAsked_ = -1e300;
    int framesSinceDetection_ = 0;
    bool lastDetectionFoundStars_ = true;
    bool detectionPending_ = false;
    double slidXAtDetectionPx_ = 0;
    double slidYAtDetectionPx_ = 0;
    std::span<const StarCentroid> stars_;
    std::string detectionError_;
    bool measuredByDetection_ = false;

    // The detecting side.
    StarDetector detector_;
    StarTracker detectionMeasure_;
    // A failed detection is told on standard error once a run, not on every frame.
    std::atomic<bool> failureTold_ = false;
};

}  // namespace kelvane::astro
