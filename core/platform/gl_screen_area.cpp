// Framebuffer objects are core OpenGL since 3.0; Mesa exports them directly.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/gl_screen_area.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <wx/dcclient.h>

#include "picture_compositor.h"

namespace kelvane {
namespace {

const int kCanvasAttributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 0, 0};

// Present waits for the retrace where the display has one; each driver names the call differently.
void synchroniseWithRetrace()
{
    using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
    using SwapIntervalMesa = int (*)(unsigned);
    using SwapIntervalSgi = int (*)(int);
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    const char* extensions = display ? glXQueryExtensionsString(display, DefaultScreen(display)) : nullptr;
    const auto has = [&](const char* name) { return extensions && std::strstr(extensions, name); };
    const auto address = [](const char* name) {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    if (has("GLX_EXT_swap_control")) {
        if (auto f = reinterpret_cast<SwapIntervalExt>(address("glXSwapIntervalEXT")))
            return f(display, drawable, 1);
    }
    if (has("GLX_MESA_swap_control")) {
        if (auto f = reinterpret_cast<SwapIntervalMesa>(address("glXSwapIntervalMESA"))) {
            f(1);
            return;
        }
    }
    if (has("GLX_SGI_swap_control")) {
        if (auto f = reinterpret_cast<SwapIntervalSgi>(address("glXSwapIntervalSGI")))
            f(1);
    }
}

// Framebuffer objects (OpenGL 3.0, or the extension before it) hold the two off-screen buffers;
// shaders (2.0) turn the picture red at night.
bool hasWhatTheAreaNeeds()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version && std::atoi(version) >= 3;
}

// What the driver says of a shader or a program that failed, as one line of standard error: its
// own line breaks become "; ".
using GetParameter = void (*)(GLuint, GLenum, GLint*);
using GetInfoLog = void (*)(GLuint, GLsizei, GLsizei*, GLchar*);
std::string infoLogLine(GLuint object, GetParameter getParameter, GetInfoLog getInfoLog)
{
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(std::max(length, 1)), '\0');
    GLsizei written = 0;
    getInfoLog(object, GLsizei(log.size()), &written, log.data());
    log.resize(size_t(std::max(written, 0)));
    while (!log.empty() && (log.back() == '\n' || log.back() == ' '))
        log.pop_back();
    for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at))
        log.replace(at, 1, "; ");
    return log.empty() ? "no log" : log;
}

// 0, with the driver's reason on standard error, when the shader does not compile or link.
unsigned compileNightRedProgram(const char* source)
{
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    std::string failure;
    if (compiled != GL_TRUE)
        failure = "does not compile: " + infoLogLine(shader, glGetShaderiv, glGetShaderInfoLog);
    GLuint program = 0;
    if (failure.empty()) {
        program = glCreateProgram();
        glAttachShader(program, shader);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            failure = "does not link: " + infoLogLine(program, glGetProgramiv, glGetProgramInfoLog);
            glDeleteProgram(program);
            program = 0;
        }
    }
    glDeleteShader(shader);
    if (!failure.empty())
        std::fprintf(stderr, "%s: the night-red shader %s; night mode turns the picture red on the CPU\n",
                     program_invocation_short_name, failure.c_str());
    return program;
}

void setNearestSampling()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

// Night vision: each pixel's brightness, with the compositor's weights, in red alone.
const char* const GlScreenArea::NIGHT_RED_SHADER = R"(
uniform sampler2D picture;
void main()
{
    vec3 colour = texture2D(picture, gl_TexCoord[0].st).rgb;
    gl_FragColor = vec4(dot(colour, vec3(77.0, 150.0, 29.0) / 256.0), 0.0, 0.0, 1.0);
}
)";

GlScreenArea::GlScreenArea(wxWindow* parent, int width, int height, const char* nightShaderSource)
    : wxGLCanvas(parent, wxID_ANY, kCanvasAttributes, wxPoint(0, 0), wxSize(width, height)),
      width_(width), height_(height), nightShaderSource_(nightShaderSource)
{
    Bind(wxEVT_PAINT, &GlScreenArea::onPaint, this);
    // The whole area is drawn every pass; erasing it first would only flash the background.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
}

GlScreenArea::~GlScreenArea()
{
    if (context_ && IsShownOnScreen())
        SetCurrent(*context_);
}

bool GlScreenArea::isSoftwareRenderer(const char* renderer)
{
    if (!renderer)
        return false;
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(renderer, name))
            return true;
    return false;
}

