// Opening an address with the desktop's handler, for ShellOpen:
// xdg-open in place of ShellExecuteExA.

#pragma once

namespace Platform
{

// Runs "xdg-open" (found through PATH) with the address as its one argument,
// without a shell, waits for it and tells whether it reported success.
bool RunXdgOpen(const char *address);

} // namespace Platform
