#pragma once

#include <optional>

typedef struct _XDisplay Display;

namespace kelvane {

// Whether the X display offers OpenGL windows: the GLX extension, and a double-buffered RGBA
// configuration that can draw in a window. Asked of the X server over the GLX protocol itself,
// which does not load the OpenGL driver into the program: on a display that can only render in
// software the program never needs it, and loading it is the longest single step of a start.
// Nothing when the server cannot list its configurations (GLX before 1.3).
std::optional<bool> displayOffersOpenGlWindows(Display* display);

// Whether the display offers a program a way to render on a graphics processor: Mesa's DRI3 or
// DRI2, or the GLX of the one vendor that uses neither. Without any of them OpenGL here can only
// be a software renderer, and that is known without asking the driver.
bool displayOffersDirectRendering(Display* display);

}  // namespace kelvane
