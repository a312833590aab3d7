/*
 * Composes a picture in memory from 32-bit pixels: it copies in a bottom-up BGR image, blends
 * turned or stretched images over it and can recolour the result for the night. For a quad,
 * mappingOf() finds the texel under any screen point, spanOf() narrows each row to the pixels
 * worth testing, and a span function takes the nearest texel and mixes it in by its alpha.
 * PlacedImage stores the sampled texels as runs, so that a quad that has not moved only needs
 * blending. The AVX2 routines are chosen at run time and follow the same arithmetic as the scalar
 * ones.
 */
#include "picture_compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Lets single functions use AVX2 while the rest of the file is built for the base processor, so
// they may be called only after hasAvx2() has said yes.
#define KELVANE_AVX2 __attribute__((target("avx2")))
#endif

namespace kelvane {
namespace {

// Texel coordinates (in texels, from the image's top-left corner) as linear functions of a point
// on the screen: s = sx * x + sy * y + s0, t likewise.
struct QuadMapping {
    double sx, sy, s0;
    double tx, ty, t0;
};

bool mappingOf(const Quad& q, int imageWidth, int imageHeight, QuadMapping& m)
{
    // The quad is a turned, stretched rectangle: its top edge U and left edge V span it.
    const double ux = double(q.x[1]) - q.x[0], uy = double(q.y[1]) - q.y[0];
    const double vx = double(q.x[3]) - q.x[0], vy = double(q.y[3]) - q.y[0];
    // The signed area spanned by the two edges. Near zero the quad has collapsed to a line or a
    // point and the mapping has no inverse.
    const double det = ux * vy - uy * vx;
    if (!std::isfinite(det) || std::abs(det) < 1e-9)
        return false;
    // The inverse of the edge matrix, scaled to texels. A 200 x 100 image on a quad 100 wide and
    // 50 high at (10, 20) has det 5000, sx 2, s0 -20, ty 2 and t0 -40, so x = 10.5 falls on s = 1.
    m.sx = vy / det * imageWidth;
    m.sy = -vx / det * imageWidth;
    m.s0 = -(m.sx * q.x[0] + m.sy * q.y[0]);
    m.tx = -uy / det * imageHeight;
    m.ty = ux / det * imageHeight;
    m.t0 = -(m.tx * q.x[0] + m.ty * q.y[0]);
    return true;
}

// An interval whose low exceeds its high is empty.
struct Interval {
    double low, high;
};

// Where slope * x + offset lies in [0, length).
Interval within(double slope, double offset, double length)
{
    constexpr double everywhere = 1e9;
    // Along this row the coordinate hardly changes, so either the whole row qualifies or none of
    // it; dividing by such a slope would be meaningless.
    if (std::abs(slope) < 1e-12)
        return offset >= 0 && offset < length ? Interval{-everywhere, everywhere} : Interval{1, 0};
    const double a = -offset / slope;
    const double b = (length - offset) / slope;
    // A negative slope, as in a mirrored or turned image, swaps the two ends.
    return {std::min(a, b), std::max(a, b)};
}

// One row's pixels to visit: a pixel or two beyond the exact span on either side, so that the
// per-pixel test alone decides every pixel near an edge, the same way in every row.
struct RowSpan {
    int begin, end;
    float s, t;          // texel coordinates of pixel `begin`'s centre
    float sStep, tStep;  // per pixel to the right
};

bool spanOf(const QuadMapping& m, int row, int width, int imageWidth, int imageHeight, RowSpan& span)
{
    const double y = row + 0.5;
    const Interval s = within(m.sx, m.sy * y + m.s0, imageWidth);
    const Interval t = within(m.tx, m.ty * y + m.t0, imageHeight);
    // Clamping before the conversion to int keeps far-off or unbounded ends within int's range,
    // yet leaves them outside the picture.
    const double low = std::clamp(std::max(s.low, t.low), -2.0, width + 2.0);
    const double high = std::clamp(std::min(s.high, t.high), -2.0, width + 2.0);
    if (low > high)
        return false;
    // An exact span of 10 to 20 covers pixels 10 to 19; this visits 8 to 21 and leaves the extra
    // ones to the per-pixel test.
    span.begin = std::max(0, int(std::floor(low - 0.5)) - 1);
    span.end = std::min(width, int(std::ceil(high - 0.5)) + 2);
    // Catches quads wholly beside the picture: on the left both ends clamp to -2, which gives
    // begin 0 and end 0.
    if (span.begin >= span.end)
        return false;
    const double x = span.begin + 0.5;
    span.s = float(m.sx * x + m.sy * y + m.s0);
    span.t = float(m.tx * x + m.ty * y + m.t0);
    span.sStep = float(m.sx);
    span.tStep = float(m.tx);
    return true;
}

// The top byte of the result is zero, since only the three colour channels are mixed; blendEight()
// clears it to match.
uint32_t blendedPixel(uint32_t texel, uint32_t under)
{
    const unsigned alpha = texel >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= uint32_t(blendedChannel((texel >> shift) & 0xFF, (under >> shift) & 0xFF, alpha)) << shift;
    return out;
}

void blendSpanScalar(uint32_t* row, const RowSpan& span, const TexelImage& image)
{
    const float width = float(image.width);
    const float height = float(image.height);
    for (int i = 0; i < span.end - span.begin; ++i) {
        // Computed afresh from i rather than by adding up steps, so rounding errors do not build
        // up and the AVX2 lanes and place() reach the same coordinates.
        const float s = span.s + float(i) * span.sStep;
        const float t = span.t + float(i) * span.tStep;
        // The negated form also skips NaN. Past this test both coordinates are non-negative, so
        // the cast to int rounds down to a texel inside the image.
        if (!(s >= 0 && s < width && t >= 0 && t < height))
            continue;
        const uint32_t texel = image.texels[size_t(int(t)) * image.width + size_t(int(s))];
        row[span.begin + i] = blendedPixel(texel, row[span.begin + i]);
    }
}

void copyDisplayRowScalar(const uint8_t* bgr, int from, int width, uint32_t* out)
{
    for (int x = from; x < width; ++x)
        out[x] = uint32_t(bgr[3 * x]) | uint32_t(bgr[3 * x + 1]) << 8 | uint32_t(bgr[3 * x + 2]) << 16;
}

#if defined(__x86_64__)

bool hasAvx2()
{
    // The processor is asked once, on the first call; later calls read the stored answer.
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

// Four pixels' channels in 16-bit lanes: each channel's weighted sum fits (at most 65,152).
KELVANE_AVX2 inline __m256i blendChannels(__m256i source, __m256i destination)
{
    // Copies the fourth 16-bit lane of each pixel, its alpha, over all four of that pixel's lanes.
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(source, 0xFF), 0xFF);
    const __m256i weighted = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(source, alpha),
                         _mm256_mullo_epi16(destination, _mm256_sub_epi16(_mm256_set1_epi16(255), alpha))),
        _mm256_set1_epi16(127));
    // Divides by 255 without a division: times 0x8081, then down 23 bits in all. Source 200 at
    // alpha 128 over 100 sums to 38427 with the rounding 127, and gives 150.
    return _mm256_srli_epi16(_mm256_mulhi_epu16(weighted, _mm256_set1_epi16(short(0x8081))), 7);
}

