#pragma once

#include "constants.h"
#include "platform/platform.h"
#include "pole_finder_panel.h"
#include "reticle.h"
#include "shell.h"

namespace kelvane {

// Kelvane Main: the live picture with the reticle as Kelvane Calibrate last saved it, centred.
class ViewerHooks final : public ProgramHooks {
public:
    explicit ViewerHooks(Platform& platform) : platform_(platform), reticle_(platform), poleFinder_(platform) {}

    std::string windowTitle() override { return "Kelvane Main"; }
    void addControls(Controls& controls) override;
    ScreenAreaSize screenAreaSize() override { return {800, 600}; }
    void setUpReticle() override;
    // The box is followed through its state; its clicks need no handling.
    void handleFrameEvent(const PolledEvent& event, Shell& shell) override;

    const ReticleState& state() const { return state_; }
    PoleFinderPanel& poleFinder() { return poleFinder_; }

private:
    Platform& platform_;
    ReticleSprite reticle_;
    ReticleState state_;
    PoleFinderPanel poleFinder_;
};

}  // namespace kelvane
