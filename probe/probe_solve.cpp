/*
 * Takes one or more frames from a capture device, averages them, finds the stars in the mean and
 * solves it for the sky position and the pole. Whatever can be refused without the camera, such as
 * wrong words, a missing site or an unusable index, is checked before the device is opened. If the
 * first mean shows few stars, a longer one is captured while the device still runs. The solution
 * is printed, followed by the mount's error when an axis is known.
 */
#include "probe_solve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_variable.h"
#include "escapi.h"
#include "frame_wait.h"
#include "faint_sky_sum.h"
#include "probe_controls.h"
#include "frame_mean.h"
#include "plate_solver.h"
#include "probe_mount_error.h"
#include "site.h"
#include "sky_config.h"
#include "star_detector.h"
#include "utc_time.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FRAME_WIDTH = 800;
constexpr int FRAME_HEIGHT = 600;
// This limit holds for a single frame, not for the run: the wait starts anew for each of the
// frames in a mean.
constexpr auto FRAME_TIME_LIMIT = std::chrono::seconds(10);
constexpr int MOST_FRAMES = 64;

struct SolveArguments {
    std::optional<kelvane::astro::Site> site;
    std::optional<kelvane::astro::UtcTime> time;
    int frames = 1;
    int device = 0;
    std::optional<kelvane::astro::PointPx> axis;
};

// Reads a whole number within lowest to highest, both included. On refusal value keeps what it
// held, so a default survives.
bool parseWhole(const char* text, int lowest, int highest, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // Text left over after the digits refuses the word, as in "12abc". A number too large for long
    // comes back from strtol as the largest long, which the range check then refuses.
    if (*text == '\0' || *end != '\0' || parsed < lowest || parsed > highest)
        return false;
    value = int(parsed);
    return true;
}

// One line naming what was refused, or empty.
std::string parseArguments(int argc, char** argv, SolveArguments& arguments)
{
    // The words start at 2, after the program's name and the mode. An option that lacks its value
    // matches none of the option branches and falls to the last one, where it is refused as no
    // device number.
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--site") == 0 && hasValue) {
            arguments.site = kelvane::astro::parseSiteArgument(argv[++i]);
            if (!arguments.site)
                return std::string("'") + argv[i] + "' is not a site LAT,LON";
        } else if (std::strcmp(argv[i], "--time") == 0 && hasValue) {
            arguments.time = kelvane::astro::parseUtc(argv[++i]);
            if (!arguments.time)
                return std::string("'") + argv[i] + "' is not a time YYYY-MM-DDTHH:MM:SSZ";
        } else if (std::strcmp(argv[i], "--frames") == 0 && hasValue) {
            if (!parseWhole(argv[++i], 1, MOST_FRAMES, arguments.frames))
                return std::string("'") + argv[i] + "' is not a number of frames from 1 to " +
                       std::to_string(MOST_FRAMES);
        } else if (std::strcmp(argv[i], "--axis") == 0 && hasValue) {
            arguments.axis = parseAxisArgument(argv[++i]);
            if (!arguments.axis)
                return std::string("'") + argv[i] + "' is not an axis X,Y in pixels";
        } else if (!parseWhole(argv[i], 0, 1000, arguments.device)) {
            return std::string("'") + argv[i] + "' is not an option or a device number";
        }
    }
    return {};
}

}  // namespace

