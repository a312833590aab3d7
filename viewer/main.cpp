#include "night_mode.h"
#include "platform/wx_platform.h"
#include "viewer_hooks.h"

int main(int argc, char* argv[])
{
    kelvane::WxPlatform platform("kelvane-main");
    kelvane::ViewerHooks hooks(platform, kelvane::nightModeRequested(argc, argv));
    return kelvane::runApplicationShell(hooks, platform);
}
