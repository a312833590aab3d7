/*
 * Takes control settings from the command line, applies them to a started device and lists the
 * controls a device offers. takeSetOption stores the parsed settings in requested, and
 * applyRequestedControls reads them from there later, so it must run after takeSetOption and once
 * the device has started. CONTROL_NAMES ties the typed names to the library's control numbers for
 * parsing, messages and the list alike, so a control added there is known to all three.
 */
#include "probe_controls.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "escapi.h"

namespace {

constexpr int FRAME_WIDTH = 800;
constexpr int FRAME_HEIGHT = 600;
constexpr auto FIRST_FRAME_LIMIT = std::chrono::seconds(10);

struct ControlName {
    int control;
    const char* name;
    const char* unit;
};

// Names a shell takes without quoting.
constexpr ControlName CONTROL_NAMES[] = {
    {CAPTURE_CONTROL_EXPOSURE_MS, "exposure", " ms"},
    {CAPTURE_CONTROL_AUTO_EXPOSURE, "auto_exposure", ""},
    {CAPTURE_CONTROL_GAIN, "gain", ""},
    {CAPTURE_CONTROL_FRAME_RATE, "frame_rate", " frames/s"},
};

// Shared by takeSetOption, which fills it, and applyRequestedControls; empty when no --set was
// given.
std::vector<ControlSetting> requested;

const ControlName* controlNamed(const std::string& name)
{
    for (const ControlName& known : CONTROL_NAMES)
        if (name == known.name)
            return &known;
    return nullptr;
}

// The way back from number to name, for messages.
const char* nameOf(int control)
{
    for (const ControlName& known : CONTROL_NAMES)
        if (known.control == control)
            return known.name;
    return "?";
}

std::string allNames()
{
    std::string names;
    for (const ControlName& known : CONTROL_NAMES)
        names += std::string(names.empty() ? "" : ", ") + known.name;
    return names;
}

// Up to four significant digits, as a slider shows them: 33.33, 0.1, 1000.
std::string shown(double value)
{
    // Room enough: the longest such number, like -1.234e-308, has 11 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

}  // namespace

// Returns what is wrong, or an empty text. On an error settings keeps the items before the bad
// one, so it must not be used then. A name given twice is kept twice, and the later value is set
// last.
std::string parseControlSettings(const std::string& text, std::vector<ControlSetting>& settings)
{
    settings.clear();
    size_t start = 0;
    // The <= lets an empty last item through to be refused, as in 'gain=40,' or an empty text. In
    // 'exposure=500,gain=40' the comma is at 12, so the second item starts at 13 and ends at 20;
    // start becomes 21 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t equals = item.find('=');
        if (equals == std::string::npos)
            return "'" + item + "' is not NAME=VALUE (names: " + allNames() + ")";
        const ControlName* known = controlNamed(item.substr(0, equals));
        if (!known)
            return "'" + item.substr(0, equals) + "' is not a control (names: " + allNames() + ")";
        const std::string number = item.substr(equals + 1);
        char* stop = nullptr;
        const double value = std::strtod(number.c_str(), &stop);
        // An empty number needs its own test, because strtod then stops at the closing null as if
        // it had read one.
        if (number.empty() || *stop != '\0' || !std::isfinite(value))
            return "'" + number + "' is not a number for " + known->name;
        settings.push_back({known->control, value});
        start = end + 1;
    }
    return "";
}

// Takes out the first --set wherever it stands, so that the commands need not know of it. Without
// one, argc and argv stay as they were.
std::string takeSetOption(int& argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--set") != 0)
            continue;
        if (i + 1 >= argc)
            return "--set needs NAME=VALUE[,NAME=VALUE...] (names: " + allNames() + ")";
        const std::string wrong = parseControlSettings(argv[i + 1], requested);
        if (!wrong.empty())
            return wrong;
        // Runs up to argc itself to move the closing null pointer too. '--controls --set gain=40
        // 1' has argc 5: '1' moves from 4 to 2, the null from 5 to 3, and argc becomes 3.
        for (int j = i + 2; j <= argc; ++j)
            argv[j - 2] = argv[j];
        argc -= 2;
        return "";
    }
    return "";
}

