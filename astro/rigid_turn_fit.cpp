#include "rigid_turn_fit.h"

#include <algorithm>
#include <cmath>

namespace kelvane::astro {
namespace {

constexpr int ROUNDS = 6;
constexpr int GAUSS_NEWTON_STEPS = 4;
// A track whose misfit drifts with time by more than this many of its own standard errors does not
// take part in the common turn.
constexpr double DRIFT_LIMIT_SIGMAS = 5.0;
constexpr double TYPICAL_DRIFT_FACTOR = 3.0;
// No track is trusted more than this: the brightest stars scatter by a hundredth of a pixel from
// frame to frame, but their glow and clipping move their centroids by more, slowly, which a
// weight from their scatter alone would let dominate the fit. A track's points are its mean places
// over a few frames (the finder's bins), which scatter less than single frames.
constexpr double SCATTER_FLOOR_PX = 0.02;

struct Sym3 {
    double m[3][3] = {};
};

bool invert3(const Sym3& a, Sym3& inverse)
{
    const auto& m = a.m;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double determinant = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    const double scale = std::abs(m[0][0] * m[1][1] * m[2][2]);
    if (!(std::abs(determinant) > 1e-14 * scale) || !std::isfinite(determinant))
        return false;
    auto& r = inverse.m;
    r[0][0] = c00 / determinant;
    r[1][0] = c01 / determinant;
    r[2][0] = c02 / determinant;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / determinant;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / determinant;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / determinant;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / determinant;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / determinant;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / determinant;
    return true;
}

struct TrackState {
    double offsetX = 0, offsetY = 0;  // the star's place relative to the pole at the middle time
    double weight = 1;
    bool used = false;
};

class Fitter {
public:
    Fitter(std::span<const double> times, std::span<const StarTrack> tracks, RigidTurnGuess guess, int minPoints,
           bool fitRate, int groupCount, int leftOutGroup)
        : fitRate_(fitRate), jackknifePart_(groupCount > 0), tracks_(tracks), poleX_(guess.poleXPx), poleY_(guess.poleYPx), rate_(guess.rateRadiansPerSecond),
          states_(tracks.size()), cos_(times.size()), sin_(times.size()), tau_(times.size())
    {
        double middle = 0;
        for (double t : times)
            middle += t;
        middle /= double(std::max<size_t>(1, times.size()));
        for (size_t k = 0; k < times.size(); ++k)
            tau_[k] = times[k] - middle;
        for (size_t i = 0; i < tracks.size(); ++i)
            states_[i].used = int(tracks[i].points.size()) >= minPoints &&
                              (groupCount <= 0 || int(i % size_t(groupCount)) != leftOutGroup);
        result_.rejected.assign(tracks.size(), 0);
    }

    RigidTurnFit run()
    {
        updateTurns();
        for (size_t i = 0; i < tracks_.size(); ++i)
            fitOffset(i);
        // With the rate known the model is linear in the pole and the offsets: one step solves it.
        const int steps = fitRate_ ? GAUSS_NEWTON_STEPS : 1;
        for (int round = 0; round < ROUNDS; ++round) {
            for (int step = 0; step < steps; ++step) {
                if (!gaussNewtonStep())
                    return result_;
            }
            if (round + 1 < ROUNDS)
                reweightAndReject();
        }
        if (!gaussNewtonStep())
            return result_;
        // A part of the stars fitted alone (the jackknife) needs its pole, not its errors.
        if (!jackknifePart_)
            widenForSharedMoves();
        result_.valid = result_.tracksUsed >= 2 && std::isfinite(poleX_) && std::isfinite(poleY_);
        result_.poleXPx = poleX_;
        result_.poleYPx = poleY_;
        result_.rateRadiansPerSecond = rate_;
        return result_;
    }

private:
    void updateTurns()
    {
        for (size_t k = 0; k < tau_.size(); ++k) {
            cos_[k] = std::cos(rate_ * tau_[k]);
            sin_[k] = std::sin(rate_ * tau_[k]);
        }
    }

    // Given pole and rate the model is linear in a track's offset: its best offset is the mean of
    // its points turned back to the middle time.
    void fitOffset(size_t i)
    {
        double sumX = 0, sumY = 0;
        for (const TrackPoint& point : tracks_[i].points) {
            const double c = cos_[point.frame], s = sin_[point.frame];
            const double dx = point.xPx - poleX_, dy = point.yPx - poleY_;
            sumX += c * dx + s * dy;
            sumY += -s * dx + c * dy;
        }
        const double n = double(std::max<size_t>(1, tracks_[i].points.size()));
        states_[i].offsetX = sumX / n;
        states_[i].offsetY = sumY / n;
    }

