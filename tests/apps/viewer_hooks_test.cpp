#include "viewer_hooks.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <numbers>
#include <fstream>

#include "recording_platform.h"
#include "angles.h"
#include "settings.h"
#include "site_file.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using testing::RecordingPlatform;
using testing::WorkingFolder;

class NoShell : public Shell {
public:
    void startTrailRecording() override { FAIL() << "Kelvane Main never records trails"; }
    std::optional<std::chrono::system_clock::time_point> cameraStalledSince() const override { return stalledSince; }
    std::optional<std::chrono::system_clock::time_point> stalledSince;
};

// Answers the site dialog with texts queued by the test, through the same check the real dialog
// applies, and records what it was shown.
class ScriptedSiteDialog : public SiteDialog {
public:
    std::optional<SiteTexts> askForSite(const SiteTexts& initial,
                                        const std::function<std::string(const SiteTexts&)>& check) override
    {
        shownInitially.push_back(initial.latitude + "," + initial.longitude);
        while (!answers.empty()) {
            const std::optional<SiteTexts> answer = answers.front();
            answers.erase(answers.begin());
            if (!answer)
                return std::nullopt;  // cancelled
            const std::string problem = check(*answer);
            if (problem.empty())
                return answer;
            problems.push_back(problem);
        }
        return std::nullopt;
    }
    std::vector<std::optional<SiteTexts>> answers;
    std::vector<std::string> problems;
    std::vector<std::string> shownInitially;
};

class FakeGps : public GpsFixSource {
public:
    void start() override { ++starts; }
    std::optional<astro::Site> latestFix() override { return fix; }
    std::optional<GpsClockReading> latestClockReading() override { return clock; }
    int starts = 0;
    std::optional<astro::Site> fix;
    std::optional<GpsClockReading> clock;
};

class ViewerTest : public ::testing::Test {
protected:
    void start()
    {
        hooks.addControls(platform);
        hooks.setUpReticle();
    }
    void pass(const PolledEvent& event = PolledEvent::nothing()) { hooks.handleFrameEvent(event, shell); }
    long count(const std::string& entry) const { return std::count(platform.log.begin(), platform.log.end(), entry); }
    void saved(const char* record)
    {
        std::ofstream(SETTINGS_FILE, std::ios::binary) << record;
    }

    WorkingFolder folder;
    RecordingPlatform platform;
    ScriptedSiteDialog siteDialog;
    FakeGps gps;
    astro::UtcTime now = *astro::parseUtc("2026-12-15T21:00:00Z");
    std::chrono::steady_clock::time_point steadyNow{};
    ViewerHooks hooks{platform, {siteDialog, gps, [this] { return now; }, [this] { return steadyNow; }}};
    NoShell shell;
};

TEST_F(ViewerTest, HasItsTitleItsCheckBoxFirstAndThePictureSizedArea)
{
    hooks.addControls(platform);
    ASSERT_FALSE(platform.log.empty());
    EXPECT_EQ(platform.log[0], "checkBox 10 Polar Clock Visible");
    // Besides the text lines, the controls that take input: the clock's box, Stretch beside it, the
    // Pole Star group's box and button, Find Pole, the night box, and Find Axis, made last so that
    // the Tab order of all before it stays as it was.
    std::vector<std::string> inputs;
    std::copy_if(platform.log.begin(), platform.log.end(), std::back_inserter(inputs), [](const std::string& entry) {
        return entry.rfind("textLine", 0) != 0 && entry.rfind("groupFrame", 0) != 0;
    });
    EXPECT_EQ(inputs, (std::vector<std::string>{"checkBox 10 Polar Clock Visible", "checkBox 84 Stretch",
                                                "checkBox 41 Pole Star Target", "button 42 Site...",
                                                "button 61 Find Pole", "checkBox 80 Night Mode",
                                                "button 70 Find Axis"}));
    EXPECT_EQ(hooks.windowTitle(), "Kelvane Main");
    EXPECT_EQ(hooks.screenAreaSize().width, 800);
    EXPECT_EQ(hooks.screenAreaSize().height, 600);
}

