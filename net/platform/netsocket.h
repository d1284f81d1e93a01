// The socket calls of the network layer that differ by platform: blocking
// mode, sends that never raise SIGPIPE, keep-alive timing, the half-close,
// and the process-wide start-up that ignores SIGPIPE.  The client layer
// reaches the socket only through here.

#pragma once

#include <cstddef>
#include <sys/types.h>

namespace NetSocket
{

// Ignores SIGPIPE for the whole process, once; later calls do nothing.  A
// peer that resets the connection then gives EPIPE instead of killing us.
void IgnoreBrokenPipeOnce();

// Switches O_NONBLOCK; false with errno set on failure.
[[nodiscard]] bool SetBlocking(int socket, bool blocking);

// send with MSG_NOSIGNAL added to flags.
ssize_t Send(int socket, const void *data, size_t length, int flags = 0);

// recv; flags as for recv (MSG_PEEK).
ssize_t Receive(int socket, void *buffer, size_t length, int flags = 0);

// Keep-alive timing in seconds: idle time before the first probe and the
// interval between probes.  False with errno set when an option fails.
[[nodiscard]] bool SetKeepAliveTiming(int socket, int idleSeconds, int intervalSeconds);

// The number of unanswered probes before the connection is dropped.
[[nodiscard]] bool SetKeepAliveCount(int socket, int count);

// Reads back the timing SetKeepAliveTiming set; false when unreadable.
[[nodiscard]] bool GetKeepAliveTiming(int socket, int *idleSeconds, int *intervalSeconds);

// Whether the error of a failed recv or send means "try again later".
bool IsRetryable(int error);

// Half-closes the sending direction (shutdown for writing): the peer sees
// the end of our input.  A socket already closed or shut down is left as it
// is; nobody can act on that failure.
void ShutdownSend(int socket);

// close, keeping errno as it was.
void Close(int socket);

} // namespace NetSocket
