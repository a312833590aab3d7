#include "calibrator_hooks.h"
#include "night_mode.h"
#include "platform/wx_platform.h"

int main(int argc, char* argv[])
{
    kelvane::WxPlatform platform("kelvane-calibrate");
    kelvane::CalibratorHooks hooks(platform, kelvane::nightModeRequested(argc, argv));
    return kelvane::runApplicationShell(hooks, platform);
}
