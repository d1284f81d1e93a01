// Console echo over termios (see console.h).

#include "support/platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace Platform
{

struct ConsoleModeRecord
{
    struct termios saved;
};

ConsoleModeRecord *ConsoleEchoOff()
{
    struct termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return nullptr;
    // The record copies the mode before ECHO is cleared, so restoring brings back the user's own
    // setting. The caller owns it and frees it with ConsoleModeFree.
    ConsoleModeRecord *record = new ConsoleModeRecord{mode};
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed but not yet read.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode);
    return record;
}

void ConsoleModeRestore(const ConsoleModeRecord *record)
{
    // Accepts the null that ConsoleEchoOff returns without a terminal.
    if (record) tcsetattr(STDIN_FILENO, TCSAFLUSH, &record->saved);
}

void ConsoleModeFree(ConsoleModeRecord *record)
{
    delete record;
}

void ConsoleNewline()
{
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool IsTerminal(int fd)
{
    return isatty(fd) == 1;
}

} // namespace Platform
