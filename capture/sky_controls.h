#pragma once

#include <mutex>

#include "camera_controls.h"
#include "sky.h"

namespace kelvane {

// The simulated sky's camera settings. At its defaults (automatic exposure on, the middle gain, the
// fps key's rate) the sky is drawn exactly as its keys alone give it; set otherwise, a longer
// exposure gathers more starlight and lets fainter stars show, and more gain brightens stars and
// noise alike, as a webcam's sensor does.
class SkyControls final : public CameraControls {
public:
    static constexpr double SHORTEST_EXPOSURE_MS = 0.1;
    static constexpr double LONGEST_EXPOSURE_MS = 1000;
    static constexpr double LOWEST_GAIN = 0;
    static constexpr double HIGHEST_GAIN = 100;
    static constexpr double DEFAULT_GAIN = 50;
    // Every 50 steps of gain are ten times the signal.
    static constexpr double GAIN_STEPS_PER_DECADE = 50;
    static constexpr double LOWEST_FRAME_RATE = 1;

    // The sky delivers at most its key's rate, and at that rate it exposes each frame for a whole
    // frame's time.
    explicit SkyControls(double keyFramesPerSecond);

    std::optional<ControlRange> range(CameraControl control) override;
    std::optional<double> value(CameraControl control) override;
    bool set(CameraControl control, double value) override;

    // What the sensor does with these settings, and how many frames a second they allow; read by
    // the sky's own thread once a frame.
    struct Effect {
        SkySensor sensor;
        double framesPerSecond;
    };
    Effect effect() const;

private:
    double exposureMsLocked() const { return autoExposure_ ? defaultExposureMs_ : exposureMs_; }

    const double keyFramesPerSecond_;
    const double defaultExposureMs_;
    mutable std::mutex mutex_;
    bool autoExposure_ = true;
    double exposureMs_;
    double gain_ = DEFAULT_GAIN;
    double framesPerSecond_;
};

}  // namespace kelvane