bool GlScreenArea::start(bool softwareAllowed)
{
    // A display whose OpenGL cannot serve the area answers with X errors (an indirect context over
    // the network, for one); they are caught here so that the program can draw another way.
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    const bool started = startContext(softwareAllowed);
    glFinish();
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    if (started && !failed)
        return true;
    context_.reset();
    return false;
}

bool GlScreenArea::startContext(bool softwareAllowed)
{
    context_ = std::make_unique<wxGLContext>(this);
    if (!context_->IsOK() || !SetCurrent(*context_))
        return false;
    if (!glXIsDirect(glXGetCurrentDisplay(), glXGetCurrentContext()) || !hasWhatTheAreaNeeds())
        return false;
    if (!softwareAllowed && isSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER))))
        return false;
    synchroniseWithRetrace();

    for (OffscreenBuffer& buffer : buffers_) {
        glGenTextures(1, &buffer.colour);
        glBindTexture(GL_TEXTURE_2D, buffer.colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        setNearestSampling();
        glGenFramebuffers(1, &buffer.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, buffer.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, buffer.colour, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Screen-area pixels with y growing downwards: (0, 0) is the top-left corner of the picture.
    glViewport(0, 0, width_, height_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width_, height_, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Black until the first picture, rather than whatever the window held.
    showBuffer(buffers_[1 - back_]);
    bindBackBuffer();
    return true;
}

void GlScreenArea::bindBackBuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, buffers_[back_].framebuffer);
}

void GlScreenArea::createCameraSprite(int width, int height)
{
    cameraWidth_ = width;
    cameraHeight_ = height;
    glGenTextures(1, &cameraTexture_);
    glBindTexture(GL_TEXTURE_2D, cameraTexture_);
    // Created black; RGB is enough since the camera picture is always drawn opaque.
    std::vector<uint8_t> black(size_t(width) * height * 3, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, black.data());
    setNearestSampling();
}

void GlScreenArea::updateCameraSprite(const uint8_t* bgr, int rowBytes)
{
    // The display image is stored bottom row first, which is the order OpenGL keeps texture rows in:
    // texture row 0 is the bottom of the picture.
    glBindTexture(GL_TEXTURE_2D, cameraTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowBytes / 3);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cameraWidth_, cameraHeight_, GL_BGR, GL_UNSIGNED_BYTE, bgr);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GlScreenArea::present()
{
    clearIfPending();
    showBuffer(buffers_[back_]);
    back_ = 1 - back_;
    bindBackBuffer();
}

void GlScreenArea::showBuffer(const OffscreenBuffer& buffer)
{
    // The window may be clipped to fewer rows than the screen area has (its last row lies below the
    // client area): the picture's top row goes to the window's top row all the same.
    const wxSize window = GetClientSize();
    if (nightMode_) {
        showInNightRed(buffer, window.y);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, width_, height_, 0, window.y - height_, width_, window.y, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    SwapBuffers();
    shownOnce_ = true;
    shownInNight_ = nightMode_;
}

// The buffer drawn as a quad through the night shader, rather than copied, onto the window. The
// shader is built at the first night present, once: a driver that cannot build it gets the same
// red from the CPU, slower, rather than a picture in full colour.
void GlScreenArea::showInNightRed(const OffscreenBuffer& buffer, int windowHeight)
{
    if (!nightProgramTried_) {
        nightProgram_ = compileNightRedProgram(nightShaderSource_);
        nightProgramTried_ = true;
    }
    const unsigned shown = nightProgram_ != 0 ? buffer.colour : redOnCpu(buffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, windowHeight - height_, width_, height_);
    glUseProgram(nightProgram_);
    const float w = float(width_);
    const float h = float(height_);
    drawTexturedQuad(shown, {0, w, w, 0}, {0, 0, h, h}, {0, 1, 1, 0}, {1, 1, 0, 0});
    glUseProgram(0);
    glViewport(0, 0, width_, height_);
}

// The buffer's picture read back, turned red by the compositor's own conversion and uploaded to a
// texture of its own: the buffer keeps its colours for the next repaint.
unsigned GlScreenArea::redOnCpu(const OffscreenBuffer& buffer)
{
    if (nightRedTexture_ == 0) {
        nightRedPixels_.assign(size_t(width_) * height_, 0);
        glGenTextures(1, &nightRedTexture_);
        glBindTexture(GL_TEXTURE_2D, nightRedTexture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        setNearestSampling();
    }
    // Words 0xAARRGGBB, as the compositor keeps its pixels; rows stay bottom first, as drawn.
    glBindFramebuffer(GL_FRAMEBUFFER, buffer.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nightRedPixels_.data());
    turnNightRed(PixelView{nightRedPixels_.data(), width_, height_, width_});
    glBindTexture(GL_TEXTURE_2D, nightRedTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    nightRedPixels_.data());
    return nightRedTexture_;
}

void GlScreenArea::onPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);  // tells the window system the area is repainted
    if (!context_ || !shownOnce_)
        return;
    // The buffer that is not being drawn holds the last picture presented.
    showBuffer(buffers_[1 - back_]);
    bindBackBuffer();
}

// The camera picture usually covers the whole area, which makes clearing it first a wasted pass
// over every pixel: the clear waits to see what is drawn next.
void GlScreenArea::clear() { clearPending_ = true; }

void GlScreenArea::clearIfPending() const
{
    if (!clearPending_)
        return;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    clearPending_ = false;
}

void GlScreenArea::drawTexturedQuad(unsigned texture, const float (&x)[4], const float (&y)[4],
                                    const float (&u)[4], const float (&v)[4])
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    for (int corner = 0; corner < 4; ++corner) {
        glTexCoord2f(u[corner], v[corner]);
        glVertex2f(x[corner], y[corner]);
    }
    glEnd();
}

