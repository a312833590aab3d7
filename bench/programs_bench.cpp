// The figures of the programs themselves: Kelvane Main's or Kelvane Calibrate's own hooks on the real
// window and OpenGL platform, run by the real shell. A platform in front of the real one counts the
// passes (one present each), shows the reticle as if its box were checked, turns and stretches the
// calibrator's reticle through its own buttons' events, and ends the run with a close request.
//
//   kelvane_bench_programs main|calibrate [--stalled] [--warmup=PASSES] [--passes=PASSES]
//                          [--stalled-seconds=S] [--x-server-pid=PID] [--reticle-hidden]
//                          [--fit=WIDTH,HEIGHT,DEGREES] [--startup]
//
// --startup measures the start instead: the time from KELVANE_BENCH_LAUNCHED_NS (the launcher's
// CLOCK_REALTIME just before it started this program, in nanoseconds) to each step of the start-up,
// the last being the first present that shows a camera frame; the run then ends.
// --reticle-hidden leaves the visibility box as the program starts it (unchecked); --fit is Kelvane
// Main's saved reticle (default 450,450,30).
//
// Without --stalled the camera is expected to run (KELVANE_CAMERA=sky): after the warm-up passes,
// the measured passes give the pass rate, the process's CPU time per pass (every thread: the capture
// library's and the OpenGL driver's too, since they are the program's cost), and where the main
// thread's wall time goes. With --stalled the camera is expected to stop sending frames; once no
// frame has come for a second, the CPU use is measured over a few seconds of waiting. Either way the
// time from the close request to the shell's return is measured, and the peak memory. Given the X
// server's process id, the server's CPU time is reported too: it takes the pictures the program shows.
// Every figure is one "name: value" line on standard output; notes go to standard error.
#include <GL/gl.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "calibrator_hooks.h"
#include "event_queue.h"
#include "platform/wx_platform.h"
#include "settings.h"
#include "shell.h"
#include "platform/wx_site_dialog.h"
#include "viewer_hooks.h"

namespace kelvane {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Options {
    std::string program;
    bool stalled = false;
    int warmupPasses = 60;
    int measuredPasses = 300;
    double stalledSeconds = 5.0;
    int xServerPid = 0;  // when given, the X server's CPU time is reported beside the program's
    bool reticleHidden = false;
    bool startup = false;
    Settings fit{450, 450, 30, 0};
};

// Milliseconds from the launch to each step of the start-up, in order, and the process's CPU time
// by then: on a busy machine the wall time also holds the time spent waiting for a core.
struct StartUpStep {
    const char* name;
    double milliseconds;
    double cpuMilliseconds;
};
std::vector<StartUpStep> startUpSteps;
double processCpuMilliseconds();

void markStartUpStep(const char* step)
{
    static const char* launched = std::getenv("KELVANE_BENCH_LAUNCHED_NS");
    if (!launched)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const double nanoseconds = double(now.tv_sec) * 1e9 + double(now.tv_nsec) - std::strtod(launched, nullptr);
    startUpSteps.push_back({step, nanoseconds / 1e6, processCpuMilliseconds()});
}

// Frame completions, seen through the capture library's isCaptureDone: the shell stops asking in a
// pass as soon as it answers nonzero, so each nonzero answer is one completed frame.
std::atomic<long> framesCompleted{0};
std::atomic<long> completionChecks{0};
std::atomic<Clock::rep> lastCompletion{0};
int (*libraryIsCaptureDone)(int) = nullptr;

int countingIsCaptureDone(int device)
{
    ++completionChecks;
    const int done = libraryIsCaptureDone(device);
    if (done) {
        ++framesCompleted;
        lastCompletion = Clock::now().time_since_epoch().count();
    }
    return done;
}

int bindCountingCaptureLibrary(CaptureLibrary& library)
{
    const int devices = bindCaptureLibrary(library);
    if (devices != 0) {
        libraryIsCaptureDone = library.isCaptureDone;
        library.isCaptureDone = countingIsCaptureDone;
    }
    return devices;
}

// CPU time so far of the whole process, in milliseconds.
double processCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double peakMemoryMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// CPU time of each of the process's threads, in milliseconds, by thread id, with the thread's name.
struct ThreadTime {
    std::string name;
    double cpuMilliseconds = 0;
};

// Name and user + system time of a process or thread, from its /proc stat file.
bool readStat(const std::string& path, ThreadTime& time)
{
    std::ifstream statFile(path);
    const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size())
        return false;
    // After the name: the state, fields 4 to 13, then utime and stime (fields 14 and 15).
    char state = 0;
    unsigned long long skipped[10];
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu",
                    &state, &skipped[0], &skipped[1], &skipped[2], &skipped[3], &skipped[4], &skipped[5],
                    &skipped[6], &skipped[7], &skipped[8], &skipped[9], &user, &system) != 13)
        return false;
    time = {stat.substr(open + 1, close - open - 1), double(user + system) * 1e3 / double(sysconf(_SC_CLK_TCK))};
    return true;
}

