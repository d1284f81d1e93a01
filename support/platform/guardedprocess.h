// A child program run under a guard process that ends it, and everything
// it started, however its owner ends: for the daemon's converter programs,
// which are an administrator's scripts and may start children of their own,
// put them in the background or leave their process group with setsid.
//
// The guard is a fork of the owner that never runs other code: it leads a
// process group of its own (so a kill of the owner's group, the daemon's
// way of ending a render worker, leaves it to tidy up), and it is a child
// subreaper, so every descendant whose parent ends becomes its child, in or
// out of the program's group and session. It watches four things: the
// program's end, a time limit, the resident size of the program and all
// its descendants together (read from /proc every few tens of
// milliseconds, each process having its own address-space limit but not
// their sum), and a control socket from the owner, whose end comes when
// the owner closes it or ends in any way (killed, crashed, its parent-death
// signal). At any of them it kills the program's group and then every
// descendant until it has none left, tells the owner why on the control
// socket, and exits with the program's exit code. A time limit, the memory
// limit or the owner's end also removes the program's output file, so that
// no half-written output stays behind.
//
// A guard can be killed or stopped by the program it guards. A killed one
// hands the program's tree to the nearest subreaper above it; the owner
// should be one (processtree.h) and end what it is handed. A stopped one
// ends nothing, so the owner watches for it (GuardedIsStopped) and kills it
// and the tree under it (KillGuarded).
//
// The program itself leads its own process group, gets SIGKILL when the
// guard ends (PR_SET_PDEATHSIG), and starts with the given address-space
// limit (RLIMIT_AS), file-size limit (RLIMIT_FSIZE) and environment, its
// signals reset as spawnsignals.h describes.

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
    // The guard ends the program once the resident sizes of the program and
    // every process it started pass this in sum; <= 0 means no such limit.
    long long treeResidentBytes = 0;
    // The program's RLIMIT_FSIZE (no file it writes grows past it); <= 0
    // keeps the owner's.
    long long fileSizeBytes = 0;
    // The folder whose whole tree the guard holds to diskBytes, checked as
    // often as the memory (foldersize.h); <= 0 or null: no such limit.
    long long diskBytes = 0;
    const char *watchedFolder = nullptr;
    // Removed by the guard when the program is ended by the time limit, the
    // memory limit or the owner's end (never after the program ended by
    // itself); may be null.
    const char *abandonedOutputPath = nullptr;
};

// A started guard: its process id (reaped with ReapProcess or WaitProcess
// of process.h; its exit code is the program's, 128 + the signal number for
// a program ended by a signal) and the owner's end of its control socket.
struct GuardedRun
{
    int guardPid = -1;
    int controlFd = -1;
};

// Why a guard ended its program, as it tells its owner.
enum class GuardedEnd
{
    // The program ended by itself.
    ProgramEnded,
    // The guard's time limit passed.
    TimeLimit,
    // The program and its descendants passed treeResidentBytes.
    OverMemory,
    // The watched folder passed diskBytes.
    OverDisk,
    // The owner gave it up (AbandonGuarded) or ended.
    Abandoned,
    // The guard ended without telling: it was killed.
    GuardLost
};

// Starts the program under a guard and waits until it is running. Returns
// 0, or -1 with errno set; a program that cannot be executed is reported
// here (the errno of its exec), not by an exit code.
int SpawnGuarded(const GuardedProgram &program, GuardedRun *run);

// Tells the guard to end the program now, with its output removed, and
// closes the control socket; the guard is reaped by the caller afterwards.
void AbandonGuarded(GuardedRun *run);

// Why the guard ended, once it has been reaped and before ReleaseGuarded.
GuardedEnd GuardedEndOf(const GuardedRun &run);

// True while the guard is stopped (by a signal or a tracer): it then ends
// nothing, neither at its limits nor at its owner's end.
bool GuardedIsStopped(const GuardedRun &run);

// Kills the guard and every process under it that can be seen; the guard
// is reaped by the caller afterwards, and whatever started meanwhile is
// handed to the owner when the owner is a subreaper.
void KillGuarded(GuardedRun *run);

// Closes the control socket after the guard has been reaped.
void ReleaseGuarded(GuardedRun *run);

} // namespace Platform
