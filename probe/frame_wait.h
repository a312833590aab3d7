#pragma once

#include <chrono>

// Waits until the frame already asked for (doCapture) is done; false when none came within limit.
bool waitForCapturedFrame(int device, std::chrono::steady_clock::duration limit);