std::map<int, ThreadTime> threadTimes()
{
    std::map<int, ThreadTime> times;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return times;
    while (dirent* entry = readdir(tasks)) {
        ThreadTime time;
        if (entry->d_name[0] != '.' && readStat(std::string("/proc/self/task/") + entry->d_name + "/stat", time))
            times[std::atoi(entry->d_name)] = time;
    }
    closedir(tasks);
    return times;
}

double processCpuMillisecondsOf(int pid)
{
    ThreadTime time;
    return pid > 0 && readStat("/proc/" + std::to_string(pid) + "/stat", time) ? time.cpuMilliseconds : 0.0;
}

// Where the process's CPU time went between two samples: the program's own thread, the OpenGL
// driver's rendering threads, and the rest (the capture library's thread, GStreamer's, the toolkit's).
struct CpuShare {
    double programThread = 0;
    double renderThreads = 0;
    double otherThreads = 0;
};

bool isRenderThread(const std::string& name) { return name.rfind("llvmpipe", 0) == 0; }

CpuShare cpuShareBetween(const std::map<int, ThreadTime>& before, const std::map<int, ThreadTime>& after)
{
    CpuShare share;
    const int self = getpid();
    for (const auto& [tid, now] : after) {
        auto then = before.find(tid);
        const double spent = now.cpuMilliseconds - (then == before.end() ? 0.0 : then->second.cpuMilliseconds);
        if (tid == self)
            share.programThread += spent;
        else if (isRenderThread(now.name))
            share.renderThreads += spent;
        else
            share.otherThreads += spent;
    }
    return share;
}

int renderThreadCount()
{
    int count = 0;
    for (const auto& [tid, thread] : threadTimes())
        count += isRenderThread(thread.name) ? 1 : 0;
    return count;
}

double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Wall time, and the program thread's CPU time, spent in one kind of platform step.
struct StepTime {
    double wall = 0;
    double cpu = 0;
};

struct StepTimes {
    StepTime upload;
    StepTime present;
    StepTime drawing;  // clear, camera sprite, reticle
    StepTime poll;
};

class BenchPlatform final : public Platform {
public:
    BenchPlatform(WxPlatform& real, const Options& options) : real_(real), options_(options) {}

