#pragma once

#include <cstdint>
#include <vector>

#include <optional>

#include "sky_config.h"
#include "sky_refraction.h"
#include "turn_convention.h"

namespace kelvane {

// Unless the fps key says otherwise.
inline constexpr int SKY_FRAMES_PER_SECOND = 30;

// A star of the picture as it stands at frame 0, before the turn, any knob shift and the air.
struct SkyStar {
    double dx, dy;  // pixels from the pole, y down
    double magnitude;
};

// The truth of one frame: what kelvane-probe --sky-truth prints and what tests measure against.
struct SkyTruth {
    SkyPoint pole;  // the true pole: where the mount's axis must point
    SkyPoint refractedPole;  // where the stars are seen to turn about while the mount stands still
    SkyPoint axis;
    double zenithDegrees;  // the zenith's direction, clockwise from straight up
    double scaleArcsecPerPixel;
    bool mirror;
    double streamSeconds;
    double turnDegrees;  // since frame 0, signed as in turn_convention.h
    SkyPoint poleStar;
    double poleStarDistanceArcmin;
    double poleStarHourAngleHours;
    double utcUnixSeconds;
};

// Where everything on the simulated sky's picture is, frame by frame. The stars' places of date are
// worked out once, for frame 0's moment; a gnomonic projection about the pole of date puts them on
// the picture, and from then on they turn rigidly about the pole. On that ideal picture the air
// lifts each one, knob turns and creep slide the sky, a turn of the mount turns everything about
// the axis, and last the lens bends the whole picture.
class SkyGeometry {
public:
    // openedUnixSeconds is frame 0's moment when the config names none.
    SkyGeometry(int width, int height, const SkyConfig& config, double openedUnixSeconds);

    // The stars that can come into the picture at some angle of the turn, the pole star always.
    const std::vector<SkyStar>& stars() const { return stars_; }
    const SkyStar& poleStar() const { return stars_[poleStar_]; }

    // The turn of one frame, worked out once for all its stars.
    struct Turn {
        SkyPoint pole;
        double cosine;
        double sine;
        bool mountTurned;  // the mount has been turned in right ascension by now
        double mountCosine;
        double mountSine;
    };

    SkyPoint pole(int64_t frame) const;
    double turnRadians(int64_t frame) const;
    Turn turn(int64_t frame) const;
    SkyPoint place(const SkyStar& star, const Turn& turn) const
    {
        const astro::TurnedOffset offset = astro::turnOffset(star.dx, star.dy, turn.cosine, turn.sine);
        if (!refraction_ && !turn.mountTurned && distortion_ == 0)
            return {turn.pole.x + offset.dx, turn.pole.y + offset.dy};
        return finishPlace({offset.dx, offset.dy}, turn);
    }
    SkyPoint place(const SkyStar& star, int64_t frame) const { return place(star, turn(frame)); }
    // Whether the star is certainly farther than margin pixels outside the picture, told cheaply
    // before the air and the lens are worked out; false when that cannot be told cheaply.
    bool surelyOutside(const SkyStar& star, const Turn& turn, double margin) const
    {
        if (turn.mountTurned || distortion_ != 0)
            return false;
        const astro::TurnedOffset offset = astro::turnOffset(star.dx, star.dy, turn.cosine, turn.sine);
        const double x = turn.pole.x + offset.dx, y = turn.pole.y + offset.dy;
        const double slack = margin + refractionSlack_;
        return x < -slack || y < -slack || x > width_ + slack || y > height_ + slack;
    }
    SkyTruth truth(int64_t frame) const;
    // The time the camera gives the frame: the sky's own seconds since frame 0, so that a sky sped
    // up ten times gives frames a third of a second apart. A sky that stands still (speed 0) is a
    // mount that tracks, whose clock still runs at the real rate.
    double frameSeconds(int64_t frame) const;

    double streamSeconds(int64_t frame) const { return double(frame) / config_.framesPerSecond; }
    // Where the lens puts a point of the ideal picture, and back.
    SkyPoint distorted(SkyPoint ideal) const;
    SkyPoint undistorted(SkyPoint seen) const;

private:
    double skySeconds(int64_t frame) const;
    double mountTurnRadians(int64_t frame) const;
    SkyPoint finishPlace(SkyPoint offset, const Turn& turn) const;
    SkyPoint mountTurned(SkyPoint ideal, const Turn& turn) const;
    double reachOfStars();  // also sets refractionSlack_
    void addFillStars(double reach);

    SkyConfig config_;
    SkyPoint pole_;  // on the ideal picture, as the axis
    SkyPoint axis_;
    std::optional<PictureRefraction> refraction_;
    double distortion_;
    SkyPoint centre_;
    double halfDiagonal_;
    double pixelsPerRadian_;
    int width_;
    int height_;
    double refractionSlack_ = 0;  // the most the air moves a star that can reach the picture
    double frame0UnixSeconds_;
    double turnSense_;  // astro::skyTurnSign of the hemisphere and the mirror
    std::vector<SkyStar> stars_;
    size_t poleStar_ = 0;
    double poleStarDistanceRadians_ = 0;
    double poleStarHourAngleRadians_ = 0;
};

// Where the pole lies in a picture of this size when no key says: up and to the right of the
// centre, so that a reticle centred on the picture has to be moved to it, as with a real camera.
SkyPoint skyPole(int width, int height);

}  // namespace kelvane
