#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvane::astro {

// One star found on a frame, in picture pixels (the centre of the top-left pixel is (0, 0), y down).
struct StarCentroid {
    double xPx = 0;
    double yPx = 0;
    // Background-subtracted sum of the star's pixels, in the picture's own units (red + green + blue).
    double flux = 0;
};

// Finds the stars of camera frames of one size with SEP: the frame's brightness, its background
// taken off, then the objects above a few times the background's noise. Owns its buffers, so that a
// caller analysing frame after frame allocates nothing of its own.
class StarDetector {
public:
    StarDetector(int widthPx, int heightPx);

    // frame: widthPx * heightPx words 0x00RRGGBB, top row first. The result lives until the next call.
    std::span<const StarCentroid> detect(const uint32_t* frame);
    // Why the last detect found nothing when SEP itself failed, else empty.
    const std::string& lastError() const { return lastError_; }

private:
    int widthPx_;
    int heightPx_;
    std::vector<float> brightness_;
    std::vector<StarCentroid> stars_;
    std::string lastError_;
};

}  // namespace kelvane::astro
