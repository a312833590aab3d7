#include "device_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "sky_config.h"

namespace kelvane {

namespace {

std::optional<int> videoNodeNumber(const std::string& fileName)
{
    constexpr std::string_view prefix = "video";
    if (!fileName.starts_with(prefix) || fileName.size() == prefix.size())
        return std::nullopt;
    int number = 0;
    for (char c : fileName.substr(prefix.size())) {
        if (c < '0' || c > '9' || number > 100000)
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The card name when the node captures video. Cameras also expose metadata nodes, which carry no
// picture and must not be offered as devices.
std::optional<std::string> videoCaptureCardName(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability capability{};
    bool queried = ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    close(fd);
    if (!queried)
        return std::nullopt;
    uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                      : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
        return std::nullopt;
    const char* card = reinterpret_cast<const char*>(capability.card);
    return std::string(card, strnlen(card, sizeof capability.card));
}

std::vector<CaptureDevice> listCameras()
{
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        if (auto number = videoNodeNumber(entry.path().filename().string()))
            nodes.emplace_back(*number, entry.path().string());
    }
    std::sort(nodes.begin(), nodes.end());

    std::vector<CaptureDevice> cameras;
    for (const auto& [number, path] : nodes) {
        if (auto card = videoCaptureCardName(path))
            cameras.push_back({CaptureDevice::Kind::Camera, *card, path});
    }
    return cameras;
}

}  // namespace

std::vector<CaptureDevice> listCaptureDevices()
{
    const char* chosen = std::getenv(CAMERA_VARIABLE);
    // An empty value is what a script leaves behind when it clears the choice; no GStreamer
    // description is empty, so it can only mean the cameras.
    if (!chosen || !*chosen)
        return listCameras();
    if (choosesTheSky(chosen)) {
        SkyConfigReading reading = readSkyConfig(chosen);
        if (!reading.config) {
            // The programs read no environment, so the library itself says why there is no device.
            std::fprintf(stderr, "libescapi: KELVANE_CAMERA: %s\n", reading.reason.c_str());
            return {};
        }
        return {{CaptureDevice::Kind::Sky, SKY_DEVICE_NAME, chosen}};
    }
    return {{CaptureDevice::Kind::Description, chosen, chosen}};
}

}  // namespace kelvane
