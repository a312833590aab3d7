// The frame transfer for CPUs with AVX-512 byte permutes (VBMI): 64 pixels in four loads, packed by
// two-source byte permutes into three full 64-byte stores. The trail rule becomes the stores' byte
// masks, so a pixel below the key is never written and nothing branches on pixel values.
#if defined(__x86_64__)

#include "frame_transfer.h"

#include <array>
#include <immintrin.h>

#include "constants.h"

#define KELVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace kelvane {

namespace {

constexpr int PIXELS_PER_VECTOR = 16;
constexpr int PIXELS_PER_GROUP = 64;
constexpr uint64_t PACKED_VECTOR_BYTES = (uint64_t{1} << (3 * PIXELS_PER_VECTOR)) - 1;
static_assert(PICTURE_WIDTH % PIXELS_PER_VECTOR == 0);

// Byte j of packed output vector k, taken from input vectors k (indices 0-63) and k + 1 (64-127).
constexpr std::array<uint8_t, 64> packIndices(int k)
{
    std::array<uint8_t, 64> indices{};
    for (int j = 0; j < 64; ++j) {
        const int outputByte = 64 * k + j;
        const int pixel = outputByte / 3;
        const int vector = pixel / PIXELS_PER_VECTOR;
        const int byte = 4 * (pixel % PIXELS_PER_VECTOR) + outputByte % 3;
        indices[j] = static_cast<uint8_t>(64 * (vector - k) + byte);
    }
    return indices;
}

// Turns each 0x00RRGGBB word into its key 0x00BBGGRR, within each dword.
constexpr std::array<uint8_t, 64> keyIndices()
{
    std::array<uint8_t, 64> indices{};
    for (int j = 0; j < 64; j += 4) {
        const int laneByte = j % 16;
        indices[j] = static_cast<uint8_t>(laneByte + 2);
        indices[j + 1] = static_cast<uint8_t>(laneByte + 1);
        indices[j + 2] = static_cast<uint8_t>(laneByte);
        indices[j + 3] = 0x80;
    }
    return indices;
}

constexpr std::array<uint8_t, 64> PACK_0 = packIndices(0);
constexpr std::array<uint8_t, 64> PACK_1 = packIndices(1);
constexpr std::array<uint8_t, 64> PACK_2 = packIndices(2);
constexpr std::array<uint8_t, 64> KEY = keyIndices();

// Held in registers for a whole row; the row's byte stores could alias anything in memory.
struct Tables {
    __m512i pack0, pack1, pack2;
    __m512i key;
    __m512i threshold;
    __m512i ones;
};

KELVANE_AVX512 inline Tables loadTables()
{
    return {_mm512_loadu_si512(PACK_0.data()), _mm512_loadu_si512(PACK_1.data()),
            _mm512_loadu_si512(PACK_2.data()), _mm512_loadu_si512(KEY.data()),
            _mm512_set1_epi32(static_cast<int>(TRAIL_THRESHOLD)), _mm512_set1_epi32(-1)};
}

// All-ones bytes in the pixels that pass the trail key, in the input's layout.
KELVANE_AVX512 inline __m512i brightPixels(__m512i words, const Tables& t)
{
    const __m512i keys = _mm512_shuffle_epi8(words, t.key);
    return _mm512_maskz_mov_epi32(_mm512_cmpgt_epu32_mask(keys, t.threshold), t.ones);
}

// The 48 bytes of one vector's 16 pixels, zeros above them.
KELVANE_AVX512 inline __m512i packVector(__m512i in, const Tables& t)
{
    return _mm512_maskz_permutexvar_epi8(PACKED_VECTOR_BYTES, t.pack0, in);
}

KELVANE_AVX512 inline __m512i load(const uint32_t* source) { return _mm512_loadu_si512(source); }

KELVANE_AVX512 void copyRow(const uint32_t* source, uint8_t* row)
{
    const Tables t = loadTables();
    int c = 0;
    for (; c + PIXELS_PER_GROUP <= PICTURE_WIDTH; c += PIXELS_PER_GROUP) {
        const __m512i in0 = load(source + c);
        const __m512i in1 = load(source + c + 16);
        const __m512i in2 = load(source + c + 32);
        const __m512i in3 = load(source + c + 48);
        uint8_t* out = row + 3 * c;
        _mm512_storeu_si512(out, _mm512_permutex2var_epi8(in0, t.pack0, in1));
        _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi8(in1, t.pack1, in2));
        _mm512_storeu_si512(out + 128, _mm512_permutex2var_epi8(in2, t.pack2, in3));
    }
    for (; c < PICTURE_WIDTH; c += PIXELS_PER_VECTOR)
        _mm512_mask_storeu_epi8(row + 3 * c, PACKED_VECTOR_BYTES, packVector(load(source + c), t));
}

KELVANE_AVX512 inline __mmask64 packedMask(__m512i a, __m512i pack, __m512i b)
{
    return _mm512_movepi8_mask(_mm512_permutex2var_epi8(a, pack, b));
}

KELVANE_AVX512 void copyBrightPixels(const uint32_t* source, uint8_t* row)
{
    const Tables t = loadTables();
    int c = 0;
    for (; c + PIXELS_PER_GROUP <= PICTURE_WIDTH; c += PIXELS_PER_GROUP) {
        const __m512i in0 = load(source + c);
        const __m512i in1 = load(source + c + 16);
        const __m512i in2 = load(source + c + 32);
        const __m512i in3 = load(source + c + 48);
        const __m512i bright0 = brightPixels(in0, t);
        const __m512i bright1 = brightPixels(in1, t);
        const __m512i bright2 = brightPixels(in2, t);
        const __m512i bright3 = brightPixels(in3, t);
        uint8_t* out = row + 3 * c;
        _mm512_mask_storeu_epi8(out, packedMask(bright0, t.pack0, bright1),
                                _mm512_permutex2var_epi8(in0, t.pack0, in1));
        _mm512_mask_storeu_epi8(out + 64, packedMask(bright1, t.pack1, bright2),
                                _mm512_permutex2var_epi8(in1, t.pack1, in2));
        _mm512_mask_storeu_epi8(out + 128, packedMask(bright2, t.pack2, bright3),
                                _mm512_permutex2var_epi8(in2, t.pack2, in3));
    }
    for (; c < PICTURE_WIDTH; c += PIXELS_PER_VECTOR) {
        const __m512i in = load(source + c);
        _mm512_mask_storeu_epi8(row + 3 * c, _mm512_movepi8_mask(packVector(brightPixels(in, t), t)),
                                packVector(in, t));
    }
}

}  // namespace

KELVANE_AVX512 void transferFrameAvx512(const uint32_t* frame, uint8_t* displayPixels,
                                        ptrdiff_t rowBytes, bool trailRecording)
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
