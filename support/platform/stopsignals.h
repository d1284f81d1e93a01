// SIGTERM, SIGINT and SIGHUP for a program that ends through its own event
// loop (the thumbnail daemon under a supervisor, or stopped from a console
// or by the loss of its terminal).
//
// The handler does nothing but write the signal's number as one byte into a
// pipe, which is async-signal-safe; the program watches the pipe's reading
// end among its other inputs and runs its ordinary shutdown when a byte
// arrives (SIGHUP: a reload, for a program that has one). A second SIGTERM
// or SIGINT before the program has ended takes the signal's default
// action, so a shutdown that hangs can still be cut short. The handlers are
// reset to the default in a child at exec, so programs the process starts
// are not affected.

#pragma once

namespace Platform
{

// Installs the handlers once per process and returns the pipe's reading
// end (non-blocking, closed on exec); -1 when the pipe or a handler could
// not be set up. Later calls return the same descriptor.
int StopSignalsInstall();

// The number of a stop signal that arrived and was not taken yet; 0 when
// none is waiting. Never blocks.
int StopSignalsTake();

} // namespace Platform
