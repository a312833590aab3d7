#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "events.h"
#include "mount_error.h"
#include "overlay_marks.h"
#include "platform/platform.h"
#include "pole_finder_worker.h"
#include "site.h"
#include "pole_status_text.h"
#include "reticle.h"
#include "shell.h"

namespace kelvane {

// The "Pole Finder" group's controls, below the "Pole Star" group.
enum PoleFinderControlId {
    ID_POLE_FINDER_GROUP = 60,
    ID_FIND_POLE = 61,
    ID_POLE_FINDER_FIRST_LINE = 62,  // and the lines after it
};
inline constexpr int POLE_FINDER_LINE_COUNT = 5;
// Under the five, once the mount's axis is known: by how much the air lifts the pole.
inline constexpr int ID_POLE_FINDER_REFRACTION_LINE = 71;
// While the finder sums frames of a faint sky, the line under the five says so instead: that
// passes, and asks for more light, where the refraction stays as it is.
inline constexpr int ID_POLE_FINDER_FAINT_SKY = ID_POLE_FINDER_REFRACTION_LINE;
// The overlay numbers the found pole is drawn with.
inline constexpr int POLE_FINDER_FIRST_OVERLAY = 200;

// The fitted reticle as Kelvane Main draws it: its centre is the mount's axis on the picture.
struct ClockOnScreen {
    double centreXPx = 0;
    double centreYPx = 0;
    // 0 when no reticle picture is held: then the picture's scale is not known.
    double ringRadiusPx = 0;
    bool mirrored = false;
    double angleDegrees = 0;  // where its "0" points, clockwise from up: the zenith, once fitted
};
ClockOnScreen clockOnScreen(const ReticleState& drawn, ReticleSize natural, bool held);

// The pole's offset from the clock's centre in two lines: pixels, and arcminutes when the scale
// is known (arcsecPerPx > 0), each split into left/right and up/down on the picture.
void describePoleOffset(double poleXPx, double poleYPx, const ClockOnScreen& clock, double arcsecPerPx,
                        char (&pixels)[64], char (&arcmin)[64]);

struct PoleStarDistances {
    double northArcmin = 0;
    double southArcmin = 0;
};
// Polaris's and sigma Octantis's distances from their poles now.
std::optional<PoleStarDistances> poleStarDistancesNow();

struct PoleFinderServices {
    std::function<std::chrono::steady_clock::time_point()> steadyClock = std::chrono::steady_clock::now;
    // Asked once each time the finder starts.
    std::function<std::optional<PoleStarDistances>()> poleStarDistances = poleStarDistancesNow;
    astro::PoleFinderOptions options;
    // The worker takes at most this many frames a second: every frame of a 30-frame camera, whose
    // frames reach the frame loop a little early or late.
    double maxFramesPerSecond = 60;
    // Asked each time the finder starts, on the frame loop's thread: the site in use. Without one
    // the finder works from the sky's turning alone.
    std::function<std::optional<astro::Site>()> site = [] { return std::optional<astro::Site>(); };
    // Makes the solver of the sky for that site, on the finder's own thread (loading the star index
    // takes a moment).
    std::function<std::unique_ptr<astro::FrameSolver>(const astro::Site&)> makeSolver = indexSolver;
    static std::unique_ptr<astro::FrameSolver> indexSolver(const astro::Site& site);
};

// Kelvane Main's pole finder: idle until its button is pressed; then it hands frames to a worker
// thread, says in the panel what the finder is doing, and draws the pole, a line to the clock's
// centre and the offset between them.
class PoleFinderPanel {
public:
    PoleFinderPanel(Platform& platform, PoleFinderServices services = {});

    void addControls(Controls& controls);
    void setClock(const ClockOnScreen& clock) { clock_ = clock; }
    // Where the mount's axis points on the picture, when measured: the guidance then runs from the
    // true pole to it and speaks in the mount's terms.
    void setAxis(std::optional<astro::PointPx> axis, double sigmaPx);
    // Once a pass, after the reticle is drawn.
    void handleFrameEvent(const PolledEvent& event, Shell& shell);

    bool running() const { return running_; }
    const astro::PoleEstimate& estimate() const { return estimate_; }

private:
    void startOrStop();
    void offerNewFrame(Shell& shell);
    void refreshLines(double timeSeconds);
    void showLine(int line, const char* text);
    double arcsecPerPx() const;
    void drawPole();
    void showFaintSky();
    bool showMountError();
    std::optional<astro::MountPlaces> mountPlaces() const;
    void showRefraction(const char* text);
    void showLineUnderTheFive();
    void drawMoves();

    Platform& platform_;
    PoleFinderServices services_;
    OverlayMarks marks_;
    ClockOnScreen clock_;
    std::optional<astro::PointPx> axis_;
    double axisSigmaPx_ = 0;
    // Of the last lines shown, while the sky is solved and the axis known.
    std::optional<astro::MountError> mountError_;
    astro::PointPx mountTruePole_;
    std::optional<double> siteLatitudeDegrees_;
    astro::MountErrorLines mountLines_;
    std::unique_ptr<astro::PoleFinderWorker> worker_;
    bool running_ = false;
    std::chrono::steady_clock::time_point epoch_;
    uint64_t lastFrameSerial_ = 0;
    uint64_t shownEstimate_ = 0;
    double lastLinesTime_ = -1e300;
    astro::PoleEstimate estimate_;
    std::optional<PoleStarDistances> poleStars_;
    PoleStatusLines statusLines_;
    char pixelLine_[64] = {};
    char arcminLine_[64] = {};
    char distanceLine_[64] = {};
    char solveLine_[128] = {};
    std::string shownLines_[POLE_FINDER_LINE_COUNT];
    int shownFramesSummed_ = 1;
    char faintSkyLine_[48] = {};
    char refractionLine_[64] = {};
    std::string lineUnderTheFive_;
};

}  // namespace kelvane
