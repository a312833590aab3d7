// What the pole finder costs, in its parts. Finding the stars of a whole frame (SEP), done now and
// then; following known stars in small windows, done on every other frame; the stars of each frame
// as a program gets them (both, in their proportions); the finder's step on each frame (matching,
// and the fits it runs every so often, averaged over a 30-second measurement at 30 frames a second).
// Kelvane Main's own thread per pass while finding: following the stars, handing them to the worker,
// reading its estimate, the panel's lines and the marks' draw calls, counted in that thread's own
// CPU time while the worker runs beside it; the platform here draws nothing, so the GPU's (or
// llvmpipe's) cost of the three small quads is not in it. The whole program's added CPU per pass is
// bench/pole_finder_main_bench.cpp's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include "pole_finder.h"
#include "pole_finder_panel.h"
#include "sky.h"
#include "sky_config.h"
#include "star_detector.h"
#include "frame_stars.h"
#include "star_tracker.h"

namespace kelvane {
namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr int FRAMES = 900;

std::vector<std::vector<uint32_t>> skyFrames(int count, int step)
{
    const SkyRenderer sky(WIDTH, HEIGHT);
    std::vector<std::vector<uint32_t>> frames(count, std::vector<uint32_t>(size_t(WIDTH) * HEIGHT));
    for (int i = 0; i < count; ++i)
        sky.render(int64_t(i) * step, frames[i].data());
    return frames;
}

void detectStars(benchmark::State& state)
{
    const auto frames = skyFrames(30, 3);
    astro::StarDetector detector(WIDTH, HEIGHT);
    size_t next = 0, stars = 0;
    for (auto _ : state) {
        stars += detector.detect(frames[next].data()).size();
        next = (next + 1) % frames.size();
    }
    state.counters["stars_per_frame"] = double(stars) / double(state.iterations());
}
BENCHMARK(detectStars)->Unit(benchmark::kMillisecond);

void followStars(benchmark::State& state)
{
    const auto frames = skyFrames(30, 1);
    astro::StarDetector detector(WIDTH, HEIGHT);
    astro::StarTracker tracker(WIDTH, HEIGHT);
    size_t next = 0, stars = 0;
    for (auto _ : state) {
        if (next == 0 || tracker.lost()) {
            state.PauseTiming();
            next = 0;
            tracker.restart(frames[0].data(), detector.detect(frames[0].data()));
            state.ResumeTiming();
        }
        next = (next + 1) % frames.size();
        stars += tracker.follow(frames[next].data()).size();
    }
    state.counters["stars_per_frame"] = double(stars) / double(state.iterations());
}
BENCHMARK(followStars)->Unit(benchmark::kMicrosecond);

// Three seconds of camera frames as the probe measures them: a detection every 1.5 s.
void frameStars(benchmark::State& state)
{
    const auto frames = skyFrames(90, 1);
    for (auto _ : state) {
        astro::FrameStars source(WIDTH, HEIGHT);
        for (size_t i = 0; i < frames.size(); ++i)
            benchmark::DoNotOptimize(source.measure(frames[i].data(), double(i) / 30.0));
    }
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations() * 90) / 1000,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(frameStars)->Unit(benchmark::kMillisecond)->Iterations(5);

// The probe's sky for the trials: ten times the sidereal rate, the pole on the picture.
SkyConfig trialSky()
{
    SkyConfig config = defaultSkyWithKeys();
    config.speed = 10;
    config.pole = SkyPoint{437.5, 281.25};
    config.hotPixels = 8;
    config.seed = 1001;
    return config;
}

void finderStep(benchmark::State& state)
{
    // Every frame of the camera, 30 a second, as Kelvane Main's worker takes them.
    const SkyRenderer sky(WIDTH, HEIGHT, trialSky(), 1.8e9);
    std::vector<uint32_t> frame(size_t(WIDTH) * HEIGHT);
    astro::FrameStars source(WIDTH, HEIGHT);
    // The frames the schedule measured, at their sky time: ten times the camera's clock.
    std::vector<std::pair<double, std::vector<astro::StarCentroid>>> measured;
    for (int i = 0; i < FRAMES; ++i) {
        sky.render(i, frame.data());
        const double skySeconds = sky.geometry().frameSeconds(i);
        if (source.measure(frame.data(), skySeconds))
            measured.emplace_back(skySeconds, std::vector<astro::StarCentroid>(source.stars().begin(), source.stars().end()));
    }
    astro::PoleFinderOptions options;
    options.foundSigmaPx = 0;
    for (auto _ : state) {
        astro::PoleFinder finder(options);
        for (const auto& [skySeconds, stars] : measured)
            benchmark::DoNotOptimize(finder.addFrame(skySeconds, stars));
    }
    state.SetItemsProcessed(state.iterations() * FRAMES);
    state.counters["ms_per_frame"] =
        benchmark::Counter(double(state.iterations() * FRAMES) / 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(finderStep)->Unit(benchmark::kMillisecond)->Iterations(3);

class NullPlatform final : public Platform {
public:
    void addGroupFrame(int, ControlRect, const std::string&) override {}
    void addButton(int, ControlRect, const std::string&) override {}
    void addCheckBox(int, ControlRect, const std::string&) override {}
    void addTextLine(int, ControlRect, const std::string&) override {}
    void setCaption(int, const std::string&) override {}
    int checkBoxState(int) override { return 0; }
    void setCheckBoxState(int, bool) override {}
    void setDarkPanel(bool) override {}
    bool uploadReticleTexture(const uint8_t*, int, int) override { return true; }
    void drawReticleQuad(const Quad&) override {}
    int screenAreaWidth() const override { return WIDTH; }
    int screenAreaHeight() const override { return HEIGHT; }
    bool uploadOverlayTexture(int, const uint8_t*, int, int) override { return true; }
    void drawOverlayQuad(int, const Quad&) override {}
    bool canUseAcceleratedDrawing() override { return true; }
    void showMessageBox(const std::string&, const std::string&) override {}
    void openWindow(const std::string&, int, int, EventQueue&) override {}
    void closeWindow() override {}
    void openScreenArea(int, int) override {}
    void createCameraSprite(int, int) override {}
    void updateCameraSprite(const uint8_t*, int) override {}
    void present() override {}
    void clear() override {}
    void drawCameraSprite() override {}
    bool readPresentedPicture(uint8_t*) override { return false; }
    void setNightMode(bool) override {}
    bool dispatchOneMessage() override { return false; }
    bool messagePending() override { return false; }
};

// The plain sky's frames one after another, each at its time on the sky's clock.
// The demonstration sky as the shell hands it over: each new frame drawn when it comes, so that the
// sky turns on for as long as the benchmark runs (a loop of a few frames would jump back at every
// wrap, and the finder would never find the pole it is measured finding).
class FrameShell final : public Shell {
public:
    FrameShell() : sky_(WIDTH, HEIGHT), frame_(size_t(WIDTH) * HEIGHT) { sky_.render(int64_t(serial_), frame_.data()); }
    void startTrailRecording() override {}
    std::optional<std::chrono::system_clock::time_point> cameraStalledSince() const override { return std::nullopt; }
    const uint32_t* completedFrame(uint64_t& serial, double& takenSeconds) const override
    {
        serial = serial_;
        takenSeconds = sky_.geometry().frameSeconds(int64_t(serial_));
        return frame_.data();
    }
    void nextFrame() { sky_.render(int64_t(++serial_), frame_.data()); }

private:
    SkyRenderer sky_;
    std::vector<uint32_t> frame_;
    uint64_t serial_ = 1;
};

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One pass a frame at the sky's 30 frames a second; only the frame loop's own CPU time counts.
void mainPassWhileFinding(benchmark::State& state)
{
    NullPlatform platform;
    FrameShell shell;
    PoleFinderServices services;
    services.poleStarDistances = [] { return std::optional<PoleStarDistances>(PoleStarDistances{37.2, 69.2}); };
    PoleFinderPanel panel(platform, services);
    panel.setClock({400, 300, 74, false});
    panel.handleFrameEvent(PolledEvent::control(ID_FIND_POLE), shell);
    for (auto _ : state) {
        shell.nextFrame();
        const double before = threadCpuSeconds();
        panel.handleFrameEvent(PolledEvent::nothing(), shell);
        state.SetIterationTime(threadCpuSeconds() - before);
        std::this_thread::sleep_for(std::chrono::microseconds(33333));
    }
    state.counters["pole_shown"] = panel.estimate().hasPole ? 1 : 0;
}
BENCHMARK(mainPassWhileFinding)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
}  // namespace kelvane

BENCHMARK_MAIN();
