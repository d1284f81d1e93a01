// Reading a pipe with a time limit: the alternative-sync agent's replies
// are awaited for a bounded time, so a hung agent cannot hold a command.

#pragma once

namespace Platform
{

// Reads at most n bytes from fd once bytes are waiting, waiting at most
// timeoutMs.  Returns the bytes read, 0 at the end of the data, -1 on a
// failure (errno kept) and -2 when the time ran out.
int ReadWithin(int fd, char *buffer, int n, int timeoutMs);

} // namespace Platform
