#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "axis_finder.h"
#include "frame_solver.h"
#include "star_detector.h"

namespace kelvane::astro {

// What the axis finder has to say, as plain values, so that the frame loop copies it without
// allocating.
struct AxisProgress {
    AxisStep step = AxisStep::Idle;
    AxisMeasurement measurement;  // its reason string is copied only once measured or failed
    char instruction[128] = {};
};

// Runs the axis finder on a thread of its own: the frame loop hands over a copy of a frame when
// the worker is free for one (a few a second are plenty for a picture held still); the worker
// finds its stars, solves the sky once for the centre and sense of the sky's own turn, and walks
// the finder on.
class AxisFinderWorker {
public:
    AxisFinderWorker(int widthPx, int heightPx, double maxFramesPerSecond);
    ~AxisFinderWorker();
    AxisFinderWorker(const AxisFinderWorker&) = delete;
    AxisFinderWorker& operator=(const AxisFinderWorker&) = delete;

    // makeSolver may be empty: the sky's own turn is then left out, which at its real rate matters
    // little over the seconds of a turn.
    void start(std::function<std::unique_ptr<FrameSolver>()> makeSolver);
    void cancel();
    // From the frame loop's thread. False when the frame is not taken (too soon, worker busy).
    bool offerFrame(const uint32_t* frame, double timeSeconds);
    // The newest progress; the number of frames analysed since start.
    uint64_t latest(AxisProgress& progress) const;

private:
    void work();

    const int widthPx_;
    const int heightPx_;
    const double minFrameSpacingSeconds_;
    double lastTakenTime_ = -1e300;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<uint32_t> frame_;
    double frameTime_ = 0;
    bool frameWaiting_ = false;
    bool busy_ = false;
    bool quit_ = false;
    bool startWanted_ = false;
    uint64_t run_ = 0;
    std::function<std::unique_ptr<FrameSolver>()> makeSolver_;
    AxisProgress progress_;
    uint64_t analysed_ = 0;

    // The worker's own.
    std::vector<uint32_t> working_;
    StarDetector detector_;
    AxisFinder finder_;
    std::unique_ptr<FrameSolver> solver_;
    std::optional<SkyTurn> skyTurn_;
    std::thread thread_;
};

}  // namespace kelvane::astro
