#include "shell.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "fake_capture.h"
#include "recording_platform.h"

namespace kelvane {
namespace {

using testing::FakeCapture;
using testing::RecordingPlatform;

// Hooks that log what they get; after enough passes a close request waits in the queue.
class ScriptedHooks : public ProgramHooks {
public:
    explicit ScriptedHooks(RecordingPlatform& platform) : platform_(platform) {}

    int passesBeforeClose = 3;
    std::function<void(int pass, Shell&)> onPass;
    std::vector<PolledEvent> received;

    std::string windowTitle() override { return "Test Shell"; }
    void addControls(Controls& controls) override { controls.addButton(11, {810, 50, 90, 20}, "Go"); }
    ScreenAreaSize screenAreaSize() override { return {801, 601}; }
    void setUpReticle() override { platform_.log.push_back("setUpReticle"); }
    void handleFrameEvent(const PolledEvent& event, Shell& shell) override
    {
        received.push_back(event);
        platform_.log.push_back("handleFrameEvent");
        const int pass = int(received.size());
        if (onPass)
            onPass(pass, shell);
        if (pass == passesBeforeClose)
            platform_.events->push(PolledEvent::closeRequest());
    }

private:
    RecordingPlatform& platform_;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeCapture::state() = FakeCapture{};
        FakeCapture::state().log = &platform.log;
        options.bindCapture = FakeCapture::bind;
        options.frameWaitLimit = std::chrono::milliseconds(5);
        options.stalledFrameWaitLimit = std::chrono::milliseconds(10);
        options.frameWaitInterval = std::chrono::microseconds(100);
    }

    int run() { return runApplicationShell(hooks, platform, options); }

    std::vector<std::string> logFrom(const std::string& first) const
    {
        auto it = std::find(platform.log.begin(), platform.log.end(), first);
        return {it, platform.log.end()};
    }

    RecordingPlatform platform;
    ScriptedHooks hooks{platform};
    ShellOptions options;
};

TEST_F(ShellTest, StartsUpInOrderThenRunsPassesInOrderAndShutsDown)
{
    hooks.passesBeforeClose = 0;
    hooks.onPass = [this](int pass, Shell&) {
        if (pass == 1)  // a click: one window-system message
            platform.messages.push_back([](EventQueue& q) { q.push(PolledEvent::control(18)); });
        if (pass == 2)  // the close box: another
            platform.messages.push_back([](EventQueue& q) { q.push(PolledEvent::closeRequest()); });
    };
    EXPECT_EQ(run(), 0);

    const std::vector<std::string> expected = {
        "bind", "canUseAcceleratedDrawing", "initCapture 0", "openWindow Test Shell 1020x600",
        "button 11 Go", "openScreenArea 801x601", "createCameraSprite 800x600", "setUpReticle",
        // pass 1: nothing pending, the hook gets nothing
        "doCapture 0", "updateCameraSprite", "present", "clear", "drawCameraSprite", "dispatch",
        "handleFrameEvent",
        // pass 2: the click's message is dispatched until none waits, and the hook gets its event
        "doCapture 0", "updateCameraSprite", "present", "clear", "drawCameraSprite", "dispatch", "dispatch",
        "handleFrameEvent",
        // pass 3: the close request ends the loop before the hook runs
        "doCapture 0", "updateCameraSprite", "present", "clear", "drawCameraSprite", "dispatch", "dispatch",
        "deinitCapture 0", "closeWindow"};
    EXPECT_EQ(platform.log, expected);
    const std::vector<PolledEvent> received = {PolledEvent::nothing(), PolledEvent::control(18)};
    EXPECT_EQ(hooks.received, received);
}

struct StartUpFailure {
    const char* name;
    int devices;
    bool accelerated;
    bool initSucceeds;
    const char* messageBox;
    bool captureStarted;
};

void PrintTo(const StartUpFailure& failure, std::ostream* out) { *out << failure.name; }

class StartUpFailureTest : public ShellTest, public ::testing::WithParamInterface<StartUpFailure> {};

TEST_P(StartUpFailureTest, ShowsItsBoxOpensNoWindowAndEndsWithOne)
{
    const StartUpFailure& failure = GetParam();
    FakeCapture::state().devices = failure.devices;
    FakeCapture::state().initSucceeds = failure.initSucceeds;
    platform.accelerated = failure.accelerated;

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 1);
    const std::string told = ::testing::internal::GetCapturedStderr();
    // Only a missing camera has things to check that the box does not say.
    const bool noCamera = failure.devices == 0;
    EXPECT_EQ(told.find("/dev/video") != std::string::npos && told.find("video") != std::string::npos &&
                  told.find("KELVANE_CAMERA=sky") != std::string::npos,
              noCamera)
        << told;

