/*
 * Answers two yes-or-no questions about an X display from what the server itself reports, keeping
 * no state between calls. The configuration check narrows in steps: the GLX extension, then a
 * protocol version that can list configurations, then the list, searched until one entry passes. A
 * null display or missing extension gives false, while a failed request or too old a version gives
 * no answer, so callers must tell those two apart.
 */
#include "platform/glx_display.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

#include <GL/glx.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/glx.h>

namespace kelvane {
namespace {

bool hasExtension(Display* display, const char* name)
{
    int opcode = 0, eventBase = 0, errorBase = 0;
    return XQueryExtension(display, name, &opcode, &eventBase, &errorBase);
}

// One configuration's attributes, as the GLX protocol lists them: attribute and value pairs.
bool drawsDoubleBufferedRgbaInWindows(const uint32_t* pairs, uint32_t count)
{
    bool doubleBuffered = false, rgba = false, windows = false, visual = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t attribute = pairs[2 * i];
        const uint32_t value = pairs[2 * i + 1];
        if (attribute == GLX_DOUBLEBUFFER)
            doubleBuffered = value != 0;
        else if (attribute == GLX_RENDER_TYPE)
            rgba = value & GLX_RGBA_BIT;
        else if (attribute == GLX_DRAWABLE_TYPE)
            windows = value & GLX_WINDOW_BIT;
        else if (attribute == GLX_VISUAL_ID)
            visual = value != 0;
    }
    // An attribute missing from the list leaves its flag false, so a configuration passes only
    // when all four were reported. A zero visual id means there is no X visual to create a window
    // with.
    return doubleBuffered && rgba && windows && visual;
}

}  // namespace

std::optional<bool> displayOffersOpenGlWindows(Display* display)
{
    if (!display || !hasExtension(display, "GLX"))
        return false;
    xcb_connection_t* connection = XGetXCBConnection(display);
    // Listing the configurations takes GLX 1.3, which every server of the last twenty years speaks.
    xcb_glx_query_version_reply_t* version =
        xcb_glx_query_version_reply(connection, xcb_glx_query_version(connection, 1, 4), nullptr);
    // A failed request yields a null reply, which counts as not listable.
    const bool listable = version && (version->major_version > 1 || version->minor_version >= 3);
    std::free(version);
    if (!listable)
        return std::nullopt;
    xcb_glx_get_fb_configs_reply_t* configs = xcb_glx_get_fb_configs_reply(
        connection, xcb_glx_get_fb_configs(connection, uint32_t(DefaultScreen(display))), nullptr);
    if (!configs)
        return std::nullopt;
    const uint32_t* pairs = xcb_glx_get_fb_configs_property_list(configs);
    const int values = xcb_glx_get_fb_configs_property_list_length(configs);
    const uint32_t perConfig = configs->num_properties;
    bool found = false;
    for (uint32_t c = 0; c < configs->num_FB_configs && !found; ++c) {
        // Stops before a configuration that would run past the reply. With 40 attributes each
        // takes 80 values, so 800 values hold c = 0 to 9, and c = 10 would need 880.
        if (int64_t(c + 1) * perConfig * 2 > values)
            break;
        found = drawsDoubleBufferedRgbaInWindows(pairs + size_t(c) * perConfig * 2, perConfig);
    }
    // pairs points into this reply, so it is freed only after the search.
    std::free(configs);
    return found;
}

bool displayOffersDirectRendering(Display* display)
{
    return display && (hasExtension(display, "DRI3") || hasExtension(display, "DRI2") ||
                       hasExtension(display, "NV-GLX"));
}

}  // namespace kelvane
