// A connected loopback TCP pair for the benchmarks that measure transports
// against the raw socket: [0] connecting side, [1] accepted side.

#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Connects a socket to a short-lived loopback listener, all on the calling thread; after true, the
// caller owns both descriptors.
inline bool TcpPair(int fds[2])
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one, and getsockname writes it back here for
    // connect.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    {
        if (listener >= 0) close(listener);
        return false;
    }
    fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes the handshake into the listen backlog, so this blocking connect returns
    // before accept4 runs.
    if (connect(fds[0], reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    {
        close(fds[0]);
        close(listener);
        return false;
    }
    fds[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    return fds[1] >= 0;
}
