/*
 * Starts one private Xvfb server per process and exports it as DISPLAY, then gives tests two
 * helpers, each on its own Xlib connection: a host-style parent window whose embedded children can
 * be measured and located, and a pointer that injects events through the XTest library loaded with
 * dlopen. Both helpers call usePrivateXDisplay first and leave their display null if the server,
 * connection or library is missing, so callers check isOpen or isAvailable before using them.
 * Queries and injected events go through XSync so the server has handled earlier requests.
 */
#include "XDisplay.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The display number the server chose, or empty when it could not start.
std::string startXvfb()
{
    // pipeFds[0] is the read end kept by the test process; pipeFds[1] is handed to Xvfb through
    // -displayfd, where the server writes its display number followed by a newline.
    int pipeFds[2];

    if (pipe (pipeFds) != 0)
        return {};

    // Only async-signal-safe calls between fork and exec: other threads may hold locks.
    const auto fd = std::to_string (pipeFds[1]);
    // Taken before fork so the child can compare it with getppid: if the parent died before prctl
    // took effect, the child has been reparented and exits instead of leaving a server behind.
    const auto testProcess = getpid();
    const auto server = fork();

    if (server == 0)
    {
        // The server goes with the test process, even when that one is cut short, and
        // keeps off the test's output.
        prctl (PR_SET_PDEATHSIG, SIGTERM);

        if (getppid() != testProcess)
            _exit (1);

        close (pipeFds[0]);
        // The write end of the pipe stays open across exec because it was created without
        // close-on-exec, which is how Xvfb can write to it.
        const auto devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, STDOUT_FILENO);
        dup2 (devNull, STDERR_FILENO);

        // -noreset: the server keeps the atoms below when their creator disconnects.
        execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                "1920x1080x24", static_cast<char*> (nullptr));
        // Reached only when exec failed, for example with no Xvfb on the PATH; exiting closes the
        // write end, so the parent reads end-of-file and no digits.
        _exit (127);
    }

    // The parent must drop its copy of the write end, otherwise read would never see end-of-file
    // when the server dies before writing.
    close (pipeFds[1]);
    std::string number;
    char c;

    // Reads one byte at a time up to the newline, so "99\n" gives "99"; when fork failed (server
    // is -1) nothing is read.
    while (server > 0 && read (pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;

    close (pipeFds[0]);

    // With no number the child has exited or is exiting, so it is reaped here rather than left as
    // a zombie.
    if (server > 0 && number.empty())
        waitpid (server, nullptr, 0);

    return number;
}

// Without a window manager the atoms the framework only looks up do not exist, and a
// plug-in window in a host that leaves X errors to Xlib ends the process. These are all
// the atoms the framework's X11 code names.
bool createAtomsAWindowManagerWould()
{
    static const char* const names[] {
        "CLIPBOARD", "JXSelectionWindowProperty", "KWM_DOCKWINDOW", "KWM_WIN_DECORATION", "TARGETS",
        "UTF8_STRING", "WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "WM_STATE", "WM_TAKE_FOCUS",
        "XdndActionAsk", "XdndActionCopy", "XdndActionDescription", "XdndActionLink", "XdndActionList",
        "XdndActionMove", "XdndActionPrivate", "XdndAware", "XdndDrop", "XdndEnter", "XdndFinished", "XdndLeave",
        "XdndPosition", "XdndSelection", "XdndStatus", "XdndTypeList", "_KDE_NET_WM_SYSTEM_TRAY_WINDOW_FOR",
        "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS",
        "_NET_SYSTEM_TRAY_OPCODE", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE",
        "_NET_WM_ACTION_RESIZE", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_CM_S0", "_NET_WM_ICON", "_NET_WM_PID",
        "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT",
        "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_USER_TIME", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA", "_WIN_HINTS", "_XEMBED", "_XEMBED_INFO", "_XSETTINGS_S0",
        "_XSETTINGS_SETTINGS", "text/plain", "text/plain;charset=utf-8", "text/uri-list",
    };

    // Stays open for the process's life, like a window manager's connection would.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // The last argument False makes XInternAtom create each atom that does not exist yet; the
    // first failure ends the function with false.
    for (auto* name : names)
        if (XInternAtom (display, name, False) == None)
            return false;

    // Waits until the server has handled every intern request before the result is reported.
    XSync (display, False);
    return true;
}
} // namespace

