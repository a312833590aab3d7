#include "plate_solver.h"

extern "C" {
#include <astrometry/index.h>
#include <astrometry/log.h>
#include <astrometry/sip.h>
#include <astrometry/solver.h>
#include <astrometry/starxy.h>
#include <astrometry/verify.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "angles.h"
#include "picture_model.h"
#include "polar_catalogue.h"

namespace kelvane::astro {
namespace {

// Fewer stars than this hold too few quadrangles to match with any confidence.
constexpr int MIN_STARS = 8;
// The brightest stars carry the match; more only slow it down.
constexpr int MAX_FIELD_STARS = 100;
// A polar-alignment camera looks near the pole: a blind solve looks this far about it.
constexpr double POLAR_CAP_DEGREES = 25;
// Webcams behind lenses from a polar scope's to a short zoom's.
constexpr double LOWEST_SCALE_ARCSEC_PER_PX = 8;
constexpr double HIGHEST_SCALE_ARCSEC_PER_PX = 120;
// A hint holds while the picture keeps its scale within this share and its centre within its own
// half-diagonal times this.
constexpr double HINT_SCALE_SHARE = 0.1;
constexpr double HINT_REACH_HALF_DIAGONALS = 2;
// A match is taken when it is this much likelier than chance (the command-line solver's default).
constexpr double ACCEPTED_ODDS = 1e9;
// The refined fit pairs catalogue stars with detected ones this close, in pixels: first loosely,
// about the match's plain tangent plane, then closely, about the refined picture.
constexpr double FIRST_PAIRING_RADIUS_PX = 3.0;
constexpr double PAIRING_RADIUS_PX = 1.5;
constexpr int REFINING_ROUNDS = 3;
// The refined fit has 9 unknowns: it wants a few pairs more than that.
constexpr int MIN_PAIRS = 12;
// A solve gives up after this long: a cloudy frame must not hold up the frames behind it. A hinted
// one fails fast when the picture is no longer where the hint says, and the blind one follows.
constexpr auto BLIND_SOLVE_LIMIT = std::chrono::seconds(3);
constexpr auto HINTED_SOLVE_LIMIT = std::chrono::seconds(1);
// The zenith and east directions are taken over this small step on the sky.
constexpr double DIRECTION_STEP_RADIANS = 0.1 / DEGREES_PER_RADIAN;
constexpr double DAYS_PER_JULIAN_YEAR = 365.25;
constexpr double J2000_UNIX_SECONDS = 946'728'000.0;
constexpr double MAS_PER_DEGREE = 3.6e6;

struct Hint {
    double raDegrees;
    double decDegrees;
    double scaleArcsecPerPx;
    int parity;  // as the library counts it, from the last match's own tangent plane
};

// The library's parity of a match: its own convention, whatever the picture's y direction.
int parityOf(const tan_t& tan)
{
    return tan.cd[0][0] * tan.cd[1][1] - tan.cd[0][1] * tan.cd[1][0] < 0 ? PARITY_NORMAL : PARITY_FLIP;
}

struct Attempt {
    bool solved = false;
    tan_t tan;
    std::chrono::steady_clock::time_point deadline;
    solver_t* solver = nullptr;
};

anbool keepMatch(MatchObj* match, void* userdata)
{
    Attempt& attempt = *static_cast<Attempt*>(userdata);
    if (match->logodds < std::log(ACCEPTED_ODDS))
        return FALSE;
    attempt.solved = true;
    attempt.tan = match->wcstan;
    return TRUE;
}

time_t checkDeadline(void* userdata)
{
    Attempt& attempt = *static_cast<Attempt*>(userdata);
    if (std::chrono::steady_clock::now() > attempt.deadline)
        attempt.solver->quit_now = TRUE;
    return 1;
}

double clockwiseFromUp(PointPx from, PointPx to)
{
    return wrapPositive(std::atan2(to.xPx - from.xPx, -(to.yPx - from.yPx)), 2 * PI) * DEGREES_PER_RADIAN;
}

}  // namespace

struct PlateSolver::Impl {
    solver_t* solver = nullptr;
    std::vector<index_t*> indexes;
    std::string indexError;
    std::optional<Hint> hint;
    std::vector<CatalogueStar> catalogue = polarCatalogue();

    bool run(std::span<const StarCentroid> brightestFirst, int widthPx, int heightPx, const Site& site,
             Attempt& attempt);
    PlateSolution describe(const tan_t& tan, std::span<const StarCentroid> stars, int widthPx, int heightPx,
                           UtcTime time, const Site& site, const Air& air) const;
};

PlateSolver::PlateSolver(const std::string& indexFolder) : impl_(std::make_unique<Impl>())
{
    // The library reports on standard error and prints every match it considers: a program that
    // solves a frame every few seconds says what it needs itself.
    log_init(LOG_NONE);
    static FILE* nowhere = std::fopen("/dev/null", "w");
    log_to(nowhere);

    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(indexFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("index-", 0) == 0 && name.find(".fits") != std::string::npos)
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    impl_->solver = solver_new();
    for (const std::string& path : paths) {
        if (index_t* index = index_load(path.c_str(), 0, nullptr)) {
            impl_->indexes.push_back(index);
            solver_add_index(impl_->solver, index);
        }
    }
    if (impl_->indexes.empty())
        impl_->indexError = std::string("no star index in ") + indexFolder + ": install the package " +
                            STAR_INDEX_PACKAGE;
}

PlateSolver::~PlateSolver()
{
    solver_free(impl_->solver);
    for (index_t* index : impl_->indexes)
        index_free(index);
}

const std::string& PlateSolver::indexError() const { return impl_->indexError; }

void PlateSolver::forgetHint() { impl_->hint.reset(); }

bool PlateSolver::Impl::run(std::span<const StarCentroid> brightestFirst, int widthPx, int heightPx,
                            const Site& site, Attempt& attempt)
{
    solver_t* s = solver;
    if (s->have_best_match)
        verify_free_matchobj(&s->best_match);
    solver_reset_best_match(s);
    solver_reset_counters(s);
    s->quit_now = FALSE;

    starxy_t* field = starxy_new(int(brightestFirst.size()), TRUE, FALSE);
    for (size_t i = 0; i < brightestFirst.size(); ++i) {
        starxy_set_x(field, int(i), brightestFirst[i].xPx);
        starxy_set_y(field, int(i), brightestFirst[i].yPx);
        starxy_set_flux(field, int(i), brightestFirst[i].flux);
    }
    solver_set_field(s, field);
    solver_set_field_bounds(s, 0, widthPx, 0, heightPx);
    solver_set_quad_size_fraction(s, 0.1, 1.0);
    solver_set_keep_logodds(s, std::log(ACCEPTED_ODDS));
    s->logratio_toprint = std::log(ACCEPTED_ODDS);
    s->do_tweak = FALSE;
    s->distance_from_quad_bonus = TRUE;
    s->record_match_callback = keepMatch;
    s->timer_callback = checkDeadline;
    s->userdata = &attempt;
    attempt.solver = s;

    const double halfDiagonalPx = std::hypot(widthPx, heightPx) / 2;
    if (hint) {
        s->funits_lower = hint->scaleArcsecPerPx * (1 - HINT_SCALE_SHARE);
        s->funits_upper = hint->scaleArcsecPerPx * (1 + HINT_SCALE_SHARE);
        solver_set_parity(s, hint->parity);
        const double reachDegrees = HINT_REACH_HALF_DIAGONALS * halfDiagonalPx * hint->scaleArcsecPerPx / 3600;
        solver_set_radec(s, hint->raDegrees, hint->decDegrees, reachDegrees);
    } else {
        s->funits_lower = LOWEST_SCALE_ARCSEC_PER_PX;
        s->funits_upper = HIGHEST_SCALE_ARCSEC_PER_PX;
        solver_set_parity(s, PARITY_BOTH);
        solver_set_radec(s, 0, isNorthern(site) ? 90 : -90, POLAR_CAP_DEGREES);
    }
    solver_preprocess_field(s);
    solver_run(s);
    solver_free_field(s);
    return attempt.solved;
}

PlateSolveResult PlateSolver::solve(std::span<const StarCentroid> stars, int widthPx, int heightPx, UtcTime time,
                                    const Site& site, const Air& air)
{
    const auto start = std::chrono::steady_clock::now();
    if (!impl_->indexError.empty())
        return {std::nullopt, impl_->indexError};
    if (int(stars.size()) < MIN_STARS)
        return {std::nullopt, std::to_string(stars.size()) + " stars are too few to know the sky by (at least " +
                                  std::to_string(MIN_STARS) + "): clouds, or too short an exposure?"};
    std::vector<StarCentroid> brightestFirst(stars.begin(), stars.end());
    std::stable_sort(brightestFirst.begin(), brightestFirst.end(),
                     [](const StarCentroid& a, const StarCentroid& b) { return a.flux > b.flux; });
    if (brightestFirst.size() > size_t(MAX_FIELD_STARS))
        brightestFirst.resize(MAX_FIELD_STARS);

    Attempt attempt;
    attempt.deadline = start + (impl_->hint ? HINTED_SOLVE_LIMIT : BLIND_SOLVE_LIMIT);
    const bool hinted = impl_->hint.has_value();
    bool solved = impl_->run(brightestFirst, widthPx, heightPx, site, attempt);
    const bool solvedByHint = solved && hinted;
    if (!solved && impl_->hint) {
        impl_->hint.reset();
        attempt.deadline = std::chrono::steady_clock::now() + BLIND_SOLVE_LIMIT;
        solved = impl_->run(brightestFirst, widthPx, heightPx, site, attempt);
    }
    if (!solved) {
        impl_->hint.reset();
        return {std::nullopt, "the stars match no part of the sky near the " +
                                  std::string(isNorthern(site) ? "north" : "south") + " pole"};
    }
    PlateSolution solution = impl_->describe(attempt.tan, stars, widthPx, heightPx, time, site, air);
    impl_->hint = Hint{solution.centreRaDegrees, solution.centreDecDegrees, solution.scaleArcsecPerPx,
                       parityOf(attempt.tan)};
    solution.hinted = solvedByHint;
    solution.solveMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return {solution, {}};
}

// The match's plain tangent plane, as the model's first guess: its tangent point, and the pixels
// of small steps east and north from it along great circles, which give the affine map whatever
// the library's own conventions.
PictureModel modelFromMatch(const tan_t& tan, PointPx centre, double halfDiagonalPx)
{
    const UnitVector tangent = unitVector(tan.crval[0] / DEGREES_PER_RADIAN, tan.crval[1] / DEGREES_PER_RADIAN);
    PictureModel model(tangent, centre, halfDiagonalPx);
    constexpr double STEP_RADIANS = 1e-4;
    auto pixelOfStep = [&](const UnitVector& towards, PointPx& at) {
        const double x = tangent.x + STEP_RADIANS * towards.x, y = tangent.y + STEP_RADIANS * towards.y,
                     z = tangent.z + STEP_RADIANS * towards.z;
        const double ra = std::atan2(y, x) * DEGREES_PER_RADIAN;
        const double dec = std::atan2(z, std::hypot(x, y)) * DEGREES_PER_RADIAN;
        return tan_radec2pixelxy(&tan, ra, dec, &at.xPx, &at.yPx);
    };
    PointPx middle, east, north;
    if (!pixelOfStep({0, 0, 0}, middle) || !pixelOfStep(model.east(), east) || !pixelOfStep(model.north(), north))
        return model;
    model.parameters = {middle.xPx - centre.xPx,
                        middle.yPx - centre.yPx,
                        (east.xPx - middle.xPx) / STEP_RADIANS,
                        (north.xPx - middle.xPx) / STEP_RADIANS,
                        (east.yPx - middle.yPx) / STEP_RADIANS,
                        (north.yPx - middle.yPx) / STEP_RADIANS,
                        0,
                        0,
                        0};
    return model;
}

// Each catalogue star that falls on the picture, with the detected star nearest it within radiusPx.
void pairStars(const PictureModel& model, std::span<const UnitVector> catalogue, std::span<const StarCentroid> stars,
               int widthPx, int heightPx, double radiusPx, std::vector<SkyPair>& pairs)
{
    pairs.clear();
    for (const UnitVector& star : catalogue) {
        const std::optional<PointPx> at = model.pixelOf(star);
        if (!at || at->xPx < -radiusPx || at->yPx < -radiusPx || at->xPx > widthPx - 1 + radiusPx ||
            at->yPx > heightPx - 1 + radiusPx)
            continue;
        double nearest = radiusPx * radiusPx;
        const StarCentroid* paired = nullptr;
        for (const StarCentroid& seen : stars) {
            const double d2 = (seen.xPx - at->xPx) * (seen.xPx - at->xPx) + (seen.yPx - at->yPx) * (seen.yPx - at->yPx);
            if (d2 < nearest) {
                nearest = d2;
                paired = &seen;
            }
        }
        if (paired)
            pairs.push_back({star, {paired->xPx, paired->yPx}});
    }
}

PlateSolution PlateSolver::Impl::describe(const tan_t& tan, std::span<const StarCentroid> stars, int widthPx,
                                          int heightPx, UtcTime time, const Site& site, const Air& air) const
{
    const bool north = isNorthern(site);
    // Catalogue places are for J2000; the stars have moved on by their proper motions since.
    const double years = (time.unixSeconds - J2000_UNIX_SECONDS) / 86400 / DAYS_PER_JULIAN_YEAR;
    auto placeOfDate = [&](const CatalogueStar& star) {
        const double dec = star.decDegrees + star.pmDecMasPerYear * years / MAS_PER_DEGREE;
        const double ra = star.raDegrees + star.pmRaCosDecMasPerYear * years / MAS_PER_DEGREE /
                                               std::cos(star.decDegrees / DEGREES_PER_RADIAN);
        return unitVector(ra / DEGREES_PER_RADIAN, dec / DEGREES_PER_RADIAN);
    };
    std::vector<UnitVector> places;
    for (const CatalogueStar& star : catalogue)
        if ((star.decDegrees >= 0) == north)
            places.push_back(placeOfDate(star));

    const PointPx centre{(widthPx - 1) / 2.0, (heightPx - 1) / 2.0};
    PictureModel model = modelFromMatch(tan, centre, std::hypot(widthPx, heightPx) / 2);
    std::vector<SkyPair> pairs;
    for (int round = 0; round < REFINING_ROUNDS; ++round) {
        pairStars(model, places, stars, widthPx, heightPx, round == 0 ? FIRST_PAIRING_RADIUS_PX : PAIRING_RADIUS_PX,
                  pairs);
        PictureModel refined = model;
        if (int(pairs.size()) < MIN_PAIRS || !fitPictureModel(refined, pairs))
            break;
        model = refined;
    }

    auto pixelOf = [&](IcrsDirection icrs) {
        return model.pixelOf(unitVector(icrs.raRadians, icrs.decRadians)).value_or(PointPx{NAN, NAN});
    };
    PlateSolution solution;
    const UnitVector middle = model.centreDirection();
    solution.centreRaDegrees = wrapPositive(std::atan2(middle.y, middle.x), 2 * PI) * DEGREES_PER_RADIAN;
    solution.centreDecDegrees = std::asin(std::clamp(middle.z, -1.0, 1.0)) * DEGREES_PER_RADIAN;
    solution.scaleArcsecPerPx = model.scaleArcsecPerPx();
    solution.mirrored = model.mirrored();
    const double northerDec = std::min(90.0, solution.centreDecDegrees + 0.01);
    solution.rotationDegrees = clockwiseFromUp(
        centre, pixelOf({solution.centreRaDegrees / DEGREES_PER_RADIAN, northerDec / DEGREES_PER_RADIAN}));

    solution.truePole = pixelOf(icrsSeenAtPole(time, site, air));
    solution.refractedPole = pixelOf(icrsSeenAtPole(time, site, Air{0, air.temperatureC}));
    solution.poleOnPicture = solution.truePole.xPx >= -0.5 && solution.truePole.xPx < widthPx - 0.5 &&
                             solution.truePole.yPx >= -0.5 && solution.truePole.yPx < heightPx - 0.5;
    // The physical pole stands at the site's latitude above the horizon, due north or due south.
    const double poleAzimuth = north ? 0 : PI;
    const double poleZenithDistance = PI / 2 - std::abs(site.latitudeDegrees) / DEGREES_PER_RADIAN;
    const PointPx nearerZenith =
        pixelOf(icrsSeenAt(poleAzimuth, poleZenithDistance - DIRECTION_STEP_RADIANS, time, site, air));
    const PointPx nearerEast = pixelOf(icrsSeenAt(poleAzimuth + (north ? 1 : -1) * DIRECTION_STEP_RADIANS,
                                                  poleZenithDistance, time, site, air));
    solution.zenithDegrees = clockwiseFromUp(solution.truePole, nearerZenith);
    solution.eastDegrees = clockwiseFromUp(solution.truePole, nearerEast);

    const size_t poleStar = poleStarIndex(catalogue, north);
    if (poleStar < catalogue.size())
        solution.poleStar = model.pixelOf(placeOfDate(catalogue[poleStar])).value_or(PointPx{NAN, NAN});

    double sumSquares = 0;
    for (const SkyPair& pair : pairs) {
        const PointPx at = *model.pixelOf(pair.star);
        sumSquares += (pair.seen.xPx - at.xPx) * (pair.seen.xPx - at.xPx) + (pair.seen.yPx - at.yPx) * (pair.seen.yPx - at.yPx);
    }
    solution.starsMatched = int(pairs.size());
    solution.residualPx = pairs.empty() ? 0 : std::sqrt(sumSquares / double(pairs.size()));
    return solution;
}

}  // namespace kelvane::astro
