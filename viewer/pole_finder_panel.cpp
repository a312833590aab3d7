#include "pole_finder_panel.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>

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
// The moves to the pole, from the axis: orange as the axis's cross.
constexpr MarkColour MOVE_COLOUR{255, 170, 40};
constexpr double ARROW_HEAD_PX = 8;
constexpr double LETTER_HEIGHT_PX = 10;
constexpr double LETTER_WIDTH_PX = 6;
constexpr double LETTER_GAP_PX = 3;

// The few capitals the arrows are labelled with, as strokes in a cell LETTER_WIDTH_PX wide and
// LETTER_HEIGHT_PX high (0..1 each way, y down), so that no font is needed on the overlay.
struct Stroke {
    double x0, y0, x1, y1;
};
struct Letter {
    char name;
    Stroke strokes[3];
    int count;
};
constexpr Letter LETTERS[] = {
    {'A', {{0, 1, 0.5, 0}, {0.5, 0, 1, 1}, {0.2, 0.6, 0.8, 0.6}}, 3},
    {'L', {{0, 0, 0, 1}, {0, 1, 1, 1}, {}}, 2},
    {'T', {{0, 0, 1, 0}, {0.5, 0, 0.5, 1}, {}}, 2},
    {'Z', {{0, 0, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 1}}, 3},
};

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
    clock.angleDegrees = drawn.angle;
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
    lineUnderTheFive_.reserve(64);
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
    controls.addTextLine(ID_POLE_FINDER_REFRACTION_LINE, {815, top, 190, 16}, "");
    shownLines_[0] = "Finds where the sky turns";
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
        mountError_.reset();
        showRefraction("");
        return;
    }
    if (!worker_)
        worker_ = std::make_unique<astro::PoleFinderWorker>(PICTURE_WIDTH, PICTURE_HEIGHT, services_.options,
                                                            services_.maxFramesPerSecond);
    poleStars_ = services_.poleStarDistances();
    const std::optional<astro::Site> site = services_.site();
    siteLatitudeDegrees_ = site ? std::optional(site->latitudeDegrees) : std::nullopt;
    if (site)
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
    if (showMountError())
        return;
    const double distance =
        std::hypot(estimate_.poleXPx - clock_.centreXPx, estimate_.poleYPx - clock_.centreYPx);
    std::snprintf(distanceLine_, sizeof distanceLine_, "To the clock centre: %.1f px", distance);
    describePoleOffset(estimate_.poleXPx, estimate_.poleYPx, clock_, arcsecPerPx(), pixelLine_, arcminLine_);
    showLine(2, distanceLine_);
    showLine(3, pixelLine_);
    showLine(4, arcminLine_);
}

void PoleFinderPanel::setAxis(std::optional<astro::PointPx> axis, double sigmaPx)
{
    axis_ = axis;
    axisSigmaPx_ = sigmaPx;
    mountError_.reset();
    if (!axis_)
        showRefraction("");
}

// Where the pole, the axis and the directions are: from the solve when there is one, else from the
// fitted clock (its "0" points at the zenith, its ring gives the scale, the sky's turn the
// hemisphere) and the site's latitude for the air's lift.
std::optional<astro::MountPlaces> PoleFinderPanel::mountPlaces() const
{
    if (!axis_ || !estimate_.hasPole)
        return std::nullopt;
    astro::MountPlaces places;
    places.axis = *axis_;
    places.axisSigmaPx = axisSigmaPx_;
    places.poleSigmaPx = std::hypot(estimate_.sigmaXPx, estimate_.sigmaYPx);
    const astro::SolvedSky& sky = estimate_.sky;
    if (sky.solved) {
        places.truePole = sky.truePole;
        places.refractedPole = sky.refractedPole;
        places.scaleArcsecPerPx = sky.scaleArcsecPerPx;
        places.zenithDegrees = sky.zenithDegrees;
        places.eastDegrees = sky.eastDegrees;
        return places;
    }
    const double scale = arcsecPerPx();
    if (scale <= 0)
        return std::nullopt;
    const bool north = !estimate_.turnsClockwise != clock_.mirrored;
    places.scaleArcsecPerPx = scale;
    places.zenithDegrees = clock_.angleDegrees;
    places.eastDegrees = astro::eastDegreesFromZenith(clock_.angleDegrees, north, clock_.mirrored);
    places.refractedPole = {estimate_.poleXPx, estimate_.poleYPx};
    const double liftPx = siteLatitudeDegrees_ ? astro::poleRefractionArcmin(*siteLatitudeDegrees_) * 60 / scale : 0;
    const double zenith = clock_.angleDegrees / astro::DEGREES_PER_RADIAN;
    places.truePole = {places.refractedPole.xPx - liftPx * std::sin(zenith),
                       places.refractedPole.yPx + liftPx * std::cos(zenith)};
    return places;
}