bool usePrivateXDisplay()
{
    // Function-local static: the lambda runs only once, thread-safely, and its result is reused,
    // so a failed start is never retried.
    static const bool ready = []
    {
        const auto number = startXvfb();
        // Order matters: DISPLAY must be set before createAtomsAWindowManagerWould calls
        // XOpenDisplay (nullptr), which reads it.
        return ! number.empty() && setenv ("DISPLAY", (":" + number).c_str(), 1) == 0
            && createAtomsAWindowManagerWould();
    }();

    return ready;
}

XParentWindow::XParentWindow()
{
    // The assignment inside the condition leaves display null when either step fails, which is
    // what isOpen and the destructor test.
    if (! usePrivateXDisplay() || (display = XOpenDisplay (nullptr)) == nullptr)
        return;

    // A 1600x600 window at the root's origin with border width 0 and pixel value 0 for border and
    // background; mapping and syncing before returning makes it exist on the server before a
    // plug-in embeds into it.
    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1600, 600, 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);
}

XParentWindow::~XParentWindow()
{
    if (display == nullptr)
        return;

    XDestroyWindow (display, window);
    XCloseDisplay (display);
}

namespace
{
// Direct children of the window in the server's stacking order, bottom first; empty when
// XQueryTree fails.
std::vector<::Window> childrenOf (Display* display, ::Window window)
{
    // Flushes this connection's requests and waits for their replies before the tree is queried.
    XSync (display, False);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<::Window> found;

    if (XQueryTree (display, window, &root, &parent, &children, &count))
        found.assign (children, children + count);

    // XQueryTree allocates the array with Xlib's allocator, so it is released with XFree; the
    // pointer stays null when there is nothing to free.
    if (children != nullptr)
        XFree (children);

    return found;
}
} // namespace

std::vector<std::pair<unsigned, unsigned>> XParentWindow::childSizes() const
{
    std::vector<std::pair<unsigned, unsigned>> sizes;

    for (auto child : childrenOf (display, window))
    {
        ::Window root = 0;
        int x, y;
        unsigned width = 0, height = 0, border, depth;
        // Width and height exclude the border; x and y are relative to this parent and are not
        // needed here.
        XGetGeometry (display, child, &root, &x, &y, &width, &height, &border, &depth);
        sizes.emplace_back (width, height);
    }

    return sizes;
}

std::vector<std::pair<int, int>> XParentWindow::viewableChildPositions() const
{
    std::vector<std::pair<int, int>> positions;

    for (auto child : childrenOf (display, window))
    {
        XWindowAttributes attributes;
        ::Window unused = 0;
        int x = 0, y = 0;

        // Only children whose map_state is IsViewable count, meaning they and all their ancestors
        // are mapped; XTranslateCoordinates turns each child's origin into root coordinates, the
        // frame the fake motion events use.
        if (XGetWindowAttributes (display, child, &attributes) && attributes.map_state == IsViewable
            && XTranslateCoordinates (display, child, DefaultRootWindow (display), 0, 0, &x, &y, &unused))
            positions.emplace_back (x, y);
    }

    return positions;
}

//==============================================================================
XTestPointer::XTestPointer (std::function<void()> settleEvent) : settle (std::move (settleEvent))
{
    // Loaded at run time, so a missing libXtst only makes the pointer unavailable.
    if (! usePrivateXDisplay() || (xtst = dlopen ("libXtst.so.6", RTLD_NOW)) == nullptr)
        return;

    fakeMotion = reinterpret_cast<FakeMotion> (dlsym (xtst, "XTestFakeMotionEvent"));
    fakeButton = reinterpret_cast<FakeButton> (dlsym (xtst, "XTestFakeButtonEvent"));

    // The pointer opens its own connection only when both functions were found; otherwise display
    // stays null and isAvailable is false.
    if (fakeMotion != nullptr && fakeButton != nullptr)
        display = XOpenDisplay (nullptr);
}

XTestPointer::~XTestPointer()
{
    if (display != nullptr)
        XCloseDisplay (display);

    if (xtst != nullptr)
        dlclose (xtst);
}

void XTestPointer::moveTo (int x, int y)
{
    // Screen -1 means the screen the pointer is on; CurrentTime lets the server stamp the event.
    fakeMotion (display, -1, x, y, CurrentTime);
    sent();
}

void XTestPointer::click (int x, int y, unsigned int button)
{
    // Each step syncs and runs settle on its own, so the press and the release arrive as separate
    // handled events at the new position.
    moveTo (x, y);
    press (button);
    release (button);
}

void XTestPointer::sendButton (unsigned int button, bool down)
{
    fakeButton (display, button, down ? True : False, CurrentTime);
    sent();
}

// XSync blocks until the server has handled the fake event, so settle never runs before the event
// exists on the server.
void XTestPointer::sent()
{
    XSync (display, False);
    settle();
}
