#pragma once

#include <utility>
#include <vector>

struct _XDisplay;

// Every window test runs on an X server of its own process (Xvfb), so tests that stack
// windows or move the pointer cannot disturb each other when ctest runs them side by side.
// The first call starts the server, makes it the process's DISPLAY and creates the atoms a
// window manager would; later calls only answer whether it is ready. Call it from the main
// thread before any window exists: the server ends with the thread that started it.
bool usePrivateXDisplay();

// A host's window on the private display, on a connection of its own, for a plug-in's
// window to be embedded in.
class XParentWindow
{
public:
    XParentWindow();
    ~XParentWindow();

    bool isOpen() const noexcept { return display != nullptr; }
    unsigned long id() const noexcept { return window; }

    // Width and height of each window embedded in this one, as the X server sees them.
    std::vector<std::pair<unsigned, unsigned>> childSizes() const;

private:
    _XDisplay* display = nullptr;
    unsigned long window = 0;
};
