#include "star_tracker.h"

#include <algorithm>
#include <cmath>

#include "robust_statistics.h"

namespace kelvane::astro {
namespace {

// A star is measured in a square of this half-width about where it is expected: room for the
// peak search below and three weighting sigmas about it, and a border for the background.
constexpr int WINDOW_RADIUS_PX = 6;
constexpr int WINDOW_SIDE_PX = 2 * WINDOW_RADIUS_PX + 1;
// How far from the expected place the star's brightest 3x3 box is looked for: a knob turn slides
// the field by about a pixel a frame, and its start is not predicted.
constexpr int PEAK_SEARCH_RADIUS_PX = 3;
// Where the measured centroid may land from the expected place and still be the same star.
constexpr double MAX_MOVE_PX = 3.0;
// The same weighting as the detector's windowed centroid: about a webcam star's own spread.
constexpr double WEIGHT_SIGMA_PX = 1.0;
constexpr int WEIGHT_REACH_PX = 3;
constexpr int WEIGHT_SIDE_PX = 2 * WEIGHT_REACH_PX + 1;
constexpr int MAX_ITERATIONS = 12;
constexpr double CONVERGED_PX = 1e-3;
// The star's brightest 3x3 box must stand this many times its noise above the background. The
// sensor's grain is blotchy over a pixel or two, so the box's noise is taken as 9 pixels' worth
// (3 times too much for grain that is not blotchy at all).
constexpr double MIN_BOX_SIGNIFICANCE = 3.0;
// Two detections closer than this are one star measured twice.
constexpr double SAME_STAR_PX = 2.0;
// The follow goes on while at least this share of the known stars is measured again.
constexpr double MIN_KEPT_SHARE = 0.5;
constexpr int MIN_KEPT_STARS = 3;
// A star not measured on a frame (a faint one lost in the noise for a moment) is looked for again
// where the field carried it, for up to this many frames.
constexpr int MAX_MISSED_FRAMES = 30;

float brightness(uint32_t word)
{
    return float((word >> 16) & 255) + float((word >> 8) & 255) + float(word & 255);
}

}  // namespace

StarTracker::StarTracker(int widthPx, int heightPx)
    : widthPx_(std::max(widthPx, 0)), heightPx_(std::max(heightPx, 0)), window_(WINDOW_SIDE_PX * WINDOW_SIDE_PX),
      border_(4 * (WINDOW_SIDE_PX - 1))
{
    known_.reserve(MAX_STARS);
    nextKnown_.reserve(MAX_STARS);
    misses_.reserve(MAX_STARS);
    nextMisses_.reserve(MAX_STARS);
    measured_.reserve(MAX_STARS);
    movesX_.reserve(MAX_STARS);
    movesY_.reserve(MAX_STARS);
}

void StarTracker::forget()
{
    known_.clear();
    misses_.clear();
    slideXPx_ = slideYPx_ = 0;
    lost_ = false;
}

void StarTracker::adopt(std::span<const StarCentroid> stars, double slidXPx, double slidYPx)
{
    known_.assign(stars.begin(), stars.begin() + std::min<size_t>(stars.size(), MAX_STARS));
    for (StarCentroid& star : known_)
        star.xPx += slidXPx, star.yPx += slidYPx;
    misses_.assign(known_.size(), 0);
    lost_ = known_.empty();
}

std::span<const StarCentroid> StarTracker::restart(const uint32_t* frame, std::span<const StarCentroid> detected)
{
    measured_.clear();
    slideXPx_ = slideYPx_ = 0;
    if (frame) {
        for (const StarCentroid& found : detected) {
            StarCentroid star;
            if (measureStar(frame, found.xPx, found.yPx, star))
                measured_.push_back(star);
        }
    }
    keepDistinct(measured_);
    known_ = measured_;
    misses_.assign(known_.size(), 0);
    lost_ = known_.empty();
    return measured_;
}

std::span<const StarCentroid> StarTracker::follow(const uint32_t* frame)
{
    measured_.clear();
    nextKnown_.clear();
    nextMisses_.clear();
    movesX_.clear();
    movesY_.clear();
    size_t seenLastFrame = 0;
    if (frame) {
        prefetchWindows(frame);
        for (size_t i = 0; i < known_.size(); ++i) {
            const StarCentroid& last = known_[i];
            seenLastFrame += misses_[i] == 0 ? 1 : 0;
            StarCentroid star;
            if (measureStar(frame, last.xPx + slideXPx_, last.yPx + slideYPx_, star)) {
                measured_.push_back(star);
                nextKnown_.push_back(star);
                nextMisses_.push_back(0);
                movesX_.push_back(star.xPx - last.xPx);
                movesY_.push_back(star.yPx - last.yPx);
            } else if (misses_[i] < MAX_MISSED_FRAMES) {
                nextKnown_.push_back(last);  // moved with the field below
                nextMisses_.push_back(misses_[i] + 1);
            }
        }
    }
    const size_t needed = std::max<size_t>(MIN_KEPT_STARS, size_t(std::ceil(MIN_KEPT_SHARE * double(seenLastFrame))));
    lost_ = measured_.size() < needed;
    if (lost_) {
        slideXPx_ = slideYPx_ = 0;
        measured_.clear();
        known_.clear();
        misses_.clear();
        return measured_;
    }
    // The field's move on this frame, which the next frame most likely repeats (a knob turn).
    slideXPx_ = median(movesX_);
    slideYPx_ = median(movesY_);
    slidXPx_ += slideXPx_;
    slidYPx_ += slideYPx_;
    for (size_t i = 0; i < nextKnown_.size(); ++i) {
        if (nextMisses_[i] > 0)
            nextKnown_[i].xPx += slideXPx_, nextKnown_[i].yPx += slideYPx_;
    }
    known_.swap(nextKnown_);
    misses_.swap(nextMisses_);
    return measured_;
}

// The windows' rows lie scattered over a frame of megabytes, most of it not in the cache: asked for
// all at once, their reads from memory overlap instead of each waiting in turn.
void StarTracker::prefetchWindows(const uint32_t* frame) const
{
    for (const StarCentroid& last : known_) {
        const double x = last.xPx + slideXPx_, y = last.yPx + slideYPx_;
        if (!(x >= WINDOW_RADIUS_PX && y >= WINDOW_RADIUS_PX && x < widthPx_ - WINDOW_RADIUS_PX - 1 &&
              y < heightPx_ - WINDOW_RADIUS_PX - 1))
            continue;
        const uint32_t* corner = frame + size_t(y - WINDOW_RADIUS_PX) * size_t(widthPx_) + size_t(x - WINDOW_RADIUS_PX);
        for (int row = 0; row < WINDOW_SIDE_PX; ++row) {
            __builtin_prefetch(corner + size_t(row) * size_t(widthPx_));
            __builtin_prefetch(corner + size_t(row) * size_t(widthPx_) + WINDOW_SIDE_PX - 1);
        }
    }
}

// The peak is found as the brightest 3x3 box near the expected place; then the Gaussian-weighted
// centroid is iterated from it, the background (the median of the window's border) taken off.
// Source: the windowed position of SExtractor (XWIN_IMAGE; Bertin, SExtractor user's manual 2.13,
// 10.1.3), iterated as x += 2 * sum(w I dx) / sum(w I).
bool StarTracker::measureStar(const uint32_t* frame, double expectedXPx, double expectedYPx, StarCentroid& star)
{
    if (!std::isfinite(expectedXPx) || !std::isfinite(expectedYPx))
        return false;
    const int left = int(std::lround(expectedXPx)) - WINDOW_RADIUS_PX;
    const int top = int(std::lround(expectedYPx)) - WINDOW_RADIUS_PX;
    if (left < 0 || top < 0 || left + WINDOW_SIDE_PX > widthPx_ || top + WINDOW_SIDE_PX > heightPx_)
        return false;
    size_t borderCount = 0;
    for (int row = 0; row < WINDOW_SIDE_PX; ++row) {
        const uint32_t* line = frame + size_t(top + row) * size_t(widthPx_) + size_t(left);
        float* into = window_.data() + row * WINDOW_SIDE_PX;
        for (int column = 0; column < WINDOW_SIDE_PX; ++column)
            into[column] = brightness(line[column]);
        if (row == 0 || row == WINDOW_SIDE_PX - 1) {
            std::copy(into, into + WINDOW_SIDE_PX, border_.begin() + ptrdiff_t(borderCount));
            borderCount += WINDOW_SIDE_PX;
        } else {
            border_[borderCount++] = into[0];
            border_[borderCount++] = into[WINDOW_SIDE_PX - 1];
        }
    }
    const auto middle = border_.begin() + ptrdiff_t(borderCount / 2);
    std::nth_element(border_.begin(), middle, border_.begin() + ptrdiff_t(borderCount));
    const float background = *middle;
    for (size_t i = 0; i < borderCount; ++i)
        border_[i] = std::abs(border_[i] - background);
    std::nth_element(border_.begin(), middle, border_.begin() + ptrdiff_t(borderCount));
    // 1.4826 times the median absolute deviation estimates a normal spread; a flat window has none,
    // and then a level of one step stands for it.
    const double noise = std::max(1.0, 1.4826 * double(*middle));
    for (float& value : window_)
        value -= background;

    int peakColumn = WINDOW_RADIUS_PX, peakRow = WINDOW_RADIUS_PX;
    double peakBox = -1e300;
    for (int row = WINDOW_RADIUS_PX - PEAK_SEARCH_RADIUS_PX; row <= WINDOW_RADIUS_PX + PEAK_SEARCH_RADIUS_PX; ++row) {
        for (int column = WINDOW_RADIUS_PX - PEAK_SEARCH_RADIUS_PX; column <= WINDOW_RADIUS_PX + PEAK_SEARCH_RADIUS_PX;
             ++column) {
            double box = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    box += window_[(row + dy) * WINDOW_SIDE_PX + column + dx];
            if (box > peakBox) {
                peakBox = box;
                peakColumn = column;
                peakRow = row;
            }
        }
    }
    if (!(peakBox > MIN_BOX_SIGNIFICANCE * 9 * noise))
        return false;

    double x = peakColumn, y = peakRow;
    bool converged = false;
    for (int iteration = 0; iteration < MAX_ITERATIONS && !converged; ++iteration) {
        // Beyond three weighting sigmas a pixel's weight is below a hundredth: left out.
        const int firstColumn = int(std::lround(x)) - WEIGHT_REACH_PX, firstRow = int(std::lround(y)) - WEIGHT_REACH_PX;
        if (firstColumn < 0 || firstRow < 0 || firstColumn + WEIGHT_SIDE_PX > WINDOW_SIDE_PX ||
            firstRow + WEIGHT_SIDE_PX > WINDOW_SIDE_PX)
            return false;
        double weightsX[WEIGHT_SIDE_PX], weightsY[WEIGHT_SIDE_PX];
        for (int i = 0; i < WEIGHT_SIDE_PX; ++i) {
            const double offsetX = firstColumn + i - x, offsetY = firstRow + i - y;
            weightsX[i] = std::exp(-offsetX * offsetX / (2 * WEIGHT_SIGMA_PX * WEIGHT_SIGMA_PX));
            weightsY[i] = std::exp(-offsetY * offsetY / (2 * WEIGHT_SIGMA_PX * WEIGHT_SIGMA_PX));
        }
        double sum = 0, sumX = 0, sumY = 0;
        for (int row = 0; row < WEIGHT_SIDE_PX; ++row) {
            const float* line = window_.data() + (firstRow + row) * WINDOW_SIDE_PX + firstColumn;
            double rowSum = 0, rowSumX = 0;
            for (int column = 0; column < WEIGHT_SIDE_PX; ++column) {
                const double weighted = weightsX[column] * line[column];
                rowSum += weighted;
                rowSumX += weighted * (firstColumn + column - x);
            }
            sum += weightsY[row] * rowSum;
            sumX += weightsY[row] * rowSumX;
            sumY += weightsY[row] * rowSum * (firstRow + row - y);
        }
        if (!(sum > 0))
            return false;
        const double stepX = 2 * sumX / sum, stepY = 2 * sumY / sum;
        x += stepX;
        y += stepY;
        converged = std::abs(stepX) < CONVERGED_PX && std::abs(stepY) < CONVERGED_PX;
    }
    if (!converged)
        return false;
    star.xPx = left + x;
    star.yPx = top + y;
    if (std::hypot(star.xPx - expectedXPx, star.yPx - expectedYPx) > MAX_MOVE_PX)
        return false;
    // The flux over the 5x5 pixels about the centroid orders the stars by brightness.
    const int centreColumn = int(std::lround(x)), centreRow = int(std::lround(y));
    double flux = 0;
    for (int row = centreRow - 2; row <= centreRow + 2; ++row)
        for (int column = centreColumn - 2; column <= centreColumn + 2; ++column)
            flux += window_[row * WINDOW_SIDE_PX + column];
    star.flux = flux;
    return true;
}

void StarTracker::keepDistinct(std::vector<StarCentroid>& stars) const
{
    std::sort(stars.begin(), stars.end(), [](const StarCentroid& a, const StarCentroid& b) { return a.flux > b.flux; });
    size_t kept = 0;
    for (size_t i = 0; i < stars.size() && kept < size_t(MAX_STARS); ++i) {
        bool twin = false;
        for (size_t k = 0; k < kept && !twin; ++k)
            twin = std::hypot(stars[i].xPx - stars[k].xPx, stars[i].yPx - stars[k].yPx) < SAME_STAR_PX;
        if (!twin)
            stars[kept++] = stars[i];
    }
    stars.resize(kept);
}

}  // namespace kelvane::astro
