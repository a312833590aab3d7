/*
 * Copies a capture frame into one of two layouts: packed three-byte pixels with the rows flipped,
 * or 32-bit words with the rows in order. While trails record, pixels at or below the key
 * threshold keep what the target already held, so the target must carry over from frame to frame.
 * transferFrame runs a variant picked once from a table by asking the CPU; transferFrameToWords
 * has its row functions fixed at compile time.
 */
#include "frame_transfer.h"

#include "constants.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace kelvane {

namespace {

bool aboveTrailKey(uint32_t word)
{
    // Swaps the red and blue bytes and drops the top one, so blue weighs most: 0x00000041 becomes
    // 0x410000 and passes, 0x00410000 becomes 0x000041 and does not. 0x00404040 equals the
    // threshold and fails too.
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

// The order decides the choice: fastestAvailablePath keeps the last available entry, so a faster
// variant must stand after the slower ones.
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
    // Fills in the data that __builtin_cpu_supports reads, which matters if a static initializer
    // gets here before the runtime has done so.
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
        // Row 0 of the frame lands in the last stored row, 599, and row 599 at displayPixels
        // itself.
        uint8_t* row = displayPixels + (PICTURE_HEIGHT - 1 - r) * rowBytes;
        if (trailRecording)
            copyBrightPixels(source, row);
        else
            copyRow(source, row);
    }
}

namespace {

constexpr uint32_t COLOUR = 0x00FFFFFF;

#if defined(__x86_64__)
// Four pixels at a time with SSE2, which every x86-64 processor has. The key is below 2^24, so the
// signed compare of SSE2 orders it as the unsigned one does.
void copyWordsRow(const uint32_t* source, uint32_t* row)
{
    const __m128i colour = _mm_set1_epi32(int(COLOUR));
    for (int c = 0; c < PICTURE_WIDTH; c += 4) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + c), _mm_and_si128(word, colour));
    }
}

void copyBrightWordsRow(const uint32_t* source, uint32_t* row)
{
    const __m128i colour = _mm_set1_epi32(int(COLOUR));
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i middle = _mm_set1_epi32(0xFF00);
    const __m128i threshold = _mm_set1_epi32(int(TRAIL_THRESHOLD));
    for (int c = 0; c < PICTURE_WIDTH; c += 4) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + c));
        // The same byte swap as in aboveTrailKey, and the two must agree. Masking after the right
        // shift removes the unused top byte, which keeps the key below 2^24.
        const __m128i key = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(word, low), 16), _mm_and_si128(word, middle)),
            _mm_and_si128(_mm_srli_epi32(word, 16), low));
        const __m128i bright = _mm_cmpgt_epi32(key, threshold);
        __m128i* target = reinterpret_cast<__m128i*>(row + c);
        // Each lane of bright is all ones or all zeros, so this keeps the old word where the pixel
        // is dark and the next line adds the new one where it is bright. All four words are stored
        // either way.
        const __m128i kept = _mm_andnot_si128(bright, _mm_loadu_si128(target));
        _mm_storeu_si128(target, _mm_or_si128(kept, _mm_and_si128(bright, _mm_and_si128(word, colour))));
    }
}
#else
void copyWordsRow(const uint32_t* source, uint32_t* row)
{
    for (int c = 0; c < PICTURE_WIDTH; ++c)
        row[c] = source[c] & COLOUR;
}

void copyBrightWordsRow(const uint32_t* source, uint32_t* row)
{
    for (int c = 0; c < PICTURE_WIDTH; ++c)
        if (aboveTrailKey(source[c]))
            row[c] = source[c] & COLOUR;
}
#endif

}  // namespace

void transferFrameToWords(const uint32_t* frame, uint32_t* words, ptrdiff_t stride, bool trailRecording)
{
    // With another width the last group of four would read and write past the row's end.
    static_assert(PICTURE_WIDTH % 4 == 0, "rows are copied four words at a time");
    for (int r = 0; r < PICTURE_HEIGHT; ++r) {
        if (trailRecording)
            copyBrightWordsRow(frame + r * PICTURE_WIDTH, words + r * stride);
        else
            copyWordsRow(frame + r * PICTURE_WIDTH, words + r * stride);
    }
}

std::span<const TransferPath> transferPaths() { return PATHS; }

const TransferPath& bestTransferPath()
{
    // Chosen on the first call and kept; the reference stays valid because PATHS lives as long as
    // the program.
    static const TransferPath& best = fastestAvailablePath();
    return best;
}

void transferFrame(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                   bool trailRecording)
{
    bestTransferPath().transfer(frame, displayPixels, rowBytes, trailRecording);
}

}  // namespace kelvane
