/* Asks a window to close as a window manager does when its close box is clicked: a WM_PROTOCOLS
 * client message carrying WM_DELETE_WINDOW. xdotool can only destroy a window or kill its client,
 * which would measure a crash, not a close.
 *
 *   wm_close WINDOW_ID     (decimal or 0x hex, as xdotool prints it; DISPLAY chooses the server)
 */
#include <stdio.h>
#include <stdlib.h>

#include <X11/Xlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
        return 2;
    }
    char* end = NULL;
    Window window = (Window)strtoul(argv[1], &end, 0);
    if (*end != '\0' || window == 0) {
        fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    /* Only once the server has passed the message on does the caller's clock for the close start. */
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
