#include "capture_binding.h"

#include <dlfcn.h>

#include "constants.h"

namespace kelvane {
namespace {

template <typename Function>
void lookUp(void* handle, const char* name, Function& entryPoint)
{
    entryPoint = reinterpret_cast<Function>(dlsym(handle, name));
}

}  // namespace

int bindCaptureLibraryFile(const char* fileName, CaptureLibrary& library)
{
    // The handle is never closed: the entry points are used until the process ends, and a library
    // refused below stays loaded as it would on any other path to the end.
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return 0;

    CaptureLibrary found;
    lookUp(handle, "countCaptureDevices", found.countCaptureDevices);
    lookUp(handle, "initCapture", found.initCapture);
    lookUp(handle, "deinitCapture", found.deinitCapture);
    lookUp(handle, "doCapture", found.doCapture);
    lookUp(handle, "isCaptureDone", found.isCaptureDone);
    lookUp(handle, "initCOM", found.initCOM);
    lookUp(handle, "getCaptureDeviceName", found.getCaptureDeviceName);
    lookUp(handle, "ESCAPIDLLVersion", found.ESCAPIDLLVersion);
    lookUp(handle, "getCaptureFrameTime", found.getCaptureFrameTime);
    lookUp(handle, "getCaptureDeviceError", found.getCaptureDeviceError);
    lookUp(handle, "getCaptureControlRange", found.getCaptureControlRange);
    lookUp(handle, "getCaptureControl", found.getCaptureControl);
    lookUp(handle, "setCaptureControl", found.setCaptureControl);
    lookUp(handle, "getCaptureDeviceBus", found.getCaptureDeviceBus);

    // getCaptureDeviceName is never called, but a library without it is not the one we were built for.
    if (!found.countCaptureDevices || !found.initCapture || !found.deinitCapture || !found.doCapture ||
        !found.isCaptureDone || !found.initCOM || !found.getCaptureDeviceName || !found.ESCAPIDLLVersion)
        return 0;

    const int32_t version = found.ESCAPIDLLVersion();
    if (version < MIN_CAPTURE_LIBRARY_VERSION)
        return 0;

    found.initCOM();
    library = found;
    return found.countCaptureDevices();
}

int bindCaptureLibrary(CaptureLibrary& library)
{
    return bindCaptureLibraryFile(CAPTURE_LIBRARY_FILE, library);
}

}  // namespace kelvane
