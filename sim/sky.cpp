#include "sky.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "jpeg_round_trip.h"
#include "sky_draws.h"

namespace kelvane {

namespace {

// A sensitive webcam at high gain: the faintest stars of the table are barely above the noise and
// everything brighter than about magnitude 6.5 saturates at its centre. Light is linear in flux,
// 10^(-0.4 m), as a sensor counts it.
constexpr double FAINTEST_MAGNITUDE = 9.5;
constexpr double FAINTEST_FLUX = 80;
constexpr float STAR_SIGMA = 0.9f;
constexpr float HALO_SIGMA = 3.15f;
// Bright stars get a faint wide glow, as a cheap lens gives them: this share of their light again.
constexpr float HALO_SHARE = 0.3f;
constexpr float HALO_FROM_PEAK = 400;
constexpr float TWINKLE = 0.08f;
constexpr int MAX_REACH = 15;
constexpr int PROFILE_STEPS_PER_PIXEL = 128;
// Rounding moves a star's moment by a few pixel-counts; more is a star too bright to measure.
constexpr int MOST_CENTROID_MOVES = 16;

constexpr int NOISE_TILE = 512;  // a power of two, larger than any feature the eye could match
// Every channel's noise lies in 0 .. 2 * NOISE_OFFSET around the mean sky.
constexpr int NOISE_OFFSET = 10;
// When the noise key sets the read noise, the tile reaches this many of its RMS either side.
constexpr double NOISE_REACH_IN_RMS = 3.5;
// Thick cloud lit from below by the town: this many grey levels over the clear sky.
constexpr double CLOUD_GLOW_LEVELS = 12;
constexpr double CLOUD_FADE_SECONDS = 2;
constexpr uint64_t SEEING_SALT = 0x5EED0006;
// The RMS of the sensor's own noise in grey levels, as measured on its pictures, for scaling it
// with the gain.
constexpr double OWN_NOISE_RMS = 3.85;
// Noise either side of its offset, the mean sky and a cloud's glow must stay within a channel's
// 255 when they are added word by word: 2 * 3.5 * 30 + 21 + 12 < 255.
constexpr double MOST_NOISE_RMS = 30;
using sky_draws::Draws;
using sky_draws::mix;
using sky_draws::normalFromBits;
using sky_draws::SEED_SPREAD;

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

// How far from its centre a normal spot of this sigma and peak stays above half a step.
int reachOf(float sigma, float peak)
{
    if (peak <= 0.5f)
        return 0;
    return std::min(MAX_REACH, int(std::ceil(sigma * std::sqrt(2 * std::log(2 * peak)))));
}

float peakOf(float flux, float sigma)
{
    return flux / (2 * 3.14159265f * sigma * sigma);
}

void fillNormal(Draws& draws, std::vector<float>& field)
{
    for (float& value : field)
        value = normalFromBits(draws.next());
}

// A 1-2-1 blur across and down, wrapping at the edges so that the tile still repeats seamlessly,
// scaled back to a unit spread (the blur keeps 0.375 of it). result must be another vector.
void smoothInto(const std::vector<float>& field, std::vector<float>& result)
{
    auto at = [&](int x, int y) { return field[size_t(y & (NOISE_TILE - 1)) * NOISE_TILE + (x & (NOISE_TILE - 1))]; };
    for (int y = 0; y < NOISE_TILE; ++y) {
        for (int x = 0; x < NOISE_TILE; ++x) {
            float sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += float((2 - dx * dx) * (2 - dy * dy)) * at(x + dx, y + dy);
            result[size_t(y) * NOISE_TILE + x] = sum / 16 / 0.375f;
        }
    }
}

// Sensor noise at high gain as a colour webcam delivers it: mostly brightness, grainy over a pixel
// or two after the camera's colour interpolation, with faint blotches of colour on top. Made in
// three tile-sized buffers, reused, since fresh memory is much of what a start costs. With a read
// noise asked for, the same pattern is scaled to that RMS, centred on offset.
std::vector<uint32_t> noiseTileOf(const NoisePattern& pattern, double levels, int offset);

std::vector<uint32_t> makeNoiseTile(uint64_t seed, std::optional<double> levels, int offset, NoisePattern* kept = nullptr)
{
    Draws draws(0x5EED0001 ^ seed * SEED_SPREAD);
    const size_t size = size_t(NOISE_TILE) * NOISE_TILE;
    std::vector<float> drawn(size), luma(size), blurred(size);
    fillNormal(draws, drawn);
    smoothInto(drawn, luma);  // the grain
    fillNormal(draws, drawn);  // the fine noise
    for (size_t i = 0; i < size; ++i)
        luma[i] = 2.8f * luma[i] + 1.0f * drawn[i];
    std::vector<uint32_t> tile(size);
    constexpr int CHANNELS = 3;
    NoisePattern pattern;
    double sumOfSquares = 0;
    const int shifts[CHANNELS] = {16, 8, 0};  // red, green, blue
    for (int c = 0; c < CHANNELS; ++c) {
        fillNormal(draws, drawn);
        smoothInto(drawn, blurred);
        smoothInto(blurred, drawn);
        if (!levels) {
            for (size_t i = 0; i < size; ++i)
                tile[i] |= uint32_t(clampChannel(NOISE_OFFSET + luma[i] + 1.3f * drawn[i], 2 * NOISE_OFFSET)) << shifts[c];
            continue;
        }
        pattern.channels[c].resize(size);
        for (size_t i = 0; i < size; ++i) {
            pattern.channels[c][i] = luma[i] + 1.3f * drawn[i];
            sumOfSquares += double(pattern.channels[c][i]) * pattern.channels[c][i];
        }
    }
    if (!levels)
        return tile;
    pattern.rms = std::sqrt(sumOfSquares / double(CHANNELS * size));
    tile = noiseTileOf(pattern, *levels, offset);
    if (kept)
        *kept = std::move(pattern);
    return tile;
}

// The same pattern at a read noise of that RMS about offset, as makeNoiseTile gives it.
std::vector<uint32_t> noiseTileOf(const NoisePattern& pattern, double levels, int offset)
{
    constexpr int CHANNELS = 3;
    const int shifts[CHANNELS] = {16, 8, 0};
    const size_t size = size_t(NOISE_TILE) * NOISE_TILE;
    std::vector<uint32_t> tile(size);
    const double factor = levels / pattern.rms;
    for (int c = 0; c < CHANNELS; ++c)
        for (size_t i = 0; i < size; ++i)
            tile[i] |= uint32_t(clampChannel(offset + factor * pattern.channels[c][i], 2 * offset)) << shifts[c];
    return tile;
}

// The read noise after the gain: at the sky's own gain, exactly as the noise key (or its absence)
// gives it.
std::optional<double> noiseAfterGain(std::optional<double> levels, double gainFactor)
{
    if (gainFactor == 1)
        return levels;
    return std::min(MOST_NOISE_RMS, levels.value_or(OWN_NOISE_RMS) * gainFactor);
}

int noiseOffsetFor(std::optional<double> levels)
{
    return levels ? int(std::ceil(NOISE_REACH_IN_RMS * *levels)) : NOISE_OFFSET;
}

// The mean sky: dark blue-grey, a little brighter and warmer towards the bottom where town light
// lies along the horizon, and darker in the corners, where the small lens vignettes.
std::vector<uint32_t> makeMeanSky(int width, int height, int noiseOffset)
{
    std::vector<uint32_t> sky(size_t(width) * height);
    double halfDiagonal = std::hypot(width / 2.0, height / 2.0);
    for (int y = 0; y < height; ++y) {
        double low = double(y) / height;
        double glow = low * low;
        for (int x = 0; x < width; ++x) {
            double off = std::hypot(x - width / 2.0, y - height / 2.0) / halfDiagonal;
            double vignette = 1 - 0.35 * off * off;
            int red = clampChannel(vignette * (12 + 9 * glow) - noiseOffset, 255);
            int green = clampChannel(vignette * (14 + 7 * glow) - noiseOffset, 255);
            int blue = clampChannel(vignette * (21 + 4 * glow) - noiseOffset, std::max(0, 63 - 2 * noiseOffset));
            sky[size_t(y) * width + x] = packWord(red, green, blue);
        }
    }
    return sky;
}

}  // namespace

SkyRenderer::Profile::Profile(float sigma) : sigma_(sigma)
{
    int steps = 2 * (MAX_REACH + 1) * PROFILE_STEPS_PER_PIXEL;
    cumulative_.resize(size_t(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        double offset = double(i) / PROFILE_STEPS_PER_PIXEL - (MAX_REACH + 1);
        cumulative_[size_t(i)] = float(0.5 * std::erfc(-offset / (sigma * std::sqrt(2.0))));
    }
}

float SkyRenderer::Profile::below(double offset) const
{
    double at = (offset + (MAX_REACH + 1)) * PROFILE_STEPS_PER_PIXEL;
    if (at <= 0)
        return 0;
    if (at >= double(cumulative_.size() - 1))
        return 1;
    size_t step = size_t(at);
    float fraction = float(at - double(step));
    return cumulative_[step] + fraction * (cumulative_[step + 1] - cumulative_[step]);
}

SkyRenderer::SkyRenderer(int width, int height) : SkyRenderer(width, height, demonstrationSky(), 0) {}

SkyRenderer::SkyRenderer(int width, int height, const SkyConfig& config, double openedUnixSeconds)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), seed_(config.seed),
      geometry_(width_, height_, config, openedUnixSeconds), core_(STAR_SIGMA),
      halo_(HALO_SIGMA), stars_(makeStars(config.seed, 1)), hot_(makeHotPixels(config.hotPixels, config.seed)),
      sky_(makeMeanSky(width_, height_, noiseOffsetFor(config.noiseLevels))),
      noise_(makeNoiseTile(config.seed, config.noiseLevels, noiseOffsetFor(config.noiseLevels))),
      seeingPixels_(config.seeingPixels), limitMagnitude_(config.limitMagnitude), noiseLevels_(config.noiseLevels),
      clouds_(config.clouds)
{
    keepStarsWithinLimit();
    if (config.jpegQuality > 0)
        jpeg_ = std::make_unique<JpegRoundTrip>(width_, height_, config.jpegQuality);
}

SkyRenderer::~SkyRenderer() = default;
SkyRenderer::SkyRenderer(SkyRenderer&&) noexcept = default;

// The limit is the camera's: the sky's truth keeps every star, the picture leaves the faint out. A
// longer exposure reaches fainter: the signal grows with it while the read noise stays, so the
// limit deepens by 2.5 log10 of the factor. The gain lifts both alike and moves no limit.
void SkyRenderer::keepStarsWithinLimit()
{
    if (!limitMagnitude_)
        return;
    const double limit = *limitMagnitude_ + 2.5 * std::log10(sensor_.exposureFactor);
    std::erase_if(stars_, [&](const Star& star) { return geometry_.stars()[star.place].magnitude > limit; });
}

void SkyRenderer::setSensor(const SkySensor& sensor)
{
    if (sensor == sensor_)
        return;
    const bool noiseChanges = sensor.gainFactor != sensor_.gainFactor;
    sensor_ = sensor;
    stars_ = makeStars(seed_, sensor.exposureFactor * sensor.gainFactor);
    keepStarsWithinLimit();
    if (noiseChanges) {
        const std::optional<double> levels = noiseAfterGain(noiseLevels_, sensor.gainFactor);
        sky_ = makeMeanSky(width_, height_, noiseOffsetFor(levels));
        // The pattern is drawn once, at the first change of gain; a slider moved on then only
        // scales it again.
        if (!levels)
            noise_ = makeNoiseTile(seed_, levels, noiseOffsetFor(levels));
        else if (noisePattern_)
            noise_ = noiseTileOf(*noisePattern_, *levels, noiseOffsetFor(levels));
        else
            noise_ = makeNoiseTile(seed_, levels, noiseOffsetFor(levels), &noisePattern_.emplace());
    }
}

std::vector<SkyRenderer::Star> SkyRenderer::makeStars(uint64_t seed, double lightFactor) const
{
    std::vector<Star> stars;
    stars.reserve(geometry_.stars().size());
    Draws draws(0x5EED0002 ^ seed * SEED_SPREAD);
    for (size_t i = 0; i < geometry_.stars().size(); ++i) {
        const SkyStar& place = geometry_.stars()[i];
        float flux = float(lightFactor * FAINTEST_FLUX * std::pow(10.0, 0.4 * (FAINTEST_MAGNITUDE - place.magnitude)));
        float peak = peakOf(flux, STAR_SIGMA);
        float halo = peak > HALO_FROM_PEAK ? HALO_SHARE : 0.0f;
        int reach = std::max(reachOf(STAR_SIGMA, peak), reachOf(HALO_SIGMA, peakOf(flux * halo, HALO_SIGMA)));
        Tint tint = starTint(std::clamp(0.45 * normalFromBits(draws.next()), -1.0, 1.0));
        stars.push_back({i, flux, tint.red, tint.green, tint.blue, halo, reach, uint32_t(draws.next())});
    }
    return stars;
}

// Fixed on the sensor, so they stay put while the sky turns and a knob shifts it.
std::vector<SkyRenderer::HotPixel> SkyRenderer::makeHotPixels(int count, uint64_t seed) const
{
    std::vector<HotPixel> hot;
    size_t pixels = size_t(width_) * height_;
    if (pixels == 0)
        return hot;
    Draws draws(0x5EED0004 ^ seed * SEED_SPREAD);
    for (int i = 0; i < count; ++i) {
        size_t index = size_t(draws.next() % pixels);
        int level = 150 + int(draws.next() % 106);
        hot.push_back({index, packWord(level, std::max(0, level - 20), std::max(0, level - 10))});
    }
    return hot;
}

void SkyRenderer::render(int64_t frame, uint32_t* buffer) const
{
    renderBackground(frame, buffer);
    drawStars(frame, buffer);
    for (const HotPixel& pixel : hot_)
        buffer[pixel.index] = pixel.word;
    // The sensor's whole picture is what the camera compresses, hot pixels and all.
    if (jpeg_)
        jpeg_->apply(buffer);
}

// The noise tile, shifted by an amount drawn from the frame number, is added word by word: every
// channel stays below 256, so no carry crosses into the next channel.
void SkyRenderer::renderBackground(int64_t frame, uint32_t* buffer) const
{
    const int glowLevel = clouds_.empty() ? 0 : int(std::lround(CLOUD_GLOW_LEVELS * cloudiness(frame)));
    const uint32_t glow = packWord(glowLevel, glowLevel, glowLevel);
    uint64_t shift = mix(uint64_t(frame) ^ 0x5EED0003 ^ seed_ * SEED_SPREAD);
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
                out[x + i] = sky[x + i] + noise[column + i] + glow;
            x += run;
            column = 0;
        }
    }
}

