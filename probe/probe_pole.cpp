#include "probe_pole.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_variable.h"
#include "escapi.h"
#include "frame_wait.h"
#include "faint_sky_sum.h"
#include "probe_controls.h"
#include "pole_finder.h"
#include "frame_stars.h"
#include "pole_status_line.h"
#include "probe_mount_error.h"
#include "site_file.h"
#include "sky_config.h"
#include "star_detector.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FRAME_WIDTH = 800;
constexpr int FRAME_HEIGHT = 600;
// The first frame may take a camera a few seconds; the library's own start limit comes first.
constexpr auto FIRST_FRAME_LIMIT = std::chrono::seconds(10);
// Once frames flow, a pause this long means the stream ended (a video file that ran out, a camera
// pulled out): the library opens an ended source again only after a second, so a source that
// starts over is never taken for one that goes on. Cameras send many frames a second.
constexpr auto STREAM_PAUSE_LIMIT = std::chrono::milliseconds(900);
// With --follow, the pole counts as found, and is followed from then on, at this standard error.
constexpr double FOLLOW_FOUND_SIGMA_PX = 0.5;

struct FindPoleArguments {
    double seconds = 120;
    // Ends the run once both standard errors are below it; 0: the whole time.
    double untilSigmaPx = 0;
    bool follow = false;
    int device = 0;
    std::optional<kelvane::astro::PointPx> axis;
};

constexpr double LONGEST_RUN_SECONDS = 1e6;

bool parseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *text != '\0' && *end == '\0' && std::isfinite(value);
}

// Empty when the words are good, else the one line that says which word is wrong and why.
std::string parseArguments(int argc, char** argv, FindPoleArguments& arguments)
{
    for (int i = 2; i < argc; ++i) {
        double value = 0;
        const bool valued = std::strcmp(argv[i], "--seconds") == 0 || std::strcmp(argv[i], "--until") == 0 ||
                            std::strcmp(argv[i], "--axis") == 0;
        if (valued && i + 1 >= argc)
            return std::string(argv[i]) + " needs a value";
        if (std::strcmp(argv[i], "--follow") == 0) {
            arguments.follow = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            if (!parseNumber(argv[i + 1], value) || value <= 0 || value > LONGEST_RUN_SECONDS)
                return "--seconds takes a number of seconds above 0 and at most 1000000, not '" +
                       std::string(argv[i + 1]) + "'";
            arguments.seconds = value;
            ++i;
        } else if (std::strcmp(argv[i], "--until") == 0) {
            if (!parseNumber(argv[i + 1], value) || value <= 0)
                return "--until takes a standard error in pixels above 0, like 0.3, not '" + std::string(argv[i + 1]) +
                       "'";
            arguments.untilSigmaPx = value;
            ++i;
        } else if (std::strcmp(argv[i], "--axis") == 0) {
            arguments.axis = parseAxisArgument(argv[++i]);
            if (!arguments.axis)
                return "'" + std::string(argv[i]) + "' is not an axis X,Y in pixels";
        } else if (parseNumber(argv[i], value) && value >= 0 && value <= 1000 && value == std::floor(value)) {
            arguments.device = int(value);
        } else {
            return "'" + std::string(argv[i]) + "' is neither an option nor a device number";
        }
    }
    return "";
}

bool goodEnough(const kelvane::astro::PoleEstimate& estimate, double sigmaPx)
{
    return estimate.hasPole && estimate.sigmaXPx < sigmaPx && estimate.sigmaYPx < sigmaPx;
}

void printPole(const kelvane::astro::PoleEstimate& estimate)
{
    std::printf("pole_x: %.3f\npole_y: %.3f\nsigma_x_px: %.3f\nsigma_y_px: %.3f\nstars: %d\nrate_arcsec_per_s: %.4f\n",
                estimate.poleXPx, estimate.poleYPx, estimate.sigmaXPx, estimate.sigmaYPx, estimate.starsUsed,
                estimate.rateArcsecPerSecond);
    std::fflush(stdout);
}

// On standard error, so that the answer's keys stay as they are.
void sayFaintSky(int framesSummed)
{
    if (framesSummed > 1)
        std::fprintf(stderr, "Faint sky: summing %d frames\n", framesSummed);
    else
        std::fprintf(stderr, "The sky cleared: single frames again\n");
}

