#include "viewer_hooks.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "pole_star_target.h"
#include "settings.h"
#include "site_file.h"

namespace kelvane {

namespace {

constexpr auto PANEL_UPDATE_INTERVAL = std::chrono::seconds(1);
// Small beside the pole-star ring, and green against the reticle's red.
constexpr double TARGET_RADIUS_PIXELS = 6.0;
constexpr MarkColour TARGET_COLOUR{80, 255, 80};
// Where the solve found the pole star: a wider ring round the star itself, so that the target
// inside it is seen as the star's place on the clock.
constexpr double SOLVED_STAR_RADIUS_PIXELS = 10.0;
constexpr MarkColour SOLVED_STAR_COLOUR{80, 200, 255};

std::string textOf(std::optional<double> degrees)
{
    if (!degrees)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%g", *degrees);
    return text;
}

std::string siteFilePath() { return (std::filesystem::current_path() / SITE_FILE).string(); }

std::string siteProblem(const SiteTexts& texts)
{
    if (!astro::parseLatitudeDegrees(texts.latitude))
        return "The latitude must be a number of degrees from -90 to 90, like 52.1 or -33.87.";
    if (!astro::parseLongitudeDegrees(texts.longitude))
        return "The longitude must be a number of degrees from -180 to 180, like 4.3 or -70.4.";
    return "";
}

class NoSiteDialog final : public SiteDialog {
public:
    std::optional<SiteTexts> askForSite(const SiteTexts&, const std::function<std::string(const SiteTexts&)>&) override
    {
        return std::nullopt;
    }
};

class NoGps final : public GpsFixSource {
public:
    void start() override {}
    std::optional<astro::Site> latestFix() override { return std::nullopt; }
};

// Neither holds any state, so one of each serves every program that has no real one.
NoSiteDialog noSiteDialog;
NoGps noGps;

}  // namespace

ViewerHooks::ViewerHooks(Platform& platform, bool nightModeAtStart)
    : ViewerHooks(platform, {noSiteDialog, noGps}, nightModeAtStart)
{
}

void ViewerHooks::addControls(Controls& controls)
{
    controls.addCheckBox(ID_CLOCK_VISIBLE, {810, 20, 100, 20}, "Polar Clock Visible");
    // Beside the first box on screen and after it in the Tab order; before Night Mode, which darkens
    // the controls made before it when the program starts for the night.
    stretchBox_.add(controls);
    controls.addGroupFrame(ID_POLE_STAR_GROUP, {805, 50, 210, 150}, "Pole Star");
    controls.addCheckBox(ID_POLE_STAR_TARGET, {815, 70, 190, 20}, "Pole Star Target");
    const char* idle[POLE_STAR_LINE_COUNT] = {"Check the box or press", "Site... to see where", "the pole star belongs.",
                                              "", "", "", ""};
    // Lines 4 and 5 (UTC and local time) are short: the button sits beside them.
    for (int line = 0; line < POLE_STAR_LINE_COUNT; ++line)
        controls.addTextLine(ID_POLE_STAR_FIRST_LINE + line, {815, 91 + 15 * line, line == 3 || line == 4 ? 130 : 190, 15},
                             idle[line]);
    controls.addButton(ID_SITE, {948, 137, 57, 22}, "Site...");
    controls.addTextLine(ID_MAIN_STATUS, {812, 406, 196, 72}, "");
    controls.addTextLine(ID_SITE_NOTE, {812, 480, 196, 68}, "");
    poleFinder_.addControls(controls);
    cameraStatus_.add(controls);
    nightMode_.add(controls);
    // Last, so that the Tab order of every control before it stays as it was.
    axisPanel_.addControls(controls);
}

namespace {

enum MainStatus { NO_FIT, SHOW_CLOCK, ALIGN };

const char* statusText(int status)
{
    switch (status) {
    case NO_FIT:
        return "No saved fit here yet: fit the clock in Kelvane Calibrate and press Save Settings there.";
    case SHOW_CLOCK:
        return "Next: tick Polar Clock Visible to show your fitted clock.";
    default:
        return "Next: turn the altitude and azimuth knobs until the pole star sits where the clock says.";
    }
}

// A saved size that draws nothing, as an empty or missing record gives, is no fit at all.
bool drawsSomething(int32_t savedDimension) { return savedDimension > 0 || savedDimension == -1; }

}  // namespace

// The saved values are applied as read; the reticle is centred by the saved size, not the image's.
void ViewerHooks::setUpReticle()
{
    const Settings saved = readSettings();
    reticle_.loadReticle(saved.mirrored);
    reticle_.setReticleAngle(saved.angle);
    reticle_.setReticleSize(saved.width, saved.height);
    saved_ = saved;
    axisPanel_.readAxisFile();
    placeClock();
    fitSaved_ = drawsSomething(saved.width) && drawsSomething(saved.height);
}

// Moved by whole pixels, as the reticle is drawn; the guidance measures to the axis itself.
void ViewerHooks::placeClock()
{
    ReticlePosition centre = centreReticle(saved_.width, saved_.height);
    if (const std::optional<MeasuredAxis>& axis = axisPanel_.axis()) {
        centre.x += int32_t(std::lround(axis->axis.xPx - PICTURE_WIDTH / 2.0));
        centre.y += int32_t(std::lround(axis->axis.yPx - PICTURE_HEIGHT / 2.0));
    }
    state_ = {centre.x, centre.y, saved_.width, saved_.height, saved_.angle, saved_.mirrored};
    poleFinder_.setClock(clockOnScreen(state_, reticle_.getReticleNaturalSize(), reticle_.held()));
    const std::optional<MeasuredAxis>& axis = axisPanel_.axis();
    poleFinder_.setAxis(axis ? std::optional(axis->axis) : std::nullopt, axis ? axis->sigmaPx : 0);
}

void ViewerHooks::handleFrameEvent(const PolledEvent& event, Shell& shell)
{
    cameraStatus_.update(platform_, shell);
    nightMode_.update();
    stretchBox_.update(shell);
    reticle_.setNightLegible(nightMode_.on());
    const bool clockVisible = platform_.checkBoxState(ID_CLOCK_VISIBLE) == 1;
    if (clockVisible)
        reticle_.drawReticle(state_.x, state_.y);
    if (axisPanel_.handleFrameEvent(event, shell))
        placeClock();
    showStatus();
    poleFinder_.handleFrameEvent(event, shell);

    if (event.kind == EventKind::Control && event.controlId == ID_SITE) {
        poleStarAwake_ = true;
        askForSite();
        lastUpdate_.reset();  // show the new site at once
    }
    const bool targetChecked = platform_.checkBoxState(ID_POLE_STAR_TARGET) == 1;
    poleStarAwake_ = poleStarAwake_ || targetChecked;
    if (!poleStarAwake_)
        return;
    const auto now = services_.steadyClock();
    if (!lastUpdate_ || now - *lastUpdate_ >= PANEL_UPDATE_INTERVAL) {
        lastUpdate_ = now;
        updatePoleStar();
    }
    if (targetChecked && clockVisible)
        drawPoleStarTarget();
    if (targetChecked)
        drawSolvedPoleStar();
}

AxisServices ViewerHooks::axisServices()
{
    AxisServices axis;
    axis.steadyClock = services_.steadyClock;
    axis.clock = services_.clock;
    axis.site = [this]() -> std::optional<astro::Site> {
        SiteNotes notes;
        const std::optional<KnownSite> known = currentSite(notes);
        return known ? std::optional(known->site) : std::nullopt;
    };
    axis.makeSolver = PoleFinderServices::indexSolver;
    return axis;
}

PoleFinderServices ViewerHooks::finderServices()
{
    PoleFinderServices finder;
    finder.site = [this]() -> std::optional<astro::Site> {
        SiteNotes notes;
        const std::optional<KnownSite> known = currentSite(notes);
        return known ? std::optional(known->site) : std::nullopt;
    };
    return finder;
}

// A site file without the GPS line lets a fix take the typed site's place, as it always did.
std::optional<KnownSite> ViewerHooks::currentSite(SiteNotes& notes)
{
    const SiteFileReading file = readSiteFileExplained();
    notes.siteFileProblem = file.problem;
    notes.siteFilePath = siteFilePath();
    notes.gpsOff = file.contents && !file.contents->useGps;
    if (!notes.gpsOff) {
        services_.gps.start();
        if (const std::optional<astro::Site> fix = services_.gps.latestFix()) {
            notes.gpsClock = services_.gps.latestClockReading();
            return KnownSite{*fix, SiteOrigin::Gps};
        }
    }
    if (file.contents)
        return KnownSite{file.contents->site, SiteOrigin::SiteFile};
    return std::nullopt;
}

void ViewerHooks::updatePoleStar()
{
    SiteNotes notes;
    site_ = currentSite(notes);
    const astro::UtcTime time = services_.clock();
    std::vector<std::string> lines = poleStarPanelLines(time, site_, formatLocalTime(time));
    const std::string note = applySiteNotes(notes, site_, lines);
    for (int line = 0; line < POLE_STAR_LINE_COUNT && line < int(lines.size()); ++line)
        platform_.setCaption(ID_POLE_STAR_FIRST_LINE + line, lines[line]);
    platform_.setCaption(ID_SITE_NOTE, note);
    clockHours_.reset();
    if (site_) {
        const astro::PoleStarPlace place = astro::poleStarPlace(time, site_->site);
        clockHours_ = astro::clockReadingHours(place.hourAngleHours, place.north);
    }
}

// On the reticle as it is drawn: a saved size of -1 is the picture's own.
void ViewerHooks::drawPoleStarTarget()
{
    const ReticleSize natural = reticle_.getReticleNaturalSize();
    if (!clockHours_ || !reticle_.held())
        return;
    ReticleState drawn = state_;
    drawn.width = state_.width == -1 ? natural.width : state_.width;
    drawn.height = state_.height == -1 ? natural.height : state_.height;
    const ScreenPoint target = poleStarTargetCentre(drawn, natural, *clockHours_);
    marks_.drawRing(target.x, target.y, TARGET_RADIUS_PIXELS, TARGET_COLOUR);
}

// The pole star where the last solve found it, followed with the field since; it shows with or
// without a reticle, as it needs none.
void ViewerHooks::drawSolvedPoleStar()
{
    const astro::SolvedSky& sky = poleFinder_.estimate().sky;
    if (poleFinder_.running() && sky.solved)
        marks_.drawRing(sky.poleStar.xPx, sky.poleStar.yPx, SOLVED_STAR_RADIUS_PIXELS, SOLVED_STAR_COLOUR);
}

// The dialog saves as it accepts: a save that fails is told in the dialog, which stays open with
// what the user typed, so that nothing has to be typed again once the folder is put right.
void ViewerHooks::askForSite()
{
    const std::optional<astro::SiteFileContents> known = readSiteFileExplained().contents;
    const SiteTexts initial{textOf(known ? std::optional(known->site.latitudeDegrees) : std::nullopt),
                            textOf(known ? std::optional(known->site.longitudeDegrees) : std::nullopt),
                            known ? known->useGps : true};
    const auto acceptAndSave = [](const SiteTexts& typed) {
        if (std::string problem = siteProblem(typed); !problem.empty())
            return problem;
        const astro::Site site{*astro::parseLatitudeDegrees(typed.latitude),
                               *astro::parseLongitudeDegrees(typed.longitude)};
        std::string why;
        if (!writeSiteFile(site, SITE_FILE, typed.useGps, &why))
            return "The site could not be saved in " + siteFilePath() + ": " + why + ".";
        return std::string();
    };
    services_.siteDialog.askForSite(initial, acceptAndSave);
}

// While the axis is being found, and a while after, the status says what to do and what came of it.
void ViewerHooks::showStatus()
{
    if (const std::string& axisMessage = axisPanel_.message(); !axisMessage.empty()) {
        if (axisMessage != shownAxisMessage_) {
            shownAxisMessage_ = axisMessage;
            platform_.setCaption(ID_MAIN_STATUS, shownAxisMessage_);
        }
        shownStatus_ = -1;
        return;
    }
    shownAxisMessage_.clear();
    const int status = !fitSaved_ ? NO_FIT : platform_.checkBoxState(ID_CLOCK_VISIBLE) == 1 ? ALIGN : SHOW_CLOCK;
    if (status == shownStatus_)
        return;
    platform_.setCaption(ID_MAIN_STATUS, statusText(status));
    shownStatus_ = status;
}

}  // namespace kelvane
