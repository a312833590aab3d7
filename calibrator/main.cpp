#include "calibrator_hooks.h"
#include "platform/wx_platform.h"

int main()
{
    kelvane::WxPlatform platform("kelvane-calibrate");
    kelvane::CalibratorHooks hooks(platform);
    return kelvane::runApplicationShell(hooks, platform);
}
