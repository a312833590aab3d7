#include "pole_finder_worker.h"

#include <algorithm>
#include <cstring>

namespace kelvane::astro {
namespace {

// While the follow is lost after a jump of the field, whole frames are handed over no more often
// than this: a detection costs as much as fifty followed frames. When the last detection found no
// stars at all (clouds), only every redetectSeconds.
constexpr double LOST_DETECTION_SPACING_SECONDS = 0.25;

}  // namespace

PoleFinderWorker::PoleFinderWorker(int widthPx, int heightPx, const PoleFinderOptions& options,
                                   double maxFramesPerSecond, double redetectSeconds)
    : frameWords_(size_t(std::max(widthPx, 0)) * size_t(std::max(heightPx, 0))),
      minFrameSpacingSeconds_(maxFramesPerSecond > 0 ? 1 / maxFramesPerSecond : 0), redetectSeconds_(redetectSeconds),
      tracker_(widthPx, heightPx), detector_(widthPx, heightPx), detectionMeasure_(widthPx, heightPx),
      finder_(options), frame_(frameWords_)
{
    for (Job& job : jobs_)
        job.stars.reserve(StarTracker::MAX_STARS);
    analysedStars_.reserve(StarTracker::MAX_STARS);
    detectedStars_.reserve(StarTracker::MAX_STARS);
}

PoleFinderWorker::~PoleFinderWorker()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void PoleFinderWorker::start()
{
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        resetWanted_ = true;
        queued_ = 0;
        detectedStarsReady_ = false;
        lastTakenTime_ = lastDetectionAsked_ = -1e300;
        lastDetectionFoundStars_ = true;
        estimate_ = {};
        estimates_ = 0;
        detections_ = 0;
    }
    tracker_.forget();
    if (!thread_.joinable())
        thread_ = std::thread([this] { work(); });
}

void PoleFinderWorker::stop()
{
    std::lock_guard lock(mutex_);
    running_ = false;
    queued_ = 0;
}

uint64_t PoleFinderWorker::detections() const
{
    std::lock_guard lock(mutex_);
    return detections_;
}

PoleFinderWorker::Job& PoleFinderWorker::pushJob(double timeSeconds, bool wholeFrame)
{
    Job& job = jobs_[(firstJob_ + queued_) % jobs_.size()];
    ++queued_;
    job.timeSeconds = timeSeconds;
    job.wholeFrame = wholeFrame;
    job.stars.clear();
    return job;
}

bool PoleFinderWorker::offerFrame(const uint32_t* frame, double timeSeconds)
{
    std::unique_lock lock(mutex_);
    if (!running_ || !frame || timeSeconds - lastTakenTime_ < minFrameSpacingSeconds_ || queueFull())
        return false;
    if (detectedStarsReady_) {
        tracker_.adopt(detectedStars_, tracker_.slidXPx() - slidXAtDetectionPx_,
                       tracker_.slidYPx() - slidYAtDetectionPx_);
        lastDetectionFoundStars_ = !detectedStars_.empty();
        detectedStarsReady_ = false;
    }
    const bool following = !tracker_.known().empty() && !tracker_.lost();
    const double sinceDetection = timeSeconds - lastDetectionAsked_;
    const bool detectionDue = sinceDetection >= redetectSeconds_ ||
                              (!following && lastDetectionFoundStars_ && sinceDetection >= LOST_DETECTION_SPACING_SECONDS);
    if (detectionDue && !detectionPending_) {
        std::memcpy(frame_.data(), frame, frameWords_ * sizeof(uint32_t));
        pushJob(timeSeconds, true);
        detectionPending_ = true;
        lastDetectionAsked_ = lastTakenTime_ = timeSeconds;
        slidXAtDetectionPx_ = tracker_.slidXPx();
        slidYAtDetectionPx_ = tracker_.slidYPx();
        ++detections_;
        lock.unlock();
        wake_.notify_one();
        return true;
    }
    if (!following)
        return false;
    // The follow touches only the frame loop's own tracker: the worker may go on meanwhile.
    lock.unlock();
    const auto stars = tracker_.follow(frame);
    if (tracker_.lost())
        return false;
    lock.lock();
    if (!running_ || queueFull())
        return false;
    Job& job = pushJob(timeSeconds, false);
    job.stars.assign(stars.begin(), stars.end());
    lastTakenTime_ = timeSeconds;
    lock.unlock();
    wake_.notify_one();
    return true;
}

uint64_t PoleFinderWorker::latest(PoleEstimate& estimate) const
{
    std::lock_guard lock(mutex_);
    estimate = estimate_;
    return estimates_;
}

void PoleFinderWorker::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || queued_ > 0; });
        if (quit_)
            return;
        Job& job = jobs_[firstJob_];
        const double time = job.timeSeconds;
        const bool wholeFrame = job.wholeFrame;
        analysedStars_.swap(job.stars);
        firstJob_ = (firstJob_ + 1) % jobs_.size();
        --queued_;
        const bool reset = resetWanted_;
        resetWanted_ = false;
        lock.unlock();

        if (reset)
            finder_.reset();
        std::span<const StarCentroid> stars = analysedStars_;
        if (wholeFrame) {
            // The frame loop writes frame_ again only once this detection is taken.
            stars = detectionMeasure_.restart(frame_.data(), detector_.detect(frame_.data()));
        }
        if (wholeFrame) {
            lock.lock();
            detectedStars_.assign(stars.begin(), stars.end());
            detectedStarsReady_ = true;
            detectionPending_ = false;
            lock.unlock();
        }
        const PoleEstimate estimate = finder_.addFrame(time, stars);

        lock.lock();
        // A start while this frame was analysed begins a new measurement: this result is not its.
        if (!resetWanted_ && running_) {
            estimate_ = estimate;
            ++estimates_;
        }
    }
}

}  // namespace kelvane::astro
