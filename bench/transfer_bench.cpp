// The frame transfer against memcpy of the same capture buffer, in one run, on a camera-like night
// sky and on random words. The main figures reuse one set of buffers, so both sides run with their
// data warm in the caches, as in the programs, where the frame was copied just before and the
// display image read just after. The "_cold" figures cycle through enough buffer sets that each
// frame comes from memory. After Google Benchmark's table a summary gives the median CPU time per
// frame of each benchmark and its ratio to memcpy's (warm to warm, cold to cold), one
// "name: value" line each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "constants.h"
#include "frame_transfer.h"

namespace kelvane {
namespace {

constexpr size_t FRAME_BYTES = CAPTURE_BUFFER_WORDS * sizeof(uint32_t);
constexpr size_t DISPLAY_BYTES = PICTURE_HEIGHT * DISPLAY_ROW_BYTES;

// Allocated as the shell allocates its buffers, so the alignment the paths meet is the real one.
struct Buffers {
    std::unique_ptr<uint32_t[]> sky = std::make_unique<uint32_t[]>(CAPTURE_BUFFER_WORDS);
    std::unique_ptr<uint32_t[]> noise = std::make_unique<uint32_t[]>(CAPTURE_BUFFER_WORDS);
    std::unique_ptr<uint32_t[]> copy = std::make_unique<uint32_t[]>(CAPTURE_BUFFER_WORDS);
    std::unique_ptr<uint8_t[]> display = std::make_unique<uint8_t[]>(DISPLAY_BYTES);
};

uint8_t clampToByte(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)); }

// What a webcam sees of the night: a dark, slightly blue background brightening towards one corner,
// sensor noise that stays below the trail key, and a few hundred stars a few pixels wide.
void fillNightSky(uint32_t* frame)
{
    std::mt19937 random(42);
    std::normal_distribution<double> noise(0.0, 4.0);
    std::vector<double> light(CAPTURE_BUFFER_WORDS);
    for (int r = 0; r < PICTURE_HEIGHT; ++r)
        for (int c = 0; c < PICTURE_WIDTH; ++c)
            light[r * PICTURE_WIDTH + c] = 14.0 + 12.0 * c / PICTURE_WIDTH + 8.0 * r / PICTURE_HEIGHT;
    std::uniform_real_distribution<double> where(0.0, 1.0);
    for (int star = 0; star < 300; ++star) {
        const double x = where(random) * PICTURE_WIDTH;
        const double y = where(random) * PICTURE_HEIGHT;
        const double peak = 60.0 + 195.0 * std::pow(where(random), 3.0);
        for (int r = std::max(0, int(y) - 3); r <= std::min(PICTURE_HEIGHT - 1, int(y) + 3); ++r)
            for (int c = std::max(0, int(x) - 3); c <= std::min(PICTURE_WIDTH - 1, int(x) + 3); ++c)
                light[r * PICTURE_WIDTH + c] += peak * std::exp(-((c - x) * (c - x) + (r - y) * (r - y)) / 1.5);
    }
    for (int i = 0; i < CAPTURE_BUFFER_WORDS; ++i) {
        const uint8_t blue = clampToByte(light[i] * 1.1 + noise(random));
        const uint8_t green = clampToByte(light[i] + noise(random));
        const uint8_t red = clampToByte(light[i] * 0.9 + noise(random));
        frame[i] = uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
    }
}

void fillRandomWords(uint32_t* frame)
{
    std::mt19937 random(43);
    std::generate(frame, frame + CAPTURE_BUFFER_WORDS, std::ref(random));
}

Buffers& buffers()
{
    static Buffers b = [] {
        Buffers made;
        fillNightSky(made.sky.get());
        fillRandomWords(made.noise.get());
        return made;
    }();
    return b;
}

// Far more than the last-level cache holds, so each set has left the caches when its turn comes.
constexpr int COLD_SETS = 32;

struct ColdBuffers {
    std::vector<Buffers> sets = std::vector<Buffers>(COLD_SETS);
};

