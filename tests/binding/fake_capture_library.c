/* A capture library for the binding's tests, built several times with different definitions:
 * FAKE_VERSION, FAKE_DEVICES, FAKE_WITHOUT_DEVICE_NAME, FAKE_FRAME_TIME (seconds every frame is
 * taken at, exported only when defined). It notes every call in the file named by
 * FAKE_CALL_LOG, so a test can see what the binding called and in which order. */
#include <stdio.h>

#define EXPORT __attribute__((visibility("default")))

static void note(const char *call)
{
    FILE *log = fopen(FAKE_CALL_LOG, "a");
    if (log) {
        fprintf(log, "%s\n", call);
        fclose(log);
    }
}

struct CaptureParams;

EXPORT int countCaptureDevices(void) { note("countCaptureDevices"); return FAKE_DEVICES; }
EXPORT int initCapture(int device, struct CaptureParams *params) { (void)device; (void)params; note("initCapture"); return 1; }
EXPORT void deinitCapture(int device) { (void)device; note("deinitCapture"); }
EXPORT void doCapture(int device) { (void)device; note("doCapture"); }
EXPORT int isCaptureDone(int device) { (void)device; note("isCaptureDone"); return 1; }
EXPORT void initCOM(void) { note("initCOM"); }
#ifndef FAKE_WITHOUT_DEVICE_NAME
EXPORT void getCaptureDeviceName(int device, char *name, int length) { (void)device; (void)name; (void)length; note("getCaptureDeviceName"); }
#endif
EXPORT int ESCAPIDLLVersion(void) { note("ESCAPIDLLVersion"); return FAKE_VERSION; }
#ifdef FAKE_FRAME_TIME
EXPORT double getCaptureFrameTime(int device) { (void)device; note("getCaptureFrameTime"); return FAKE_FRAME_TIME; }
#endif