// With the mount's axis known, the found pole in the mount's terms: the frame is solved for the
// scale, the zenith's and the east's directions and how far the air lifts the pole the sky turns
// about above the true one.
class MountErrorPrinter {
public:
    MountErrorPrinter(std::optional<kelvane::MeasuredAxis> axis, std::optional<kelvane::SkyConfig> sky)
        : axis_(std::move(axis)), sky_(std::move(sky))
    {
        if (!axis_)
            return;
        if (sky_)
            site_ = kelvane::astro::Site{sky_->latitudeDegrees, sky_->longitudeDegrees};
        else
            site_ = kelvane::readSiteFile();
        if (!site_)
            std::fprintf(stderr, "kelvane-probe: no error in altitude and azimuth without a site (Site.cfg)\n");
    }

    void print(const kelvane::astro::PoleEstimate& estimate, const uint32_t* frame, double takenSeconds)
    {
        if (!axis_ || !site_ || !estimate.hasPole)
            return;
        if (!solver_)
            solver_ = std::make_unique<kelvane::astro::PlateSolver>();
        kelvane::astro::UtcTime time = kelvane::astro::currentUtc();
        if (sky_ && sky_->frame0UnixSeconds)
            time = {*sky_->frame0UnixSeconds + takenSeconds};
        const kelvane::astro::PlateSolveResult result =
            solver_->solve(detector_.detect(frame), FRAME_WIDTH, FRAME_HEIGHT, time, *site_);
        if (!result.solution) {
            std::fprintf(stderr, "kelvane-probe: no error in altitude and azimuth: %s\n",
                         result.reason.empty() ? solver_->indexError().c_str() : result.reason.c_str());
            return;
        }
        const kelvane::astro::PlateSolution& solved = *result.solution;
        const kelvane::astro::PointPx truePole{estimate.poleXPx + solved.truePole.xPx - solved.refractedPole.xPx,
                                               estimate.poleYPx + solved.truePole.yPx - solved.refractedPole.yPx};
        printMountError(*axis_, solved, truePole, std::hypot(estimate.sigmaXPx, estimate.sigmaYPx));
        std::fflush(stdout);
    }

private:
    std::optional<kelvane::MeasuredAxis> axis_;
    std::optional<kelvane::SkyConfig> sky_;
    std::optional<kelvane::astro::Site> site_;
    std::unique_ptr<kelvane::astro::PlateSolver> solver_;
    kelvane::astro::StarDetector detector_{FRAME_WIDTH, FRAME_HEIGHT};
};

}  // namespace

