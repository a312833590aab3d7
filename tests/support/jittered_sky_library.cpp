// A capture library that serves the demonstration sky the way a camera on a busy USB bus does: each
// frame is taken on a steady 30-a-second beat and carries that moment as its time, but reaches the
// caller late by an irregular amount, and now and then not at all. Built as libescapi.so in a
// folder of its own; LD_LIBRARY_PATH pointing there puts it in place of the real one.
// JITTERED_SKY_LATE_MS sets the most a frame is late (0: every frame on its beat, the regular
// stream the jittered one is compared with).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "escapi.h"
#include "sky.h"

#define EXPORT __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;
constexpr double FRAMES_PER_SECOND = 30;
// One frame in this many never arrives when the stream is jittered.
constexpr uint32_t LOST_FRAME_EVERY = 7;

// The same lateness for the same frame number in every run.
uint32_t mixed(uint64_t value)
{
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    return uint32_t(value);
}

struct JitteredSky {
    std::mutex mutex;
    std::unique_ptr<kelvane::SkyRenderer> sky;
    CaptureParams params{};
    Clock::time_point start;
    double mostLateSeconds = 0;
    bool requested = false;
    bool done = false;
    int64_t lastServed = -1;
    double takenSeconds = 0;

    double lateSeconds(int64_t frame) const
    {
        return mostLateSeconds * double(mixed(uint64_t(frame)) % 1000) / 1000.0;
    }
    bool lost(int64_t frame) const { return mostLateSeconds > 0 && mixed(uint64_t(frame) + 1) % LOST_FRAME_EVERY == 0; }

    // The newest frame that has arrived by now, if newer than the last one served.
    int64_t arrived(double sinceStartSeconds) const
    {
        const int64_t newestTaken = int64_t(sinceStartSeconds * FRAMES_PER_SECOND);
        const int64_t oldestWorthLooking = std::max<int64_t>(lastServed + 1, newestTaken - 16);
        for (int64_t frame = newestTaken; frame >= oldestWorthLooking; --frame) {
            if (!lost(frame) && frame / FRAMES_PER_SECOND + lateSeconds(frame) <= sinceStartSeconds)
                return frame;
        }
        return -1;
    }
};

JitteredSky& camera()
{
    static JitteredSky instance;
    return instance;
}

}  // namespace

extern "C" {

EXPORT int countCaptureDevices(void) { return 1; }

EXPORT int initCapture(int device, struct CaptureParams* params)
{
    if (device != 0 || !params || !params->targetBuffer || params->frameWidth <= 0 || params->frameHeight <= 0)
        return 0;
    JitteredSky& c = camera();
    std::lock_guard lock(c.mutex);
    c.sky = std::make_unique<kelvane::SkyRenderer>(params->frameWidth, params->frameHeight);
    c.params = *params;
    const char* late = std::getenv("JITTERED_SKY_LATE_MS");
    c.mostLateSeconds = late ? std::max(0.0, std::atof(late) / 1000.0) : 0.0;
    c.start = Clock::now();
    c.requested = c.done = false;
    c.lastServed = -1;
    return 1;
}

EXPORT void deinitCapture(int)
{
    JitteredSky& c = camera();
    std::lock_guard lock(c.mutex);
    c.sky.reset();
}

EXPORT void doCapture(int device)
{
    JitteredSky& c = camera();
    std::lock_guard lock(c.mutex);
    if (device == 0 && c.sky) {
        c.requested = true;
        c.done = false;
    }
}

EXPORT int isCaptureDone(int device)
{
    JitteredSky& c = camera();
    std::lock_guard lock(c.mutex);
    if (device != 0 || !c.sky)
        return 0;
    if (c.requested) {
        const int64_t frame = c.arrived(std::chrono::duration<double>(Clock::now() - c.start).count());
        if (frame >= 0) {
            c.sky->render(frame, c.params.targetBuffer);
            c.takenSeconds = c.sky->geometry().frameSeconds(frame);
            c.lastServed = frame;
            c.requested = false;
            c.done = true;
        }
    }
    return c.done ? 1 : 0;
}

EXPORT double getCaptureFrameTime(int device)
{
    JitteredSky& c = camera();
    std::lock_guard lock(c.mutex);
    return device == 0 ? c.takenSeconds : 0;
}

EXPORT void initCOM(void) {}

EXPORT void getCaptureDeviceName(int device, char* name, int nameLength)
{
    if (!name || nameLength <= 0)
        return;
    const char* text = device == 0 ? "Jittered sky" : "";
    const size_t length = std::min(std::strlen(text), size_t(nameLength - 1));
    std::memcpy(name, text, length);
    name[length] = '\0';
}

EXPORT int ESCAPIDLLVersion(void) { return ESCAPI_INTERFACE_VERSION; }

}  // extern "C"
