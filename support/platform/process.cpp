// Child processes through posix_spawnp and close-on-exec pipes (see
// process.h).
//
// glibc's posix_spawnp reports a failed exec to the parent through its own
// close-on-exec channel, so a missing program comes back as the spawn's
// error (ENOENT, EACCES) rather than as an exit status of 127 that could be
// confused with the program's own.

#include "support/platform/process.h"
#include "support/platform/spawnsignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace Platform
{

namespace
{

// Adds a dup2 of fd onto target unless the child keeps the parent's own.
int AddRedirect(posix_spawn_file_actions_t *actions, int fd, int target)
{
    if (fd == inheritDescriptor || fd == target) return 0;
    return posix_spawn_file_actions_adddup2(actions, fd, target);
}

} // namespace

namespace
{

enum class Detach
{
    None,
    Session, // a session (and group) of its own
    Group    // a process group of its own, led by the child
};

// One spawn for both entries: the child's signals reset, its standard
// streams redirected, and the session or group it leads.
int Spawn(char *const argv[], char *const envp[], int inputFd, int outputFd, int errorFd,
          Detach detach)
{
    if (!argv || !argv[0] || !argv[0][0])
    {
        errno = ENOENT;
        return -1;
    }
    posix_spawnattr_t attr;
    int rc = posix_spawnattr_init(&attr);
    if (rc != 0)
    {
        errno = rc;
        return -1;
    }
    posix_spawn_file_actions_t actions;
    rc = posix_spawn_file_actions_init(&actions);
    if (rc != 0)
    {
        posix_spawnattr_destroy(&attr);
        errno = rc;
        return -1;
    }
    rc = ResetChildSignals(&attr);
    if (rc == 0 && detach != Detach::None)
    {
        short flags = 0;
        rc = posix_spawnattr_getflags(&attr, &flags);
        if (detach == Detach::Session)
        {
            if (rc == 0)
                rc =
                    posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSID));
        }
        else
        {
            // Group 0: the child's own id becomes its group's.
            if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
            if (rc == 0)
                rc = posix_spawnattr_setflags(&attr,
                                              static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
        }
    }
    if (rc == 0) rc = AddRedirect(&actions, inputFd, 0);
    if (rc == 0) rc = AddRedirect(&actions, outputFd, 1);
    if (rc == 0) rc = AddRedirect(&actions, errorFd, 2);
    pid_t pid = -1;
    if (rc == 0) rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv, envp ? envp : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
    {
        errno = rc;
        return -1;
    }
    return pid;
}

} // namespace

int SpawnProcess(char *const argv[], int inputFd, int outputFd, int errorFd, bool newSession)
{
    return Spawn(argv, nullptr, inputFd, outputFd, errorFd,
                 newSession ? Detach::Session : Detach::None);
}

int SpawnProcessGroupLeader(char *const argv[], char *const envp[], int inputFd, int outputFd,
                            int errorFd)
{
    return Spawn(argv, envp, inputFd, outputFd, errorFd, Detach::Group);
}

int KillProcessGroup(int groupId)
{
    // Never 0 or 1, which would name our own group or every process.
    if (groupId <= 1)
    {
        errno = EINVAL;
        return -1;
    }
    return killpg(groupId, SIGKILL);
}

