#include "viewer_hooks.h"

#include "settings.h"

namespace kelvane {

void ViewerHooks::addControls(Controls& controls)
{
    controls.addCheckBox(ID_CLOCK_VISIBLE, {810, 20, 100, 20}, "Polar Clock Visible");
    poleFinder_.addControls(controls);
}

// The saved values are applied as read; the reticle is centred by the saved size, not the image's.
void ViewerHooks::setUpReticle()
{
    const Settings saved = readSettings();
    reticle_.loadReticle(saved.mirrored);
    reticle_.setReticleAngle(saved.angle);
    reticle_.setReticleSize(saved.width, saved.height);
    const ReticlePosition centre = centreReticle(saved.width, saved.height);
    state_ = {centre.x, centre.y, saved.width, saved.height, saved.angle, saved.mirrored};
    poleFinder_.setClock(clockOnScreen(state_, reticle_.getReticleNaturalSize(), reticle_.held()));
}

void ViewerHooks::handleFrameEvent(const PolledEvent& event, Shell& shell)
{
    if (platform_.checkBoxState(ID_CLOCK_VISIBLE) == 1)
        reticle_.drawReticle(state_.x, state_.y);
    poleFinder_.handleFrameEvent(event, shell);
}

}  // namespace kelvane
