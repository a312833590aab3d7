#include "platform/gl_driver_preload.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace kelvane {

GlDriverPreload::GlDriverPreload()
{
    // Xlib is thread-safe from 1.8 on (it calls XInitThreads itself); each thread here also has
    // a connection of its own.
    XInitThreads();
    thread_ = std::thread([this] {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return;
        int errorBase = 0;
        int eventBase = 0;
        if (!glXQueryExtension(display_, &errorBase, &eventBase))
            return;
        // Listing the frame-buffer configurations makes GLX open the screen's driver.
        int count = 0;
        if (GLXFBConfig* configs = glXGetFBConfigs(display_, DefaultScreen(display_), &count))
            XFree(configs);
    });
}

GlDriverPreload::~GlDriverPreload()
{
    wait();
    if (display_)
        XCloseDisplay(display_);
}

void GlDriverPreload::wait()
{
    if (thread_.joinable())
        thread_.join();
}

}  // namespace kelvane
