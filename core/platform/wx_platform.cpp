#include "platform/wx_platform.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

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
#include <wx/timer.h>

#include "button_repeat.h"
#include "constants.h"
#include "event_queue.h"
#include "platform/gl_screen_area.h"
#include "platform/glx_display.h"
#include "platform/wx_camera_dialog.h"
#include "platform/ximage_screen_area.h"

namespace kelvane {
namespace {

// Made when wanted: colours are not to be made before the window system starts.
wxColour nightPanel() { return wxColour(16, 0, 0); }
wxColour nightButton() { return wxColour(40, 0, 0); }
wxColour nightText() { return wxColour(150, 0, 0); }

// Event details for the window events that reach the program as "other".
enum OtherDetail { ACTIVATED = 1, DEACTIVATED = 2 };


class KelvaneApp final : public wxApp {
public:
    bool OnInit() override { return true; }
    // A wx assertion opens no dialog in a program that draws 30 times a second: it is one line on
    // standard error, the first time that assertion fails, so that one failing in every pass does
    // not bury everything else the program says.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* function, const wxChar* condition,
                         const wxChar* message) override
    {
        const auto text = [](const wxChar* s) { return s ? wxString(s).utf8_string() : std::string(); };
        const std::string place = text(file) + ":" + std::to_string(line);
        {
            std::lock_guard<std::mutex> lock(assertionsSeenLock_);
            if (!assertionsSeen_.insert(place + " " + text(condition)).second)
                return;
        }
        std::fprintf(stderr, "%s: wx assertion failed at %s in %s: \"%s\" %s\n", program_invocation_short_name,
                     place.c_str(), text(function).c_str(), text(condition).c_str(), text(message).c_str());
    }

private:
    // wx asserts on whichever thread trips them.
    std::mutex assertionsSeenLock_;
    std::set<std::string> assertionsSeen_;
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

// Events GDK has read and not yet handed on; none after a dispatch that ran until nothing waited.
bool gdkEventQueued()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkEvent* first = display ? gdk_display_peek_event(display) : nullptr;
    if (!first)
        return false;
    gdk_event_free(first);
    return true;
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
    // GDK would look through the OpenGL configurations as it opens the display, which loads the
    // OpenGL driver, on a display whose pictures may never go through OpenGL. The OpenGL screen
    // area chooses its visual itself. Set while this is the only thread; a user's own value stands.
    setenv("GDK_GL", "disable", 0);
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
    if (darkThemeParts_)
        g_object_unref(darkThemeParts_);
    repeatTimer_.reset();  // before wx itself ends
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
    if (const std::optional<bool> offered = displayOffersOpenGlWindows(x11Display()))
        return *offered;
    // An old server: wx's own check, which assumes GLX is there.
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
    if (repeatTimer_)
        repeatTimer_->Stop();
    held_ = {};
    if (cameraDialog_)
        cameraDialog_->destroy();
    frame_->Destroy();
    frame_ = nullptr;
    panel_ = nullptr;
    screenArea_ = nullptr;
    controls_.clear();
    givenRects_.clear();
    textLines_.clear();
    // Let wx finish the destruction it deferred.
    wxTheApp->ProcessIdle();
}

void WxPlatform::placeControl(int id, wxWindow* control, ControlRect rect)
{
    controls_[id] = control;
    givenRects_[id] = rect;
    fitCaption(id);
    if (darkPanel_)
        colourForNight(control);
}

CameraDialog* WxPlatform::cameraDialog()
{
    if (!cameraDialog_) {
        cameraDialog_ = std::make_unique<WxCameraDialog>();
        cameraDialog_->setDark(darkPanel_);
    }
    return cameraDialog_.get();
}

void WxPlatform::addGroupFrame(int id, ControlRect r, const std::string& caption)
{
    placeControl(id,
                 new wxStaticBox(panel_, wxID_ANY, wxString::FromUTF8(caption), wxPoint(r.x, r.y),
                                 wxSize(r.width, r.height)),
                 r);
}

void WxPlatform::addButton(int id, ControlRect r, const std::string& caption)
{
    auto* button = new wxButton(panel_, id, wxString::FromUTF8(caption), wxPoint(r.x, r.y),
                                wxSize(r.width, r.height), wxBU_EXACTFIT);
    button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { events_->push(PolledEvent::control(id)); });
    placeControl(id, button, r);
}

void WxPlatform::addRepeatingButton(int id, ControlRect r, const std::string& caption)
{
    auto* button = new wxButton(panel_, id, wxString::FromUTF8(caption), wxPoint(r.x, r.y),
                                wxSize(r.width, r.height), wxBU_EXACTFIT);
    button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) {
        if (held_.swallowClick && held_.id == id) {
            held_ = {};
            return;
        }
        events_->push(PolledEvent::control(id));
    });
    // Skipped, so that the button still shows itself pressed and still clicks as before.
    button->Bind(wxEVT_LEFT_DOWN, [this, id](wxMouseEvent& event) {
        pressButton(id);
        event.Skip();
    });
    button->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        releaseButton();
        event.Skip();
    });
    // Dragged off the button, the press is no longer on it: the button will not click either.
    button->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        releaseButton();
        event.Skip();
    });
    button->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { releaseButton(); });
    placeControl(id, button, r);
}

