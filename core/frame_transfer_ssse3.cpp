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

struct Tables {
    __m128i pack[6];
    __m128i key;
    __m128i threshold;
};

KELVANE_SSSE3 Tables loadTables()
{
    Tables t;
    for (int i = 0; i < 6; ++i)
        t.pack[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(PACK[i].data()));
    t.key = _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    t.threshold = _mm_set1_epi32(static_cast<int>(TRAIL_THRESHOLD));
    return t;
}

KELVANE_SSSE3 inline void pack(const __m128i* in, __m128i* out, const Tables& t)
{
    for (int k = 0; k < 3; ++k)
        out[k] = _mm_or_si128(_mm_shuffle_epi8(in[k], t.pack[2 * k]),
                              _mm_shuffle_epi8(in[k + 1], t.pack[2 * k + 1]));
}

KELVANE_SSSE3 inline void load(const uint32_t* source, __m128i* in)
{
    for (int v = 0; v < 4; ++v)
        in[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + PIXELS_PER_VECTOR * v));
}

KELVANE_SSSE3 void copyRow(const uint32_t* source, uint8_t* row, const Tables& t)
{
    for (int c = 0; c < PICTURE_WIDTH; c += PIXELS_PER_GROUP) {
        __m128i in[4];
        __m128i out[3];
        load(source + c, in);
        pack(in, out, t);
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * c + 16 * k), out[k]);
    }
}

// The keys are below 2^24, so the signed compare orders them as the unsigned rule does.
KELVANE_SSSE3 void copyBrightPixels(const uint32_t* source, uint8_t* row, const Tables& t)
{
    for (int c = 0; c < PICTURE_WIDTH; c += PIXELS_PER_GROUP) {
        __m128i in[4];
        __m128i bright[4];
        __m128i out[3];
        __m128i brightBytes[3];
        load(source + c, in);
        for (int v = 0; v < 4; ++v)
            bright[v] = _mm_cmpgt_epi32(_mm_shuffle_epi8(in[v], t.key), t.threshold);
        pack(in, out, t);
        pack(bright, brightBytes, t);
        for (int k = 0; k < 3; ++k) {
            auto* target = reinterpret_cast<__m128i*>(row + 3 * c + 16 * k);
            const __m128i old = _mm_loadu_si128(target);
            const __m128i changed = _mm_and_si128(_mm_xor_si128(old, out[k]), brightBytes[k]);
            _mm_storeu_si128(target, _mm_xor_si128(old, changed));
        }
    }
}

}  // namespace

KELVANE_SSSE3 void transferFrameSsse3(const uint32_t* frame, uint8_t* displayPixels, ptrdiff_t rowBytes,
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
