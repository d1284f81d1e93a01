// Identifiers of the calling thread and of the process.

#pragma once

namespace Platform
{

// The kernel's thread identifier (gettid), as trace prefixes and temporary
// file names show it.
int ThreadId();

// The process identifier (getpid).
int ProcessId();

// Has handler run in the child of every later fork of this process
// (pthread_atfork), so that what a thread cached of ThreadId can be asked
// again there.  False when the system could not register it.
bool OnForkInChild(void (*handler)());

} // namespace Platform
