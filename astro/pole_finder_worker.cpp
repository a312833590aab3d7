#include "pole_finder_worker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "angles.h"
#include "star_detector.h"
#include "turn_convention.h"

namespace kelvane::astro {
namespace {

// Between solves the field's slides are followed at the frame rate; a solve every few seconds of
// the frames' clock catches what following cannot (a creeping mount turns about another centre).
constexpr double SOLVE_INTERVAL_SECONDS = 5;
constexpr int SOLVE_STACK_FRAMES = 8;
// A solve this close to the pole followed since the last agrees with it; one further off means the
// field moved in a way the follow missed, and the solve is taken alone.
constexpr double AGREEING_SOLVE_PX = 1.5;
constexpr double SOLVE_SIGMA_FLOOR_PX = 0.15;

}  // namespace

PoleFinderWorker::PoleFinderWorker(int widthPx, int heightPx, const PoleFinderOptions& options,
                                   double maxFramesPerSecond, double redetectSeconds)
    : frameWords_(size_t(std::max(widthPx, 0)) * size_t(std::max(heightPx, 0))),
      minFrameSpacingSeconds_(maxFramesPerSecond > 0 ? 1 / maxFramesPerSecond : 0),
      frameStars_(widthPx, heightPx, redetectSeconds), faintSky_(frameWords_), finder_(options), widthPx_(std::max(widthPx, 0)),
      heightPx_(std::max(heightPx, 0))
{
    for (Job& job : jobs_) {
        job.frame.resize(frameWords_);
        job.stars.reserve(StarTracker::MAX_STARS);
    }
    detectedStars_.reserve(StarTracker::MAX_STARS);
    detectionError_.reserve(128);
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
        ++run_;
        running_ = true;
        resetWanted_ = true;
        queued_ = 0;
        detectedStarsReady_ = false;
        lastTakenTime_ = -1e300;
        estimate_ = {};
        estimates_ = 0;
        detections_ = 0;
        handedOver_ = 0;
    }
    nextStackTime_ = -1e300;
    stack_.clear();
    faintSky_.reset();
    // A detection asked for by the last run is dropped with its run.
    frameStars_.forget();
    if (!thread_.joinable())
        thread_ = std::thread([this] { work(); });
}

void PoleFinderWorker::solveWith(std::function<std::unique_ptr<FrameSolver>()> makeSolver)
{
    if (makeSolver && stack_.frameWords() == 0)
        stack_ = FrameMean(frameWords_);
    std::lock_guard lock(mutex_);
    makeSolver_ = std::move(makeSolver);
    solverStale_ = true;
}

void PoleFinderWorker::stop()
{
    std::lock_guard lock(mutex_);
    running_ = false;
    queued_ = 0;
}

bool PoleFinderWorker::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

uint64_t PoleFinderWorker::detections() const
{
    std::lock_guard lock(mutex_);
    return detections_;
}

uint64_t PoleFinderWorker::handedOver() const
{
    std::lock_guard lock(mutex_);
    return handedOver_;
}

PoleFinderWorker::Job& PoleFinderWorker::pushJob(double timeSeconds, bool wholeFrame)
{
    Job& job = jobs_[(firstJob_ + queued_) % jobs_.size()];
    ++queued_;
    ++handedOver_;
    job.run = run_;
    job.timeSeconds = timeSeconds;
    job.wholeFrame = wholeFrame;
    job.solve = false;
    job.stars.clear();
    return job;
}

bool PoleFinderWorker::offerFrame(const uint32_t* frame, double timeSeconds)
{
    if (frame)
        stackForSolve(frame, timeSeconds);
    if (!frame || !running())
        return false;
    // A frame that goes into a sum is taken, whether or not the sum is then analysed, so that it is
    // not offered again. Summed outside the lock, which the worker takes after each frame.
    const bool summed = faintSky_.summing();
    if (summed) {
        frame = faintSky_.add(frame, timeSeconds, timeSeconds);
        if (!frame)
            return true;
    }
    std::unique_lock lock(mutex_);
    if (!running_ || timeSeconds - lastTakenTime_ < minFrameSpacingSeconds_ || queueFull())
        return summed;
    if (detectedStarsReady_) {
        detectedStarsReady_ = false;
        if (faintSky_.detected(detectedStars_.size()))
            frameStars_.forget();
        else
            frameStars_.takeDetection(detectedStars_);
    }
    const FrameUse use = frameStars_.plan(timeSeconds);
    if (use == FrameUse::Pass)
        return summed;
    if (use == FrameUse::Detect) {
        Job& job = pushJob(timeSeconds, true);
        std::memcpy(job.frame.data(), frame, frameWords_ * sizeof(uint32_t));
        lastTakenTime_ = timeSeconds;
        ++detections_;
        lock.unlock();
        wake_.notify_one();
        return true;
    }
    // The follow touches only the frame loop's own tracker: the worker may go on meanwhile.
    lock.unlock();
    const auto stars = frameStars_.follow(frame);
    if (stars.empty())
        return summed;
    lock.lock();
    if (!running_ || queueFull())
        return summed;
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

bool PoleFinderWorker::idle() const
{
    std::lock_guard lock(mutex_);
    return queued_ == 0 && !busy_;
}

void PoleFinderWorker::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || queued_ > 0; });
        if (quit_)
            return;
        Job& job = jobs_[firstJob_];
        firstJob_ = (firstJob_ + 1) % jobs_.size();
        --queued_;
        busy_ = true;
        const bool reset = resetWanted_;
        resetWanted_ = false;
        lock.unlock();

        if (reset) {
            finder_.reset();
            sky_ = {};
        }
        std::span<const StarCentroid> stars = job.stars;
        detectionError_.clear();
        if (job.wholeFrame && !job.solve) {
            stars = frameStars_.detect(job.frame.data());
            detectionError_ = frameStars_.detectError();
        }
        PoleEstimate estimate;
        if (job.solve)
            solveSky(job, estimate);
        else
            estimate = finder_.addFrame(job.timeSeconds, stars, detectionError_);
        addSky(job.timeSeconds, estimate);

        lock.lock();
        busy_ = false;
        // A start while this frame was analysed begins a new run: this result is not its.
        if (job.run == run_) {
            if (job.wholeFrame && !job.solve) {
                detectedStars_.assign(stars.begin(), stars.end());
                detectedStarsReady_ = true;
            }
            if (running_ && !resetWanted_) {
                estimate_ = estimate;
                ++estimates_;
            }
        }
    }
}