int solveOnDevice(int argc, char** argv)
{
    SolveArguments arguments;
    const std::string refused = parseArguments(argc, argv, arguments);
    if (!refused.empty()) {
        std::fprintf(stderr, "kelvane-probe: %s\nusage: kelvane-probe --solve [--site LAT,LON] [--time "
                             "YYYY-MM-DDTHH:MM:SSZ] [--frames N] [--axis X,Y] [DEVICE]\n",
                     refused.c_str());
        return 2;
    }
    // The simulated sky knows its own site and the UTC of its frames; a camera is told them.
    std::optional<kelvane::SkyConfig> sky;
    // A sky whose settings do not read leaves this empty, and the run then needs --site as with a
    // camera.
    if (const char* chosen = chosenCamera(); chosen && kelvane::choosesTheSky(chosen))
        sky = kelvane::readSkyConfig(chosen).config;
    if (!arguments.site && sky)
        arguments.site = kelvane::astro::Site{sky->latitudeDegrees, sky->longitudeDegrees};
    if (!arguments.site) {
        std::printf("no solve: the site is needed (--site LAT,LON) to place the pole\n");
        return 1;
    }

    // Built before the capture starts, so an index that cannot be used ends the run with no device
    // to stop.
    kelvane::astro::PlateSolver solver;
    if (!solver.indexError().empty()) {
        std::printf("no solve: %s\n", solver.indexError().c_str());
        return 1;
    }
    initCOM();
    const int count = countCaptureDevices();
    // Device numbers count from 0, so with 2 devices the highest accepted is 1, and with none even
    // the default 0 is refused.
    if (arguments.device >= count) {
        std::printf("no solve: no device %d (%d found)\n", arguments.device, count);
        return 1;
    }
    std::vector<uint32_t> frame(size_t(FRAME_WIDTH) * FRAME_HEIGHT);
    // The capture writes through this pointer, so frame must keep its size and place until
    // deinitCapture. From a successful initCapture on, each way out has to call deinitCapture
    // first.
    CaptureParams params{frame.data(), FRAME_WIDTH, FRAME_HEIGHT};
    if (!initCapture(arguments.device, &params)) {
        std::printf("no solve: device %d did not start\n", arguments.device);
        return 1;
    }
    if (!applyRequestedControls(arguments.device)) {
        deinitCapture(arguments.device);
        return 1;
    }
    kelvane::astro::FrameMean frames(frame.size());
    std::vector<uint32_t> mean(frame.size());
    double takenSeconds = 0;
    // The mean of count consecutive frames into mean; false (said) when a frame does not come.
    auto captureMean = [&](int count) {
        // Each frame is asked for, awaited and added before the next request, because they all
        // land in the same buffer. takenSeconds ends as the time of the last frame, which the
        // solve below may need. A failed wait leaves a partial sum behind, so callers must end the
        // run on false.
        for (int n = 0; n < count; ++n) {
            doCapture(arguments.device);
            if (!waitForCapturedFrame(arguments.device, FRAME_TIME_LIMIT)) {
                std::printf("no solve: no frame from device %d within %lld seconds\n", arguments.device,
                            static_cast<long long>(FRAME_TIME_LIMIT.count()));
                return false;
            }
            takenSeconds = getCaptureFrameTime(arguments.device);
            frames.add(frame.data());
        }
        frames.takeMean(mean.data());
        return true;
    };
    kelvane::astro::StarDetector detector(FRAME_WIDTH, FRAME_HEIGHT);
    if (!captureMean(arguments.frames)) {
        deinitCapture(arguments.device);
        return 1;
    }
    auto stars = detector.detect(mean.data());
    // Too few stars in what was asked for: a faint sky, whose fainter stars a longer sum shows.
    if (arguments.frames < kelvane::astro::FaintSkySum::FRAMES && !stars.empty() &&
        stars.size() < size_t(kelvane::astro::FaintSkySum::FEWEST_STARS)) {
        // A mean with no stars at all does not come here, nor does a request that already covered
        // this many frames. The new frames replace both the mean and takenSeconds, so the stars
        // and the time still belong together.
        std::fprintf(stderr, "Faint sky: summing %d frames\n", kelvane::astro::FaintSkySum::FRAMES);
        if (!captureMean(kelvane::astro::FaintSkySum::FRAMES)) {
            deinitCapture(arguments.device);
            return 1;
        }
        stars = detector.detect(mean.data());
    }
    deinitCapture(arguments.device);

    // The time from --time comes first and is used as it stands. Next comes the simulated sky's
    // own time: with frame 0 at 1000000 and the last frame taken at 12.5 s, that is 1000012.5.
    // Otherwise it is the clock, read after the capture.
    kelvane::astro::UtcTime time = kelvane::astro::currentUtc();
    if (arguments.time)
        time = *arguments.time;
    else if (sky && sky->frame0UnixSeconds)
        time = {*sky->frame0UnixSeconds + takenSeconds};

    // An empty list can mean a dark frame or a failed detection, and only lastError tells them
    // apart. Without an error the empty list goes on to the solver, whose reason is printed if it
    // finds no solution.
    if (stars.empty() && !detector.lastError().empty()) {
        std::printf("no solve: star detection failed: %s\n", detector.lastError().c_str());
        return 1;
    }
    const kelvane::astro::PlateSolveResult result = solver.solve(stars, FRAME_WIDTH, FRAME_HEIGHT, time, *arguments.site);
    if (!result.solution) {
        std::printf("no solve: %s\n", result.reason.c_str());
        return 1;
    }
    const kelvane::astro::PlateSolution& solved = *result.solution;
    std::printf("ra_deg: %.5f\ndec_deg: %.5f\nscale_arcsec_per_px: %.4f\nrotation_deg: %.3f\nmirror: %d\n"
                "pole_x: %.3f\npole_y: %.3f\nrefracted_pole_x: %.3f\nrefracted_pole_y: %.3f\nzenith_deg: %.3f\n"
                "pole_star_x: %.3f\npole_star_y: %.3f\nstars_matched: %d\nresidual_px: %.3f\nsolve_ms: %.1f\n",
                solved.centreRaDegrees, solved.centreDecDegrees, solved.scaleArcsecPerPx, solved.rotationDegrees,
                int(solved.mirrored), solved.truePole.xPx, solved.truePole.yPx, solved.refractedPole.xPx,
                solved.refractedPole.yPx, solved.zenithDegrees, solved.poleStar.xPx, solved.poleStar.yPx,
                solved.starsMatched, solved.residualPx, solved.solveMs);
    // The pole's error is taken as the residual of one star divided by the root of the number
    // matched: 0.4 px over 16 stars gives 0.1 px. The max keeps the division from meeting zero.
    // Without an axis the run still succeeds with the solution alone.
    if (const std::optional<kelvane::MeasuredAxis> axis = knownAxis(arguments.axis))
        printMountError(*axis, solved, solved.truePole, solved.residualPx / std::sqrt(std::max(1, solved.starsMatched)));
    return 0;
}
