#pragma once

#include <cstdint>
#include <vector>

namespace kelvane {

inline constexpr int SKY_FRAMES_PER_SECOND = 30;
// The sky turns counter-clockwise on the picture about the north celestial pole, as it does for
// someone looking up at it, but at a degree a second, so that a demonstration shows trails in
// seconds rather than hours.
inline constexpr double SKY_DEGREES_PER_FRAME = 1.0 / SKY_FRAMES_PER_SECOND;

struct SkyPoint {
    double x;
    double y;
};

// Where the pole lies in a picture of this size: up and to the right of the centre, so that a
// reticle centred on the picture has to be moved to it, as with a real camera.
SkyPoint skyPole(int width, int height);

// A night sky as a small webcam lens sees it, at one size. Building one precomputes the stars and
// the noise; drawing a frame then costs little more than writing the picture once.
class SkyRenderer {
public:
    SkyRenderer(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // The whole picture of the frame into buffer (width * height words, 0x00RRGGBB, top row first).
    // The same frame number always gives the same picture.
    void render(int64_t frame, uint32_t* buffer) const;
    // Only the dark, noisy sky behind the stars; none of its pixels is above the trail key.
    void renderBackground(int64_t frame, uint32_t* buffer) const;

private:
    struct Star {
        double dx, dy;  // from the pole, at frame 0
        float peak;     // brightness at the centre, before the sensor clips at 255
        float red, green, blue;
        float sigma;
        float halo;  // a faint wide glow around bright stars, as a cheap lens gives them
        uint32_t seed;
    };

    static std::vector<Star> makeStars(double scale);
    void drawStars(int64_t frame, uint32_t* buffer) const;
    void drawStar(const Star& star, double x, double y, float twinkle, uint32_t* buffer) const;
    void addGlow(int left, int top, int right, int bottom, const float* across, const float* down,
                 float amount, const Star& star, uint32_t* buffer) const;

    int width_;
    int height_;
    SkyPoint pole_;
    std::vector<Star> stars_;
    std::vector<uint32_t> sky_;    // each pixel's mean sky, less the noise's offset
    std::vector<uint32_t> noise_;  // a square tile of per-channel noise, added to sky_
};

// The simulated sky's frame, for any caller: same arguments, same picture.
void renderSky(int64_t frameNumber, uint32_t* buffer, int width, int height);

}  // namespace kelvane
