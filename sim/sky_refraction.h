#pragma once

#include "sky_config.h"

namespace kelvane {

// Where the air moves a star's image on a picture that is a gnomonic projection about the true
// pole: towards the zenith, by ERFA's A tan z + B tan^3 z for the site's pressure and temperature
// (humidity 0.5, 0.55 micrometres). The picture's stars turn about the true pole; this is applied
// to each turned place, so that the field seen turns about the refracted pole and is squeezed very
// slightly towards the horizon, as a real one is.
class PictureRefraction {
public:
    // poleAltitudeRadians is the pole's altitude (the site's latitude, unsigned); the zenith lies
    // zenithClockwiseRadians from straight up on the picture.
    PictureRefraction(double pressureHpa, double temperatureCelsius, double poleAltitudeRadians,
                      double zenithClockwiseRadians, double pixelsPerRadian);

    // An offset in pixels from the true pole's image, of a direction as it is outside the air, to
    // the offset of its image as the camera sees it.
    SkyPoint refract(SkyPoint offset) const;

private:
    double refractionA_;  // radians, ERFA's refa
    double refractionB_;  // radians, ERFA's refb
    double poleSine_, poleCosine_;
    double upX_, upY_;  // the zenith's direction on the picture, a unit vector
    double pixelsPerRadian_;
};

}  // namespace kelvane
