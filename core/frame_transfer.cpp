#include "frame_transfer.h"

#include "constants.h"

namespace kelvane {

namespace {

bool aboveTrailKey(uint32_t word)
{
    const uint32_t key = ((word & 0xFF) << 16) | (word & 0xFF00) | ((word >> 16) & 0xFF);
    return key > TRAIL_THRESHOLD;
}

void writePixel(uint32_t word, uint8_t* pixel)
{
    pixel[0] = static_cast<uint8_t>(word);
    pixel[1] = static_cast<uint8_t>(word >> 8);
    pixel[2] = static_cast<uint8_t>(word >> 16);
}

void copyRow(const uint32_t* source, uint8_t* row)
{
    for (int c = 0; c < PICTURE_WIDTH; ++c)
        writePixel(source[c], row + 3 * c);
}

void copyBrightPixels(const uint32_t* source, uint8_t* row)
{
    for (int c = 0; c < PICTURE_WIDTH; ++c)
        if (aboveTrailKey(source[c]))
            writePixel(source[c], row + 3 * c);
}

bool alwaysAvailable() { return true; }

#if defined(__x86_64__)
// The AVX and AVX-512 checks of the compiler's runtime also ask the kernel whether it saves the
// wider registers, so a true answer means the path can really run.
bool hasSsse3() { return __builtin_cpu_supports("ssse3"); }
bool hasAvx2() { return __builtin_cpu_supports("avx2"); }
bool hasAvx512Vbmi()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}
#endif

const TransferPath PATHS[] = {
    {"scalar", alwaysAvailable, transferFrameScalar},
#if defined(__x86_64__)
    {"ssse3", hasSsse3, transferFrameSsse3},
    {"avx2", hasAvx2, transferFrameAvx2},
    {"avx512", hasAvx512Vbmi, transferFrameAvx512},
#endif
};

const TransferPath& fastestAvailablePath()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
#endif
    const TransferPath* best = &PATHS[0];
    for (const TransferPath& path : PATHS)
        if (path.available())
            best = &path;
    return *best;
}

}  // namespace

void transferFrameScalar(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                         bool trailRecording)
{
    for (int r = 0; r < PICTURE_HEIGHT; ++r) {
        const uint32_t* source = frame + r * PICTURE_WIDTH;
        uint8_t* row = displayPixels + (PICTURE_HEIGHT - 1 - r) * rowBytes;
        if (trailRecording)
            copyBrightPixels(source, row);
        else
            copyRow(source, row);
    }
}

std::span<const TransferPath> transferPaths() { return PATHS; }

const TransferPath& bestTransferPath()
{
    static const TransferPath& best = fastestAvailablePath();
    return best;
}

void transferFrame(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                   bool trailRecording)
{
    bestTransferPath().transfer(frame, displayPixels, rowBytes, trailRecording);
}

}  // namespace kelvane