void PoleFinderWorker::stackForSolve(const uint32_t* frame, double timeSeconds)
{
    {
        std::lock_guard lock(mutex_);
        if (!running_ || !makeSolver_ || timeSeconds < nextStackTime_ || stack_.frameWords() == 0)
            return;
    }
    stack_.add(frame);
    if (stack_.frames() < std::max(SOLVE_STACK_FRAMES, faintSky_.framesSummed()))
        return;
    std::unique_lock lock(mutex_);
    // A worker still busy: the stack is made again from the next frames.
    if (running_ && !queueFull()) {
        Job& job = pushJob(timeSeconds, true);
        job.solve = true;
        stack_.takeMean(job.frame.data());
        nextStackTime_ = timeSeconds + SOLVE_INTERVAL_SECONDS;
    }
    lock.unlock();
    stack_.clear();
    wake_.notify_one();
}

void PoleFinderWorker::solveSky(const Job& job, PoleEstimate& estimate)
{
    estimate = finder_.estimate();
    std::function<std::unique_ptr<FrameSolver>()> make;
    {
        std::lock_guard lock(mutex_);
        if (solverStale_) {
            make = makeSolver_;
            solverStale_ = false;
            solver_.reset();
        }
    }
    if (make)
        solver_ = make();
    if (!solver_)
        return;
    if (!solveDetector_)
        solveDetector_ = std::make_unique<StarDetector>(widthPx_, heightPx_);
    const auto stars = solveDetector_->detect(job.frame.data());
    SolvedSky solved = solver_->solve(stars);
    solved.solvedAtSeconds = job.timeSeconds;
    if (!solved.solved) {
        // The last solve still holds while its pole is followed; without one, the reason is news.
        if (!sky_.solved)
            sky_ = solved;
        return;
    }
    // The solve's pole is as good as the matched stars place it.
    const double rate = skyTurnSign(solved.northern, solved.mirrored) * SIDEREAL_RATE_ARCSEC_PER_SECOND /
                        ARCSEC_PER_RADIAN;
    // The matched stars place the pole closer than the solves hold it from frame to frame: the air's
    // shimmer moves the whole picture, and the picture's model is not exact; solves of simulated real
    // nights (tools/solve-trials.sh) scatter by about this much per axis about the truth.
    const double matchedSigmaPx =
        solved.starsMatched > 0 ? solved.residualPx / std::sqrt(double(solved.starsMatched)) : 1;
    const double sigmaPx = std::max(SOLVE_SIGMA_FLOOR_PX, matchedSigmaPx);
    // A solve that agrees with the pole followed since the last is averaged with it: the shimmer on
    // the frames solved is then spread over the solves.
    PointPx pole = solved.truePole;
    if (sky_.solved && estimate.hasPole && estimate.status == PoleStatus::Found &&
        std::hypot(estimate.poleXPx - pole.xPx, estimate.poleYPx - pole.yPx) < AGREEING_SOLVE_PX)
        pole = {(estimate.poleXPx + pole.xPx) / 2, (estimate.poleYPx + pole.yPx) / 2};
    solved.truePole = pole;
    estimate = finder_.placePole(job.timeSeconds, pole, rate, sigmaPx, stars);
    if (estimate.hasPole) {
        sky_ = solved;
        skyRateRadiansPerSecond_ = rate;
        skySolvedTime_ = job.timeSeconds;
    }
}

// The solve's places moved as the field moved since (the pole followed is the solved pole carried
// along), and the pole star turned on about the pole with the sky.
void PoleFinderWorker::addSky(double timeSeconds, PoleEstimate& estimate) const
{
    estimate.sky = sky_;
    if (!sky_.solved)
        return;
    if (!estimate.hasPole || estimate.status != PoleStatus::Found) {
        estimate.sky.solved = false;
        std::snprintf(estimate.sky.reason, sizeof estimate.sky.reason, "the stars of the solve are lost");
        return;
    }
    const double dx = estimate.poleXPx - sky_.truePole.xPx, dy = estimate.poleYPx - sky_.truePole.yPx;
    estimate.sky.truePole = {estimate.poleXPx, estimate.poleYPx};
    estimate.sky.refractedPole = {sky_.refractedPole.xPx + dx, sky_.refractedPole.yPx + dy};
    const double angle = skyRateRadiansPerSecond_ * (timeSeconds - skySolvedTime_);
    const TurnedOffset turned = turnOffset(sky_.poleStar.xPx - sky_.truePole.xPx, sky_.poleStar.yPx - sky_.truePole.yPx,
                                           std::cos(angle), std::sin(angle));
    estimate.sky.poleStar = {estimate.poleXPx + turned.dx, estimate.poleYPx + turned.dy};
    if (estimate.turnChecked)
        estimate.turnOffsetPx = std::hypot(estimate.turnPole.xPx - estimate.sky.refractedPole.xPx,
                                           estimate.turnPole.yPx - estimate.sky.refractedPole.yPx);
}

}  // namespace kelvane::astro
