/*
 * Drives the capture library through its C entry points and judges it by what lands in the
 * caller's buffer. KELVANE_CAMERA picks the source, the devices are counted, initCapture is given
 * a Frame's buffer, doCapture asks for a frame, and isCaptureDone is polled until it has come. A
 * Frame starts out full of a sentinel word, so pixels left alone and stray writes can be told from
 * picture data. The variable and the library's devices belong to the whole process, so the fixture
 * stops devices 0 to 3 and removes the variable after each test.
 */
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "escapi.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t SENTINEL = 0xDEADBEEF;  // its top byte is never in a written frame
constexpr int GUARD_WORDS = 64;
// Far longer than a frame of any source here (30 frames a second), even under the sanitizers.
constexpr auto FRAME_LIMIT = 5s;
// About nine frame periods at 30 frames a second, so a source that writes without being asked has
// several chances to be caught.
constexpr auto QUIET_TIME = 300ms;

// Null removes the variable, while "" leaves it set but empty; the tests tell the two apart. The
// tests count the devices after this call and before they start one.
void chooseCamera(const char* value)
{
    if (value)
        setenv("KELVANE_CAMERA", value, 1);
    else
        unsetenv("KELVANE_CAMERA");
    initCOM();
}

// The mark is looked at before the deadline, so a finished request returns true without sleeping.
// The steady clock keeps a change of the system time from stretching or cutting the wait.
bool waitUntilDone(int device)
{
    auto deadline = std::chrono::steady_clock::now() + FRAME_LIMIT;
    while (!isCaptureDone(device)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Shift 16 gives red, 8 green and 0 blue. The result is signed so that callers can subtract: 0x30
// - 0x33 is -3, not a huge unsigned number.
int channel(uint32_t word, int shift)
{
    return int((word >> shift) & 0xFF);
}

// A frame buffer with guard words behind it, so that a source that writes the wrong size shows.
struct Frame {
    Frame(int width, int height) : width(width), height(height), words(size_t(width) * height + GUARD_WORDS, SENTINEL)
    {
        // This points into the Frame's own words, so a copied Frame would still send the library
        // to the original's buffer. Pass Frames by reference.
        params = {words.data(), width, height};
    }
    uint32_t at(int x, int y) const { return words[size_t(y) * width + x]; }
    // Covers the guard words too, and never reallocates, so the address already given to
    // initCapture stays good.
    void fillWithSentinel() { std::fill(words.begin(), words.end(), SENTINEL); }
    bool untouched() const
    {
        return std::all_of(words.begin(), words.end(), [](uint32_t w) { return w == SENTINEL; });
    }
    // Every pixel written, each with a clear top byte, and nothing past the end.
    bool wholeFrameWritten() const
    {
        size_t pixels = size_t(width) * height;
        // A pixel left from the fill has 0xDE on top and fails here. One left from an earlier
        // frame would pass, so a buffer used for a second request must be refilled first.
        for (size_t i = 0; i < pixels; ++i)
            if (words[i] >> 24)
                return false;
        return std::all_of(words.begin() + pixels, words.end(), [](uint32_t w) { return w == SENTINEL; });
    }

    int width;
    int height;
    std::vector<uint32_t> words;
    CaptureParams params;
};

class CaptureLibrary : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so a test that gives up half way does not leave its
    // device running or its source chosen for the next one.
    void TearDown() override
    {
        for (int device = 0; device < 4; ++device)
            deinitCapture(device);
        unsetenv("KELVANE_CAMERA");
    }

    // Starts device 0 on the given source and waits for its first frame.
    void captureOneFrame(const char* camera, Frame& frame)
    {
        // A failed ASSERT returns from this helper only, and the calling test goes on. On success
        // device 0 is still running, and the caller has to stop it before starting it on another
        // source.
        chooseCamera(camera);
        ASSERT_EQ(countCaptureDevices(), 1);
        ASSERT_NE(initCapture(0, &frame.params), 0) << camera;
        doCapture(0);
        ASSERT_TRUE(waitUntilDone(0)) << camera;
        ASSERT_TRUE(frame.wholeFrameWritten()) << camera;
    }
};

TEST_F(CaptureLibrary, ReportsInterfaceVersion0x200)
{
    EXPECT_EQ(ESCAPIDLLVersion(), 0x200);
}

TEST_F(CaptureLibrary, WithoutCameraOrVariableThereIsNoDevice)
{
    std::error_code error;
    // With the error code, a /dev that cannot be read gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        if (entry.path().filename().string().starts_with("video"))
            GTEST_SKIP() << "this machine has " << entry.path() << "; the empty list cannot be seen here";
    }
    chooseCamera(nullptr);
    EXPECT_EQ(countCaptureDevices(), 0);
    Frame frame(8, 8);
    EXPECT_EQ(initCapture(0, &frame.params), 0);
}

