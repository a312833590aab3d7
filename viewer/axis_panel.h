#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "axis_file.h"
#include "axis_finder_worker.h"
#include "events.h"
#include "overlay_marks.h"
#include "platform/platform.h"
#include "shell.h"
#include "site.h"

namespace kelvane {

// In the "Pole Finder" group, beside Find Pole.
inline constexpr int ID_FIND_AXIS = 70;
// The overlay numbers the axis and the moves to it are drawn with.
inline constexpr int AXIS_FIRST_OVERLAY = 300;

struct AxisServices {
    std::function<std::chrono::steady_clock::time_point()> steadyClock = std::chrono::steady_clock::now;
    std::function<astro::UtcTime()> clock = astro::currentUtc;
    // The site in use, asked each time a measurement starts; without one the sky's own turn is left out.
    std::function<std::optional<astro::Site>()> site = [] { return std::optional<astro::Site>(); };
    std::function<std::unique_ptr<astro::FrameSolver>(const astro::Site&)> makeSolver;
    // A picture held still changes little: a few frames a second are plenty.
    double maxFramesPerSecond = 15;
    const char* axisFile = AXIS_FILE;
};

// Kelvane Main's axis: the one kept in Axis.cfg, and "Find Axis", idle until pressed, which walks
// the user through a turn of the mount in right ascension and keeps the answer in Axis.cfg. The axis
// is drawn as a small cross on the picture.
class AxisPanel {
public:
    AxisPanel(Platform& platform, AxisServices services);

    void addControls(Controls& controls);
    // The axis in Axis.cfg, read when the program sets up its picture; a file that holds none is
    // told in message().
    void readAxisFile();
    // Once a pass. True when the axis changed in this pass (a new one was measured).
    bool handleFrameEvent(const PolledEvent& event, Shell& shell);

    const std::optional<MeasuredAxis>& axis() const { return axis_; }
    // What the user is to do or what came of it, for the status under the panel; empty when there
    // is nothing to say.
    const std::string& message() const { return message_; }

private:
    void startOrCancel();
    void say(std::string message);
    void keep(const astro::AxisMeasurement& measured);
    void drawAxis();

    Platform& platform_;
    AxisServices services_;
    OverlayMarks marks_;
    std::unique_ptr<astro::AxisFinderWorker> worker_;
    bool running_ = false;
    uint64_t lastFrameSerial_ = 0;
    uint64_t shownProgress_ = 0;
    astro::AxisProgress progress_;
    std::optional<MeasuredAxis> axis_;
    std::string message_;
    // A message that is not a step of a running measurement gives way to the status after a while.
    std::chrono::steady_clock::time_point messageUntil_;
};

}  // namespace kelvane