KELVANE_AVX2 inline __m256i blendEight(__m256i texels, __m256i under)
{
    const __m256i zero = _mm256_setzero_si256();
    // Unpacking and packing both work within 128-bit halves, so the pixels come back in their
    // original order.
    const __m256i low = blendChannels(_mm256_unpacklo_epi8(texels, zero), _mm256_unpacklo_epi8(under, zero));
    const __m256i high = blendChannels(_mm256_unpackhi_epi8(texels, zero), _mm256_unpackhi_epi8(under, zero));
    return _mm256_and_si256(_mm256_packus_epi16(low, high), _mm256_set1_epi32(0x00FFFFFF));
}

KELVANE_AVX2 void blendSpanAvx2(uint32_t* row, const RowSpan& span, const TexelImage& image)
{
    const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneNumbers = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 width = _mm256_set1_ps(float(image.width));
    const __m256 height = _mm256_set1_ps(float(image.height));
    const __m256i texelsPerRow = _mm256_set1_epi32(image.width);
    const __m256 s0 = _mm256_set1_ps(span.s), t0 = _mm256_set1_ps(span.t);
    const __m256 sStep = _mm256_set1_ps(span.sStep), tStep = _mm256_set1_ps(span.tStep);
    const int count = span.end - span.begin;
    const __m256i counts = _mm256_set1_epi32(count);
    const int* texels = reinterpret_cast<const int*>(image.texels.data());
    uint32_t* out = row + span.begin;
    // The last step may reach past the span; inRow switches those lanes off. With count 20 and i =
    // 16, only lanes 0 to 3 are on.
    for (int i = 0; i < count; i += 8) {
        const __m256 offsets = _mm256_add_ps(_mm256_set1_ps(float(i)), lanes);
        const __m256 s = _mm256_add_ps(s0, _mm256_mul_ps(offsets, sStep));
        const __m256 t = _mm256_add_ps(t0, _mm256_mul_ps(offsets, tStep));
        const __m256 inside = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(s, zero, _CMP_GE_OQ), _mm256_cmp_ps(s, width, _CMP_LT_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(t, zero, _CMP_GE_OQ), _mm256_cmp_ps(t, height, _CMP_LT_OQ)));
        const __m256i inRow = _mm256_cmpgt_epi32(counts, _mm256_add_epi32(_mm256_set1_epi32(i), laneNumbers));
        const __m256i covered = _mm256_and_si256(_mm256_castps_si256(inside), inRow);
        // Coordinates outside the image could give any index, so those lanes are zeroed here and
        // the gather's mask keeps them from being read.
        const __m256i index = _mm256_and_si256(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(t), texelsPerRow), _mm256_cvttps_epi32(s)),
            covered);
        // Lanes not covered sample a transparent texel, which leaves the picture as it is.
        const __m256i sampled = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), texels, index, covered, 4);
        int* target = reinterpret_cast<int*>(out + i);
        // The masked load and store leave memory beyond the span untouched, which matters at the
        // end of the last row.
        const __m256i under = _mm256_maskload_epi32(target, inRow);
        _mm256_maskstore_epi32(target, inRow, blendEight(sampled, under));
    }
}

