// A capture library that stands for a camera running at a set rate, built as libescapi.so in a
// folder of its own: a program started with LD_LIBRARY_PATH pointing there loads it in place of the
// real one. PACED_CAMERA_FPS sets the rate (default 30). Every frame is the same flat dark grey, so
// that whatever changes on the screen was drawn by the program's hook.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "escapi.h"

#define EXPORT __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

struct PacedCamera {
    std::mutex mutex;
    bool started = false;
    CaptureParams params{};
    double framesPerSecond = 30;
    Clock::time_point firstTick;
    bool requested = false;
    bool done = false;
    Clock::time_point requestedAt;
};

PacedCamera& camera()
{
    static PacedCamera instance;
    return instance;
}

double framesPerSecondFromEnvironment()
{
    const char* text = std::getenv("PACED_CAMERA_FPS");
    const double rate = text ? std::atof(text) : 30.0;
    return rate > 0 ? rate : 30.0;
}

// The camera's frames complete on a fixed beat; a request is answered by the first one after it.
bool beatSince(const PacedCamera& c, Clock::time_point now)
{
    const double period = 1.0 / c.framesPerSecond;
    const double requested = std::chrono::duration<double>(c.requestedAt - c.firstTick).count();
    const double nextBeat = (std::floor(requested / period) + 1) * period;
    return std::chrono::duration<double>(now - c.firstTick).count() >= nextBeat;
}

}  // namespace

extern "C" {

EXPORT int countCaptureDevices(void) { return 1; }

EXPORT int initCapture(int device, struct CaptureParams* params)
{
    if (device != 0 || !params || !params->targetBuffer || params->frameWidth <= 0 || params->frameHeight <= 0)
        return 0;
    PacedCamera& c = camera();
    std::lock_guard lock(c.mutex);
    c.params = *params;
    c.framesPerSecond = framesPerSecondFromEnvironment();
    c.firstTick = Clock::now();
    c.requested = false;
    c.done = false;
    c.started = true;
    return 1;
}

EXPORT void deinitCapture(int)
{
    PacedCamera& c = camera();
    std::lock_guard lock(c.mutex);
    c.started = false;
}

EXPORT void doCapture(int device)
{
    PacedCamera& c = camera();
    std::lock_guard lock(c.mutex);
    if (device != 0 || !c.started)
        return;
    c.done = false;
    if (!c.requested) {
        c.requested = true;
        c.requestedAt = Clock::now();
    }
}

EXPORT int isCaptureDone(int device)
{
    PacedCamera& c = camera();
    std::lock_guard lock(c.mutex);
    if (device != 0 || !c.started)
        return 0;
    if (c.requested && beatSince(c, Clock::now())) {
        std::fill_n(c.params.targetBuffer, size_t(c.params.frameWidth) * size_t(c.params.frameHeight), 0x00202020u);
        c.requested = false;
        c.done = true;
    }
    return c.done ? 1 : 0;
}

EXPORT void initCOM(void) {}

EXPORT void getCaptureDeviceName(int device, char* name, int nameLength)
{
    if (!name || nameLength <= 0)
        return;
    const char* text = device == 0 ? "Paced test camera" : "";
    const size_t length = std::min(std::strlen(text), size_t(nameLength - 1));
    std::memcpy(name, text, length);
    name[length] = '\0';
}

EXPORT int ESCAPIDLLVersion(void) { return ESCAPI_INTERFACE_VERSION; }

}  // extern "C"
