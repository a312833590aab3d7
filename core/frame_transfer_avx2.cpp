// The frame transfer for AVX2 CPUs: 32 pixels in four loads, packed into three full 32-byte stores.
// AVX2 has no byte-masked store, so the trail rule blends the new bytes into the old ones under a
// byte mask; a pixel below the key is rewritten with the value it already held.
#if defined(__x86_64__)

#include "frame_transfer.h"

#include <immintrin.h>

#include "constants.h"

#define KELVANE_AVX2 __attribute__((target("avx2")))

namespace kelvane {

namespace {

constexpr int PIXELS_PER_VECTOR = 8;
constexpr int PIXELS_PER_GROUP = 32;
static_assert(PICTURE_WIDTH % PIXELS_PER_GROUP == 0);

struct Tables {
    __m256i packLanes;       // each 128-bit lane: its four pixels' 12 bytes, then a zero dword
    __m256i key;             // each 0x00RRGGBB word to its key 0x00BBGGRR
    __m256i threshold;
    __m256i gather[6];       // dword moves that join the packed lanes into three output vectors
};

KELVANE_AVX2 Tables loadTables()
{
    const __m256i packLanes = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                               0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i key = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,
                                         2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    // After packLanes the 24 bytes of a vector sit in dwords 0, 1, 2, 4, 5, 6.
    return {packLanes,
            key,
            _mm256_set1_epi32(static_cast<int>(TRAIL_THRESHOLD)),
            {_mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0), _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1),
             _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0), _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 4),
             _mm256_setr_epi32(5, 6, 0, 0, 0, 0, 0, 0), _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6)}};
}

// Lanes already shuffled by packLanes, joined into the 96 bytes of 32 pixels.
KELVANE_AVX2 inline void joinLanes(const __m256i* lanes, __m256i* out, const Tables& t)
{
    out[0] = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lanes[0], t.gather[0]),
                                _mm256_permutevar8x32_epi32(lanes[1], t.gather[1]), 0b11000000);
    out[1] = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lanes[1], t.gather[2]),
                                _mm256_permutevar8x32_epi32(lanes[2], t.gather[3]), 0b11110000);
    out[2] = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lanes[2], t.gather[4]),
                                _mm256_permutevar8x32_epi32(lanes[3], t.gather[5]), 0b11111100);
}

KELVANE_AVX2 inline void packGroup(const uint32_t* source, __m256i* out, const Tables& t)
{
    __m256i lanes[4];
    for (int v = 0; v < 4; ++v) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + PIXELS_PER_VECTOR * v));
        lanes[v] = _mm256_shuffle_epi8(in, t.packLanes);
    }
    joinLanes(lanes, out, t);
}

// All-ones in the output bytes of the pixels that pass the trail key.
KELVANE_AVX2 inline void packBrightMask(const uint32_t* source, __m256i* out, const Tables& t)
{
    __m256i lanes[4];
    for (int v = 0; v < 4; ++v) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + PIXELS_PER_VECTOR * v));
        const __m256i bright = _mm256_cmpgt_epi32(_mm256_shuffle_epi8(in, t.key), t.threshold);
        lanes[v] = _mm256_shuffle_epi8(bright, t.packLanes);
    }
    joinLanes(lanes, out, t);
}

KELVANE_AVX2 void copyRow(const uint32_t* source, uint8_t* row, const Tables& t)
{
    for (int c = 0; c < PICTURE_WIDTH; c += PIXELS_PER_GROUP) {
        __m256i out[3];
        packGroup(source + c, out, t);
        for (int k = 0; k < 3; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 3 * c + 32 * k), out[k]);
    }
}

// The keys are below 2^24, so the signed compare orders them as the unsigned rule does.
KELVANE_AVX2 void copyBrightPixels(const uint32_t* source, uint8_t* row, const Tables& t)
{
    for (int c = 0; c < PICTURE_WIDTH; c += PIXELS_PER_GROUP) {
        __m256i out[3];
        __m256i bright[3];
        packGroup(source + c, out, t);
        packBrightMask(source + c, bright, t);
        for (int k = 0; k < 3; ++k) {
            auto* target = reinterpret_cast<__m256i*>(row + 3 * c + 32 * k);
            _mm256_storeu_si256(target, _mm256_blendv_epi8(_mm256_loadu_si256(target), out[k], bright[k]));
        }
    }
}

}  // namespace

KELVANE_AVX2 void transferFrameAvx2(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
                                    bool trailRecording)
{
    const Tables tables = loadTables();
    for (int r = 0; r < PICTURE_HEIGHT; ++r) {
        const uint32_t* source = frame + r * PICTURE_WIDTH;
        uint8_t* row = displayPixels + (PICTURE_HEIGHT - 1 - r) * rowBytes;
        if (trailRecording)
            copyBrightPixels(source, row, tables);
        else
            copyRow(source, row, tables);
    }
}

}  // namespace kelvane

#endif
