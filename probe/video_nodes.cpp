/*
 * Finds out which camera nodes fail to open by trying them. The scan picks entries by file name,
 * orders them by number and opens each through the given function, closing at once what opens.
 * That function must leave errno set on failure, since the reason is built from it.
 */
#include "video_nodes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::optional<int> videoNodeNumber(const std::string& fileName)
{
    constexpr std::string_view prefix = "video";
    // At most six digits may follow the prefix, so number stays within 999999 and fits an int.
    if (!fileName.starts_with(prefix) || fileName.size() == prefix.size() || fileName.size() > prefix.size() + 6)
        return std::nullopt;
    int number = 0;
    for (char c : fileName.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

// As the library opens a camera, so that the answer is the one it got.
int openVideoNode(const char* path) { return ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC); }

std::string whyVideoNodeCannotBeOpened(const std::string& path, OpenVideoNode open)
{
    const int fd = open(path.c_str());
    if (fd >= 0) {
        close(fd);
        return {};
    }
    // Copied first, as the string work below may change errno.
    const int error = errno;
    std::string reason = path + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM)
        reason += ". Add your user to the video group (sudo usermod -aG video $USER), then log out and in again.";
    else if (error == EBUSY)
        reason += ". Another program is using the camera.";
    return reason;
}

std::vector<std::string> unopenableVideoNodes(const std::string& folder, OpenVideoNode open)
{
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code error;
    // With error passed in, a missing folder gives an empty range, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (auto number = videoNodeNumber(entry.path().filename().string()))
            nodes.emplace_back(*number, entry.path().string());
    }
    // Numbers compare first, so video2 precedes video10, which sorting by path would reverse.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> reasons;
    for (const auto& [number, path] : nodes) {
        if (std::string why = whyVideoNodeCannotBeOpened(path, open); !why.empty())
            reasons.push_back(why);
    }
    return reasons;
}
