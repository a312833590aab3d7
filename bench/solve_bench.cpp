// What knowing the sky from one frame costs: the first solve (the star index loaded, the sky
// searched blind about the pole) and the solves after it, hinted by the last answer. Wall time, as
// the user waits for it; the frame is a real night's mean of four, as Kelvane Main solves on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "frame_mean.h"
#include "plate_solver.h"
#include "sky.h"
#include "star_detector.h"

namespace kelvane::astro {
namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr const char* NIGHT =
    "sky speed=1 refraction=1 seeing=0.5 jpeg=80 fill=20 distortion=-0.02 hot=8 time=2026-12-15T21:00:00Z";
constexpr int STACKED = 4;

struct SolveInput {
    std::vector<StarCentroid> stars;
    UtcTime time;
    Site site;
};

SolveInput nightFrame()
{
    const SkyConfig config = *readSkyConfig(NIGHT).config;
    const SkyRenderer sky(WIDTH, HEIGHT, config, 0);
    std::vector<uint32_t> picture(size_t(WIDTH) * HEIGHT);
    FrameMean frames(picture.size());
    for (int frame = 0; frame < STACKED; ++frame) {
        sky.render(frame, picture.data());
        frames.add(picture.data());
    }
    frames.takeMean(picture.data());
    StarDetector detector(WIDTH, HEIGHT);
    const auto found = detector.detect(picture.data());
    return {{found.begin(), found.end()}, {sky.geometry().truth(STACKED - 1).utcUnixSeconds},
            {config.latitudeDegrees, config.longitudeDegrees}};
}

void BM_FirstSolve(benchmark::State& state)
{
    const SolveInput input = nightFrame();
    for (auto _ : state) {
        PlateSolver solver;
        const PlateSolveResult result = solver.solve(input.stars, WIDTH, HEIGHT, input.time, input.site);
        if (!result.solution)
            state.SkipWithError(result.reason.c_str());
        benchmark::DoNotOptimize(result);
    }
}

void BM_HintedSolve(benchmark::State& state)
{
    const SolveInput input = nightFrame();
    PlateSolver solver;
    if (!solver.solve(input.stars, WIDTH, HEIGHT, input.time, input.site).solution)
        state.SkipWithError("the first solve failed");
    for (auto _ : state) {
        const PlateSolveResult result = solver.solve(input.stars, WIDTH, HEIGHT, input.time, input.site);
        if (!result.solution)
            state.SkipWithError(result.reason.c_str());
        benchmark::DoNotOptimize(result);
    }
}

BENCHMARK(BM_FirstSolve)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_HintedSolve)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kelvane::astro

BENCHMARK_MAIN();
