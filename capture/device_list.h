#pragma once

#include <string>
#include <vector>

namespace kelvane {

struct CaptureDevice {
    enum class Kind { Camera, Description, Sky };
    Kind kind;
    std::string name;
    // The V4L2 node for a camera, the GStreamer text for a description, KELVANE_CAMERA's words for
    // the sky.
    std::string location;
};

inline constexpr const char* CAMERA_VARIABLE = "KELVANE_CAMERA";
inline constexpr const char* SKY_DEVICE_NAME = "Simulated night sky";

// The devices as they are now: the one source KELVANE_CAMERA names when it is set (a value starting
// with "/" is a V4L2 node), otherwise every V4L2 node that captures video, in the order of its number.
// refusal, when given: why KELVANE_CAMERA's source is refused (a bad sky key), empty otherwise.
std::vector<CaptureDevice> listCaptureDevices(std::string* refusal = nullptr);

// Opens a V4L2 node for a look at its capabilities: a file descriptor, or -1 with errno set.
using OpenVideoNode = int (*)(const char* path);
int openVideoNode(const char* path);

// What opening a node and asking its capabilities told.
struct VideoNodeCheck {
    bool opened = false;
    bool capturesVideo = false;
    std::string cardName;
    // Why the node cannot be used, in words for the user; empty when it can.
    std::string problem;
};
VideoNodeCheck checkVideoNode(const std::string& path, OpenVideoNode open = openVideoNode);

// Why a node cannot be opened, and for a refused permission what to do about it.
std::string unopenableNodeReason(const std::string& path, int error);

struct UnusableVideoNode {
    std::string path;
    std::string reason;
};

// Every video node in folder: the cameras, and the nodes that exist but cannot be opened (a user
// outside the video group, a node another driver holds), which would otherwise vanish silently.
// Nodes that open but capture no video (metadata nodes) are neither.
struct VideoNodeScan {
    std::vector<CaptureDevice> cameras;
    std::vector<UnusableVideoNode> unusable;
};
VideoNodeScan scanVideoNodes(const std::string& folder = "/dev", OpenVideoNode open = openVideoNode);

}  // namespace kelvane