    // One Gauss-Newton step in pole, rate and every offset; the offsets are eliminated track by
    // track (their block is n times the identity), leaving a 3 x 3 system.
    bool gaussNewtonStep()
    {
        Sym3 normal;
        double rhs[3] = {};
        std::vector<double>& perTrack = scratch_;
        perTrack.assign(tracks_.size() * 8, 0);
        int used = 0;
        for (size_t i = 0; i < tracks_.size(); ++i) {
            if (!states_[i].used)
                continue;
            ++used;
            const TrackState& state = states_[i];
            double hgl[3][2] = {}, bl[2] = {};
            double hgg[3][3] = {}, bg[3] = {};
            for (const TrackPoint& point : tracks_[i].points) {
                const double c = cos_[point.frame], s = sin_[point.frame], tau = tau_[point.frame];
                const double vx = c * state.offsetX - s * state.offsetY;
                const double vy = s * state.offsetX + c * state.offsetY;
                const double rx = point.xPx - poleX_ - vx, ry = point.yPx - poleY_ - vy;
                // d(model)/d(pole) is the identity, d(model)/d(rate) is tau * J * v, d(model)/d(offset) is R.
                const double ax = -tau * vy, ay = tau * vx;
                const double a[3][2] = {{1, 0}, {0, 1}, {ax, ay}};
                const double r[2][2] = {{c, -s}, {s, c}};
                for (int g = 0; g < 3; ++g) {
                    for (int h = 0; h < 3; ++h)
                        hgg[g][h] += a[g][0] * a[h][0] + a[g][1] * a[h][1];
                    bg[g] += a[g][0] * rx + a[g][1] * ry;
                    for (int l = 0; l < 2; ++l)
                        hgl[g][l] += a[g][0] * r[0][l] + a[g][1] * r[1][l];
                }
                bl[0] += c * rx + s * ry;
                bl[1] += -s * rx + c * ry;
            }
            const double n = double(tracks_[i].points.size());
            const double w = state.weight;
            for (int g = 0; g < 3; ++g) {
                for (int h = 0; h < 3; ++h)
                    normal.m[g][h] += w * (hgg[g][h] - (hgl[g][0] * hgl[h][0] + hgl[g][1] * hgl[h][1]) / n);
                rhs[g] += w * (bg[g] - (hgl[g][0] * bl[0] + hgl[g][1] * bl[1]) / n);
            }
            double* keep = &perTrack[i * 8];
            for (int g = 0; g < 3; ++g) {
                keep[2 * g] = hgl[g][0];
                keep[2 * g + 1] = hgl[g][1];
            }
            keep[6] = bl[0];
            keep[7] = bl[1];
        }
        result_.tracksUsed = used;
        if (!fitRate_) {
            // A known rate: the rate's row and column become the identity and its step nothing.
            for (int g = 0; g < 3; ++g)
                normal.m[g][2] = normal.m[2][g] = g == 2 ? 1 : 0;
            rhs[2] = 0;
        }
        Sym3 covariance;
        if (used < 2 || !invert3(normal, covariance))
            return false;
        double step[3] = {};
        for (int g = 0; g < 3; ++g)
            for (int h = 0; h < 3; ++h)
                step[g] += covariance.m[g][h] * rhs[h];
        poleX_ += step[0];
        poleY_ += step[1];
        rate_ += step[2];
        for (size_t i = 0; i < tracks_.size(); ++i) {
            if (!states_[i].used)
                continue;
            const double* keep = &perTrack[i * 8];
            const double n = double(tracks_[i].points.size());
            for (int l = 0; l < 2; ++l) {
                double correction = keep[6 + l];
                for (int g = 0; g < 3; ++g)
                    correction -= keep[2 * g + l] * step[g];
                (l == 0 ? states_[i].offsetX : states_[i].offsetY) += correction / n;
            }
        }
        covariance_ = covariance;
        updateTurns();
        result_.sigmaXPx = std::sqrt(std::max(0.0, covariance.m[0][0]));
        result_.sigmaYPx = std::sqrt(std::max(0.0, covariance.m[1][1]));
        result_.rateSigmaRadiansPerSecond = fitRate_ ? std::sqrt(std::max(0.0, covariance.m[2][2])) : 0;
        return std::isfinite(poleX_) && std::isfinite(poleY_) && std::isfinite(rate_);
    }

