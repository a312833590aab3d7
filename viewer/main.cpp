#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpsd_receiver.h"
#include "platform/wx_platform.h"
#include "platform/wx_site_dialog.h"
#include "viewer_hooks.h"

int main(int argc, char** argv)
{
    kelvane::WxPlatform platform("kelvane-main");
    kelvane::WxSiteDialog siteDialog;
    kelvane::GpsdReceiver gps;
    kelvane::ViewerHooks hooks(platform, {siteDialog, gps});
    // kelvane-main --sky-speed F: the pole finder expects a simulated sky that turns F times faster
    // than the real one.
    if (argc == 3 && std::strcmp(argv[1], "--sky-speed") == 0) {
        char* end = nullptr;
        const double speed = std::strtod(argv[2], &end);
        if (*argv[2] == '\0' || *end != '\0' || !std::isfinite(speed) || speed <= 0 || speed > 1e6) {
            std::fprintf(stderr, "kelvane-main: --sky-speed wants a number above 0\n");
            return 2;
        }
        hooks.poleFinder().setRateMultiplier(speed);
    }
    return kelvane::runApplicationShell(hooks, platform);
}
