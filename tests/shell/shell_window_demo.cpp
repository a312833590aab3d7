// The shell alone: a title, no controls, no reticle. The window tests start it on the simulated sky.
#include "platform/wx_platform.h"
#include "shell.h"

namespace {

class BareHooks final : public kelvane::ProgramHooks {
public:
    explicit BareHooks(int areaWidth) : areaWidth_(areaWidth) {}
    std::string windowTitle() override { return "Kelvane Shell"; }
    void addControls(kelvane::Controls&) override {}
    kelvane::ScreenAreaSize screenAreaSize() override { return {areaWidth_, areaWidth_ == 801 ? 601 : 600}; }
    void setUpReticle() override {}
    void handleFrameEvent(const kelvane::PolledEvent&, kelvane::Shell&) override {}

private:
    int areaWidth_;
};

}  // namespace

int main(int argc, char** argv)
{
    // The test harness picks the screen area: 800 x 600, or 801 x 601 with "wide".
    const bool wide = argc > 1 && std::string(argv[1]) == "wide";
    kelvane::WxPlatform platform("kelvane-shell-demo");
    BareHooks hooks(wide ? 801 : 800);
    return kelvane::runApplicationShell(hooks, platform);
}