void WxPlatform::pressButton(int id)
{
    held_ = {id, std::chrono::steady_clock::now(), 0, false};
    if (!repeatTimer_) {
        repeatTimer_ = std::make_unique<wxTimer>();
        repeatTimer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { repeatHeldButton(); });
    }
    // Finer than the fastest repeat, so that the steps keep their pace.
    repeatTimer_->Start(int(BUTTON_REPEAT_FAST_INTERVAL.count() / 2));
}

void WxPlatform::releaseButton()
{
    if (repeatTimer_)
        repeatTimer_->Stop();
    held_.swallowClick = held_.stepsSent > 0;
    if (!held_.swallowClick)
        held_ = {};
}

// One event at a time: the program takes one a pass, and the queue keeps one of a kind waiting,
// so steps due beyond that would be dropped there anyway.
void WxPlatform::repeatHeldButton()
{
    if (held_.id < 0 || !events_)
        return;
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - held_.since);
    const int due = repeatStepsDue(held);
    if (due <= held_.stepsSent)
        return;
    events_->push(PolledEvent::control(held_.id));
    held_.stepsSent = due;
}

void WxPlatform::addCheckBox(int id, ControlRect r, const std::string& caption)
{
    auto* box = new wxCheckBox(panel_, id, wxString::FromUTF8(caption), wxPoint(r.x, r.y), wxSize(r.width, r.height));
    box->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { events_->push(PolledEvent::control(id)); });
    placeControl(id, box, r);
}

// Text lines keep the desktop's font: they are read, not clicked, and are not part of the fit below.
// A line given room for more than one row of text wraps; a one-row line that is too long loses its
// middle, which keeps both the start of a sentence and, say, the time at its end.
void WxPlatform::addTextLine(int id, ControlRect r, const std::string& text)
{
    const bool oneRow = r.height < 2 * panel_->GetCharHeight();
    auto* line = new wxStaticText(panel_, wxID_ANY, "", wxPoint(r.x, r.y), wxSize(r.width, r.height),
                                  wxST_NO_AUTORESIZE | (oneRow ? wxST_ELLIPSIZE_MIDDLE : 0));
    if (!oneRow) {
        // GTK wraps at word ends, and inside a word (a long path) only where it must.
        GtkLabel* label = GTK_LABEL(line->GetHandle());
        gtk_label_set_line_wrap(label, TRUE);
        gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
        gtk_widget_set_size_request(GTK_WIDGET(label), r.width, r.height);
    }
    TextLine& added = textLines_[id];
    added.control = line;
    setTextLine(added, text);
}

void WxPlatform::setTextLine(TextLine& line, const std::string& text)
{
    // Lines that update every second would otherwise make GTK lay the label out again each time.
    // The text is compared as given, since wrapping changes the label.
    if (line.shown && line.text == text)
        return;
    line.text = text;
    line.shown = true;
    line.control->SetLabel(wxString::FromUTF8(text));
}

void WxPlatform::setCaption(int id, const std::string& caption)
{
    if (auto line = textLines_.find(id); line != textLines_.end()) {
        setTextLine(line->second, caption);
        return;
    }
    auto it = controls_.find(id);
    if (it == controls_.end())
        return;
    it->second->SetLabel(wxString::FromUTF8(caption));
    fitCaption(id);
}

int WxPlatform::checkBoxState(int id)
{
    auto it = controls_.find(id);
    auto* box = it == controls_.end() ? nullptr : dynamic_cast<wxCheckBox*>(it->second);
    return box && box->GetValue() ? 1 : 0;
}

void WxPlatform::setCheckBoxState(int id, bool checked)
{
    auto it = controls_.find(id);
    if (auto* box = it == controls_.end() ? nullptr : dynamic_cast<wxCheckBox*>(it->second))
        box->SetValue(checked);
}

void WxPlatform::colourForNight(wxWindow* control)
{
    control->SetBackgroundColour(dynamic_cast<wxButton*>(control) ? nightButton() : nightPanel());
    control->SetForegroundColour(nightText());
}

// Pure red with no green or blue keeps the eyes' dark adaptation; the buttons stay a shade lighter
// than the panel so that they still read as buttons. wxNullColour hands each colour back to the
// desktop's theme, which makes the panel exactly what it was before.
void WxPlatform::setDarkPanel(bool dark)
{
    darkPanel_ = dark;
    if (cameraDialog_)
        cameraDialog_->setDark(dark);
    setDarkThemeParts(dark);
    const wxColour panel = dark ? nightPanel() : wxNullColour;
    const wxColour control = dark ? nightButton() : wxNullColour;
    const wxColour text = dark ? nightText() : wxNullColour;
    panel_->SetBackgroundColour(panel);
    panel_->SetForegroundColour(text);
    for (const auto& [id, window] : controls_) {
        const bool pressable = dynamic_cast<wxButton*>(window) != nullptr;
        window->SetBackgroundColour(pressable ? control : panel);
        window->SetForegroundColour(text);
    }
    for (const auto& [id, line] : textLines_) {
        line.control->SetBackgroundColour(panel);
        line.control->SetForegroundColour(text);
    }
    panel_->Refresh();
}

