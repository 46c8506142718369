#pragma once

#include <functional>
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

    // Screen positions of the embedded windows the server shows, for pointer events to hit.
    std::vector<std::pair<int, int>> viewableChildPositions() const;

private:
    _XDisplay* display = nullptr;
    unsigned long window = 0;
};

// Real pointer events through the X server's test extension, as a user's mouse gives them.
// The extension's library is loaded at run time. Each event has reached the server when
// settle is called; settle lets the caller's event loop take it in.
class XTestPointer
{
public:
    explicit XTestPointer (std::function<void()> settle);
    ~XTestPointer();
    XTestPointer (const XTestPointer&) = delete;
    XTestPointer& operator= (const XTestPointer&) = delete;

    bool isAvailable() const noexcept { return display != nullptr; }

    void moveTo (int x, int y);
    void press (unsigned int button) { sendButton (button, true); }
    void release (unsigned int button) { sendButton (button, false); }
    void click (int x, int y, unsigned int button);

    static constexpr unsigned int left = 1, right = 3;

private:
    void sendButton (unsigned int button, bool down);
    void sent();

    using FakeMotion = int (*) (_XDisplay*, int, int, int, unsigned long);
    using FakeButton = int (*) (_XDisplay*, unsigned int, int, unsigned long);

    std::function<void()> settle;
    void* xtst = nullptr;
    _XDisplay* display = nullptr;
    FakeMotion fakeMotion = nullptr;
    FakeButton fakeButton = nullptr;
};
