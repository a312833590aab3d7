#include "frame_cadence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using Clock = FrameCadence::Clock;

constexpr std::chrono::microseconds CLOSEST = 1ms;

struct SleepCase {
    const char* name;
    std::vector<std::chrono::milliseconds> completions;  // since the start
    std::chrono::milliseconds lookAt;
    std::chrono::microseconds expected;
};

void PrintTo(const SleepCase& c, std::ostream* out) { *out << c.name; }

class FrameCadenceSleepTest : public ::testing::TestWithParam<SleepCase> {};

TEST_P(FrameCadenceSleepTest, SleepsHalfTheTimeUntilTheFrameIsDue)
{
    const SleepCase& c = GetParam();
    const Clock::time_point start{};
    FrameCadence cadence;
    for (const auto completion : c.completions)
        cadence.frameCompleted(start + completion);
    EXPECT_EQ(cadence.nextSleep(start + c.lookAt, CLOSEST), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FrameCadence, FrameCadenceSleepTest,
    ::testing::Values(SleepCase{"NoFrameYet", {}, 5ms, CLOSEST},
                      SleepCase{"OneSpacingIsNotYetARate", {0ms, 33ms}, 38ms, CLOSEST},
                      SleepCase{"SteadyCamera", {0ms, 33ms, 66ms}, 71ms, 14ms},
                      SleepCase{"NearlyDueChecksClosely", {0ms, 33ms, 66ms}, 98ms, CLOSEST},
                      SleepCase{"OverdueChecksClosely", {0ms, 33ms, 66ms}, 120ms, CLOSEST},
                      SleepCase{"OneLateFrameDoesNotPostponeTheNext", {0ms, 33ms, 113ms}, 118ms, 14ms},
                      SleepCase{"AfterAStallTheRateBeforeItHolds", {0ms, 33ms, 2033ms}, 2038ms, 14ms}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera whose frames complete on a beat, and a program that notices one only when it looks:
// each frame's lateness (from its completion to the look that notices it) and the looks it took.
struct Noticed {
    std::chrono::microseconds lateness;
    int looks;
};

std::vector<Noticed> watchCamera(const std::vector<std::chrono::microseconds>& beats)
{
    constexpr auto WORK = 3ms;  // from noticing a frame to asking for the next
    FrameCadence cadence;
    Clock::time_point now{};
    std::vector<Noticed> noticed;
    for (const auto beat : beats) {
        const Clock::time_point completed = Clock::time_point{} + beat;
        int looks = 1;
        while (now < completed) {
            now += cadence.nextSleep(now, CLOSEST);
            ++looks;
        }
        noticed.push_back({std::chrono::duration_cast<std::chrono::microseconds>(now - completed), looks});
        cadence.frameCompleted(now);
        now += WORK;
    }
    return noticed;
}

std::vector<std::chrono::microseconds> beatsEvery(std::chrono::microseconds first, std::chrono::microseconds spacing,
                                                  int count)
{
    std::vector<std::chrono::microseconds> beats;
    for (int i = 0; i < count; ++i)
        beats.push_back(first + i * spacing);
    return beats;
}

TEST(FrameCadence, ASteadyCameraIsSeenOnTimeWithAFewLooksAFrame)
{
    const std::vector<Noticed> noticed = watchCamera(beatsEvery(0us, 33333us, 30));
    // The rate is known from the third frame on; until then every millisecond is looked at.
    for (size_t frame = 3; frame < noticed.size(); ++frame) {
        EXPECT_LE(noticed[frame].lateness, CLOSEST) << "frame " << frame;
        EXPECT_LE(noticed[frame].looks, 8) << "frame " << frame;
    }
}

TEST(FrameCadence, ACameraThatTurnsFasterIsSeenLateOnlyForAFrameOrTwo)
{
    // Ten frames a second in the dark, then thirty.
    std::vector<std::chrono::microseconds> beats = beatsEvery(0us, 100000us, 10);
    const std::vector<std::chrono::microseconds> faster = beatsEvery(beats.back() + 33333us, 33333us, 20);
    beats.insert(beats.end(), faster.begin(), faster.end());
    const std::vector<Noticed> noticed = watchCamera(beats);
    // The first fast frame comes when a slow one was expected: seen at most half the wait late.
    EXPECT_LE(noticed[10].lateness, 34ms);
    for (size_t frame = 13; frame < noticed.size(); ++frame)
        EXPECT_LE(noticed[frame].lateness, CLOSEST) << "frame " << frame;
}

}  // namespace
}  // namespace kelvane
