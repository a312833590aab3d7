// How long Kelvane Calibrate takes to answer a click, on cameras of different frame rates: the time
// from a click on "Rotate Clock >" to the turned reticle on the screen. The camera is the paced
// capture library of the tests (a flat grey picture on a fixed beat), so every change on the screen
// is the program's answer. Clicks come at uneven intervals, so that they fall at every point of the
// camera's beat.
//
//   kelvane_bench_answer [--rates=5,11,15,30] [--clicks=20]
//
// Needs an X server (DISPLAY). Every figure is one "name: value" line on standard output.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path bin = KELVANE_BIN_DIR;
const fs::path pacedCamera = KELVANE_PACED_CAMERA_DIR;
constexpr int CLOCK_VISIBLE[] = {818, 30};
constexpr int ROTATE_RIGHT[] = {955, 60};
// The unturned reticle's square in the picture (401 x 401, centred); a turn changes pixels in it.
constexpr int RETICLE_X = 199;
constexpr int RETICLE_Y = 99;
constexpr int RETICLE_SIZE = 401;
constexpr auto ANSWER_LIMIT = 3s;
constexpr auto GRAB_PAUSE = 2ms;

struct Options {
    std::vector<int> rates = {5, 11, 15, 30};
    int clicks = 20;
};

class Screen {
public:
    explicit Screen(Display* display, Window window) : display_(display)
    {
        Window child;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x_, &y_, &child);
    }

    // The reticle's square as the screen shows it now, in the server's own pixel format.
    std::vector<char> reticleArea() const
    {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_ + RETICLE_X, y_ + RETICLE_Y,
                                  RETICLE_SIZE, RETICLE_SIZE, AllPlanes, ZPixmap);
        if (!image)
            return {};
        std::vector<char> bytes(image->data, image->data + size_t(image->bytes_per_line) * image->height);
        XDestroyImage(image);
        return bytes;
    }

    uint32_t clientPixel(int x, int y) const
    {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_ + x, y_ + y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    void moveTo(const int (&point)[2]) const
    {
        XTestFakeMotionEvent(display_, -1, x_ + point[0], y_ + point[1], CurrentTime);
        XFlush(display_);
    }

    void click() const
    {
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }

private:
    Display* display_;
    int x_ = 0;
    int y_ = 0;
};

// Waits until the reticle's square differs from `before`; the time it took, or nothing.
std::optional<Clock::duration> untilChanged(const Screen& screen, const std::vector<char>& before, Clock::time_point since)
{
    while (Clock::now() - since < ANSWER_LIMIT) {
        if (screen.reticleArea() != before)
            return Clock::now() - since;
        // Grabbing without pause would take the CPU that the program and the X server need.
        std::this_thread::sleep_for(GRAB_PAUSE);
    }
    return std::nullopt;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

bool measureRate(Display* display, int framesPerSecond, int clicks)
{
    const fs::path folder = fs::temp_directory_path() / ("kelvane-bench-answer-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(bin / "Pics", folder / "Pics");
    kelvane::testing::Desktop desktop;
    kelvane::testing::Program calibrate((bin / "kelvane-calibrate").string(), {},
                                        {{"DISPLAY", desktop.name()}, {"LD_LIBRARY_PATH", pacedCamera.string()},
                                         {"PACED_CAMERA_FPS", std::to_string(framesPerSecond)}},
                                        folder.string());
    const auto window = desktop.findWindow("Kelvane Calibrate", 10s);
    if (!window) {
        std::fprintf(stderr, "Kelvane Calibrate did not open: %s\n", calibrate.standardError().c_str());
        return false;
    }
    const Screen screen(display, *window);
    for (int attempt = 0; attempt < 100 && screen.clientPixel(0, 0) != 0x202020; ++attempt)
        std::this_thread::sleep_for(100ms);

    screen.moveTo(CLOCK_VISIBLE);
    std::this_thread::sleep_for(200ms);
    const std::vector<char> empty = screen.reticleArea();
    screen.click();
    const bool reticleShown = untilChanged(screen, empty, Clock::now()).has_value();
    screen.moveTo(ROTATE_RIGHT);
    std::this_thread::sleep_for(300ms);

    std::mt19937 pause(framesPerSecond);  // the same uneven pauses on every run
    std::vector<double> answers;
    int lost = 0;
    for (int i = 0; i < clicks && reticleShown; ++i) {
        const std::vector<char> before = screen.reticleArea();
        const auto clicked = Clock::now();
        screen.click();
        if (const auto answer = untilChanged(screen, before, clicked))
            answers.push_back(milliseconds(*answer));
        else
            ++lost;
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + pause() % 200));
    }
    desktop.requestClose(*window);
    calibrate.waitForExit(5s);
    fs::remove_all(folder);
    if (answers.empty()) {
        std::fprintf(stderr, "no answer measured at %d frames a second\n", framesPerSecond);
        return false;
    }
    const std::string prefix = "answer_at_" + std::to_string(framesPerSecond) + "_fps_";
    std::printf("%smedian_ms: %.1f\n", prefix.c_str(), percentile(answers, 0.5));
    std::printf("%sp90_ms: %.1f\n", prefix.c_str(), percentile(answers, 0.9));
    std::printf("%smax_ms: %.1f\n", prefix.c_str(), percentile(answers, 1.0));
    std::printf("%sunanswered_clicks: %d\n", prefix.c_str(), lost);
    return lost == 0;
}

std::vector<int> parseRates(const std::string& text)
{
    std::vector<int> rates;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ','))
        if (const int rate = std::atoi(item.c_str()); rate > 0)
            rates.push_back(rate);
    return rates;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--rates=", 0) == 0)
            options.rates = parseRates(argument.substr(8));
        else if (argument.rfind("--clicks=", 0) == 0)
            options.clicks = std::max(1, std::atoi(argument.c_str() + 9));
        else {
            std::fprintf(stderr, "usage: kelvane_bench_answer [--rates=5,11,15,30] [--clicks=20]\n");
            return 2;
        }
    }
    Display* display = XOpenDisplay(nullptr);
    int eventBase, errorBase, major, minor;
    if (!display || !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "kelvane_bench_answer needs an X server with the XTEST extension\n");
        return 1;
    }
    bool allAnswered = true;
    for (int rate : options.rates)
        allAnswered = measureRate(display, rate, options.clicks) && allAnswered;
    XCloseDisplay(display);
    return allAnswered ? 0 : 1;
}
