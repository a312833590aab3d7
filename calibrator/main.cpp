/*
 * Notes unknown arguments on stderr, then runs the calibrator's hooks on the platform and returns
 * the shell's result as exit status.
 */
#include <cstdio>

#include "calibrator_hooks.h"
#include "command_line.h"
#include "night_mode.h"
#include "platform/wx_platform.h"

int main(int argc, char* argv[])
{
    std::fputs(kelvane::unknownArgumentsNote("kelvane-calibrate", argc, argv).c_str(), stderr);
    kelvane::WxPlatform platform("kelvane-calibrate");
    kelvane::CalibratorHooks hooks(platform, kelvane::nightModeRequested(argc, argv));
    return kelvane::runApplicationShell(hooks, platform);
}