// The theme draws button borders, the group frame's line and the check boxes' marks in its own light
// colours, which wx colours do not reach; a style sheet over the theme's does while it is dark, and
// taking it away gives the theme back as it was.
void WxPlatform::setDarkThemeParts(bool dark)
{
    static constexpr const char* DARK_PARTS =
        "button, frame > border, check { border-color: rgb(70, 0, 0); box-shadow: none; outline-color: rgb(70, 0, 0);"
        " -gtk-icon-shadow: none; }"
        " check { background-image: none; background-color: rgb(40, 0, 0); color: rgb(150, 0, 0); }"
        // The camera dialog's sliders: the theme's white knob and blue fill would dazzle.
        " scale trough { background-image: none; background-color: rgb(40, 0, 0); border-color: rgb(70, 0, 0); }"
        " scale highlight { background-image: none; background-color: rgb(90, 0, 0); border-color: rgb(90, 0, 0); }"
        " scale slider { background-image: none; background-color: rgb(70, 0, 0); border-color: rgb(110, 0, 0);"
        " box-shadow: none; }";
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen)
        return;
    if (!darkThemeParts_) {
        darkThemeParts_ = gtk_css_provider_new();
        gtk_css_provider_load_from_data(darkThemeParts_, DARK_PARTS, -1, nullptr);
    }
    auto* provider = GTK_STYLE_PROVIDER(darkThemeParts_);
    if (dark)
        gtk_style_context_add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_USER);
    else
        gtk_style_context_remove_provider_for_screen(screen, provider);
}

// Every caption shows whole in the desktop's default font at its default size: a control that needs
// more width than it was given grows to the right, as far as the window reaches, keeping its
// position and height, so a click inside the given rectangle still reaches it. A group frame's
// caption sits in its edge and does not decide its size.
void WxPlatform::fitCaption(int id)
{
    wxWindow* control = controls_.at(id);
    if (dynamic_cast<wxStaticBox*>(control))
        return;
    const ControlRect given = givenRects_.at(id);
    const int room = std::max(given.width, panel_->GetClientSize().x - given.x);
    const int width = std::clamp(control->GetBestSize().x, given.width, room);
    if (control->GetSize() != wxSize(width, given.height))
        control->SetSize(given.x, given.y, width, given.height);
}

// OpenGL where the GPU draws; where OpenGL itself runs on the CPU, or cannot draw the area at all
// (an indirect context over the network), the CPU composes the picture and X shows it.
void WxPlatform::openScreenArea(int width, int height)
{
    const DrawingPath forced = forcedDrawingPath();
    bool tryOpenGl = forced != DrawingPath::Cpu;
    if (forced == DrawingPath::Chosen)
        tryOpenGl = displayOffersDirectRendering(x11Display()) &&
                    !GlScreenArea::isSoftwareRenderer(rendererWithoutContext(x11Display()).c_str());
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
CameraWords WxPlatform::cameraSpriteWords() { return screenArea_ ? screenArea_->cameraSpriteWords() : CameraWords{}; }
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
bool WxPlatform::readPresentedPicture(uint8_t* rgb) { return screenArea_ && screenArea_->readPresentedPicture(rgb); }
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
bool WxPlatform::nightRedWithoutShader() { return screenArea_ && screenArea_->nightRedWithoutShader(); }
int WxPlatform::screenAreaWidth() const { return screenArea_ ? screenArea_->areaWidth() : 0; }
int WxPlatform::screenAreaHeight() const { return screenArea_ ? screenArea_->areaHeight() : 0; }
void WxPlatform::readBackBuffer(uint8_t* rgb) const
{
    if (screenArea_)
        screenArea_->readBackBuffer(rgb);
}
const char* WxPlatform::drawingPath() const { return screenArea_ ? screenArea_->describe() : "none"; }

bool WxPlatform::messagePending() { return eventLoop_->Pending(); }

// Asking the toolkit whether a message waits runs a round of its main loop (tens of microseconds),
// so the frame wait sleeps on the X connection instead, which also wakes it the moment the user does
// something, and asks the toolkit only once something has come. Not everything that comes is a
// message (OpenGL's swap notices travel on the same connection). What has already been read from the
// connection (an XSync reads every waiting event) or queued by GDK or wx sits in memory, where poll
// cannot see it.
bool WxPlatform::waitForMessage(std::chrono::microseconds limit)
{
    Display* display = x11Display();
    if (!display)
        return Platform::waitForMessage(limit);
    if (XEventsQueued(display, QueuedAlready) > 0 || wxTheApp->HasPendingEvents() || gdkEventQueued())
        return true;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    const timespec timeout{seconds.count(), long(std::chrono::nanoseconds(limit - seconds).count())};
    return ppoll(&connection, 1, &timeout, nullptr) > 0 && messagePending();
}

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
