// Open descriptors handed between processes over a local socket pair
// (SCM_RIGHTS): a render worker hands its converter host the input it
// holds open, and gets the converter's output back the same way, so that
// neither names a file of the other's by its path.

#pragma once

namespace Platform
{

// A connected pair of local stream sockets, close-on-exec. 0, or -1.
int MakeSocketPair(int fds[2]);

// Sends one byte carrying fd (-1: the byte alone). 0, or -1.
int SendDescriptor(int socket, int fd);

// Receives the byte SendDescriptor sent and the descriptor it carried,
// close-on-exec (-1 when it carried none). 0, or -1 at the socket's end or
// on a failure.
int ReceiveDescriptor(int socket, int *fd);

} // namespace Platform