// A variable set but left empty (KELVANE_CAMERA= in a script) means no choice, not a description.
TEST_F(CaptureLibrary, EmptyVariableListsWhatUnsetDoes)
{
    // The unset variable is read first as the reference, so the test holds on a machine with any
    // number of cameras; with none, just the two counts are compared.
    chooseCamera(nullptr);
    const int cameras = countCaptureDevices();
    std::vector<std::string> names;
    for (int device = 0; device < cameras; ++device) {
        char name[128];
        getCaptureDeviceName(device, name, sizeof name);
        names.emplace_back(name);
    }

    chooseCamera("");
    ASSERT_EQ(countCaptureDevices(), cameras);
    for (int device = 0; device < cameras; ++device) {
        char name[128];
        getCaptureDeviceName(device, name, sizeof name);
        EXPECT_EQ(name, names[size_t(device)]) << "device " << device;
    }
}

// The sky has a fixed display name, while a pipeline description serves as its own name.
TEST_F(CaptureLibrary, VariableChoosesOneDeviceNamedForItsSource)
{
    struct Case {
        const char* camera;
        const char* name;
    } cases[] = {
        {"sky", "Simulated night sky"},
        {"videotestsrc pattern=ball", "videotestsrc pattern=ball"},
    };
    // One after the other in one process: the list must follow the variable, not a cached reading.
    for (const Case& c : cases) {
        chooseCamera(c.camera);
        EXPECT_EQ(countCaptureDevices(), 1) << c.camera;
        char name[128];
        getCaptureDeviceName(0, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(CaptureLibrary, DeviceNameIsCutAndTerminated)
{
    chooseCamera("sky");
    ASSERT_EQ(countCaptureDevices(), 1);
    // The length includes the terminator: 7 leaves room for the six letters of "Simula". The full
    // name has 19 characters, so 20 holds it whole and 19 loses the last letter. A device outside
    // the list gives an empty string.
    struct Case {
        int device;
        int length;
        const char* expected;
    } cases[] = {
        {0, 1, ""}, {0, 7, "Simula"}, {0, 20, "Simulated night sky"}, {0, 19, "Simulated night sk"},
        {1, 20, ""}, {-1, 20, ""},
    };
    for (const Case& c : cases) {
        // Longer than the largest length in the cases, so name[c.length] below is still inside the
        // array.
        char name[32];
        std::memset(name, 'x', sizeof name);
        getCaptureDeviceName(c.device, name, c.length);
        EXPECT_STREQ(name, c.expected) << "device " << c.device << ", length " << c.length;
        EXPECT_EQ(name[c.length], 'x') << "wrote past nameLength";
    }
}

TEST_F(CaptureLibrary, InitCaptureRefusesWhatItCannotStart)
{
    chooseCamera("sky");
    ASSERT_EQ(countCaptureDevices(), 1);
    Frame frame(16, 12);
    CaptureParams noWidth{frame.words.data(), 0, 12};
    CaptureParams negativeHeight{frame.words.data(), 16, -12};
    CaptureParams noBuffer{nullptr, 16, 12};
    // These come before device 0 is started, so a refusal is due to the argument and not to a busy
    // device. Each set of parameters has a single thing wrong with it.
    EXPECT_EQ(initCapture(0, nullptr), 0);
    EXPECT_EQ(initCapture(0, &noWidth), 0);
    EXPECT_EQ(initCapture(0, &negativeHeight), 0);
    EXPECT_EQ(initCapture(0, &noBuffer), 0);
    EXPECT_EQ(initCapture(1, &frame.params), 0);
    EXPECT_EQ(initCapture(-1, &frame.params), 0);

    ASSERT_NE(initCapture(0, &frame.params), 0);
    Frame other(16, 12);
    EXPECT_EQ(initCapture(0, &other.params), 0) << "device 0 was already started";
    doCapture(0);
    ASSERT_TRUE(waitUntilDone(0)) << "the refused second start stopped the first";
    EXPECT_TRUE(other.untouched());
}

// A description is counted as a device even if it cannot run; the failure shows at initCapture,
// which must leave the buffer alone.
TEST_F(CaptureLibrary, SourcesThatCannotRunDoNotStart)
{
    for (const char* camera : {"no_such_element_here", "filesrc location=/nonexistent/night.mkv ! decodebin",
                               "videotestsrc ! video/x-raw,format=NOT_A_FORMAT"}) {
        chooseCamera(camera);
        ASSERT_EQ(countCaptureDevices(), 1);
        Frame frame(32, 24);
        EXPECT_EQ(initCapture(0, &frame.params), 0) << camera;
        EXPECT_TRUE(frame.untouched()) << camera;
    }
}

std::string startError(int device)
{
    char text[1024];
    getCaptureDeviceError(device, text, sizeof text);
    return text;
}

// A start that fails says why: to the probe through the device's error, and on standard error,
// since the programs' message box has a fixed text.
TEST_F(CaptureLibrary, AFailedStartKeepsItsReasonAndWritesItToStandardError)
{
    // The process number keeps test runs at the same time from sharing, or removing, each other's
    // file.
    const std::string notACamera = (std::filesystem::temp_directory_path() /
                                    ("kelvane-not-a-camera-" + std::to_string(getpid()))).string();
    { std::ofstream(notACamera) << "frames"; }
    struct Case {
        std::string camera;
        std::string deviceName;
        std::string reason;  // a part of it
    } cases[] = {
        // GStreamer's parse error for a typo
        {"videotestscr", "videotestscr", "no element \"videotestscr\""},
        // parsed, but the file cannot be read once the pipeline is set playing: the bus's error
        {"filesrc location=/nonexistent/night.mkv ! decodebin", "filesrc location=/nonexistent/night.mkv ! decodebin",
         "/nonexistent/night.mkv"},
        // a V4L2 node by its path, as a user guesses it
        {"/dev/video63", "/dev/video63", "/dev/video63: No such file or directory"},
        {notACamera, notACamera, notACamera + " is not a video capture device"},
    };
    for (const Case& c : cases) {
        chooseCamera(c.camera.c_str());
        ASSERT_EQ(countCaptureDevices(), 1) << c.camera;
        char name[256];
        getCaptureDeviceName(0, name, sizeof name);
        EXPECT_EQ(name, c.deviceName);
        Frame frame(32, 24);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(initCapture(0, &frame.params), 0) << c.camera;
        const std::string written = ::testing::internal::GetCapturedStderr();
        // Just a part is looked for, since the rest of the wording comes from GStreamer or the
        // system. The line on standard error must then repeat the device's whole text.
        EXPECT_NE(startError(0).find(c.reason), std::string::npos) << c.camera << ": " << startError(0);
        EXPECT_NE(written.find("device 0 did not start: " + startError(0)), std::string::npos) << written;
    }
    std::filesystem::remove(notACamera);

    // The reason belongs to the last start: one that succeeds clears it.
    chooseCamera("sky");
    ASSERT_EQ(countCaptureDevices(), 1);
    Frame frame(32, 24);
    ASSERT_NE(initCapture(0, &frame.params), 0);
    EXPECT_EQ(startError(0), "");
}

TEST_F(CaptureLibrary, StartErrorIsCutAndTerminated)
{
    chooseCamera("videotestscr");
    ASSERT_EQ(countCaptureDevices(), 1);
    Frame frame(32, 24);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(initCapture(0, &frame.params), 0);
    ::testing::internal::GetCapturedStderr();
    char text[8];
    std::memset(text, 'x', sizeof text);
    getCaptureDeviceError(0, text, 5);
    // Four characters of the reason and the terminator fill the length of 5; the byte after them
    // keeps its mark.
    EXPECT_STREQ(text, "no e");
    EXPECT_EQ(text[5], 'x');
    // A null buffer is tolerated, and a length of 0 writes nothing, not even a terminator, so the
    // 'n' survives.
    getCaptureDeviceError(0, nullptr, 5);
    getCaptureDeviceError(0, text, 0);
    EXPECT_EQ(text[0], 'n');
    getCaptureDeviceError(3, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(CaptureLibrary, CallsForDevicesNotStartedAreHarmless)
{
    chooseCamera("sky");
    ASSERT_EQ(countCaptureDevices(), 1);
    // In turn: listed but not started, one past the list, negative, and far past it. For doCapture
    // and deinitCapture the check is that the loop gets to its end.
    for (int device : {0, 1, -1, 1000}) {
        doCapture(device);
        EXPECT_EQ(isCaptureDone(device), 0) << device;
        EXPECT_EQ(getCaptureFrameTime(device), 0) << device;
        deinitCapture(device);
    }
}

// A GStreamer source's frames carry their buffers' times on the monotonic clock: a stream of 30
// frames a second gives times 1/30 s apart (or whole multiples, when the caller was slow), each
// taken before the frame was reported.
TEST_F(CaptureLibrary, StreamFramesAreTimedOnTheMonotonicClock)
{
    chooseCamera("videotestsrc is-live=true ! video/x-raw,framerate=30/1");
    ASSERT_EQ(countCaptureDevices(), 1);
    Frame frame(320, 240);
    ASSERT_NE(initCapture(0, &frame.params), 0);
    const auto steadySeconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    double previous = 0;
    for (int i = 0; i < 8; ++i) {
        doCapture(0);
        ASSERT_TRUE(waitUntilDone(0));
        const double taken = getCaptureFrameTime(0);
        // Read after the frame was reported, so a time on the same clock cannot be later than
        // this.
        const double reported = steadySeconds();
        EXPECT_LE(taken, reported);
        EXPECT_GT(taken, reported - 1.0) << "not on the monotonic clock, or very late";
        if (i > 0) {
            // The gap in frame periods: 1/30 s gives 1, and a missed frame gives 2. The same
            // buffer served twice would give 0 and fail the lower bound.
            const double frames = (taken - previous) * 30;
            EXPECT_GE(frames, 0.99);
            EXPECT_NEAR(frames, std::round(frames), 0.01);
        }
        previous = taken;
    }
    deinitCapture(0);
}

TEST_F(CaptureLibrary, SolidColourArrivesAsRedGreenBlueWords)
{
    // videotestsrc takes the colour as ARGB: red 0x33, green 0x66, blue 0x99.
    for (auto [width, height] : {std::pair{800, 600}, std::pair{322, 242}}) {
        Frame frame(width, height);
        captureOneFrame("videotestsrc pattern=solid-color foreground-color=0xff336699", frame);
        // Wrong pixels are counted and checked once, because a check on each of 480,000 could
        // print as many failures. The margin of 3 allows for rounding in colour conversion; red
        // and blue swapped would be off by 102.
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t word = frame.at(x, y);
                wrong += std::abs(channel(word, 16) - 0x33) > 3 || std::abs(channel(word, 8) - 0x66) > 3 ||
                         std::abs(channel(word, 0) - 0x99) > 3;
            }
        EXPECT_EQ(wrong, 0) << width << "x" << height << ", first word " << std::hex << frame.at(0, 0);
        // The Frame ends with this round of the loop, and a device still running would refuse the
        // next start.
        deinitCapture(0);
    }
}

// The edges are inclusive, and -1 means that no white pixel was found.
struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;
};

// Rows are scanned downwards, so the first hit fixes the top and the latest one the bottom. Left
// and right need comparing, as x starts again on each row.
Box whiteBox(const Frame& frame)
{
    Box box;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            uint32_t word = frame.at(x, y);
            if (channel(word, 16) < 0xF0 || channel(word, 8) < 0xF0 || channel(word, 0) < 0xF0)
                continue;
            if (box.left < 0 || x < box.left)
                box.left = x;
            if (box.top < 0)
                box.top = y;
            box.right = std::max(box.right, x);
            box.bottom = y;
        }
    return box;
}

// The mask leaves zero when all three colours are below 16, whatever the top byte. An unwritten
// sentinel word does not count as black, and the guard words are left out.
int countBlack(const Frame& frame)
{
    return int(std::count_if(frame.words.begin(), frame.words.end() - GUARD_WORDS,
                             [](uint32_t w) { return (w & 0x00F0F0F0) == 0; }));
}

TEST_F(CaptureLibrary, OtherAspectIsLetterboxedNotStretched)
{
    // 1280x720 is scaled by 0.625 to 800x450, which leaves 150 rows: 75 above and 75 below, so the
    // picture spans rows 75 to 524. 480x480 grows to 600x600 with 100 columns on each side.
    // 640x480 has the buffer's own shape and no bands.
    struct Case {
        const char* camera;
        Box expected;
    } cases[] = {
        {"videotestsrc pattern=white ! video/x-raw,width=1280,height=720", {0, 75, 799, 524}},
        {"videotestsrc pattern=white ! video/x-raw,width=480,height=480", {100, 0, 699, 599}},
        {"videotestsrc pattern=white ! video/x-raw,width=640,height=480", {0, 0, 799, 599}},
    };
    for (const Case& c : cases) {
        Frame frame(800, 600);
        captureOneFrame(c.camera, frame);
        Box box = whiteBox(frame);
        int side = 2;  // the scaler may soften the picture's edge by a row or so
        EXPECT_NEAR(box.left, c.expected.left, side) << c.camera;
        EXPECT_NEAR(box.top, c.expected.top, side) << c.camera;
        EXPECT_NEAR(box.right, c.expected.right, side) << c.camera;
        EXPECT_NEAR(box.bottom, c.expected.bottom, side) << c.camera;
        // The + 1 is for inclusive edges: 800 x 450 is 360,000 words of picture, so 120,000 should
        // be black. The margin of 3,200 is two rows of 800 at both edges.
        int picture = (c.expected.right - c.expected.left + 1) * (c.expected.bottom - c.expected.top + 1);
        EXPECT_NEAR(countBlack(frame), 800 * 600 - picture, 800 * 2 * side) << c.camera << ": the bands are black";
        deinitCapture(0);
    }
}

class CaptureProtocol : public CaptureLibrary {
protected:
    // Starts the sky but requests nothing, so each test begins with an idle device. If an ASSERT
    // fails here, GoogleTest skips the test's body.
    void SetUp() override
    {
        chooseCamera("sky");
        ASSERT_EQ(countCaptureDevices(), 1);
        ASSERT_NE(initCapture(0, &frame.params), 0);
    }

    // As a member it outlives TearDown, so the device is stopped before its buffer is freed.
    Frame frame{800, 600};
};

TEST_F(CaptureProtocol, NothingIsWrittenOrDoneWithoutARequest)
{
    std::this_thread::sleep_for(QUIET_TIME);
    EXPECT_EQ(isCaptureDone(0), 0);
    EXPECT_TRUE(frame.untouched());
}

TEST_F(CaptureProtocol, EachRequestIsDoneOnceItsWholeFrameIsWritten)
{
    for (int request = 0; request < 3; ++request) {
        // Without this, the previous frame's pixels would pass for a new one. Nothing is being
        // written now, since the last request is done.
        frame.fillWithSentinel();
        doCapture(0);
        EXPECT_EQ(isCaptureDone(0), 0) << "a new request clears the done mark";
        ASSERT_TRUE(waitUntilDone(0)) << "request " << request;
        EXPECT_TRUE(frame.wholeFrameWritten()) << "request " << request;
    }
}

TEST_F(CaptureProtocol, RepeatedRequestsBeforeCompletionGiveOneFrame)
{
    doCapture(0);
    doCapture(0);
    doCapture(0);
    ASSERT_TRUE(waitUntilDone(0));
    // Filled once the one frame is in, so that a second frame would replace sentinel words during
    // the wait.
    frame.fillWithSentinel();
    std::this_thread::sleep_for(QUIET_TIME);
    EXPECT_TRUE(frame.untouched()) << "a repeated request was served as a second frame";
    EXPECT_NE(isCaptureDone(0), 0) << "the mark stays until the next request";
}

TEST_F(CaptureProtocol, DeviceCanBeStartedAgainAfterStopping)
{
    deinitCapture(0);
    // A smaller buffer than the first start's: a source that kept the old 800x600 size would run
    // past these 3,072 pixels into the guard words.
    Frame second(64, 48);
    ASSERT_NE(initCapture(0, &second.params), 0);
    doCapture(0);
    ASSERT_TRUE(waitUntilDone(0));
    EXPECT_TRUE(second.wholeFrameWritten());
}

// Capture is stopped with a request outstanding, the moment a program closes; the buffer may be
// freed right after, so not one more word may land in it.
TEST_F(CaptureLibrary, NothingIsWrittenAfterDeinitCapture)
{
    for (const char* camera : {"sky", "videotestsrc ! video/x-raw,framerate=120/1"}) {
        chooseCamera(camera);
        ASSERT_EQ(countCaptureDevices(), 1);
        Frame frame(800, 600);
        ASSERT_NE(initCapture(0, &frame.params), 0) << camera;
        doCapture(0);
        ASSERT_TRUE(waitUntilDone(0)) << camera;
        // This request is deliberately not waited for, so the stop meets a frame that may be half
        // written.
        doCapture(0);
        deinitCapture(0);
        // The buffer is refilled rather than freed, so that a late write can be seen. Words
        // written before deinitCapture returned are wiped and do not count.
        frame.fillWithSentinel();
        std::this_thread::sleep_for(QUIET_TIME);
        EXPECT_TRUE(frame.untouched()) << camera;
        doCapture(0);
        EXPECT_EQ(isCaptureDone(0), 0) << camera;
    }
}

}  // namespace
