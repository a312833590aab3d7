#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png_image.h"

namespace {

constexpr size_t SIGNATURE_BYTES = 8;
constexpr size_t CHUNK_FRAME_BYTES = 12;

uint32_t readBigEndian(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// libpng refuses a chunk whose checksum is wrong before looking at it, so nearly every mutation
// would end there. Mending the checksums of the whole chunks lets mutations reach the parsers.
void mendChecksums(std::vector<uint8_t>& png)
{
    size_t at = SIGNATURE_BYTES;
    while (png.size() - at >= CHUNK_FRAME_BYTES) {
        const size_t length = readBigEndian(&png[at]);
        if (length > png.size() - at - CHUNK_FRAME_BYTES) {
            return;
        }
        const uLong crc = crc32(0L, &png[at + 4], static_cast<uInt>(length + 4));
        uint8_t* out = &png[at + 8 + length];
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
        at += CHUNK_FRAME_BYTES + length;
    }
}

}  // namespace

// Any bytes may sit in the reticle file beside the program; whatever they are, decoding must end
// cleanly, and an image it gives must hold exactly width x height RGBA pixels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> png(data, data + size);
    if (png.size() > SIGNATURE_BYTES) {
        mendChecksums(png);
    }
    const auto image = kelvane::decodePng(png.data(), png.size());
    if (image) {
        const size_t expected = static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4;
        if (image->width <= 0 || image->height <= 0 || image->pixels.size() != expected) {
            __builtin_trap();
        }
    }
    return 0;
}
