#include "platform/wx_platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "constants.h"
#include "event_queue.h"
#include "platform/gl_screen_area.h"
#include "platform/ximage_screen_area.h"

namespace kelvane {
namespace {

// Event details for the window events that reach the program as "other".
enum OtherDetail { ACTIVATED = 1, DEACTIVATED = 2 };

// Room that a control's frame and, for a check box, its mark take from the caption.
constexpr int CAPTION_MARGIN = 6;
constexpr int CHECK_MARK_WIDTH = 20;
constexpr double SMALLEST_CAPTION_POINTS = 5.0;

class KelvaneApp final : public wxApp {
public:
    bool OnInit() override { return true; }
    // Assertions must not open dialogs of their own in a program that draws 30 times a second.
    void OnAssertFailure(const wxChar*, int, const wxChar*, const wxChar*, const wxChar*) override {}
};

Display* x11Display()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

enum class DrawingPath { Chosen, OpenGl, Cpu };

// The window tests run every drawing test on both paths on one machine, whose renderer would
// choose one; this variable is how they ask for the other. The programs document no use of it.
DrawingPath forcedDrawingPath()
{
    const char* forced = std::getenv("KELVANE_DRAWING_PATH");
    if (forced && std::strcmp(forced, "opengl") == 0)
        return DrawingPath::OpenGl;
    if (forced && std::strcmp(forced, "cpu") == 0)
        return DrawingPath::Cpu;
    return DrawingPath::Chosen;
}

// Mesa names its renderer without a context, which saves making one only to find that OpenGL runs
// on the CPU. Empty where the driver does not say (other drivers, indirect contexts).
std::string rendererWithoutContext(Display* display)
{
    const int screen = DefaultScreen(display);
    const char* extensions = glXQueryExtensionsString(display, screen);
    if (!extensions || !std::strstr(extensions, "GLX_MESA_query_renderer"))
        return {};
    using QueryRendererString = const char* (*)(Display*, int, int, int);
    constexpr int DEVICE_NAME = 0x8184;  // GLX_RENDERER_DEVICE_ID_MESA
    const auto query = reinterpret_cast<QueryRendererString>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererStringMESA")));
    const char* name = query ? query(display, screen, 0, DEVICE_NAME) : nullptr;
    return name ? name : "";
}

}  // namespace

WxPlatform::WxPlatform(const char* programName)
{
    // The OpenGL screen area is a GLX window, so GTK must talk to an X server (XWayland on a
    // Wayland desktop).
    gdk_set_allowed_backends("x11");
    // The program's name becomes its window class, by which docks and menus tell the programs apart.
    static std::string name;
    name = programName;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    wxApp::SetInstance(new KelvaneApp);
    // Starting wx succeeds even without a display; only a display GDK actually opened counts.
    guiStarted_ = wxEntryStart(argc, argv) && wxTheApp->CallOnInit() && x11Display() != nullptr;
    if (guiStarted_) {
        eventLoop_ = std::make_unique<wxGUIEventLoop>();
        wxEventLoopBase::SetActive(eventLoop_.get());
    }
}

WxPlatform::~WxPlatform()
{
    if (frame_)
        closeWindow();
    if (guiStarted_) {
        wxEventLoopBase::SetActive(nullptr);
        eventLoop_.reset();
        wxEntryCleanup();
    }
}

bool WxPlatform::canUseAcceleratedDrawing()
{
    if (!guiStarted_)
        return false;
    // Ask the X server first: wx's own check assumes GLX is there.
    int errorBase = 0;
    int eventBase = 0;
    if (!glXQueryExtension(x11Display(), &errorBase, &eventBase))
        return false;
    const int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, 0};
    return wxGLCanvas::IsDisplaySupported(attributes);
}

void WxPlatform::showMessageBox(const std::string& title, const std::string& text)
{
    if (!guiStarted_) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        return;
    }
    wxMessageDialog box(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(title), wxOK | wxICON_NONE);
    box.ShowModal();
}

