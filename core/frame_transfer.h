#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvane {

// Copies one 800 x 600 capture frame (0x00RRGGBB words, top row first) into the display image
// (blue, green, red bytes, rows of rowBytes stored bottom row first, starting at displayPixels).
// While trails record, only pixels whose key (blue first) exceeds TRAIL_THRESHOLD are written.
void transferFrame(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                   bool trailRecording);

using TransferFunction = void (*)(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                                  bool trailRecording);

// The same rule into a picture of words 0x00RRGGBB, top row first, rows `stride` words apart: the
// camera sprite of a CPU composition, which shows such words as they are. A frame's unused top byte
// is not copied, as it is not into the display image.
void transferFrameToWords(const uint32_t* frame, uint32_t* words, ptrdiff_t stride, bool trailRecording);

// One instruction-set variant of transferFrame. transferFrame runs the fastest one the CPU offers;
// the tests and benchmarks run each one by name.
struct TransferPath {
    const char* name;
    bool (*available)();
    TransferFunction transfer;
};

// Every variant built into this binary, the portable one first and the fastest last, whether or
// not this CPU can run it.
std::span<const TransferPath> transferPaths();

// The variant transferFrame runs on this CPU.
const TransferPath& bestTransferPath();

void transferFrameScalar(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                         bool trailRecording);
#if defined(__x86_64__)
void transferFrameSsse3(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                        bool trailRecording);
void transferFrameAvx2(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                       bool trailRecording);
void transferFrameAvx512(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                         bool trailRecording);
#endif

}  // namespace kelvane
