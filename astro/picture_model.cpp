/*
 * Maps sky directions to pixels in three steps: a gnomonic projection onto a plane touching the
 * sky, an affine map to pixels, and a radial bend about the picture's centre. The fit adjusts the
 * nine parameters of these steps to pairs of known stars and seen pixels by Gauss-Newton, using
 * pixelOf itself for the numerical derivatives. The constructor's tangent and axes stay fixed;
 * plane() derives the moved ones from the parameters at each call, so the parameters are all that
 * the fit changes.
 */
#include "picture_model.h"

#include <cmath>

#include "angles.h"

namespace kelvane::astro {
namespace {

double dot(const UnitVector& a, const UnitVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

UnitVector normalised(double x, double y, double z)
{
    const double length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length};
}

// These index the model's parameters, and the steps table in fitPictureModel must keep the same
// order.
enum Parameter { OFFSET_X, OFFSET_Y, A11, A12, A21, A22, RADIAL, TANGENT_EAST, TANGENT_NORTH };

constexpr int GAUSS_NEWTON_ROUNDS = 8;
// Steps for the numerical derivatives, in each parameter's own units.
constexpr double STEP_PX = 1e-3;
constexpr double STEP_MATRIX = 1e-3;  // pixels per radian: the matrix is thousands
constexpr double STEP_RADIAL = 1e-6;
constexpr double STEP_TANGENT_RADIANS = 1e-6;

// Solves the normal equations by Gaussian elimination with partial pivoting; false when singular.
bool solveSymmetric(double (&matrix)[PictureModel::PARAMETERS][PictureModel::PARAMETERS],
                    double (&vector)[PictureModel::PARAMETERS])
{
    // Works in place: the matrix is destroyed, and on success the vector holds the solution.
    constexpr int N = PictureModel::PARAMETERS;
    for (int column = 0; column < N; ++column) {
        int pivot = column;
        for (int row = column + 1; row < N; ++row)
            if (std::abs(matrix[row][column]) > std::abs(matrix[pivot][column]))
                pivot = row;
        // Written as a negated comparison so that a NaN pivot is refused as well as a zero one.
        if (!(std::abs(matrix[pivot][column]) > 0))
            return false;
        std::swap(matrix[pivot], matrix[column]);
        std::swap(vector[pivot], vector[column]);
        for (int row = column + 1; row < N; ++row) {
            const double factor = matrix[row][column] / matrix[column][column];
            for (int k = column; k < N; ++k)
                matrix[row][k] -= factor * matrix[column][k];
            vector[row] -= factor * vector[column];
        }
    }
    // Back substitution runs from the last row up, since each row needs the unknowns after it
    // already solved.
    for (int row = N - 1; row >= 0; --row) {
        for (int k = row + 1; k < N; ++k)
            vector[row] -= matrix[row][k] * vector[k];
        vector[row] /= matrix[row][row];
    }
    return true;
}

}  // namespace

// x points to right ascension 0 on the equator, y to 90 degrees, z to the north celestial pole.
UnitVector unitVector(double raRadians, double decRadians)
{
    return {std::cos(decRadians) * std::cos(raRadians), std::cos(decRadians) * std::sin(raRadians),
            std::sin(decRadians)};
}

PictureModel::PictureModel(UnitVector tangent, PointPx centre, double halfDiagonalPx)
    : tangent_(tangent), centre_(centre), halfDiagonalPx_(halfDiagonalPx)
{
    // East is along the equator's direction of growing right ascension; right at a pole any pair of
    // directions at right angles serves.
    const double across = std::hypot(tangent.x, tangent.y);
    east_ = across > 1e-9 ? UnitVector{-tangent.y / across, tangent.x / across, 0} : UnitVector{0, 1, 0};
    // North is tangent × east: for a tangent (1, 0, 0) and east (0, 1, 0) it is (0, 0, 1).
    north_ = {tangent.y * east_.z - tangent.z * east_.y, tangent.z * east_.x - tangent.x * east_.z,
              tangent.x * east_.y - tangent.y * east_.x};
}

// The tangent direction moved by the fitted amounts, with east and north carried along smoothly.
PictureModel::Plane PictureModel::plane() const
{
    // The shifts are lengths on the tangent plane, in radians for small moves: 0.01 turns the
    // tangent by atan(0.01).
    const double e = parameters[TANGENT_EAST], n = parameters[TANGENT_NORTH];
    const UnitVector t = normalised(tangent_.x + e * east_.x + n * north_.x, tangent_.y + e * east_.y + n * north_.y,
                                    tangent_.z + e * east_.z + n * north_.z);
    // Removes the part of east that lies along the moved tangent, so that the three axes stay at
    // right angles.
    const double along = dot(east_, t);
    const UnitVector east = normalised(east_.x - along * t.x, east_.y - along * t.y, east_.z - along * t.z);
    const UnitVector north = {t.y * east.z - t.z * east.y, t.z * east.x - t.x * east.z, t.x * east.y - t.y * east.x};
    return {t, east, north};
}

std::optional<PointPx> PictureModel::pixelOf(const UnitVector& direction) const
{
    const Plane p0 = plane();
    // The cosine of the angle from the tangent. At 90 degrees or more the projection has no image,
    // and the division below would give infinity or a mirrored point.
    const double along = dot(direction, p0.tangent);
    if (along <= 0)
        return std::nullopt;
    const double xi = dot(direction, p0.east) / along, eta = dot(direction, p0.north) / along;
    const auto& p = parameters;
    const double ux = p[OFFSET_X] + p[A11] * xi + p[A12] * eta;
    const double uy = p[OFFSET_Y] + p[A21] * xi + p[A22] * eta;
    // The radius is measured before bending and as a fraction of the half diagonal, so the
    // parameter is the relative stretch there: 0.01 moves a point 1000 px out to 1010 px when the
    // half diagonal is 1000.
    const double bend = 1 + p[RADIAL] * (ux * ux + uy * uy) / (halfDiagonalPx_ * halfDiagonalPx_);
    return PointPx{centre_.xPx + ux * bend, centre_.yPx + uy * bend};
}

UnitVector PictureModel::centreDirection() const
{
    // The centre is where the bent offset is nothing: the affine map's offset taken back.
    const auto& p = parameters;
    // Inverts the 2 × 2 matrix to find the plane point that cancels the offset. With both diagonal
    // terms -3000, the others zero and an x offset of 30, xi is 0.01. The bend needs no undoing,
    // as it leaves a zero offset at zero.
    const double det = p[A11] * p[A22] - p[A12] * p[A21];
    const double xi = -(p[A22] * p[OFFSET_X] - p[A12] * p[OFFSET_Y]) / det;
    const double eta = -(-p[A21] * p[OFFSET_X] + p[A11] * p[OFFSET_Y]) / det;
    const Plane p0 = plane();
    return normalised(p0.tangent.x + xi * p0.east.x + eta * p0.north.x, p0.tangent.y + xi * p0.east.y + eta * p0.north.y,
                      p0.tangent.z + xi * p0.east.z + eta * p0.north.z);
}

double PictureModel::scaleArcsecPerPx() const
{
    const auto& p = parameters;
    // The root of the determinant is the mean number of pixels per radian over both directions,
    // before any bend: about 2063 gives 100 arcseconds per pixel.
    return ARCSEC_PER_RADIAN / std::sqrt(std::abs(p[A11] * p[A22] - p[A12] * p[A21]));
}

bool PictureModel::mirrored() const
{
    const auto& p = parameters;
    // xi grows east and eta north; a picture as seen has east to the left (x falling) and north up
    // (y falling): both diagonal terms negative, determinant positive.
    return p[A11] * p[A22] - p[A12] * p[A21] < 0;
}

bool fitPictureModel(PictureModel& model, std::span<const SkyPair> pairs)
{
    // Refines the model in place from the values it arrives with. Failure in a later round leaves
    // the steps of earlier rounds in it.
    constexpr int N = PictureModel::PARAMETERS;
    // Each pair gives two equations, so nine pairs give 18 for the nine unknowns.
    if (int(pairs.size()) < N)
        return false;
    const double steps[N] = {STEP_PX,     STEP_PX,     STEP_MATRIX,          STEP_MATRIX,         STEP_MATRIX,
                             STEP_MATRIX, STEP_RADIAL, STEP_TANGENT_RADIANS, STEP_TANGENT_RADIANS};
    for (int round = 0; round < GAUSS_NEWTON_ROUNDS; ++round) {
        double normal[N][N] = {}, right[N] = {};
        for (const SkyPair& pair : pairs) {
            const std::optional<PointPx> at = model.pixelOf(pair.star);
            if (!at)
                return false;
            double jx[N], jy[N];
            for (int k = 0; k < N; ++k) {
                // Each derivative is a forward difference: one parameter is nudged on a copy, and
                // the pixel's shift is divided by the nudge.
                PictureModel moved = model;
                moved.parameters[k] += steps[k];
                const PointPx there = *moved.pixelOf(pair.star);
                jx[k] = (there.xPx - at->xPx) / steps[k];
                jy[k] = (there.yPx - at->yPx) / steps[k];
            }
            const double rx = pair.seen.xPx - at->xPx, ry = pair.seen.yPx - at->yPx;
            for (int i = 0; i < N; ++i) {
                // Sums the normal equations star by star, x and y weighted alike, so no full
                // Jacobian is stored.
                right[i] += jx[i] * rx + jy[i] * ry;
                for (int k = 0; k < N; ++k)
                    normal[i][k] += jx[i] * jx[k] + jy[i] * jy[k];
            }
        }
        if (!solveSymmetric(normal, right))
            return false;
        // The solver has replaced the right-hand side with the step to add.
        for (int k = 0; k < N; ++k)
            model.parameters[k] += right[k];
    }
    // True means that each round could be solved, not that the stars fit closely; no residual is
    // tested here.
    return true;
}

}  // namespace kelvane::astro
