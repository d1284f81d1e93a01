// The processes under a process, as /proc shows them: for the guard of a
// converter program (guardedprocess.h), which holds the resident size of
// everything the program started to a limit and ends it all, and for the
// render worker above it, which takes back whatever escapes a guard that
// was killed or stopped.
//
// A child subreaper is the process an orphan is handed to when its parent
// ends, instead of init: a subreaper's descendants, however they leave
// their group or session, stay under it until it ends them.
//
// Everything here is async-signal-safe (plain system calls, no allocation),
// so that a fork that never execs may call it.

#pragma once

namespace Platform
{

// Most processes of one tree that TreeResidentBytes counts.
constexpr int mostTreeProcesses = 1024;

// The children of every thread of process pid (0: this process), at out,
// at most most of them; their count.
int ChildrenOf(int pid, int *out, int most);

// The resident sizes of every descendant of process pid (0: this process),
// the process itself not counted, summed in bytes; -1 when the tree has more
// processes than mostTreeProcesses, which no limit should let pass. pageBytes
// is the system's page size (sysconf is not async-signal-safe).
long long TreeResidentBytes(int pid, long long pageBytes);

// Kills (SIGKILL) every descendant of process pid that can be seen now, and
// the process group each of them leads; the tree's own root is left alone.
void KillTree(int pid);

// Makes this process a child subreaper. Returns 0, or -1 with errno set.
int BecomeChildSubreaper();

// Kills every child of this process, with the group each leads, and reaps
// them, until it has none left: a subreaper's orphans are handed to it
// before their parent can be reaped, so at the end nothing it started or
// adopted runs. For a process whose children are all to go; awaited, when
// > 0, is a child whose wait status goes to *awaitedStatus when it is
// reaped here.
void EndAllChildren(int awaited = -1, int *awaitedStatus = nullptr);

// True while the process is stopped (by a signal or a tracer).
bool ProcessIsStopped(int pid);

} // namespace Platform
