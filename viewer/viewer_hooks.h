#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "axis_panel.h"
#include "camera_status_line.h"
#include "constants.h"
#include "gpsd_receiver.h"
#include "night_mode.h"
#include "overlay_marks.h"
#include "platform/platform.h"
#include "platform/site_dialog.h"
#include "pole_finder_panel.h"
#include "pole_star_panel.h"
#include "reticle.h"
#include "settings.h"
#include "shell.h"
#include "stretch_box.h"
#include "utc_time.h"

namespace kelvane {

// Kelvane Main's controls beyond its first check box; each starts idle.
inline constexpr int ID_MAIN_STATUS = 90;
// Under the status: why Site.cfg is not used, or that the computer's clock is off; empty otherwise.
inline constexpr int ID_SITE_NOTE = 91;

// The "Pole Star" group's controls, in the panel's free space below the first check box.
enum PoleStarControlId {
    ID_POLE_STAR_GROUP = 40,
    ID_POLE_STAR_TARGET = 41,
    ID_SITE = 42,
    ID_POLE_STAR_FIRST_LINE = 43,  // and the six after it
};
inline constexpr int POLE_STAR_LINE_COUNT = 7;
// The overlay numbers the pole-star target draws with.
inline constexpr int POLE_STAR_FIRST_OVERLAY = 100;

// What the pole-star part of Kelvane Main needs from the world, so that a test can stand in for it.
struct PoleStarServices {
    SiteDialog& siteDialog;
    GpsFixSource& gps;
    std::function<astro::UtcTime()> clock = astro::currentUtc;
    std::function<std::chrono::steady_clock::time_point()> steadyClock = std::chrono::steady_clock::now;
};

// Kelvane Main: the live picture with the reticle as Kelvane Calibrate last saved it, centred; and
// the pole star's place on it for the site and the time. The pole-star part does nothing until the
// user checks its box or presses "Site...".
class ViewerHooks final : public ProgramHooks {
public:
    // Without a site dialog or a GPS receiver: "Site..." does nothing and the site comes from the file.
    explicit ViewerHooks(Platform& platform, bool nightModeAtStart = false);
    ViewerHooks(Platform& platform, PoleStarServices services, bool nightModeAtStart = false)
        : platform_(platform), reticle_(platform), services_(std::move(services)),
          marks_(platform, POLE_STAR_FIRST_OVERLAY), nightMode_(platform, nightModeAtStart), poleFinder_(platform, finderServices()),
          axisPanel_(platform, axisServices())
    {
    }

    std::string windowTitle() override { return "Kelvane Main"; }
    void addControls(Controls& controls) override;
    ScreenAreaSize screenAreaSize() override { return {800, 600}; }
    void setUpReticle() override;
    // The boxes are followed through their state; only "Site..." is handled as a click.
    void handleFrameEvent(const PolledEvent& event, Shell& shell) override;

    const ReticleState& state() const { return state_; }
    PoleFinderPanel& poleFinder() { return poleFinder_; }

private:
    void askForSite();
    void updatePoleStar();
    void drawPoleStarTarget();
    void drawSolvedPoleStar();
    std::optional<KnownSite> currentSite(SiteNotes& notes);
    // The pole finder solves the sky for the site the pole-star part uses.
    PoleFinderServices finderServices();
    AxisServices axisServices();
    // The clock is centred on the mount's axis when it is known, else on the picture's middle.
    void placeClock();
    void showStatus();

    Platform& platform_;
    ReticleSprite reticle_;
    ReticleState state_;
    PoleStarServices services_;
    OverlayMarks marks_;
    // Set once the user first touches the pole-star controls.
    bool poleStarAwake_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastUpdate_;
    std::optional<KnownSite> site_;
    // The clock reading of the last update, while there is a site.
    std::optional<double> clockHours_;
    bool fitSaved_ = false;
    int shownStatus_ = -1;
    CameraStatusLine cameraStatus_;
    NightMode nightMode_;
    StretchBox stretchBox_{platform_, StretchBox::MAIN_RECT};
    PoleFinderPanel poleFinder_;
    AxisPanel axisPanel_;
    Settings saved_;
    std::string shownAxisMessage_;
};

}  // namespace kelvane
