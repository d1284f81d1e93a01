// Confinement of this process once it no longer needs its rights: for a
// render worker, which decodes files anyone can submit with C libraries.
//
// RestrictReadsTo (Landlock) limits every later open of this process to
// reading below the given roots: no file or folder anywhere may be written,
// made, removed or renamed, and nothing outside the roots read.
//
// InstallSyscallFilter (seccomp, through libseccomp) then forbids the calls
// a decoder never needs: sockets (socket, connect, bind, ...), exec, new
// processes (fork, vfork, a clone that is no thread), ptrace and the
// process_vm calls, signals to any process but this one, the namespace,
// mount and module calls, io_uring (which would bypass the filter) and
// opens for writing or creating. A forbidden call ends the process at
// once: its SIGSYS handler (async-signal-safe) exits with
// forbiddenCallExitBase plus the call's place in the list, which
// ForbiddenCallName turns back into its name for the owner. An open for
// writing and the calls that change the file system fail with EACCES
// instead, so that a library that only tries (a font cache) goes on.
//
// Both hold for the calling thread and the threads it starts later: call
// them before any other thread exists. Neither can be undone.

#pragma once

#include <string>

namespace Platform
{

// The first exit code of a process ended by a forbidden call; the codes up
// to forbiddenCallExitBase + forbiddenCallCount - 1 name one call each.
constexpr int forbiddenCallExitBase = 90;
int ForbiddenCallCount();
// The name of the call an exit code stands for, or null.
const char *ForbiddenCallName(int exitCode);

// The Landlock version the kernel offers (0: none).
int LandlockVersion();

// Allows reading only below the roots (folders or files; one that does
// not exist is skipped). 0, or -1 with *why set.
int RestrictReadsTo(const char *const *roots, int count, std::string *why);

// Installs the filter for this process, whose id is ownPid. 0, or -1 with
// *why set.
int InstallSyscallFilter(int ownPid, std::string *why);

// The state of seccomp for this process as /proc shows it ("Seccomp:"),
// -1 when unknown.
int SeccompMode(int pid);

// Makes a socket, which a filtered process may not: for a test of the
// filter only. The descriptor, or -1.
int OpenSocketForTest();

} // namespace Platform
