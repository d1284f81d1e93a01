// Identifiers of the calling thread and of the process.

#pragma once

namespace Platform
{

// The kernel's thread identifier (gettid), as trace prefixes and temporary
// file names show it.
int ThreadId();

// The process identifier (getpid).
int ProcessId();

} // namespace Platform
