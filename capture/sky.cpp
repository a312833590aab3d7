#include "sky.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace kelvane {

namespace {

// The sky is laid out for an 800 x 600 picture and scaled to others.
constexpr double REFERENCE_WIDTH = 800;
constexpr double REFERENCE_HEIGHT = 600;
constexpr SkyPoint REFERENCE_POLE = {520, 230};
// Far enough from the pole that stars cover every corner at every angle of the turn.
constexpr double STAR_FIELD_RADIUS = 660;
constexpr int STAR_COUNT = 1500;
// The faintest stars are lost in the noise; each step of STAR_MAGNITUDE_SLOPE is a few times as
// many stars as the step brighter, as in the real sky.
constexpr float FAINTEST_PEAK = 6.0f;
constexpr double STAR_MAGNITUDE_SLOPE = 0.45;
constexpr double BRIGHTEST_MAGNITUDES = 6.0;
constexpr float POLE_STAR_PEAK = 2400.0f;
constexpr SkyPoint POLE_STAR_OFFSET = {-31, 22};
constexpr float STAR_SIGMA = 0.9f;
constexpr float HALO_SIGMA_FACTOR = 3.5f;
constexpr float TWINKLE = 0.08f;
constexpr int MAX_REACH = 15;

constexpr int NOISE_TILE = 512;  // a power of two, larger than any feature the eye could match
// Every channel's noise lies in 0 .. 2 * NOISE_OFFSET around the mean sky.
constexpr int NOISE_OFFSET = 10;

uint64_t mix(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// Deterministic draws, so that every build and every run shows the same sky.
class Draws {
public:
    explicit Draws(uint64_t seed) : state_(seed) {}
    uint64_t next() { return mix(state_++); }
    double uniform() { return (double(next() >> 11) + 0.5) / double(1ull << 53); }

private:
    uint64_t state_;
};

// Nearly normal: the sum of four uniform bytes, scaled to a unit spread.
float normalFromBits(uint64_t bits)
{
    int sum = int(bits & 255) + int((bits >> 8) & 255) + int((bits >> 16) & 255) + int((bits >> 24) & 255);
    return float(sum - 510) / 147.8f;
}

uint32_t packWord(int red, int green, int blue)
{
    return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

int clampChannel(double value, int high)
{
    return std::clamp(int(std::lround(value)), 0, high);
}

struct Tint {
    float red, green, blue;
};

// Mostly white stars, some blue-white, some yellow to orange, as a colour webcam shows them:
// muted, never saturated colours.
Tint starTint(double warmth)
{
    if (warmth < 0)
        return {float(1 + 0.18 * warmth), float(1 + 0.08 * warmth), 1.0f};
    return {1.0f, float(1 - 0.18 * warmth), float(1 - 0.42 * warmth)};
}

int reachOf(float sigma, float peak)
{
    if (peak <= 0.5f)
        return 0;
    return std::min(MAX_REACH, int(std::ceil(sigma * std::sqrt(2 * std::log(2 * peak)))));
}

}  // namespace

SkyPoint skyPole(int width, int height)
{
    double scale = std::min(width / REFERENCE_WIDTH, height / REFERENCE_HEIGHT);
    return {width / 2.0 + scale * (REFERENCE_POLE.x - REFERENCE_WIDTH / 2),
            height / 2.0 + scale * (REFERENCE_POLE.y - REFERENCE_HEIGHT / 2)};
}

namespace {

std::vector<float> normalField(Draws& draws)
{
    std::vector<float> field(NOISE_TILE * NOISE_TILE);
    for (float& value : field)
        value = normalFromBits(draws.next());
    return field;
}

// A 1-2-1 blur across and down, wrapping at the edges so that the tile still repeats seamlessly,
// scaled back to a unit spread (the blur keeps 0.375 of it).
std::vector<float> smoothed(const std::vector<float>& field)
{
    auto at = [&](int x, int y) { return field[size_t(y & (NOISE_TILE - 1)) * NOISE_TILE + (x & (NOISE_TILE - 1))]; };
    std::vector<float> result(field.size());
    for (int y = 0; y < NOISE_TILE; ++y) {
        for (int x = 0; x < NOISE_TILE; ++x) {
            float sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += float((2 - dx * dx) * (2 - dy * dy)) * at(x + dx, y + dy);
            result[size_t(y) * NOISE_TILE + x] = sum / 16 / 0.375f;
        }
    }
    return result;
}

// Sensor noise at high gain as a colour webcam delivers it: mostly brightness, grainy over a pixel
// or two after the camera's colour interpolation, with faint blotches of colour on top.
std::vector<uint32_t> makeNoiseTile()
{
    Draws draws(0x5EED0001);
    std::vector<float> grain = smoothed(normalField(draws));
    std::vector<float> fine = normalField(draws);
    std::vector<float> colour[3] = {smoothed(smoothed(normalField(draws))), smoothed(smoothed(normalField(draws))),
                                    smoothed(smoothed(normalField(draws)))};
    std::vector<uint32_t> tile(NOISE_TILE * NOISE_TILE);
    for (size_t i = 0; i < tile.size(); ++i) {
        float luma = 2.8f * grain[i] + 1.0f * fine[i];
        auto channel = [&](int c) { return clampChannel(NOISE_OFFSET + luma + 1.3f * colour[c][i], 2 * NOISE_OFFSET); };
        tile[i] = packWord(channel(0), channel(1), channel(2));
    }
    return tile;
}

// The mean sky: dark blue-grey, a little brighter and warmer towards the bottom where town light
// lies along the horizon, and darker in the corners, where the small lens vignettes.
std::vector<uint32_t> makeMeanSky(int width, int height)
{
    std::vector<uint32_t> sky(size_t(width) * height);
    double halfDiagonal = std::hypot(width / 2.0, height / 2.0);
    for (int y = 0; y < height; ++y) {
        double low = double(y) / height;
        double glow = low * low;
        for (int x = 0; x < width; ++x) {
            double off = std::hypot(x - width / 2.0, y - height / 2.0) / halfDiagonal;
            double vignette = 1 - 0.35 * off * off;
            int red = clampChannel(vignette * (12 + 9 * glow) - NOISE_OFFSET, 255);
            int green = clampChannel(vignette * (14 + 7 * glow) - NOISE_OFFSET, 255);
            int blue = clampChannel(vignette * (21 + 4 * glow) - NOISE_OFFSET, 63 - 2 * NOISE_OFFSET);
            sky[size_t(y) * width + x] = packWord(red, green, blue);
        }
    }
    return sky;
}

}  // namespace

std::vector<SkyRenderer::Star> SkyRenderer::makeStars(double scale)
{
    std::vector<Star> stars;
    stars.reserve(STAR_COUNT + 1);
    Draws draws(0x5EED0002);
    auto addStar = [&](double dx, double dy, float peak, double warmth) {
        Tint tint = starTint(warmth);
        float halo = peak > 400 ? 0.025f : 0.0f;
        stars.push_back({dx * scale, dy * scale, peak, tint.red, tint.green, tint.blue, STAR_SIGMA, halo,
                         uint32_t(draws.next())});
    };

    addStar(POLE_STAR_OFFSET.x, POLE_STAR_OFFSET.y, POLE_STAR_PEAK, 0.25);
    for (int i = 0; i < STAR_COUNT; ++i) {
        double radius = STAR_FIELD_RADIUS * std::sqrt(draws.uniform());
        double angle = 2 * std::numbers::pi * draws.uniform();
        double magnitudes = std::min(BRIGHTEST_MAGNITUDES, -std::log10(draws.uniform()) / STAR_MAGNITUDE_SLOPE);
        float peak = FAINTEST_PEAK * float(std::pow(10.0, 0.4 * magnitudes));
        double warmth = std::clamp(0.45 * normalFromBits(draws.next()), -1.0, 1.0);
        addStar(radius * std::cos(angle), radius * std::sin(angle), peak, warmth);
    }
    return stars;
}

SkyRenderer::SkyRenderer(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pole_(skyPole(width_, height_)),
      stars_(makeStars(std::min(width_ / REFERENCE_WIDTH, height_ / REFERENCE_HEIGHT))),
      sky_(makeMeanSky(width_, height_)), noise_(makeNoiseTile())
{
}

void SkyRenderer::render(int64_t frame, uint32_t* buffer) const
{
    renderBackground(frame, buffer);
    drawStars(frame, buffer);
}

// The noise tile, shifted by an amount drawn from the frame number, is added word by word: every
// channel stays below 256, so no carry crosses into the next channel.
void SkyRenderer::renderBackground(int64_t frame, uint32_t* buffer) const
{
    uint64_t shift = mix(uint64_t(frame) ^ 0x5EED0003);
    int across = int(shift % NOISE_TILE);
    int down = int((shift >> 16) % NOISE_TILE);
    for (int y = 0; y < height_; ++y) {
        const uint32_t* sky = sky_.data() + size_t(y) * width_;
        const uint32_t* noise = noise_.data() + size_t((y + down) % NOISE_TILE) * NOISE_TILE;
        uint32_t* out = buffer + size_t(y) * width_;
        int column = across;
        for (int x = 0; x < width_;) {
            int run = std::min(width_ - x, NOISE_TILE - column);
            for (int i = 0; i < run; ++i)
                out[x + i] = sky[x + i] + noise[column + i];
            x += run;
            column = 0;
        }
    }
}

void SkyRenderer::drawStars(int64_t frame, uint32_t* buffer) const
{
    double angle = double(frame % (360 * SKY_FRAMES_PER_SECOND)) * SKY_DEGREES_PER_FRAME * std::numbers::pi / 180;
    double c = std::cos(angle);
    double s = std::sin(angle);
    for (const Star& star : stars_) {
        // Counter-clockwise on the picture, whose y axis points down.
        double x = pole_.x + star.dx * c + star.dy * s;
        double y = pole_.y - star.dx * s + star.dy * c;
        if (x < -MAX_REACH || y < -MAX_REACH || x > width_ + MAX_REACH || y > height_ + MAX_REACH)
            continue;
        float twinkle = 1 + TWINKLE * normalFromBits(mix(uint64_t(frame) * 0x10001 ^ star.seed));
        drawStar(star, x, y, twinkle, buffer);
    }
}

void SkyRenderer::drawStar(const Star& star, double x, double y, float twinkle, uint32_t* buffer) const
{
    float peak = star.peak * twinkle;
    float haloSigma = star.sigma * HALO_SIGMA_FACTOR;
    int reach = std::max(reachOf(star.sigma, peak), reachOf(haloSigma, peak * star.halo));
    int centreX = int(std::lround(x));
    int centreY = int(std::lround(y));
    int left = std::max(0, centreX - reach);
    int right = std::min(width_ - 1, centreX + reach);
    int top = std::max(0, centreY - reach);
    int bottom = std::min(height_ - 1, centreY + reach);
    if (left > right || top > bottom)
        return;

    float across[2 * MAX_REACH + 1];
    float down[2 * MAX_REACH + 1];
    auto profile = [&](float sigma, float amount) {
        float falloff = -0.5f / (sigma * sigma);
        for (int i = left; i <= right; ++i)
            across[i - left] = std::exp(falloff * float((i - x) * (i - x)));
        for (int j = top; j <= bottom; ++j)
            down[j - top] = std::exp(falloff * float((j - y) * (j - y)));
        addGlow(left, top, right, bottom, across, down, amount, star, buffer);
    };
    profile(star.sigma, peak);
    if (star.halo > 0)
        profile(haloSigma, peak * star.halo);
}

void SkyRenderer::addGlow(int left, int top, int right, int bottom, const float* across, const float* down,
                          float amount, const Star& star, uint32_t* buffer) const
{
    for (int j = top; j <= bottom; ++j) {
        uint32_t* row = buffer + size_t(j) * width_;
        float rowAmount = amount * down[j - top];
        for (int i = left; i <= right; ++i) {
            float light = rowAmount * across[i - left];
            if (light < 0.5f)
                continue;
            uint32_t word = row[i];
            int red = std::min(255, int((word >> 16) & 255) + int(light * star.red + 0.5f));
            int green = std::min(255, int((word >> 8) & 255) + int(light * star.green + 0.5f));
            int blue = std::min(255, int(word & 255) + int(light * star.blue + 0.5f));
            row[i] = packWord(red, green, blue);
        }
    }
}

void renderSky(int64_t frameNumber, uint32_t* buffer, int width, int height)
{
    // Building a renderer is the costly part; callers draw frame after frame at one size.
    static std::mutex mutex;
    static std::shared_ptr<const SkyRenderer> cached;
    std::shared_ptr<const SkyRenderer> renderer;
    {
        std::lock_guard lock(mutex);
        if (!cached || cached->width() != width || cached->height() != height)
            cached = std::make_shared<const SkyRenderer>(width, height);
        renderer = cached;
    }
    renderer->render(frameNumber, buffer);
}

}  // namespace kelvane
