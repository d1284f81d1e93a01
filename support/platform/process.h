// Child processes and their pipes, for CommandRunner and PipedCommand.
//
// A child is always started from an argument vector with posix_spawnp (a
// PATH search when the program has no "/"), never through a shell.  Its
// signal state is reset (spawnsignals.h), and every pipe end we make is
// close-on-exec, so a child started by another thread never keeps our ends
// open.  Failures set errno, which the callers turn into system errors.

#pragma once

namespace Platform
{

// Descriptor value meaning "keep the parent's own" for SpawnProcess.
constexpr int inheritDescriptor = -1;

// Starts argv[0] with argv (null-terminated) and the parent's environment.
// The given descriptors become the child's standard input, output and error
// (inheritDescriptor keeps the parent's).  newSession starts the child in a
// session of its own, without the controlling terminal.  Returns the
// process id, or -1 with errno set; a program that cannot be executed
// (missing, not executable) is reported here, not by the child's exit code.
int SpawnProcess(char *const argv[], int inputFd, int outputFd, int errorFd, bool newSession);

// Starts argv[0] as SpawnProcess does, as the leader of a new process group
// of its own, so that KillProcessGroup ends it together with everything it
// starts.  envp (null-terminated) is its whole environment; null gives the
// parent's.  Returns the process id (also the group's id), or -1 with errno.
int SpawnProcessGroupLeader(char *const argv[], char *const envp[], int inputFd, int outputFd,
                            int errorFd);

// Ends every process of the group at once (SIGKILL).  Returns 0, or -1 with
// errno set (ESRCH once the group is empty).
int KillProcessGroup(int groupId);

// Reaps the child when it has ended, without waiting: 1 with its exit code
// (as WaitProcess gives it), 0 while it runs, -1 with errno set.
int ReapProcess(int pid, int *exitCode);

// The signal number of an exit code of WaitProcess or ReapProcess that
// tells of an end by a signal, else 0.
int SignalOfExitCode(int exitCode);
// The signal number of SIGKILL, for comparing with SignalOfExitCode.
int KillSignalNumber();
// The signal's symbol ("SIGKILL"), or null for a number that has none.
const char *SignalName(int signal);
// Whether the signal is one a process's own fault raises (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS): a crash, unless someone sent
// it, which its end cannot tell. Any other one came from outside (a kill,
// the kernel's out-of-memory killer, a limit).
bool IsFaultSignal(int signal);

// Waits up to timeoutMs (-1: without a limit) until one of the count
// descriptors has data or its end; ready[i] tells which.  Returns the number
// ready (0 when the time ran out), or -1 with errno set.
int WaitReadable(const int *fds, bool *ready, int count, int timeoutMs);

// For a helper process: moves its standard input and output onto new
// close-on-exec descriptors (returned in inputFd and outputFd), then gives
// standard input /dev/null and sends standard output to standard error, so
// that neither a stray write of a library nor a child it starts can reach
// the two pipes.  Returns 0, or -1 with errno set.
int TakeStandardPipes(int *inputFd, int *outputFd);

// Asks the system to end this process (SIGKILL) when its parent ends, so a
// helper never outlives the program that started it.  Returns 0, or -1
// with errno set.
int EndWithParent();

// Waits without a time-out and reaps the child.  Returns 0 and its exit
// code (128 + the signal number for a child ended by a signal), or -1 with
// errno set.
int WaitProcess(int pid, int *exitCode);

// Waits up to timeoutMs for the child to end, without reaping it.  Returns
// 1 when it has ended, 0 while it still runs, -1 with errno set on failure.
int PollProcess(int pid, int timeoutMs);

// Ends the child at once (SIGKILL).  Returns 0, or -1 with errno set.
int KillProcess(int pid);

// True while a process with this id exists, whoever owns it (a zombie
// counts); false once it has ended and been reaped, or for an id <= 0.
bool ProcessExists(int pid);

// A pipe with both ends close-on-exec: fds[0] reads, fds[1] writes.
// Returns 0, or -1 with errno set.
int MakePipe(int fds[2]);

// Plain descriptor I/O, retried on EINTR.  Read and write return the byte
// count (0 at the end of the data for a read) or -1 with errno set.
int ReadDescriptor(int fd, char *buffer, int size);
int WriteDescriptor(int fd, const char *bytes, int size);
int CloseDescriptor(int fd);

// A copy of this process (fork): the child's id, 0 in the child, or -1.
// For a process with one thread only, whose child goes on with plain code.
int ForkProcess();

// Makes writes to fd return a short count instead of blocking.
int SetNonBlocking(int fd);

// Waits until readFd has data or its end (when readFd >= 0) or writeFd can
// take bytes or has lost its reader (when writeFd >= 0).  Sets the two
// flags for what is ready.  Returns 0, or -1 with errno set.
int WaitReadyForExchange(int readFd, int writeFd, bool *readReady, bool *writeReady);

// errno values the layers above report with: a program that is not named
// (ENOENT), an action refused (EPERM), a helper that failed (EIO), a pipe
// that is already closed (EBADF).
int NoSuchProgramCode();
int BadDescriptorCode();
int NotPermittedCode();
int InputOutputErrorCode();

// True when errno tells that a non-blocking write would have blocked.
bool WouldBlock();

} // namespace Platform