    // The fit's covariance takes every point's error as its own. A move the whole picture makes on a
    // frame (a mount in the wind, the air) errs every star alike: many stars do not average it
    // out, only many frames do. Its variance is measured from the frames' mean misfits, and carried
    // to the pole and the rate through the same linear fit: they move by covariance * sum over frames of
    // G_k * e_k for a shared move e_k, G_k the frame's column of the reduced normal equations.
    // Source: propagation of errors through a linear least-squares estimate (e.g. Press et al.,
    // Numerical Recipes, 3rd ed., 15.4).
    void widenForSharedMoves()
    {
        const size_t frames = tau_.size();
        if (frames < 3)
            return;
        std::vector<double> g(frames * 6, 0), sumW(frames, 0), meanX(frames, 0), meanY(frames, 0);
        for (size_t i = 0; i < tracks_.size(); ++i) {
            if (!states_[i].used)
                continue;
            const TrackState& state = states_[i];
            const double n = double(tracks_[i].points.size());
            // The track's coupling to its own offset, as in gaussNewtonStep.
            double hgl[3][2] = {};
            for (const TrackPoint& point : tracks_[i].points) {
                const double c = cos_[point.frame], s = sin_[point.frame], tau = tau_[point.frame];
                const double vx = c * state.offsetX - s * state.offsetY, vy = s * state.offsetX + c * state.offsetY;
                const double a[3][2] = {{1, 0}, {0, 1}, {-tau * vy, tau * vx}};
                const double r[2][2] = {{c, -s}, {s, c}};
                for (int row = 0; row < 3; ++row)
                    for (int l = 0; l < 2; ++l)
                        hgl[row][l] += a[row][0] * r[0][l] + a[row][1] * r[1][l];
            }
            for (const TrackPoint& point : tracks_[i].points) {
                const size_t k = size_t(point.frame);
                const double c = cos_[k], s = sin_[k], tau = tau_[k];
                const double vx = c * state.offsetX - s * state.offsetY, vy = s * state.offsetX + c * state.offsetY;
                const double a[3][2] = {{1, 0}, {0, 1}, {-tau * vy, tau * vx}};
                // R transposed: the offset's rows.
                const double rt[2][2] = {{c, s}, {-s, c}};
                for (int row = 0; row < 3; ++row)
                    for (int axis = 0; axis < 2; ++axis)
                        g[k * 6 + size_t(row * 2 + axis)] +=
                            state.weight * (a[row][axis] - (hgl[row][0] * rt[0][axis] + hgl[row][1] * rt[1][axis]) / n);
                sumW[k] += state.weight;
                meanX[k] += state.weight * (point.xPx - poleX_ - vx);
                meanY[k] += state.weight * (point.yPx - poleY_ - vy);
            }
        }
        // The shared variance per axis: the frames' mean misfits scatter by it plus the stars' own
        // scatter averaged over the frame's stars (1 / sum of their weights).
        double excess = 0;
        int counted = 0;
        for (size_t k = 0; k < frames; ++k) {
            if (!(sumW[k] > 0))
                continue;
            const double mx = meanX[k] / sumW[k], my = meanY[k] / sumW[k];
            excess += (mx * mx + my * my) / 2 - 1 / sumW[k];
            ++counted;
        }
        if (counted < 3 || !(excess > 0))
            return;
        const double sharedVariance = excess / counted;
        // covariance * (sum of G_k G_k^T) * covariance, for the pole's two rows.
        double m[3][3] = {};
        for (size_t k = 0; k < frames; ++k)
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    m[row][column] += g[k * 6 + size_t(row * 2)] * g[k * 6 + size_t(column * 2)] +
                                      g[k * 6 + size_t(row * 2 + 1)] * g[k * 6 + size_t(column * 2 + 1)];
        const auto& cov = covariance_.m;
        double added[3] = {};
        for (int axis = 0; axis < 3; ++axis)
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    added[axis] += cov[axis][row] * m[row][column] * cov[column][axis];
        result_.sigmaXPx = std::sqrt(result_.sigmaXPx * result_.sigmaXPx + sharedVariance * std::max(0.0, added[0]));
        result_.sigmaYPx = std::sqrt(result_.sigmaYPx * result_.sigmaYPx + sharedVariance * std::max(0.0, added[1]));
        if (fitRate_) {
            const double rateSigma = result_.rateSigmaRadiansPerSecond;
            result_.rateSigmaRadiansPerSecond = std::sqrt(rateSigma * rateSigma + sharedVariance * std::max(0.0, added[2]));
        }
    }

