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
