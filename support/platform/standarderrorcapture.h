// Standard error held back for a while: a library that writes its
// complaints straight to file descriptor 2 (as libpng's default error
// handler does) can have them handed to the caller instead, who knows which
// file they are about. For a process that does one thing at a time, such
// as a render worker: the descriptor is the whole process's.

#pragma once

#include <string>

namespace Platform
{

class StandardErrorCapture
{
public:
    // From now on, what the process writes to standard error goes into an
    // unnamed file in memory; nothing is held back when that cannot be made.
    StandardErrorCapture();
    // Standard error as it was; what was held back and not taken is lost.
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    // Gives standard error back and returns what was written meanwhile, at
    // most mostBytes of it (the rest is dropped); later calls return "".
    std::string take(size_t mostBytes);

private:
    void restore();

    int saved = -1;  // the descriptor standard error was
    int holder = -1; // the file that holds what was written
};

} // namespace Platform
