#pragma once

#include "LoopbackPort.h"

#include <poll.h>

// A port on 127.0.0.1 that takes connections into its queue and never answers them.
// Closing it resets every connection still waiting there.
class SilentListener
{
public:
    SilentListener()
        : socket (listenOnLoopback (SOCK_STREAM | SOCK_NONBLOCK, 8, port))
    {
    }

    ~SilentListener() { close(); }

    SilentListener (const SilentListener&) = delete;
    SilentListener& operator= (const SilentListener&) = delete;

    int getPort() const noexcept { return port; }

    // True when a connection waits in the queue; it stays there.
    bool connectionWaiting() const
    {
        pollfd waiting { socket, POLLIN, 0 };
        return ::poll (&waiting, 1, 0) == 1;
    }

    void close()
    {
        if (socket >= 0)
            ::close (socket);
        socket = -1;
    }

private:
    int port = 0;
    int socket = -1;
};
