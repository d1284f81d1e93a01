// Identifiers of the calling thread, of the process and of its user.

#pragma once

namespace Platform
{

// The kernel's thread identifier (gettid), as trace prefixes and temporary
// file names show it.
int ThreadId();

// The process identifier (getpid).
int ProcessId();

// The effective user's identifier (geteuid).
unsigned EffectiveUserId();

} // namespace Platform