// Eight pixels from 24 bytes; the two 16-byte loads read four bytes past them, which the caller
// leaves room for.
KELVANE_AVX2 void copyDisplayRowAvx2(const uint8_t* bgr, int width, uint32_t* out)
{
    // The byte shuffle works within each 128-bit half, so the indices start again at 0 for the
    // upper half, which holds the bytes from p + 12. A -1 writes the zero top byte.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                            5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int x = 0;
    // The second load ends 28 bytes after p, which is more than nine pixels, so ten must remain.
    // At width 18 the loop runs for x = 0 and 8 and leaves two pixels to the scalar copy.
    for (; x + 10 <= width; x += 8) {
        const uint8_t* p = bgr + 3 * x;
        const __m256i bytes =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_shuffle_epi8(bytes, spread));
    }
    copyDisplayRowScalar(bgr, x, width, out);
}

// Eight pixels of a run at a time; the last group of a run is masked.
KELVANE_AVX2 void blendRunAvx2(uint32_t* out, const uint32_t* texels, int length)
{
    const __m256i laneNumbers = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        __m256i* target = reinterpret_cast<__m256i*>(out + i);
        const __m256i sampled = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i));
        _mm256_storeu_si256(target, blendEight(sampled, _mm256_loadu_si256(target)));
    }
    // A run of 11 is one full group and three masked lanes. Without the mask the load could pass
    // the end of the texels and the store would alter pixels outside the run.
    if (i < length) {
        const __m256i inRun = _mm256_cmpgt_epi32(_mm256_set1_epi32(length - i), laneNumbers);
        int* target = reinterpret_cast<int*>(out + i);
        const __m256i sampled = _mm256_maskload_epi32(reinterpret_cast<const int*>(texels + i), inRun);
        _mm256_maskstore_epi32(target, inRun, blendEight(sampled, _mm256_maskload_epi32(target, inRun)));
    }
}

#endif

void blendRunScalar(uint32_t* out, const uint32_t* texels, int length)
{
    for (int i = 0; i < length; ++i)
        out[i] = blendedPixel(texels[i], out[i]);
}

// The geometry is shared by the scalar, AVX2 and run-collecting callers; blendSpan receives the
// row's start, its span and the image.
template <typename BlendSpan>
void drawQuadRows(const PixelView& target, const TexelImage& image, const Quad& corners, BlendSpan blendSpan)
{
    QuadMapping m{};
    if (image.width <= 0 || image.height <= 0 || !mappingOf(corners, image.width, image.height, m))
        return;
    const auto [top, bottom] = std::minmax({corners.y[0], corners.y[1], corners.y[2], corners.y[3]});
    // One row more is tried above and below the corners, within the picture; spanOf() turns down
    // those the quad misses.
    const int first = int(std::max(0.0, std::floor(double(top)) - 1));
    const int last = int(std::min(double(target.height), std::ceil(double(bottom)) + 1));
    for (int y = first; y < last; ++y) {
        RowSpan span{};
        if (spanOf(m, y, target.width, image.width, image.height, span))
            blendSpan(target.row(y), span, image);
    }
}

}  // namespace