ColdBuffers& coldBuffers()
{
    static ColdBuffers cold = [] {
        ColdBuffers made;
        for (Buffers& set : made.sets)
            std::memcpy(set.sky.get(), buffers().sky.get(), FRAME_BYTES);
        return made;
    }();
    return cold;
}

void copyFrame(benchmark::State& state)
{
    Buffers& b = buffers();
    for (auto _ : state) {
        std::memcpy(b.copy.get(), b.sky.get(), FRAME_BYTES);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FRAME_BYTES));
}

void transfer(benchmark::State& state, TransferFunction run, bool trailRecording, bool randomInput)
{
    Buffers& b = buffers();
    const uint32_t* frame = randomInput ? b.noise.get() : b.sky.get();
    for (auto _ : state) {
        run(frame, b.display.get(), DISPLAY_ROW_BYTES, trailRecording);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FRAME_BYTES));
}

void copyColdFrame(benchmark::State& state)
{
    ColdBuffers& cold = coldBuffers();
    int next = 0;
    for (auto _ : state) {
        Buffers& b = cold.sets[next];
        std::memcpy(b.copy.get(), b.sky.get(), FRAME_BYTES);
        benchmark::ClobberMemory();
        next = (next + 1) % COLD_SETS;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FRAME_BYTES));
}

void transferCold(benchmark::State& state, bool trailRecording)
{
    ColdBuffers& cold = coldBuffers();
    int next = 0;
    for (auto _ : state) {
        Buffers& b = cold.sets[next];
        transferFrame(b.sky.get(), b.display.get(), DISPLAY_ROW_BYTES, trailRecording);
        benchmark::ClobberMemory();
        next = (next + 1) % COLD_SETS;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FRAME_BYTES));
}

std::vector<std::string>& registeredNames()
{
    static std::vector<std::string> names;
    return names;
}

void registerBenchmark(const std::string& name, auto&&... function)
{
    benchmark::RegisterBenchmark(name.c_str(), function...)->Unit(benchmark::kNanosecond);
    registeredNames().push_back(name);
}

void registerTransfers(const std::string& suffix, TransferFunction run)
{
    for (bool randomInput : {false, true})
        for (bool trailRecording : {false, true})
            registerBenchmark(std::string("transfer_") + (trailRecording ? "on" : "off") + (randomInput ? "_random" : "") +
                                  suffix,
                              transfer, run, trailRecording, randomInput);
}

void registerBenchmarks()
{
    registerBenchmark("memcpy", copyFrame);
    registerTransfers("", transferFrame);
    for (const TransferPath& path : transferPaths())
        if (path.available())
            registerTransfers(std::string("_") + path.name, path.transfer);
    registerBenchmark("memcpy_cold", copyColdFrame);
    registerBenchmark("transfer_off_cold", transferCold, false);
    registerBenchmark("transfer_on_cold", transferCold, true);
}

// Shows the usual table and keeps the median CPU time of each benchmark.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.function_name] =
                    run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    void printSummary() const
    {
        std::printf("\nMedians of CPU time per 800 x 600 frame, on this CPU's fastest path unless named\n");
        std::printf("transfer_path: %s\n", bestTransferPath().name);
        for (const std::string& name : registeredNames()) {
            const auto found = medians_.find(name);
            if (found == medians_.end())
                continue;
            std::printf("%s_ns_per_frame: %.0f\n", name.c_str(), found->second);
            const bool cold = name.ends_with("_cold");
            const std::string reference = cold ? "memcpy_cold" : "memcpy";
            const auto memcpy = medians_.find(reference);
            if (memcpy != medians_.end() && found != memcpy)
                std::printf("%s_vs_%s: %.2f\n", name.c_str(), reference.c_str(), found->second / memcpy->second);
        }
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace
}  // namespace kelvane

int main(int argc, char** argv)
{
    // Defaults first, so that the same flags given on the command line win.
    std::vector<char*> args{argv[0]};
    static char repetitions[] = "--benchmark_repetitions=15";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.05";
    static char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleaving, minTime, aggregatesOnly});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    kelvane::registerBenchmarks();
    kelvane::MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
