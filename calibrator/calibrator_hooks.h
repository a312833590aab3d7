#pragma once

#include <string>

#include "camera_status_line.h"
#include "constants.h"
#include "night_mode.h"
#include "platform/platform.h"
#include "reticle.h"
#include "sky_fit.h"
#include "shell.h"
#include "stretch_box.h"

namespace kelvane {

enum CalibratorControl {
    ID_PANEL_FRAME = 0,
    ID_ROTATE_LEFT = 11,
    ID_ROTATE_RIGHT = 12,
    ID_MOVE_UP = 13,
    ID_MOVE_LEFT = 14,
    ID_MOVE_RIGHT = 15,
    ID_MOVE_DOWN = 16,
    ID_SHRINK = 17,
    ID_GROW = 18,
    ID_MIRROR = 19,
    ID_SAVE_SETTINGS = 20,
    ID_START_RECORD = 30,
    ID_SAVE_PICTURE = 31,
    ID_SAVED_PICTURE = 32,
    ID_SAVED_PICTURE_NAME = 33,
    // Beyond the thirteen controls of the fit: they start idle and change nothing until used.
    ID_LOAD_SAVED_FIT = 40,
    ID_FIT_READOUT = 41,
    ID_STATUS = 42,
    ID_FIT_TO_SKY = 43,
};

// Calibrate's panel has room for it in the group frame, under the fit's readout.
inline constexpr ControlRect CALIBRATE_CAMERA_STATUS{812, 376, 196, 18};

// Kelvane Calibrate: fits the reticle to the camera's view, saves the fit, records star trails.
class CalibratorHooks final : public ProgramHooks {
public:
    explicit CalibratorHooks(Platform& platform, bool nightModeAtStart = false)
        : platform_(platform), reticle_(platform), nightMode_(platform, nightModeAtStart)
    {
    }

    std::string windowTitle() override { return "Kelvane Calibrate"; }
    void addControls(Controls& controls) override;
    // One column and one row more than the picture: the column shows as a black line at its right.
    ScreenAreaSize screenAreaSize() override { return {801, 601}; }
    void setUpReticle() override;
    void handleFrameEvent(const PolledEvent& event, Shell& shell) override;

    const ReticleState& state() const { return state_; }

private:
    void startRecording(Shell& shell);
    void saveSettings();
    void loadSavedFit();
    void savePictureAsShown();
    void act(int controlId);
    void showFit();
    void showStatus();
    void fitToSky(Shell& shell);
    void applySkyFit();

    Platform& platform_;
    ReticleSprite reticle_;
    ReticleState state_;
    bool recording_ = false;
    bool saved_ = false;
    // The clock was last fitted by Fit to Sky: the next step is to keep it.
    bool fittedToSky_ = false;
    std::string note_;  // what the last save, load or fit to the sky did, until the next one
    // What the panel's lines last showed, so that they are written again only when it changes.
    ReticleState shownFit_;
    bool fitShown_ = false;
    int shownStep_ = -1;
    std::string shownNote_;
    SkyFitter skyFitter_{PICTURE_WIDTH, PICTURE_HEIGHT};
    CameraStatusLine cameraStatus_{CALIBRATE_CAMERA_STATUS};
    NightMode nightMode_;
    StretchBox stretchBox_{platform_};
};

}  // namespace kelvane
