/*
 * Starts a private Xvfb server, makes it the process's DISPLAY and creates up front the
 * window-manager atoms the framework only looks up. The constructor forks, learns the display
 * number Xvfb picked through a pipe, saves any previous DISPLAY and then interns the atoms; the
 * destructor puts DISPLAY back and stops the server.
 */
#include "XvfbDisplay.h"

#include <X11/Xlib.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Opens a connection of its own, interns each name with only_if_exists False so that the atom is
// created, and syncs so that the server has handled every request before the connection closes.
void createAtomsAWindowManagerWouldHave (const std::string& displayName)
{
    // Every atom the framework looks up without creating it.
    static const char* const names[] {
        "CLIPBOARD", "KWM_WIN_DECORATION", "TARGETS", "UTF8_STRING", "WM_CHANGE_STATE", "WM_DELETE_WINDOW",
        "WM_PROTOCOLS", "WM_STATE", "WM_TAKE_FOCUS", "XdndActionAsk", "XdndActionCopy", "XdndActionDescription",
        "XdndActionLink", "XdndActionList", "XdndActionMove", "XdndActionPrivate", "XdndAware", "XdndDrop",
        "XdndEnter", "XdndFinished", "XdndLeave", "XdndPosition", "XdndSelection", "XdndStatus", "XdndTypeList",
        "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS",
        "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_RESIZE",
        "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ICON", "_NET_WM_PID", "_NET_WM_PING", "_NET_WM_STATE",
        "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_MAXIMIZED_HORZ",
        "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_USER_TIME", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA", "_WIN_HINTS", "_XEMBED",
        "_XEMBED_INFO",
    };

    if (auto* display = XOpenDisplay (displayName.c_str()))
    {
        for (auto* atomName : names)
            XInternAtom (display, atomName, False);

        XSync (display, False);
        XCloseDisplay (display);
    }
}
} // namespace

XvfbDisplay::XvfbDisplay()
{
    int pipeFds[2];

    if (pipe (pipeFds) != 0)
        return;

    server = fork();

    if (server == 0)
    {
        close (pipeFds[0]);

        // The server goes with the test process, even when that one is cut short, and
        // keeps off the test's output.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        const auto devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, STDOUT_FILENO);
        dup2 (devNull, STDERR_FILENO);

        // -displayfd makes Xvfb choose a free display number and write it, ended by a newline, to
        // this inherited descriptor.
        const auto fdText = std::to_string (pipeFds[1]);
        execlp ("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-noreset",
                "-screen", "0", "1600x1200x24", static_cast<char*> (nullptr));
        // Reached only when exec fails; the write end closes with the child, so the parent reads
        // end of file and number stays empty.
        _exit (127);
    }

    // The parent must drop its own write end, or read would block for ever when Xvfb dies without
    // writing.
    close (pipeFds[1]);
    std::string number;
    char c;

    // A failed fork leaves server at -1, which skips the read, so number stays empty.
    while (server > 0 && read (pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;

    close (pipeFds[0]);

    if (number.empty())
        return;

    if (const auto* current = std::getenv ("DISPLAY"))
    {
        hadDisplay = true;
        previousDisplay = current;
    }

    name = ":" + number;
    setenv ("DISPLAY", name.c_str(), 1);
    createAtomsAWindowManagerWouldHave (name);
}

XvfbDisplay::~XvfbDisplay()
{
    // Puts back the value the constructor saved, or removes DISPLAY when none was saved.
    if (hadDisplay)
        setenv ("DISPLAY", previousDisplay.c_str(), 1);
    else
        unsetenv ("DISPLAY");

    if (server > 0)
    {
        kill (server, SIGTERM);
        // Reaps the stopped server so that no zombie process remains.
        waitpid (server, nullptr, 0);
    }
}
