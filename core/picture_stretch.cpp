#include "picture_stretch.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#define KELVANE_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#endif

namespace kelvane {

namespace {

// The curve is linear over about this many levels above the background and logarithmic beyond: one
// grey level, the finest step a camera gives, so that the faintest stars are lifted the most.
constexpr double CURVE_SOFTNESS_LEVELS = 1.0;
// Every fourth pixel of every fourth row: 30,000 samples of an 800 x 600 frame, enough for the
// background's median, and a bright star's saturated core is wider than the gaps.
constexpr int SAMPLE_STEP = 4;

using Histogram = std::array<int, 256>;

int medianOf(const Histogram& histogram, int samples)
{
    int seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += histogram[level];
        if (2 * seen >= samples)
            return level;
    }
    return 255;
}

int channel(uint32_t word, int shift) { return int(word >> shift) & 0xFF; }

}  // namespace

StretchLevels measureStretchLevels(const uint32_t* frame, int width, int height)
{
    static constexpr int SHIFTS[3] = {16, 8, 0};
    Histogram histograms[3] = {};
    int brightest[3] = {};
    int samples = 0;
    for (int y = 0; y < height; y += SAMPLE_STEP) {
        const uint32_t* row = frame + size_t(y) * width;
        for (int x = 0; x < width; x += SAMPLE_STEP) {
            for (int c = 0; c < 3; ++c) {
                const int level = channel(row[x], SHIFTS[c]);
                ++histograms[c][level];
                brightest[c] = std::max(brightest[c], level);
            }
            ++samples;
        }
    }
    StretchLevels levels;
    levels.backgroundWord = 0;
    int reach = 0;
    for (int c = 0; c < 3; ++c) {
        const int background = medianOf(histograms[c], samples);
        levels.backgroundWord |= uint32_t(background) << SHIFTS[c];
        reach = std::max(reach, brightest[c] - background);
    }
    levels.whiteAboveBackground = std::max(reach, MIN_WHITE_ABOVE_BACKGROUND);
    return levels;
}

LevelTable stretchTable(int whiteAboveBackground)
{
    const int white = std::clamp(whiteAboveBackground, 1, 255);
    const double top = std::asinh(white / CURVE_SOFTNESS_LEVELS);
    LevelTable table{};
    for (int above = 0; above < 256; ++above) {
        const double share = std::asinh(std::min(above, white) / CURVE_SOFTNESS_LEVELS) / top;
        table[above] = uint8_t(std::lround(255 * share));
    }
    return table;
}

void applyLevelTableScalar(const uint32_t* in, uint32_t* out, size_t count, uint32_t backgroundWord,
                           const LevelTable& table)
{
    // Each channel's level straight to its output bits, background taken off: three loads a word.
    std::array<uint32_t, 256> red, green, blue;
    const int redBackground = channel(backgroundWord, 16), greenBackground = channel(backgroundWord, 8),
              blueBackground = channel(backgroundWord, 0);
    for (int level = 0; level < 256; ++level) {
        red[level] = uint32_t(table[std::max(level - redBackground, 0)]) << 16;
        green[level] = uint32_t(table[std::max(level - greenBackground, 0)]) << 8;
        blue[level] = table[std::max(level - blueBackground, 0)];
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t word = in[i];
        out[i] = red[(word >> 16) & 0xFF] | green[(word >> 8) & 0xFF] | blue[word & 0xFF];
    }
}

#if defined(__x86_64__)
namespace {

// 16 words at a time: the background is taken off each byte with saturation, and the table's 256
// entries are looked up as two 128-entry halves, chosen by each index's top bit.
KELVANE_AVX512_VBMI void applyLevelTableVbmi(const uint32_t* in, uint32_t* out, size_t count,
                                             uint32_t backgroundWord, const LevelTable& table)
{
    const __m512i lowFirst = _mm512_loadu_si512(table.data());
    const __m512i lowSecond = _mm512_loadu_si512(table.data() + 64);
    const __m512i highFirst = _mm512_loadu_si512(table.data() + 128);
    const __m512i highSecond = _mm512_loadu_si512(table.data() + 192);
    const __m512i background = _mm512_set1_epi32(int(backgroundWord & 0x00FFFFFF));
    const __m512i colourBytes = _mm512_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i above = _mm512_subs_epu8(_mm512_loadu_si512(in + i), background);
        const __m512i low = _mm512_permutex2var_epi8(lowFirst, above, lowSecond);
        const __m512i high = _mm512_permutex2var_epi8(highFirst, above, highSecond);
        const __m512i mapped = _mm512_mask_blend_epi8(_mm512_movepi8_mask(above), low, high);
        _mm512_storeu_si512(out + i, _mm512_and_si512(mapped, colourBytes));
    }
    applyLevelTableScalar(in + i, out + i, count - i, backgroundWord, table);
}

bool hasVbmi()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

}  // namespace
#endif

void applyLevelTable(const uint32_t* in, uint32_t* out, size_t count, uint32_t backgroundWord,
                     const LevelTable& table)
{
#if defined(__x86_64__)
    static const bool vbmi = hasVbmi();
    if (vbmi) {
        applyLevelTableVbmi(in, out, count, backgroundWord, table);
        return;
    }
#endif
    applyLevelTableScalar(in, out, count, backgroundWord, table);
}

void PictureStretch::stretch(const uint32_t* frame, int width, int height, uint32_t* out)
{
    if (framesSinceMeasure_ >= FRAMES_PER_MEASURE) {
        levels_ = measureStretchLevels(frame, width, height);
        table_ = stretchTable(levels_.whiteAboveBackground);
        framesSinceMeasure_ = 0;
    }
    ++framesSinceMeasure_;
    applyLevelTable(frame, out, size_t(width) * height, levels_.backgroundWord, table_);
}

}  // namespace kelvane
