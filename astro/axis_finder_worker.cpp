/*
 * Runs the axis measurement on its own thread, so that whoever offers frames does not wait for
 * star detection. A start request and a one-frame slot carry work to the thread, which analyses
 * the frame unlocked and publishes progress for latest() to copy out. The mutex guards the slot,
 * the flags and that progress; the finder, the solver and the sky's turn are touched by the thread
 * alone.
 */
#include "axis_finder_worker.h"

#include <cstdio>
#include <cstring>

#include "angles.h"

namespace kelvane::astro {

AxisFinderWorker::AxisFinderWorker(int widthPx, int heightPx, double maxFramesPerSecond)
    : widthPx_(widthPx), heightPx_(heightPx), minFrameSpacingSeconds_(1.0 / maxFramesPerSecond),
      frame_(size_t(widthPx) * heightPx), working_(size_t(widthPx) * heightPx), detector_(widthPx, heightPx)
{
}

AxisFinderWorker::~AxisFinderWorker()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void AxisFinderWorker::start(std::function<std::unique_ptr<FrameSolver>()> makeSolver)
{
    {
        std::lock_guard lock(mutex_);
        makeSolver_ = std::move(makeSolver);
        startWanted_ = true;
        frameWaiting_ = false;
        ++run_;
        progress_ = {};
        progress_.step = AxisStep::HoldStill;
        analysed_ = 0;
    }
    // Far in the past, so a run's first frame passes the spacing check. This field is used outside
    // the lock, so start() and offerFrame() must be called from one thread.
    lastTakenTime_ = -1e300;
    if (!thread_.joinable())
        thread_ = std::thread(&AxisFinderWorker::work, this);
    wake_.notify_all();
}

void AxisFinderWorker::cancel()
{
    std::lock_guard lock(mutex_);
    ++run_;
    frameWaiting_ = false;
    progress_ = {};
}

bool AxisFinderWorker::offerFrame(const uint32_t* frame, double timeSeconds)
{
    // At 4 frames a second the spacing is 0.25 s: after a frame at 10.0 s, one at 10.1 is refused,
    // but one at 3.0 passes, so a clock set back does not stall the run.
    if (timeSeconds - lastTakenTime_ < minFrameSpacingSeconds_ && timeSeconds >= lastTakenTime_)
        return false;
    {
        std::lock_guard lock(mutex_);
        if (frameWaiting_ || busy_ || progress_.step == AxisStep::Idle || progress_.step == AxisStep::Measured ||
            progress_.step == AxisStep::Failed)
            return false;
        std::memcpy(frame_.data(), frame, frame_.size() * sizeof(uint32_t));
        frameTime_ = timeSeconds;
        frameWaiting_ = true;
    }
    lastTakenTime_ = timeSeconds;
    wake_.notify_all();
    return true;
}

uint64_t AxisFinderWorker::latest(AxisProgress& progress) const
{
    std::lock_guard lock(mutex_);
    // The reason string is not copied; a failure's text travels in instruction.
    progress.step = progress_.step;
    progress.measurement.found = progress_.measurement.found;
    progress.measurement.axis = progress_.measurement.axis;
    progress.measurement.sigmaPx = progress_.measurement.sigmaPx;
    progress.measurement.mountTurnDegrees = progress_.measurement.mountTurnDegrees;
    progress.measurement.starsMatched = progress_.measurement.starsMatched;
    std::memcpy(progress.instruction, progress_.instruction, sizeof progress.instruction);
    return analysed_;
}

void AxisFinderWorker::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || frameWaiting_ || startWanted_; });
        if (quit_)
            return;
        if (startWanted_) {
            startWanted_ = false;
            finder_.start();
            skyTurn_.reset();
            solver_.reset();
            if (makeSolver_) {
                // The factory runs unlocked on a copy, since start() may replace makeSolver_
                // meanwhile; looping again then picks up that newer request or a quit.
                auto make = makeSolver_;
                lock.unlock();
                std::unique_ptr<FrameSolver> made = make();
                lock.lock();
                solver_ = std::move(made);
            }
            continue;
        }
        const uint64_t run = run_;
        // Swapping frees the slot without copying pixels under the lock.
        std::swap(frame_, working_);
        const double time = frameTime_;
        frameWaiting_ = false;
        busy_ = true;
        lock.unlock();

        const auto stars = detector_.detect(working_.data());
        if (!skyTurn_) {
            // Set on the run's first frame and then kept; unsolved, the sky counts as not turning.
            skyTurn_ = SkyTurn{{widthPx_ / 2.0, heightPx_ / 2.0}, 0};
            if (solver_) {
                const SolvedSky sky = solver_->solve(stars);
                if (sky.solved)
                    skyTurn_ = siderealTurn(sky.refractedPole, sky.northern, sky.mirrored);
            }
        }
        finder_.addFrame(stars, time, *skyTurn_);
        AxisProgress progress;
        progress.step = finder_.step();
        progress.measurement = finder_.measurement();
        std::snprintf(progress.instruction, sizeof progress.instruction, "%s", finder_.instruction().c_str());

        lock.lock();
        busy_ = false;
        // A start() or cancel() during the analysis changed run_, so this outdated result is
        // dropped.
        if (run == run_) {
            progress_ = std::move(progress);
            ++analysed_;
        }
    }
}

}  // namespace kelvane::astro
