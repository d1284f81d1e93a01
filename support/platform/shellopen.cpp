// xdg-open through posix_spawnp (see shellopen.h).

#include "support/platform/shellopen.h"
#include "support/platform/spawnsignals.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

// Starts xdg-open with a reset signal state and blocks until it ends, turning its exit status into
// a bool.
extern char **environ;

namespace Platform
{

bool RunXdgOpen(const char *address)
{
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    if (ResetChildSignals(&attr) != 0)
    {
        posix_spawnattr_destroy(&attr);
        return false;
    }
    char program[] = "xdg-open";
    char *argv[] = {program, const_cast<char *>(address), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    int status = 0;
    // A signal may interrupt the wait; retrying makes sure the child is still reaped.
    while (waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR) return false;
    }
    // Death by a signal counts as failure, like any nonzero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace Platform