// How much of the stars' light gets through: none under thick cloud, fading over two seconds at
// either end of each cloud.
double SkyRenderer::cloudiness(int64_t frame) const
{
    double seconds = geometry_.streamSeconds(frame);
    double thickest = 0;
    for (const SkyCloud& cloud : clouds_) {
        double inside = std::min(seconds - cloud.startSeconds, cloud.endSeconds - seconds) / CLOUD_FADE_SECONDS;
        thickest = std::max(thickest, std::clamp(inside, 0.0, 1.0));
    }
    return thickest;
}

// Seeing moves every star image of a frame by one shared amount and by one of its own, each of
// half the variance, so that the whole move is seeingPixels_ RMS.
SkyPoint SkyRenderer::seeingShift(uint64_t bits) const
{
    const float spread = float(seeingPixels_ * 0.5);  // per axis, for half of the square of the RMS
    return {spread * normalFromBits(bits), spread * normalFromBits(bits >> 32)};
}

void SkyRenderer::drawStars(int64_t frame, uint32_t* buffer) const
{
    const float clear = float(1 - cloudiness(frame));
    if (clear <= 0)
        return;
    const SkyGeometry::Turn turn = geometry_.turn(frame);
    const bool seeing = seeingPixels_ > 0;
    const SkyPoint shared = seeing ? seeingShift(mix(uint64_t(frame) ^ SEEING_SALT ^ seed_ * SEED_SPREAD)) : SkyPoint{0, 0};
    // Seeing never moves a star by more than this: two nearly normal draws reach 3.45 spreads at most.
    const double seeingReach = 3.5 * seeingPixels_;
    for (const Star& star : stars_) {
        const SkyStar& place = geometry_.stars()[star.place];
        if (geometry_.surelyOutside(place, turn, star.reach + seeingReach + 1))
            continue;
        SkyPoint at = geometry_.place(place, turn);
        if (seeing) {
            SkyPoint own = seeingShift(mix(uint64_t(frame) * 0x10003 ^ star.seed ^ SEEING_SALT));
            at.x += shared.x + own.x;
            at.y += shared.y + own.y;
        }
        if (at.x < -star.reach || at.y < -star.reach || at.x > width_ + star.reach || at.y > height_ + star.reach)
            continue;
        float twinkle = 1 + TWINKLE * normalFromBits(mix(uint64_t(frame) * 0x10001 ^ star.seed));
        drawStar(star, at, clear < 1 ? twinkle * clear : twinkle, buffer);
    }
}

