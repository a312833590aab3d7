/*
 * Turns the shell's stall time, or failing that the platform's night-red state, into one caption;
 * shown_ mirrors what that caption holds, so add has to run before update.
 */
#include "camera_status_line.h"

#include <ctime>
#include <optional>

#include "constants.h"

namespace kelvane {

std::string cameraStalledText(std::chrono::system_clock::time_point since)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(since);
    std::tm local{};
    char clock[16] = "";
    // localtime_r returns null for a time it cannot convert; clock then stays empty and the text
    // ends after "since ".
    if (localtime_r(&seconds, &local))
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    return std::string("No picture since ") + clock;
}

void CameraStatusLine::add(Controls& controls)
{
    controls.addTextLine(ID_CAMERA_STATUS, rect_, "");
    // The line was just added with an empty caption; a leftover shown_ would make update skip an
    // equal text.
    shown_.clear();
}

// A stalled camera matters more than a slow night red: without pictures there is nothing to redden.
void CameraStatusLine::update(Platform& platform, const Shell& shell)
{
    const std::optional<std::chrono::system_clock::time_point> since = shell.cameraStalledSince();
    std::string text;
    if (since)
        text = cameraStalledText(*since);
    else if (platform.nightRedWithoutShader())
        text = NIGHT_RED_ON_CPU_TEXT;
    if (text == shown_)
        return;
    shown_ = text;
    platform.setCaption(ID_CAMERA_STATUS, text);
}

}  // namespace kelvane
