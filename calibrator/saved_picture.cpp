/*
 * Writes a picture as a PNG in the working folder under a name made from the local time.
 * savePicture tries the names savedPictureName gives for copy 1, 2 and so on, and lets the
 * exclusive open decide which is free, so two programs saving at once cannot take the same one.
 */
#include "saved_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "png_image.h"

namespace kelvane {
namespace {

// Enough for every picture a user could take by clicking within one second.
constexpr int MOST_COPIES_A_SECOND = 100;

}  // namespace

std::string savedPictureName(std::chrono::system_clock::time_point when, int copy)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    char stamp[32] = "";
    if (localtime_r(&seconds, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = std::string("kelvane-") + stamp;
    if (copy > 1)
        name += "-" + std::to_string(copy);
    return name + ".png";
}

std::optional<std::string> savePicture(const uint8_t* rgb, int width, int height, size_t rowBytes,
                                       std::chrono::system_clock::time_point when)
{
    for (int copy = 1; copy <= MOST_COPIES_A_SECOND; ++copy) {
        const std::string name = savedPictureName(when, copy);
        // A new file only: a picture saved earlier is never written over.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken leads to another try; any other error ends the save.
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return std::nullopt;
        const bool written = encodePngFile(fd, rgb, width, height, rowBytes);
        // Closed even after a failed write, and checked because some file systems report a write
        // error only here.
        const bool closed = close(fd) == 0;
        if (written && closed)
            return name;
        unlink(name.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kelvane
