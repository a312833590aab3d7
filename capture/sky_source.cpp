#include "sky_source.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "interruptible_wait.h"
#include "sky.h"
#include "sky_config.h"

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;

// A requested frame is finished at the next tick of a 30 Hz clock that started with the capture,
// and the tick's number is the frame's number: a steady camera that a slow caller never speeds up.
class SkySource final : public CaptureSource {
public:
    SkySource(const SkyConfig& config, int width, int height)
        : config_(config), width_(width), height_(height), openedUnixSeconds_(secondsSince1970()),
          start_(Clock::now())
    {
    }

    bool writeNextFrame(uint32_t* target, std::stop_token stop) override
    {
        // Placing the catalogue's thousands of stars takes a good part of a tenth of a second. It is
        // done here, on the capture's own thread, so that starting the camera does not hold up the
        // program's window; the sky is placed for the moment the camera was started all the same.
        if (!renderer_)
            renderer_.emplace(width_, height_, config_, openedUnixSeconds_);
        int64_t tick = std::max(lastTick_ + 1, ticksSinceStart() + 1);
        renderer_->render(tick, target);
        if (!wait_.until(tickTime(tick), stop))
            return false;
        lastTick_ = tick;
        return true;
    }

private:
    static double secondsSince1970()
    {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double>(since).count();
    }

    int64_t ticksSinceStart() const
    {
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_);
        return elapsed.count() * SKY_FRAMES_PER_SECOND / 1'000'000'000;
    }

    Clock::time_point tickTime(int64_t tick) const
    {
        return start_ + std::chrono::nanoseconds(tick * 1'000'000'000 / SKY_FRAMES_PER_SECOND);
    }

    const SkyConfig config_;
    const int width_;
    const int height_;
    const double openedUnixSeconds_;
    std::optional<SkyRenderer> renderer_;
    Clock::time_point start_;
    int64_t lastTick_ = 0;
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
