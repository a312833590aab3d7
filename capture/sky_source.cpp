#include "sky_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>

#include "interruptible_wait.h"
#include "sky.h"
#include "sky_config.h"
#include "sky_controls.h"

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;

// A requested frame is finished at the next tick of a clock at the sky's frame rate (30 Hz unless
// the fps key says otherwise) that started with the capture,
// and the tick's number is the frame's number: a steady camera that a slow caller never speeds up.
// Only the first is the frame of the tick in progress. A lower frame rate set through the controls
// skips ticks, so that every frame keeps the time and the picture its number gives it.
class SkySource final : public CaptureSource {
public:
    // Placing the catalogue's thousands of stars and making the sensor's noise takes a while. It
    // is done on a thread of its own from the moment the camera starts, so that starting it does
    // not hold up the program's window; the sky is placed for that moment all the same.
    SkySource(const SkyConfig& config, int width, int height)
        : start_(Clock::now()), framesPerSecond_(config.framesPerSecond), controls_(config.framesPerSecond),
          placing_(std::async(std::launch::async, [config, width, height, opened = secondsSince1970()] {
              return std::make_unique<SkyRenderer>(width, height, config, opened);
          }))
    {
    }

    bool writeNextFrame(uint32_t* target, double& takenSeconds, std::stop_token stop) override
    {
        // The first request gets the frame of the tick in progress, as a streaming camera hands
        // over the picture it has; every later one waits for the next tick.
        const bool first = !renderer_;
        if (first)
            renderer_ = placing_.get();
        const SkyControls::Effect effect = controls_.effect();
        renderer_->setSensor(effect.sensor);
        int64_t tick = std::max(int64_t(std::ceil(dueTick_ - 1e-9)), ticksSinceStart() + (first ? 0 : 1));
        renderer_->render(tick, target);
        if (!wait_.until(tickTime(tick), stop))
            return false;
        // The next frame is due a frame's time of the set rate after this one was due; a caller
        // that came late gets the next tick.
        dueTick_ = std::max(dueTick_ + framesPerSecond_ / effect.framesPerSecond, double(tick) + 1);
        takenSeconds = renderer_->geometry().frameSeconds(tick);
        return true;
    }

    CameraControls* controls() override { return &controls_; }

private:
    static double secondsSince1970()
    {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double>(since).count();
    }

    int64_t ticksSinceStart() const
    {
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_);
        return int64_t(std::floor(double(elapsed.count()) * framesPerSecond_ / 1e9));
    }

    Clock::time_point tickTime(int64_t tick) const
    {
        return start_ + std::chrono::nanoseconds(int64_t(std::ceil(double(tick) * 1e9 / framesPerSecond_)));
    }

    Clock::time_point start_;
    double framesPerSecond_;
    SkyControls controls_;
    std::future<std::unique_ptr<SkyRenderer>> placing_;
    std::unique_ptr<SkyRenderer> renderer_;
    double dueTick_ = 1;
    InterruptibleWait wait_;
};

}  // namespace

std::unique_ptr<CaptureSource> startSkySource(std::string_view cameraVariable, int width, int height)
{
    SkyConfigReading reading = readSkyConfig(cameraVariable);
    if (!reading.config)
        return nullptr;
    return std::make_unique<SkySource>(*reading.config, width, height);
}

}  // namespace kelvane
