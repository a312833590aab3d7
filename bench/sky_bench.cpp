// What the simulated sky costs the capture library's thread per 800 x 600 frame. Each iteration
// draws the next frame number, so the stars stand at every angle of their turn in one run, as they
// do when a demonstration runs for minutes. The background alone is the floor: writing the picture
// once with its noise; the rest of a whole frame is the stars. A real night's sky adds the air,
// seeing and faint stars that fill it, and a webcam's JPEG besides. Placing the sky is what comes
// before the first frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sky.h"

namespace kelvane {
namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr int64_t FRAMES_PER_TURN = 360 * SKY_FRAMES_PER_SECOND;

constexpr const char* REAL_NIGHT = "sky refraction=1 seeing=0.5 fill=20 time=2026-12-15T21:00:00Z";
constexpr const char* REAL_NIGHT_JPEG = "sky refraction=1 seeing=0.5 fill=20 jpeg=80 time=2026-12-15T21:00:00Z";

SkyRenderer skyOf(const char* keys)
{
    return keys ? SkyRenderer(WIDTH, HEIGHT, *readSkyConfig(keys).config, 0) : SkyRenderer(WIDTH, HEIGHT);
}

template <void (SkyRenderer::*draw)(int64_t, uint32_t*) const, const char* const* keys = nullptr>
void drawFrames(benchmark::State& state)
{
    const SkyRenderer sky = skyOf(keys == nullptr ? nullptr : *keys);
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
constexpr const char* const* REAL_NIGHT_KEYS = &REAL_NIGHT;
constexpr const char* const* REAL_NIGHT_JPEG_KEYS = &REAL_NIGHT_JPEG;
void BM_SkyFrameRealNight(benchmark::State& state) { drawFrames<&SkyRenderer::render, REAL_NIGHT_KEYS>(state); }
void BM_SkyFrameRealNightJpeg(benchmark::State& state)
{
    drawFrames<&SkyRenderer::render, REAL_NIGHT_JPEG_KEYS>(state);
}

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
BENCHMARK(BM_SkyFrameRealNight);
BENCHMARK(BM_SkyFrameRealNightJpeg);
BENCHMARK(BM_SkyPlacing)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane

BENCHMARK_MAIN();
