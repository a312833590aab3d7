// The frame transfer for AVX2 CPUs: 32 pixels in four loads, packed into three full 32-byte stores.
// AVX2 has no byte-masked store, so the trail rule blends the new bytes into the old ones under a
// byte mask; a pixel below the key is rewritten with the value it already held.
#if defined(__x86_64__)

#include "frame_transfer.h"

#include <array>
#include <immintrin.h>

#include "constants.h"

#define KELVANE_AVX2 __attribute__((target("avx2")))

namespace kelvane {

namespace {

constexpr int PIXELS_PER_GROUP = 32;
static_assert(PICTURE_WIDTH % PIXELS_PER_GROUP == 0);

// Held in registers for a whole row; the row's byte stores could alias anything in memory.
struct Tables {
    __m256i packLanes;  // each 128-bit lane: its four pixels' 12 bytes, then a zero dword
    __m256i key;        // each 0x00RRGGBB word to its key 0x00BBGGRR
    __m256i threshold;
    // After packLanes the 24 bytes of a vector sit in dwords 0, 1, 2, 4, 5, 6; these dword moves
    // join four such vectors into three outputs.
    __m256i first0, first1, second1, second2, third2, third3;
    // Puts the dwords of a twice-packed mask back in pixel order.
    __m256i pixelOrder;
    // Spread one mask byte per pixel over the pixel's three output bytes.
    __m256i expandFirst, expandSecond, expandThird;
};

// Output vector k (32 bytes) takes its mask from a vector whose lanes each hold the mask bytes of
// 16 pixels; with pixels 0-15 and 16-31 placed in the lanes the way the caller does, the lane
// index of a pixel is always its number modulo 16.
constexpr std::array<uint8_t, 32> expandIndices(int k)
{
    std::array<uint8_t, 32> indices{};
    for (int j = 0; j < 32; ++j)
        indices[j] = static_cast<uint8_t>((32 * k + j) / 3 % 16);
    return indices;
}

constexpr std::array<uint8_t, 32> EXPAND_FIRST = expandIndices(0);
constexpr std::array<uint8_t, 32> EXPAND_SECOND = expandIndices(1);
constexpr std::array<uint8_t, 32> EXPAND_THIRD = expandIndices(2);

KELVANE_AVX2 inline __m256i load(const void* source)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(source));
}

KELVANE_AVX2 inline Tables loadTables()
{
    return {_mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1),
            _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,
                             2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1),
            _mm256_set1_epi32(static_cast<int>(TRAIL_THRESHOLD)),
            _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0),
            _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1),
            _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0),
            _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 4),
            _mm256_setr_epi32(5, 6, 0, 0, 0, 0, 0, 0),
            _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6),
            _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7),
            load(EXPAND_FIRST.data()),
            load(EXPAND_SECOND.data()),
            load(EXPAND_THIRD.data())};
}

struct Packed {
    __m256i first, second, third;
};

// Four vectors already shuffled by packLanes, joined into the 96 bytes of their 32 pixels.
KELVANE_AVX2 inline Packed join(__m256i a, __m256i b, __m256i c, __m256i d, const Tables& t)
{
    return {_mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, t.first0),
                               _mm256_permutevar8x32_epi32(b, t.first1), 0b11000000),
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(b, t.second1),
                               _mm256_permutevar8x32_epi32(c, t.second2), 0b11110000),
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(c, t.third2),
                               _mm256_permutevar8x32_epi32(d, t.third3), 0b11111100)};
}

KELVANE_AVX2 inline void store(uint8_t* target, __m256i bytes)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), bytes);
}

// Rewrites the bytes under the mask and keeps the others.
KELVANE_AVX2 inline void blend(uint8_t* target, __m256i bytes, __m256i mask)
{
    store(target, _mm256_blendv_epi8(load(target), bytes, mask));
}

KELVANE_AVX2 inline Packed pack(__m256i a, __m256i b, __m256i c, __m256i d, const Tables& t)
{
    return join(_mm256_shuffle_epi8(a, t.packLanes), _mm256_shuffle_epi8(b, t.packLanes),
                _mm256_shuffle_epi8(c, t.packLanes), _mm256_shuffle_epi8(d, t.packLanes), t);
}

// All-ones in the dwords whose key passes. The keys are below 2^24, so the signed compare orders
// them as the unsigned rule does.
KELVANE_AVX2 inline __m256i brightPixels(__m256i words, const Tables& t)
{
    return _mm256_cmpgt_epi32(_mm256_shuffle_epi8(words, t.key), t.threshold);
}

// The byte mask of the 96 output bytes of 32 pixels. The dword masks are narrowed to one byte per
// pixel first, so that only three shuffles spread them over the output.
KELVANE_AVX2 inline Packed brightBytes(__m256i a, __m256i b, __m256i c, __m256i d, const Tables& t)
{
    const __m256i words = _mm256_packs_epi16(_mm256_packs_epi32(brightPixels(a, t), brightPixels(b, t)),
                                             _mm256_packs_epi32(brightPixels(c, t), brightPixels(d, t)));
    const __m256i pixels = _mm256_permutevar8x32_epi32(words, t.pixelOrder);
    return {_mm256_shuffle_epi8(_mm256_permute4x64_epi64(pixels, 0x44), t.expandFirst),
            _mm256_shuffle_epi8(pixels, t.expandSecond),
            _mm256_shuffle_epi8(_mm256_permute4x64_epi64(pixels, 0xEE), t.expandThird)};
}

KELVANE_AVX2 void copyRow(const uint32_t* source, uint8_t* row)
{
    const Tables t = loadTables();
    for (int c = 0; c < PICTURE_WIDTH; c += PIXELS_PER_GROUP) {
        const Packed out = pack(load(source + c), load(source + c + 8), load(source + c + 16),
                                load(source + c + 24), t);
        store(row + 3 * c, out.first);
        store(row + 3 * c + 32, out.second);
        store(row + 3 * c + 64, out.third);
    }
}

KELVANE_AVX2 void copyBrightPixels(const uint32_t* source, uint8_t* row)
{
    const Tables t = loadTables();
    for (int c = 0; c < PICTURE_WIDTH; c += PIXELS_PER_GROUP) {
        const __m256i a = load(source + c);
        const __m256i b = load(source + c + 8);
        const __m256i c2 = load(source + c + 16);
        const __m256i d = load(source + c + 24);
        const Packed out = pack(a, b, c2, d, t);
        const Packed mask = brightBytes(a, b, c2, d, t);
        blend(row + 3 * c, out.first, mask.first);
        blend(row + 3 * c + 32, out.second, mask.second);
        blend(row + 3 * c + 64, out.third, mask.third);
    }
}

}  // namespace

KELVANE_AVX2 void transferFrameAvx2(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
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

}  // namespace kelvane

#endif
