/*
 * Starts Kelvane Main by building its platform, site dialog, GPS receiver and hooks, then running
 * the application shell, whose result becomes the exit code.
 */
#include <cstdio>

#include "command_line.h"
#include "gpsd_receiver.h"
#include "night_mode.h"
#include "platform/wx_platform.h"
#include "platform/wx_site_dialog.h"
#include "viewer_hooks.h"

int main(int argc, char* argv[])
{
    std::fputs(kelvane::unknownArgumentsNote("kelvane-main", argc, argv).c_str(), stderr);
    kelvane::WxPlatform platform("kelvane-main");
    kelvane::WxSiteDialog siteDialog;
    kelvane::GpsdReceiver gps;
    // Declared last, so it is destroyed before the objects it is given.
    kelvane::ViewerHooks hooks(platform, {siteDialog, gps}, kelvane::nightModeRequested(argc, argv));
    return kelvane::runApplicationShell(hooks, platform);
}
