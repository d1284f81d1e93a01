// SIGINT and SIGPIPE for the interrupt handler.
//
// On Windows the console delivers an interrupt on a thread of its own, where
// the clean-ups may take locks and touch files.  A Linux signal handler may do
// neither, so SIGINT is blocked in the process and taken with sigwait on a
// dedicated thread, which then runs the clean-ups as ordinary code.  No
// signal handler of ours ever runs.
//
// The mask is inherited: InterruptsStart must run before the process starts
// any other thread, or those threads keep SIGINT deliverable to the default
// action.  Programs that start children must give them a clean signal state
// (spawnsignals.h).

#pragma once

namespace Platform
{

// Looks at the SIGINT disposition in place.  When it is a real handler (an
// application's own), that handler stays and nothing else happens (false).
// Otherwise SIGINT is blocked in the calling thread (and so in every thread
// created after it), its disposition becomes the default (so a blocked
// interrupt stays pending for sigwait even when it was ignored before) and a
// detached thread starts that waits for it and then calls onInterrupt once;
// true.  Call once.
bool InterruptsStart(void (*onInterrupt)());

// SIGINT is discarded (SIG_IGN), whether or not InterruptsStart ran.
void InterruptsIgnore();

// Undoes InterruptsIgnore: the interrupt thread takes SIGINT again, or the
// application's own handler is reinstated, or (when InterruptsStart never
// ran) the disposition InterruptsIgnore replaced comes back.
void InterruptsCatch();

// Reinstates the disposition that was in place before InterruptsStart.  On
// the interrupt thread, SIGINT is also unblocked there, so a second interrupt
// during the clean-ups gets that disposition (the default ends the process).
void InterruptsRestorePrevious();

// SIGPIPE is ignored process-wide; sockets and pipes report EPIPE instead.
void IgnoreBrokenPipe();

// Flushes the standard streams and ends the process at once with the status
// (-1 gives 255), without running exit handlers or static destructors, which
// other threads may still be using. The flush set by SetEndProcessFlush runs
// first.
[[noreturn]] void EndProcess(int status);

// A function EndProcess calls before it ends the process, so that a higher
// layer's buffered output (the diagnostic log) is not lost; null for none.
// It must not wait long: another thread may hold what it needs.
void SetEndProcessFlush(void (*flush)());

} // namespace Platform
