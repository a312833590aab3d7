// kelvane-probe: lists the capture devices libescapi.so sees and saves one frame of a device as a
// PNG, to check a camera (or KELVANE_CAMERA) before starting the programs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "camera_variable.h"
#include "escapi.h"
#include "frame_wait.h"
#include "probe_axis.h"
#include "probe_controls.h"
#include "probe_pole.h"
#include "probe_pole_star.h"
#include "probe_sky_truth.h"
#include "probe_solve.h"
#include "video_nodes.h"

namespace {

// The usage text names this size in words, and writePng takes its row length and row count from
// it, so they must change together.
constexpr int FRAME_WIDTH = 800;
constexpr int FRAME_HEIGHT = 600;
// A camera may take a few seconds to start and settle; the library's own start limit comes first.
constexpr auto FRAME_TIME_LIMIT = std::chrono::seconds(10);
constexpr int NAME_LENGTH = 256;

void printUsage(FILE* out)
{
    // Each form on a line of its own, what it does indented beneath, so that no column has to line up.
    std::fprintf(out,
                 "usage:\n"
                 "  kelvane-probe\n"
                 "      list the capture devices, and the camera nodes that cannot be opened\n"
                 "  kelvane-probe --save DEVICE FILE.png\n"
                 "      save one 800x600 frame as a PNG\n"
                 "  kelvane-probe --find-pole [--seconds S] [--until SIGMA] [--follow] [--axis X,Y] [DEVICE]\n"
                 "      find where the sky turns within S seconds (default 120), timing each frame by\n"
                 "      the device's own clock; --until ends as soon as both standard errors are\n"
                 "      below SIGMA px; --follow goes on once the pole is found (at SIGMA, or 0.5 px)\n"
                 "      and prints it once a second; with the mount's axis (--axis, or Axis.cfg) also the\n"
                 "      error in altitude and azimuth, the directions from a solve of the last frame\n"
                 "  kelvane-probe --sky-truth [--frame N]\n"
                 "      where the simulated sky's pole, turn and pole star are in frame N (default 0)\n"
                 "  kelvane-probe --solve [--site LAT,LON] [--time YYYY-MM-DDTHH:MM:SSZ] [--frames N] [--axis X,Y]\n"
                 "                [DEVICE]\n"
                 "      where the true pole, the pole star and the zenith are on one frame (the mean of N),\n"
                 "      from its stars matched to the star index; with the mount's axis (--axis, or\n"
                 "      Axis.cfg in this folder) also how far to move the mount in altitude and azimuth\n"
                 "  kelvane-probe --find-axis [--seconds S] [--site LAT,LON] [DEVICE]\n"
                 "      where the mount's axis points on the picture: hold still, turn the mount in RA\n"
                 "      by 30 degrees or more, hold still again (within S seconds, default 120)\n"
                 "  kelvane-probe --pole-star [--site LAT,LON] [--time YYYY-MM-DDTHH:MM:SSZ]\n"
                 "      where the pole star is on the clock for that site (without --site, the one in\n"
                 "      Site.cfg in this folder), now or at that time\n"
                 "  kelvane-probe --controls [DEVICE]\n"
                 "      the camera's exposure, automatic exposure, gain and frame rate, each with its\n"
                 "      range and value\n"
                 "  --set NAME=VALUE[,NAME=VALUE...]\n"
                 "      with --controls, --save, --solve or --find-pole: sets the camera's controls for\n"
                 "      this run, e.g. --set exposure=500,gain=40 (names as --controls prints them)\n"
                 "  kelvane-probe --help\n"
                 "      show this text\n"
                 "\n"
                 "KELVANE_CAMERA=sky chooses the simulated night sky, KELVANE_CAMERA=/dev/videoN one\n"
                 "camera; any other value is taken as a GStreamer source, e.g.\n"
                 "KELVANE_CAMERA='videotestsrc pattern=ball'. The sky takes keys:\n"
                 "KELVANE_CAMERA='sky speed=1 site=52.1,4.3 time=2026-12-15T21:00:00Z'.\n");
}

// Asked for after initCapture has failed, to say why the device did not start.
std::string startError(int device)
{
    char text[1024];
    getCaptureDeviceError(device, text, sizeof text);
    return text;
}

// Nodes that exist but cannot be opened are no devices, and the user would not know why.
void listUnusableVideoNodes()
{
    const char* chosen = chosenCamera();
    // A chosen path is checked alone, and with no choice all nodes are. For any other source, the
    // sky or a GStreamer one, camera nodes do not matter and nothing is printed.
    if (chosen && chosen[0] == '/') {
        const std::string why = whyVideoNodeCannotBeOpened(chosen);
        if (!why.empty())
            std::printf("not usable: %s\n", why.c_str());
    } else if (!chosen || !*chosen) {
        for (const std::string& why : unopenableVideoNodes())
            std::printf("not usable: %s\n", why.c_str());
    }
}

// The exit status is 0 even when no device is found, since the listing itself worked; it is 1 only
// when a chosen source gave no device.
int listDevices()
{
    initCOM();
    int count = countCaptureDevices();
    // A chosen source the library refused has been named by the library with its reason; the
    // advice for a machine without cameras would only mislead.
    if (count <= 0 && cameraChosen())
        return 1;
    if (count <= 0)
        std::printf("No capture devices found.\n");
    for (int device = 0; device < count; ++device) {
        char name[NAME_LENGTH];
        getCaptureDeviceName(device, name, sizeof name);
        std::printf("%d: %s\n", device, name);
    }
    // Printed between the list and the advice, so that a camera that is present but closed to the
    // user is seen before the hint to connect one.
    listUnusableVideoNodes();
    if (count <= 0)
        std::printf("Connect a camera, or set KELVANE_CAMERA=sky to use the simulated night sky.\n");
    return 0;
}

// Writes the frame as 8-bit RGB without alpha. The frame must hold FRAME_WIDTH * FRAME_HEIGHT
// words, row by row from the top. False when the file cannot be opened, libpng reports an error or
// the close fails.
bool writePng(const char* path, const std::vector<uint32_t>& frame)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Made before setjmp, so that a jump back from libpng does not skip its destructor.
    std::vector<png_byte> row(FRAME_WIDTH * 3);
    bool written = false;
    // libpng reports an error by jumping back here with a value other than 0; the block is then
    // skipped, written is still false, and the cleanup below runs as usual.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, FRAME_WIDTH, FRAME_HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < FRAME_HEIGHT; ++y) {
            for (int x = 0; x < FRAME_WIDTH; ++x) {
                // Red, green and blue sit in the low three bytes, and the casts keep 8 bits each:
                // 0x00FF8040 becomes 255, 128, 64. The top byte is dropped.
                uint32_t word = frame[size_t(y) * FRAME_WIDTH + x];
                row[3 * x] = png_byte(word >> 16);
                row[3 * x + 1] = png_byte(word >> 8);
                row[3 * x + 2] = png_byte(word);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first so that it runs even after a failed write. It also flushes the last
    // bytes, so a full disk may show only here.
    return std::fclose(file) == 0 && written;
}

// Returns 2 for a device that is not a number, 1 when the device, the capture or the file fails,
// and 0 once the PNG is written.
int saveFrame(const char* deviceText, const char* path)
{
    char* end = nullptr;
    long device = std::strtol(deviceText, &end, 10);
    // Empty text needs its own test, because strtol then stops at the closing null just as after a
    // good number. '12x' stops at the x. A number too large for long comes back as the largest
    // long and fails the upper bound, which also keeps the casts to int below exact.
    if (*deviceText == '\0' || *end != '\0' || device < 0 || device > 1000) {
        std::fprintf(stderr, "kelvane-probe: '%s' is not a device number\n", deviceText);
        return 2;
    }
    initCOM();
    int count = countCaptureDevices();
    if (count <= 0 && cameraChosen())
        return 1;
    if (device >= count) {
        std::fprintf(stderr, "kelvane-probe: no device %ld (%d found)\n", device, count);
        return 1;
    }
    // The library is given this memory to put the frame in, so it must outlive the capture.
    std::vector<uint32_t> frame(size_t(FRAME_WIDTH) * FRAME_HEIGHT);
    CaptureParams params{frame.data(), FRAME_WIDTH, FRAME_HEIGHT};
    if (!initCapture(int(device), &params)) {
        std::fprintf(stderr, "kelvane-probe: device %ld did not start: %s\n", device, startError(int(device)).c_str());
        return 1;
    }
    // Set before the frame is asked for, so that the request already runs under the new values. A
    // refused control ends the run, with the reason already printed by applyRequestedControls,
    // rather than saving a picture taken with other settings.
    if (!applyRequestedControls(int(device))) {
        deinitCapture(int(device));
        return 1;
    }
    doCapture(int(device));
    bool captured = waitForCapturedFrame(int(device), FRAME_TIME_LIMIT);
    // Ended before the result is looked at, so that a timeout releases the device too and the
    // frame is read only after the capture is over.
    deinitCapture(int(device));
    if (!captured) {
        std::fprintf(stderr, "kelvane-probe: no frame from device %ld within %lld seconds\n", device,
                     static_cast<long long>(FRAME_TIME_LIMIT.count()));
        return 1;
    }
    if (!writePng(path, frame)) {
        std::fprintf(stderr, "kelvane-probe: cannot write %s\n", path);
        return 1;
    }
    std::printf("Saved a frame of device %ld to %s\n", device, path);
    return 0;
}

}  // namespace

