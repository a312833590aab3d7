// What finding the pole adds to Kelvane Main as a whole: its own hooks on the real window and
// OpenGL platform, run by the real shell on the simulated sky, the CPU time of the whole process
// (every thread: the finder's worker, the capture library's, the OpenGL driver's) per pass over a
// window of passes before "Find Pole" is pressed and over one from the press on. A platform in
// front of the real one counts the passes (one present each) and presses the button through the
// program's own event queue, as a click on it would.
//
//   kelvane_bench_pole_finder_main [--passes=PASSES] [--site=LAT,LON]
//
// The camera must be the simulated sky (KELVANE_CAMERA="sky speed=F ..."). With --site the working
// folder gets a Site.cfg, so that the finder solves the sky as it follows it (the figures are then
// named pole_finder_main_solving_*). Every figure is one "name: value" line on standard output;
// notes go to standard error.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "event_queue.h"
#include "gpsd_receiver.h"
#include "platform/wx_platform.h"
#include "platform/wx_site_dialog.h"
#include "shell.h"
#include "site.h"
#include "viewer_hooks.h"

namespace kelvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int WARMUP_PASSES = 150;
// A run that never gets through its passes (a camera that stops) gives up after this long.
constexpr auto RUN_LIMIT = std::chrono::seconds(180);

double processCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Window {
    long passes = 0;
    double cpuMilliseconds = 0;
    double wallSeconds = 0;
};

class PressingPlatform final : public Platform {
public:
    PressingPlatform(WxPlatform& real, long measuredPasses) : real_(real), measuredPasses_(measuredPasses) {}

    void addGroupFrame(int id, ControlRect rect, const std::string& caption) override
    {
        real_.addGroupFrame(id, rect, caption);
    }
    void addButton(int id, ControlRect rect, const std::string& caption) override { real_.addButton(id, rect, caption); }
    void addCheckBox(int id, ControlRect rect, const std::string& caption) override
    {
        real_.addCheckBox(id, rect, caption);
    }
    void addTextLine(int id, ControlRect rect, const std::string& text) override { real_.addTextLine(id, rect, text); }
    void setCaption(int id, const std::string& caption) override { real_.setCaption(id, caption); }
    int checkBoxState(int id) override { return real_.checkBoxState(id); }
    void setCheckBoxState(int id, bool checked) override { real_.setCheckBoxState(id, checked); }
    void setDarkPanel(bool dark) override { real_.setDarkPanel(dark); }
    bool uploadReticleTexture(const uint8_t* rgba, int width, int height) override
    {
        return real_.uploadReticleTexture(rgba, width, height);
    }
    void drawReticleQuad(const Quad& corners) override { real_.drawReticleQuad(corners); }
    int screenAreaWidth() const override { return real_.screenAreaWidth(); }
    int screenAreaHeight() const override { return real_.screenAreaHeight(); }
    bool uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height) override
    {
        return real_.uploadOverlayTexture(overlay, rgba, width, height);
    }
    void drawOverlayQuad(int overlay, const Quad& corners) override { real_.drawOverlayQuad(overlay, corners); }
    bool canUseAcceleratedDrawing() override { return real_.canUseAcceleratedDrawing(); }
    void showMessageBox(const std::string& title, const std::string& text) override
    {
        // A message box would wait for a click that never comes.
        std::fprintf(stderr, "message box: %s: %s\n", title.c_str(), text.c_str());
        failed_ = true;
    }
    void openWindow(const std::string& title, int clientWidth, int clientHeight, EventQueue& events) override
    {
        events_ = &events;
        real_.openWindow(title, clientWidth, clientHeight, events);
    }
    void closeWindow() override { real_.closeWindow(); }
    void openScreenArea(int width, int height) override { real_.openScreenArea(width, height); }
    void createCameraSprite(int width, int height) override { real_.createCameraSprite(width, height); }
    CameraWords cameraSpriteWords() override { return real_.cameraSpriteWords(); }
    void updateCameraSprite(const uint8_t* bgr, int rowBytes) override { real_.updateCameraSprite(bgr, rowBytes); }
    void present() override
    {
        onPass();
        real_.present();
    }
    void clear() override { real_.clear(); }
    void drawCameraSprite() override { real_.drawCameraSprite(); }
    bool readPresentedPicture(uint8_t* rgb) override { return real_.readPresentedPicture(rgb); }
    void setNightMode(bool on) override { real_.setNightMode(on); }
    bool dispatchOneMessage() override { return real_.dispatchOneMessage(); }
    bool messagePending() override { return real_.messagePending(); }
    bool waitForMessage(std::chrono::microseconds limit) override { return real_.waitForMessage(limit); }

    bool failed() const { return failed_; }
    const Window& idle() const { return idle_; }
    const Window& finding() const { return finding_; }

