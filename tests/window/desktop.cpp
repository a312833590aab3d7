/*
 * Runs programs and X servers as child processes, reads the screen back as RGB pixels, and sends
 * mouse, key and close requests through Xlib and the xdotool command. A Program holds a child's
 * process id and the pipe its standard error runs into; VirtualScreen keeps an Xvfb server in one,
 * and Desktop holds a display connection. Window calls need a Desktop whose ok() is true: a window
 * is found by title, then its corner is translated to screen coordinates for grabs and clicks.
 * Waiting is done by polling against a steady-clock deadline.
 */
#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kelvane::testing {

bool writePng(const RgbImage& image, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a failure by jumping back here, where setjmp then returns nonzero; the zero
    // of the first pass lets the writing begin.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, &image.pixels[size_t(y) * image.width * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so its result decides whether the
    // picture was written.
    return std::fclose(file) == 0;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Asked before the clock is read, so a zero limit still gets one try. With a limit of 120
        // ms and a quick condition, the tries come at about 0, 50, 100 and 150 ms.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Program::Program(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const std::string& cwd)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        // A test run that dies must not leave its programs and X servers behind: they hold its
        // output open, and the test driver would wait for them until its time-out.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The child's standard error now runs into the pipe; its standard output stays the test's
        // own.
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        // These are added to the inherited environment; the 1 lets them replace variables already
        // set.
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        // execv wants a null-terminated array with the program itself first. The pointers borrow
        // from the caller's strings, which live until the exec replaces this process.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. _exit leaves the output buffers copied from the parent
        // unflushed, so nothing is printed twice.
        _exit(127);
    }
    // While the parent held a write end, reading the pipe could not come to end-of-file.
    close(pipeEnds[1]);
    errorPipe_ = pipeEnds[0];
    // Lets standardError() return when the pipe is empty instead of waiting for the program to
    // write.
    fcntl(errorPipe_, F_SETFL, O_NONBLOCK);
}

