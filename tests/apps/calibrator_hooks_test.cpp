/*
 * Runs the calibrator's hooks against a platform and a shell that only record, one frame pass at a
 * time, and checks what comes out: the reticle's numbers, the drawn quad, captions, message boxes
 * and the files written. A test writes its pictures into the working folder, adds the controls and
 * sets up the reticle, in that order, and then feeds events. One pass takes one event and draws
 * before it acts on it, so a change of the numbers can be read at once but shows in the quad a
 * pass later. The settings file and the saved pictures go by relative names, so the tests depend
 * on the current folder. The saved fit is also shown by the viewer's hooks, and both quads must
 * agree.
 */
#include "calibrator_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <regex>

#include "png_image.h"
#include "saved_picture.h"
#include "recording_platform.h"
#include "settings.h"
#include "viewer_hooks.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using testing::RecordingPlatform;
using testing::WorkingFolder;

class RecordingShell : public Shell {
public:
    int trailStarts = 0;
    void startTrailRecording() override { ++trailStarts; }
    std::optional<std::chrono::system_clock::time_point> cameraStalledSince() const override { return stalledSince; }
    // Left empty by the tests here, so the hooks are told of no stall.
    std::optional<std::chrono::system_clock::time_point> stalledSince;
};

// Binary mode keeps the \r\n of the settings file as it was written. A file that is not there
// gives an empty string, so a comparison with expected contents fails instead of throwing.
std::string fileBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CalibratorTest : public ::testing::Test {
protected:
    // The pictures must be on disk before setUpReticle looks for them. The mirror picture's
    // default 301 x 301 differs from the normal sizes used here, so the size in an upload's log
    // entry tells which of the two was shown.
    void start(int width, int height, int mirrorWidth = 301, int mirrorHeight = 301)
    {
        folder.pictures(width, height, mirrorWidth, mirrorHeight);
        hooks.addControls(platform);
        hooks.setUpReticle();
    }
    // One frame of the program; without an argument it is an idle frame, which still draws when
    // the box is ticked.
    void pass(const PolledEvent& event = PolledEvent::nothing()) { hooks.handleFrameEvent(event, shell); }
    // Each click is a pass of its own, so ninety clicks are ninety frames. After the last one a
    // further pass() is needed before the quad shows its effect.
    void click(int id, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            pass(PolledEvent::control(id));
    }
    // Sets the box's state without sending an event; the hooks find it at the next pass. Until a
    // test calls this the box counts as unticked.
    void check(bool on) { platform.checkBoxes[ID_CLOCK_VISIBLE] = on ? 1 : 0; }
    const ReticleState& state() const { return hooks.state(); }

    // The drawn quad's width and height, measured along its turned edges.
    double drawnWidth() const { return std::hypot(quad().x[1] - quad().x[0], quad().y[1] - quad().y[0]); }
    // Corner 0 to corner 1 runs along the width and corner 0 to corner 3 along the height. Taking
    // the length of the edge makes both measures independent of the reticle's angle.
    double drawnHeight() const { return std::hypot(quad().x[3] - quad().x[0], quad().y[3] - quad().y[0]); }
    const Quad& quad() const { return platform.lastQuad; }
    // Matches whole log entries only, so the text given must hold everything the platform records,
    // such as the id and the complete caption.
    long count(const std::string& entry) const { return std::count(platform.log.begin(), platform.log.end(), entry); }

    // Members are built from top to bottom: the platform has to exist before the hooks that are
    // constructed with it, and it outlives them.
    WorkingFolder folder;
    RecordingPlatform platform;
    CalibratorHooks hooks{platform};
    RecordingShell shell;
};

