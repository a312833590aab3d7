/*
 * Turns the time a button has been held into the total of repeat steps due so far.
 */
#include "button_repeat.h"

namespace kelvane {

int repeatStepsDue(std::chrono::milliseconds held)
{
    if (held < BUTTON_REPEAT_DELAY)
        return 0;
    const std::chrono::milliseconds repeating = held - BUTTON_REPEAT_DELAY;
    if (repeating < BUTTON_REPEAT_FAST_AFTER)
        return int(repeating / BUTTON_REPEAT_INTERVAL) + 1;
    // The slow phase gives 1000 / 50 = 20 steps; at 1400 ms held the first fast one makes 21.
    const int slowSteps = int(BUTTON_REPEAT_FAST_AFTER / BUTTON_REPEAT_INTERVAL);
    return slowSteps + int((repeating - BUTTON_REPEAT_FAST_AFTER) / BUTTON_REPEAT_FAST_INTERVAL) + 1;
}

}  // namespace kelvane
