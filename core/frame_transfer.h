#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvane {

// Copies one 800 x 600 capture frame (0x00RRGGBB words, top row first) into the display image
// (blue, green, red bytes, rows of rowBytes stored bottom row first, starting at displayPixels).
// While trails record, only pixels whose key (blue first) exceeds TRAIL_THRESHOLD are written.
void transferFrame(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                   bool trailRecording);

}  // namespace kelvane
