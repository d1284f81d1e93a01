// Echo of typed input on the console, for ConsoleEchoGuard, and whether a
// standard stream is the console at all.
//
// Stands in for GetConsoleMode/SetConsoleMode with ENABLE_ECHO_INPUT: the
// terminal attributes of standard input, with ECHO cleared.

#pragma once

namespace Platform
{

// The saved terminal mode of standard input.
struct ConsoleModeRecord;

// Saves the mode of standard input and switches echo off.  Null when
// standard input is not a terminal (nothing was changed).
ConsoleModeRecord *ConsoleEchoOff();

// Sets the saved mode again.
void ConsoleModeRestore(const ConsoleModeRecord *record);

void ConsoleModeFree(ConsoleModeRecord *record);

// Writes a newline to standard output and flushes it.
void ConsoleNewline();

// Whether the descriptor is a terminal (isatty).
bool IsTerminal(int fd);

} // namespace Platform
