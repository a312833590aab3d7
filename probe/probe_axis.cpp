/*
 * Measures the mount's axis from a live stream while the user follows instructions on standard
 * error. The first frames are averaged and solved once for the sky's own turn; each later frame
 * goes through the star detector to the AxisFinder, which decides when to hold still, when to turn
 * and when it is done. The result, or the reason for none, goes to standard output after the
 * capture has ended. The solve must precede the first addFrame, which takes the sky's turn along
 * with the stars.
 */
#include "probe_axis.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "axis_finder.h"
#include "camera_variable.h"
#include "escapi.h"
#include "frame_wait.h"
#include "frame_mean.h"
#include "plate_solver.h"
#include "site.h"
#include "site_file.h"
#include "sky_config.h"
#include "star_detector.h"
#include "utc_time.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FRAME_WIDTH = 800;
constexpr int FRAME_HEIGHT = 600;
constexpr auto FIRST_FRAME_LIMIT = std::chrono::seconds(10);
// Once frames flow, a gap this long counts as the end of the stream; only the first frame gets the
// longer limit.
constexpr auto STREAM_PAUSE_LIMIT = std::chrono::milliseconds(900);
constexpr double LONGEST_RUN_SECONDS = 1e6;
// The sky is solved on the mean of a few frames, for the centre and the sense of its own turn.
constexpr int SOLVE_FRAMES = 4;

struct FindAxisArguments {
    double seconds = 120;
    std::optional<kelvane::astro::Site> site;
    int device = 0;
};

// The whole text must be one finite number: '12x', an empty text, 'inf' and 'nan' are refused.
// value is written even then, so callers must test the result first.
bool parseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *text != '\0' && *end == '\0' && std::isfinite(value);
}

// Returns what is wrong, or an empty text when all is well. An option given twice keeps its last
// value, and so does the device.
std::string parseArguments(int argc, char** argv, FindAxisArguments& arguments)
{
    for (int i = 2; i < argc; ++i) {
        double value = 0;
        // An option that comes last, without its value, fails these tests and is reported by the
        // final branch as no option.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
            if (!parseNumber(argv[i + 1], value) || value <= 0 || value > LONGEST_RUN_SECONDS)
                return "--seconds takes a number of seconds above 0 and at most 1000000, not '" +
                       std::string(argv[i + 1]) + "'";
            arguments.seconds = value;
            ++i;
        } else if (std::strcmp(argv[i], "--site") == 0 && hasValue) {
            // i moves on to the value here, so the message below quotes the value and not
            // '--site'.
            arguments.site = kelvane::astro::parseSiteArgument(argv[++i]);
            if (!arguments.site)
                return std::string("'") + argv[i] + "' is not a site LAT,LON";
        } else if (parseNumber(argv[i], value) && value >= 0 && value <= 1000 && value == std::floor(value)) {
            arguments.device = int(value);
        } else {
            return "'" + std::string(argv[i]) + "' is neither an option nor a device number";
        }
    }
    return "";
}

// The sky's own turn from a solve of the mean frame; without one the turn is taken as none, which
// a sky turning at its real rate barely notices over a few seconds.
kelvane::astro::SkyTurn skyTurnOf(const std::vector<uint32_t>& mean, kelvane::astro::UtcTime time,
                                  const std::optional<kelvane::astro::Site>& site)
{
    // The centre of the picture with a rate of 0, so no turn is taken off whatever the centre is.
    const kelvane::astro::SkyTurn none{{FRAME_WIDTH / 2.0, FRAME_HEIGHT / 2.0}, 0};
    if (!site) {
        std::fprintf(stderr, "kelvane-probe: the sky's own turn is left out: no site (--site LAT,LON)\n");
        return none;
    }
    kelvane::astro::PlateSolver solver;
    if (!solver.indexError().empty()) {
        std::fprintf(stderr, "kelvane-probe: the sky's own turn is left out: %s\n", solver.indexError().c_str());
        return none;
    }
    kelvane::astro::StarDetector detector(FRAME_WIDTH, FRAME_HEIGHT);
    const kelvane::astro::PlateSolveResult result =
        solver.solve(detector.detect(mean.data()), FRAME_WIDTH, FRAME_HEIGHT, time, *site);
    if (!result.solution) {
        std::fprintf(stderr, "kelvane-probe: the sky's own turn is left out: %s\n", result.reason.c_str());
        return none;
    }
    // The hemisphere and a mirrored picture both bear on which way the sky turns on the picture,
    // so both go along with the pole.
    return kelvane::astro::siderealTurn(result.solution->refractedPole, kelvane::astro::isNorthern(*site),
                                        result.solution->mirrored);
}

}  // namespace

