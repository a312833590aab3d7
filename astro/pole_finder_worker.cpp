#include "pole_finder_worker.h"

#include <algorithm>
#include <cstring>

namespace kelvane::astro {

PoleFinderWorker::PoleFinderWorker(int widthPx, int heightPx, const PoleFinderOptions& options,
                                   double maxFramesPerSecond)
    : frameWords_(size_t(std::max(widthPx, 0)) * size_t(std::max(heightPx, 0))),
      minFrameSpacingSeconds_(maxFramesPerSecond > 0 ? 1 / maxFramesPerSecond : 0), detector_(widthPx, heightPx),
      finder_(options), offered_(frameWords_), analysed_(frameWords_)
{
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
        frameWaiting_ = false;
        lastTakenTime_ = -1e300;
        estimate_ = {};
        estimates_ = 0;
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] { work(); });
}

void PoleFinderWorker::stop()
{
    std::lock_guard lock(mutex_);
    running_ = false;
    frameWaiting_ = false;
}

bool PoleFinderWorker::offerFrame(const uint32_t* frame, double timeSeconds)
{
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || !running_ || frameWaiting_ || !frame ||
            timeSeconds - lastTakenTime_ < minFrameSpacingSeconds_)
            return false;
        std::memcpy(offered_.data(), frame, frameWords_ * sizeof(uint32_t));
        offeredTime_ = timeSeconds;
        lastTakenTime_ = timeSeconds;
        frameWaiting_ = true;
    }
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
        wake_.wait(lock, [&] { return quit_ || frameWaiting_; });
        if (quit_)
            return;
        // The buffers trade places: the frame loop may offer the next frame while this one is analysed.
        offered_.swap(analysed_);
        const double time = offeredTime_;
        frameWaiting_ = false;
        const bool reset = resetWanted_;
        resetWanted_ = false;
        lock.unlock();

        if (reset)
            finder_.reset();
        const PoleEstimate estimate = finder_.addFrame(time, detector_.detect(analysed_.data()));

        lock.lock();
        // A start while this frame was analysed begins a new measurement: this result is not its.
        if (!resetWanted_ && running_) {
            estimate_ = estimate;
            ++estimates_;
        }
    }
}

}  // namespace kelvane::astro