TEST_F(ViewerTest, AppliesTheSavedFitCentredByTheSavedSize)
{
    folder.pictures(401, 401, 201, 101);
    saved("301\r\n301\r\n90\r\n1\r\n");
    start();
    EXPECT_EQ(count("uploadReticleTexture 201x101"), 1);  // the mirror picture
    EXPECT_EQ(std::tie(hooks.state().x, hooks.state().y), std::make_tuple(249, 149));

    pass();
    EXPECT_EQ(count("drawReticleQuad"), 0);  // the box starts unchecked
    platform.checkBoxes[ID_CLOCK_VISIBLE] = 1;
    pass(PolledEvent::control(ID_CLOCK_VISIBLE));
    ASSERT_EQ(count("drawReticleQuad"), 1);
    // 301 x 301 about (399.5, 299.5), turned a quarter clockwise: the image's top-left corner is
    // now at the top right.
    const Quad& q = platform.lastQuad;
    EXPECT_NEAR(q.x[0], 550.0, 1e-3);
    EXPECT_NEAR(q.y[0], 149.0, 1e-3);
    EXPECT_NEAR(q.x[2], 249.0, 1e-3);
    EXPECT_NEAR(q.y[2], 450.0, 1e-3);

    platform.checkBoxes[ID_CLOCK_VISIBLE] = 0;
    pass();
    EXPECT_EQ(count("drawReticleQuad"), 1);
}

TEST_F(ViewerTest, WithoutASettingsFileLeavesAnEmptyOneAndShowsNothing)
{
    folder.pictures(401, 401, 201, 101);
    start();
    EXPECT_TRUE(std::filesystem::exists(SETTINGS_FILE));
    EXPECT_EQ(std::filesystem::file_size(SETTINGS_FILE), 0u);
    EXPECT_EQ(count("uploadReticleTexture 401x401"), 1);
    EXPECT_EQ(std::tie(hooks.state().x, hooks.state().y), std::make_tuple(400, 300));
    platform.checkBoxes[ID_CLOCK_VISIBLE] = 1;
    pass();
    EXPECT_EQ(count("drawReticleQuad"), 0);  // a 0 x 0 reticle
}

TEST_F(ViewerTest, MinusOneTakesTheNaturalSizeWhileTheCentringUsesMinusOne)
{
    folder.pictures(401, 401, 201, 101);
    saved("-1\r\n50\r\n0\r\n0\r\n");
    start();
    EXPECT_EQ(hooks.state().x, 401);
    platform.checkBoxes[ID_CLOCK_VISIBLE] = 1;
    pass();
    const Quad& q = platform.lastQuad;
    EXPECT_NEAR(q.x[1] - q.x[0], 401.0, 1e-3);
    EXPECT_NEAR(q.y[3] - q.y[0], 50.0, 1e-3);
}

TEST_F(ViewerTest, SaysWhenThereIsNoSavedFitAndWhatMakesOne)
{
    struct Case {
        const char* record;
        bool fitted;
    } cases[] = {
        {nullptr, false},  // no file at all
        {"", false},
        {"0\r\n0\r\n0\r\n0\r\n", false},
        {"301\r\n0\r\n0\r\n0\r\n", false},
        {"301\r\n301\r\n15\r\n0\r\n", true},
        {"-1\r\n-1\r\n0\r\n0\r\n", true},  // the picture's natural size
    };
    folder.pictures(401, 401, 201, 101);
    for (const Case& c : cases) {
        std::filesystem::remove(SETTINGS_FILE);
        if (c.record)
            saved(c.record);
        RecordingPlatform fresh;
        ViewerHooks viewer(fresh, {siteDialog, gps});
        viewer.addControls(fresh);
        viewer.setUpReticle();
        viewer.handleFrameEvent(PolledEvent::nothing(), shell);
        const std::string& said = fresh.captions[ID_MAIN_STATUS];
        const bool namesTheWay = said.find("Kelvane Calibrate") != std::string::npos &&
                                 said.find("Save Settings") != std::string::npos;
        EXPECT_EQ(namesTheWay, !c.fitted) << (c.record ? c.record : "(no file)") << ": " << said;
    }
}

