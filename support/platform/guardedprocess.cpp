// The guard of a child program (see guardedprocess.h).
//
// The owner may have threads, so between fork and exec (the program) and
// in the guard, which never execs, only async-signal-safe calls are made:
// plain system calls, no allocation, no stdio, no locks. The program's
// exec is reported through a close-on-exec pipe: it reads end-of-file when
// the exec succeeded, or the exec's errno when it failed.

#include "support/platform/guardedprocess.h"
#include "support/platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
// Most descendants killed per round; more are killed in the next rounds.
constexpr int mostPidsPerRound = 512;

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

// Decimal digits of value at out (no terminator); their count.
int FormatNumber(long value, char *out)
{
    char digits[24];
    int count = 0;
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 24);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    return count;
}

// Writes head, number's decimal digits, tail and a terminator at path,
// which must hold them all.
void FormatProcPath(char *path, const char *head, long number, const char *tail)
{
    int length = 0;
    for (; *head; ++head)
        path[length++] = *head;
    length += FormatNumber(number, path + length);
    for (; *tail; ++tail)
        path[length++] = *tail;
    path[length] = 0;
}

// The numbers in text[0..size), separated by anything else.
int ParseNumbers(const char *text, ssize_t size, pid_t *out, int most)
{
    int count = 0;
    long value = -1;
    for (ssize_t i = 0; i <= size && count < most; ++i)
    {
        const char c = i < size ? text[i] : ' ';
        if (c >= '0' && c <= '9')
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        else if (value >= 0)
        {
            out[count++] = static_cast<pid_t>(value);
            value = -1;
        }
    }
    return count;
}

ssize_t ReadSmallFile(const char *path, char *buffer, size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t total = 0;
    while (static_cast<size_t>(total) < size)
    {
        const ssize_t n = read(fd, buffer + total, size - static_cast<size_t>(total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += n;
    }
    close(fd);
    return total;
}

// The guard's children from /proc/self/task/<self>/children; -1 when the
// kernel does not offer that file.
int ChildrenFromTaskFile(pid_t self, pid_t *out, int most)
{
    char path[64];
    FormatProcPath(path, "/proc/self/task/", self, "/children");
    char text[8192];
    const ssize_t n = ReadSmallFile(path, text, sizeof text);
    if (n < 0) return -1;
    return ParseNumbers(text, n, out, most);
}

// The guard's children by the parent field of every /proc/<pid>/stat.
int ChildrenFromProcScan(pid_t self, pid_t *out, int most)
{
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return 0;
    int count = 0;
    char entries[8192];
    for (;;)
    {
        const long n = syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (n <= 0) break;
        for (long offset = 0; offset < n && count < most;)
        {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + offset);
            offset += entry->d_reclen;
            pid_t pid = 0;
            const char *name = entry->d_name;
            if (*name < '1' || *name > '9') continue;
            for (; *name >= '0' && *name <= '9'; ++name)
                pid = pid * 10 + (*name - '0');
            if (*name != 0) continue;
            char path[48];
            FormatProcPath(path, "/proc/", pid, "/stat");
            char stat[512];
            const ssize_t size = ReadSmallFile(path, stat, sizeof stat);
            // "pid (name) state ppid ...": the name may hold anything, so the
            // fields are read after its last ')'.
            ssize_t close = size - 1;
            while (close >= 0 && stat[close] != ')')
                --close;
            if (close < 0) continue;
            pid_t fields[2];
            if (ParseNumbers(stat + close + 1, size - close - 1, fields, 1) == 1 &&
                fields[0] == self)
                out[count++] = pid;
        }
    }
    close(proc);
    return count;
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
void EndEverything(pid_t self, pid_t program, bool programReaped, int *status)
{
    // The group outlives its reaped leader while members remain, and its
    // id is not handed out again until they are gone.
    kill(-program, SIGKILL);
    if (!programReaped) kill(program, SIGKILL);
    pid_t children[mostPidsPerRound];
    for (;;)
    {
        int count = ChildrenFromTaskFile(self, children, mostPidsPerRound);
        if (count < 0) count = ChildrenFromProcScan(self, children, mostPidsPerRound);
        for (int i = 0; i < count; ++i)
        {
            // A child that leads a group takes the group with it.
            kill(-children[i], SIGKILL);
            kill(children[i], SIGKILL);
        }
        int reaped = 0;
        const pid_t pid = waitpid(-1, &reaped, 0);
        if (pid < 0 && errno == EINTR) continue;
        // No child left: every descendant has ended, since an orphan
        // becomes the guard's child before its parent can be reaped.
        if (pid < 0) return;
        if (pid == program && !programReaped)
        {
            programReaped = true;
            *status = reaped;
        }
    }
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

[[noreturn]] void RunGuard(const GuardedProgram &program, int controlFd, int reportFd)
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

    const pid_t child = fork();
    if (child == 0) RunProgram(program, self, reportFd);
    if (child < 0)
    {
        const int failure = errno;
        WriteAll(reportFd, &failure, sizeof failure);
        _exit(guardFailedExitCode);
    }
    // The program's exec alone may keep the report pipe open now.
    close(reportFd);
    for (int fd : {program.inputFd, program.outputFd, program.errorFd})
        if (fd > 2) close(fd);

    const int programFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    const long long deadline = program.timeLimitMs > 0 ? NowMs() + program.timeLimitMs : -1;
    bool reaped = false;
    bool abandoned = false;
    int status = 0;
    for (;;)
    {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
        {
            reaped = true;
            break;
        }
        long long wait = deadline < 0 ? -1 : deadline - NowMs();
        if (deadline >= 0 && wait <= 0)
        {
            abandoned = true;
            break;
        }
        if (programFd < 0 && (wait < 0 || wait > fallbackSliceMs)) wait = fallbackSliceMs;
        pollfd watched[2] = {{controlFd, POLLIN, 0}, {programFd, POLLIN, 0}};
        const int rc = poll(watched, programFd < 0 ? 1 : 2, static_cast<int>(wait));
        if (rc < 0 && errno != EINTR) break;
        // Any byte or the pipe's end: the owner gives the program up.
        if (rc > 0 && watched[0].revents != 0)
        {
            abandoned = true;
            break;
        }
    }
    EndEverything(self, child, reaped, &status);
    if (abandoned && program.abandonedOutputPath) unlink(program.abandonedOutputPath);
    _exit(abandoned ? 128 + SIGKILL : ExitCodeOf(status));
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
    int control[2] = {-1, -1};
    int report[2] = {-1, -1};
    if (pipe2(control, O_CLOEXEC) != 0) return -1;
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
        RunGuard(program, control[0], report[1]);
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
        WriteAll(run->controlFd, &stop, 1);
    }
    ReleaseGuarded(run);
}

void ReleaseGuarded(GuardedRun *run)
{
    if (run->controlFd >= 0) close(run->controlFd);
    run->controlFd = -1;
}

} // namespace Platform