void WxPlatform::openWindow(const std::string& title, int clientWidth, int clientHeight, EventQueue& events)
{
    events_ = &events;
    frame_ = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition, wxDefaultSize,
                         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // The panel gives the dialog background and moves the focus with Tab and Shift+Tab.
    panel_ = new wxPanel(frame_, wxID_ANY, wxPoint(0, 0), wxSize(clientWidth, clientHeight), wxTAB_TRAVERSAL);
    frame_->SetClientSize(clientWidth, clientHeight);
    // Until the screen area opens, the picture's place is black, never the dialog background.
    panel_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(panel_);
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);
    });

    frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (event.CanVeto()) {
            event.Veto();  // only the program closes its window, after its loop has ended
            events_->push(PolledEvent::closeRequest());
        } else {
            event.Skip();
        }
    });
    frame_->Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        events_->push(PolledEvent::other(event.GetActive() ? ACTIVATED : DEACTIVATED));
        event.Skip();
    });
    // Without a window manager nobody turns Alt+F4 into a close request; the window does it itself.
    wxAcceleratorEntry closeKey(wxACCEL_ALT, WXK_F4, wxID_CLOSE);
    frame_->SetAcceleratorTable(wxAcceleratorTable(1, &closeKey));
    frame_->Bind(wxEVT_MENU, [this](wxCommandEvent&) { events_->push(PolledEvent::closeRequest()); }, wxID_CLOSE);

    const wxRect screen = wxDisplay(0u).GetGeometry();
    const wxSize outer = frame_->GetSize();
    frame_->Move(screen.x + (screen.width - std::min(screen.width, outer.x)) / 2,
                 screen.y + (screen.height - std::min(screen.height, outer.y)) / 2);
    frame_->Show();
    frame_->Raise();
}

void WxPlatform::closeWindow()
{
    if (!frame_)
        return;
    frame_->Destroy();
    frame_ = nullptr;
    panel_ = nullptr;
    screenArea_ = nullptr;
    controls_.clear();
    textLines_.clear();
    // Let wx finish the destruction it deferred.
    wxTheApp->ProcessIdle();
}

void WxPlatform::placeControl(int id, wxWindow* control)
{
    controls_[id] = control;
}

void WxPlatform::addGroupFrame(int id, ControlRect r, const std::string& caption)
{
    placeControl(id, new wxStaticBox(panel_, wxID_ANY, wxString::FromUTF8(caption), wxPoint(r.x, r.y),
                                     wxSize(r.width, r.height)));
}

void WxPlatform::addButton(int id, ControlRect r, const std::string& caption)
{
    auto* button = new wxButton(panel_, id, wxString::FromUTF8(caption), wxPoint(r.x, r.y),
                                wxSize(r.width, r.height), wxBU_EXACTFIT);
    button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { events_->push(PolledEvent::control(id)); });
    placeControl(id, button);
    fitCaptionsToControls();
}

void WxPlatform::addCheckBox(int id, ControlRect r, const std::string& caption)
{
    auto* box = new wxCheckBox(panel_, id, wxString::FromUTF8(caption), wxPoint(r.x, r.y), wxSize(r.width, r.height));
    box->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { events_->push(PolledEvent::control(id)); });
    placeControl(id, box);
    fitCaptionsToControls();
}

// Text lines keep the desktop's font: they are read, not clicked, and are not part of the fit below.
void WxPlatform::addTextLine(int id, ControlRect r, const std::string& text)
{
    auto* line = new wxStaticText(panel_, wxID_ANY, wxString::FromUTF8(text), wxPoint(r.x, r.y),
                                  wxSize(r.width, r.height), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    textLines_[id] = line;
}

void WxPlatform::setCaption(int id, const std::string& caption)
{
    const wxString label = wxString::FromUTF8(caption);
    if (auto line = textLines_.find(id); line != textLines_.end()) {
        // Lines that update every second would otherwise make GTK lay the label out again each time.
        if (line->second->GetLabel() != label)
            line->second->SetLabel(label);
        return;
    }
    auto it = controls_.find(id);
    if (it == controls_.end())
        return;
    it->second->SetLabel(label);
    fitCaptionsToControls();
}

int WxPlatform::checkBoxState(int id)
{
    auto it = controls_.find(id);
    auto* box = it == controls_.end() ? nullptr : dynamic_cast<wxCheckBox*>(it->second);
    return box && box->GetValue() ? 1 : 0;
}

// The controls keep their pixel sizes; where the desktop's default font is too large for a caption,
// every control takes the same face at the largest size at which all captions fit.
void WxPlatform::fitCaptionsToControls()
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    for (;;) {
        for (const auto& [id, control] : controls_)
            control->SetFont(font);
        if (allCaptionsFit() || font.GetFractionalPointSize() <= SMALLEST_CAPTION_POINTS)
            return;
        font.SetFractionalPointSize(font.GetFractionalPointSize() - 0.5);
    }
}

// A caption fits when its text leaves room for the control's frame (and a check box's mark), and the
// toolkit itself asks for no more width than the control has: GTK complains about a check box
// squeezed below the width it wants.
bool WxPlatform::allCaptionsFit() const
{
    for (const auto& [id, control] : controls_) {
        if (dynamic_cast<wxStaticBox*>(control))
            continue;
        int room = control->GetSize().x - CAPTION_MARGIN;
        if (dynamic_cast<wxCheckBox*>(control))
            room -= CHECK_MARK_WIDTH;
        int width = 0;
        int height = 0;
        control->GetTextExtent(control->GetLabel(), &width, &height);
        if (width > room || height > control->GetSize().y || control->GetBestSize().x > control->GetSize().x)
            return false;
    }
    return true;
}

