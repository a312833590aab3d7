/*
 * Composes the camera picture, the reticle and the overlays in ordinary memory and puts the result
 * into an X window of its own. Two images take turns: the drawing calls write into buffers[back_],
 * present() sends that one and flips the index, and a paint event sends the other again. start()
 * has to succeed first, because drawing, presenting and painting do nothing until it has created
 * the graphics context. clear() only sets a flag, which the next drawing call or present() carries
 * out.
 */
#include "platform/ximage_screen_area.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

#include <wx/dcclient.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace kelvane {
namespace {

// The texture limit OpenGL drivers commonly have: a reticle or mark larger than this is refused on
// both paths alike.
constexpr int LARGEST_IMAGE = 16384;

// Null when GDK runs on another backend such as Wayland, which makes suitsDisplay() and start()
// give up.
Display* gdkXDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

// The compositor's words are 0x00RRGGBB in the machine's byte order.
bool wordsSuit(const Visual* visual, int depth)
{
    return visual && visual->c_class == TrueColor && (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

// Rows are addressed in whole 32-bit words, so the row length must divide by 4. The byte order
// must match too, as Xlib may hand out images in the server's order rather than this machine's.
bool imageSuits(const XImage* image, int width, int height)
{
    const bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    return image->bits_per_pixel == 32 && image->width == width && image->height == height &&
           image->bytes_per_line % 4 == 0 && (image->byte_order == LSBFirst) == littleEndian;
}

}  // namespace

struct XImageScreenArea::XState {
    struct Buffer {
        XImage* image = nullptr;
        XShmSegmentInfo segment{};
        PixelView view;
    };

    Display* display = nullptr;
    ::Window window = 0;
    // Created last in start(), so a null value means the area is not ready to draw.
    GC gc = nullptr;
    bool shared = false;
    Buffer buffers[2];

    // Also right when start() never ran: without images or a graphics context, the null display is
    // not used.
    ~XState()
    {
        for (Buffer& buffer : buffers)
            release(buffer);
        if (gc)
            XFreeGC(display, gc);
    }

    // An X server on another machine (ssh -X) has the extension but cannot reach our memory: the
    // attach fails there, which the error trap catches.
    bool createShared(Buffer& buffer, Visual* visual, int depth, int width, int height)
    {
        buffer.image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &buffer.segment,
                                       unsigned(width), unsigned(height));
        if (!buffer.image)
            return false;
        // The row length is Xlib's choice, so the segment can be sized only after the image
        // structure exists.
        buffer.segment.shmid = shmget(IPC_PRIVATE, size_t(buffer.image->bytes_per_line) * height, IPC_CREAT | 0600);
        if (buffer.segment.shmid < 0)
            return release(buffer), false;
        void* memory = shmat(buffer.segment.shmid, nullptr, 0);
        // Marked for removal at once, so that the segment goes with the last detach, even after a crash.
        shmctl(buffer.segment.shmid, IPC_RMID, nullptr);
        if (memory == reinterpret_cast<void*>(-1))
            return release(buffer), false;
        buffer.segment.shmaddr = buffer.image->data = static_cast<char*>(memory);
        buffer.segment.readOnly = False;
        GdkDisplay* gdkDisplay = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdkDisplay);
        // XShmAttach only queues the request. XSync waits for the server's answer, so that a
        // refusal arrives while the trap is still set.
        const bool attached = XShmAttach(display, &buffer.segment) && (XSync(display, False), true);
        if (gdk_x11_display_error_trap_pop(gdkDisplay) != 0 || !attached) {
            buffer.segment.shmid = -1;  // not attached: nothing to detach
            return release(buffer), false;
        }
        return true;
    }

    bool createPlain(Buffer& buffer, Visual* visual, int depth, int width, int height)
    {
        // The 32 pads rows to 32 bits and the 0 lets Xlib work out the row length: 800 pixels of
        // 32 bits give 3200 bytes.
        buffer.image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(width),
                                    unsigned(height), 32, 0);
        if (!buffer.image)
            return false;
        // XDestroyImage frees it.
        buffer.image->data = static_cast<char*>(std::calloc(size_t(buffer.image->bytes_per_line), size_t(height)));
        return buffer.image->data != nullptr;
    }

    // Takes a buffer at any stage of creation. The server detaches first, then this process, and
    // the image structure goes last. Resetting the buffer makes a second call do nothing, which
    // the fallback in start() and the destructor rely on.
    void release(Buffer& buffer)
    {
        if (!buffer.image)
            return;
        if (buffer.segment.shmaddr) {
            if (buffer.segment.shmid >= 0) {
                XShmDetach(display, &buffer.segment);
                XSync(display, False);
            }
            shmdt(buffer.segment.shmaddr);
            buffer.image->data = nullptr;  // not XDestroyImage's to free
        }
        XDestroyImage(buffer.image);
        buffer = Buffer{};
    }

    // The False asks for no completion event, so present() uses XSync to learn that the server has
    // finished reading shared memory.
    void put(const Buffer& buffer, int width, int height)
    {
        if (shared)
            XShmPutImage(display, window, gc, buffer.image, 0, 0, 0, 0, unsigned(width), unsigned(height), False);
        else
            XPutImage(display, window, gc, buffer.image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    }
};