// Picks the command by its first argument and returns its exit status. A known command with the
// wrong number of arguments, such as --save without a file, matches no form and reaches the usage
// text and status 2 at the end.
int main(int argc, char** argv)
{
    // Must come first: it takes --set and its value out of argv, so that the counts below see only
    // the command. '--save 0 a.png --set gain=40' arrives with argc 6 and goes on with argc 4.
    // With --set alone, argc becomes 1 and the devices are listed.
    if (const std::string wrong = takeSetOption(argc, argv); !wrong.empty()) {
        std::fprintf(stderr, "kelvane-probe: %s\n", wrong.c_str());
        return 2;
    }
    if (argc == 1)
        return listDevices();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage(stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--find-pole") == 0)
        return findPoleOnDevice(argc, argv);
    if (std::strcmp(argv[1], "--sky-truth") == 0) {
        // Without --frame the truth is told for frame 0, handed on as text like a number typed by
        // the user.
        if (argc == 2)
            return printSkyTruth("0");
        if (argc == 4 && std::strcmp(argv[2], "--frame") == 0)
            return printSkyTruth(argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--save") == 0)
        return saveFrame(argv[2], argv[3]);
    if (argc >= 2 && std::strcmp(argv[1], "--find-axis") == 0)
        return findAxisOnDevice(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--controls") == 0)
        return listControls(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--solve") == 0)
        return solveOnDevice(argc, argv);
    // This command gets only the arguments after its name, while the others that take argv get it
    // whole and skip the first two themselves.
    if (argc >= 2 && std::strcmp(argv[1], "--pole-star") == 0)
        return printPoleStar(argc - 2, argv + 2);
    printUsage(stderr);
    return 2;
}