// Returns 0 with a measured axis, 2 for wrong arguments and 1 for everything else.
int findAxisOnDevice(int argc, char** argv)
{
    FindAxisArguments arguments;
    if (const std::string wrong = parseArguments(argc, argv, arguments); !wrong.empty()) {
        std::fprintf(stderr, "kelvane-probe: %s\nusage: kelvane-probe --find-axis [--seconds S] [--site LAT,LON] "
                             "[DEVICE]\n",
                     wrong.c_str());
        return 2;
    }
    // The simulated sky knows its own site and the UTC of its frames; a camera is told them.
    std::optional<kelvane::SkyConfig> sky;
    if (const char* chosen = chosenCamera(); chosen && kelvane::choosesTheSky(chosen))
        sky = kelvane::readSkyConfig(chosen).config;
    // A site on the command line wins, then the simulated sky's own, then the one in the site
    // file. With none of them the run still goes on, without the sky's turn.
    if (!arguments.site && sky)
        arguments.site = kelvane::astro::Site{sky->latitudeDegrees, sky->longitudeDegrees};
    if (!arguments.site)
        arguments.site = kelvane::readSiteFile();

    initCOM();
    const int count = countCaptureDevices();
    if (count <= 0 && cameraChosen())
        return 1;
    if (arguments.device >= count) {
        std::printf("no axis: no device %d (%d found)\n", arguments.device, count);
        return 1;
    }
    std::vector<uint32_t> frame(size_t(FRAME_WIDTH) * FRAME_HEIGHT);
    CaptureParams params{frame.data(), FRAME_WIDTH, FRAME_HEIGHT};
    if (!initCapture(arguments.device, &params)) {
        std::printf("no axis: device %d did not start\n", arguments.device);
        return 1;
    }

    // Started after initCapture, so the time the device takes to open is not charged to the user's
    // seconds.
    const auto start = Clock::now();
    auto runSeconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    kelvane::astro::StarDetector detector(FRAME_WIDTH, FRAME_HEIGHT);
    kelvane::astro::FrameMean solveFrames(frame.size());
    std::optional<kelvane::astro::SkyTurn> skyTurn;
    kelvane::astro::AxisFinder finder;
    finder.start();
    std::string told;
    bool anyFrame = false, streamEnded = false;
    std::vector<uint32_t> analysed(frame.size());
    doCapture(arguments.device);
    // Tested only between frames: with --seconds 5 the first wait may still last its full 10
    // seconds.
    while (runSeconds() < arguments.seconds) {
        if (!waitForCapturedFrame(arguments.device, anyFrame ? Clock::duration(STREAM_PAUSE_LIMIT)
                                                     : Clock::duration(FIRST_FRAME_LIMIT))) {
            streamEnded = true;
            break;
        }
        anyFrame = true;
        // The time and the pixels are both taken before the next doCapture, which lets the library
        // fill frame again. The analysis then works on the copy while the next frame is on its
        // way.
        const double takenSeconds = getCaptureFrameTime(arguments.device);
        std::memcpy(analysed.data(), frame.data(), frame.size() * sizeof(uint32_t));
        doCapture(arguments.device);
        // Runs for the first SOLVE_FRAMES frames only: skyTurn is set after the fourth, even when
        // the solve fails, so there is no second try. None of these four frames reaches the
        // finder.
        if (!skyTurn) {
            solveFrames.add(analysed.data());
            if (solveFrames.frames() < SOLVE_FRAMES)
                continue;
            std::vector<uint32_t> mean(frame.size());
            solveFrames.takeMean(mean.data());
            kelvane::astro::UtcTime time = kelvane::astro::currentUtc();
            // The simulated sky may run at a date of its own, so its UTC is that of frame 0 plus
            // the frame's time: 1000000 and 3.5 s give 1000003.5. A camera's frames are taken as
            // of now.
            if (sky && sky->frame0UnixSeconds)
                time = {*sky->frame0UnixSeconds + takenSeconds};
            skyTurn = skyTurnOf(mean, time, arguments.site);
            continue;
        }
        finder.addFrame(detector.detect(analysed.data()), takenSeconds, *skyTurn);
        // Printed only when the instruction changes, not at each frame, and on standard error so
        // that standard output holds just the result.
        if (const std::string now = finder.instruction(); now != told) {
            told = now;
            std::fprintf(stderr, "%.1f s: %s\n", runSeconds(), told.c_str());
        }
        if (finder.step() == kelvane::astro::AxisStep::Measured || finder.step() == kelvane::astro::AxisStep::Failed)
            break;
    }
    deinitCapture(arguments.device);
    const kelvane::astro::AxisMeasurement& measured = finder.measurement();
    if (finder.step() == kelvane::astro::AxisStep::Measured) {
        std::printf("axis_x: %.3f\naxis_y: %.3f\nsigma_px: %.3f\nturn_deg: %.2f\nstars_matched: %d\n",
                    measured.axis.xPx, measured.axis.yPx, measured.sigmaPx, measured.mountTurnDegrees,
                    measured.starsMatched);
        return 0;
    }
    // The order matters: a first wait that runs out sets streamEnded too, so the missing first
    // frame must be told before the ended stream. The last two cases are runs whose time was up,
    // told apart by the step the finder had reached.
    if (finder.step() == kelvane::astro::AxisStep::Failed)
        std::printf("no axis: %s\n", measured.reason.c_str());
    else if (!anyFrame)
        std::printf("no axis: no frame from device %d within %lld seconds\n", arguments.device,
                    static_cast<long long>(FIRST_FRAME_LIMIT.count()));
    else if (streamEnded)
        std::printf("no axis: the stream ended after %.1f s, no more frames came\n", runSeconds());
    else if (finder.step() == kelvane::astro::AxisStep::Turn)
        std::printf("no axis: the mount was not turned within %.0f s\n", arguments.seconds);
    else
        std::printf("no axis: the picture did not hold still within %.0f s\n", arguments.seconds);
    return 1;
}