// The thirteen controls in their order; those beyond them stand where they sit on screen, the night box last.
TEST_F(CalibratorTest, CreatesItsThirteenControlsInOrderThenItsOwn)
{
    hooks.addControls(platform);
    const std::vector<std::string> thirteen = {
        "groupFrame 0 Polar Clock", "button 11 < Rotate Clock", "button 12 Rotate Clock >",
        "button 13 Move UP",        "button 14 < Move",         "button 15 Move >",
        "button 16 Move Down",      "button 17 - Resize",       "button 18 Resize +",
        "button 19 Mirror Clock",   "button 20 Save Settings",  "checkBox 10 Clock Visible",
        "button 30 START RECORD"};
    // Later controls may stand between them, where they sit on screen; the thirteen keep their order.
    std::vector<std::string> seen;
    // Keeps the log's order and any repeats, so a control that is missing, made twice or out of
    // place makes the two lists differ.
    std::copy_if(platform.log.begin(), platform.log.end(), std::back_inserter(seen), [&](const std::string& entry) {
        return std::find(thirteen.begin(), thirteen.end(), entry) != thirteen.end();
    });
    EXPECT_EQ(seen, thirteen);
    EXPECT_EQ(count("button 40 Load Saved Fit"), 1);
    EXPECT_EQ(count("button 31 Save Picture"), 1);
    EXPECT_EQ(platform.log.back(), "checkBox 80 Night Mode");
    EXPECT_EQ(hooks.windowTitle(), "Kelvane Calibrate");
    // One more than 800 x 600 each way, which gives every position from 0 to 800 and from 0 to 600
    // a pixel.
    EXPECT_EQ(hooks.screenAreaSize().width, 801);
    EXPECT_EQ(hooks.screenAreaSize().height, 601);
}

TEST_F(CalibratorTest, StartsCentredAtNaturalSizeUnturned)
{
    start(401, 301);
    // The corner is half of what the picture leaves free of 800 x 600, with the fraction dropped:
    // (800 - 401) / 2 = 199.5 gives 199, and (600 - 301) / 2 = 149.5 gives 149.
    const ReticleState expected{199, 149, 401, 301, 0, 0};
    EXPECT_EQ(std::tie(state().x, state().y, state().width, state().height, state().angle, state().mirrored),
              std::tie(expected.x, expected.y, expected.width, expected.height, expected.angle, expected.mirrored));
}

// Goes round start(), which would write the pictures. With size 0 the centring leaves the corner
// at the middle itself, 400 and 300.
TEST_F(CalibratorTest, WithoutItsPictureStartsEmptyAtTheCentreAndDrawsNothing)
{
    hooks.addControls(platform);
    hooks.setUpReticle();  // no Pics/ at all
    EXPECT_EQ(state().width, 0);
    EXPECT_EQ(state().x, 400);
    EXPECT_EQ(state().y, 300);
    check(true);
    click(ID_GROW);
    EXPECT_EQ(state().width, 1);  // the numbers still change
    EXPECT_EQ(count("drawReticleQuad"), 0);
}

// One case: the picture's size fixes the starting numbers, then the clicks are made in order. The
// name becomes part of the test's name, so it must be unique and made of letters and digits.
struct Steps {
    const char* name;
    int width, height;  // the picture's
    std::vector<int> clicks;
    ReticleState expected;
};

// GoogleTest finds this by its name and prints a failing case with it, instead of the bytes of the
// struct.
void PrintTo(const Steps& steps, std::ostream* out) { *out << steps.name; }

class CalibratorStepsTest : public CalibratorTest, public ::testing::WithParamInterface<Steps> {};

TEST_P(CalibratorStepsTest, EachClickStepsOneNumberWithinItsLimits)
{
    const Steps& steps = GetParam();
    start(steps.width, steps.height);
    // Without the tick the reticle buttons are ignored and every case would end where it started.
    check(true);
    for (int id : steps.clicks)
        click(id);
    const ReticleState& e = steps.expected;
    // The mirror flag is left out, so the last number of each expected state is not checked here.
    EXPECT_EQ(std::tie(state().x, state().y, state().width, state().height, state().angle),
              std::tie(e.x, e.y, e.width, e.height, e.angle));
}

std::vector<int> repeat(int id, int times) { return std::vector<int>(size_t(times), id); }

