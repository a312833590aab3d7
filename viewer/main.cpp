#include "gpsd_receiver.h"
#include "platform/wx_platform.h"
#include "platform/wx_site_dialog.h"
#include "viewer_hooks.h"

int main()
{
    kelvane::WxPlatform platform("kelvane-main");
    kelvane::WxSiteDialog siteDialog;
    kelvane::GpsdReceiver gps;
    kelvane::ViewerHooks hooks(platform, {siteDialog, gps});
    return kelvane::runApplicationShell(hooks, platform);
}
