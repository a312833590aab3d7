// The public interface of libescapi.so, the capture library that both Kelvane programs load at run time.
//
// Frames are 32-bit words 0x00RRGGBB, top row first, rows without padding. A frame is requested with
// doCapture; the library's own thread writes it into the caller's buffer and only then lets
// isCaptureDone report it. Once deinitCapture returns, the library no longer touches the buffer.
#ifndef KELVANE_CAPTURE_ESCAPI_H
#define KELVANE_CAPTURE_ESCAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CaptureParams {
    uint32_t *targetBuffer;  // frameWidth * frameHeight words, owned by the caller
    int32_t frameWidth;
    int32_t frameHeight;
};

// The interface version this library implements.
#define ESCAPI_INTERFACE_VERSION 0x200

int countCaptureDevices(void);
int initCapture(int device, struct CaptureParams *params);  // nonzero: capture has started
void deinitCapture(int device);
void doCapture(int device);
int isCaptureDone(int device);
void initCOM(void);
// Copies the device's name, cut to nameLength - 1 bytes and zero-terminated, into name.
void getCaptureDeviceName(int device, char *name, int nameLength);
int ESCAPIDLLVersion(void);

// Beyond the eight entry points: why the device's last start failed, cut and terminated as
// getCaptureDeviceName; empty when it did not fail. When countCaptureDevices found none because the
// chosen source was refused (a bad key of the simulated sky), device 0's error says why.
void getCaptureDeviceError(int device, char *text, int textLength);

// When the frame isCaptureDone last reported was taken, in seconds of the source's own clock: a
// camera's capture timestamp on the monotonic clock, the simulated sky's own time (which runs
// faster than the real one when the sky is sped up). Only differences between frames of one
// device mean anything. Read it before the next doCapture; 0 before the first frame.
double getCaptureFrameTime(int device);

// Beyond the eight entry points: the settings of a started camera. Each is optional to the callers:
// a library without them still serves frames.
enum CaptureControlId {
    CAPTURE_CONTROL_EXPOSURE_MS = 0,    // the exposure of a frame, in milliseconds
    CAPTURE_CONTROL_AUTO_EXPOSURE = 1,  // 1 while the camera chooses its exposure itself, 0 when not
    CAPTURE_CONTROL_GAIN = 2,           // in the camera's own units
    CAPTURE_CONTROL_FRAME_RATE = 3      // frames a second
};
#define CAPTURE_CONTROL_COUNT 4

struct CaptureControlRange {
    double minimum;
    double maximum;
    double step;
    double defaultValue;
};

// 1 with the control's range filled in when the started device has the control; 0 when it does
// not, or the device has not been started.
int getCaptureControlRange(int device, int control, struct CaptureControlRange *range);
// 1 with the control's current value; 0 as getCaptureControlRange.
int getCaptureControl(int device, int control, double *value);
// 1 when the camera took the value, rounded to its step; 0 when it has no such control, the value
// lies outside its range or the camera refused it. Setting the exposure turns automatic exposure
// off; an exposure longer than a frame lowers the frame rate to make room for it. The value stays
// set while the device runs, even when the camera is unplugged and found again.
int setCaptureControl(int device, int control, double value);
// The bus the device sits on (a USB port: it stays when the camera is plugged in again), cut and
// terminated as getCaptureDeviceName; empty for a source that has none. With the name it tells one
// camera from another of the same kind.
void getCaptureDeviceBus(int device, char *bus, int busLength);

#ifdef __cplusplus
}
#endif

#endif
