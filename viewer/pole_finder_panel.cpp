#include "pole_finder_panel.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "angles.h"
#include "constants.h"
#include "index_frame_solver.h"
#include "polar_catalogue.h"
#include "pole_star_target.h"
#include "star_places.h"

namespace kelvane {
namespace {

// The panel's lines change at most this often: readable, and little work for the frame loop.
constexpr double LINES_INTERVAL_SECONDS = 0.25;
// Cyan beside the reticle's red and the pole-star target's green.
constexpr MarkColour POLE_COLOUR{80, 220, 255};
constexpr double POLE_CROSS_ARM_PX = 9;
constexpr double POLE_RING_RADIUS_PX = 5;

}  // namespace

ClockOnScreen clockOnScreen(const ReticleState& drawn, ReticleSize natural, bool held)
{
    // A saved size of -1 draws the picture at its own size, from the corner the saved size centred.
    const double width = drawn.width == -1 ? natural.width : drawn.width;
    const double height = drawn.height == -1 ? natural.height : drawn.height;
    ClockOnScreen clock;
    clock.centreXPx = drawn.x + width / 2;
    clock.centreYPx = drawn.y + height / 2;
    clock.mirrored = drawn.mirrored != 0;
    if (held && natural.width > 0 && natural.height > 0) {
        const double stretch = (std::abs(width) / natural.width + std::abs(height) / natural.height) / 2;
        clock.ringRadiusPx = POLE_STAR_RING_RADIUS_ART_PIXELS * stretch;
    }
    return clock;
}

void describePoleOffset(double poleXPx, double poleYPx, const ClockOnScreen& clock, double arcsecPerPx,
                        char (&pixels)[64], char (&arcmin)[64])
{
    const double right = poleXPx - clock.centreXPx;
    const double down = poleYPx - clock.centreYPx;
    const char* across = right < 0 ? "left" : "right";
    const char* upDown = down < 0 ? "up" : "down";
    std::snprintf(pixels, sizeof pixels, "%.1f px %s, %.1f px %s", std::abs(right), across, std::abs(down), upDown);
    if (arcsecPerPx > 0)
        std::snprintf(arcmin, sizeof arcmin, "%.1f' %s, %.1f' %s", std::abs(right) * arcsecPerPx / 60, across,
                      std::abs(down) * arcsecPerPx / 60, upDown);
    else
        std::snprintf(arcmin, sizeof arcmin, "(arcmin: fit the clock)");
}

std::optional<PoleStarDistances> poleStarDistancesNow()
{
    const std::vector<astro::CatalogueStar> catalogue = astro::polarCatalogue();
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    PoleStarDistances distances;
    for (const bool north : {true, false}) {
        const size_t index = astro::poleStarIndex(catalogue, north);
        if (index >= catalogue.size())
            return std::nullopt;
        // A polar distance is the same from every longitude.
        const auto places = astro::polarPlacesOfDate({catalogue[index]}, now, 0.0, north);
        (north ? distances.northArcmin : distances.southArcmin) =
            places.at(0).polarDistanceRadians * astro::ARCMIN_PER_RADIAN;
    }
    return distances;
}

std::unique_ptr<astro::FrameSolver> PoleFinderServices::indexSolver(const astro::Site& site)
{
    return std::make_unique<astro::IndexFrameSolver>(PICTURE_WIDTH, PICTURE_HEIGHT, site);
}

PoleFinderPanel::PoleFinderPanel(Platform& platform, PoleFinderServices services)
    : platform_(platform), services_(std::move(services)), marks_(platform, POLE_FINDER_FIRST_OVERLAY),
      epoch_(services_.steadyClock())
{
    // Room for every line the panel writes, so that changing one in the frame loop allocates nothing.
    for (std::string& line : shownLines_)
        line.reserve(64);
}

void PoleFinderPanel::addControls(Controls& controls)
{
    controls.addGroupFrame(ID_POLE_FINDER_GROUP, {805, 210, 210, 190}, "Pole Finder");
    controls.addButton(ID_FIND_POLE, {815, 230, 90, 22}, "Find Pole");
    // The first two lines say what is happening, and a refusal there can be longer than a row
    // ("Camera moving? Video? No pole", a detector's own words): they have two rows each to wrap
    // into. The figures under them are short.
    int top = 258;
    for (int line = 0; line < POLE_FINDER_LINE_COUNT; ++line) {
        const int height = line < 2 ? 34 : 16;
        controls.addTextLine(ID_POLE_FINDER_FIRST_LINE + line, {815, top, 190, height},
                             line == 0 ? "Finds where the sky turns" : "");
        top += height;
    }
    shownLines_[0] = "Finds where the sky turns";
    controls.addTextLine(ID_POLE_FINDER_FAINT_SKY, {815, top + 2, 190, 16}, "");
}

void PoleFinderPanel::handleFrameEvent(const PolledEvent& event, Shell& shell)
{
    if (event.kind == EventKind::Control && event.controlId == ID_FIND_POLE)
        startOrStop();
    if (!running_)
        return;
    const double now = std::chrono::duration<double>(services_.steadyClock() - epoch_).count();
    offerNewFrame(shell);
    showFaintSky();
    const uint64_t made = worker_->latest(estimate_);
    if (made != shownEstimate_ && now - lastLinesTime_ >= LINES_INTERVAL_SECONDS) {
        shownEstimate_ = made;
        refreshLines(now);
    }
    if (made > 0 && estimate_.hasPole)
        drawPole();
}

void PoleFinderPanel::startOrStop()
{
    running_ = !running_;
    platform_.setCaption(ID_FIND_POLE, running_ ? "Stop" : "Find Pole");
    if (!running_) {
        worker_->stop();
        showLine(0, "Stopped");
        showFaintSky();
        for (int line = 1; line < POLE_FINDER_LINE_COUNT; ++line)
            showLine(line, "");
        return;
    }
    if (!worker_)
        worker_ = std::make_unique<astro::PoleFinderWorker>(PICTURE_WIDTH, PICTURE_HEIGHT, services_.options,
                                                            services_.maxFramesPerSecond);
    poleStars_ = services_.poleStarDistances();
    if (const std::optional<astro::Site> site = services_.site())
        worker_->solveWith([make = services_.makeSolver, site = *site] { return make(site); });
    else
        worker_->solveWith({});
    worker_->start();
    estimate_ = {};
    shownEstimate_ = 0;
    lastFrameSerial_ = 0;
    showLine(0, "Starting");
    for (int line = 1; line < POLE_FINDER_LINE_COUNT; ++line)
        showLine(line, "");
}

// The finder measures the turn against the time the camera took each frame, not when the frame
// loop got round to it, so a late pass or a sped-up simulated sky cannot skew the rate.
void PoleFinderPanel::offerNewFrame(Shell& shell)
{
    uint64_t serial = 0;
    double takenSeconds = 0;
    const uint32_t* frame = shell.completedFrame(serial, takenSeconds);
    if (!frame || serial == lastFrameSerial_)
        return;
    if (worker_->offerFrame(frame, takenSeconds))
        lastFrameSerial_ = serial;
}

// The scale is the pole star's polar distance over the pole-star ring's radius on screen; which
// pole star depends on which way the sky turns, as the picture (mirrored or not) shows it.
double PoleFinderPanel::arcsecPerPx() const
{
    if (estimate_.sky.solved)
        return estimate_.sky.scaleArcsecPerPx;
    if (!poleStars_ || clock_.ringRadiusPx <= 0 || !estimate_.hasRate)
        return 0;
    const bool north = !estimate_.turnsClockwise != clock_.mirrored;
    return (north ? poleStars_->northArcmin : poleStars_->southArcmin) * 60 / clock_.ringRadiusPx;
}

void PoleFinderPanel::refreshLines(double timeSeconds)
{
    lastLinesTime_ = timeSeconds;
    describePole(estimate_, astro::SIDEREAL_RATE_ARCSEC_PER_SECOND, statusLines_);
    showLine(0, statusLines_.headline);
    showLine(1, statusLines_.detail);
    if (!estimate_.hasPole) {
        // Why the sky is not known from the stars' places: the finder works from its turning meanwhile.
        if (estimate_.sky.reason[0])
            std::snprintf(solveLine_, sizeof solveLine_, "Using the sky's turning: %s", estimate_.sky.reason);
        else
            solveLine_[0] = 0;
        showLine(2, solveLine_);
        for (int line = 3; line < POLE_FINDER_LINE_COUNT; ++line)
            showLine(line, "");
        return;
    }
    const double distance =
        std::hypot(estimate_.poleXPx - clock_.centreXPx, estimate_.poleYPx - clock_.centreYPx);
    std::snprintf(distanceLine_, sizeof distanceLine_, "To the clock centre: %.1f px", distance);
    describePoleOffset(estimate_.poleXPx, estimate_.poleYPx, clock_, arcsecPerPx(), pixelLine_, arcminLine_);
    showLine(2, distanceLine_);
    showLine(3, pixelLine_);
    showLine(4, arcminLine_);
}

void PoleFinderPanel::showLine(int line, const char* text)
{
    if (shownLines_[line] == text)
        return;
    shownLines_[line] = text;
    platform_.setCaption(ID_POLE_FINDER_FIRST_LINE + line, shownLines_[line]);
}

// The sums make the finder's answers come less often, and tell the user the camera could take more
// light; they stay until the sky clears or the finder starts again.
void PoleFinderPanel::showFaintSky()
{
    const int summed = running_ ? worker_->framesSummed() : 1;
    if (summed == shownFramesSummed_)
        return;
    shownFramesSummed_ = summed;
    char text[48] = "";
    if (summed > 1)
        std::snprintf(text, sizeof text, "Faint sky: summing %d frames", summed);
    platform_.setCaption(ID_POLE_FINDER_FAINT_SKY, text);
}

void PoleFinderPanel::drawPole()
{
    marks_.drawLine(estimate_.poleXPx, estimate_.poleYPx, clock_.centreXPx, clock_.centreYPx, POLE_COLOUR);
    marks_.drawCross(estimate_.poleXPx, estimate_.poleYPx, POLE_CROSS_ARM_PX, POLE_COLOUR);
    marks_.drawRing(estimate_.poleXPx, estimate_.poleYPx, POLE_RING_RADIUS_PX, POLE_COLOUR);
}

}  // namespace kelvane
