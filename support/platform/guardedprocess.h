// A child program run under a guard process that ends it, and everything
// it started, however its owner ends: for the daemon's converter programs,
// which are an administrator's scripts and may start children of their own,
// put them in the background or leave their process group with setsid.
//
// The guard is a fork of the owner that never runs other code: it leads a
// process group of its own (so a kill of the owner's group, the daemon's
// way of ending a render worker, leaves it to tidy up), and it is a child
// subreaper, so every descendant whose parent ends becomes its child, in or
// out of the program's group and session. It watches three things: the
// program's end, a time limit, and a control pipe from the owner, whose end
// comes when the owner closes it or ends in any way (killed, crashed, its
// parent-death signal). At any of them it kills the program's group and
// then every descendant until it has none left, and exits with the
// program's exit code. A time limit or the owner's end also removes the
// program's output file, so that no half-written output stays behind.
//
// The program itself leads its own process group, gets SIGKILL when the
// guard ends (PR_SET_PDEATHSIG), and starts with the given address-space
// limit (RLIMIT_AS) and environment, its signals reset as spawnsignals.h
// describes.

#pragma once

namespace Platform
{

struct GuardedProgram
{
    // The argument vector (null-terminated); argv[0] without a "/" is
    // searched for on PATH.
    char *const *argv = nullptr;
    // The whole environment (null-terminated); null gives the owner's.
    char *const *envp = nullptr;
    // The program's standard streams (inheritDescriptor keeps the owner's).
    int inputFd = -1;
    int outputFd = -1;
    int errorFd = -1;
    // The soft and hard RLIMIT_AS of the program; <= 0 keeps the owner's.
    long long addressSpaceBytes = 0;
    // The guard ends the program after this long; <= 0 means only at the
    // program's or the owner's end.
    int timeLimitMs = 0;
    // Removed by the guard when the program is ended by the time limit or
    // the owner's end (never after the program ended by itself); may be
    // null.
    const char *abandonedOutputPath = nullptr;
};

// A started guard: its process id (reaped with ReapProcess or WaitProcess
// of process.h; its exit code is the program's, 128 + the signal number for
// a program ended by a signal) and the owner's end of its control pipe.
struct GuardedRun
{
    int guardPid = -1;
    int controlFd = -1;
};

// Starts the program under a guard and waits until it is running. Returns
// 0, or -1 with errno set; a program that cannot be executed is reported
// here (the errno of its exec), not by an exit code.
int SpawnGuarded(const GuardedProgram &program, GuardedRun *run);

// Tells the guard to end the program now, with its output removed, and
// closes the control pipe; the guard is reaped by the caller afterwards.
void AbandonGuarded(GuardedRun *run);

// Closes the control pipe after the guard has been reaped.
void ReleaseGuarded(GuardedRun *run);

} // namespace Platform