    EXPECT_EQ(platform.log.back(), failure.messageBox);
    EXPECT_EQ(std::count_if(platform.log.begin(), platform.log.end(),
                            [](const std::string& s) { return s.rfind("messageBox", 0) == 0; }),
              1);
    const auto has = [&](const std::string& what) {
        return std::find(platform.log.begin(), platform.log.end(), what) != platform.log.end();
    };
    EXPECT_FALSE(has("openWindow Test Shell 1020x600"));
    EXPECT_FALSE(has("deinitCapture 0"));
    EXPECT_EQ(has("initCapture 0"), failure.captureStarted);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, StartUpFailureTest,
    ::testing::Values(
        StartUpFailure{"NoDevice", 0, true, true, "messageBox Error | Unable to initialize ESCAPI.", false},
        StartUpFailure{"NoAcceleratedDrawing", 1, false, true,
                       "messageBox Error | Can't open screen & sprite environment!", false},
        StartUpFailure{"InitCaptureRefused", 1, true, false, "messageBox ERROR | Init capture failed.", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A source the user chose and the library refused: its reason is the box's second line, and the
// terminal gets no advice about plugging a camera in.
TEST_F(ShellTest, ARefusedSourceIsTheNoDeviceBoxsSecondLine)
{
    options.bindCapture = [](CaptureLibrary& library) {
        FakeCapture::state().devices = 0;
        FakeCapture::bind(library);
        library.getCaptureDeviceError = [](int device, char* text, int length) {
            std::snprintf(text, size_t(length), "%s", device == 0 ? "KELVANE_CAMERA: 'scale=100' is refused" : "");
        };
        return 0;
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 1);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(told.find("/dev/video"), std::string::npos) << told;
    EXPECT_EQ(platform.log.back(), "messageBox Error | Unable to initialize ESCAPI.\nKELVANE_CAMERA: 'scale=100' is refused");

    // A library that gives an empty reason (no source was chosen) keeps the box as it was.
    platform.log.clear();
    options.bindCapture = [](CaptureLibrary& library) {
        FakeCapture::bind(library);
        library.getCaptureDeviceError = [](int, char* text, int) { text[0] = '\0'; };
        return 0;
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("/dev/video"), std::string::npos);
    EXPECT_EQ(platform.log.back(), "messageBox Error | Unable to initialize ESCAPI.");
}

TEST_F(ShellTest, TheFirstCameraFrameShowsFromTheThirdPresentOn)
{
    hooks.passesBeforeClose = 4;
    run();
    // Undrawn, then the zeros of the fresh buffer, then frame 1 completed in pass 1, and so on.
    ASSERT_GE(platform.presented.size(), 5u);
    EXPECT_EQ(platform.presented[0], RecordingPlatform::UNDRAWN);
    EXPECT_EQ(platform.presented[1], RecordingPlatform::BLACK);
    EXPECT_EQ(uint32_t(platform.presented[2]), FakeCapture::colourOf(1));
    EXPECT_EQ(uint32_t(platform.presented[3]), FakeCapture::colourOf(2));
    EXPECT_EQ(uint32_t(platform.presented[4]), FakeCapture::colourOf(3));
}

// Notes what the hook is handed in each pass: the frame's first word and its time.
class FrameTimeTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        hooks.passesBeforeClose = 4;
        hooks.onPass = [this](int, Shell& shell) {
            uint64_t serial = 0;
            double takenSeconds = -1;
            if (const uint32_t* frame = shell.completedFrame(serial, takenSeconds))
                seen.emplace_back(frame[0], takenSeconds);
        };
    }

    std::vector<std::pair<uint32_t, double>> seen;
};

TEST_F(FrameTimeTest, EachFrameComesWithTheTimeTheLibraryTookItAt)
{
    run();
    ASSERT_EQ(seen.size(), 4u);
    for (uint32_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(seen[n - 1].first, FakeCapture::colourOf(n));
        EXPECT_EQ(seen[n - 1].second, n * FakeCapture::FRAME_SECONDS) << "frame " << n;
    }
}

TEST_F(FrameTimeTest, ALibraryThatDoesNotTimeItsFramesGetsThemTimedByTheirArrival)
{
    FakeCapture::state().timesFrames = false;
    const auto steadySeconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const double before = steadySeconds();
    run();
    const double after = steadySeconds();
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].second, i == 0 ? before : seen[i - 1].second);
        EXPECT_LE(seen[i].second, after);
    }
}

