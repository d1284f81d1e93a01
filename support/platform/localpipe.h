// The local stream an already running program listens on: the
// alternative-sync agent's "pipe:" form.  Here that is a Unix-domain
// stream socket named by a path, since one named FIFO opened for reading
// and writing would read back our own requests.  Every wait is bounded.

#pragma once

namespace Platform
{

// Connects to the stream socket at the path: its descriptor, or -1 with
// errno set (ENAMETOOLONG for a path the socket address cannot hold).
int ConnectLocalPipe(const char *path);

// Bytes waiting to be read, or -1 with errno set.
int LocalPipeWaiting(int fd);

// True when errno says the other end is gone or the descriptor is not a
// connected stream (broken, not connected, reset, bad descriptor).
bool LocalPipeGone(int code);

// Writes all n bytes within timeoutMs: 0, -1 on a failure (errno kept; a
// closed peer raises no signal) or -2 when the time ran out.
int WriteLocalPipe(int fd, const char *data, int n, int timeoutMs);

// Closes the descriptor: 0, or -1 with errno set.
int CloseLocalPipe(int fd);

} // namespace Platform