Program::~Program()
{
    // Once exitCode_ is set the child has been reaped and its number may belong to another
    // process, so it must not be signalled.
    if (pid_ > 0 && !exitCode_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (errorPipe_ >= 0)
        close(errorPipe_);
}

std::optional<int> Program::waitForExit(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exitCode_) {
        // Emptying the pipe in each round keeps a talkative program from blocking on a full pipe,
        // which would stop it from ever exiting.
        standardError();
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A program ended by a signal gets 128 plus its number, as in a shell: exit(3) gives
            // 3, SIGKILL (9) gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Picks up what was written between the last read and the exit.
    standardError();
    return exitCode_;
}

const std::string& Program::standardError()
{
    char chunk[4096];
    ssize_t n;
    // An empty pipe gives -1 and a closed one 0; both end the loop. Text gathers over calls, so
    // the result is everything read so far.
    while (errorPipe_ >= 0 && (n = read(errorPipe_, chunk, sizeof chunk)) > 0)
        standardError_.append(chunk, size_t(n));
    return standardError_;
}

namespace {

// Whether a live server holds the display number. A server that was killed leaves its lock file
// behind; the next server on that number finds it stale and takes it over.
bool displayNumberTaken(int number)
{
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    FILE* file = std::fopen(lock.c_str(), "r");
    if (!file)
        return false;
    long pid = 0;
    const bool read = std::fscanf(file, "%ld", &pid) == 1;
    std::fclose(file);
    // Signal 0 only tests whether the process exists. ESRCH alone means it is gone; a refusal
    // because another user owns it counts as taken, as does a lock without a readable number.
    return !read || pid <= 0 || kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

VirtualScreen::VirtualScreen(const std::vector<std::string>& extraArguments)
{
    for (int number = 140; number < 200 && !ok_; ++number) {
        if (displayNumberTaken(number))
            continue;
        display_ = ":" + std::to_string(number);
        std::vector<std::string> arguments = {display_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        server_ = std::make_unique<Program>("/usr/bin/Xvfb", arguments, std::map<std::string, std::string>{}, "/");
        // Up to 100 tries 50 ms apart give a server about five seconds before the next number is
        // tried.
        for (int attempt = 0; attempt < 100 && !ok_; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Tests whether there is an exit code at all, so an exit with 0 counts too.
            if (server_->waitForExit(std::chrono::milliseconds(0)))
                break;  // another server took the number first
            Display* probe = XOpenDisplay(display_.c_str());
            if (probe) {
                XCloseDisplay(probe);
                ok_ = true;
            }
        }
    }
}

// Asked to end, the server removes its lock file; killed, it could not.
VirtualScreen::~VirtualScreen()
{
    if (!server_ || server_->pid() <= 0)
        return;
    // If the server outlasts the five seconds, Program's destructor kills it.
    kill(server_->pid(), SIGTERM);
    server_->waitForExit(std::chrono::seconds(5));
}

// A window can vanish between two requests (the program under test ended or crashed). Xlib's own
// handler would end the whole test run there; the test's expectations say what went wrong instead.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

Desktop::Desktop(const char* display)
{
    // The handler is process-wide, so it covers other Xlib connections too.
    XSetErrorHandler(ignoreXError);
    // A busy Xvfb now and then refuses a connection made right after another one closed.
    for (int attempt = 0; attempt < 40 && !display_; ++attempt) {
        display_ = XOpenDisplay(display);
        if (!display_)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Desktop::~Desktop()
{
    if (display_)
        XCloseDisplay(display_);
}

std::string Desktop::name() const { return display_ ? DisplayString(display_) : ""; }

// Depth first through the window tree, since a window manager may put a program's window inside a
// frame of its own. A window with the right title that is not viewable is passed over, and its
// children are still searched.
std::optional<Window> Desktop::search(Window from, const std::string& title)
{
    XWindowAttributes attributes;
    char* name = nullptr;
    if (XFetchName(display_, from, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match && XGetWindowAttributes(display_, from, &attributes) && attributes.map_state == IsViewable)
            return from;
    }
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    // Fails when the window vanished during the walk; that branch then counts as not found.
    if (!XQueryTree(display_, from, &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i)
        found = search(children[i], title);
    if (children)
        XFree(children);
    return found;
}

std::optional<Window> Desktop::findWindow(const std::string& title, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto window = search(DefaultRootWindow(display_), title))
            return window;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void Desktop::origin(Window window, int& x, int& y)
{
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
}

RgbImage Desktop::grab(int x, int y, int width, int height)
{
    RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    // Reads the root window, so whatever covers the area on screen is in the picture. An area
    // reaching off the screen makes the request fail, which gives an image of 0 by 0.
    XImage* shot = XGetImage(display_, DefaultRootWindow(display_), x, y, unsigned(width), unsigned(height),
                             AllPlanes, ZPixmap);
    if (!shot)
        return {};
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(shot, column, row);
            uint8_t* p = &image.pixels[(size_t(row) * width + column) * 3];
            // The shifts fit a 24-bit screen with red in the top byte: 0x1E90FF becomes 30, 144,
            // 255.
            p[0] = uint8_t((pixel & shot->red_mask) >> 16);
            p[1] = uint8_t((pixel & shot->green_mask) >> 8);
            p[2] = uint8_t(pixel & shot->blue_mask);
        }
    }
    XDestroyImage(shot);
    return image;
}

RgbImage Desktop::grabClient(Window window, int width, int height)
{
    int x = 0;
    int y = 0;
    origin(window, x, y);
    return grab(x, y, width, height);
}

RgbImage Desktop::grabClientWhen(Window window, int width, int height,
                                 const std::function<bool(const RgbImage&)>& condition, std::chrono::milliseconds limit)
{
    RgbImage client;
    waitUntil(
        [&] {
            // Each grab replaces the last, so the caller gets the final one whether or not the
            // condition held and has to check it again.
            client = grabClient(window, width, height);
            return condition(client);
        },
        limit);
    return client;
}

void Desktop::requestClose(Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    // XSendEvent only queues the event and no reply is awaited, so without the flush it could stay
    // in the buffer.
    XFlush(display_);
}

namespace {

// Returns once xdotool has ended, so its sleeps hold up the caller as well.
int runXdotool(const std::string& display, const std::string& arguments)
{
    const std::string command = "DISPLAY=" + display + " xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

}  // namespace

void Desktop::click(Window window, int clientX, int clientY)
{
    int x = 0;
    int y = 0;
    origin(window, x, y);
    // GTK takes a press only on a control the pointer has entered: move, let it notice, then click.
    runXdotool(name(), "mousemove " + std::to_string(x + clientX) + " " + std::to_string(y + clientY) +
                           " sleep 0.1 click 1");
}

void Desktop::clickRepeatedly(Window window, int clientX, int clientY, int times, int intervalMs)
{
    int x = 0;
    int y = 0;
    origin(window, x, y);
    runXdotool(name(), "mousemove " + std::to_string(x + clientX) + " " + std::to_string(y + clientY) +
                           " sleep 0.1 click --repeat " + std::to_string(times) + " --delay " +
                           std::to_string(intervalMs) + " 1");
}

void Desktop::hold(Window window, int clientX, int clientY, std::chrono::milliseconds held)
{
    int x = 0;
    int y = 0;
    origin(window, x, y);
    char seconds[32];
    // xdotool sleeps in seconds: 1500 ms becomes "1.500".
    std::snprintf(seconds, sizeof seconds, "%.3f", std::chrono::duration<double>(held).count());
    runXdotool(name(), "mousemove " + std::to_string(x + clientX) + " " + std::to_string(y + clientY) +
                           " sleep 0.1 mousedown 1 sleep " + seconds + " mouseup 1");
}

// With --sync xdotool waits for the focus to arrive before it types, so the keys do not go to the
// window focused before.
void Desktop::key(Window window, const std::string& keys)
{
    // Synthetic key events sent to a window are ignored by GTK: give it the focus and type for real.
    runXdotool(name(), "windowfocus --sync " + std::to_string(window) + " key " + keys);
}

}  // namespace kelvane::testing
