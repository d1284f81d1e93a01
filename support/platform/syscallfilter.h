// Confinement of this process once it no longer needs its rights: for a
// render worker, which decodes files anyone can submit with C libraries.
//
// RestrictReadsTo (Landlock) limits every later open of this process to
// reading below the given roots: no file or folder anywhere may be written,
// made, removed or renamed, and nothing outside the roots read.
//
// InstallSyscallFilter (seccomp, through libseccomp) then allows only the
// calls decoding needs (the table in syscallfilter.cpp, found by tracing
// every format its readers decode): reads and writes on the descriptors it
// holds, opens for reading, memory, threads (a clone that is a thread),
// signals to itself, clocks and its own ids. Any other call (a socket,
// exec, a new process, ptrace, a signal to another process, mount,
// namespaces, modules, io_uring, ...) ends the process at once: its SIGSYS
// handler (async-signal-safe) hands the call's name to the report given
// and exits with forbiddenCallExitCode. An open for writing and the calls
// that change the file system fail with EACCES instead, so that a library
// that only tries (a font cache) goes on.
//
// Both hold for the calling thread and the threads it starts later: call
// them before any other thread exists. Neither can be undone.

#pragma once

#include <string>

namespace Platform
{

// The exit code of a process its filter ended.
constexpr int forbiddenCallExitCode = 90;
// Told the name of the forbidden call, in the SIGSYS handler: it may only
// do what is async-signal-safe (one write).
using ForbiddenCallReport = void (*)(const char *name);

// The Landlock version the kernel offers (0: none).
int LandlockVersion();

// Allows reading only below the roots (folders or files; one that does
// not exist is skipped). 0, or -1 with *why set.
int RestrictReadsTo(const char *const *roots, int count, std::string *why);

// Installs the filter for this process, whose id is ownPid; report (may be
// null) is told a forbidden call's name. 0, or -1 with *why set.
int InstallSyscallFilter(int ownPid, ForbiddenCallReport report, std::string *why);

// The state of seccomp for this process as /proc shows it ("Seccomp:"),
// -1 when unknown.
int SeccompMode(int pid);

// Makes a call a filtered process may not ("socket", "execve", "ptrace",
// "kill" of another process, "fork"; "open" makes folder/written, which
// fails): for a test of the filter only. Its result, or -1 for a name it
// does not know.
int MakeCallForTest(const char *name, const char *folder);

} // namespace Platform
