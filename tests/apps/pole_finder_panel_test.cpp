/*
 * Drives the pole finder panel through its events and checks the captions, overlay and estimate
 * that result. A shell double hands out a synthetic frame under a rising serial, a worker analyses
 * it, and the test keeps calling handleFrameEvent until a caption appears or a minute has passed.
 * Services passed in as callbacks supply the site, the solver and the pole star distances, so a
 * solve can be fixed in advance. The layout tests need no frames and read the rectangles that
 * PlacedControls kept. The others call the text and geometry functions directly, mostly with
 * tables of cases.
 */
#include "pole_finder_panel.h"

#include "axis_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "angles.h"
#include "recording_platform.h"

namespace kelvane {
namespace {

using testing::RecordingPlatform;

// Keeps the rectangle and caption of the controls by id, whatever their kind, so a layout can be
// checked without a window. A second control with the same id would replace the first. Boxes read
// as unticked, and changes to them are dropped.
class PlacedControls final : public Controls {
public:
    std::map<int, ControlRect> rects;
    std::map<int, std::string> captions;
    void addGroupFrame(int id, ControlRect rect, const std::string& caption) override { place(id, rect, caption); }
    void addButton(int id, ControlRect rect, const std::string& caption) override { place(id, rect, caption); }
    void addCheckBox(int id, ControlRect rect, const std::string& caption) override { place(id, rect, caption); }
    void addTextLine(int id, ControlRect rect, const std::string& text) override { place(id, rect, text); }
    void setCaption(int id, const std::string& caption) override { captions[id] = caption; }
    int checkBoxState(int) override { return 0; }
    void setCheckBoxState(int, bool) override {}
    void setDarkPanel(bool) override {}

private:
    void place(int id, ControlRect rect, const std::string& caption)
    {
        rects[id] = rect;
        captions[id] = caption;
    }
};

bool inside(ControlRect inner, ControlRect outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

TEST(PoleFinderPanel, ItsControlsStayInTheirGroupBelowThePoleStarGroup)
{
    RecordingPlatform platform;
    PoleFinderPanel panel(platform);
    PlacedControls controls;
    panel.addControls(controls);
    // at() throws for an id that was not placed, so a missing control fails the test here.
    const ControlRect group = controls.rects.at(ID_POLE_FINDER_GROUP);
    EXPECT_EQ(group.x, 805);
    EXPECT_EQ(group.y, 210);
    EXPECT_EQ(group.x + group.width, 1015);
    EXPECT_EQ(group.y + group.height, 400);
    EXPECT_EQ(controls.captions.at(ID_POLE_FINDER_GROUP), "Pole Finder");
    const ControlRect button = controls.rects.at(ID_FIND_POLE);
    EXPECT_EQ(button.x, 815);
    EXPECT_EQ(button.y, 230);
    EXPECT_EQ(button.width, 90);
    EXPECT_EQ(button.height, 22);
    EXPECT_EQ(controls.captions.at(ID_FIND_POLE), "Find Pole");
    // The text lines have consecutive ids from ID_POLE_FINDER_FIRST_LINE on. They have to start at
    // or below y 252, the lower edge of the button (230 + 22).
    for (int line = 0; line < POLE_FINDER_LINE_COUNT; ++line) {
        const ControlRect rect = controls.rects.at(ID_POLE_FINDER_FIRST_LINE + line);
        EXPECT_TRUE(inside(rect, group)) << line;
        EXPECT_GE(rect.y, button.y + button.height) << line;
    }
    const ControlRect faint = controls.rects.at(ID_POLE_FINDER_FAINT_SKY);
    const ControlRect last = controls.rects.at(ID_POLE_FINDER_FIRST_LINE + POLE_FINDER_LINE_COUNT - 1);
    EXPECT_TRUE(inside(faint, group));
    EXPECT_GE(faint.y, last.y + last.height);
}

bool overlap(ControlRect a, ControlRect b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Find Axis beside Find Pole, and the refraction line under the five, all inside the group and
// clear of each other.
TEST(PoleFinderPanel, FindAxisAndTheRefractionLineFitTheGroup)
{
    RecordingPlatform platform;
    PoleFinderPanel panel(platform);
    AxisPanel axis(platform, {});
    // Both panels add to the same object, so their controls can be checked against each other.
    PlacedControls controls;
    panel.addControls(controls);
    axis.addControls(controls);
    const ControlRect group = controls.rects.at(ID_POLE_FINDER_GROUP);
    const ControlRect findAxis = controls.rects.at(ID_FIND_AXIS);
    // Find Pole ends at 815 + 90 = 905, which leaves 5 px between the buttons; this one ends at
    // 1005, 10 px inside the group's right edge.
    EXPECT_EQ(findAxis.x, 910);
    EXPECT_EQ(findAxis.y, 230);
    EXPECT_EQ(findAxis.width, 95);
    EXPECT_EQ(findAxis.height, 22);
    EXPECT_EQ(controls.captions.at(ID_FIND_AXIS), "Find Axis");
    const ControlRect refraction = controls.rects.at(ID_POLE_FINDER_REFRACTION_LINE);
    EXPECT_EQ(controls.captions.at(ID_POLE_FINDER_REFRACTION_LINE), "");
    for (const auto& [id, rect] : controls.rects) {
        // The frame surrounds the others, so the overlap check would fail on it.
        if (id == ID_POLE_FINDER_GROUP)
            continue;
        EXPECT_TRUE(inside(rect, group)) << id;
        // Pairs are tested when one of them is the Find Axis button or the refraction line; a
        // control is not compared with itself.
        for (const int added : {ID_FIND_AXIS, ID_POLE_FINDER_REFRACTION_LINE}) {
            if (id != added) {
                EXPECT_FALSE(overlap(rect, controls.rects.at(added))) << id << " and " << added;
            }
        }
    }
    EXPECT_GE(refraction.y, controls.rects.at(ID_POLE_FINDER_FIRST_LINE + POLE_FINDER_LINE_COUNT - 1).y + 16);
}

class OneFrameShell final : public Shell {
public:
    void startTrailRecording() override {}
    std::optional<std::chrono::system_clock::time_point> cameraStalledSince() const override { return std::nullopt; }
    // A new frame at every look, 30 a second on the camera's clock.
    const uint32_t* completedFrame(uint64_t& serial, double& takenSeconds) const override
    {
        // The look is const for callers, hence the mutable counter. The first frame has serial 1
        // and was taken at 1/30 s.
        serial = ++serial_;
        takenSeconds = double(serial_) / 30;
        return frame_.data();
    }

private:
    // Parentheses ask for a count and a fill value; braces would make a list of two elements. With
    // all pixels equal nothing stands out as a star.
    std::vector<uint32_t> frame_ = std::vector<uint32_t>(size_t(PICTURE_WIDTH) * PICTURE_HEIGHT, 0x101010);
    mutable uint64_t serial_ = 0;
};

TEST(PoleFinderPanel, NothingShowsUntilPressedAndTheButtonTogglesStartAndStop)
{
    RecordingPlatform platform;
    PoleFinderServices services;
    services.poleStarDistances = [] { return std::optional<PoleStarDistances>(); };
    PoleFinderPanel panel(platform, services);
    OneFrameShell shell;
    // The shell offers a new frame at each look, yet a panel that was not started must leave no
    // trace on the platform.
    for (int pass = 0; pass < 20; ++pass)
        panel.handleFrameEvent(PolledEvent::nothing(), shell);
    EXPECT_TRUE(platform.log.empty());
    EXPECT_FALSE(panel.running());

    panel.handleFrameEvent(PolledEvent::control(ID_FIND_POLE), shell);
    EXPECT_TRUE(panel.running());
    EXPECT_EQ(platform.captions.at(ID_FIND_POLE), "Stop");
    // A frame without stars: the panel says so once the worker has looked, and draws no pole.
    // A deadline, not a count of passes: a loaded machine or a sanitizer build analyses slowly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The controls were not added in this test, so the id may have no caption yet; the brackets
    // then give an empty text where at() would throw.
    while (platform.captions[ID_POLE_FINDER_FIRST_LINE] != "No stars in the picture" &&
           std::chrono::steady_clock::now() < deadline) {
        panel.handleFrameEvent(PolledEvent::nothing(), shell);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(platform.captions[ID_POLE_FINDER_FIRST_LINE], "No stars in the picture");
    EXPECT_TRUE(platform.overlayQuads.empty());

    // The same control event that started the search now stops it, and the button gets its first
    // caption back.
    panel.handleFrameEvent(PolledEvent::control(ID_FIND_POLE), shell);
    EXPECT_FALSE(panel.running());
    EXPECT_EQ(platform.captions.at(ID_FIND_POLE), "Find Pole");
    EXPECT_EQ(platform.captions.at(ID_POLE_FINDER_FIRST_LINE), "Stopped");
}

// A frame of a few bright stars, the same at every look.
class StarryShell final : public Shell {
public:
    explicit StarryShell(int stars = 12)
    {
        for (int star = 0; star < stars; ++star) {
            // Star 3 lands at x 60 + 171 = 231 and y 80 + 447 % 440 = 87. The twelve default stars
            // reach x 687, and y stays between 80 and 519. Nothing clips here, so the count has to
            // keep the last star inside the picture's width.
            const int x = 60 + 57 * star, y = 80 + (star * 149) % 440;
            // A bright pixel with a dimmer rim of one pixel; the shape is symmetric, so its
            // centroid lies on (x, y).
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    frame_[size_t(y + dy) * PICTURE_WIDTH + size_t(x + dx)] = dx == 0 && dy == 0 ? 0xf0f0f0 : 0x909090;
        }
    }
    void startTrailRecording() override {}
    std::optional<std::chrono::system_clock::time_point> cameraStalledSince() const override { return std::nullopt; }
    const uint32_t* completedFrame(uint64_t& serial, double& takenSeconds) const override
    {
        // Time moves on while the stars stay where they are, so this sky never appears to turn.
        serial = ++serial_;
        takenSeconds = double(serial_) / 30;
        return frame_.data();
    }

private:
    std::vector<uint32_t> frame_ = std::vector<uint32_t>(size_t(PICTURE_WIDTH) * PICTURE_HEIGHT, 0x101010);
    mutable uint64_t serial_ = 0;
};

// Answers with the sky it was given, whatever stars it is handed, so a test decides the outcome of
// the solve.
class FixedSolver final : public astro::FrameSolver {
public:
    explicit FixedSolver(astro::SolvedSky sky) : sky_(sky) {}
    astro::SolvedSky solve(std::span<const astro::StarCentroid>) override { return sky_; }

private:
    astro::SolvedSky sky_;
};

// Runs the panel until its first line reads `headline`, or a minute passes.
void runUntil(PoleFinderPanel& panel, Shell& shell, RecordingPlatform& platform, const std::string& headline)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop ends the same way on success and on timeout, so the caller has to compare the
    // caption again.
    while (platform.captions[ID_POLE_FINDER_FIRST_LINE] != headline && std::chrono::steady_clock::now() < deadline) {
        panel.handleFrameEvent(PolledEvent::nothing(), shell);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// With a site, Find Pole solves the sky: the pole is where the solve puts it, and the offset is in
// arcminutes by the solve's scale although no clock was fitted. Without one, no solver is made.
TEST(PoleFinderPanel, ASolvedSkyPlacesThePoleAndGivesTheScale)
{
    astro::SolvedSky solved;
    solved.solved = true;
    // The expected offsets are measured to this pole, not to the refracted one 1.5 px above it.
    solved.truePole = {350, 200};
    solved.refractedPole = {350, 198.5};
    solved.poleStar = {300, 150};
    solved.scaleArcsecPerPx = 30;
    solved.starsMatched = 40;
    solved.residualPx = 0.2;
    int solversMade = 0;
    PoleFinderServices services;
    services.poleStarDistances = [] { return std::optional<PoleStarDistances>(); };
    // A site is what lets the panel ask for a solver; the last part of the test takes it away.
    services.site = [] { return std::optional(astro::Site{52, 0}); };
    services.makeSolver = [&](const astro::Site& site) -> std::unique_ptr<astro::FrameSolver> {
        EXPECT_EQ(site.latitudeDegrees, 52);
        ++solversMade;
        return std::make_unique<FixedSolver>(solved);
    };
    RecordingPlatform platform;
    PoleFinderPanel panel(platform, services);
    // The clock's centre is at (300, 250) and its ring has radius 0, so the ring can give no scale
    // and the arcminutes must come from the solve.
    panel.setClock({300, 250, 0, false});
    StarryShell shell;
    panel.handleFrameEvent(PolledEvent::control(ID_FIND_POLE), shell);
    runUntil(panel, shell, platform, "Solved: 40 stars, 30.0\"/px");
    EXPECT_EQ(platform.captions[ID_POLE_FINDER_FIRST_LINE], "Solved: 40 stars, 30.0\"/px");
    // 350 - 300 is 50 px right. y grows downwards, so 200 - 250 is 50 px up. At 30 arcseconds per
    // pixel, 50 px are 1500 arcseconds or 25 arcminutes.
    EXPECT_EQ(platform.captions[ID_POLE_FINDER_FIRST_LINE + 3], "50.0 px right, 50.0 px up");
    EXPECT_EQ(platform.captions[ID_POLE_FINDER_FIRST_LINE + 4], "25.0' right, 25.0' up");
    EXPECT_NEAR(panel.estimate().poleXPx, 350, 0.05);
    EXPECT_NEAR(panel.estimate().poleYPx, 200, 0.05);
    EXPECT_FALSE(platform.overlayQuads.empty());
    // One solver served the whole run, however many passes it took.
    EXPECT_EQ(solversMade, 1);

    services.site = [] { return std::optional<astro::Site>(); };
    PoleFinderPanel withoutSite(platform, services);
    withoutSite.handleFrameEvent(PolledEvent::control(ID_FIND_POLE), shell);
    // No caption marks the absence of a solver, so this part runs a fixed number of passes.
    // makeSolver is still set; the missing site alone keeps the count at 1.
    for (int pass = 0; pass < 200; ++pass)
        withoutSite.handleFrameEvent(PolledEvent::nothing(), shell);
    EXPECT_EQ(solversMade, 1);
    EXPECT_FALSE(withoutSite.estimate().sky.solved);
}

// A solve that fails (here: no star index) leaves the finder on the sky's turning, and says why.
TEST(PoleFinderPanel, AFailedSolveSaysWhyAndTheTurnIsMeasured)
{
    astro::SolvedSky failed;
    // The reason is a fixed array, so sizeof gives its capacity and snprintf cuts a longer text.
    // The solved flag keeps its default.
    std::snprintf(failed.reason, sizeof failed.reason, "no star index");
    PoleFinderServices services;
    services.poleStarDistances = [] { return std::optional<PoleStarDistances>(); };
    services.site = [] { return std::optional(astro::Site{52, 0}); };
    services.makeSolver = [&](const astro::Site&) -> std::unique_ptr<astro::FrameSolver> {
        return std::make_unique<FixedSolver>(failed);
    };
    RecordingPlatform platform;
    PoleFinderPanel panel(platform, services);
    StarryShell shell;
    panel.handleFrameEvent(PolledEvent::control(ID_FIND_POLE), shell);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for any text in the third line, not for the expected one, so a wrong message fails at
    // once and not after a minute.
    while (platform.captions[ID_POLE_FINDER_FIRST_LINE + 2].empty() && std::chrono::steady_clock::now() < deadline) {
        panel.handleFrameEvent(PolledEvent::nothing(), shell);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(platform.captions[ID_POLE_FINDER_FIRST_LINE + 2], "Using the sky's turning: no star index");
    // The stars of StarryShell stand still, so the turning yields no pole either.
    EXPECT_FALSE(panel.estimate().hasPole);
}

TEST(PoleFinderPanel, TheOffsetIsSplitAcrossAndDownInPixelsAndArcminutes)
{
    const ClockOnScreen clock{400, 300, 74, false};
    struct Case {
        double x, y, arcsecPerPx;
        const char* pixels;
        const char* arcmin;
    } cases[] = {
        {330, 210, 30, "70.0 px left, 90.0 px up", "35.0' left, 45.0' up"},
        {412.5, 301, 30, "12.5 px right, 1.0 px down", "6.2' right, 0.5' down"},
        {400, 300, 0, "0.0 px right, 0.0 px down", "(arcmin: fit the clock)"},
    };
    for (const Case& c : cases) {
        char pixels[64], arcmin[64];
        describePoleOffset(c.x, c.y, clock, c.arcsecPerPx, pixels, arcmin);
        EXPECT_STREQ(pixels, c.pixels);
        EXPECT_STREQ(arcmin, c.arcmin);
    }
}

TEST(PoleFinderPanel, TheClocksCentreAndRingFollowTheFittedReticle)
{
    const ReticleSize natural{401, 401};
    struct Case {
        ReticleState drawn;
        // Tells whether there is a reticle picture to take the scale from; the centre is worked
        // out in either case.
        bool held;
        double centreX, centreY, ringRadius;
    } cases[] = {
        {{300, 200, 199, 201, 0, 0}, true, 399.5, 300.5, 150.0 * (199.0 / 401 + 201.0 / 401) / 2},
        {{400, 300, -1, -1, 0, 1}, true, 600.5, 500.5, 150.0},  // a saved size of -1 draws the picture's own
        {{300, 200, 200, 200, 0, 0}, false, 400, 300, 0.0},     // no picture: no scale
    };
    for (const Case& c : cases) {
        const ClockOnScreen clock = clockOnScreen(c.drawn, natural, c.held);
        EXPECT_DOUBLE_EQ(clock.centreXPx, c.centreX);
        EXPECT_DOUBLE_EQ(clock.centreYPx, c.centreY);
        EXPECT_NEAR(clock.ringRadiusPx, c.ringRadius, 1e-9);
        EXPECT_EQ(clock.mirrored, c.drawn.mirrored != 0);
    }
}

TEST(PoleStatusText, AFieldThatTurnsWronglyIsToldFromOneThatStandsStill)
{
    struct Case {
        double rateArcsecPerSecond;
        bool fieldStill;
        const char* headlineStart;
        const char* detail;
    } cases[] = {
        {0.0, true, "The picture does not turn", "Tracking mount? No pole"},
        {1.0, true, "The picture does not turn", "Tracking mount? No pole"},
        {45.0, false, "Turns 45\"/s, sky 15.04\"/s", "Camera moving? Video? No pole"},
    };
    for (const Case& c : cases) {
        astro::PoleEstimate estimate;
        estimate.status = astro::PoleStatus::NotSidereal;
        estimate.rateArcsecPerSecond = c.rateArcsecPerSecond;
        estimate.fieldStill = c.fieldStill;
        PoleStatusLines lines;
        describePole(estimate, astro::SIDEREAL_RATE_ARCSEC_PER_SECOND, lines);
        // Compares the start alone, so the headline may go on after it.
        EXPECT_EQ(std::string(lines.headline).rfind(c.headlineStart, 0), 0u) << lines.headline;
        EXPECT_STREQ(lines.detail, c.detail);
    }
}

// A solved pole says whether the turn measured beside it agrees, once that turn holds: within three
// of its standard errors and a pixel; beyond, by how far it misses.
TEST(PoleStatusText, TheTurnsCheckOfASolvedPoleIsSaid)
{
    struct Case {
        bool checked;
        double offsetPx, sigmaPx;
        const char* detail;
    } cases[] = {
        {false, 0.0, 0.0, "Following it on 54 stars"},
        {true, 0.4, 0.3, "On 54 stars; the turn agrees"},
        {true, 3.9, 1.0, "On 54 stars; the turn agrees"},
        {true, 4.1, 1.0, "The turn centres 4 px off the solve: mount creeping?"},
        {true, 824.0, 0.4, "The turn centres 824 px off the solve: mount creeping?"},
    };
    for (const Case& c : cases) {
        astro::PoleEstimate estimate;
        estimate.status = astro::PoleStatus::Found;
        estimate.hasPole = true;
        // Differs from the 127 matched stars below, so a mix-up would show: the headline gives the
        // matched stars, the detail those used to follow the pole.
        estimate.starsUsed = 54;
        estimate.sky.solved = true;
        estimate.sky.starsMatched = 127;
        estimate.sky.scaleArcsecPerPx = 30;
        estimate.turnChecked = c.checked;
        estimate.turnOffsetPx = c.offsetPx;
        estimate.turnSigmaPx = c.sigmaPx;
        PoleStatusLines lines;
        describePole(estimate, astro::SIDEREAL_RATE_ARCSEC_PER_SECOND, lines);
        EXPECT_STREQ(lines.headline, "Solved: 127 stars, 30.0\"/px");
        EXPECT_STREQ(lines.detail, c.detail) << c.offsetPx;
    }
}

TEST(PoleStatusText, AFailedDetectionIsSaidWithTheDetectorsWords)
{
    astro::PoleEstimate estimate;
    estimate.status = astro::PoleStatus::DetectionFailed;
    std::snprintf(estimate.detectionError, sizeof estimate.detectionError, "%s",
                  "internal pixel buffer full: 300000 pixels; raise the pixel stack");
    PoleStatusLines lines;
    describePole(estimate, astro::SIDEREAL_RATE_ARCSEC_PER_SECOND, lines);
    EXPECT_STREQ(lines.headline, "Star detection failed");
    // As much of the detector's message as the line holds, never "No stars".
    EXPECT_EQ(std::string(estimate.detectionError).rfind(lines.detail, 0), 0u) << lines.detail;
    // An empty detail would pass the prefix check above, so a minimum length is needed as well.
    EXPECT_GT(std::strlen(lines.detail), 20u);
}

// A frame of five stars is a faint sky: the panel says the finder sums frames, under its other
// lines, and clears the line once stopped.
TEST(PoleFinderPanel, AFaintSkyIsSaidUnderTheLines)
{
    // No site and no solver are supplied, so the finder has the frames alone to work with.
    PoleFinderServices services;
    services.poleStarDistances = [] { return std::optional<PoleStarDistances>(); };
    RecordingPlatform platform;
    PoleFinderPanel panel(platform, services);
    StarryShell shell(5);
    panel.handleFrameEvent(PolledEvent::control(ID_FIND_POLE), shell);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (platform.captions[ID_POLE_FINDER_FAINT_SKY].empty() && std::chrono::steady_clock::now() < deadline) {
        panel.handleFrameEvent(PolledEvent::nothing(), shell);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(platform.captions[ID_POLE_FINDER_FAINT_SKY], "Faint sky: summing 8 frames");
    panel.handleFrameEvent(PolledEvent::control(ID_FIND_POLE), shell);
    // The line is cleared by the press that stops the finder, with no further pass.
    EXPECT_EQ(platform.captions[ID_POLE_FINDER_FAINT_SKY], "");
}

}  // namespace
}  // namespace kelvane
