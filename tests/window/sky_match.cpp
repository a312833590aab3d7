#include "sky_match.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <vector>

#include "reticle_reference.h"
#include "sky.h"

namespace kelvane::testing {
namespace {

// The GPU blends partly transparent pixels at its own precision: one step either way is the same.
bool withinOne(uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= 1; }

class SkyComparison {
public:
    explicit SkyComparison(const ReticleOnSky& reticle) : reticle_(reticle) {}

    long differing(const RgbImage& screen, int64_t n)
    {
        sky_.render(n, frame_.data());
        for (size_t i = 0; i < frame_.size(); ++i) {
            expected_.rgb[i * 3] = uint8_t(frame_[i] >> 16);
            expected_.rgb[i * 3 + 1] = uint8_t(frame_[i] >> 8);
            expected_.rgb[i * 3 + 2] = uint8_t(frame_[i]);
        }
        if (reticle_.image)
            drawReticleReference(*reticle_.image, reticle_.width, reticle_.height, reticle_.angle, reticle_.x,
                                 reticle_.y, expected_);
        long count = 0;
        for (size_t i = 0; i < expected_.rgb.size(); i += 3)
            count += !std::equal(&expected_.rgb[i], &expected_.rgb[i + 3], &screen.pixels[i], withinOne);
        return count;
    }

private:
    ReticleOnSky reticle_;
    SkyRenderer sky_{800, 600};
    std::vector<uint32_t> frame_ = std::vector<uint32_t>(800 * 600);
    RgbScreen expected_{800, 600};
};

}  // namespace

// The client area once the simulated sky has reached it: before the first present the window shows
// its background, then the black of the fresh capture buffer.
RgbImage grabOnceTheSkyShows(Desktop& desktop, Window window, int width, int height)
{
    RgbImage screen;
    for (int attempt = 0; attempt < 100; ++attempt) {
        screen = desktop.grabClient(window, width, height);
        long lit = 0;
        long dark = 0;
        for (int y = 0; y < 600; y += 10)
            for (int x = 0; x < 800; x += 10) {
                const uint32_t rgb = screen.at(x, y);
                lit += rgb != 0;
                dark += (rgb & 0xFF) < 0x40;
            }
        if (lit > 0 && dark > 60 * 80 * 9 / 10)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return screen;
}

SkyMatch bestSkyMatch(const RgbImage& screen, int64_t lastCandidate, const ReticleOnSky& reticle)
{
    SkyComparison comparison(reticle);
    SkyMatch best;
    // The frame shown is one of the newest: looking from the newest down finds it after a few
    // pictures, where a slow build would otherwise draw every frame since the start.
    for (int64_t n = lastCandidate; n >= 0 && best.differing != 0; --n) {
        const long differing = comparison.differing(screen, n);
        if (best.differing < 0 || differing < best.differing)
            best = {n, differing};
    }
    return best;
}

long differingFromSky(const RgbImage& screen, int64_t n, const ReticleOnSky& reticle)
{
    return SkyComparison(reticle).differing(screen, n);
}

}  // namespace kelvane::testing