// With the axis known: how far to move the mount, in its own terms.
bool PoleFinderPanel::showMountError()
{
    mountError_.reset();
    const std::optional<astro::MountPlaces> places = mountPlaces();
    if (!places) {
        if (axis_)
            showRefraction("");
        return false;
    }
    mountError_ = astro::mountError(*places);
    mountTruePole_ = places->truePole;
    astro::describeMountError(*mountError_, mountLines_);
    showLine(2, mountLines_.altitude);
    showLine(3, mountLines_.azimuth);
    showLine(4, mountLines_.total);
    showRefraction(estimate_.sky.solved || siteLatitudeDegrees_ ? mountLines_.refraction
                                                               : "Refraction: no site");
    return true;
}

void PoleFinderPanel::showRefraction(const char* text)
{
    std::snprintf(refractionLine_, sizeof refractionLine_, "%s", text);
    showLineUnderTheFive();
}

void PoleFinderPanel::showLineUnderTheFive()
{
    const char* text = faintSkyLine_[0] ? faintSkyLine_ : refractionLine_;
    if (lineUnderTheFive_ == text)
        return;
    lineUnderTheFive_ = text;
    platform_.setCaption(ID_POLE_FINDER_REFRACTION_LINE, lineUnderTheFive_);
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
    faintSkyLine_[0] = 0;
    if (summed > 1)
        std::snprintf(faintSkyLine_, sizeof faintSkyLine_, "Faint sky: summing %d frames", summed);
    showLineUnderTheFive();
}

// The line runs to where the mount points: the axis when it is known, else the clock's centre.
void PoleFinderPanel::drawPole()
{
    const double poleX = mountError_ ? mountTruePole_.xPx : estimate_.poleXPx;
    const double poleY = mountError_ ? mountTruePole_.yPx : estimate_.poleYPx;
    const double toX = axis_ ? axis_->xPx : clock_.centreXPx;
    const double toY = axis_ ? axis_->yPx : clock_.centreYPx;
    marks_.drawLine(poleX, poleY, toX, toY, POLE_COLOUR);
    marks_.drawCross(poleX, poleY, POLE_CROSS_ARM_PX, POLE_COLOUR);
    marks_.drawRing(poleX, poleY, POLE_RING_RADIUS_PX, POLE_COLOUR);
    if (mountError_)
        drawMoves();
}

namespace {

void drawWord(OverlayMarks& marks, const char* word, double left, double top)
{
    for (; *word; ++word, left += LETTER_WIDTH_PX + LETTER_GAP_PX)
        for (const Letter& letter : LETTERS)
            if (letter.name == *word)
                for (int i = 0; i < letter.count; ++i) {
                    const Stroke& stroke = letter.strokes[i];
                    marks.drawLine(left + stroke.x0 * LETTER_WIDTH_PX, top + stroke.y0 * LETTER_HEIGHT_PX,
                                   left + stroke.x1 * LETTER_WIDTH_PX, top + stroke.y1 * LETTER_HEIGHT_PX, MOVE_COLOUR);
                }
}

void drawArrow(OverlayMarks& marks, double fromX, double fromY, astro::PointPx move, const char* label)
{
    const double length = std::hypot(move.xPx, move.yPx);
    if (length < 1)
        return;
    const double toX = fromX + move.xPx, toY = fromY + move.yPx;
    const double ux = move.xPx / length, uy = move.yPx / length;
    marks.drawLine(fromX, fromY, toX, toY, MOVE_COLOUR);
    const double head = std::min(ARROW_HEAD_PX, length / 2);
    marks.drawLine(toX, toY, toX - head * (ux + uy * 0.5), toY - head * (uy - ux * 0.5), MOVE_COLOUR);
    marks.drawLine(toX, toY, toX - head * (ux - uy * 0.5), toY - head * (uy + ux * 0.5), MOVE_COLOUR);
    // Beyond the arrow's head, clear of it.
    const double wordWidth = std::strlen(label) * (LETTER_WIDTH_PX + LETTER_GAP_PX) - LETTER_GAP_PX;
    drawWord(marks, label, toX + ux * (wordWidth / 2 + 8) - wordWidth / 2,
             toY + uy * (LETTER_HEIGHT_PX / 2 + 8) - LETTER_HEIGHT_PX / 2);
}

}  // namespace

// The two moves, from the axis: along the zenith's direction (ALT) and along the east's (AZ).
void PoleFinderPanel::drawMoves()
{
    drawArrow(marks_, axis_->xPx, axis_->yPx, mountError_->altitudeMovePx, "ALT");
    drawArrow(marks_, axis_->xPx, axis_->yPx, mountError_->azimuthMovePx, "AZ");
}

}  // namespace kelvane
