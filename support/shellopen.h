// Opening an address with the desktop's handler.
//
// On Linux this runs xdg-open with the address as its single argument,
// without a shell, and only for http:// and https:// addresses: anything else
// (a file, a program, another scheme) could make the desktop run something a
// server chose.

#pragma once

// Whether ShellOpen will hand the text on: it starts with "http://" or
// "https://" (scheme in any case) and holds no control characters.
bool IsShellOpenAddress(const char *text);

// Opens the address; false when it is refused, xdg-open cannot be started or
// xdg-open reports a failure.  Waits for xdg-open to finish.
bool ShellOpen(const char *text);
