#pragma once

#include <chrono>

namespace kelvane {

// A button that steps a value keeps stepping while it is held, as a keyboard key does: a click is
// one step, and only a press held past the first delay starts repeating, so that a quick click
// never gives two.
inline constexpr std::chrono::milliseconds BUTTON_REPEAT_DELAY{400};
// Twenty steps a second at first, fine enough to stop on the pixel wanted...
inline constexpr std::chrono::milliseconds BUTTON_REPEAT_INTERVAL{50};
// ...and twice as fast once the user has held on for a second, for the long ways (a clock of 400
// pixels brought down to 200).
inline constexpr std::chrono::milliseconds BUTTON_REPEAT_FAST_AFTER{1000};
inline constexpr std::chrono::milliseconds BUTTON_REPEAT_FAST_INTERVAL{25};

// How many steps beyond the click's own are due after the button has been held this long.
int repeatStepsDue(std::chrono::milliseconds held);

}  // namespace kelvane