    // Forwarded as they are.
    bool canUseAcceleratedDrawing() override
    {
        markStartUpStep("capture_library_bound");
        const bool can = real_.canUseAcceleratedDrawing();
        markStartUpStep("drawing_checked");
        return can;
    }
    void closeWindow() override { real_.closeWindow(); }
    void addGroupFrame(int id, ControlRect rect, const std::string& caption) override
    {
        real_.addGroupFrame(id, rect, caption);
    }
    void addButton(int id, ControlRect rect, const std::string& caption) override
    {
        real_.addButton(id, rect, caption);
    }
    void addCheckBox(int id, ControlRect rect, const std::string& caption) override
    {
        real_.addCheckBox(id, rect, caption);
    }
    void addTextLine(int id, ControlRect rect, const std::string& text) override { real_.addTextLine(id, rect, text); }
    void setCaption(int id, const std::string& caption) override { real_.setCaption(id, caption); }
    void createCameraSprite(int width, int height) override { real_.createCameraSprite(width, height); }
    CameraWords cameraSpriteWords() override { return real_.cameraSpriteWords(); }
    bool uploadReticleTexture(const uint8_t* rgba, int width, int height) override
    {
        return real_.uploadReticleTexture(rgba, width, height);
    }
    bool uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height) override
    {
        return real_.uploadOverlayTexture(overlay, rgba, width, height);
    }
    void drawOverlayQuad(int overlay, const Quad& corners) override
    {
        timed(steps_.drawing, [&] { real_.drawOverlayQuad(overlay, corners); });
    }
    void setNightMode(bool on) override { real_.setNightMode(on); }
    void setCheckBoxState(int id, bool checked) override { real_.setCheckBoxState(id, checked); }
    void setDarkPanel(bool dark) override { real_.setDarkPanel(dark); }
    bool readPresentedPicture(uint8_t* rgb) override { return real_.readPresentedPicture(rgb); }
    int screenAreaWidth() const override { return real_.screenAreaWidth(); }
    int screenAreaHeight() const override { return real_.screenAreaHeight(); }

    // A message box would wait for a click that never comes.
    void showMessageBox(const std::string& title, const std::string& text) override
    {
        std::fprintf(stderr, "message box: %s: %s\n", title.c_str(), text.c_str());
        failed_ = true;
    }

    void openWindow(const std::string& title, int clientWidth, int clientHeight, EventQueue& events) override
    {
        events_ = &events;
        markStartUpStep("camera_started");
        real_.openWindow(title, clientWidth, clientHeight, events);
        markStartUpStep("window_opened");
    }

    void openScreenArea(int width, int height) override
    {
        real_.openScreenArea(width, height);
        markStartUpStep("screen_area_opened");
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        std::fprintf(stderr, "drawing path: %s; OpenGL renderer: %s\n", real_.drawingPath(),
                     renderer ? renderer : "(no context)");
    }

    // The reticle is drawn in every pass, as with the box checked.
    int checkBoxState(int id) override
    {
        return id == ID_CLOCK_VISIBLE && !options_.reticleHidden ? 1 : real_.checkBoxState(id);
    }

    void updateCameraSprite(const uint8_t* bgr, int rowBytes) override
    {
        timed(steps_.upload, [&] { real_.updateCameraSprite(bgr, rowBytes); });
        ++uploads_;
        if (framesCompleted > 0)
            markFrameUploaded();
    }
    void present() override
    {
        if (options_.startup) {
            real_.present();
            if (frameUploaded_ && !pictureShown_) {
                pictureShown_ = true;
                markStartUpStep("first_picture_presented");
                events_->push(PolledEvent::closeRequest());
            }
        } else {
            onPass();
            timed(steps_.present, [&] { real_.present(); });
        }
        // A frame completed by now is transferred at the start of the next pass: a sprite that keeps
        // its picture as words gets it there, with no upload, and draws it in that pass.
        frameInSpriteNextPass_ = framesCompleted > 0;
    }
    void clear() override
    {
        timed(steps_.drawing, [&] { real_.clear(); });
    }
    void drawCameraSprite() override
    {
        timed(steps_.drawing, [&] { real_.drawCameraSprite(); });
        if (frameInSpriteNextPass_)
            markFrameUploaded();
    }
    void drawReticleQuad(const Quad& corners) override
    {
        timed(steps_.drawing, [&] { real_.drawReticleQuad(corners); });
        ++reticleDraws_;
    }
    bool messagePending() override { return real_.messagePending(); }
    bool waitForMessage(std::chrono::microseconds limit) override { return real_.waitForMessage(limit); }
    bool dispatchOneMessage() override
    {
        bool dispatched = false;
        timed(steps_.poll, [&] { dispatched = real_.dispatchOneMessage(); });
        return dispatched;
    }

    void report(Clock::time_point shellReturned) const;
    bool failed() const { return failed_; }

