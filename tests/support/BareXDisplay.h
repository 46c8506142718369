#pragma once

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

// A window manager creates the window-manager atoms; on a bare Xvfb they do not exist
// yet, and outside a standalone program the framework leaves X errors to Xlib, which
// exits. Interning them first lets a test put windows on such a display. False when
// there is no display.
inline bool prepareBareXDisplay()
{
    static const bool prepared = []
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW);

        if (x11 == nullptr || std::getenv ("DISPLAY") == nullptr)
            return false;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = (OpenDisplay) dlsym (x11, "XOpenDisplay");
        auto internAtom = (InternAtom) dlsym (x11, "XInternAtom");
        auto* display = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;

        if (display == nullptr || internAtom == nullptr)
            return false;

        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                            "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE_SKIP_TASKBAR",
                            "_NET_WM_STATE_ABOVE", "_NET_WM_NAME", "_NET_WM_ICON" })
            internAtom (display, name, 0);

        // Stays open: when its last client leaves, Xvfb resets and forgets the atoms again.
        return true;
    }();

    return prepared;
}
