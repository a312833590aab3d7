// What Stretch adds to a pass, beside memcpy of the same frame in the same run: the stretch of one
// 800 x 600 frame as the shell runs it (the levels measured again every few frames, so their cost
// is spread over the passes between), the mapping and the measure alone (together, the pass that
// measures), and the one-word-at-a-time mapping that a CPU without the vector path runs. After Google Benchmark's table a summary gives the median CPU
// time per frame of each, one "name: value" line each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "constants.h"
#include "picture_stretch.h"

namespace kelvane {
namespace {

constexpr size_t FRAME_BYTES = CAPTURE_BUFFER_WORDS * sizeof(uint32_t);
// The most Stretch may add to a pass.
constexpr double STRETCH_BUDGET_NS = 300000;

struct Buffers {
    std::unique_ptr<uint32_t[]> sky = std::make_unique<uint32_t[]>(CAPTURE_BUFFER_WORDS);
    std::unique_ptr<uint32_t[]> out = std::make_unique<uint32_t[]>(CAPTURE_BUFFER_WORDS);
};

// A faint webcam sky: a bluish background with a few levels of noise and a sprinkling of stars.
Buffers& buffers()
{
    static Buffers b = [] {
        Buffers made;
        std::mt19937 random(24);
        std::uniform_int_distribution<int> noise(-2, 2);
        std::uniform_int_distribution<int> star(0, 999);
        for (int i = 0; i < CAPTURE_BUFFER_WORDS; ++i) {
            const int lift = star(random) == 0 ? 3 + star(random) / 4 : 0;
            const auto level = [&](int sky) { return uint32_t(std::min(255, sky + lift + noise(random))); };
            made.sky[i] = level(12) << 16 | level(14) << 8 | level(21);
        }
        return made;
    }();
    return b;
}

void copyFrame(benchmark::State& state)
{
    Buffers& b = buffers();
    for (auto _ : state) {
        std::memcpy(b.out.get(), b.sky.get(), FRAME_BYTES);
        benchmark::ClobberMemory();
    }
}

void stretchPass(benchmark::State& state)
{
    Buffers& b = buffers();
    PictureStretch stretch;
    for (auto _ : state) {
        stretch.stretch(b.sky.get(), PICTURE_WIDTH, PICTURE_HEIGHT, b.out.get());
        benchmark::ClobberMemory();
    }
}

void measureLevels(benchmark::State& state)
{
    Buffers& b = buffers();
    for (auto _ : state)
        benchmark::DoNotOptimize(measureStretchLevels(b.sky.get(), PICTURE_WIDTH, PICTURE_HEIGHT));
}

void mapLevels(benchmark::State& state)
{
    Buffers& b = buffers();
    const LevelTable table = stretchTable(200);
    for (auto _ : state) {
        applyLevelTable(b.sky.get(), b.out.get(), CAPTURE_BUFFER_WORDS, 0x000C0E15, table);
        benchmark::ClobberMemory();
    }
}

void mapWordByWord(benchmark::State& state)
{
    Buffers& b = buffers();
    const LevelTable table = stretchTable(200);
    for (auto _ : state) {
        applyLevelTableScalar(b.sky.get(), b.out.get(), CAPTURE_BUFFER_WORDS, 0x000C0E15, table);
        benchmark::ClobberMemory();
    }
}

const std::vector<std::string> NAMES = {"memcpy", "stretch_pass", "stretch_map", "stretch_measure",
                                        "stretch_map_word_by_word"};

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
        std::printf("\nMedians of CPU time per 800 x 600 frame\n");
        for (const std::string& name : NAMES)
            if (const auto found = medians_.find(name); found != medians_.end())
                std::printf("%s_ns_per_frame: %.0f\n", name.c_str(), found->second);
        const auto pass = medians_.find("stretch_pass");
        const auto map = medians_.find("stretch_map");
        const auto measure = medians_.find("stretch_measure");
        const auto copy = medians_.find("memcpy");
        if (pass == medians_.end() || map == medians_.end() || measure == medians_.end() || copy == medians_.end())
            return;
        // The pass that measures the levels maps the frame too: the most any one pass adds.
        const double worst = map->second + measure->second;
        std::printf("stretch_pass_vs_memcpy: %.2f\n", pass->second / copy->second);
        std::printf("stretch_measuring_pass_ns_per_frame: %.0f\n", worst);
        std::printf("stretch_measuring_pass_within_%.1f_ms: %s\n", STRETCH_BUDGET_NS / 1e6,
                    worst <= STRETCH_BUDGET_NS ? "yes" : "no");
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace
}  // namespace kelvane

int main(int argc, char** argv)
{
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
    using namespace kelvane;
    benchmark::RegisterBenchmark("memcpy", copyFrame)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("stretch_pass", stretchPass)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("stretch_map", mapLevels)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("stretch_measure", measureLevels)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("stretch_map_word_by_word", mapWordByWord)->Unit(benchmark::kNanosecond);
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
