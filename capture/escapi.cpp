// The entry points of libescapi.so. Every device that has been started owns a CaptureSession;
// the programs call in from their one thread, the mutex only keeps the bookkeeping whole.
#include "escapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "capture_session.h"
#include "device_list.h"
#include "gst_source.h"
#include "sky_source.h"
#include "source_reopening.h"

// Keeps a function visible to the programs that load the library even when everything else is
// built with hidden symbols.
#define ESCAPI_EXPORT __attribute__((visibility("default")))

namespace kelvane {

namespace {

// One mutex guards all the members. The methods do not lock it themselves, so whoever calls them
// must already hold it.
struct CaptureLibraryState {
    std::mutex mutex;
    bool listed = false;
    std::vector<CaptureDevice> devices;
    // Keyed by the device's number; an entry exists from a successful initCapture until
    // deinitCapture takes it out.
    std::map<int, std::unique_ptr<CaptureSession>> sessions;
    // Why the last start of each device failed, for the probe; cleared by a start that succeeds.
    std::map<int, std::string> startErrors;

    // A caller may start capture without counting first; the list is then read at that moment.
    const std::vector<CaptureDevice>& currentDevices()
    {
        // A flag rather than a test for an empty list: having no devices is a valid answer, which
        // must not cause a new scan on every call.
        if (!listed) {
            devices = listCaptureDevices();
            listed = true;
        }
        return devices;
    }

    // Null when the device is not started. The map keeps ownership, so the pointer may be used
    // only while the mutex is held: deinitCapture can remove the session as soon as it is free.
    CaptureSession* session(int device)
    {
        auto found = sessions.find(device);
        return found == sessions.end() ? nullptr : found->second.get();
    }
};

// Destroyed at exit, which stops and joins any capture thread a program left running.
CaptureLibraryState& state()
{
    static CaptureLibraryState instance;
    return instance;
}

std::unique_ptr<CaptureSource> startSource(const CaptureDevice& device, int width, int height, std::string& why)
{
    switch (device.kind) {
    case CaptureDevice::Kind::Sky:
        // startSkySource reports no reason of its own, so one is set beforehand; initCapture reads
        // it only when the result is null.
        why = "the simulated sky did not start";
        return startSkySource(device.location, width, height);
    case CaptureDevice::Kind::Description:
        return startDescribedSource(device.location, width, height, why);
    case CaptureDevice::Kind::Camera:
        return startCameraSource(device.location, width, height, why);
    }
    return nullptr;
}

// The programs can show only their fixed message box, so the reason goes to standard error too.
int refuseStart(CaptureLibraryState& library, int device, const std::string& why)
{
    // Stored under whatever number the caller gave, even one outside the list, so that
    // getCaptureDeviceError can find it again.
    library.startErrors[device] = why;
    std::fprintf(stderr, "libescapi: device %d did not start: %s\n", device, why.c_str());
    return 0;
}

// Must pass before a number from a caller is cast to CameraControl.
bool knownControl(int control) { return control >= 0 && control < kelvane::CAMERA_CONTROL_COUNT; }

// Cuts the text to fit and always ends it with a zero: "Camera" with a length of 4 becomes "Cam".
// The length must be at least 1, since 0 would turn length - 1 into a huge size_t.
void copyText(const std::string& text, char* into, int length)
{
    const size_t copied = std::min(text.size(), size_t(length - 1));
    std::memcpy(into, text.data(), copied);
    into[copied] = '\0';
}

bool usableParams(const CaptureParams* params)
{
    return params && params->targetBuffer && params->frameWidth > 0 && params->frameHeight > 0;
}

}  // namespace

}  // namespace kelvane

using kelvane::state;

