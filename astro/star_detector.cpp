#include "star_detector.h"

#include <cmath>
#include <cstddef>  // Debian's sep.h uses size_t without declaring it.

extern "C" {
#include <sep.h>
}

namespace kelvane::astro {
namespace {

// SExtractor's defaults, but a threshold of 3 background sigmas: at 1.5 the smoothed webcam noise
// itself gives hundreds of objects a frame, which only slow the matching down.
constexpr int BACKGROUND_TILE_PX = 64;
constexpr int BACKGROUND_FILTER_TILES = 3;
constexpr float DETECTION_THRESHOLD_SIGMAS = 3.0f;
constexpr int MIN_AREA_PX = 5;
constexpr float FILTER_KERNEL[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr int DEBLEND_THRESHOLDS = 32;
constexpr double DEBLEND_CONTRAST = 0.005;
constexpr double CLEAN_PARAMETER = 1.0;
// About a webcam star's own spread: the weight that centroids a Gaussian image best.
constexpr double WINDOW_SIGMA_PX = 1.0;
constexpr double WINDOW_MAX_MOVE_PX = 1.5;

std::string sepMessage(int status)
{
    char text[128] = {};
    sep_get_errmsg(status, text);
    return text;
}

}  // namespace

StarDetector::StarDetector(int widthPx, int heightPx)
    : widthPx_(widthPx > 0 ? widthPx : 0), heightPx_(heightPx > 0 ? heightPx : 0),
      brightness_(size_t(widthPx_) * size_t(heightPx_))
{
    stars_.reserve(1024);
}

std::span<const StarCentroid> StarDetector::detect(const uint32_t* frame)
{
    stars_.clear();
    lastError_.clear();
    if (!frame || brightness_.empty())
        return stars_;
    for (size_t i = 0; i < brightness_.size(); ++i) {
        const uint32_t word = frame[i];
        brightness_[i] = float((word >> 16) & 255) + float((word >> 8) & 255) + float(word & 255);
    }

    sep_image image{};
    image.data = brightness_.data();
    image.dtype = SEP_TFLOAT;
    image.w = widthPx_;
    image.h = heightPx_;
    image.noise_type = SEP_NOISE_NONE;

    sep_bkg* background = nullptr;
    int status = sep_background(&image, BACKGROUND_TILE_PX, BACKGROUND_TILE_PX, BACKGROUND_FILTER_TILES,
                                BACKGROUND_FILTER_TILES, 0.0, &background);
    if (status == 0)
        status = sep_bkg_subarray(background, brightness_.data(), SEP_TFLOAT);
    if (status != 0) {
        lastError_ = sepMessage(status);
        sep_bkg_free(background);
        return stars_;
    }
    image.noiseval = sep_bkg_globalrms(background);
    image.noise_type = SEP_NOISE_STDDEV;
    sep_bkg_free(background);
    // A frame of one flat colour has no noise at all: there is nothing to find on it.
    if (!(image.noiseval > 0))
        return stars_;

    sep_catalog* catalog = nullptr;
    status = sep_extract(&image, DETECTION_THRESHOLD_SIGMAS, SEP_THRESH_REL, MIN_AREA_PX, FILTER_KERNEL, 3, 3,
                         SEP_FILTER_CONV, DEBLEND_THRESHOLDS, DEBLEND_CONTRAST, 1, CLEAN_PARAMETER, &catalog);
    if (status != 0) {
        lastError_ = sepMessage(status);
    } else {
        for (int i = 0; i < catalog->nobj; ++i) {
            // Stars cut by the picture's edge have their centroids pulled inwards.
            if (catalog->flag[i] & SEP_OBJ_TRUNC)
                continue;
            // The isophote's barycentre follows the noise at its edge; a Gaussian-weighted centroid
            // about it scatters far less for the faint stars that are most of a webcam's field.
            double x = catalog->x[i], y = catalog->y[i];
            double windowedX = 0, windowedY = 0;
            int iterations = 0;
            short windowFlag = 0;
            if (sep_windowed(&image, x, y, WINDOW_SIGMA_PX, 0, 0, &windowedX, &windowedY, &iterations,
                             &windowFlag) == 0 &&
                std::hypot(windowedX - x, windowedY - y) < WINDOW_MAX_MOVE_PX) {
                x = windowedX;
                y = windowedY;
            }
            stars_.push_back({x, y, catalog->flux[i]});
        }
    }
    sep_catalog_free(catalog);
    return stars_;
}

}  // namespace kelvane::astro
