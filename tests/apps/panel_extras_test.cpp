// What both programs have beyond their own first controls: the line that says since when no picture
// has come, and the night mode box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "calibrator_hooks.h"
#include "camera_status_line.h"
#include "command_line.h"
#include "constants.h"
#include "recording_platform.h"
#include "viewer_hooks.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using testing::RecordingPlatform;
using testing::WorkingFolder;
using Clock = std::chrono::system_clock;

// Runs the hooks of the calibrator and the viewer against a recording platform, and checks the
// status line, the night mode box and the stretch box. The fixture takes a Program as its
// parameter, so a TEST_P body runs once for each row of PROGRAMS. A test changes a field of the
// shell or the platform, calls passes() so that the hooks notice it, then reads captions, boxes
// and log entries back. start() has to come first, because it creates the hooks. The plain tests
// call the stall text and command line functions directly.
class StallingShell : public Shell {
public:
    void startTrailRecording() override {}
    void showStretched(bool on) override { stretched = on; }
    bool stretched = false;
    std::optional<Clock::time_point> cameraStalledSince() const override { return stalledSince; }
    // Empty means that pictures are coming; a test sets or resets it between passes.
    std::optional<Clock::time_point> stalledSince;
};

struct Program {
    const char* name;
    std::unique_ptr<ProgramHooks> (*make)(Platform& platform, bool night);
};

// GoogleTest finds this by argument lookup and prints the program's name in a failure; without it
// the parameter would show as raw bytes.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

// The lambdas spell out their return type because a unique_ptr to the derived hooks would give
// them a signature that does not convert to the type of make.
const Program PROGRAMS[] = {
    {"Calibrate",
     [](Platform& p, bool night) -> std::unique_ptr<ProgramHooks> { return std::make_unique<CalibratorHooks>(p, night); }},
    {"Main", [](Platform& p, bool night) -> std::unique_ptr<ProgramHooks> { return std::make_unique<ViewerHooks>(p, night); }},
};

class PanelExtrasTest : public ::testing::TestWithParam<Program> {
protected:
    void start(bool night = false)
    {
        folder.pictures(41, 41, 41, 41);
        hooks = GetParam().make(platform, night);
        hooks->addControls(platform);
        hooks->setUpReticle();
    }
    void passes(int count)
    {
        // The event carries nothing, so whatever changes in a pass comes from the state of the
        // shell and the platform, not from a click.
        for (int i = 0; i < count; ++i)
            hooks->handleFrameEvent(PolledEvent::nothing(), shell);
    }
    // Counts whole entries that are equal, not entries that start alike, so a trailing space
    // matters.
    long logged(const std::string& entry) const { return std::count(platform.log.begin(), platform.log.end(), entry); }

    // Members are destroyed in reverse order: the hooks go first, while the platform they were
    // made with and the folder still exist.
    WorkingFolder folder;
    RecordingPlatform platform;
    StallingShell shell;
    std::unique_ptr<ProgramHooks> hooks;
};

// 2026-12-15T21:03:07Z
const Clock::time_point STALLED_AT = Clock::from_time_t(1797368587);

