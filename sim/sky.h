#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sky_config.h"
#include "sky_geometry.h"

namespace kelvane {

class JpegRoundTrip;

// The sensor's noise before it is scaled to a read noise: three channels of a square tile, and
// their RMS.
struct NoisePattern {
    std::vector<float> channels[3];
    double rms = 0;
};

// How the camera's exposure and gain stand against the ones the sky is drawn for: multiples of
// them. Longer exposure gathers more light, so fainter stars rise out of the noise; more gain
// brightens stars and noise alike.
struct SkySensor {
    double exposureFactor = 1;
    double gainFactor = 1;
    bool operator==(const SkySensor&) const = default;
};

// The demonstration sky turns a degree a second, so that trails show in seconds rather than hours.
inline constexpr double SKY_DEGREES_PER_FRAME = 1.0 / SKY_FRAMES_PER_SECOND;

// A night sky as a small, sensitive webcam sees it, at one size. Building one works out the stars'
// places and the noise; drawing a frame then costs little more than writing the picture once.
class SkyRenderer {
public:
    // The demonstration sky.
    SkyRenderer(int width, int height);
    // openedUnixSeconds is frame 0's moment when the config names none.
    SkyRenderer(int width, int height, const SkyConfig& config, double openedUnixSeconds);
    ~SkyRenderer();
    SkyRenderer(SkyRenderer&&) noexcept;

    int width() const { return width_; }
    int height() const { return height_; }
    const SkyGeometry& geometry() const { return geometry_; }

    // The whole picture of the frame into buffer (width * height words, 0x00RRGGBB, top row first).
    // The same frame number always gives the same picture. Not for two threads at once: with the
    // jpeg key every picture goes through the one coder.
    void render(int64_t frame, uint32_t* buffer) const;
    // From the next frame on, the picture as a sensor at these settings takes it. Building the noise
    // again takes some milliseconds: for a change of setting, not for every frame.
    void setSensor(const SkySensor& sensor);
    const SkySensor& sensor() const { return sensor_; }
    // Only the dark, noisy sky behind the stars; with the sensor's own noise and no cloud, none of
    // its pixels is above the trail key.
    void renderBackground(int64_t frame, uint32_t* buffer) const;
    // Only the stars' light, added to what buffer holds: on a black buffer, the noise-free stars.
    void drawStars(int64_t frame, uint32_t* buffer) const;

private:
    struct Star {
        size_t place;  // in geometry_.stars()
        float flux;  // the whole star's light, before the sensor clips at 255
        float red, green, blue;
        float halo;  // a faint wide glow around bright stars, as a cheap lens gives them
        int reach;   // pixels from the centre that still get light
        uint32_t seed;
    };
    struct HotPixel {
        size_t index;
        uint32_t word;
    };
    // The share of a star's light that falls between two offsets from its centre, read from a fine
    // table of the normal distribution so that no pixel calls a maths function.
    class Profile {
    public:
        explicit Profile(float sigma);
        float sigma() const { return sigma_; }
        float below(double offset) const;

    private:
        float sigma_;
        std::vector<float> cumulative_;
    };

    std::vector<Star> makeStars(uint64_t seed, double lightFactor) const;
    void keepStarsWithinLimit();
    std::vector<HotPixel> makeHotPixels(int count, uint64_t seed) const;
    static constexpr int PATCH_SIDE = 31;  // twice the widest reach, and the centre
    // One star's light on the pixels it reaches, before it becomes whole counts.
    struct StarPatch {
        int left, top, width, height;
        float light[PATCH_SIDE * PATCH_SIDE];
    };
    void drawStar(const Star& star, SkyPoint at, float twinkle, uint32_t* buffer) const;
    static constexpr int CHANNELS = 3;
    void addCounts(const StarPatch& patch, SkyPoint at, const Star& star, uint32_t* buffer) const;
    static void moveAcrossCentre(int* counts, int centre, int step, int moves);
    double cloudiness(int64_t frame) const;
    SkyPoint seeingShift(uint64_t bits) const;

    int width_;
    int height_;
    uint64_t seed_;
    SkyGeometry geometry_;
    Profile core_;
    Profile halo_;
    std::vector<Star> stars_;
    std::vector<HotPixel> hot_;
    std::vector<uint32_t> sky_;    // each pixel's mean sky, less the noise's offset
    std::vector<uint32_t> noise_;  // a square tile of per-channel noise, added to sky_
    double seeingPixels_;
    std::optional<double> limitMagnitude_;
    std::optional<double> noiseLevels_;  // the noise key's, before the gain
    SkySensor sensor_;
    std::optional<NoisePattern> noisePattern_;  // kept from the first change of gain on
    std::vector<SkyCloud> clouds_;
    std::unique_ptr<JpegRoundTrip> jpeg_;  // none without the jpeg key
};

}  // namespace kelvane
