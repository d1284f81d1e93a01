// The guard of a child program (see guardedprocess.h).
//
// The owner may have threads, so between fork and exec (the program) and
// in the guard, which never execs, only async-signal-safe calls are made:
// plain system calls, no allocation, no stdio, no locks. The program's
// exec is reported to the owner through a close-on-exec pipe: it reads
// end-of-file when the exec succeeded, or the exec's errno when it failed.
// A second such pipe tells the guard itself when the exec is done.

#include "support/platform/guardedprocess.h"
#include "support/platform/foldersize.h"
#include "support/platform/process.h"
#include "support/platform/processtree.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

extern char **environ;

namespace Platform
{

namespace
{

// The guard's exit code when it could not start the program at all; the
// owner sees the exec's errno through the report pipe first.
constexpr int guardFailedExitCode = 127;
// Without a process descriptor the guard looks at the program this often.
constexpr int fallbackSliceMs = 20;
// How often the guard sums the resident sizes of the program's tree: often
// enough that children touching memory together pass the limit by little,
// rarely enough to cost nothing the renders notice.
constexpr int memoryCheckMs = 25;

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void WriteAll(int fd, const void *bytes, size_t size)
{
    const char *p = static_cast<const char *>(bytes);
    while (size > 0)
    {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// Closes the descriptors from 3 up but those in keep (sorted here), a
// range at a time where the kernel has close_range, else one by one up to
// the descriptor limit.
void CloseAllBut(int *keep, int count)
{
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j)
        {
            const int swapped = keep[j];
            keep[j] = keep[j - 1];
            keep[j - 1] = swapped;
        }
    rlimit files{};
    const long most = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
                              files.rlim_cur < 65536
                          ? static_cast<long>(files.rlim_cur)
                          : 65536;
    long first = 3;
    for (int i = 0; i <= count; ++i)
    {
        const long next = i < count ? keep[i] : -1;
        if (i < count && next < first) continue;
        const long last = i < count ? next - 1 : ~0U;
        if (last >= first && syscall(SYS_close_range, static_cast<unsigned>(first),
                                     static_cast<unsigned>(last), 0) != 0)
            for (long fd = first; fd <= last && fd < most; ++fd)
                close(static_cast<int>(fd));
        if (i < count) first = next + 1;
    }
}

// Kills the program's group and then every process that is or becomes a
// child of the guard, until none is left; the program's wait status, when
// it is reaped here, goes to *status.
void EndEverything(pid_t program, bool programReaped, int *status)
{
    // The group outlives its reaped leader while members remain, and its
    // id is not handed out again until they are gone.
    kill(-program, SIGKILL);
    if (!programReaped) kill(program, SIGKILL);
    EndAllChildren(programReaped ? -1 : program, status);
}

int ExitCodeOf(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return guardFailedExitCode;
}

[[noreturn]] void RunProgram(const GuardedProgram &program, pid_t guard, int reportFd)
{
    int failure = 0;
    // Its own group, ended with its guard, held to its address space.
    if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failure = errno;
    if (failure == 0 && getppid() != guard) _exit(guardFailedExitCode);
    if (failure == 0 && program.addressSpaceBytes > 0)
    {
        const rlimit limit{static_cast<rlim_t>(program.addressSpaceBytes),
                           static_cast<rlim_t>(program.addressSpaceBytes)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) failure = errno;
    }
    if (failure == 0 && program.fileSizeBytes > 0)
    {
        const rlimit limit{static_cast<rlim_t>(program.fileSizeBytes),
                           static_cast<rlim_t>(program.fileSizeBytes)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) failure = errno;
    }
    const int streams[3] = {program.inputFd, program.outputFd, program.errorFd};
    for (int target = 0; failure == 0 && target < 3; ++target)
        if (streams[target] != inheritDescriptor && streams[target] != target &&
            dup2(streams[target], target) < 0)
            failure = errno;
    if (failure == 0)
    {
        char *const *envp = program.envp ? program.envp : environ;
        execvpe(program.argv[0], program.argv, envp);
        failure = errno;
    }
    WriteAll(reportFd, &failure, sizeof failure);
    _exit(guardFailedExitCode);
}

// Waits until the program has exec'd or failed to: the end of a pipe whose
// write end only the program holds, until its exec or its exit closes it.
void AwaitExec(int execFd)
{
    char byte = 0;
    while (read(execFd, &byte, 1) < 0 && errno == EINTR)
    {
    }
}

void Tell(int controlFd, GuardedEnd end)
{
    const char verdict = static_cast<char>('0' + static_cast<int>(end));
    // The owner may be gone: no SIGPIPE for it.
    while (send(controlFd, &verdict, 1, MSG_NOSIGNAL) < 0 && errno == EINTR)
    {
    }
}

[[noreturn]] void RunGuard(const GuardedProgram &program, int controlFd, int reportFd,
                           long long pageBytes)
{
    const pid_t self = getpid();
    // Its own group first: a kill of the owner's group from now on leaves
    // the guard to end the program.
    setpgid(0, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The owner's other descriptors stay with the owner: a pipe the owner's
    // own parent watches for its end must not be held open here.
    int keep[5] = {controlFd, reportFd, program.inputFd, program.outputFd, program.errorFd};
    CloseAllBut(keep, 5);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);

    int exec[2] = {-1, -1};
    const pid_t child = pipe2(exec, O_CLOEXEC) == 0 ? fork() : -1;
    if (child == 0) RunProgram(program, self, reportFd);
    if (child < 0)
    {
        const int failure = errno;
        WriteAll(reportFd, &failure, sizeof failure);
        _exit(guardFailedExitCode);
    }
    // The program's exec alone may keep the report pipe open now: the
    // owner hears of it from the program, whatever the program does to
    // this guard.
    close(reportFd);
    close(exec[1]);
    for (int fd : {program.inputFd, program.outputFd, program.errorFd})
        if (fd > 2) close(fd);
    // Its memory is counted from its exec on: until then it is a copy of
    // the owner.
    if (program.treeResidentBytes > 0) AwaitExec(exec[0]);
    close(exec[0]);

    const int programFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    const long long deadline = program.timeLimitMs > 0 ? NowMs() + program.timeLimitMs : -1;
    const bool watchesDisk = program.diskBytes > 0 && program.watchedFolder;
    long long nextMemoryCheck = program.treeResidentBytes > 0 || watchesDisk ? NowMs() : -1;
    bool reaped = false;
    GuardedEnd end = GuardedEnd::ProgramEnded;
    int status = 0;
    for (;;)
    {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
        {
            reaped = true;
            break;
        }
        const long long now = NowMs();
        if (deadline >= 0 && now >= deadline)
        {
            end = GuardedEnd::TimeLimit;
            break;
        }
        if (nextMemoryCheck >= 0 && now >= nextMemoryCheck)
        {
            // A tree too large to count is over any limit.
            const long long resident =
                program.treeResidentBytes > 0 ? TreeResidentBytes(self, pageBytes) : 0;
            if (resident < 0 || resident > program.treeResidentBytes)
            {
                end = GuardedEnd::OverMemory;
                break;
            }
            // A folder that can no longer be read, or is too deep to count,
            // is over any bound too.
            const long long written = watchesDisk ? FolderBytes(program.watchedFolder) : 0;
            if (written < 0 || written > program.diskBytes)
            {
                end = GuardedEnd::OverDisk;
                break;
            }
            nextMemoryCheck = now + memoryCheckMs;
        }
        long long wait = deadline < 0 ? -1 : deadline - now;
        if (nextMemoryCheck >= 0 && (wait < 0 || wait > nextMemoryCheck - now))
            wait = nextMemoryCheck - now;
        if (programFd < 0 && (wait < 0 || wait > fallbackSliceMs)) wait = fallbackSliceMs;
        pollfd watched[2] = {{controlFd, POLLIN, 0}, {programFd, POLLIN, 0}};
        const int rc = poll(watched, programFd < 0 ? 1 : 2, static_cast<int>(wait));
        if (rc < 0 && errno != EINTR)
        {
            end = GuardedEnd::Abandoned;
            break;
        }
        // Any byte or the socket's end: the owner gives the program up.
        if (rc > 0 && watched[0].revents != 0)
        {
            end = GuardedEnd::Abandoned;
            break;
        }
    }
    EndEverything(child, reaped, &status);
    const bool cutShort = end != GuardedEnd::ProgramEnded;
    if (cutShort && program.abandonedOutputPath) unlink(program.abandonedOutputPath);
    Tell(controlFd, end);
    _exit(cutShort ? 128 + SIGKILL : ExitCodeOf(status));
}

} // namespace

int SpawnGuarded(const GuardedProgram &program, GuardedRun *run)
{
    run->guardPid = -1;
    run->controlFd = -1;
    if (!program.argv || !program.argv[0] || !program.argv[0][0])
    {
        errno = ENOENT;
        return -1;
    }
    const long pageBytes = sysconf(_SC_PAGESIZE);
    int control[2] = {-1, -1};
    int report[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) return -1;
    if (pipe2(report, O_CLOEXEC) != 0)
    {
        const int saved = errno;
        close(control[0]);
        close(control[1]);
        errno = saved;
        return -1;
    }
    const pid_t guard = fork();
    if (guard == 0)
    {
        close(control[1]);
        close(report[0]);
        RunGuard(program, control[0], report[1], pageBytes > 0 ? pageBytes : 4096);
    }
    const int forkError = errno;
    close(control[0]);
    close(report[1]);
    if (guard < 0)
    {
        close(control[1]);
        close(report[0]);
        errno = forkError;
        return -1;
    }
    int failure = 0;
    ssize_t n = 0;
    do
        n = read(report[0], &failure, sizeof failure);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof failure) && failure != 0)
    {
        close(control[1]);
        int status = 0;
        while (waitpid(guard, &status, 0) < 0 && errno == EINTR)
        {
        }
        errno = failure;
        return -1;
    }
    run->guardPid = guard;
    run->controlFd = control[1];
    return 0;
}

void AbandonGuarded(GuardedRun *run)
{
    if (run->controlFd >= 0)
    {
        const char stop = 1;
        while (send(run->controlFd, &stop, 1, MSG_NOSIGNAL) < 0 && errno == EINTR)
        {
        }
    }
    ReleaseGuarded(run);
}

GuardedEnd GuardedEndOf(const GuardedRun &run)
{
    char verdict = 0;
    ssize_t n = -1;
    if (run.controlFd >= 0) do
            n = recv(run.controlFd, &verdict, 1, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
    const int value = verdict - '0';
    if (n != 1 || value < 0 || value > static_cast<int>(GuardedEnd::GuardLost))
        return GuardedEnd::GuardLost;
    return static_cast<GuardedEnd>(value);
}

bool GuardedIsStopped(const GuardedRun &run)
{
    return ProcessIsStopped(run.guardPid);
}

void KillGuarded(GuardedRun *run)
{
    if (run->guardPid <= 0) return;
    KillTree(run->guardPid);
    kill(run->guardPid, SIGKILL);
}

void ReleaseGuarded(GuardedRun *run)
{
    if (run->controlFd >= 0) close(run->controlFd);
    run->controlFd = -1;
}

} // namespace Platform