    // Each track gets the weight of its own scatter about the fit, and a track whose misfit runs
    // steadily one way with time is left out: a star carried by the turn scatters about it, a
    // hot pixel or a lamp falls further behind the longer the turn goes on. While the things that
    // stand still still pull the pole, every star drifts a little too: a track is left out when it
    // drifts far more than the typical track, and the next round, without it, looks again.
    void reweightAndReject()
    {
        drift_.assign(tracks_.size(), 0);
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const StarTrack& track = tracks_[i];
            if (int(track.points.size()) < 3 || (!states_[i].used && !result_.rejected[i]))
                continue;
            fitOffset(i);
            const TrackState& state = states_[i];
            double sumTau = 0, sumTau2 = 0, sumR[2] = {}, sumTauR[2] = {}, sumR2 = 0;
            for (const TrackPoint& point : track.points) {
                const double c = cos_[point.frame], s = sin_[point.frame], tau = tau_[point.frame];
                const double rx = point.xPx - poleX_ - (c * state.offsetX - s * state.offsetY);
                const double ry = point.yPx - poleY_ - (s * state.offsetX + c * state.offsetY);
                sumTau += tau;
                sumTau2 += tau * tau;
                sumR[0] += rx, sumR[1] += ry;
                sumTauR[0] += tau * rx, sumTauR[1] += tau * ry;
                sumR2 += rx * rx + ry * ry;
            }
            const double n = double(track.points.size());
            const double variance = std::max(SCATTER_FLOOR_PX * SCATTER_FLOOR_PX, sumR2 / (2 * n - 2));
            const double spread = sumTau2 - sumTau * sumTau / n;
            if (spread > 0) {
                for (int axis = 0; axis < 2; ++axis) {
                    const double slope = (sumTauR[axis] - sumTau * sumR[axis] / n) / spread;
                    drift_[i] = std::max(drift_[i], std::abs(slope) / std::sqrt(variance / spread));
                }
            }
            states_[i].weight = 1 / variance;
        }
        typical_.clear();
        for (size_t i = 0; i < tracks_.size(); ++i) {
            if (states_[i].used || result_.rejected[i])
                typical_.push_back(drift_[i]);
        }
        if (typical_.empty())
            return;
        const auto middle = typical_.begin() + typical_.size() / 2;
        std::nth_element(typical_.begin(), middle, typical_.end());
        const double limit = std::max(DRIFT_LIMIT_SIGMAS, TYPICAL_DRIFT_FACTOR * *middle);
        // When most tracks would go, the drift is the fit's own (a pole still far off), not theirs:
        // every track stays, weighted by its scatter, and the next round looks again.
        const size_t drifting = size_t(std::count_if(typical_.begin(), typical_.end(), [&](double drift) { return drift > limit; }));
        if (2 * drifting > typical_.size())
            return;
        for (size_t i = 0; i < tracks_.size(); ++i) {
            if (!states_[i].used && !result_.rejected[i])
                continue;
            const bool drifts = drift_[i] > limit;
            states_[i].used = !drifts;
            result_.rejected[i] = drifts;
        }
    }

    bool fitRate_;
    bool jackknifePart_;
    std::span<const StarTrack> tracks_;
    double poleX_, poleY_, rate_;
    std::vector<TrackState> states_;
    std::vector<double> cos_, sin_, tau_;
    std::vector<double> scratch_;
    std::vector<double> drift_, typical_;
    Sym3 covariance_;
    RigidTurnFit result_;
};

}  // namespace

RigidTurnFit fitRigidTurn(std::span<const double> frameTimesSeconds, std::span<const StarTrack> tracks,
                          RigidTurnGuess guess, int minPointsPerTrack, bool fitRate, int groupCount,
                          int leftOutGroup)
{
    Fitter fitter(frameTimesSeconds, tracks, guess, std::max(3, minPointsPerTrack), fitRate, groupCount,
                  leftOutGroup);
    return fitter.run();
}

}  // namespace kelvane::astro
