#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// A listening socket on 127.0.0.1 at a port the system picks; test servers never listen
// anywhere else. Throws when that cannot be had.
inline int listenOnLoopback (int socketType, int backlog, int& port)
{
    const auto socket = ::socket (AF_INET, socketType, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);

    if (socket < 0 || ::bind (socket, reinterpret_cast<sockaddr*> (&address), length) != 0
        || ::listen (socket, backlog) != 0
        || ::getsockname (socket, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        if (socket >= 0)
            ::close (socket);

        throw std::runtime_error ("cannot listen on 127.0.0.1");
    }

    port = ntohs (address.sin_port);
    return socket;
}
