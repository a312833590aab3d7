// The frame transfer for CPUs with SSSE3 but no AVX2: 16 pixels in four loads, each output vector
// the union of two byte shuffles. Without a byte-masked store the trail rule blends the new bytes
// into the old ones; a pixel below the key is rewritten with the value it already held.
#if defined(__x86_64__)

#include "frame_transfer.h"

#include <array>
#include <immintrin.h>

#include "constants.h"

#define KELVANE_SSSE3 __attribute__((target("ssse3")))

namespace kelvane {

namespace {

constexpr int PIXELS_PER_VECTOR = 4;
constexpr int PIXELS_PER_GROUP = 16;
static_assert(PICTURE_WIDTH % PIXELS_PER_GROUP == 0);

// The bytes of output vector k that come from input vector v, the others zero.
constexpr std::array<uint8_t, 16> packIndices(int k, int v)
{
    std::array<uint8_t, 16> indices{};
    for (int j = 0; j < 16; ++j) {
        const int outputByte = 16 * k + j;
        const int pixel = outputByte / 3;
        const bool fromV = pixel / PIXELS_PER_VECTOR == v;
        indices[j] = fromV ? static_cast<uint8_t>(4 * (pixel % PIXELS_PER_VECTOR) + outputByte % 3) : 0x80;
    }
    return indices;
}

// Output vector k takes its bytes from input vectors k and k + 1.
constexpr std::array<std::array<uint8_t, 16>, 6> PACK = {
    packIndices(0, 0), packIndices(0, 1), packIndices(1, 1),
    packIndices(1, 2), packIndices(2, 2), packIndices(2, 3)};

// Held in registers for a whole row; the row's byte stores could alias anything in memory.
struct Tables {
    __m128i first0, first1, second1, second2, third2, third3;
    __m128i key;
    __m128i threshold;
};

KELVANE_SSSE3 inline __m128i load(const void* source)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(source));
}

KELVANE_SSSE3 inline void store(uint8_t* target, __m128i bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), bytes);
}

KELVANE_SSSE3 inline Tables loadTables()
{
    return {load(PACK[0].data()), load(PACK[1].data()), load(PACK[2].data()),
            load(PACK[3].data()), load(PACK[4].data()), load(PACK[5].data()),
            _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1),
            _mm_set1_epi32(static_cast<int>(TRAIL_THRESHOLD))};
}

struct Packed {
    __m128i first, second, third;
};

KELVANE_SSSE3 inline Packed pack(__m128i a, __m128i b, __m128i c, __m128i d, const Tables& t)
{
    return {_mm_or_si128(_mm_shuffle_epi8(a, t.first0), _mm_shuffle_epi8(b, t.first1)),
            _mm_or_si128(_mm_shuffle_epi8(b, t.second1), _mm_shuffle_epi8(c, t.second2)),
            _mm_or_si128(_mm_shuffle_epi8(c, t.third2), _mm_shuffle_epi8(d, t.third3))};
}

// All-ones in the dwords whose key passes. The keys are below 2^24, so the signed compare orders
// them as the unsigned rule does.
KELVANE_SSSE3 inline __m128i brightPixels(__m128i words, const Tables& t)
{
    return _mm_cmpgt_epi32(_mm_shuffle_epi8(words, t.key), t.threshold);
}

// Rewrites the bytes under the mask and keeps the others.
KELVANE_SSSE3 inline void blend(uint8_t* target, __m128i bytes, __m128i mask)
{
    const __m128i old = load(target);
    store(target, _mm_xor_si128(old, _mm_and_si128(_mm_xor_si128(old, bytes), mask)));
}

KELVANE_SSSE3 void copyRow(const uint32_t* source, uint8_t* row)
{
    const Tables t = loadTables();
    for (int c = 0; c < PICTURE_WIDTH; c += PIXELS_PER_GROUP) {
        const Packed out = pack(load(source + c), load(source + c + 4), load(source + c + 8),
                                load(source + c + 12), t);
        store(row + 3 * c, out.first);
        store(row + 3 * c + 16, out.second);
        store(row + 3 * c + 32, out.third);
    }
}

KELVANE_SSSE3 void copyBrightPixels(const uint32_t* source, uint8_t* row)
{
    const Tables t = loadTables();
    for (int c = 0; c < PICTURE_WIDTH; c += PIXELS_PER_GROUP) {
        const __m128i a = load(source + c);
        const __m128i b = load(source + c + 4);
        const __m128i c2 = load(source + c + 8);
        const __m128i d = load(source + c + 12);
        const Packed out = pack(a, b, c2, d, t);
        const Packed mask = pack(brightPixels(a, t), brightPixels(b, t), brightPixels(c2, t),
                                 brightPixels(d, t), t);
        blend(row + 3 * c, out.first, mask.first);
        blend(row + 3 * c + 16, out.second, mask.second);
        blend(row + 3 * c + 32, out.third, mask.third);
    }
}

}  // namespace

KELVANE_SSSE3 void transferFrameSsse3(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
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
