#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "pole_finder.h"
#include "star_detector.h"

namespace kelvane::astro {

// Runs star detection and the pole finder on a thread of its own, so that a program's frame loop
// only hands over copies of frames: offering a frame copies it into a buffer made once, or drops it
// while the worker is still busy with the last one, and never allocates or waits for the analysis.
class PoleFinderWorker {
public:
    PoleFinderWorker(int widthPx, int heightPx, const PoleFinderOptions& options, double maxFramesPerSecond);
    ~PoleFinderWorker();
    PoleFinderWorker(const PoleFinderWorker&) = delete;
    PoleFinderWorker& operator=(const PoleFinderWorker&) = delete;

    // Starts measuring afresh (the thread itself starts the first time).
    void start();
    // Frames offered from now on are dropped; the estimate is kept.
    void stop();
    bool running() const { return running_; }

    // frame: widthPx * heightPx words 0x00RRGGBB. Taken when the worker waits for one and the last
    // taken frame is at least 1 / maxFramesPerSecond older; false when dropped.
    bool offerFrame(const uint32_t* frame, double timeSeconds);
    // The newest estimate into estimate; the number of estimates made since start (0: none yet).
    uint64_t latest(PoleEstimate& estimate) const;

private:
    void work();

    const size_t frameWords_;
    const double minFrameSpacingSeconds_;
    StarDetector detector_;
    PoleFinder finder_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<uint32_t> offered_;
    std::vector<uint32_t> analysed_;
    double offeredTime_ = 0;
    double lastTakenTime_ = -1e300;
    bool frameWaiting_ = false;
    bool resetWanted_ = false;
    bool quit_ = false;
    bool running_ = false;
    PoleEstimate estimate_;
    uint64_t estimates_ = 0;
    std::thread thread_;
};

}  // namespace kelvane::astro
