#include "viewer_hooks.h"

#include "settings.h"

namespace kelvane {

void ViewerHooks::addControls(Controls& controls)
{
    controls.addCheckBox(ID_CLOCK_VISIBLE, {810, 20, 100, 20}, "Polar Clock Visible");
    controls.addTextLine(ID_MAIN_STATUS, {812, 406, 196, 72}, "");
}

namespace {

enum MainStatus { NO_FIT, SHOW_CLOCK, ALIGN };

const char* statusText(int status)
{
    switch (status) {
    case NO_FIT:
        return "No saved fit here yet: fit the clock in Kelvane Calibrate and press Save Settings there.";
    case SHOW_CLOCK:
        return "Next: tick Polar Clock Visible to show your fitted clock.";
    default:
        return "Next: turn the altitude and azimuth knobs until the pole star sits where the clock says.";
    }
}

// A saved size that draws nothing, as an empty or missing record gives, is no fit at all.
bool drawsSomething(int32_t savedDimension) { return savedDimension > 0 || savedDimension == -1; }

}  // namespace

// The saved values are applied as read; the reticle is centred by the saved size, not the image's.
void ViewerHooks::setUpReticle()
{
    const Settings saved = readSettings();
    reticle_.loadReticle(saved.mirrored);
    reticle_.setReticleAngle(saved.angle);
    reticle_.setReticleSize(saved.width, saved.height);
    const ReticlePosition centre = centreReticle(saved.width, saved.height);
    state_ = {centre.x, centre.y, saved.width, saved.height, saved.angle, saved.mirrored};
    fitSaved_ = drawsSomething(saved.width) && drawsSomething(saved.height);
}

void ViewerHooks::handleFrameEvent(const PolledEvent&, Shell&)
{
    const bool clockShown = platform_.checkBoxState(ID_CLOCK_VISIBLE) == 1;
    if (clockShown)
        reticle_.drawReticle(state_.x, state_.y);
    showStatus();
}

void ViewerHooks::showStatus()
{
    const int status = !fitSaved_ ? NO_FIT : platform_.checkBoxState(ID_CLOCK_VISIBLE) == 1 ? ALIGN : SHOW_CLOCK;
    if (status == shownStatus_)
        return;
    platform_.setCaption(ID_MAIN_STATUS, statusText(status));
    shownStatus_ = status;
}

}  // namespace kelvane