TEST(CameraStalledText, GivesTheTimeOfDayInTheLocalZone)
{
    const char* zone = std::getenv("TZ");
    // Copied, because the setenv calls below may invalidate the pointer getenv returned.
    const std::string previous = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(cameraStalledText(STALLED_AT), "No picture since 21:03:07");
    // A POSIX zone counts hours west of UTC, so CET-1 lies one hour east and 21:03:07 becomes
    // 22:03:07.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(cameraStalledText(STALLED_AT), "No picture since 22:03:07");
    // A TZ that was unset has to be unset again, as an empty TZ is a different setting. The last
    // tzset makes the C library take the old zone back for later tests.
    if (zone)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_P(PanelExtrasTest, TheStatusLineSaysSinceWhenNoPictureCameAndClearsWhenOneComes)
{
    start();
    passes(3);
    EXPECT_EQ(platform.captions[ID_CAMERA_STATUS], "");
    const std::string stalled = "setCaption " + std::to_string(ID_CAMERA_STATUS) + " " + cameraStalledText(STALLED_AT);

    shell.stalledSince = STALLED_AT;
    passes(5);
    EXPECT_EQ(platform.captions[ID_CAMERA_STATUS], cameraStalledText(STALLED_AT));
    EXPECT_EQ(logged(stalled), 1) << "the line is set when it changes, not in every pass";

    shell.stalledSince.reset();
    passes(5);
    EXPECT_EQ(platform.captions[ID_CAMERA_STATUS], "");
    // An empty caption leaves an entry that ends in the space. One such entry in the whole log
    // also shows that the three passes before the stall wrote no caption.
    EXPECT_EQ(logged("setCaption " + std::to_string(ID_CAMERA_STATUS) + " "), 1);
}

// Night mode whose red comes from the CPU says so on the status line, unless the camera has
// stalled, which the user needs to know first.
TEST_P(PanelExtrasTest, TheStatusLineSaysNightRedComesTheSlowWayWhileTheCameraIsNotStalled)
{
    start(true);
    passes(2);
    EXPECT_EQ(platform.captions[ID_CAMERA_STATUS], "");

    platform.nightRedOnCpu = true;
    passes(3);
    EXPECT_EQ(platform.captions[ID_CAMERA_STATUS], NIGHT_RED_ON_CPU_TEXT);
    EXPECT_EQ(logged("setCaption " + std::to_string(ID_CAMERA_STATUS) + " " + NIGHT_RED_ON_CPU_TEXT), 1);

    // Both reasons hold now and the stall wins. The red text returns after the reset although its
    // flag was not touched.
    shell.stalledSince = STALLED_AT;
    passes(1);
    EXPECT_EQ(platform.captions[ID_CAMERA_STATUS], cameraStalledText(STALLED_AT));
    shell.stalledSince.reset();
    passes(1);
    EXPECT_EQ(platform.captions[ID_CAMERA_STATUS], NIGHT_RED_ON_CPU_TEXT);

    platform.nightRedOnCpu = false;
    passes(1);
    EXPECT_EQ(platform.captions[ID_CAMERA_STATUS], "");
}

TEST_P(PanelExtrasTest, NightModeFollowsItsBoxAndStartsUncheckedWithoutTheNightArgument)
{
    start();
    passes(3);
    EXPECT_EQ(platform.checkBoxes[ID_NIGHT_MODE], 0);
    EXPECT_EQ(logged("setDarkPanel on") + logged("setDarkPanel off") + logged("setNightMode on") +
                  logged("setNightMode off"),
              0)
        << "an unchecked box changes nothing";

    platform.checkBoxes[ID_NIGHT_MODE] = 1;
    // Three passes with one log entry each way show that the hooks act when the box changes, not
    // while it stays ticked.
    passes(3);
    EXPECT_TRUE(platform.darkPanel);
    EXPECT_EQ(logged("setDarkPanel on"), 1);
    EXPECT_EQ(logged("setNightMode on"), 1);

    platform.checkBoxes[ID_NIGHT_MODE] = 0;
    passes(3);
    EXPECT_FALSE(platform.darkPanel);
    EXPECT_EQ(logged("setDarkPanel off"), 1);
    EXPECT_EQ(logged("setNightMode off"), 1);
}

TEST_P(PanelExtrasTest, StartedForTheNightTheBoxIsCheckedAndThePanelDarkBeforeTheFirstPass)
{
    start(true);
    EXPECT_EQ(platform.checkBoxes[ID_NIGHT_MODE], 1);
    EXPECT_TRUE(platform.darkPanel);
    EXPECT_EQ(logged("setNightMode on"), 1) << "the picture is red from its first present";
    passes(3);
    // Still one: the first passes find the box as start() left it and do not switch again.
    EXPECT_EQ(logged("setDarkPanel on"), 1);
    platform.checkBoxes[ID_NIGHT_MODE] = 0;
    passes(1);
    EXPECT_FALSE(platform.darkPanel);
}

bool overlap(ControlRect a, ControlRect b)
{
    // The comparisons are strict, so controls that share an edge do not overlap: x 0 with width 10
    // is clear of x 10.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(ControlRect inner, ControlRect outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

TEST_P(PanelExtrasTest, StretchSitsInFreePanelSpaceStartsUncheckedAndTellsTheShellItsState)
{
    start();
    const ControlRect stretch = platform.rects.at(ID_STRETCH);
    EXPECT_TRUE(inside(stretch, {PICTURE_WIDTH, 0, CONTROL_PANEL_WIDTH, PICTURE_HEIGHT}));
    for (const auto& [id, rect] : platform.rects) {
        // A group frame may hold it; any other control is in its way.
        const bool group = platform.log.end() != std::find(platform.log.begin(), platform.log.end(),
                                                           "groupFrame " + std::to_string(id) + " " + platform.captions[id]);
        if (id != ID_STRETCH && !group)
            EXPECT_FALSE(overlap(stretch, rect)) << "control " << id;
    }

    // Set to true beforehand, so that false afterwards proves the hooks wrote the state of the
    // box.
    shell.stretched = true;
    passes(2);
    EXPECT_EQ(platform.checkBoxes[ID_STRETCH], 0);
    EXPECT_FALSE(shell.stretched) << "the picture is stretched before the box is ticked";
    platform.checkBoxes[ID_STRETCH] = 1;
    passes(1);
    EXPECT_TRUE(shell.stretched);
    platform.checkBoxes[ID_STRETCH] = 0;
    passes(1);
    EXPECT_FALSE(shell.stretched);
}

// The generated name becomes the end of the test's name, where GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothPrograms, PanelExtrasTest, ::testing::ValuesIn(PROGRAMS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NightModeRequested, OnlyByTheNightArgument)
{
    const char* none[] = {"kelvane-main"};
    const char* night[] = {"kelvane-main", "--night"};
    // Neither a longer word that begins with the option nor the word without its dashes counts.
    const char* other[] = {"kelvane-main", "--nightly", "night"};
    EXPECT_FALSE(nightModeRequested(1, none));
    EXPECT_TRUE(nightModeRequested(2, night));
    EXPECT_FALSE(nightModeRequested(3, other));
}

TEST(UnknownArguments, AreNamedAndTheNightOptionIsNot)
{
    const char* none[] = {"kelvane-main"};
    const char* night[] = {"kelvane-main", "--night"};
    const char* skyKey[] = {"kelvane-main", "--night", "--sky-speed", "10"};
    EXPECT_EQ(unknownArgumentsNote("kelvane-main", 1, none), "");
    EXPECT_EQ(unknownArgumentsNote("kelvane-main", 2, night), "");
    const std::string note = unknownArgumentsNote("kelvane-main", 4, skyKey);
    // rfind with position 0 tests for a prefix. The value 10 is listed along with its unknown key,
    // while --night is left out.
    EXPECT_EQ(note.rfind("kelvane-main: ignored: --sky-speed 10\n", 0), 0u) << note;
    EXPECT_NE(note.find("KELVANE_CAMERA"), std::string::npos) << note;
}

}  // namespace
}  // namespace kelvane
