#include "platform/wx_platform.h"
#include "viewer_hooks.h"

int main()
{
    kelvane::WxPlatform platform("kelvane-main");
    kelvane::ViewerHooks hooks(platform);
    return kelvane::runApplicationShell(hooks, platform);
}
