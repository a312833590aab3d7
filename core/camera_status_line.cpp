#include "camera_status_line.h"

#include <ctime>

#include "constants.h"

namespace kelvane {

std::string cameraStalledText(std::chrono::system_clock::time_point since)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(since);
    std::tm local{};
    char clock[16] = "";
    if (localtime_r(&seconds, &local))
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    return std::string("No picture since ") + clock;
}

void CameraStatusLine::add(Controls& controls)
{
    controls.addTextLine(ID_CAMERA_STATUS, rect_, "");
    shown_.reset();
}

void CameraStatusLine::update(Controls& controls, const Shell& shell)
{
    const std::optional<std::chrono::system_clock::time_point> since = shell.cameraStalledSince();
    if (since == shown_)
        return;
    shown_ = since;
    controls.setCaption(ID_CAMERA_STATUS, since ? cameraStalledText(*since) : "");
}

}  // namespace kelvane
