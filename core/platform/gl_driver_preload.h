#pragma once

#include <thread>

typedef struct _XDisplay Display;

namespace kelvane {

// Loading the OpenGL driver is the longest single step of a start: Mesa's software renderer brings
// LLVM with it. This loads it on a thread and an X connection of its own while GTK starts on the
// main thread, so that the drawing environment's check finds it in memory. It changes nothing the
// program sees: the check itself still runs on GTK's own connection.
class GlDriverPreload {
public:
    GlDriverPreload();
    // Waits for the thread and lets the driver go with the connection; by then the program's own
    // connection holds the driver, so it stays loaded.
    ~GlDriverPreload();
    GlDriverPreload(const GlDriverPreload&) = delete;
    GlDriverPreload& operator=(const GlDriverPreload&) = delete;

    // Waits until the driver is loaded (or the display turned out to have none).
    void wait();

private:
    Display* display_ = nullptr;
    std::thread thread_;
};

}  // namespace kelvane
