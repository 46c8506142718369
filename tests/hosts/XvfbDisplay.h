#pragma once

#include <string>
#include <sys/types.h>

// A private Xvfb server for window tests: started on a free display number, made the
// process's DISPLAY, stopped again at the end. Without a window manager the atoms the
// framework only looks up do not exist yet, so they are created up front (and kept:
// -noreset stops the server from forgetting them when their creator disconnects).
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();

    bool isRunning() const noexcept { return ! name.empty(); }
    const std::string& getName() const noexcept { return name; }

private:
    pid_t server = -1;
    std::string name, previousDisplay;
    bool hadDisplay = false;
};