namespace
{

int ExitCodeOfStatus(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

int ReapProcess(int pid, int *exitCode)
{
    int status = 0;
    for (;;)
    {
        const pid_t rc = waitpid(pid, &status, WNOHANG);
        if (rc == 0) return 0;
        if (rc == pid)
        {
            *exitCode = ExitCodeOfStatus(status);
            return 1;
        }
        if (rc < 0 && errno != EINTR) return -1;
    }
}

int SignalOfExitCode(int exitCode)
{
    return exitCode > 128 && exitCode < 128 + 65 ? exitCode - 128 : 0;
}

int KillSignalNumber()
{
    return SIGKILL;
}

const char *SignalName(int signal)
{
    static const struct
    {
        int number;
        const char *name;
    } names[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},     {SIGXCPU, "SIGXCPU"},
        {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},   {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    };
    for (const auto &entry : names)
        if (entry.number == signal) return entry.name;
    return nullptr;
}

bool IsFaultSignal(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
           signal == SIGABRT || signal == SIGTRAP || signal == SIGSYS;
}

int WaitReadable(const int *fds, bool *ready, int count, int timeoutMs)
{
    pollfd polled[16];
    if (count < 0 || count > 16)
    {
        errno = EINVAL;
        return -1;
    }
    for (int i = 0; i < count; ++i)
    {
        polled[i] = pollfd{fds[i], POLLIN, 0};
        ready[i] = false;
    }
    int rc = 0;
    for (;;)
    {
        rc = poll(polled, static_cast<nfds_t>(count), timeoutMs < 0 ? -1 : timeoutMs);
        if (rc >= 0) break;
        if (errno != EINTR) return -1;
    }
    // Hang-up and error count as ready: the following read sees the end.
    for (int i = 0; i < count; ++i)
        ready[i] = polled[i].revents != 0;
    return rc;
}

int TakeStandardPipes(int *inputFd, int *outputFd)
{
    const int input = fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (input < 0) return -1;
    const int output = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (output < 0)
    {
        close(input);
        return -1;
    }
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(2, 1) < 0)
    {
        const int saved = errno;
        if (nothing >= 0) close(nothing);
        close(input);
        close(output);
        errno = saved;
        return -1;
    }
    close(nothing);
    *inputFd = input;
    *outputFd = output;
    return 0;
}

int EndWithParent()
{
    return prctl(PR_SET_PDEATHSIG, SIGKILL);
}

int WaitProcess(int pid, int *exitCode)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR) return -1;
    }
    *exitCode = ExitCodeOfStatus(status);
    return 0;
}

int PollProcess(int pid, int timeoutMs)
{
    // waitid with WNOWAIT leaves the child for WaitProcess to reap.  Short
    // sleeps between tries keep this free of any signal handling.
    const long stepNs = 2 * 1000 * 1000;
    long waitedNs = 0;
    const long limitNs = static_cast<long>(timeoutMs < 0 ? 0 : timeoutMs) * 1000 * 1000;
    for (;;)
    {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
        {
            if (errno == EINTR) continue;
            return -1;
        }
        if (info.si_pid == pid) return 1;
        if (waitedNs >= limitNs) return 0;
        timespec step{0, stepNs};
        nanosleep(&step, nullptr);
        waitedNs += stepNs;
    }
}

int KillProcess(int pid)
{
    return kill(pid, SIGKILL);
}

bool ProcessExists(int pid)
{
    if (pid <= 0) return false;
    // Signal 0 only checks; EPERM means it exists under another user.
    return kill(pid, 0) == 0 || errno == EPERM;
}

int MakePipe(int fds[2])
{
    return pipe2(fds, O_CLOEXEC);
}

int ReadDescriptor(int fd, char *buffer, int size)
{
    for (;;)
    {
        ssize_t n = read(fd, buffer, static_cast<size_t>(size));
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

int WriteDescriptor(int fd, const char *bytes, int size)
{
    for (;;)
    {
        ssize_t n = write(fd, bytes, static_cast<size_t>(size));
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

int ForkProcess()
{
    return fork();
}

int CloseDescriptor(int fd)
{
    // A close interrupted by a signal has still released the descriptor on
    // Linux; retrying could close a descriptor another thread just opened.
    return close(fd);
}

int SetNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int WaitReadyForExchange(int readFd, int writeFd, bool *readReady, bool *writeReady)
{
    pollfd fds[2];
    int n = 0;
    int readSlot = -1;
    int writeSlot = -1;
    if (readFd >= 0)
    {
        fds[n] = pollfd{readFd, POLLIN, 0};
        readSlot = n++;
    }
    if (writeFd >= 0)
    {
        fds[n] = pollfd{writeFd, POLLOUT, 0};
        writeSlot = n++;
    }
    *readReady = false;
    *writeReady = false;
    if (n == 0) return 0;
    for (;;)
    {
        int rc = poll(fds, static_cast<nfds_t>(n), -1);
        if (rc >= 0) break;
        if (errno != EINTR) return -1;
    }
    // Hang-up and error count as ready: the following read sees the end,
    // the following write sees EPIPE.
    if (readSlot >= 0 && fds[readSlot].revents) *readReady = true;
    if (writeSlot >= 0 && fds[writeSlot].revents) *writeReady = true;
    return 0;
}

int NoSuchProgramCode()
{
    return ENOENT;
}

int BadDescriptorCode()
{
    return EBADF;
}

int NotPermittedCode()
{
    return EPERM;
}

int InputOutputErrorCode()
{
    return EIO;
}

bool WouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

} // namespace Platform
