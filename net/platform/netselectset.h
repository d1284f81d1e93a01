// NetSelectSet: waits until one socket is readable or writable, with a time
// limit.  Built on poll, so there is no limit on descriptor numbers; each TCP
// transport owns one for its socket.

#pragma once

class NetSelectSet
{
public:
    explicit NetSelectSet(int socket = -1) : socket(socket) {}

    int Socket() const { return socket; }
    void SetSocket(int s) { socket = s; }

    // readable and writable say what to wait for (non-zero: wait for it).
    // timeoutMs below 0 waits without a limit.  An interrupted wait is
    // resumed for what is left of the time.  Returns 1 when something is
    // ready, readable and writable then saying which; 0 on timeout with both
    // cleared; -1 on failure with errno set.  A hang-up or socket error
    // counts as ready in the directions asked for, so that the following
    // recv or send reports it.
    [[nodiscard]] int Wait(int &readable, int &writable, int timeoutMs);

private:
    int socket;
};