// The pole-star part: nothing happens until the user touches it, so that Kelvane Main draws and does
// exactly what it did before.
class PoleStarTest : public ViewerTest {
protected:
    // A 401 x 401 reticle at its natural size, centred on (399.5, 299.5), shown.
    void startFitted(const char* record = "401\r\n401\r\n0\r\n0\r\n")
    {
        folder.pictures(401, 401, 401, 401);
        saved(record);
        start();
        platform.checkBoxes[ID_CLOCK_VISIBLE] = 1;
    }
    static void siteFile(const char* bytes) { std::ofstream(SITE_FILE, std::ios::binary) << bytes; }
    std::string line(int index) { return platform.captions[ID_POLE_STAR_FIRST_LINE + index]; }
    // The centre of the last overlay quad drawn.
    std::pair<double, double> lastTargetCentre() const
    {
        const Quad& q = platform.overlayQuads.back().corners;
        return {(q.x[0] + q.x[1] + q.x[2] + q.x[3]) / 4, (q.y[0] + q.y[1] + q.y[2] + q.y[3]) / 4};
    }
    // The clock reading (hours) at which a point lies on the plain, unturned reticle.
    static double clockHoursAt(std::pair<double, double> point)
    {
        const double degrees = std::atan2(point.first - 399.5, 299.5 - point.second) * 180 / std::numbers::pi;
        return astro::wrapPositive(degrees, 360.0) / 30.0;
    }
};

TEST_F(PoleStarTest, IsIdleUntilTouched)
{
    siteFile("52.1\n4.3\n");
    startFitted();
    const size_t before = platform.log.size();
    for (int i = 0; i < 5; ++i) {
        steadyNow += std::chrono::seconds(1);
        pass();
    }
    // What the passes did, apart from the status line that Kelvane Main keeps up to date anyway.
    std::vector<std::string> passes;
    std::copy_if(platform.log.begin() + long(before), platform.log.end(), std::back_inserter(passes),
                 [](const std::string& entry) { return entry.rfind("setCaption " + std::to_string(ID_MAIN_STATUS), 0) != 0; });
    EXPECT_EQ(passes, std::vector<std::string>(5, "drawReticleQuad"));
    EXPECT_EQ(gps.starts, 0);
    EXPECT_EQ(line(0), "Check the box or press");
}

TEST_F(PoleStarTest, CheckedBoxShowsTheStarAndItsTargetOnTheRing)
{
    siteFile("52.1\n4.3\n");
    startFitted();
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 1;
    pass(PolledEvent::control(ID_POLE_STAR_TARGET));
    EXPECT_EQ(line(0), "Polaris at 0:07");
    EXPECT_EQ(line(1), "HA 23h 46m 24s");
    EXPECT_EQ(line(5), "52.1000 N 4.3000 E");
    EXPECT_EQ(line(6), "from Site.cfg");
    EXPECT_EQ(gps.starts, 1);
    // Drawn over the reticle, 150 pixels from its centre, at 0:06.8 (3.4 degrees clockwise of "0").
    ASSERT_EQ(platform.log.back(), "drawOverlayQuad " + std::to_string(POLE_STAR_FIRST_OVERLAY));
    EXPECT_LT(std::find(platform.log.begin(), platform.log.end(), "drawReticleQuad"), platform.log.end() - 1);
    const auto [x, y] = lastTargetCentre();
    EXPECT_NEAR(std::hypot(x - 399.5, y - 299.5), 150.0, 0.01);
    EXPECT_NEAR(clockHoursAt({x, y}) * 60, 6.8, 0.01);
}

