#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvane {

// 8-bit straight-alpha RGBA, top row first, no padding between rows.
struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Decodes PNG bytes. Images without alpha get alpha 0 on exactly-black pixels and 255 elsewhere.
// Empty when the bytes are no decodable PNG or declare a size too large to hold.
std::optional<RgbaImage> decodePng(const uint8_t* data, size_t size);
// The same, read from an open file up to the image's end; the file is not closed.
std::optional<RgbaImage> decodePngFile(int fd);

// Writes 8-bit red, green, blue pixels (top row first, rows rowBytes apart) to an open file as a
// PNG. False when the pixels cannot be written or any write fails; the file is not closed.
bool encodePngFile(int fd, const uint8_t* rgb, int width, int height, size_t rowBytes);

}  // namespace kelvane
