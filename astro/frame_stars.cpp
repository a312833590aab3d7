#include "frame_stars.h"

#include <cstdio>

namespace kelvane::astro {
namespace {

// While the follow is lost after a jump of the field, whole frames are detected on no more often
// than this: a detection costs as much as fifty followed frames. When the last detection found no
// stars at all (clouds), only every redetectSeconds.
constexpr double LOST_DETECTION_SPACING_SECONDS = 0.25;
// The stars are detected afresh every redetectSeconds of the frames' clock, but not before this many
// frames: a simulated sky that runs fast puts many seconds of sky time in few frames, and a
// detection costs as much on each.
constexpr int MIN_FRAMES_BETWEEN_DETECTIONS = 30;

}  // namespace

FrameStars::FrameStars(int widthPx, int heightPx, double redetectSeconds)
    : tracker_(widthPx, heightPx), redetectSeconds_(redetectSeconds), detector_(widthPx, heightPx),
      detectionMeasure_(widthPx, heightPx)
{
    detectionError_.reserve(128);
}

void FrameStars::forget()
{
    tracker_.forget();
    lastDetectionAsked_ = -1e300;
    framesSinceDetection_ = 0;
    lastDetectionFoundStars_ = true;
    detectionPending_ = false;
    failureTold_ = false;
}

FrameUse FrameStars::plan(double timeSeconds)
{
    const bool following = !tracker_.known().empty() && !tracker_.lost();
    const double sinceDetection = timeSeconds - lastDetectionAsked_;
    ++framesSinceDetection_;
    const bool detectionDue = (sinceDetection >= redetectSeconds_ &&
                               (!following || framesSinceDetection_ >= MIN_FRAMES_BETWEEN_DETECTIONS)) ||
                              (!following && lastDetectionFoundStars_ && sinceDetection >= LOST_DETECTION_SPACING_SECONDS);
    if (detectionDue && !detectionPending_) {
        detectionPending_ = true;
        lastDetectionAsked_ = timeSeconds;
        framesSinceDetection_ = 0;
        slidXAtDetectionPx_ = tracker_.slidXPx();
        slidYAtDetectionPx_ = tracker_.slidYPx();
        return FrameUse::Detect;
    }
    return following ? FrameUse::Follow : FrameUse::Pass;
}

std::span<const StarCentroid> FrameStars::follow(const uint32_t* frame)
{
    const auto followed = tracker_.follow(frame);
    return tracker_.lost() ? std::span<const StarCentroid>() : followed;
}

std::span<const StarCentroid> FrameStars::detect(const uint32_t* frame)
{
    const auto stars = detectionMeasure_.restart(frame, detector_.detect(frame));
    if (!detector_.lastError().empty() && !failureTold_.exchange(true))
        std::fprintf(stderr, "Star detection failed: %s\n", detector_.lastError().c_str());
    return stars;
}

void FrameStars::takeDetection(std::span<const StarCentroid> stars)
{
    tracker_.adopt(stars, tracker_.slidXPx() - slidXAtDetectionPx_, tracker_.slidYPx() - slidYAtDetectionPx_);
    lastDetectionFoundStars_ = !stars.empty();
    detectionPending_ = false;
}

bool FrameStars::measure(const uint32_t* frame, double timeSeconds)
{
    detectionError_.clear();
    const FrameUse use = plan(timeSeconds);
    measuredByDetection_ = use == FrameUse::Detect;
    switch (use) {
    case FrameUse::Detect:
        stars_ = detect(frame);
        detectionError_ = detectError();
        takeDetection(stars_);
        return true;
    case FrameUse::Follow:
        stars_ = follow(frame);
        return !stars_.empty();
    case FrameUse::Pass:
        break;
    }
    return false;
}

}  // namespace kelvane::astro