int findPoleOnDevice(int argc, char** argv)
{
    FindPoleArguments arguments;
    if (const std::string wrong = parseArguments(argc, argv, arguments); !wrong.empty()) {
        std::fprintf(stderr, "kelvane-probe: %s\nusage: kelvane-probe --find-pole [--seconds S] [--until SIGMA] "
                             "[--follow] [--axis X,Y] [DEVICE]\n",
                     wrong.c_str());
        return 2;
    }
    initCOM();
    const int count = countCaptureDevices();
    if (count <= 0 && cameraChosen())
        return 1;  // the library has said why it refused the chosen source
    if (arguments.device >= count) {
        std::printf("no pole: no device %d (%d found)\n", arguments.device, count);
        return 1;
    }
    std::vector<uint32_t> frame(size_t(FRAME_WIDTH) * FRAME_HEIGHT);
    CaptureParams params{frame.data(), FRAME_WIDTH, FRAME_HEIGHT};
    if (!initCapture(arguments.device, &params)) {
        std::printf("no pole: device %d did not start\n", arguments.device);
        return 1;
    }
    if (!applyRequestedControls(arguments.device)) {
        deinitCapture(arguments.device);
        return 1;
    }

    std::optional<kelvane::SkyConfig> sky;
    if (const char* chosen = chosenCamera(); chosen && kelvane::choosesTheSky(chosen))
        sky = kelvane::readSkyConfig(chosen).config;
    MountErrorPrinter mountError(knownAxis(arguments.axis), sky);

    kelvane::astro::PoleFinderOptions options;
    const double followFoundSigmaPx = arguments.untilSigmaPx > 0 ? arguments.untilSigmaPx : FOLLOW_FOUND_SIGMA_PX;
    options.foundSigmaPx = arguments.follow ? followFoundSigmaPx : 0;
    kelvane::astro::PoleFinder finder(options);
    kelvane::astro::FrameStars frameStars(FRAME_WIDTH, FRAME_HEIGHT);
    kelvane::astro::FaintSkySum faintSky(frame.size());

    // How long to run is the user's time; the finder measures on the frames' own clock, counted
    // from the first frame.
    const auto start = Clock::now();
    auto secondsSince = [&](Clock::time_point time) { return std::chrono::duration<double>(time - start).count(); };
    bool found = false;
    double nextPrint = 0;
    bool streamEnded = false;
    std::optional<double> firstTakenSeconds;
    double lastTakenSeconds = 0;
    // The camera fills one buffer with the next frame while the last one is analysed in another.
    std::vector<uint32_t> analysed(frame.size());
    doCapture(arguments.device);
    while (secondsSince(Clock::now()) < arguments.seconds) {
        if (!waitForCapturedFrame(arguments.device, firstTakenSeconds ? Clock::duration(STREAM_PAUSE_LIMIT)
                                                              : Clock::duration(FIRST_FRAME_LIMIT))) {
            streamEnded = true;
            break;
        }
        const double takenSeconds = getCaptureFrameTime(arguments.device);
        lastTakenSeconds = takenSeconds;
        if (!firstTakenSeconds)
            firstTakenSeconds = takenSeconds;
        const double frameTime = takenSeconds - *firstTakenSeconds;
        std::memcpy(analysed.data(), frame.data(), frame.size() * sizeof(uint32_t));
        doCapture(arguments.device);
        double analysedTime = frameTime;
        const uint32_t* analysedFrame = faintSky.add(analysed.data(), frameTime, analysedTime);
        if (!analysedFrame || !frameStars.measure(analysedFrame, analysedTime))
            continue;
        if (frameStars.measuredByDetection() && faintSky.detected(frameStars.stars().size())) {
            frameStars.forget();
            sayFaintSky(faintSky.framesSummed());
            continue;
        }
        const auto& estimate = finder.addFrame(analysedTime, frameStars.stars(), frameStars.detectionError());
        if (!arguments.follow && arguments.untilSigmaPx > 0 && goodEnough(estimate, arguments.untilSigmaPx)) {
            deinitCapture(arguments.device);
            // The fit over every frame is the better answer when it is good enough too.
            const kelvane::astro::PoleEstimate running = estimate;
            const auto& refitted = finder.refit();
            printPole(goodEnough(refitted, arguments.untilSigmaPx) ? refitted : running);
            mountError.print(goodEnough(refitted, arguments.untilSigmaPx) ? refitted : running, analysed.data(),
                             takenSeconds);
            return 0;
        }
        if (!arguments.follow || (estimate.status != kelvane::astro::PoleStatus::Found && !found))
            continue;
        if (!found) {
            found = true;
            printPole(estimate);
            mountError.print(estimate, analysed.data(), takenSeconds);
            nextPrint = std::ceil(secondsSince(Clock::now()));
        }
        const double runSeconds = secondsSince(Clock::now());
        if (runSeconds >= nextPrint) {
            if (estimate.hasPole)
                std::printf("time_s: %.1f pole_x: %.3f pole_y: %.3f stars: %d\n", analysedTime, estimate.poleXPx,
                            estimate.poleYPx, estimate.starsUsed);
            else
                std::printf("time_s: %.1f %s\n", analysedTime, poleStatusLine(estimate).c_str());
            std::fflush(stdout);
            nextPrint += 1;
        }
    }
    const double ranSeconds = secondsSince(Clock::now());
    deinitCapture(arguments.device);
    if (!firstTakenSeconds) {
        std::printf("no pole: no frame from device %d within %lld seconds\n", arguments.device,
                    static_cast<long long>(FIRST_FRAME_LIMIT.count()));
        return 1;
    }
    if (found)
        return 0;
    const auto& estimate = finder.refit();
    if (!arguments.follow && estimate.hasPole) {
        printPole(estimate);
        mountError.print(estimate, analysed.data(), lastTakenSeconds);
        return 0;
    }
    // What the finder made of a stream that ended early says little: the stream's end is the news.
    if (streamEnded)
        std::printf("no pole: the stream ended after %.1f s, no more frames came\n", ranSeconds);
    else
        std::printf("no pole: %s\n", poleStatusLine(estimate).c_str());
    return 1;
}