void SkyRenderer::drawStar(const Star& star, SkyPoint at, float twinkle, uint32_t* buffer) const
{
    int centreX = int(std::lround(at.x));
    int centreY = int(std::lround(at.y));
    int left = std::max(0, centreX - star.reach);
    int right = std::min(width_ - 1, centreX + star.reach);
    int top = std::max(0, centreY - star.reach);
    int bottom = std::min(height_ - 1, centreY + star.reach);
    if (left > right || top > bottom)
        return;

    // Each pixel gets the light that falls on its whole square, so that a star's centroid lies where
    // the star is, at any fraction of a pixel.
    float flux = star.flux * twinkle;
    StarPatch patch;  // only the reached pixels are written and read
    patch.left = left;
    patch.top = top;
    patch.width = right - left + 1;
    patch.height = bottom - top + 1;
    float across[PATCH_SIDE], down[PATCH_SIDE];
    auto share = [](const Profile& profile, int i, double centre) {
        return profile.below(i + 0.5 - centre) - profile.below(i - 0.5 - centre);
    };
    for (int i = 0; i < patch.width; ++i)
        across[i] = flux * share(core_, left + i, at.x);
    for (int j = 0; j < patch.height; ++j)
        down[j] = share(core_, top + j, at.y);
    for (int j = 0; j < patch.height; ++j)
        for (int i = 0; i < patch.width; ++i)
            patch.light[j * PATCH_SIDE + i] = across[i] * down[j];
    if (star.halo > 0) {
        for (int i = 0; i < patch.width; ++i)
            across[i] = flux * star.halo * share(halo_, left + i, at.x);
        for (int j = 0; j < patch.height; ++j)
            down[j] = share(halo_, top + j, at.y);
        for (int j = 0; j < patch.height; ++j)
            for (int i = 0; i < patch.width; ++i)
                patch.light[j * PATCH_SIDE + i] += across[i] * down[j];
    }

    addCounts(patch, at, star, buffer);
}

