#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "plate_solver.h"
#include "reticle.h"

namespace kelvane {

// The clock fitted to a solved picture: the pole-star ring as wide as the pole star's circle about
// the pole the stars are seen to turn about, "0" turned towards the zenith, mirrored when the
// picture is, and centred on that pole, so that the pole star shows on the ring at its hour. Empty
// when the solve gives no sensible size.
std::optional<ReticleState> clockFittedToSky(const astro::PlateSolution& solved, ReticleSize natural);

// One frame solved away from the frame loop: the star index loads once, on the first fit, and a
// solve takes a moment the picture must not wait for.
class SkyFitter {
public:
    SkyFitter(int widthPx, int heightPx);
    ~SkyFitter();
    SkyFitter(const SkyFitter&) = delete;
    SkyFitter& operator=(const SkyFitter&) = delete;

    // frame: widthPx * heightPx words 0x00RRGGBB, copied. False while a fit is under way.
    bool start(const uint32_t* frame, const astro::Site& site, astro::UtcTime time);
    bool busy() const;
    // The result once, when the fit has ended.
    std::optional<astro::PlateSolveResult> take();

private:
    void run(astro::Site site, astro::UtcTime time);

    int widthPx_;
    int heightPx_;
    std::vector<uint32_t> frame_;
    std::unique_ptr<astro::PlateSolver> solver_;  // the fitting thread's own
    std::thread thread_;
    mutable std::mutex mutex_;
    bool busy_ = false;
    std::optional<astro::PlateSolveResult> result_;
};

}  // namespace kelvane
