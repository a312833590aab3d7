#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvane {

// Where a stretch puts black and white. Each channel has its own background (a webcam's night sky
// is bluer than it is red); white lies the same number of levels above each.
struct StretchLevels {
    // The sky's background as a word 0x00RRGGBB: each channel's level that maps to black.
    uint32_t backgroundWord = 0;
    // How far above the background a channel reaches white.
    int whiteAboveBackground = 255;
};

// The output level for each level above a channel's background.
using LevelTable = std::array<uint8_t, 256>;

// The least whiteAboveBackground: a frame without a star would otherwise put white at its noise's
// highest sample and show the noise as stars.
inline constexpr int MIN_WHITE_ABOVE_BACKGROUND = 24;

// Measures the levels of a frame of words 0x00RRGGBB from a sparse grid of its pixels: each channel's background at its samples' median, white at the brightest sample above
// it, which on a night sky is a bright star's core.
StretchLevels measureStretchLevels(const uint32_t* frame, int width, int height);

// The mapping of a level above the background: 0 stays black, whiteAboveBackground and above give
// 255, and between them a curve (an inverse hyperbolic sine in grey levels) that climbs steeply over
// the first levels, so that a star three levels above the sky shows as a mid grey while the bright
// stars keep their order below white.
LevelTable stretchTable(int whiteAboveBackground);

// Each channel of count words 0x00RRGGBB: table[channel - its background, or 0 below it], into out
// (the top byte 0).
void applyLevelTable(const uint32_t* in, uint32_t* out, size_t count, uint32_t backgroundWord,
                     const LevelTable& table);
// One word at a time, what the vector version must equal, for the tests.
void applyLevelTableScalar(const uint32_t* in, uint32_t* out, size_t count, uint32_t backgroundWord,
                           const LevelTable& table);

// The stretch of a live picture: the levels are measured again every few frames, never per pass,
// since the sky's background changes over minutes while the measure costs a pass over many pixels.
class PictureStretch {
public:
    // Every this many frames the levels are measured again.
    static constexpr int FRAMES_PER_MEASURE = 8;

    // frame: the newest camera frame (width * height words); out receives it stretched.
    void stretch(const uint32_t* frame, int width, int height, uint32_t* out);
    // The next stretch measures first, as when the user ticks the box again after a while.
    void remeasure() { framesSinceMeasure_ = FRAMES_PER_MEASURE; }
    StretchLevels levels() const { return levels_; }

private:
    int framesSinceMeasure_ = FRAMES_PER_MEASURE;
    StretchLevels levels_;
    LevelTable table_{};
};

}  // namespace kelvane