TEST_F(ShellTest, EachPassHandsTheHookOneEventAndARepeatedClickWaitingInTheQueueArrivesOnce)
{
    // One window-system message that makes two identical clicks and then another.
    platform.messages.push_back([](EventQueue& q) {
        q.push(PolledEvent::control(18));
        q.push(PolledEvent::control(18));
        q.push(PolledEvent::control(19));
        q.push(PolledEvent::control(18));
    });
    hooks.passesBeforeClose = 5;
    run();

    const std::vector<PolledEvent> expected = {PolledEvent::control(18), PolledEvent::control(19),
                                               PolledEvent::control(18), PolledEvent::nothing(),
                                               PolledEvent::nothing()};
    ASSERT_EQ(hooks.received.size(), 5u);
    EXPECT_EQ(hooks.received, expected);
}

TEST_F(ShellTest, AStalledCameraDoesNotStopThePassesOrTheClose)
{
    FakeCapture::state().completion = FakeCapture::Completion::Never;
    hooks.passesBeforeClose = 6;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(hooks.received.size(), 6u);
    EXPECT_EQ(FakeCapture::state().framesWritten, 0u);
    // Nothing new to show: the sprite is filled once, with the black of the fresh buffer.
    EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "updateCameraSprite"), 1);
    EXPECT_EQ(platform.log.back(), "closeWindow");
}

TEST_F(ShellTest, WhileTheCameraIsStalledAWaitingMessageEndsTheLongerWait)
{
    FakeCapture::state().completion = FakeCapture::Completion::Never;
    options.stalledFrameWaitLimit = std::chrono::seconds(3);
    // The user keeps clicking: a message waits in every pass.
    hooks.passesBeforeClose = 20;
    hooks.onPass = [this](int, Shell&) { platform.messages.push_back([](EventQueue& q) { q.push(PolledEvent::control(18)); }); };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(), 0);
    EXPECT_GE(hooks.received.size(), 20u);
    // Waiting out every stalled wait would take a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// A camera far slower than the user: none of its waits may hold back what the user asked for.
TEST_F(ShellTest, PendingInputAndAFreshAnswerEndTheFrameWaitAtOnce)
{
    FakeCapture::state().completion = FakeCapture::Completion::Never;
    options.frameWaitLimit = std::chrono::seconds(10);
    options.stalledFrameWaitLimit = std::chrono::seconds(10);
    // Two messages wait before the first pass: a click that makes two events, and another click.
    platform.messages.push_back([](EventQueue& q) {
        q.push(PolledEvent::control(18));
        q.push(PolledEvent::control(19));
    });
    platform.messages.push_back([](EventQueue& q) { q.push(PolledEvent::control(20)); });
    hooks.passesBeforeClose = 5;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(), 0);
    // Waiting out a single frame wait would take 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // One event a pass, in order. A hook may act after drawing, so its answer to the last event is
    // drawn in the next pass and presented in the one after: neither waits for the camera.
    const std::vector<PolledEvent> expected = {PolledEvent::control(18), PolledEvent::control(19),
                                               PolledEvent::control(20), PolledEvent::nothing(),
                                               PolledEvent::nothing()};
    EXPECT_EQ(hooks.received, expected);
    // Both messages were dispatched in the first pass's poll.
    const auto firstPoll = std::find(platform.log.begin(), platform.log.end(), "dispatch");
    const auto firstHook = std::find(firstPoll, platform.log.end(), "handleFrameEvent");
    EXPECT_EQ(std::count(firstPoll, firstHook, "dispatch"), 3);
    EXPECT_EQ(platform.presented.size(), 6u);
}

// The user clicks faster than the camera completes a frame, so every wait ends early. Asking for a
// new frame in each pass would restart the camera's frame each time, and no frame would ever come.
TEST_F(ShellTest, AFrameSlowerThanTheUsersClicksStillArrives)
{
    FakeCapture::state().completion = FakeCapture::Completion::AfterPolls;
    FakeCapture::state().pollsBeforeDone = 20;
    options.frameWaitLimit = std::chrono::seconds(10);
    hooks.passesBeforeClose = 100;
    hooks.onPass = [this](int, Shell&) {
        platform.messages.push_back([](EventQueue& q) { q.push(PolledEvent::other(1)); });
    };
    platform.messages.push_back([](EventQueue& q) { q.push(PolledEvent::other(1)); });
    run();
    EXPECT_GE(FakeCapture::state().framesWritten, 3u);
    EXPECT_LE(FakeCapture::state().requests, int(FakeCapture::state().framesWritten) + 1);
}

// A window system that never runs out of messages (each dispatch makes another) must not keep the
// camera's frames from the screen.
TEST_F(ShellTest, AFloodOfMessagesDoesNotHoldBackThePicture)
{
    std::function<void(EventQueue&)> flood = [this, &flood](EventQueue&) { platform.messages.push_back(flood); };
    platform.messages.push_back(flood);
    options.messageDispatchLimit = std::chrono::milliseconds(2);
    hooks.passesBeforeClose = 5;
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(platform.presented.size(), 6u);
    EXPECT_EQ(uint32_t(platform.presented[5]), FakeCapture::colourOf(4));
    EXPECT_EQ(hooks.received, std::vector<PolledEvent>(5, PolledEvent::other()));
}