private:
    enum class Phase { WarmingUp, Measuring, Closing };

    template <typename Step>
    void timed(StepTime& total, Step step)
    {
        if (phase_ != Phase::Measuring) {
            step();
            return;
        }
        const auto start = Clock::now();
        const double cpuStart = threadCpuMilliseconds();
        step();
        total.cpu += threadCpuMilliseconds() - cpuStart;
        total.wall += millisecondsBetween(start, Clock::now());
    }

    void markFrameUploaded()
    {
        if (frameUploaded_)
            return;
        frameUploaded_ = true;
        markStartUpStep("first_frame_uploaded");
    }
    void onPass();
    void pushCalibrationEvent();
    bool warmedUp(Clock::time_point now) const;
    bool measuredEnough(Clock::time_point now) const;
    void startMeasuring(Clock::time_point now);
    void stopMeasuring(Clock::time_point now);

    WxPlatform& real_;
    const Options& options_;
    EventQueue* events_ = nullptr;
    bool failed_ = false;
    bool frameUploaded_ = false;
    bool frameInSpriteNextPass_ = false;
    bool pictureShown_ = false;

    Phase phase_ = Phase::WarmingUp;
    long passes_ = 0;
    long measuredPasses_ = 0;
    long uploads_ = 0;
    long reticleDraws_ = 0;
    StepTimes steps_;
    Clock::time_point runStart_ = Clock::now();
    Clock::time_point measureStart_;
    Clock::time_point measureEnd_;
    Clock::time_point closePushed_;
    double cpuAtStart_ = 0;
    double cpuAtEnd_ = 0;
    double serverCpuAtStart_ = 0;
    double serverCpuAtEnd_ = 0;
    long framesAtStart_ = 0;
    long framesAtEnd_ = 0;
    long checksAtStart_ = 0;
    long checksAtEnd_ = 0;
    long uploadsAtStart_ = 0;
    long reticleDrawsAtStart_ = 0;
    std::map<int, ThreadTime> threadsAtStart_;
    CpuShare share_;
    int renderThreads_ = 0;
};

// Forty events, rotate and grow in turn (the queue would merge two equal ones in a row): the
// calibrator's reticle ends 20 degrees turned and 20 pixels larger, drawn through the turned-quad path.
constexpr int CALIBRATION_EVENTS = 40;
// A stream counts as stalled once no frame has come for this long.
constexpr auto STALL_TIME = std::chrono::seconds(1);
// A run that never gets to its measurement (a camera that never stalls) gives up after this long.
constexpr auto WARMUP_LIMIT = std::chrono::seconds(60);