// OpenGL where the GPU draws; where OpenGL itself runs on the CPU, or cannot draw the area at all
// (an indirect context over the network), the CPU composes the picture and X shows it.
void WxPlatform::openScreenArea(int width, int height)
{
    const DrawingPath forced = forcedDrawingPath();
    bool tryOpenGl = forced != DrawingPath::Cpu;
    if (forced == DrawingPath::Chosen)
        tryOpenGl = !GlScreenArea::isSoftwareRenderer(rendererWithoutContext(x11Display()).c_str());
    if (tryOpenGl)
        screenArea_ = startOpenGlArea(width, height, forced == DrawingPath::OpenGl);
    if (!screenArea_ && forced != DrawingPath::OpenGl)
        screenArea_ = startCpuArea(width, height);
    if (screenArea_)
        screenArea_->setNightMode(nightMode_);
}

ScreenArea* WxPlatform::startOpenGlArea(int width, int height, bool softwareAllowed)
{
    auto* area = new GlScreenArea(panel_, width, height);
    settleWindow(area);
    if (area->start(softwareAllowed))
        return area;
    area->Destroy();
    return nullptr;
}

ScreenArea* WxPlatform::startCpuArea(int width, int height)
{
    auto* area = new XImageScreenArea(panel_, width, height);
    settleWindow(area);
    if (area->start())
        return area;
    area->Destroy();
    return nullptr;
}

// The window system maps and lays out a new window through a burst of messages. Taking them before
// the frame loop starts, rather than one per pass, makes the window answer clicks from its first
// pass; an OpenGL context can only be made current on a window that is on screen anyway.
void WxPlatform::settleWindow(wxWindow* area)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        if (eventLoop_->Pending())
            eventLoop_->Dispatch();
        else if (area->IsShownOnScreen())
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    wxTheApp->ProcessIdle();
}

// Before the screen area opens, and if it could not be opened, there is nothing to draw on.
void WxPlatform::createCameraSprite(int width, int height)
{
    if (screenArea_)
        screenArea_->createCameraSprite(width, height);
}
void WxPlatform::updateCameraSprite(const uint8_t* bgr, int rowBytes)
{
    if (screenArea_)
        screenArea_->updateCameraSprite(bgr, rowBytes);
}
void WxPlatform::present()
{
    if (screenArea_)
        screenArea_->present();
}
void WxPlatform::clear()
{
    if (screenArea_)
        screenArea_->clear();
}
void WxPlatform::drawCameraSprite()
{
    if (screenArea_)
        screenArea_->drawCameraSprite();
}
bool WxPlatform::uploadReticleTexture(const uint8_t* rgba, int width, int height)
{
    return screenArea_ && screenArea_->uploadReticleTexture(rgba, width, height);
}
void WxPlatform::drawReticleQuad(const Quad& corners)
{
    if (screenArea_)
        screenArea_->drawReticleQuad(corners);
}
bool WxPlatform::uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height)
{
    return screenArea_ && screenArea_->uploadOverlayTexture(overlay, rgba, width, height);
}
void WxPlatform::drawOverlayQuad(int overlay, const Quad& corners)
{
    if (screenArea_)
        screenArea_->drawOverlayQuad(overlay, corners);
}
void WxPlatform::setNightMode(bool on)
{
    nightMode_ = on;
    if (screenArea_)
        screenArea_->setNightMode(on);
}
int WxPlatform::screenAreaWidth() const { return screenArea_ ? screenArea_->areaWidth() : 0; }
int WxPlatform::screenAreaHeight() const { return screenArea_ ? screenArea_->areaHeight() : 0; }
void WxPlatform::readBackBuffer(uint8_t* rgb) const
{
    if (screenArea_)
        screenArea_->readBackBuffer(rgb);
}
const char* WxPlatform::drawingPath() const { return screenArea_ ? screenArea_->describe() : "none"; }

bool WxPlatform::messagePending() { return eventLoop_->Pending(); }

bool WxPlatform::dispatchOneMessage()
{
    if (eventLoop_->Pending()) {
        eventLoop_->Dispatch();
        return true;
    }
    // Events wx queued for itself (deferred sizing, pending deletions) run when nothing else waits.
    wxTheApp->ProcessPendingEvents();
    return false;
}

}  // namespace kelvane