TEST_F(ShellTest, ASlowCameraIsWaitedFor)
{
    FakeCapture::state().completion = FakeCapture::Completion::AfterPolls;
    FakeCapture::state().pollsBeforeDone = 3;
    options.frameWaitLimit = std::chrono::seconds(5);
    hooks.passesBeforeClose = 4;
    run();
    EXPECT_EQ(uint32_t(platform.presented[2]), FakeCapture::colourOf(1));
    EXPECT_EQ(uint32_t(platform.presented[4]), FakeCapture::colourOf(3));
}

TEST_F(ShellTest, TrailRecordingFreezesThePictureUnderDarkFrames)
{
    // Every fake frame is below the trail key, so once recording runs nothing new is copied.
    hooks.passesBeforeClose = 8;
    hooks.onPass = [](int pass, Shell& shell) {
        if (pass == 3)
            shell.startTrailRecording();
    };
    run();
    // Pass 3's transfer took frame 2; pass 4's is the first under the trail rule.
    ASSERT_EQ(platform.presented.size(), 9u);
    for (size_t present = 4; present < platform.presented.size(); ++present)
        EXPECT_EQ(uint32_t(platform.presented[present]), FakeCapture::colourOf(2)) << "present " << present;
}

// A sprite that keeps its picture as words is written by the transfer itself: it must show the same
// frames at the same presents as a sprite that is given the display image, trails included.
TEST(ShellSpriteTest, ASpriteThatKeepsWordsShowsWhatTheUploadedSpriteShows)
{
    const auto presentedBy = [](bool keepsWords) {
        RecordingPlatform platform;
        platform.keepsCameraWords = keepsWords;
        ScriptedHooks hooks(platform);
        hooks.passesBeforeClose = 8;
        hooks.onPass = [](int pass, Shell& shell) {
            if (pass == 5)
                shell.startTrailRecording();
        };
        FakeCapture::state() = FakeCapture{};
        FakeCapture::state().log = &platform.log;
        ShellOptions options;
        options.bindCapture = FakeCapture::bind;
        EXPECT_EQ(runApplicationShell(hooks, platform, options), 0);
        return platform.presented;
    };
    const std::vector<int> uploaded = presentedBy(false);
    ASSERT_EQ(uploaded.size(), 9u);
    EXPECT_EQ(uint32_t(uploaded[4]), FakeCapture::colourOf(3));
    EXPECT_EQ(presentedBy(true), uploaded);
}

// Stretch ticked and unticked while the camera has stopped: each shows from the next present on,
// without waiting for a frame, and unticked the frame shows exactly as before. A fake frame is one
// colour, all background, which the stretch turns black.
TEST(ShellStretchTest, ShowsAtOnceOnAStoppedCameraAndUntickedGivesTheFrameBackOnBothSprites)
{
    for (const bool keepsWords : {false, true}) {
        RecordingPlatform platform;
        platform.keepsCameraWords = keepsWords;
        ScriptedHooks hooks(platform);
        hooks.passesBeforeClose = 10;
        hooks.onPass = [](int pass, Shell& shell) {
            if (pass == 2)
                FakeCapture::state().completion = FakeCapture::Completion::Never;
            if (pass == 4)
                shell.showStretched(true);
            if (pass == 7)
                shell.showStretched(false);
        };
        FakeCapture::state() = FakeCapture{};
        FakeCapture::state().log = &platform.log;
        ShellOptions options;
        options.bindCapture = FakeCapture::bind;
        options.frameWaitLimit = std::chrono::milliseconds(5);
        options.stalledFrameWaitLimit = std::chrono::milliseconds(10);
        ASSERT_EQ(runApplicationShell(hooks, platform, options), 0);
        const std::vector<int>& shown = platform.presented;
        ASSERT_EQ(shown.size(), 11u);
        const int stopped = shown[4];
        EXPECT_NE(stopped, 0) << "words " << keepsWords;
        EXPECT_EQ(shown[6], 0) << "words " << keepsWords << ": not stretched the pass after the tick";
        EXPECT_EQ(shown[7], 0) << "words " << keepsWords;
        EXPECT_EQ(shown[9], stopped) << "words " << keepsWords << ": not the camera's frame after the untick";
        EXPECT_EQ(shown[10], stopped) << "words " << keepsWords;
    }
}

}  // namespace
}  // namespace kelvane
