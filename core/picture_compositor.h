#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/reticle_renderer.h"

namespace kelvane {

// A picture as a 24-bit TrueColor X image holds it: one word 0x00RRGGBB per pixel, top row first,
// rows `stride` words apart. The compositor draws into it on the CPU where OpenGL would cost more
// than the drawing itself (a software rasteriser).
struct PixelView {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;

    uint32_t* row(int y) const { return pixels + y * stride; }
};

// A straight-alpha image to lay over the picture, held as words 0xAARRGGBB so that a sampled texel
// lines up with the picture's words.
struct TexelImage {
    std::vector<uint32_t> texels;
    int width = 0;
    int height = 0;

    // rgba: width * height pixels, 8-bit red, green, blue, alpha, top row first.
    void assign(const uint8_t* rgba, int imageWidth, int imageHeight);
};

void fillBlack(const PixelView& target);

// The shell's display image (blue, green, red bytes, rows of rowBytes stored bottom row first) into
// the top-left width x height pixels of target.
void copyDisplayImage(const uint8_t* bgr, ptrdiff_t rowBytes, int width, int height, const PixelView& target);

// Lays image over target as a quad with the given corners (the image's top-left, top-right,
// bottom-right and bottom-left), as the reticle's drawing rules say: a pixel is covered when its
// centre lies in the quad, takes the nearest texel and is blended source-over with straight alpha.
// Only the rows and columns the quad covers are visited.
void drawImageQuad(const PixelView& target, const TexelImage& image, const Quad& corners);

// drawImageQuad for an image that stays where it is (the reticle between the user's turns): the
// texels each pixel samples are looked up once, and each draw then only blends the rows' runs of
// texels that are not wholly transparent, with no sampling and nothing to skip. Draws exactly what
// drawImageQuad draws.
class PlacedImage {
public:
    void draw(const PixelView& target, const TexelImage& image, const Quad& corners);
    // The image's texels have changed: the next draw looks them up again.
    void forget() { placed_ = false; }

private:
    struct Run {
        int y, x, length;
        size_t firstTexel;
    };

    void place(const PixelView& target, const TexelImage& image, const Quad& corners);

    bool placed_ = false;
    const TexelImage* image_ = nullptr;
    Quad corners_{};
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    std::vector<Run> runs_;
    std::vector<uint32_t> texels_;
};

// The same, one pixel at a time: what the vector version must equal, for the tests.
void drawImageQuadScalar(const PixelView& target, const TexelImage& image, const Quad& corners);

// Straight-alpha source-over of one 8-bit channel, rounded to nearest.
inline uint8_t blendedChannel(unsigned source, unsigned destination, unsigned alpha)
{
    // (x + 127) / 255 rounds x / 255 to nearest; 0x8081 / 2^23 divides by 255 exactly below 2^16.
    const unsigned weighted = source * alpha + destination * (255 - alpha) + 127;
    return uint8_t((weighted * 0x8081u) >> 23);
}

// Night vision: a pixel's brightness (Rec. 601 weights in 256ths) in the red channel alone.
inline uint32_t nightRed(uint32_t word)
{
    const uint32_t brightness =
        (77 * ((word >> 16) & 0xFF) + 150 * ((word >> 8) & 0xFF) + 29 * (word & 0xFF) + 128) >> 8;
    return brightness << 16;
}

// nightRed over every pixel of the picture, in place.
void turnNightRed(const PixelView& picture);

}  // namespace kelvane