void BenchPlatform::onPass()
{
    ++passes_;
    if (options_.program == "calibrate" && passes_ <= CALIBRATION_EVENTS)
        pushCalibrationEvent();
    const auto now = Clock::now();
    if (phase_ == Phase::WarmingUp && warmedUp(now)) {
        startMeasuring(now);
    } else if (phase_ == Phase::WarmingUp && now - runStart_ > WARMUP_LIMIT) {
        std::fprintf(stderr, "no measurement: the warm-up did not end within %lld s\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(WARMUP_LIMIT).count()));
        failed_ = true;
        phase_ = Phase::Closing;
        closePushed_ = now;
        events_->push(PolledEvent::closeRequest());
    } else if (phase_ == Phase::Measuring && measuredEnough(now)) {
        stopMeasuring(now);
        phase_ = Phase::Closing;
        closePushed_ = Clock::now();
        events_->push(PolledEvent::closeRequest());
    }
    if (phase_ == Phase::Measuring)
        ++measuredPasses_;
}

void BenchPlatform::pushCalibrationEvent()
{
    events_->push(PolledEvent::control(passes_ % 2 ? ID_ROTATE_RIGHT : ID_GROW));
}

bool BenchPlatform::warmedUp(Clock::time_point now) const
{
    if (passes_ <= options_.warmupPasses || (options_.program == "calibrate" && passes_ <= 2 * CALIBRATION_EVENTS))
        return false;
    if (!options_.stalled)
        return true;
    const Clock::time_point last{Clock::duration(lastCompletion.load())};
    return framesCompleted > 0 && now - last >= STALL_TIME;
}

bool BenchPlatform::measuredEnough(Clock::time_point now) const
{
    if (options_.stalled)
        return std::chrono::duration<double>(now - measureStart_).count() >= options_.stalledSeconds;
    return measuredPasses_ >= options_.measuredPasses;
}

void BenchPlatform::startMeasuring(Clock::time_point now)
{
    phase_ = Phase::Measuring;
    threadsAtStart_ = threadTimes();
    cpuAtStart_ = processCpuMilliseconds();
    serverCpuAtStart_ = processCpuMillisecondsOf(options_.xServerPid);
    framesAtStart_ = framesCompleted;
    checksAtStart_ = completionChecks;
    uploadsAtStart_ = uploads_;
    reticleDrawsAtStart_ = reticleDraws_;
    renderThreads_ = renderThreadCount();
    measureStart_ = now;
}

void BenchPlatform::stopMeasuring(Clock::time_point now)
{
    measureEnd_ = now;
    cpuAtEnd_ = processCpuMilliseconds();
    serverCpuAtEnd_ = processCpuMillisecondsOf(options_.xServerPid);
    framesAtEnd_ = framesCompleted;
    checksAtEnd_ = completionChecks;
    share_ = cpuShareBetween(threadsAtStart_, threadTimes());
}

void printFigure(const std::string& prefix, const char* name, double value)
{
    std::printf("%s_%s: %.2f\n", prefix.c_str(), name, value);
}

void BenchPlatform::report(Clock::time_point shellReturned) const
{
    if (options_.startup) {
        for (const StartUpStep& step : startUpSteps)
            std::printf("startup_%s_ms: %.1f\nstartup_%s_cpu_ms: %.1f\n", step.name, step.milliseconds, step.name,
                        step.cpuMilliseconds);
        return;
    }
    if (failed_ || phase_ != Phase::Closing)
        return;
    const std::string prefix = options_.program + (options_.stalled ? "_stalled" : "");
    const double seconds = std::chrono::duration<double>(measureEnd_ - measureStart_).count();
    const double passes = double(measuredPasses_);
    const double cpu = cpuAtEnd_ - cpuAtStart_;
    if (options_.stalled) {
        printFigure(prefix, "cpu_percent", 100.0 * cpu / (seconds * 1e3));
        printFigure(prefix, "passes_per_second", passes / seconds);
        printFigure(prefix, "frames_before_stall", double(framesAtStart_));
        printFigure(prefix, "frames_while_measured", double(framesAtEnd_ - framesAtStart_));
    } else {
        printFigure(prefix, "passes_per_second", passes / seconds);
        printFigure(prefix, "frames_per_second", double(framesAtEnd_ - framesAtStart_) / seconds);
        printFigure(prefix, "cpu_ms_per_pass", cpu / passes);
        printFigure(prefix, "cpu_percent", 100.0 * cpu / (seconds * 1e3));
    }
    if (options_.xServerPid > 0)
        printFigure(prefix, "x_server_cpu_ms_per_pass", (serverCpuAtEnd_ - serverCpuAtStart_) / passes);
    printFigure(prefix, "program_thread_cpu_ms_per_pass", share_.programThread / passes);
    printFigure(prefix, "render_threads_cpu_ms_per_pass", share_.renderThreads / passes);
    printFigure(prefix, "other_threads_cpu_ms_per_pass", share_.otherThreads / passes);
    const auto printStep = [&](const char* step, const StepTime& time) {
        printFigure(prefix, (std::string(step) + "_ms_per_pass").c_str(), time.wall / passes);
        printFigure(prefix, (std::string(step) + "_program_thread_cpu_ms_per_pass").c_str(), time.cpu / passes);
    };
    printStep("upload", steps_.upload);
    printStep("present", steps_.present);
    printStep("drawing", steps_.drawing);
    printStep("poll", steps_.poll);
    printFigure(prefix, "completion_checks_per_pass", double(checksAtEnd_ - checksAtStart_) / passes);
    printFigure(prefix, "uploads_per_pass", double(uploads_ - uploadsAtStart_) / passes);
    printFigure(prefix, "reticle_draws_per_pass", double(reticleDraws_ - reticleDrawsAtStart_) / passes);
    printFigure(prefix, "render_threads", renderThreads_);
    printFigure(prefix, "peak_memory_mb", peakMemoryMegabytes());
    printFigure(prefix, "close_to_end_ms", millisecondsBetween(closePushed_, shellReturned));
}

// A fresh working folder with the reticle pictures from beside this program and, for Kelvane Main,
// a saved fit that turns and stretches the reticle.
std::filesystem::path enterWorkingFolder(const Options& options)
{
    namespace fs = std::filesystem;
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    std::string pattern = (fs::temp_directory_path() / "kelvane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return {};
    const fs::path folder = pattern;
    fs::copy(bin / "Pics", folder / "Pics", fs::copy_options::recursive);
    fs::current_path(folder);
    if (options.program == "main" && !writeSettings(options.fit))
        return {};
    return folder;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    if (argc < 2)
        return false;
    options.program = argv[1];
    if (options.program != "main" && options.program != "calibrate")
        return false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* name) { return arg.substr(std::strlen(name)); };
        if (arg == "--stalled")
            options.stalled = true;
        else if (arg.rfind("--warmup=", 0) == 0)
            options.warmupPasses = std::stoi(value("--warmup="));
        else if (arg.rfind("--passes=", 0) == 0)
            options.measuredPasses = std::stoi(value("--passes="));
        else if (arg.rfind("--stalled-seconds=", 0) == 0)
            options.stalledSeconds = std::stod(value("--stalled-seconds="));
        else if (arg.rfind("--x-server-pid=", 0) == 0)
            options.xServerPid = std::stoi(value("--x-server-pid="));
        else if (arg == "--startup")
            options.startup = true;
        else if (arg == "--reticle-hidden")
            options.reticleHidden = true;
        else if (arg.rfind("--fit=", 0) == 0 &&
                 std::sscanf(arg.c_str(), "--fit=%d,%d,%d", &options.fit.width, &options.fit.height,
                             &options.fit.angle) == 3) {
        }
        else
            return false;
    }
    return options.measuredPasses > 0 && options.stalledSeconds > 0;
}