XImageScreenArea::XImageScreenArea(wxWindow* parent, int width, int height)
    : wxWindow(parent, wxID_ANY, wxPoint(0, 0), wxSize(width, height)), width_(width), height_(height),
      x_(std::make_unique<XState>())
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &XImageScreenArea::onPaint, this);
}

// Defined here because the unique_ptr needs the complete XState to delete it.
XImageScreenArea::~XImageScreenArea() = default;

// Looks at the screen's default visual, before there is a window. start() checks again with the
// visual its window really has.
bool XImageScreenArea::suitsDisplay()
{
    Display* display = gdkXDisplay();
    if (!display)
        return false;
    const int screen = DefaultScreen(display);
    return wordsSuit(DefaultVisual(display, screen), DefaultDepth(display, screen));
}

bool XImageScreenArea::start()
{
    GdkWindow* drawing = GTKGetDrawingWindow();
    Display* display = gdkXDisplay();
    // X images go to an X window of the area's own; GTK's own painting must not cover them.
    if (!drawing || !display || !gdk_window_ensure_native(drawing))
        return false;
    SetDoubleBuffered(false);
    x_->display = display;
    x_->window = gdk_x11_window_get_xid(drawing);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, x_->window, &attributes) || !wordsSuit(attributes.visual, attributes.depth))
        return false;

    // The mode is stored first because put() and describe() go by it. The first failure stops the
    // loop and may leave a buffer half made.
    const auto createBuffers = [&](bool shared) {
        x_->shared = shared;
        for (XState::Buffer& buffer : x_->buffers) {
            const bool created = shared ? x_->createShared(buffer, attributes.visual, attributes.depth, width_, height_)
                                        : x_->createPlain(buffer, attributes.visual, attributes.depth, width_, height_);
            if (!created || !imageSuits(buffer.image, width_, height_))
                return false;
            buffer.view = {reinterpret_cast<uint32_t*>(buffer.image->data), width_, height_,
                           buffer.image->bytes_per_line / 4};
            fillBlack(buffer.view);
        }
        return true;
    };
    // Both buffers are emptied before the second attempt, since the first may have made one fully
    // and the other in part.
    if (!(XShmQueryExtension(display) && createBuffers(true))) {
        for (XState::Buffer& buffer : x_->buffers)
            x_->release(buffer);
        if (!createBuffers(false))
            return false;
    }
    x_->gc = XCreateGC(display, x_->window, 0, nullptr);
    XSetGraphicsExposures(display, x_->gc, False);
    XSetWindowBackground(display, x_->window, BlackPixel(display, DefaultScreen(display)));
    showFrontBuffer();
    return true;
}

const char* XImageScreenArea::describe() const
{
    return x_->shared ? "CPU composition, X shared-memory images" : "CPU composition, X images";
}

const PixelView& XImageScreenArea::back() const { return x_->buffers[back_].view; }

void XImageScreenArea::showFrontBuffer()
{
    if (!x_->gc)
        return;
    x_->put(x_->buffers[1 - back_], width_, height_);
    XFlush(x_->display);
}

// Sends the last presented picture, or start()'s black before there is one, so a half-drawn back
// buffer does not show.
void XImageScreenArea::onPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);  // tells the window system the area is repainted
    showFrontBuffer();
}

void XImageScreenArea::createCameraSprite(int width, int height)
{
    // May move the pixels, so pointers obtained earlier from cameraSpriteWords() no longer hold.
    cameraPixels_.assign(size_t(width) * height, 0);  // created black
    camera_ = {cameraPixels_.data(), width, height, width};
}

void XImageScreenArea::updateCameraSprite(const uint8_t* bgr, int rowBytes)
{
    copyDisplayImage(bgr, rowBytes, camera_.width, camera_.height, camera_);
}

