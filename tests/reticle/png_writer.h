#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "png_image.h"

namespace kelvane::testing {

// A PNG file as the tests want it written. `samples` holds the rows exactly as the file stores
// them after unfiltering: packed low bit depths, 16-bit samples big-endian, top row first.
struct PngFile {
    uint32_t width = 1;
    uint32_t height = 1;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> samples;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;
    std::optional<png_color_16> transparentColour;
    std::optional<double> gamma;
    bool srgb = false;
};

std::vector<uint8_t> encodePng(const PngFile& file);
std::vector<uint8_t> encodeRgba(const RgbaImage& image);

// Sets one byte of the IHDR chunk's data (0 is the first byte of the width) of an encoded PNG and
// mends the chunk's checksum, so that only the changed field can make a decoder refuse it.
void patchHeader(std::vector<uint8_t>& png, size_t offset, uint8_t value);
void declareSize(std::vector<uint8_t>& png, uint32_t width, uint32_t height);

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kelvane::testing
