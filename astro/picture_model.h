#pragma once

#include <array>
#include <optional>
#include <span>

#include "star_matching.h"

namespace kelvane::astro {

struct UnitVector {
    double x, y, z;
};

UnitVector unitVector(double raRadians, double decRadians);

// Where a direction in the sky falls on the picture: the gnomonic projection about a tangent
// direction (a lens's axis; where it points is fitted too, for a picture whose projection is not
// about its centre), an affine map to pixels (scale, rotation, mirror, shear and offset), and a
// lens's radial bending about the picture's centre, u' = u (1 + K |u|^2 / h^2) with h the
// half-diagonal. Nine numbers that extrapolate sanely to a pole off the picture, where a general
// polynomial would not.
class PictureModel {
public:
    PictureModel(UnitVector tangent, PointPx centre, double halfDiagonalPx);

    // The unknowns the fit adjusts: offset (2), the affine matrix from radians to pixels (4), K, and
    // the tangent direction's move from the first one, east and north (2, radians).
    static constexpr int PARAMETERS = 9;
    std::array<double, PARAMETERS> parameters{};

    // Empty for a direction a quarter turn or more from the tangent.
    std::optional<PointPx> pixelOf(const UnitVector& direction) const;
    // The direction shown at the picture's centre.
    UnitVector centreDirection() const;
    // Arcseconds a pixel, from the affine matrix; its determinant is positive for a picture that
    // shows the sky as seen (east left of north, y down).
    double scaleArcsecPerPx() const;
    bool mirrored() const;
    // The first tangent plane's directions, east and north at the tangent point.
    const UnitVector& east() const { return east_; }
    const UnitVector& north() const { return north_; }

private:
    struct Plane {
        UnitVector tangent, east, north;
    };
    Plane plane() const;

    UnitVector tangent_, east_, north_;
    PointPx centre_;
    double halfDiagonalPx_;
};

struct SkyPair {
    UnitVector star;  // its catalogue place of date
    PointPx seen;
};

// Least squares over the pairs, from the model's present parameters (Gauss-Newton). False when the
// pairs cannot hold the fit.
bool fitPictureModel(PictureModel& model, std::span<const SkyPair> pairs);

}  // namespace kelvane::astro