void describeReticle(const char* program, const ReticleState& s)
{
    std::fprintf(stderr, "%s reticle: %d x %d at (%d, %d), %d degrees%s\n", program, s.width, s.height, s.x, s.y,
                 s.angle, s.mirrored ? ", mirrored" : "");
}

int run(const Options& options)
{
    const std::filesystem::path folder = enterWorkingFolder(options);
    if (folder.empty()) {
        std::fprintf(stderr, "cannot set up a working folder\n");
        return 1;
    }
    markStartUpStep("program_entered");
    ShellOptions shellOptions;
    shellOptions.bindCapture = bindCountingCaptureLibrary;
    int result = 0;
    bool failed = false;
    {
        WxPlatform real;
        markStartUpStep("toolkit_started");
        BenchPlatform platform(real, options);
        Clock::time_point returned;
        if (options.program == "main") {
            WxSiteDialog siteDialog;
            GpsdReceiver gps;  // started only when the pole-star controls are touched, which the bench never does
            ViewerHooks hooks(platform, {siteDialog, gps});
            result = runApplicationShell(hooks, platform, shellOptions);
            returned = Clock::now();
            describeReticle("Kelvane Main", hooks.state());
        } else {
            CalibratorHooks hooks(platform);
            result = runApplicationShell(hooks, platform, shellOptions);
            returned = Clock::now();
            describeReticle("Kelvane Calibrate", hooks.state());
        }
        platform.report(returned);
        failed = platform.failed();
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return result != 0 || failed ? 1 : 0;
}

}  // namespace
}  // namespace kelvane

int main(int argc, char** argv)
{
    kelvane::Options options;
    if (!kelvane::parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s main|calibrate [--stalled] [--warmup=PASSES] [--passes=PASSES] "
                     "[--stalled-seconds=S] [--x-server-pid=PID] [--reticle-hidden] "
                     "[--fit=WIDTH,HEIGHT,DEGREES]\n",
                     argv[0]);
        return 2;
    }
    return kelvane::run(options);
}
