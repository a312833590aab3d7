/*
 * Runs the measurement of the mount's axis from a button and draws the axis in use as a cross.
 * Each pass of the frame loop goes through handleFrameEvent, which reacts to the button, offers
 * new camera frames to a worker and picks up its progress. A finished measurement replaces the
 * axis, is written to the axis file and is reported in the message. The worker exists only after
 * the first press, and the running flag guards each use of it.
 */
#include "axis_panel.h"

#include <cmath>
#include <cstdio>

#include "constants.h"

namespace kelvane {
namespace {

// Orange, apart from the pole's cyan, the reticle's red and the pole-star target's green.
constexpr MarkColour AXIS_COLOUR{255, 170, 40};
constexpr double AXIS_CROSS_ARM_PX = 6;
constexpr auto MESSAGE_SECONDS = std::chrono::seconds(20);

}  // namespace

AxisPanel::AxisPanel(Platform& platform, AxisServices services)
    : platform_(platform), services_(std::move(services)), marks_(platform, AXIS_FIRST_OVERLAY)
{
}

void AxisPanel::addControls(Controls& controls) { controls.addButton(ID_FIND_AXIS, {910, 230, 95, 22}, "Find Axis"); }

// The kelvane:: qualifier is needed because this method hides the free function of the same name.
// A file without a usable axis also clears the one held until now.
void AxisPanel::readAxisFile()
{
    const AxisFileReading reading = kelvane::readAxisFile(services_.axisFile);
    axis_ = reading.axis;
    say(reading.problem.empty() ? "" : std::string(services_.axisFile) + " not used: " + reading.problem);
}

bool AxisPanel::handleFrameEvent(const PolledEvent& event, Shell& shell)
{
    if (event.kind == EventKind::Control && event.controlId == ID_FIND_AXIS)
        startOrCancel();
    bool changed = false;
    if (running_) {
        uint64_t serial = 0;
        double takenSeconds = 0;
        const uint32_t* frame = shell.completedFrame(serial, takenSeconds);
        // The serial is remembered only when the worker accepts the frame, so a refused frame is
        // offered again on the next pass if it is still the current one.
        if (frame && serial != lastFrameSerial_ && worker_->offerFrame(frame, takenSeconds))
            lastFrameSerial_ = serial;
        const uint64_t analysed = worker_->latest(progress_);
        if (analysed != shownProgress_) {
            shownProgress_ = analysed;
            say(std::string("Find Axis: ") + progress_.instruction);
            if (progress_.step == astro::AxisStep::Measured) {
                // Comes after the instruction has been said, so that the result text from keep()
                // replaces it.
                keep(progress_.measurement);
                changed = true;
            }
            if (progress_.step == astro::AxisStep::Measured || progress_.step == astro::AxisStep::Failed) {
                running_ = false;
                platform_.setCaption(ID_FIND_AXIS, "Find Axis");
            }
        }
    }
    // Expires only while idle: the instruction of a running step stays up however long the user
    // takes over it.
    if (!running_ && !message_.empty() && services_.steadyClock() > messageUntil_)
        message_.clear();
    if (axis_)
        drawAxis();
    return changed;
}

void AxisPanel::startOrCancel()
{
    running_ = !running_;
    platform_.setCaption(ID_FIND_AXIS, running_ ? "Cancel" : "Find Axis");
    if (!running_) {
        worker_->cancel();
        say("Find Axis: cancelled");
        return;
    }
    if (!worker_)
        worker_ = std::make_unique<astro::AxisFinderWorker>(PICTURE_WIDTH, PICTURE_HEIGHT, services_.maxFramesPerSecond);
    std::function<std::unique_ptr<astro::FrameSolver>()> makeSolver;
    // The lambda holds copies of the factory and the site, so it does not depend on this panel's
    // members later. Without a site or a factory, makeSolver stays empty and the worker starts
    // without a solver.
    if (const std::optional<astro::Site> site = services_.site(); site && services_.makeSolver)
        makeSolver = [make = services_.makeSolver, site = *site] { return make(site); };
    worker_->start(std::move(makeSolver));
    shownProgress_ = 0;
    lastFrameSerial_ = 0;
    say("Find Axis: hold the mount still...");
}

// The new axis is used even when writing the file fails; the message then gives the reason. Its
// time stamp comes from the UTC clock, while message timing uses the steady clock.
void AxisPanel::keep(const astro::AxisMeasurement& measured)
{
    axis_ = MeasuredAxis{measured.axis, measured.sigmaPx, services_.clock()};
    char text[160];
    std::string why;
    if (writeAxisFile(*axis_, services_.axisFile, &why))
        std::snprintf(text, sizeof text, "Axis at (%.1f, %.1f) \u00b1 %.2f px after a %.0f\u00b0 turn; kept in %s",
                      measured.axis.xPx, measured.axis.yPx, measured.sigmaPx, std::abs(measured.mountTurnDegrees),
                      services_.axisFile);
    else
        std::snprintf(text, sizeof text, "Axis at (%.1f, %.1f) \u00b1 %.2f px; not kept in %s: %s", measured.axis.xPx,
                      measured.axis.yPx, measured.sigmaPx, services_.axisFile, why.c_str());
    say(text);
}

void AxisPanel::say(std::string message)
{
    message_ = std::move(message);
    messageUntil_ = services_.steadyClock() + MESSAGE_SECONDS;
}

// Needs axis_ to be set; the caller checks that.
void AxisPanel::drawAxis()
{
    marks_.drawCross(axis_->axis.xPx, axis_->axis.yPx, AXIS_CROSS_ARM_PX, AXIS_COLOUR);
}

}  // namespace kelvane
