#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture_session.h"
#include "device_list.h"

namespace kelvane {

// A camera as it can be found again once it is plugged back in: its node may then have another
// number, but its card name and the bus it sits on (the USB port) stay.
struct CameraIdentity {
    std::string name;
    std::string bus;
};

// The bus a V4L2 node reports, empty when it cannot be asked.
std::string cameraBus(const std::string& devicePath);

// The node of the camera with that identity among devices, asking busOf for each node's bus.
std::optional<std::string> findCameraNode(const CameraIdentity& camera, const std::vector<CaptureDevice>& devices,
                                          const std::function<std::string(const std::string&)>& busOf);

// How a started device is opened again after its source failed: the same camera, found by name and
// bus, or the same GStreamer description. The simulated sky does not fail and is not reopened.
CaptureSession::Reopen reopenerFor(const CaptureDevice& device, int width, int height);

}  // namespace kelvane