TEST_F(PoleStarTest, TargetFollowsTheStarOnceASecond)
{
    siteFile("52.1\n4.3\n");
    startFitted();
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 1;
    pass();
    const double first = clockHoursAt(lastTargetCentre());
    // Two hours of hour angle later the star has turned one numeral back (the sky turns
    // counter-clockwise in the north); within the same second nothing is worked out again.
    now.unixSeconds += 2 * 3600;
    pass();
    EXPECT_NEAR(clockHoursAt(lastTargetCentre()), first, 1e-9);
    steadyNow += std::chrono::seconds(1);
    pass();
    // 2 h of UTC are 2 h 0 m 19.7 s of sidereal time: 10 s of clock more.
    EXPECT_NEAR(astro::wrapPositive(first - clockHoursAt(lastTargetCentre()), 12.0) * 3600, 3600 + 9.86, 0.5);
}

TEST_F(PoleStarTest, TargetTurnsAndMirrorsWithTheSavedFit)
{
    siteFile("52.1\n4.3\n");
    startFitted("401\r\n401\r\n90\r\n1\r\n");  // mirrored, turned a quarter clockwise
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 1;
    pass();
    // On the mirror face 0:06.8 lies 3.4 degrees anticlockwise of "0"; the quarter turn moves "0" to
    // the right: 86.6 degrees clockwise of straight up.
    const auto [x, y] = lastTargetCentre();
    EXPECT_NEAR(clockHoursAt({x, y}) * 30, 86.6, 0.01);
}

TEST_F(PoleStarTest, GpsFixWinsOverTheSiteFile)
{
    siteFile("52.1\n4.3\n");
    gps.fix = astro::Site{-33.87, 151.21};
    startFitted();
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 1;
    pass();
    EXPECT_EQ(line(0).rfind("sigma Octantis at ", 0), 0u) << line(0);
    EXPECT_EQ(line(5), "33.8700 S 151.2100 E");
    EXPECT_EQ(line(6), "from GPS");
}

TEST_F(PoleStarTest, NoSiteNoTarget)
{
    startFitted();
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 1;
    pass();
    EXPECT_EQ(line(0), "No site yet:");
    EXPECT_TRUE(platform.overlayQuads.empty());
}

TEST_F(PoleStarTest, TargetOnlyWithTheClockShownAndTheBoxChecked)
{
    siteFile("52.1\n4.3\n");
    startFitted();
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 1;
    platform.checkBoxes[ID_CLOCK_VISIBLE] = 0;
    pass();
    EXPECT_TRUE(platform.overlayQuads.empty());
    EXPECT_EQ(line(0), "Polaris at 0:07");  // the panel still tells
    platform.checkBoxes[ID_CLOCK_VISIBLE] = 1;
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 0;
    pass();
    EXPECT_TRUE(platform.overlayQuads.empty());
}

TEST_F(PoleStarTest, SiteDialogRefusesBadValuesAndWritesNothing)
{
    startFitted();
    siteDialog.answers = {SiteTexts{"95", "4.3"}, SiteTexts{"52.1", "east"}, std::nullopt};
    pass(PolledEvent::control(ID_SITE));
    EXPECT_EQ(siteDialog.problems,
              (std::vector<std::string>{"The latitude must be a number of degrees from -90 to 90, like 52.1 or -33.87.",
                                        "The longitude must be a number of degrees from -180 to 180, like 4.3 or -70.4."}));
    EXPECT_FALSE(std::filesystem::exists(SITE_FILE));
    EXPECT_EQ(line(0), "No site yet:");
    EXPECT_TRUE(platform.overlayQuads.empty());  // touched, but the target box is unchecked

    siteDialog.answers = {SiteTexts{"52.1N", " 4.3 "}};
    pass(PolledEvent::control(ID_SITE));
    EXPECT_EQ(siteDialog.shownInitially.back(), ",");
    std::ifstream written(SITE_FILE, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "52.1\n4.3\n");
    EXPECT_EQ(line(0), "Polaris at 0:07");  // at once, not a second later

    siteDialog.answers = {std::nullopt};
    pass(PolledEvent::control(ID_SITE));
    EXPECT_EQ(siteDialog.shownInitially.back(), "52.1,4.3");
}

