#pragma once

// Which frame of the simulated sky a screenshot shows, with or without a reticle drawn over it as the
// CPU reference draws it.

#include <cstdint>

#include "desktop.h"
#include "png_image.h"

namespace kelvane::testing {

struct ReticleOnSky {
    const RgbaImage* image = nullptr;  // none: the sky alone
    int32_t width = 0;
    int32_t height = 0;
    double angle = 0;
    int32_t x = 0;
    int32_t y = 0;
};

struct SkyMatch {
    int64_t frame = -1;
    long differing = -1;  // pixels differing by more than the GPU's one step of blending
};

// The window's client area once the simulated sky shows in it, which also means the program's frame
// loop is running and its controls answer clicks.
RgbImage grabOnceTheSkyShows(Desktop& desktop, Window window, int width, int height);

// The frame among 0 to lastCandidate that matches the screen's 800 x 600 picture best.
SkyMatch bestSkyMatch(const RgbImage& screen, int64_t lastCandidate, const ReticleOnSky& reticle = {});
// How far the screen is from frame n with that reticle.
long differingFromSky(const RgbImage& screen, int64_t n, const ReticleOnSky& reticle = {});

}  // namespace kelvane::testing
