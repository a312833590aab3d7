#pragma once

#include "escapi.h"

namespace kelvane {

// The capture library's entry points, resolved once and kept until the process ends.
struct CaptureLibrary {
    int (*countCaptureDevices)() = nullptr;
    int (*initCapture)(int device, CaptureParams* params) = nullptr;
    void (*deinitCapture)(int device) = nullptr;
    void (*doCapture)(int device) = nullptr;
    int (*isCaptureDone)(int device) = nullptr;
    void (*initCOM)() = nullptr;
    void (*getCaptureDeviceName)(int device, char* name, int nameLength) = nullptr;
    int (*ESCAPIDLLVersion)() = nullptr;
    // Beyond the eight: when the last completed frame was taken. A library without it still
    // serves; its frames are then timed by their arrival.
    double (*getCaptureFrameTime)(int device) = nullptr;
    // Beyond the eight: why a device did not start, or, for device 0 when there is none, why the
    // chosen source was refused. A library without it gives no reason.
    void (*getCaptureDeviceError)(int device, char* text, int textLength) = nullptr;
    // Beyond the eight: the camera's settings. Without all four the programs offer none.
    int (*getCaptureControlRange)(int device, int control, CaptureControlRange* range) = nullptr;
    int (*getCaptureControl)(int device, int control, double* value) = nullptr;
    int (*setCaptureControl)(int device, int control, double value) = nullptr;
    void (*getCaptureDeviceBus)(int device, char* bus, int busLength) = nullptr;

    bool hasControls() const
    {
        return getCaptureControlRange && getCaptureControl && setCaptureControl && getCaptureDeviceBus;
    }
};

inline constexpr const char* CAPTURE_LIBRARY_FILE = "libescapi.so";

// Loads libescapi.so by its bare name and returns the number of capture devices, or 0 when the
// library cannot be used. On success library holds every entry point it has.
int bindCaptureLibrary(CaptureLibrary& library);
// The same from a given file name; the tests bind their fake libraries with it.
int bindCaptureLibraryFile(const char* fileName, CaptureLibrary& library);

}  // namespace kelvane