// The dialog says where and why, and stays open with what was typed: once the folder is put right
// the same texts are saved without typing them again.
TEST_F(PoleStarTest, FailedSaveIsToldInTheDialogWithPathAndReasonAndKeepsNoHalfFile)
{
    startFitted();
    const std::string blocker = std::string(SITE_FILE) + ".new";
    std::filesystem::create_directory(blocker);
    const SiteTexts typed{"52.1", "4.3", false};
    siteDialog.answers = {typed};
    pass(PolledEvent::control(ID_SITE));
    ASSERT_EQ(siteDialog.problems.size(), 1u);
    EXPECT_EQ(siteDialog.problems[0], "The site could not be saved in " +
                                          (std::filesystem::current_path() / SITE_FILE).string() + ": Is a directory.");
    EXPECT_EQ(count("messageBox Kelvane Main | The site could not be saved in Site.cfg."), 0);
    EXPECT_FALSE(std::filesystem::exists(SITE_FILE));

    std::filesystem::remove(blocker);
    siteDialog.answers = {typed};
    pass(PolledEvent::control(ID_SITE));
    EXPECT_EQ(siteDialog.problems.size(), 1u);
    std::ifstream written(SITE_FILE, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "52.1\n4.3\ngps off\n");
}

// A Site.cfg that is there but not used is named with its reason under the panel's status, and left
// as it is.
TEST_F(PoleStarTest, ARefusedSiteFileIsNamedWithItsReason)
{
    struct Case {
        const char* bytes;
        const char* reason;
    } cases[] = {
        {"52,1\n4.3\n", "line 1 ('52,1') is not a latitude (-90 to 90, like 52.1)"},
        {"91\n4.3\n", "line 1 ('91') is not a latitude (-90 to 90, like 52.1)"},
        {"NaN\n4.3\n", "line 1 ('NaN') is not a latitude (-90 to 90, like 52.1)"},
        {"52.1\n4,3\n", "line 2 ('4,3') is not a longitude (-180 to 180, like 4.3)"},
        {"\xEF\xBB\xBF" "52.1\n4.3\n", "it starts with a byte-order mark: save it as plain text"},
        {"# my garden\n52.1\n4.3\n", "line 1 ('# my garden') is not a latitude (-90 to 90, like 52.1)"},
        {"52.1\n4.3\n# my garden\n", "line 3 ('# my garden') is more than a site"},
        {"52.1\n4.3\ngps on\n", "line 3 ('gps on') is more than a site"},
        {"52.1\n", "it has no second line with the longitude"},
        {"", "it is empty"},
        {"\n \n", "it is empty"},
        {"52.1 N and a very long line after it\n4.3\n", "line 1 ('52.1 N and a ver...') is not a latitude (-90 to 90, like 52.1)"},
    };
    startFitted();
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 1;
    const std::string path = (std::filesystem::current_path() / SITE_FILE).string();
    for (const Case& c : cases) {
        siteFile(c.bytes);
        steadyNow += std::chrono::seconds(1);
        pass();
        EXPECT_EQ(platform.captions[ID_SITE_NOTE], path + " is not used: " + c.reason + ".") << c.bytes;
        EXPECT_EQ(line(0), "Site.cfg not used:") << c.bytes;
        EXPECT_EQ(line(1), "see below; or Site...") << c.bytes;
        std::ifstream kept(SITE_FILE, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.bytes);
    }

    // Not a file at all, and then no file: that is no site yet, nobody's mistake.
    std::filesystem::remove(SITE_FILE);
    std::filesystem::create_directory(SITE_FILE);
    steadyNow += std::chrono::seconds(1);
    pass();
    EXPECT_EQ(platform.captions[ID_SITE_NOTE], path + " is not used: it is not a plain file.");
    std::filesystem::remove(SITE_FILE);
    steadyNow += std::chrono::seconds(1);
    pass();
    EXPECT_EQ(platform.captions[ID_SITE_NOTE], "");
    EXPECT_EQ(line(0), "No site yet:");

    // A GPS fix stands in for a refused file, which is still named.
    siteFile("52,1\n4.3\n");
    gps.fix = astro::Site{52.1, 4.3};
    steadyNow += std::chrono::seconds(1);
    pass();
    EXPECT_EQ(line(0), "Polaris at 0:07");
    EXPECT_EQ(line(6), "from GPS");
    EXPECT_EQ(platform.captions[ID_SITE_NOTE], path + " is not used: line 1 ('52,1') is not a latitude (-90 to 90, like 52.1).");
}

