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

}  // namespace kelvane