// Goes on after a refusal, so that one run names each setting that failed. True when nothing was
// requested.
bool applyRequestedControls(int device)
{
    bool allTaken = true;
    for (const ControlSetting& setting : requested) {
        if (setCaptureControl(device, setting.control, setting.value))
            continue;
        CaptureControlRange range{};
        // A range means that the control exists and only the value was refused, so the range is
        // shown as help.
        if (getCaptureControlRange(device, setting.control, &range))
            std::fprintf(stderr, "kelvane-probe: the camera refused %s=%s (its range: %s to %s)\n", nameOf(setting.control),
                         shown(setting.value).c_str(), shown(range.minimum).c_str(), shown(range.maximum).c_str());
        else
            std::fprintf(stderr, "kelvane-probe: the camera has no %s to set\n", nameOf(setting.control));
        allTaken = false;
    }
    return allTaken;
}

namespace {

// A camera answers some controls only once it streams.
bool waitForFirstFrame(int device)
{
    doCapture(device);
    const auto deadline = std::chrono::steady_clock::now() + FIRST_FRAME_LIMIT;
    while (!isCaptureDone(device)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void printControls(int device)
{
    for (const ControlName& known : CONTROL_NAMES) {
        CaptureControlRange range{};
        double value = 0;
        // Both the range and the value are needed for a line; a control lacking either is passed
        // over and the next one is still tried.
        if (!getCaptureControlRange(device, known.control, &range) || !getCaptureControl(device, known.control, &value)) {
            std::printf("%s: not offered by this camera\n", known.name);
            continue;
        }
        std::printf("%s: %s%s (from %s to %s, step %s, default %s)\n", known.name, shown(value).c_str(), known.unit,
                    shown(range.minimum).c_str(), shown(range.maximum).c_str(), shown(range.step).c_str(),
                    shown(range.defaultValue).c_str());
    }
}

}  // namespace

int listControls(int argc, char** argv)
{
    int device = 0;
    // Digits alone rule out a sign, and at most four of them keep atoi within range: 9999 is the
    // largest device it can see.
    if (argc > 3 || (argc == 3 && !(std::strlen(argv[2]) > 0 && std::strspn(argv[2], "0123456789") == std::strlen(argv[2]) &&
                                    std::strlen(argv[2]) <= 4))) {
        std::fprintf(stderr, "usage: kelvane-probe --controls [--set NAME=VALUE,...] [DEVICE]\n");
        return 2;
    }
    if (argc == 3)
        device = std::atoi(argv[2]);
    initCOM();
    const int count = countCaptureDevices();
    if (device >= count) {
        if (count > 0 || !getenv("KELVANE_CAMERA"))
            std::fprintf(stderr, "kelvane-probe: no device %d (%d found)\n", device, count);
        return 1;
    }
    std::vector<uint32_t> frame(size_t(FRAME_WIDTH) * FRAME_HEIGHT);
    CaptureParams params{frame.data(), FRAME_WIDTH, FRAME_HEIGHT};
    if (!initCapture(device, &params)) {
        std::fprintf(stderr, "kelvane-probe: device %d did not start\n", device);
        return 1;
    }
    // Kept rather than acted on at once: the controls are listed even after a refusal, which shows
    // what the camera holds, and the refusal then decides the exit status.
    const bool taken = applyRequestedControls(device);
    const bool streaming = waitForFirstFrame(device);
    char name[256];
    getCaptureDeviceName(device, name, sizeof name);
    char bus[256];
    getCaptureDeviceBus(device, bus, sizeof bus);
    std::printf("%d: %s%s%s\n", device, name, bus[0] ? " at " : "", bus);
    // A missing frame is no failure here; the values are printed with this warning, and the exit
    // status does not change.
    if (!streaming)
        std::printf("(no frame came within %lld s: the values may not hold yet)\n",
                    static_cast<long long>(FIRST_FRAME_LIMIT.count()));
    printControls(device);
    deinitCapture(device);
    return taken ? 0 : 1;
}