// The long runs go past the limit to show that further clicks change nothing. A 2 x 2 picture
// starts at x 399, reaches 800 after 401 of its 405 clicks and stays there. Growing from 400 x 300
// stops after 300 of 310 clicks, when the height is 600 and the width 700. Shrinking 3 x 5 stops
// when the width is 0, which leaves the height at 2. A picture 700 high starts at y -50, outside
// the range: one move up sets it to 0, one move down gives -49.
INSTANTIATE_TEST_SUITE_P(
    Calibrator, CalibratorStepsTest,
    ::testing::Values(
        Steps{"RotateLeftFromZeroWraps", 400, 300, {ID_ROTATE_LEFT}, {200, 150, 400, 300, 359, 0}},
        Steps{"RotateRightFrom359Wraps", 400, 300, {ID_ROTATE_LEFT, ID_ROTATE_RIGHT}, {200, 150, 400, 300, 0, 0}},
        Steps{"RotateStepsByOneDegree", 400, 300, {ID_ROTATE_RIGHT, ID_ROTATE_RIGHT, ID_ROTATE_LEFT},
              {200, 150, 400, 300, 1, 0}},
        Steps{"MoveRightStopsAt800", 2, 2, repeat(ID_MOVE_RIGHT, 405), {800, 299, 2, 2, 0, 0}},
        Steps{"MoveDownStopsAt600", 2, 2, repeat(ID_MOVE_DOWN, 305), {399, 600, 2, 2, 0, 0}},
        Steps{"MoveLeftStopsAt0", 2, 2, repeat(ID_MOVE_LEFT, 405), {0, 299, 2, 2, 0, 0}},
        Steps{"MoveUpStopsAt0", 2, 2, repeat(ID_MOVE_UP, 305), {399, 0, 2, 2, 0, 0}},
        Steps{"TallPictureMovesUpToZeroAtOnce", 100, 700, {ID_MOVE_UP}, {350, 0, 100, 700, 0, 0}},
        Steps{"TallPictureMovesDownByOne", 100, 700, {ID_MOVE_DOWN}, {350, -49, 100, 700, 0, 0}},
        Steps{"GrowStopsWhenHeightReaches600", 400, 300, repeat(ID_GROW, 310), {200, 150, 700, 600, 0, 0}},
        Steps{"WidePictureDoesNotGrowButShrinks", 900, 500, {ID_GROW, ID_SHRINK}, {-50, 50, 899, 499, 0, 0}},
        Steps{"ShrinkStopsAtZero", 3, 5, repeat(ID_SHRINK, 10), {398, 297, 0, 2, 0, 0}},
        Steps{"MovesLeaveSizeAndAngleAlone", 400, 300, {ID_ROTATE_RIGHT, ID_GROW, ID_MOVE_LEFT, ID_MOVE_UP},
              {199, 149, 401, 301, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// If the hooks acted first, the quad would measure 401 right after the click and the first check
// would fail.
TEST_F(CalibratorTest, DrawsBeforeActingSoAChangeShowsFromTheNextPass)
{
    start(400, 300);
    check(true);
    click(ID_GROW);
    EXPECT_NEAR(drawnWidth(), 400.0, 1e-3);  // this pass drew the old size
    pass();
    EXPECT_NEAR(drawnWidth(), 401.0, 1e-3);
    EXPECT_NEAR(drawnHeight(), 301.0, 1e-3);
}

TEST_F(CalibratorTest, ReticleButtonsDoNothingWhileTheBoxIsUncheckedNorLater)
{
    start(400, 300);
    // Relies on the reticle buttons' ids following one another, 11 to 19 as the control list above
    // has them; a button given an id outside that run would not be tried here.
    for (int id = ID_ROTATE_LEFT; id <= ID_MIRROR; ++id)
        click(id);
    check(true);
    // The first pass with the box ticked would carry out any click that had been kept for later.
    pass();
    EXPECT_EQ(std::tie(state().x, state().y, state().width, state().height, state().angle, state().mirrored),
              std::make_tuple(200, 150, 400, 300, 0, 0));
    // Only the pass after the tick may have drawn. The mirror picture is the 301 x 301 one, so no
    // upload of that size means the mirror button was ignored too.
    EXPECT_EQ(count("drawReticleQuad"), 1);
    EXPECT_EQ(count("uploadReticleTexture 301x301"), 0);
}

TEST_F(CalibratorTest, SaveWorksWithTheBoxUncheckedAndWritesTheNaturalFit)
{
    start(401, 301);
    click(ID_SAVE_SETTINGS);
    // Four lines: width, height, angle and mirror flag. The position is not in the file.
    EXPECT_EQ(fileBytes(SETTINGS_FILE), "401\r\n301\r\n0\r\n0\r\n");
    EXPECT_EQ(count("drawReticleQuad"), 0);
}

TEST_F(CalibratorTest, SaveWritesTheSteppedNumbersOncePerClick)
{
    start(401, 301);
    check(true);
    click(ID_ROTATE_LEFT, 90);
    click(ID_SHRINK, 100);
    click(ID_MIRROR);
    click(ID_SAVE_SETTINGS);
    // 100 steps down turn 401 x 301 into 301 x 201, and 90 steps left from 0 go through 359 down
    // to 270.
    EXPECT_EQ(fileBytes(SETTINGS_FILE), "301\r\n201\r\n270\r\n1\r\n");
    // With the file gone, a save repeated by a later idle pass would show itself by making it
    // again.
    std::filesystem::remove(SETTINGS_FILE);
    pass();
    pass();
    EXPECT_FALSE(std::filesystem::exists(SETTINGS_FILE));
}

TEST_F(CalibratorTest, AFailedSaveIsToldAndTheNumbersStay)
{
    start(401, 301);
    std::filesystem::create_directory(SETTINGS_FILE);  // nothing can be written there
    check(true);
    click(ID_GROW);
    click(ID_SAVE_SETTINGS);
    // Compares only the beginning, since the rest of the message holds the folder's path and the
    // system's reason.
    ASSERT_EQ(std::count_if(platform.log.begin(), platform.log.end(),
                            [](const std::string& s) { return s.rfind("messageBox Kelvane Calibrate |", 0) == 0; }),
              1);
    EXPECT_EQ(state().width, 402);
    // Once the obstacle is gone the next click saves.
    std::filesystem::remove(SETTINGS_FILE);
    click(ID_SAVE_SETTINGS);
    EXPECT_EQ(fileBytes(SETTINGS_FILE), "402\r\n302\r\n0\r\n0\r\n");
}

TEST_F(CalibratorTest, StartRecordWorksUncheckedOnceAndSaysSoInItsCaption)
{
    start(401, 301);
    click(ID_START_RECORD);
    EXPECT_EQ(shell.trailStarts, 1);
    EXPECT_EQ(platform.captions[ID_START_RECORD], "---------------");
    // Once unticked and once ticked: neither click may start a second recording or write the
    // caption again.
    click(ID_START_RECORD);
    check(true);
    click(ID_START_RECORD);
    EXPECT_EQ(shell.trailStarts, 1);
    EXPECT_EQ(count("setCaption 30 ---------------"), 1);
}

TEST_F(CalibratorTest, MirrorShowsTheOtherPictureWithTheStoredFitAndTwoClicksGoBack)
{
    // Normal and mirror picture differ in size, so that the fit can be seen to come from the
    // stored numbers and not from the picture: 401 + 9 = 410 wide for both.
    start(401, 301, 201, 151);
    check(true);
    click(ID_ROTATE_RIGHT, 30);
    click(ID_GROW, 9);
    click(ID_MIRROR);
    EXPECT_EQ(state().mirrored, 1);
    EXPECT_EQ(count("uploadReticleTexture 201x151"), 1);
    pass();
    // The mirror picture is drawn at the stored size and angle, where the normal one was.
    EXPECT_NEAR(drawnWidth(), 410.0, 1e-3);
    EXPECT_NEAR(drawnHeight(), 310.0, 1e-3);
    // The angle of the edge from corner 0 to corner 1. With y growing downwards a positive angle
    // is clockwise, so 30 clicks to the right give +30.
    EXPECT_NEAR(std::atan2(quad().y[1] - quad().y[0], quad().x[1] - quad().x[0]) * 180 / M_PI, 30.0, 1e-3);

    click(ID_MIRROR);
    EXPECT_EQ(state().mirrored, 0);
    // Once when the reticle was set up and once on going back: each switch uploads the picture
    // anew.
    EXPECT_EQ(count("uploadReticleTexture 401x301"), 2);
    pass();
    EXPECT_NEAR(drawnWidth(), 410.0, 1e-3);
    EXPECT_EQ(std::tie(state().x, state().y), std::make_tuple(199, 149));
}

TEST_F(CalibratorTest, TheReadoutFollowsTheFitAndIsWrittenOnlyWhenItChanges)
{
    start(401, 301, 201, 151);
    pass();
    EXPECT_EQ(platform.captions[ID_FIT_READOUT], "0\u00B0, 401 \u00D7 301, normal image");
    check(true);
    click(ID_ROTATE_LEFT);
    click(ID_GROW, 2);
    click(ID_MIRROR);
    pass();
    EXPECT_EQ(platform.captions[ID_FIT_READOUT], "359\u00B0, 403 \u00D7 303, mirror image");
    // Counted after the text has settled, so that any further write of the same caption in the
    // idle passes below shows as a difference.
    const long writes = count("setCaption 41 " + platform.captions[ID_FIT_READOUT]);
    for (int i = 0; i < 10; ++i)
        pass();
    EXPECT_EQ(count("setCaption 41 " + platform.captions[ID_FIT_READOUT]), writes);
}

TEST_F(CalibratorTest, ASaveSaysWhereAndWhenAndAFailedOneNamesTheFullPath)
{
    start(401, 301);
    pass();
    EXPECT_EQ(platform.captions[ID_STATUS].rfind("Next: tick Clock Visible", 0), 0u) << platform.captions[ID_STATUS];
    // The settings file has a relative name, so the full path the messages must show starts at the
    // current folder.
    const std::string path = (std::filesystem::current_path() / SETTINGS_FILE).string();

    // A folder of the same name stands in the way of the file and makes the save fail.
    std::filesystem::create_directory(SETTINGS_FILE);
    click(ID_SAVE_SETTINGS);
    const auto box = std::find_if(platform.log.begin(), platform.log.end(),
                                  [](const std::string& s) { return s.rfind("messageBox", 0) == 0; });
    ASSERT_NE(box, platform.log.end());
    EXPECT_NE(box->find(path), std::string::npos) << *box;
    EXPECT_EQ(platform.captions[ID_STATUS].find("Saved"), std::string::npos);

    std::filesystem::remove(SETTINGS_FILE);
    click(ID_SAVE_SETTINGS);
    // The path goes into a pattern, so each character with a meaning there gets a backslash: $&
    // stands for the character found, and a.b becomes a\.b. The time is checked by its form alone,
    // since the real clock supplies it.
    const std::regex said("Saved to " + std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                          R"( at \d\d:\d\d:\d\d\. Next: .*)");
    EXPECT_TRUE(std::regex_match(platform.captions[ID_STATUS], said)) << platform.captions[ID_STATUS];
}

TEST_F(CalibratorTest, AFailedSaveGivesTheSystemsReasonAndLoadSavedFitSaysWhatItLoaded)
{
    start(401, 301);
    pass();
    const std::string path = (std::filesystem::current_path() / SETTINGS_FILE).string();
    std::filesystem::create_directory(SETTINGS_FILE);
    click(ID_SAVE_SETTINGS);
    // The last sentence is the operating system's own text for trying to write to a directory, so
    // this check is tied to its wording.
    EXPECT_EQ(count("messageBox Kelvane Calibrate | The settings could not be saved to " + path + ".\nIs a directory."),
              1);
    std::filesystem::remove(SETTINGS_FILE);

    click(ID_LOAD_SAVED_FIT);
    EXPECT_EQ(platform.captions[ID_STATUS].rfind("Nothing saved yet in " + path + ". Next: ", 0), 0u)
        << platform.captions[ID_STATUS];
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before the next click reads it.
    std::ofstream(SETTINGS_FILE, std::ios::binary) << "301\r\n301\r\n90\r\n1\r\n";
    click(ID_LOAD_SAVED_FIT);
    EXPECT_EQ(platform.captions[ID_STATUS].rfind("Loaded " + path + ". Next: ", 0), 0u) << platform.captions[ID_STATUS];
    EXPECT_EQ(state().width, 301);
}

TEST_F(CalibratorTest, StartsWithoutReadingTheSavedFit)
{
    start(401, 301);
    for (int i = 0; i < 3; ++i)
        pass();
    EXPECT_FALSE(std::filesystem::exists(SETTINGS_FILE));
    EXPECT_EQ(state().width, 401);
}

// "Load Saved Fit" shows a saved fit as Kelvane Main shows the same file: same picture, same quad.
class LoadSavedFitTest : public CalibratorTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LoadSavedFitTest, ShowsWhatMainShowsForTheSameFile)
{
    start(401, 301, 201, 151);
    click(ID_GROW);  // the box is unchecked: a click that changes nothing
    {
        // The inner block closes the stream, so the contents are on disk before either program
        // reads them.
        std::ofstream(SETTINGS_FILE, std::ios::binary) << GetParam();
    }
    RecordingPlatform mainPlatform;
    ViewerHooks main(mainPlatform);
    main.addControls(mainPlatform);
    // Main reads the saved fit while setting up, so the file has to be there already; the
    // calibrator reads it only on the click below.
    main.setUpReticle();
    mainPlatform.checkBoxes[ID_CLOCK_VISIBLE] = 1;
    main.handleFrameEvent(PolledEvent::nothing(), shell);

    click(ID_LOAD_SAVED_FIT);
    check(true);
    // Cleared so that a file for which nothing is drawn is compared by empty corners on both
    // sides.
    platform.lastQuad = {};
    pass();
    // The angle is not compared, because the two may hold the same turn as different numbers; the
    // corners below settle whether it is the same.
    EXPECT_EQ(std::tie(state().x, state().y, state().width, state().height),
              std::tie(main.state().x, main.state().y, main.state().width, main.state().height));
    // Compared as yes or no, since a file may hold a number other than 1, such as the 2 of the
    // second case.
    EXPECT_EQ(state().mirrored != 0, main.state().mirrored != 0);
    // Both have made one pass with the box ticked, so either both drew once or neither drew.
    EXPECT_EQ(count("drawReticleQuad"), std::count(mainPlatform.log.begin(), mainPlatform.log.end(), "drawReticleQuad"));
    for (int corner = 0; corner < 4; ++corner) {
        EXPECT_NEAR(platform.lastQuad.x[corner], mainPlatform.lastQuad.x[corner], 1e-3) << corner;
        EXPECT_NEAR(platform.lastQuad.y[corner], mainPlatform.lastQuad.y[corner], 1e-3) << corner;
    }
    // The buttons go on from the loaded fit, within their ranges.
    EXPECT_GE(state().angle, 0);
    EXPECT_LE(state().angle, 359);
}

// An ordinary fit, a negative angle with mirror flag 2, an angle of more than two turns, a
// negative width and an empty file. The contents cannot serve as test names, so the cases are
// numbered from File0.
INSTANTIATE_TEST_SUITE_P(Calibrator, LoadSavedFitTest,
                         ::testing::Values("301\r\n301\r\n90\r\n1\r\n", "400\r\n300\r\n-90\r\n2\r\n",
                                           "350\r\n350\r\n725\r\n0\r\n", "-1\r\n50\r\n0\r\n0\r\n", ""),
                         [](const auto& info) { return "File" + std::to_string(info.index); });
// A picture as presented, 801 x 601 like Calibrate's screen area, each pixel telling its place.
std::vector<uint8_t> numberedPicture()
{
    std::vector<uint8_t> rgb(801 * 601 * 3);
    for (int y = 0; y < 601; ++y)
        for (int x = 0; x < 801; ++x) {
            uint8_t* p = &rgb[(size_t(y) * 801 + x) * 3];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            // Holds what the first two bytes lose: x / 256 in the low half and y / 256 in the high
            // half. The pixel at 800, 600 gets 32, 88 and 35 (3 + 2 * 16). No two pixels are
            // alike, so a shifted row or column is noticed.
            p[2] = uint8_t(x >> 8 | (y >> 8) << 4);
        }
    return rgb;
}

std::vector<std::filesystem::path> savedPictures()
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().starts_with("kelvane-") && entry.path().extension() == ".png")
            found.push_back(entry.path().filename());
    // The first of a second before its copies.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // The shorter name goes first. By spelling alone the copy ending in -2.png would precede
        // the first picture, because a hyphen sorts before a full stop. The folder itself lists
        // its files in no fixed order.
        return std::pair(a.string().size(), a) < std::pair(b.string().size(), b);
    });
    return found;
}