void TexelImage::assign(const uint8_t* rgba, int imageWidth, int imageHeight)
{
    width = imageWidth;
    height = imageHeight;
    texels.resize(size_t(imageWidth) * imageHeight);
    for (size_t i = 0; i < texels.size(); ++i) {
        const uint8_t* p = rgba + 4 * i;
        // Reorders RGBA bytes to 0xAARRGGBB, whose colour bits match the picture's pixels: 255,
        // 128, 0, 255 becomes 0xFFFF8000.
        texels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
}

void fillBlack(const PixelView& target)
{
    for (int y = 0; y < target.height; ++y)
        std::fill_n(target.row(y), target.width, 0u);
}

void copyDisplayImage(const uint8_t* bgr, ptrdiff_t rowBytes, int width, int height, const PixelView& target)
{
    const int rows = std::min(height, target.height);
    width = std::min(width, target.width);
    for (int y = 0; y < rows; ++y) {
        // The stored image has its bottom row first, so the flip uses its full height, not the
        // clipped row count; a shorter target then gets the top of the image.
        const uint8_t* stored = bgr + (height - 1 - y) * rowBytes;
#if defined(__x86_64__)
        if (hasAvx2()) {
            copyDisplayRowAvx2(stored, width, target.row(y));
            continue;
        }
#endif
        copyDisplayRowScalar(stored, 0, width, target.row(y));
    }
}

void PlacedImage::place(const PixelView& target, const TexelImage& image, const Quad& corners)
{
    runs_.clear();
    texels_.clear();
    // The same sampling as the plain code, texel by texel; a run ends at a pixel the quad does not
    // cover or whose texel is wholly transparent, since blending either leaves the picture as it is.
    drawQuadRows(target, image, corners, [&](uint32_t* row, const RowSpan& span, const TexelImage& sampled) {
        // The callback is given a pointer, not a row number, so the number is worked out from the
        // stride. Nothing is written to the row here.
        const int y = int((row - target.pixels) / target.stride);
        const float width = float(sampled.width);
        const float height = float(sampled.height);
        bool inRun = false;
        for (int i = 0; i < span.end - span.begin; ++i) {
            const float s = span.s + float(i) * span.sStep;
            const float t = span.t + float(i) * span.tStep;
            const bool covered = s >= 0 && s < width && t >= 0 && t < height;
            const uint32_t texel =
                covered ? sampled.texels[size_t(int(t)) * sampled.width + size_t(int(s))] : 0;
            if (texel >> 24 == 0) {
                inRun = false;
                continue;
            }
            // A run opens with length 0 and the index its first texel is about to get; each
            // covered pixel then adds one to the length and one texel, so the lengths always sum
            // to the size of texels_.
            if (!inRun)
                runs_.push_back({y, span.begin + i, 0, texels_.size()});
            inRun = true;
            ++runs_.back().length;
            texels_.push_back(texel);
        }
    });
    // Remembers what the runs were made for, so that draw() can tell when they no longer apply.
    placed_ = true;
    image_ = &image;
    corners_ = corners;
    targetWidth_ = target.width;
    targetHeight_ = target.height;
}

void PlacedImage::draw(const PixelView& target, const TexelImage& image, const Quad& corners)
{
    // The image is recognised by its address, so the stored texels hold only as long as its
    // contents stay the same. Corners are compared exactly; the slightest move places it anew.
    const bool moved = !placed_ || image_ != &image || target.width != targetWidth_ ||
                       target.height != targetHeight_ ||
                       !std::equal(std::begin(corners.x), std::end(corners.x), std::begin(corners_.x)) ||
                       !std::equal(std::begin(corners.y), std::end(corners.y), std::begin(corners_.y));
    if (moved)
        place(target, image, corners);
#if defined(__x86_64__)
    if (hasAvx2()) {
        // Runs index into texels_ rather than point into it, so they stay valid when that vector
        // grows during placing.
        for (const Run& run : runs_)
            blendRunAvx2(target.row(run.y) + run.x, texels_.data() + run.firstTexel, run.length);
        return;
    }
#endif
    for (const Run& run : runs_)
        blendRunScalar(target.row(run.y) + run.x, texels_.data() + run.firstTexel, run.length);
}

void drawImageQuadScalar(const PixelView& target, const TexelImage& image, const Quad& corners)
{
    // Takes the scalar path whatever the processor offers.
    drawQuadRows(target, image, corners, blendSpanScalar);
}

void drawImageQuad(const PixelView& target, const TexelImage& image, const Quad& corners)
{
#if defined(__x86_64__)
    if (hasAvx2())
        return drawQuadRows(target, image, corners, blendSpanAvx2);
#endif
    drawQuadRows(target, image, corners, blendSpanScalar);
}

void turnNightRed(const PixelView& picture)
{
    // Recolours what the picture holds at this moment; anything drawn afterwards keeps its own
    // colours.
    for (int y = 0; y < picture.height; ++y) {
        uint32_t* row = picture.row(y);
        for (int x = 0; x < picture.width; ++x)
            row[x] = nightRed(row[x]);
    }
}

}  // namespace kelvane
