#pragma once

#include "camera_status_line.h"
#include "constants.h"
#include "night_mode.h"
#include "platform/platform.h"
#include "reticle.h"
#include "shell.h"

namespace kelvane {

// Kelvane Main: the live picture with the reticle as Kelvane Calibrate last saved it, centred.
class ViewerHooks final : public ProgramHooks {
public:
    explicit ViewerHooks(Platform& platform, bool nightModeAtStart = false)
        : platform_(platform), reticle_(platform), nightMode_(platform, nightModeAtStart)
    {
    }

    std::string windowTitle() override { return "Kelvane Main"; }
    void addControls(Controls& controls) override;
    ScreenAreaSize screenAreaSize() override { return {800, 600}; }
    void setUpReticle() override;
    // The boxes are followed through their state; their clicks need no handling.
    void handleFrameEvent(const PolledEvent& event, Shell& shell) override;

    const ReticleState& state() const { return state_; }

private:
    Platform& platform_;
    ReticleSprite reticle_;
    ReticleState state_;
    CameraStatusLine cameraStatus_;
    NightMode nightMode_;
};

}  // namespace kelvane
