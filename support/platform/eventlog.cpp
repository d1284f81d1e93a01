// write(2) to the standard error descriptor and syslog(3) as its fallback.

#include "support/platform/eventlog.h"

#include <cerrno>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace Platform
{

bool WriteStandardError(const char *bytes, int length)
{
    // errno is put back on the way out, so logging does not disturb a caller that is still
    // handling an error.
    const int saved = errno;
    // Only asks whether the descriptor is open; false tells the caller that nothing was written.
    if (fcntl(STDERR_FILENO, F_GETFD) < 0)
    {
        errno = saved;
        return false;
    }
    while (length > 0)
    {
        const ssize_t n = write(STDERR_FILENO, bytes, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR) continue;
        // A failed write ends the loop, but the result is still true.
        if (n <= 0) break;
        bytes += n;
        length -= static_cast<int>(n);
    }
    errno = saved;
    return true;
}

void WriteSystemLog(const char *tag, const char *text)
{
    const int saved = errno;
    openlog(tag, LOG_PID, LOG_USER);
    // The fixed format keeps percent signs in text from being read as conversions.
    syslog(LOG_INFO, "%s", text);
    closelog();
    errno = saved;
}

} // namespace Platform
