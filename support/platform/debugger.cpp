// The debugger check through /proc/self/status and the break with SIGTRAP.

#include "support/platform/debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform
{

bool DebuggerAttached()
{
    std::FILE *status = std::fopen("/proc/self/status", "re");
    // Without a readable status file the answer is no, so callers that check first do not raise
    // the signal.
    if (!status) return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof(line), status))
    {
        if (std::strncmp(line, "TracerPid:", 10) == 0)
        {
            // The number follows the 10-byte label, and strtol skips the tab between:
            // "TracerPid:\t1234" gives 1234, so true.
            attached = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

void BreakIntoDebugger()
{
    std::raise(SIGTRAP);
}

} // namespace Platform
