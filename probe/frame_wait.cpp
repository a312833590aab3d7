/*
 * Polls the capture about once a millisecond, testing for the frame before the deadline, so a
 * finished frame counts even when the limit is over.
 */
#include "frame_wait.h"

#include <thread>

#include "escapi.h"

bool waitForCapturedFrame(int device, std::chrono::steady_clock::duration limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!isCaptureDone(device)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
