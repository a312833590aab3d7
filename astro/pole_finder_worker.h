#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "pole_finder.h"
#include "star_detector.h"
#include "star_tracker.h"

namespace kelvane::astro {

// Runs the pole finder on a thread of its own. The frame loop measures the known stars of each
// frame in small windows itself (a few hundred pixels a star) and hands over only their list; now
// and then, and when the follow is lost, it hands over a copy of the whole frame instead, on which
// the worker detects the stars afresh. Offering a frame never allocates or waits for the analysis.
class PoleFinderWorker {
public:
    PoleFinderWorker(int widthPx, int heightPx, const PoleFinderOptions& options, double maxFramesPerSecond,
                     double redetectSeconds = FrameStars::DEFAULT_REDETECT_SECONDS);
    ~PoleFinderWorker();
    PoleFinderWorker(const PoleFinderWorker&) = delete;
    PoleFinderWorker& operator=(const PoleFinderWorker&) = delete;

    // Starts measuring afresh (the thread itself starts the first time).
    void start();
    // Frames offered from now on are dropped; the estimate is kept.
    void stop();
    bool running() const { return running_; }

    // frame: widthPx * heightPx words 0x00RRGGBB; from the frame loop's thread only. False when the
    // frame is dropped: too soon after the last taken one (1 / maxFramesPerSecond), the worker still
    // busy with earlier frames, or a detection awaited.
    bool offerFrame(const uint32_t* frame, double timeSeconds);
    // The newest estimate into estimate; the number of estimates made since start (0: none yet).
    uint64_t latest(PoleEstimate& estimate) const;
    // How many frames since start were handed over as whole frames for a detection.
    uint64_t detections() const;

private:
    struct Job {
        double timeSeconds = 0;
        bool wholeFrame = false;  // the frame is in frame_; the stars are to be detected on it
        std::vector<StarCentroid> stars;
    };

    void work();
    bool queueFull() const { return queued_ == jobs_.size(); }
    Job& pushJob(double timeSeconds, bool wholeFrame);

    const size_t frameWords_;
    const double minFrameSpacingSeconds_;
    const double redetectSeconds_;

    // The frame loop's own: the stars followed from frame to frame.
    StarTracker tracker_;
    double lastTakenTime_ = -1e300;
    double lastDetectionAsked_ = -1e300;
    bool lastDetectionFoundStars_ = true;
    double slidXAtDetectionPx_ = 0;
    double slidYAtDetectionPx_ = 0;

    // The worker's own.
    StarDetector detector_;
    StarTracker detectionMeasure_;
    PoleFinder finder_;
    std::vector<StarCentroid> analysedStars_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Frames waiting for the worker, oldest first: a ring with room made once.
    std::array<Job, 8> jobs_;
    size_t firstJob_ = 0;
    size_t queued_ = 0;
    std::vector<uint32_t> frame_;
    bool detectionPending_ = false;
    std::vector<StarCentroid> detectedStars_;
    bool detectedStarsReady_ = false;
    bool resetWanted_ = false;
    bool quit_ = false;
    bool running_ = false;
    PoleEstimate estimate_;
    uint64_t estimates_ = 0;
    uint64_t detections_ = 0;
    std::thread thread_;
};

}  // namespace kelvane::astro