void XImageScreenArea::present()
{
    if (!x_->gc)
        return;
    clearIfPending();
    // Turned red in the buffer itself after all drawing, so that later paint events and
    // readPresentedPicture() give the red picture too.
    if (nightMode_)
        turnNightRed(back());
    // The other buffer becomes the back buffer below: once the server has taken every request sent
    // so far, none of its earlier puts is still reading it.
    XSync(x_->display, False);
    x_->put(x_->buffers[back_], width_, height_);
    XFlush(x_->display);
    // With back_ at 0, buffers[0] was just sent; back_ becomes 1 and showFrontBuffer() finds the
    // sent picture at 1 - 1 = 0.
    back_ = 1 - back_;
    presentedOnce_ = true;
}

// Clearing waits for the next drawing: the camera picture covers most of the area, so only what it
// leaves uncovered is made black then.
void XImageScreenArea::clear() { clearPending_ = true; }

void XImageScreenArea::clearIfPending()
{
    if (!clearPending_ || !x_->gc)
        return;
    fillBlack(back());
    clearPending_ = false;
}

// Overwrites without blending, so it belongs before the reticle and overlays. With a clear
// pending, a 640 x 480 sprite on an 800 x 600 area gets 160 black pixels right of each of its rows
// and 120 black rows below; otherwise those parts keep their old content.
void XImageScreenArea::drawCameraSprite()
{
    if (!x_->gc)
        return;
    const PixelView& target = back();
    const int columns = std::min(camera_.width, target.width);
    const int rows = std::min(camera_.height, target.height);
    for (int y = 0; y < target.height; ++y) {
        uint32_t* row = target.row(y);
        if (y < rows) {
            std::copy_n(camera_.row(y), columns, row);
            if (clearPending_)
                std::fill(row + columns, row + target.width, 0u);
        } else if (clearPending_) {
            std::fill_n(row, target.width, 0u);
        }
    }
    // Left set, the flag would make the next reticle or overlay drawing black out the camera
    // picture.
    clearPending_ = false;
}

bool XImageScreenArea::uploadReticleTexture(const uint8_t* rgba, int width, int height)
{
    if (width <= 0 || height <= 0 || width > LARGEST_IMAGE || height > LARGEST_IMAGE)
        return false;
    reticle_.assign(rgba, width, height);
    // Whatever was kept for drawing the former image must not be used with the new one.
    placedReticle_.forget();
    return true;
}

void XImageScreenArea::drawReticleQuad(const Quad& corners)
{
    if (!x_->gc)
        return;
    clearIfPending();
    placedReticle_.draw(back(), reticle_, corners);
}

bool XImageScreenArea::uploadOverlayTexture(int overlay, const uint8_t* rgba, int width, int height)
{
    // Checked before the map is touched, so a refused image neither adds an entry nor replaces the
    // earlier one.
    if (width <= 0 || height <= 0 || width > LARGEST_IMAGE || height > LARGEST_IMAGE)
        return false;
    overlays_[overlay].assign(rgba, width, height);
    return true;
}

void XImageScreenArea::drawOverlayQuad(int overlay, const Quad& corners)
{
    // Uses find because operator[] would add an empty image for an unknown number.
    const auto found = overlays_.find(overlay);
    if (found == overlays_.end() || !x_->gc)
        return;
    clearIfPending();
    drawImageQuad(back(), found->second, corners);
}

// A pending clear is reported as black instead of being carried out, as reading must not change
// the buffer.
void XImageScreenArea::readBackBuffer(uint8_t* rgb) const { readPixels(back(), clearPending_, rgb); }

// The other buffer holds the last picture put on screen, turned red already when it was shown so.
bool XImageScreenArea::readPresentedPicture(uint8_t* rgb) const
{
    if (!presentedOnce_)
        return false;
    readPixels(x_->buffers[1 - back_].view, false, rgb);
    return true;
}

// Writes width_ x height_ x 3 bytes without row padding. At width 800, pixel (2, 1) starts at byte
// (800 + 2) * 3 = 2406, and the word 0x00123456 becomes 0x12, 0x34, 0x56.
void XImageScreenArea::readPixels(const PixelView& view, bool cleared, uint8_t* rgb) const
{
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const uint32_t word = cleared ? 0 : view.row(y)[x];
            uint8_t* out = rgb + (size_t(y) * width_ + x) * 3;
            out[0] = uint8_t(word >> 16);
            out[1] = uint8_t(word >> 8);
            out[2] = uint8_t(word);
        }
    }
}

}  // namespace kelvane