void GlScreenArea::drawCameraSprite()
{
    const float w = float(cameraWidth_);
    const float h = float(cameraHeight_);
    if (cameraWidth_ >= width_ && cameraHeight_ >= height_)
        clearPending_ = false;
    clearIfPending();
    glDisable(GL_BLEND);
    drawTexturedQuad(cameraTexture_, {0, w, w, 0}, {0, 0, h, h}, {0, 1, 1, 0}, {1, 1, 0, 0});
}

bool GlScreenArea::uploadReticleTexture(const uint8_t* rgba, int width, int height)
{
    return uploadRgbaTexture(reticleTexture_, rgba, width, height);
}

void GlScreenArea::drawReticleQuad(const Quad& corners) { drawBlendedQuad(reticleTexture_, corners); }

bool GlScreenArea::uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height)
{
    return uploadRgbaTexture(overlayTextures_[overlay], rgba, width, height);
}

void GlScreenArea::drawOverlayQuad(int overlay, const Quad& corners)
{
    const auto found = overlayTextures_.find(overlay);
    if (found != overlayTextures_.end() && found->second != 0)
        drawBlendedQuad(found->second, corners);
}

bool GlScreenArea::uploadRgbaTexture(unsigned& texture, const uint8_t* rgba, int width, int height)
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (width <= 0 || height <= 0 || width > largest || height > largest)
        return false;
    if (texture == 0)
        glGenTextures(1, &texture);
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    setNearestSampling();
    return glGetError() == GL_NO_ERROR;
}

void GlScreenArea::drawBlendedQuad(unsigned texture, const Quad& corners)
{
    // Texture row 0 is the image's top row, so v = 0 belongs to the image's top edge.
    clearIfPending();
    glEnable(GL_BLEND);
    drawTexturedQuad(texture, corners.x, corners.y, {0, 1, 1, 0}, {0, 0, 1, 1});
    glDisable(GL_BLEND);
}

void GlScreenArea::readBackBuffer(uint8_t* rgb) const
{
    clearIfPending();
    readBoundBuffer(rgb);
}

// The buffer that is not being drawn holds the last picture presented, in its colours; in night
// mode the screen showed it through the night shader, whose weighted sum nightRed repeats (the
// shader's rounding may put a level either side).
bool GlScreenArea::readPresentedPicture(uint8_t* rgb) const
{
    if (!shownOnce_)
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, buffers_[1 - back_].framebuffer);
    readBoundBuffer(rgb);
    glBindFramebuffer(GL_FRAMEBUFFER, buffers_[back_].framebuffer);
    if (shownInNight_) {
        for (uint8_t* p = rgb; p < rgb + size_t(width_) * height_ * 3; p += 3) {
            const uint32_t red = nightRed(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) >> 16;
            p[0] = uint8_t(red);
            p[1] = 0;
            p[2] = 0;
        }
    }
    return true;
}

void GlScreenArea::readBoundBuffer(uint8_t* rgb) const
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // OpenGL gives the bottom row first; callers want the picture's top row first.
    std::vector<uint8_t> row(size_t(width_) * 3);
    for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = rgb + size_t(top) * row.size();
        uint8_t* b = rgb + size_t(bottom) * row.size();
        std::copy(a, a + row.size(), row.data());
        std::copy(b, b + row.size(), a);
        std::copy(row.data(), row.data() + row.size(), b);
    }
}

}  // namespace kelvane
