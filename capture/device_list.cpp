#include "device_list.h"

#include <algorithm>
#include <cerrno>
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

}  // namespace

int openVideoNode(const char* path) { return open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC); }

std::string unopenableNodeReason(const std::string& path, int error)
{
    std::string reason = path + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM)
        reason += ". Add your user to the video group (sudo usermod -aG video $USER), then log out and in again.";
    else if (error == EBUSY)
        reason += ". Another program is using the camera.";
    return reason;
}

// Cameras also expose metadata nodes, which carry no picture and must not be offered as devices.
VideoNodeCheck checkVideoNode(const std::string& path, OpenVideoNode open)
{
    VideoNodeCheck check;
    const int fd = open(path.c_str());
    if (fd < 0) {
        check.problem = unopenableNodeReason(path, errno);
        return check;
    }
    check.opened = true;
    v4l2_capability capability{};
    const bool queried = ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    close(fd);
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                          : capability.capabilities;
    check.capturesVideo = queried && (caps & V4L2_CAP_VIDEO_CAPTURE);
    if (!check.capturesVideo) {
        check.problem = path + " is not a video capture device.";
        return check;
    }
    const char* card = reinterpret_cast<const char*>(capability.card);
    check.cardName = std::string(card, strnlen(card, sizeof capability.card));
    return check;
}

VideoNodeScan scanVideoNodes(const std::string& folder, OpenVideoNode open)
{
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (auto number = videoNodeNumber(entry.path().filename().string()))
            nodes.emplace_back(*number, entry.path().string());
    }
    std::sort(nodes.begin(), nodes.end());

    VideoNodeScan scan;
    for (const auto& [number, path] : nodes) {
        const VideoNodeCheck check = checkVideoNode(path, open);
        if (check.capturesVideo)
            scan.cameras.push_back({CaptureDevice::Kind::Camera, check.cardName, path});
        else if (!check.opened)
            scan.unusable.push_back({path, check.problem});
    }
    return scan;
}

std::vector<CaptureDevice> listCaptureDevices(std::string* refusal)
{
    if (refusal)
        refusal->clear();
    const char* chosen = std::getenv(CAMERA_VARIABLE);
    // An empty value is what a script leaves behind when it clears the choice; no GStreamer
    // description is empty, so it can only mean the cameras.
    if (!chosen || !*chosen)
        return scanVideoNodes().cameras;
    if (choosesTheSky(chosen)) {
        SkyConfigReading reading = readSkyConfig(chosen);
        if (!reading.config) {
            // The programs read no environment, so the library itself says why there is no device.
            std::fprintf(stderr, "libescapi: KELVANE_CAMERA: %s\n", reading.reason.c_str());
            if (refusal)
                *refusal = "KELVANE_CAMERA: " + reading.reason;
            return {};
        }
        return {{CaptureDevice::Kind::Sky, SKY_DEVICE_NAME, chosen}};
    }
    // No GStreamer description starts with "/": it is a node, named by its card when it can be opened.
    if (chosen[0] == '/') {
        const VideoNodeCheck check = checkVideoNode(chosen);
        return {{CaptureDevice::Kind::Camera, check.capturesVideo ? check.cardName : chosen, chosen}};
    }
    return {{CaptureDevice::Kind::Description, chosen, chosen}};
}

}  // namespace kelvane