TEST_F(PoleStarTest, AnUnreadableSiteFileIsNamedWithTheSystemsReason)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its mode";
    siteFile("52.1\n4.3\n");
    std::filesystem::permissions(SITE_FILE, std::filesystem::perms::none);
    startFitted();
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 1;
    pass();
    EXPECT_EQ(platform.captions[ID_SITE_NOTE], (std::filesystem::current_path() / SITE_FILE).string() +
                                                   " is not used: it cannot be read: Permission denied.");
}

// "Use GPS when it has a fix" unchecked keeps the typed site although a receiver has a fix; checked,
// as it starts, the file is written exactly as before the box existed and a fix wins.
TEST_F(PoleStarTest, UseGpsUncheckedKeepsTheTypedSite)
{
    gps.fix = astro::Site{-33.87, 151.21};
    startFitted();
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 1;
    siteDialog.answers = {SiteTexts{"52.1", "4.3", false}};
    pass(PolledEvent::control(ID_SITE));
    EXPECT_EQ(line(0), "Polaris at 0:07");
    EXPECT_EQ(line(6), "from Site.cfg (GPS off)");
    EXPECT_EQ(platform.captions[ID_SITE_NOTE], "");

    siteDialog.answers = {std::nullopt};
    pass(PolledEvent::control(ID_SITE));
    ASSERT_EQ(siteDialog.shownInitially.back(), "52.1,4.3");

    siteDialog.answers = {SiteTexts{"52.1", "4.3", true}};
    pass(PolledEvent::control(ID_SITE));
    std::ifstream written(SITE_FILE, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "52.1\n4.3\n");
    EXPECT_EQ(line(0).rfind("sigma Octantis at ", 0), 0u) << line(0);
    EXPECT_EQ(line(6), "from GPS");
}

// The pole star's place is reckoned from the computer's clock: a GPS time that differs by more than
// 2 s is told with both times; less is nothing to worry about.
TEST_F(PoleStarTest, AGpsTimeOffTheComputersClockIsToldWithBothTimes)
{
    gps.fix = astro::Site{52.1, 4.3};
    startFitted();
    platform.checkBoxes[ID_POLE_STAR_TARGET] = 1;
    const double computer = now.unixSeconds;
    struct Case {
        double gpsMinusComputer;
        const char* gpsLine;
        const char* fromLine;
        const char* note;
    } cases[] = {
        {0, "", "from GPS", ""},
        {1.9, "", "from GPS", ""},
        {-1.9, "", "from GPS", ""},
        {12, "GPS 21:00:12", "from GPS; clock off", "Set the clock: it is 12 s behind GPS (UTC 21:00:00 here, 21:00:12 by GPS)."},
        {-2.5, "GPS 20:59:57", "from GPS; clock off",
         "Set the clock: it is 2.5 s ahead of GPS (UTC 21:00:00 here, 20:59:57 by GPS)."},
        {-3652.0 * 86400, "GPS 2016-12-15", "from GPS; clock off",
         "Set the clock: it is 3652 days ahead of GPS (UTC 2026-12-15 21:00:00 here, 2016-12-15 21:00:00 by GPS)."},
    };
    for (const Case& c : cases) {
        gps.clock = GpsClockReading{computer + c.gpsMinusComputer, computer};
        steadyNow += std::chrono::seconds(1);
        pass();
        const std::string expectedLocal = c.gpsLine[0] ? c.gpsLine : "Local " + formatLocalTime(now);
        EXPECT_EQ(line(3), "UTC 21:00:00") << c.gpsMinusComputer;
        EXPECT_EQ(line(4), expectedLocal) << c.gpsMinusComputer;
        EXPECT_EQ(line(6), c.fromLine) << c.gpsMinusComputer;
        EXPECT_EQ(platform.captions[ID_SITE_NOTE], c.note) << c.gpsMinusComputer;
    }
}

}  // namespace
}  // namespace kelvane
