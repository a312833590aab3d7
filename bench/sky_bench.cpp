// What the simulated sky costs the capture library's thread per 800 x 600 frame. Each iteration
// draws the next frame number, so the stars stand at every angle of their turn in one run, as they
// do when a demonstration runs for minutes. The background alone is the floor: writing the picture
// once with its noise; the rest of a whole frame is the stars. Placing the sky is what comes before
// the first frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sky.h"

namespace kelvane {
namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr int64_t FRAMES_PER_TURN = 360 * SKY_FRAMES_PER_SECOND;

template <void (SkyRenderer::*draw)(int64_t, uint32_t*) const>
void drawFrames(benchmark::State& state)
{
    const SkyRenderer sky(WIDTH, HEIGHT);
    std::vector<uint32_t> frame(size_t(WIDTH) * HEIGHT);
    int64_t number = 0;
    for (auto _ : state) {
        (sky.*draw)(number, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        number = (number + 1) % FRAMES_PER_TURN;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SkyFrame(benchmark::State& state) { drawFrames<&SkyRenderer::render>(state); }
void BM_SkyBackground(benchmark::State& state) { drawFrames<&SkyRenderer::renderBackground>(state); }

// What the capture's start costs before the first frame: placing the catalogue's stars for the
// moment and the site, and making the sensor's noise.
void BM_SkyPlacing(benchmark::State& state)
{
    for (auto _ : state) {
        const SkyRenderer sky(WIDTH, HEIGHT);
        benchmark::DoNotOptimize(&sky);
    }
}

BENCHMARK(BM_SkyFrame);
BENCHMARK(BM_SkyBackground);
BENCHMARK(BM_SkyPlacing)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane

BENCHMARK_MAIN();