TEST_F(CalibratorTest, SavePictureWritesThePictureAsShownAndSaysWhere)
{
    start(41, 41);
    // The size has to agree with the buffer set below, whose rows are 801 pixels long.
    platform.areaWidth = 801;
    platform.areaHeight = 601;
    platform.shownPicture = numberedPicture();
    click(ID_SAVE_PICTURE);

    const std::vector<std::filesystem::path> saved = savedPictures();
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = saved[0].string();
    // The name carries the moment of the click, so only its length can be foreseen.
    EXPECT_EQ(name.size(), std::string("kelvane-20261215-210307.png").size()) << name;
    EXPECT_EQ(platform.captions[ID_SAVED_PICTURE], "Saved:");
    EXPECT_EQ(platform.captions[ID_SAVED_PICTURE_NAME], name);
    EXPECT_EQ(count("messageBox Kelvane Calibrate | The picture could not be saved in the working folder.\n"
                    "The folder may be read-only or the disk full."),
              0);

    const std::string bytes = fileBytes(name.c_str());
    const auto image = decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 800) << "the screen area's extra column is no part of the picture";
    ASSERT_EQ(image->height, 600);
    long wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            // The two buffers step differently: rows of 801 pixels with 3 bytes as shown, rows of
            // 800 pixels with 4 bytes as decoded. The fourth byte is not compared.
            const uint8_t* shown = &platform.shownPicture[(size_t(y) * 801 + x) * 3];
            const uint8_t* kept = &image->pixels[(size_t(y) * 800 + x) * 4];
            // Adds 1 for each differing pixel, so a bad picture gives one failure with a count
            // instead of up to 480000 messages.
            wrong += shown[0] != kept[0] || shown[1] != kept[1] || shown[2] != kept[2];
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(CalibratorTest, PicturesSavedInTheSameSecondAreNamedApartAndNeverWrittenOver)
{
    const char* zone = std::getenv("TZ");
    // Copied, because the text getenv points to may change once setenv is called.
    const std::string previous = zone ? zone : "";
    // The names are written in local time, so the zone is set to make the expected 210307 hold on
    // any machine.
    setenv("TZ", "UTC", 1);
    tzset();
    const auto when = std::chrono::system_clock::from_time_t(1797368587);  // 2026-12-15T21:03:07Z
    const std::vector<uint8_t> picture = numberedPicture();
    // A row takes 801 * 3 = 2403 bytes, of which the 800 pixels saved use 2400; the step must
    // still be the full row or each line would start further off.
    EXPECT_EQ(savePicture(picture.data(), 800, 600, 801 * 3, when), "kelvane-20261215-210307.png");
    EXPECT_EQ(savePicture(picture.data(), 800, 600, 801 * 3, when), "kelvane-20261215-210307-2.png");
    EXPECT_EQ(savePicture(picture.data(), 800, 600, 801 * 3, when), "kelvane-20261215-210307-3.png");
    EXPECT_EQ(savedPictures().size(), 3u);
    // The zone belongs to the whole process and would otherwise carry over into later tests. A
    // variable that was not set is removed again, not left empty.
    if (zone)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(CalibratorTest, APictureThatCannotBeSavedIsToldInAMessageBoxAndLeavesNoFile)
{
    start(41, 41);
    platform.areaWidth = 801;
    platform.areaHeight = 601;
    click(ID_SAVE_PICTURE);  // nothing presented yet
    platform.shownPicture = numberedPicture();
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    // Linux allows the current folder to be removed while the process still stands in it.
    std::filesystem::remove("../gone");  // the working folder no longer exists: nothing can be made in it
    click(ID_SAVE_PICTURE);
    // Back before the checks, since savedPictures() lists the current folder and could not open
    // one that is gone.
    std::filesystem::current_path(folder.path());

    // One message for each of the two failures, the missing picture and the missing folder, with
    // the same words.
    EXPECT_EQ(count("messageBox Kelvane Calibrate | The picture could not be saved in the working folder.\n"
                    "The folder may be read-only or the disk full."),
              2);
    EXPECT_EQ(platform.captions[ID_SAVED_PICTURE], "");
    EXPECT_EQ(platform.captions[ID_SAVED_PICTURE_NAME], "");
    EXPECT_TRUE(savedPictures().empty());
}

}  // namespace
}  // namespace kelvane