private:
    enum class Phase { WarmingUp, Idle, Finding, Closing };

    void onPass()
    {
        const auto now = Clock::now();
        const double cpu = processCpuMilliseconds();
        ++passes_;
        if (phase_ != Phase::Closing && now - runStart_ > RUN_LIMIT) {
            std::fprintf(stderr, "no measurement: the run did not end within %lld s\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(RUN_LIMIT).count()));
            failed_ = true;
            close();
            return;
        }
        switch (phase_) {
        case Phase::WarmingUp:
            if (passes_ > WARMUP_PASSES)
                begin(Phase::Idle, now, cpu);
            break;
        case Phase::Idle:
            if (passes_ - windowStartPass_ >= measuredPasses_) {
                end(idle_, now, cpu);
                // The press is handled in the next pass, which is the first one counted as finding.
                events_->push(PolledEvent::control(ID_FIND_POLE));
                begin(Phase::Finding, now, cpu);
            }
            break;
        case Phase::Finding:
            if (passes_ - windowStartPass_ >= measuredPasses_) {
                end(finding_, now, cpu);
                close();
            }
            break;
        case Phase::Closing:
            break;
        }
    }

    void begin(Phase phase, Clock::time_point now, double cpu)
    {
        phase_ = phase;
        windowStartPass_ = passes_;
        windowStart_ = now;
        windowStartCpu_ = cpu;
    }

    void end(Window& window, Clock::time_point now, double cpu) const
    {
        window.passes = passes_ - windowStartPass_;
        window.cpuMilliseconds = cpu - windowStartCpu_;
        window.wallSeconds = std::chrono::duration<double>(now - windowStart_).count();
    }

    void close()
    {
        phase_ = Phase::Closing;
        events_->push(PolledEvent::closeRequest());
    }

    WxPlatform& real_;
    const long measuredPasses_;
    EventQueue* events_ = nullptr;
    bool failed_ = false;
    Phase phase_ = Phase::WarmingUp;
    long passes_ = 0;
    long windowStartPass_ = 0;
    Clock::time_point runStart_ = Clock::now();
    Clock::time_point windowStart_;
    double windowStartCpu_ = 0;
    Window idle_;
    Window finding_;
};

const char* figurePrefix = "pole_finder_main_";

void printFigure(const char* name, double value)
{
    std::printf("%s%s: %.3f\n", figurePrefix, name, value);
}

int run(long measuredPasses, const std::optional<astro::Site>& site)
{
    namespace fs = std::filesystem;
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    std::string pattern = (fs::temp_directory_path() / "kelvane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a working folder\n");
        return 1;
    }
    const fs::path folder = pattern;
    fs::copy(bin / "Pics", folder / "Pics", fs::copy_options::recursive);
    fs::current_path(folder);
    if (site)
        std::ofstream("Site.cfg") << site->latitudeDegrees << "\n" << site->longitudeDegrees << "\n";

    int result = 0;
    bool failed = false;
    {
        WxPlatform real;
        PressingPlatform platform(real, measuredPasses);
        WxSiteDialog siteDialog;
        GpsdReceiver gps;  // started only when the pole-star controls are touched, which the bench never does
        ViewerHooks hooks(platform, {siteDialog, gps});
        result = runApplicationShell(hooks, platform);
        failed = platform.failed();
        const Window& idle = platform.idle();
        const Window& finding = platform.finding();
        if (!failed && idle.passes > 0 && finding.passes > 0) {
            const double idlePerPass = idle.cpuMilliseconds / double(idle.passes);
            const double findingPerPass = finding.cpuMilliseconds / double(finding.passes);
            printFigure("passes_per_window", double(finding.passes));
            printFigure("idle_passes_per_second", double(idle.passes) / idle.wallSeconds);
            printFigure("finding_passes_per_second", double(finding.passes) / finding.wallSeconds);
            printFigure("idle_process_cpu_ms_per_pass", idlePerPass);
            printFigure("finding_process_cpu_ms_per_pass", findingPerPass);
            printFigure("added_process_cpu_ms_per_pass", findingPerPass - idlePerPass);
            // The same per second of wall time: a pass count that differs between the windows
            // cannot flatter it.
            const double idlePerSecond = idle.cpuMilliseconds / idle.wallSeconds;
            const double findingPerSecond = finding.cpuMilliseconds / finding.wallSeconds;
            printFigure("idle_process_cpu_ms_per_second", idlePerSecond);
            printFigure("finding_process_cpu_ms_per_second", findingPerSecond);
            printFigure("added_process_cpu_ms_per_second", findingPerSecond - idlePerSecond);
            const auto& estimate = hooks.poleFinder().estimate();
            if (site) {
                printFigure("solved_at_end", estimate.sky.solved ? 1 : 0);
                if (!estimate.sky.solved)
                    std::fprintf(stderr, "not solved: %s\n", estimate.sky.reason);
            }
            std::printf("%sstate_at_end: %s\n", figurePrefix,
                        estimate.status == astro::PoleStatus::Found       ? "found"
                        : estimate.status == astro::PoleStatus::Measuring ? (estimate.hasPole ? "measuring, pole shown"
                                                                                                : "measuring")
                                                                          : "other");
        } else {
            failed = true;
        }
    }
    fs::current_path("/");
    fs::remove_all(folder);
    return result != 0 || failed ? 1 : 0;
}

}  // namespace
}  // namespace kelvane

int main(int argc, char** argv)
{
    long passes = 600;
    std::optional<kelvane::astro::Site> site;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--passes=", 9) == 0) {
            passes = std::atol(argv[i] + 9);
        } else if (std::strncmp(argv[i], "--site=", 7) == 0 &&
                   (site = kelvane::astro::parseSiteArgument(argv[i] + 7))) {
            kelvane::figurePrefix = "pole_finder_main_solving_";
        } else {
            passes = 0;
            break;
        }
    }
    if (passes <= 0) {
        std::fprintf(stderr, "usage: %s [--passes=PASSES] [--site=LAT,LON]\n", argv[0]);
        return 2;
    }
    return kelvane::run(passes, site);
}
