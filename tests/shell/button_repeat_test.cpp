#include <gtest/gtest.h>

#include "button_repeat.h"

namespace kelvane {
namespace {

using std::chrono::milliseconds;

TEST(ButtonRepeat, StepsDueAfterAHoldOfEachLength)
{
    struct Case {
        int heldMs;
        int steps;
    };
    const Case cases[] = {
        {0, 0},      // a click
        {399, 0},    // a slow click is still one step
        {400, 1},    // the first repeat
        {449, 1},
        {450, 2},
        {1399, 20},  // twenty a second for the first second of repeating
        {1400, 21},
        {1424, 21},
        {1425, 22},  // then forty a second
        {2400, 61},
    };
    for (const Case& c : cases)
        EXPECT_EQ(repeatStepsDue(milliseconds(c.heldMs)), c.steps) << "held " << c.heldMs << " ms";
}

TEST(ButtonRepeat, NeverGoesBackAsTheHoldGoesOn)
{
    int before = 0;
    for (int held = 0; held <= 5000; ++held) {
        const int due = repeatStepsDue(milliseconds(held));
        ASSERT_GE(due, before) << "held " << held << " ms";
        ASSERT_LE(due - before, 1) << "held " << held << " ms";
        before = due;
    }
}

}  // namespace
}  // namespace kelvane
