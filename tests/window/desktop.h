#pragma once

// What the window tests need of a desktop: start a program, find its window by title, look at the
// screen, click and press keys, and ask a window to close as a window manager would.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace kelvane::testing {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // red, green, blue; top row first

    uint32_t at(int x, int y) const  // 0x00RRGGBB
    {
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

bool writePng(const RgbImage& image, const std::string& path);

// How long a test waits for what it expects to show: long enough for a machine busy with a build,
// since a test that expects the right thing only stops waiting early.
inline constexpr std::chrono::milliseconds PICTURE_LIMIT{10000};

// Asks condition every 50 ms until it holds or limit has passed; whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = PICTURE_LIMIT);

class Program {
public:
    // Starts program with extra environment variables, in the working folder cwd.
    Program(const std::string& program, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment, const std::string& cwd);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The exit code, or nothing when the program is still running after the time limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);
    const std::string& standardError();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int errorPipe_ = -1;
    std::string standardError_;
    std::optional<int> exitCode_;
};

// A private X server for the tests that need one set up differently from the session's.
class VirtualScreen {
public:
    explicit VirtualScreen(const std::vector<std::string>& extraArguments = {});
    ~VirtualScreen();
    const std::string& display() const { return display_; }
    bool ok() const { return ok_; }

private:
    std::string display_;
    std::unique_ptr<Program> server_;
    bool ok_ = false;
};

class Desktop {
public:
    explicit Desktop(const char* display = nullptr);  // nullptr: $DISPLAY
    ~Desktop();
    bool ok() const { return display_ != nullptr; }
    std::string name() const;

    // The top-level window with this title, waiting up to limit for it to be mapped.
    std::optional<Window> findWindow(const std::string& title, std::chrono::milliseconds limit);
    bool hasWindow(const std::string& title) { return findWindow(title, std::chrono::milliseconds(0)).has_value(); }
    // The window's client area's top-left corner on the screen.
    void origin(Window window, int& x, int& y);
    RgbImage grab(int x, int y, int width, int height);
    RgbImage grabClient(Window window, int width, int height);
    // The client area once condition holds of it, or as it is when limit has passed.
    RgbImage grabClientWhen(Window window, int width, int height, const std::function<bool(const RgbImage&)>& condition,
                            std::chrono::milliseconds limit = PICTURE_LIMIT);
    // What a window manager sends when the close box is clicked.
    void requestClose(Window window);
    void click(Window window, int clientX, int clientY);
    // Moves there, then clicks `times` times, intervalMs apart; returns right after the last click.
    void clickRepeatedly(Window window, int clientX, int clientY, int times, int intervalMs);
    // Moves there, presses the first button and lets it go after `held`, as a user holding a button.
    void hold(Window window, int clientX, int clientY, std::chrono::milliseconds held);
    void key(Window window, const std::string& keys);  // xdotool key names, e.g. "Return"

private:
    std::optional<Window> search(Window from, const std::string& title);
    Display* display_ = nullptr;
};

}  // namespace kelvane::testing
