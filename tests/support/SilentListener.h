#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// A port on 127.0.0.1 that takes connections into its queue and never answers them.
// Closing it resets every connection still waiting there.
class SilentListener
{
public:
    SilentListener()
    {
        socket = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);

        if (::bind (socket, reinterpret_cast<sockaddr*> (&address), length) != 0 || ::listen (socket, 8) != 0
            || ::getsockname (socket, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            throw std::runtime_error ("cannot listen on 127.0.0.1");

        port = ntohs (address.sin_port);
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
    int socket = -1;
    int port = 0;
};