// A count moved one pixel along step (1 across, PATCH_SIDE down) changes the patch's moment by one
// pixel-count. Each move takes from whichever of the centre and the pixel behind it holds more, so
// that a faint star with few counts in its centre can still be set right.
void SkyRenderer::moveAcrossCentre(int* counts, int centre, int step, int moves)
{
    int direction = moves > 0 ? step : -step;
    for (int left = std::min(std::abs(moves), MOST_CENTROID_MOVES); left > 0; --left) {
        int from = counts[centre] >= counts[centre - direction] ? centre : centre - direction;
        if (counts[from] == 0)
            return;
        --counts[from];
        ++counts[from + direction];
    }
}

// Whole counts, as a sensor gives them. Rounding each pixel alone would move a faint star's
// centroid by some hundredths of a pixel, so the counts the rounding added or took on either side
// of the star are moved back across its centre pixel: the integer picture keeps the star's place.
void SkyRenderer::addCounts(const StarPatch& patch, SkyPoint at, const Star& star, uint32_t* buffer) const
{
    const float tints[CHANNELS] = {star.red, star.green, star.blue};
    int counts[CHANNELS][PATCH_SIDE * PATCH_SIDE];
    float momentX[CHANNELS] = {}, momentY[CHANNELS] = {};
    float offsetX[PATCH_SIDE];
    for (int i = 0; i < patch.width; ++i)
        offsetX[i] = float(patch.left + i - at.x);
    // The three channels side by side: each sums in the same order as alone, and the three
    // sums keep the processor busy while each waits on its last addition.
    for (int j = 0; j < patch.height; ++j) {
        const float* light = patch.light + j * PATCH_SIDE;
        float rowError[CHANNELS] = {}, rowMomentX[CHANNELS] = {};
        for (int i = 0; i < patch.width; ++i) {
            for (int c = 0; c < CHANNELS; ++c) {
                float exact = light[i] * tints[c];
                int count = int(exact + 0.5f);
                counts[c][j * PATCH_SIDE + i] = count;
                float error = float(count) - exact;
                rowError[c] += error;
                rowMomentX[c] += offsetX[i] * error;
            }
        }
        for (int c = 0; c < CHANNELS; ++c) {
            momentX[c] += rowMomentX[c];
            momentY[c] += float(patch.top + j - at.y) * rowError[c];
        }
    }
    int centreX = int(std::lround(at.x)) - patch.left;
    int centreY = int(std::lround(at.y)) - patch.top;
    if (centreX > 0 && centreY > 0 && centreX + 1 < patch.width && centreY + 1 < patch.height) {
        for (int c = 0; c < CHANNELS; ++c) {
            moveAcrossCentre(counts[c], centreY * PATCH_SIDE + centreX, 1, int(std::lround(-momentX[c])));
            moveAcrossCentre(counts[c], centreY * PATCH_SIDE + centreX, PATCH_SIDE, int(std::lround(-momentY[c])));
        }
    }
    for (int j = 0; j < patch.height; ++j) {
        uint32_t* row = buffer + size_t(patch.top + j) * width_ + patch.left;
        for (int i = 0; i < patch.width; ++i) {
            int pixel = j * PATCH_SIDE + i;
            if ((counts[0][pixel] | counts[1][pixel] | counts[2][pixel]) == 0)
                continue;
            uint32_t word = row[i];
            int red = std::min(255, int((word >> 16) & 255) + counts[0][pixel]);
            int green = std::min(255, int((word >> 8) & 255) + counts[1][pixel]);
            int blue = std::min(255, int(word & 255) + counts[2][pixel]);
            row[i] = packWord(red, green, blue);
        }
    }
}

}  // namespace kelvane
