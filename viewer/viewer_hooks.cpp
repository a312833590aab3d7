#include "viewer_hooks.h"

#include "settings.h"

namespace kelvane {

void ViewerHooks::addControls(Controls& controls)
{
    controls.addCheckBox(ID_CLOCK_VISIBLE, {810, 20, 100, 20}, "Polar Clock Visible");
    cameraStatus_.add(controls);
    nightMode_.add(controls);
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
}

void ViewerHooks::handleFrameEvent(const PolledEvent&, Shell& shell)
{
    cameraStatus_.update(platform_, shell);
    nightMode_.update();
    if (platform_.checkBoxState(ID_CLOCK_VISIBLE) == 1)
        reticle_.drawReticle(state_.x, state_.y);
}

}  // namespace kelvane
