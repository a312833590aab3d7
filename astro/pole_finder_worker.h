#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faint_sky_sum.h"
#include "frame_mean.h"
#include "frame_solver.h"
#include "frame_stars.h"
#include "pole_finder.h"
#include "star_detector.h"

namespace kelvane::astro {

// Runs the pole finder on a thread of its own, on the schedule of FrameStars: the frame loop
// follows the known stars of each frame in small windows itself (a few hundred pixels a star) and
// hands over only their list; when the schedule asks for a detection it hands over a copy of the
// whole frame instead, on which the worker detects the stars afresh. Offering a frame never
// allocates or waits for the analysis, and start and stop may come in any order at any moment.
class PoleFinderWorker {
public:
    PoleFinderWorker(int widthPx, int heightPx, const PoleFinderOptions& options, double maxFramesPerSecond,
                     double redetectSeconds = FrameStars::DEFAULT_REDETECT_SECONDS);
    ~PoleFinderWorker();
    PoleFinderWorker(const PoleFinderWorker&) = delete;
    PoleFinderWorker& operator=(const PoleFinderWorker&) = delete;

    // From the next start on, the sky is also solved: at once, then every few seconds, on the mean
    // of a few consecutive frames (the stars barely move in a tenth of a second, the noise halves),
    // the pole placed where the solve says and followed in between. The solver is made on the
    // worker's thread when first needed (loading a star index takes a while) and kept until another
    // function is given. An empty function turns solving off. From the frame loop's thread only.
    void solveWith(std::function<std::unique_ptr<FrameSolver>()> makeSolver);
    // Starts measuring afresh (the thread itself starts the first time).
    void start();
    // Frames offered from now on are dropped; the estimate is kept.
    void stop();
    bool running() const;

    // frame: widthPx * heightPx words 0x00RRGGBB; from the frame loop's thread only. False when the
    // frame is dropped: too soon after the last taken one (1 / maxFramesPerSecond), the worker still
    // busy with earlier frames, or passed over by the schedule.
    bool offerFrame(const uint32_t* frame, double timeSeconds);
    // The newest estimate into estimate; the number of estimates made since start (0: none yet).
    uint64_t latest(PoleEstimate& estimate) const;
    // Nothing handed over waits or is being analysed: every frame offered so far has its estimate.
    bool idle() const;
    // How many frames since start were handed over as whole frames for a detection.
    uint64_t detections() const;
    // How many frames (or sums of frames) since start were handed over for analysis: each makes
    // one estimate.
    uint64_t handedOver() const;
    // How many consecutive frames each analysed frame sums: more than 1 once a detection found too
    // few stars in single frames (FaintSkySum). From the frame loop's thread only.
    int framesSummed() const { return faintSky_.framesSummed(); }

private:
    // A frame handed to the worker. Each owns its buffers, sized once, so that a frame loop that
    // starts a new run while an old job is analysed never writes under it.
    struct Job {
        uint64_t run = 0;
        double timeSeconds = 0;
        bool wholeFrame = false;  // the frame is in frame; the stars are to be detected on it
        bool solve = false;       // the frame is a mean of frames, to solve the sky on
        std::vector<uint32_t> frame;
        std::vector<StarCentroid> stars;
    };

    void work();
    // The worker's own: solves the sky on a frame whose stars were detected, when one is due.
    // The frame loop's own: adds the frame to the mean the next solve is made on.
    void stackForSolve(const uint32_t* frame, double timeSeconds);
    // The worker's own.
    void solveSky(const Job& job, PoleEstimate& estimate);
    void addSky(double timeSeconds, PoleEstimate& estimate) const;
    // The job being analysed keeps its place in the ring until it is done.
    bool queueFull() const { return queued_ + (busy_ ? 1 : 0) >= jobs_.size(); }
    Job& pushJob(double timeSeconds, bool wholeFrame);

    const size_t frameWords_;
    const double minFrameSpacingSeconds_;

    // The frame loop's own, but for detect(), which only the worker calls.
    FrameStars frameStars_;
    double lastTakenTime_ = -1e300;
    FrameMean stack_;  // of the frames the next solve is made on
    FaintSkySum faintSky_;
    double nextStackTime_ = -1e300;

    // The worker's own.
    PoleFinder finder_;
    std::function<std::unique_ptr<FrameSolver>()> makeSolver_;  // these two under the mutex
    bool solverStale_ = false;
    std::unique_ptr<FrameSolver> solver_;
    std::unique_ptr<StarDetector> solveDetector_;
    const int widthPx_;
    const int heightPx_;
    SolvedSky sky_;
    double skyRateRadiansPerSecond_ = 0;
    double skySolvedTime_ = 0;
    std::string detectionError_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Frames waiting for the worker, oldest first: a ring with room made once. The job being
    // analysed is the one before firstJob_.
    std::array<Job, 8> jobs_;
    size_t firstJob_ = 0;
    size_t queued_ = 0;
    bool busy_ = false;
    // Each start begins a run; what the worker finds for an older run's job is dropped.
    uint64_t run_ = 0;
    std::vector<StarCentroid> detectedStars_;
    bool detectedStarsReady_ = false;
    bool resetWanted_ = false;
    bool quit_ = false;
    bool running_ = false;
    PoleEstimate estimate_;
    uint64_t estimates_ = 0;
    uint64_t detections_ = 0;
    uint64_t handedOver_ = 0;
    std::thread thread_;
};

}  // namespace kelvane::astro