extern "C" {

ESCAPI_EXPORT int countCaptureDevices(void)
{
    auto& library = state();
    std::lock_guard lock(library.mutex);
    std::string refusal;
    // Reads the devices afresh on every count, so a camera plugged in since the last one appears;
    // sessions already running are not touched.
    library.devices = kelvane::listCaptureDevices(&refusal);
    library.listed = true;
    // With no device to start, device 0's error says why there is none, for a program that shows it.
    library.startErrors.erase(0);
    if (!refusal.empty())
        library.startErrors[0] = refusal;
    return int(library.devices.size());
}

// Returns 1 when capture runs and 0 when it is refused. The mutex is held throughout, so calls
// from other threads wait while a pipeline starts, which can take seconds.
ESCAPI_EXPORT int initCapture(int device, struct CaptureParams* params)
{
    auto& library = state();
    std::lock_guard lock(library.mutex);
    if (!kelvane::usableParams(params))
        return kelvane::refuseStart(library, device, "no frame buffer, or a frame size that is not positive");
    const auto& devices = library.currentDevices();
    if (device < 0 || device >= int(devices.size()))
        return kelvane::refuseStart(library, device, "there is no such device");
    // Tested before the source is started, so the running capture keeps its device and goes on
    // undisturbed.
    if (library.session(device))
        return kelvane::refuseStart(library, device, "it is already capturing");
    std::string why;
    auto source = kelvane::startSource(devices[device], params->frameWidth, params->frameHeight, why);
    if (!source)
        return kelvane::refuseStart(library, device, why);
    library.startErrors.erase(device);
    // The session's thread writes into targetBuffer until deinitCapture returns, so the caller
    // must keep width * height words alive that long.
    library.sessions[device] = std::make_unique<kelvane::CaptureSession>(
        std::move(source), params->targetBuffer,
        kelvane::reopenerFor(devices[device], params->frameWidth, params->frameHeight));
    return 1;
}

ESCAPI_EXPORT void deinitCapture(int device)
{
    auto& library = state();
    std::unique_ptr<kelvane::CaptureSession> stopping;
    {
        std::lock_guard lock(library.mutex);
        auto found = library.sessions.find(device);
        if (found == library.sessions.end())
            return;
        // Taken out of the map under the lock but destroyed after it is released: joining the
        // thread may take a while, and calls for other devices need not wait for it.
        stopping = std::move(found->second);
        library.sessions.erase(found);
    }
    // Joins the capture thread; once this returns, the caller may free the target buffer.
    stopping.reset();
}

// Returns at once; the frame is ready when isCaptureDone gives 1. A device that is not started is
// ignored.
ESCAPI_EXPORT void doCapture(int device)
{
    auto& library = state();
    std::lock_guard lock(library.mutex);
    if (auto* session = library.session(device))
        session->request();
}

// Gives 0 both for a frame still to come and for a device that is not started, so polling the
// latter never ends by itself.
ESCAPI_EXPORT int isCaptureDone(int device)
{
    auto& library = state();
    std::lock_guard lock(library.mutex);
    auto* session = library.session(device);
    return session && session->done() ? 1 : 0;
}

// Begins initialising GStreamer in the background without waiting for it. Calling this is
// optional, as starting a pipeline does the same when needed, and repeated calls do nothing.
ESCAPI_EXPORT void initCOM(void)
{
    kelvane::startGstreamer();
}

ESCAPI_EXPORT void getCaptureDeviceName(int device, char* name, int nameLength)
{
    if (!name || nameLength <= 0)
        return;
    auto& library = state();
    std::lock_guard lock(library.mutex);
    const auto& devices = library.currentDevices();
    // A named object, because the reference below may be bound to it and needs it alive until the
    // copy is made.
    const std::string empty;
    const std::string& text = device >= 0 && device < int(devices.size()) ? devices[device].name : empty;
    size_t length = std::min(text.size(), size_t(nameLength - 1));
    std::memcpy(name, text.data(), length);
    name[length] = '\0';
}

ESCAPI_EXPORT void getCaptureDeviceError(int device, char* text, int textLength)
{
    if (!text || textLength <= 0)
        return;
    auto& library = state();
    std::lock_guard lock(library.mutex);
    // Not found means that no start has failed since the last success, which gives an empty text.
    auto found = library.startErrors.find(device);
    const std::string empty;
    const std::string& error = found == library.startErrors.end() ? empty : found->second;
    size_t length = std::min(error.size(), size_t(textLength - 1));
    std::memcpy(text, error.data(), length);
    text[length] = '\0';
}

// Gives 0 for a device that is not started, just as before its first frame.
ESCAPI_EXPORT double getCaptureFrameTime(int device)
{
    auto& library = state();
    std::lock_guard lock(library.mutex);
    auto* session = library.session(device);
    return session ? session->frameTakenSeconds() : 0;
}

ESCAPI_EXPORT int getCaptureControlRange(int device, int control, struct CaptureControlRange* range)
{
    if (!range || !kelvane::knownControl(control))
        return 0;
    auto& library = state();
    std::lock_guard lock(library.mutex);
    auto* session = library.session(device);
    const auto limits = session ? session->controlRange(kelvane::CameraControl(control)) : std::nullopt;
    // On a return of 0 the caller's range is left as it was.
    if (!limits)
        return 0;
    *range = {limits->minimum, limits->maximum, limits->step, limits->defaultValue};
    return 1;
}

ESCAPI_EXPORT int getCaptureControl(int device, int control, double* value)
{
    if (!value || !kelvane::knownControl(control))
        return 0;
    auto& library = state();
    std::lock_guard lock(library.mutex);
    auto* session = library.session(device);
    const auto current = session ? session->controlValue(kelvane::CameraControl(control)) : std::nullopt;
    if (!current)
        return 0;
    *value = *current;
    return 1;
}

ESCAPI_EXPORT int setCaptureControl(int device, int control, double value)
{
    if (!kelvane::knownControl(control))
        return 0;
    auto& library = state();
    std::lock_guard lock(library.mutex);
    auto* session = library.session(device);
    return session && session->setControl(kelvane::CameraControl(control), value) ? 1 : 0;
}

ESCAPI_EXPORT void getCaptureDeviceBus(int device, char* bus, int busLength)
{
    if (!bus || busLength <= 0)
        return;
    auto& library = state();
    std::lock_guard lock(library.mutex);
    const auto& devices = library.currentDevices();
    // The range is tested first, so the list is never indexed with a bad number; the sky and
    // descriptions get an empty text.
    const bool camera = device >= 0 && device < int(devices.size()) &&
                        devices[device].kind == kelvane::CaptureDevice::Kind::Camera;
    kelvane::copyText(camera ? kelvane::cameraBus(devices[device].location) : std::string(), bus, busLength);
}

ESCAPI_EXPORT int ESCAPIDLLVersion(void)
{
    return ESCAPI_INTERFACE_VERSION;
}

}  // extern "C"
