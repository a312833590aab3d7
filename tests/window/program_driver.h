#pragma once

// Drives a running Kelvane program through its window as a user would.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop.h"

namespace kelvane::testing {

// Client-area points inside Kelvane Calibrate's controls (and Kelvane Main's check box, which sits
// where Calibrate's does).
namespace calibrate {
constexpr int CLOCK_VISIBLE[] = {818, 30};
constexpr int ROTATE_RIGHT[] = {955, 60};
constexpr int MOVE_RIGHT[] = {955, 140};
constexpr int GROW[] = {955, 220};
constexpr int MIRROR[] = {905, 270};
constexpr int SAVE[] = {905, 340};
constexpr int START_RECORD[] = {905, 490};
constexpr int SAVE_PICTURE[] = {905, 520};
// Both programs have it.
constexpr int NIGHT_MODE[] = {818, 580};
}  // namespace calibrate

class ProgramDriver {
protected:
    void markStarted() { started_ = std::chrono::steady_clock::now(); }
    // The sky frames that can have been shown since the program started, with a margin.
    int64_t framesSinceStart() const
    {
        return int64_t(std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() * 30) + 30;
    }
    // Clicks and lets the program take the click before the next one, so that two clicks on the
    // same control are not merged into one.
    void click(Window window, const int (&point)[2], int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            desktop.click(window, point[0], point[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }
    // A close that takes longer than this is one a user notices; how prompt a close usually is, the
    // benchmark measures.
    static constexpr std::chrono::milliseconds CLOSE_LIMIT{2000};
    void closeAndExpectZero(Program& program, Window window)
    {
        desktop.requestClose(window);
        EXPECT_EQ(program.waitForExit(CLOSE_LIMIT), 0) << program.standardError();
    }

    Desktop desktop;

private:
    std::chrono::steady_clock::time_point started_;
};

}  // namespace kelvane::testing
