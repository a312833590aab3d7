#include <cstddef>
#include <cstdint>

#include "png_image.h"

// Any bytes may reach the decoder from a file beside the program; whatever they are, decoding
// must end cleanly, and an image it gives must hold exactly width x height RGBA pixels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto image = kelvane::decodePng(data, size);
    if (image) {
        const size_t expected = static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4;
        if (image->width <= 0 || image->height <= 0 || image->pixels.size() != expected) {
            __builtin_trap();
        }
    }
    return 0;
}
