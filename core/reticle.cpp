#include "reticle.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "png_image.h"
#include "regular_file.h"

namespace kelvane {

namespace {

constexpr int32_t PICTURE_CENTRE_X = 400;
constexpr int32_t PICTURE_CENTRE_Y = 300;
constexpr int32_t NATURAL_DIMENSION = -1;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// N(size / 2) with halves away from zero, e.g. 301 -> 151, -301 -> -151; cannot overflow.
int32_t roundedHalf(int32_t size)
{
    return size / 2 + size % 2;
}

// Whether pixels start to start + length - 1 and 0 to areaLength - 1 have one in common; never
// when either length is 0 or negative.
bool spansCommonPixels(int32_t start, int32_t length, int32_t areaLength)
{
    return std::max<int64_t>(start, 0) < std::min<int64_t>(int64_t{start} + length, areaLength);
}

}  // namespace

bool ReticleSprite::loadReticle(int32_t mirrored)
{
    // A pipe, a device or a folder in the picture's place is a file that cannot be read.
    const FileDescriptor file(openRegularFile(mirrored == 0 ? RETICLE_FILE : RETICLE_MIRROR_FILE, O_RDONLY));
    if (file.get() < 0) {
        return false;
    }
    // From here on a failure leaves no image held.
    held_ = false;
    std::optional<RgbaImage> image = decodePngFile(file.get());
    if (!image)
        return false;
    image_ = std::move(*image);
    if (!upload())
        return false;
    held_ = true;
    naturalWidth_ = image_.width;
    naturalHeight_ = image_.height;
    displayWidth_ = naturalWidth_;
    displayHeight_ = naturalHeight_;
    angle_ = 0.0;
    return true;
}

bool ReticleSprite::upload()
{
    if (!nightLegible_)
        return renderer_.uploadReticleTexture(image_.pixels.data(), image_.width, image_.height);
    std::vector<uint8_t> legible(image_.pixels);
    for (size_t i = 0; i + 3 < legible.size(); i += 4) {
        const uint8_t strongest = std::max({legible[i], legible[i + 1], legible[i + 2]});
        legible[i] = legible[i + 1] = legible[i + 2] = strongest;
    }
    return renderer_.uploadReticleTexture(legible.data(), image_.width, image_.height);
}

void ReticleSprite::setNightLegible(bool on)
{
    if (on == nightLegible_)
        return;
    nightLegible_ = on;
    if (held_)
        held_ = upload();
}

ReticleSize ReticleSprite::getReticleNaturalSize() const
{
    return held_ ? ReticleSize{naturalWidth_, naturalHeight_} : ReticleSize{};
}

void ReticleSprite::setReticleAngle(double degrees)
{
    if (held_) {
        angle_ = degrees;
    }
}

void ReticleSprite::setReticleSize(int32_t width, int32_t height)
{
    if (held_) {
        displayWidth_ = width == NATURAL_DIMENSION ? naturalWidth_ : width;
        displayHeight_ = height == NATURAL_DIMENSION ? naturalHeight_ : height;
    }
}

void ReticleSprite::drawReticle(int32_t x, int32_t y)
{
    if (!held_ || !sharesAPixelWithScreenArea(x, y)) {
        return;
    }
    renderer_.drawReticleQuad(reticleQuad(x, y, displayWidth_, displayHeight_, angle_));
}

// Decided on the unturned rectangle: one wholly outside the screen area is not drawn, even where
// its turned form would reach into it.
bool ReticleSprite::sharesAPixelWithScreenArea(int32_t x, int32_t y) const
{
    return spansCommonPixels(x, displayWidth_, renderer_.screenAreaWidth()) &&
           spansCommonPixels(y, displayHeight_, renderer_.screenAreaHeight());
}

ReticlePosition centreReticle(int32_t width, int32_t height)
{
    return {PICTURE_CENTRE_X - roundedHalf(width), PICTURE_CENTRE_Y - roundedHalf(height)};
}

Quad reticleQuad(int32_t x, int32_t y, int32_t width, int32_t height, double degrees)
{
    const double halfWidth = width / 2.0;
    const double halfHeight = height / 2.0;
    const double centreX = x + halfWidth;
    const double centreY = y + halfHeight;
    // Whole turns are taken off first so that large angles keep their precision.
    const double radians = std::fmod(degrees, 360.0) * (std::numbers::pi / 180.0);
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    const double offsetX[4] = {-halfWidth, halfWidth, halfWidth, -halfWidth};
    const double offsetY[4] = {-halfHeight, -halfHeight, halfHeight, halfHeight};
    Quad quad{};
    for (int corner = 0; corner < 4; ++corner) {
        quad.x[corner] = static_cast<float>(centreX + offsetX[corner] * cosine - offsetY[corner] * sine);
        quad.y[corner] = static_cast<float>(centreY + offsetX[corner] * sine + offsetY[corner] * cosine);
    }
    return quad;
}

}  // namespace kelvane
