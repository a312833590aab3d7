#include "calibrator_hooks.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "saved_picture.h"
#include "settings.h"
#include "site_file.h"

namespace kelvane {

void CalibratorHooks::addControls(Controls& controls)
{
    controls.addGroupFrame(ID_PANEL_FRAME, {805, 0, 210, 400}, "Polar Clock");
    controls.addRepeatingButton(ID_ROTATE_LEFT, {810, 50, 90, 20}, "< Rotate Clock");
    controls.addRepeatingButton(ID_ROTATE_RIGHT, {910, 50, 90, 20}, "Rotate Clock >");
    controls.addRepeatingButton(ID_MOVE_UP, {860, 100, 90, 20}, "Move UP");
    controls.addRepeatingButton(ID_MOVE_LEFT, {810, 130, 90, 20}, "< Move");
    controls.addRepeatingButton(ID_MOVE_RIGHT, {910, 130, 90, 20}, "Move >");
    controls.addRepeatingButton(ID_MOVE_DOWN, {860, 160, 90, 20}, "Move Down");
    controls.addRepeatingButton(ID_SHRINK, {810, 210, 90, 20}, "- Resize");
    controls.addRepeatingButton(ID_GROW, {910, 210, 90, 20}, "Resize +");
    controls.addButton(ID_MIRROR, {860, 260, 90, 20}, "Mirror Clock");
    // Between its neighbours on screen, so that Tab reaches it there; START RECORD stays the last stop.
    controls.addButton(ID_LOAD_SAVED_FIT, {860, 295, 90, 20}, "Load Saved Fit");
    controls.addButton(ID_SAVE_SETTINGS, {860, 330, 90, 20}, "Save Settings");
    controls.addCheckBox(ID_CLOCK_VISIBLE, {810, 20, 100, 20}, "Clock Visible");
    // Beside the first box on screen and after it in the Tab order; before Night Mode, which darkens
    // the controls made before it when the program starts for the night.
    stretchBox_.add(controls);
    // Before START RECORD in the Tab order, so that backwards from the first control the last stops
    // stay Night Mode, Save Picture and START RECORD.
    controls.addButton(ID_FIT_TO_SKY, {860, 545, 90, 20}, "Fit to Sky");
    controls.addButton(ID_START_RECORD, {860, 480, 90, 20}, "START RECORD");
    controls.addTextLine(ID_FIT_READOUT, {812, 354, 196, 18}, "");
    controls.addTextLine(ID_STATUS, {812, 404, 196, 72}, "");
    controls.addButton(ID_SAVE_PICTURE, {860, 510, 90, 20}, "Save Picture");
    // One row, so that Fit to Sky fits beneath it, above Night Mode.
    controls.addTextLine(ID_SAVED_PICTURE, {810, 531, 40, 14}, "");
    controls.addTextLine(ID_SAVED_PICTURE_NAME, {850, 531, 165, 14}, "");
    cameraStatus_.add(controls);
    nightMode_.add(controls);
}

namespace {

std::string settingsPath() { return (std::filesystem::current_path() / SETTINGS_FILE).string(); }

std::string localClockTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// The steps of a first calibration, in the order the user meets them.
enum NextStep { SHOW_CLOCK, FIT_CLOCK, SAVE_SKY_FIT, OPEN_MAIN };

const char* nextStepText(int step)
{
    switch (step) {
    case SHOW_CLOCK:
        return "Next: tick Clock Visible to show the polar clock over the picture.";
    case FIT_CLOCK:
        return "Next: size the pole-star ring to the pole star's circle, turn \"0\" up the sky, then Save "
               "Settings.";
    case SAVE_SKY_FIT:
        return "Next: Save Settings to keep this fit.";
    default:
        return "Next: align with Kelvane Main.";
    }
}

}  // namespace

// The calibration starts from the image as it is: natural size, unturned, centred.
void CalibratorHooks::setUpReticle()
{
    reticle_.loadReticle(0);
    const ReticleSize natural = reticle_.getReticleNaturalSize();
    const ReticlePosition centre = centreReticle(natural.width, natural.height);
    state_ = {centre.x, centre.y, natural.width, natural.height, 0, 0};
    recording_ = false;
}

void CalibratorHooks::handleFrameEvent(const PolledEvent& event, Shell& shell)
{
    cameraStatus_.update(platform_, shell);
    nightMode_.update();
    stretchBox_.update(shell);
    reticle_.setNightLegible(nightMode_.on());
    const bool control = event.kind == EventKind::Control;
    if (control && event.controlId == ID_SAVE_PICTURE)
        savePictureAsShown();
    if (control && event.controlId == ID_START_RECORD && !recording_)
        startRecording(shell);
    if (control && event.controlId == ID_SAVE_SETTINGS)
        saveSettings();
    if (control && event.controlId == ID_LOAD_SAVED_FIT)
        loadSavedFit();
    if (control && event.controlId == ID_FIT_TO_SKY)
        fitToSky(shell);
    applySkyFit();
    showFit();
    showStatus();
    if (platform_.checkBoxState(ID_CLOCK_VISIBLE) != 1)
        return;  // a click on the reticle's buttons meanwhile is dropped, not remembered
    // Drawn before acting, so a change shows from the next pass on.
    reticle_.drawReticle(state_.x, state_.y);
    if (control)
        act(event.controlId);
}

void CalibratorHooks::showFit()
{
    const ReticleState& s = state_;
    if (fitShown_ && s.width == shownFit_.width && s.height == shownFit_.height && s.angle == shownFit_.angle &&
        s.mirrored == shownFit_.mirrored)
        return;
    platform_.setCaption(ID_FIT_READOUT, std::to_string(s.angle) + "\u00B0, " + std::to_string(s.width) +
                                             " \u00D7 " + std::to_string(s.height) +
                                             (s.mirrored ? ", mirror image" : ", normal image"));
    shownFit_ = s;
    fitShown_ = true;
}

// What happened last, if it was a save, and what to do next.
void CalibratorHooks::showStatus()
{
    const bool clockVisible = platform_.checkBoxState(ID_CLOCK_VISIBLE) == 1;
    const int step = saved_                        ? OPEN_MAIN
                     : clockVisible && fittedToSky_ ? SAVE_SKY_FIT
                     : clockVisible                 ? FIT_CLOCK
                                                    : SHOW_CLOCK;
    if (step == shownStep_ && shownNote_ == note_)
        return;
    platform_.setCaption(ID_STATUS, note_.empty() ? nextStepText(step) : note_ + " " + nextStepText(step));
    shownStep_ = step;
    shownNote_ = note_;
}

void CalibratorHooks::startRecording(Shell& shell)
{
    shell.startTrailRecording();
    recording_ = true;
    platform_.setCaption(ID_START_RECORD, "---------------");
}

// A save that does not reach the file is told at once; the numbers stay, so the next click can
// try again.
void CalibratorHooks::saveSettings()
{
    const Settings settings{state_.width, state_.height, state_.angle, state_.mirrored};
    std::string why;
    if (!writeSettings(settings, SETTINGS_FILE, &why)) {
        platform_.showMessageBox("Kelvane Calibrate",
                                 "The settings could not be saved to " + settingsPath() + ".\n" + why + ".");
        return;
    }
    saved_ = true;
    note_ = "Saved to " + settingsPath() + " at " + localClockTime() + ".";
}

// The saved fit as Kelvane Main shows it: the saved image, angle and size, centred. The angle and
// the mirror choice are brought into the ranges the buttons keep them in, which looks the same.
void CalibratorHooks::loadSavedFit()
{
    // Said before reading: the read makes an empty file where there was none, as Kelvane Main's does.
    note_ = (std::filesystem::exists(SETTINGS_FILE) ? "Loaded " : "Nothing saved yet in ") + settingsPath() + ".";
    const Settings saved = readSettings();
    const int32_t angle = int32_t((int64_t(saved.angle) % 360 + 360) % 360);
    const int32_t mirrored = saved.mirrored != 0 ? 1 : 0;
    reticle_.loadReticle(mirrored);
    reticle_.setReticleAngle(angle);
    reticle_.setReticleSize(saved.width, saved.height);
    const ReticlePosition centre = centreReticle(saved.width, saved.height);
    state_ = {centre.x, centre.y, saved.width, saved.height, angle, mirrored};
}

// The frame on screen solved on the side; its answer becomes the fit when it comes (applySkyFit).
// The site says where the zenith is; it is the one Kelvane Main uses (Site.cfg).
void CalibratorHooks::fitToSky(Shell& shell)
{
    const std::optional<astro::Site> site = readSiteFile();
    if (!site) {
        note_ = std::string("Fit to Sky needs the site: press Site... in Kelvane Main, which saves it in ") +
                   SITE_FILE + ".";
        return;
    }
    uint64_t serial = 0;
    double takenSeconds = 0;
    const uint32_t* frame = shell.completedFrame(serial, takenSeconds);
    if (!frame) {
        note_ = "Fit to Sky: no picture from the camera yet.";
        return;
    }
    if (skyFitter_.start(frame, *site, astro::currentUtc()))
        note_ = "Fitting the clock to the sky...";
}

void CalibratorHooks::applySkyFit()
{
    const std::optional<astro::PlateSolveResult> result = skyFitter_.take();
    if (!result)
        return;
    if (!result->solution) {
        note_ = "Fit to Sky: " + result->reason + ".";
        return;
    }
    if (!reticle_.held()) {
        note_ = "Fit to Sky: no clock picture is loaded to fit.";
        return;
    }
    const std::optional<ReticleState> fitted = clockFittedToSky(*result->solution, reticle_.getReticleNaturalSize());
    if (!fitted) {
        note_ = "Fit to Sky: the pole star is not where a clock can be sized to it.";
        return;
    }
    reticle_.loadReticle(fitted->mirrored);
    reticle_.setReticleAngle(fitted->angle);
    reticle_.setReticleSize(fitted->width, fitted->height);
    state_ = *fitted;
    char note[128];
    std::snprintf(note, sizeof note, "Fitted to the sky: %d stars, %.1f\"/px.", result->solution->starsMatched,
                  result->solution->scaleArcsecPerPx);
    note_ = note;
    saved_ = false;
    fittedToSky_ = true;
}

// The picture as the user sees it, trails and reticle included: what the last pass presented.
void CalibratorHooks::savePictureAsShown()
{
    const int areaWidth = platform_.screenAreaWidth();
    const int areaHeight = platform_.screenAreaHeight();
    std::vector<uint8_t> shown(size_t(areaWidth) * areaHeight * 3);
    std::optional<std::string> name;
    if (!shown.empty() && platform_.readPresentedPicture(shown.data())) {
        // The screen area's extra column and row are not part of the picture.
        name = savePicture(shown.data(), std::min(areaWidth, PICTURE_WIDTH), std::min(areaHeight, PICTURE_HEIGHT),
                           size_t(areaWidth) * 3, std::chrono::system_clock::now());
    }
    if (name) {
        platform_.setCaption(ID_SAVED_PICTURE, "Saved:");
        platform_.setCaption(ID_SAVED_PICTURE_NAME, *name);
        return;
    }
    platform_.setCaption(ID_SAVED_PICTURE, "");
    platform_.setCaption(ID_SAVED_PICTURE_NAME, "");
    platform_.showMessageBox("Kelvane Calibrate",
                             "The picture could not be saved in the working folder.\n"
                             "The folder may be read-only or the disk full.");
}

void CalibratorHooks::act(int controlId)
{
    ReticleState& s = state_;
    switch (controlId) {
    case ID_ROTATE_LEFT:
        s.angle = s.angle > 0 ? s.angle - 1 : 359;
        reticle_.setReticleAngle(s.angle);
        break;
    case ID_ROTATE_RIGHT:
        s.angle = s.angle < 359 ? s.angle + 1 : 0;
        reticle_.setReticleAngle(s.angle);
        break;
    case ID_MOVE_UP:
        s.y = s.y > 0 ? s.y - 1 : 0;
        break;
    case ID_MOVE_LEFT:
        s.x = s.x > 0 ? s.x - 1 : 0;
        break;
    case ID_MOVE_RIGHT:
        s.x = s.x < PICTURE_WIDTH ? s.x + 1 : PICTURE_WIDTH;
        break;
    case ID_MOVE_DOWN:
        s.y = s.y < PICTURE_HEIGHT ? s.y + 1 : PICTURE_HEIGHT;
        break;
    case ID_SHRINK:
        if (s.width > 0 && s.height > 0) {
            --s.width;
            --s.height;
            reticle_.setReticleSize(s.width, s.height);
        }
        break;
    case ID_GROW:
        if (s.width < PICTURE_WIDTH && s.height < PICTURE_HEIGHT) {
            ++s.width;
            ++s.height;
            reticle_.setReticleSize(s.width, s.height);
        }
        break;
    case ID_MIRROR:
        s.mirrored = s.mirrored == 0 ? 1 : 0;
        // The new image shows as it will be saved and as Kelvane Main will show it.
        reticle_.loadReticle(s.mirrored);
        reticle_.setReticleAngle(s.angle);
        reticle_.setReticleSize(s.width, s.height);
        break;
    default:
        break;
    }
}

}  // namespace kelvane
