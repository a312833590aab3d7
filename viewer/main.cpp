#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpsd_receiver.h"
#include "night_mode.h"
#include "platform/wx_platform.h"
#include "platform/wx_site_dialog.h"
#include "viewer_hooks.h"

int main(int argc, char* argv[])
{
    kelvane::WxPlatform platform("kelvane-main");
    kelvane::WxSiteDialog siteDialog;
    kelvane::GpsdReceiver gps;
    kelvane::ViewerHooks hooks(platform, {siteDialog, gps}, kelvane::nightModeRequested(argc, argv));
    // kelvane-main --sky-speed F: the pole finder expects a simulated sky that turns F times faster
    // than the real one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sky-speed") != 0)
            continue;
        char* end = nullptr;
        const char* text = i + 1 < argc ? argv[i + 1] : "";
        const double speed = std::strtod(text, &end);
        if (*text == '\0' || *end != '\0' || !std::isfinite(speed) || speed <= 0 || speed > 1e6) {
            std::fprintf(stderr, "kelvane-main: --sky-speed wants a number above 0\n");
            return 2;
        }
        hooks.poleFinder().setRateMultiplier(speed);
    }
    return kelvane::runApplicationShell(hooks, platform);
}
