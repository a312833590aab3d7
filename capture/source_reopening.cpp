/*
 * Builds the function that starts a capture source again. For a camera it notes the name and bus
 * once, and each later call searches a fresh device list for a node that has both, so the camera
 * is found even under another path. A described pipeline is started again from its text, and the
 * sky gets an empty function.
 */
#include "source_reopening.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "gst_source.h"

namespace kelvane {

std::string cameraBus(const std::string& devicePath)
{
    const int fd = open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    v4l2_capability capability{};
    const bool queried = ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    close(fd);
    if (!queried)
        return {};
    const char* bus = reinterpret_cast<const char*>(capability.bus_info);
    // bus_info is a fixed-size array, so the length is bounded by it even if no terminating zero
    // is found.
    return std::string(bus, strnlen(bus, sizeof capability.bus_info));
}

std::optional<std::string> findCameraNode(const CameraIdentity& camera, const std::vector<CaptureDevice>& devices,
                                          const std::function<std::string(const std::string&)>& busOf)
{
    for (const CaptureDevice& device : devices) {
        // busOf comes last because cameraBus opens the device: only cameras with the right name
        // are opened.
        if (device.kind == CaptureDevice::Kind::Camera && device.name == camera.name &&
            busOf(device.location) == camera.bus)
            return device.location;
    }
    return std::nullopt;
}

CaptureSession::Reopen reopenerFor(const CaptureDevice& device, int width, int height)
{
    switch (device.kind) {
    case CaptureDevice::Kind::Camera: {
        // The bus is read now, while the node can still be queried; an unplugged camera would give
        // an empty string. The lambda holds copies, so it may outlive device.
        const CameraIdentity camera{device.name, cameraBus(device.location)};
        return [camera, width, height]() -> std::unique_ptr<CaptureSource> {
            const std::optional<std::string> node = findCameraNode(camera, listCaptureDevices(), cameraBus);
            // While the camera is away every attempt fails alike; the reason of the first start stays.
            std::string why;
            return node ? startCameraSource(*node, width, height, why) : nullptr;
        };
    }
    case CaptureDevice::Kind::Description:
        return [description = device.location, width, height]() -> std::unique_ptr<CaptureSource> {
            std::string why;
            return startDescribedSource(description, width, height, why);
        };
    case CaptureDevice::Kind::Sky:
        break;
    }
    return {};
}

}  // namespace kelvane
