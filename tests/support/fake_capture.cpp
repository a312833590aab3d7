/*
 * Plays a camera driver whose behaviour a test sets through one shared FakeCapture. bind hands out
 * the entry points; initCapture keeps the caller's params, doCapture opens a request, and
 * isCaptureDone answers it by filling the caller's buffer at once, after some polls or not at all.
 * Init must therefore come before any capture. Binding, init, deinit, requests and control changes
 * are noted in the test's log, if it gave one, so their order can be checked.
 */
#include "fake_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kelvane::testing {
namespace {

void note(const std::string& what)
{
    if (FakeCapture::state().log)
        FakeCapture::state().log->push_back(what);
}

void writeFrame(FakeCapture& fake)
{
    // Counted before the colour is chosen, so the first frame is number 1, colour 0x00102031.
    ++fake.framesWritten;
    std::fill_n(fake.params->targetBuffer, fake.params->frameWidth * fake.params->frameHeight,
                FakeCapture::colourOf(fake.framesWritten));
    fake.requested = false;
}

int countDevices() { return FakeCapture::state().devices; }

int initCapture(int device, CaptureParams* params)
{
    note("initCapture " + std::to_string(device));
    // The pointer is kept, not a copy, even when init is set to fail; the caller's struct must
    // stay alive until deinit.
    FakeCapture::state().params = params;
    return FakeCapture::state().initSucceeds ? 1 : 0;
}

void deinitCapture(int device)
{
    note("deinitCapture " + std::to_string(device));
    // Touch the whole buffer: if the shell had already freed it, the sanitizer build reports it.
    FakeCapture& fake = FakeCapture::state();
    std::fill_n(fake.params->targetBuffer, fake.params->frameWidth * fake.params->frameHeight, 0u);
    fake.params = nullptr;
}

void doCapture(int device)
{
    note("doCapture " + std::to_string(device));
    FakeCapture& fake = FakeCapture::state();
    fake.requested = true;
    fake.pollsThisRequest = 0;
    ++fake.requests;
}

int isCaptureDone(int)
{
    FakeCapture& fake = FakeCapture::state();
    if (!fake.requested)
        return 1;  // the last request was answered
    switch (fake.completion) {
    case FakeCapture::Completion::Immediately:
        writeFrame(fake);
        return 1;
    case FakeCapture::Completion::Never:
        return 0;
    case FakeCapture::Completion::AfterPolls:
        // With pollsBeforeDone at 2, the first two polls return 0 and the third writes the frame;
        // at 0 the first poll does.
        if (++fake.pollsThisRequest > fake.pollsBeforeDone) {
            writeFrame(fake);
            return 1;
        }
        return 0;
    }
    return 0;
}

void initCOM() {}
void deviceName(int, char* name, int length)
{
    if (length > 0)
        name[0] = '\0';
}
int version() { return 0x200; }
double frameTime(int) { return FakeCapture::state().framesWritten * FakeCapture::FRAME_SECONDS; }

int controlRange(int, int control, CaptureControlRange* range)
{
    const auto& ranges = FakeCapture::state().controlRanges;
    const auto found = ranges.find(control);
    if (found == ranges.end())
        return 0;
    *range = found->second;
    return 1;
}

int controlValue(int, int control, double* value)
{
    const auto& values = FakeCapture::state().controlValues;
    const auto found = values.find(control);
    // A control without a range counts as absent, even if it has a value.
    if (found == values.end() || !FakeCapture::state().controlRanges.count(control))
        return 0;
    *value = found->second;
    return 1;
}

int setControl(int, int control, double value)
{
    FakeCapture& fake = FakeCapture::state();
    char text[64];
    std::snprintf(text, sizeof text, "setCaptureControl %d %g", control, value);
    // Noted before the checks, so refused attempts appear in the log too.
    note(text);
    const auto range = fake.controlRanges.find(control);
    if (range == fake.controlRanges.end() || value < range->second.minimum || value > range->second.maximum ||
        std::count(fake.refused.begin(), fake.refused.end(), value))
        return 0;
    fake.controlValues[control] = value;
    return 1;
}

void deviceBus(int, char* bus, int length)
{
    const std::string& text = FakeCapture::state().bus;
    // Cuts the text to leave room for the terminator: a length of 4 gives "usb".
    const size_t copied = std::min(text.size(), size_t(length - 1));
    std::memcpy(bus, text.data(), copied);
    bus[copied] = '\0';
}

}  // namespace

FakeCapture& FakeCapture::state()
{
    // Lives as long as the process, so what one test sets stays until it is assigned again.
    static FakeCapture fake;
    return fake;
}

int FakeCapture::bind(CaptureLibrary& library)
{
    library = {countDevices, initCapture, deinitCapture, doCapture, isCaptureDone, initCOM, deviceName, version,
               state().timesFrames ? frameTime : nullptr};
    // Read at bind time, like timesFrames: changing either afterwards does not alter a library
    // already bound.
    if (state().offersControls) {
        library.getCaptureControlRange = controlRange;
        library.getCaptureControl = controlValue;
        library.setCaptureControl = setControl;
        library.getCaptureDeviceBus = deviceBus;
    }
    note("bind");
    return state().devices;
}

}  // namespace kelvane::testing
