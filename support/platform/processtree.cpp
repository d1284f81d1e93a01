// The processes under a process (see processtree.h). A process's children
// are listed by the kernel per thread (/proc/<pid>/task/<tid>/children):
// an orphan handed to a subreaper with threads may land on any of them, so
// every thread's list is read. A kernel without those lists is served by
// a scan of every process's parent, which costs far more but finds the
// same.

#include "support/platform/processtree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace Platform
{

namespace
{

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

// "/proc/" + pid (self for 0) + tail, with a terminator, at path (64
// bytes hold any of them).
void FormatProcPath(char *path, int pid, const char *tail)
{
    const char head[] = "/proc/";
    int length = 0;
    for (const char *c = head; *c; ++c)
        path[length++] = *c;
    if (pid > 0)
        length += FormatNumber(pid, path + length);
    else
        for (const char *c = "self"; *c; ++c)
            path[length++] = *c;
    for (; *tail; ++tail)
        path[length++] = *tail;
    path[length] = 0;
}

// The numbers in text[0..size), separated by anything else.
int ParseNumbers(const char *text, ssize_t size, int *out, int most)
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
            out[count++] = static_cast<int>(value);
            value = -1;
        }
    }
    return count;
}

// Up to size bytes of the file at path (relative to the folder open at dir,
// if not absolute); their count, or -1 when it cannot be opened.
ssize_t ReadSmallFile(const char *path, char *buffer, size_t size, int dir = AT_FDCWD)
{
    const int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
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

// The pid a /proc directory entry names, or 0 for any other entry.
int EntryNumber(const dirent64 *entry)
{
    const char *name = entry->d_name;
    if (*name < '1' || *name > '9') return 0;
    int number = 0;
    for (; *name >= '0' && *name <= '9'; ++name)
        number = number * 10 + (*name - '0');
    return *name == 0 ? number : 0;
}

// Calls visit with the number of every entry of the folder open at dir that
// is a pid (or a thread id), reading the entries in batches into buffer,
// until visit returns false or none is left.
template <typename Visit> void ForEachNumberedEntry(int dir, char *buffer, size_t size, Visit visit)
{
    for (;;)
    {
        const long n = syscall(SYS_getdents64, dir, buffer, size);
        if (n <= 0) return;
        for (long offset = 0; offset < n;)
        {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            const int number = EntryNumber(entry);
            if (number != 0 && !visit(number)) return;
        }
    }
}

// The fields of /proc/<pid>/stat after the name, at fields (the state is
// fields[0]); their length, or -1 when the process is gone. The name may
// hold anything, so they start after its last ')'.
ssize_t StatFields(int pid, char *stat, size_t size, const char **fields)
{
    char path[64];
    FormatProcPath(path, pid, "/stat");
    const ssize_t length = ReadSmallFile(path, stat, size);
    ssize_t close = length - 1;
    while (close >= 0 && stat[close] != ')')
        --close;
    if (close < 0 || close + 2 >= length) return -1;
    *fields = stat + close + 2;
    return length - close - 2;
}

// The children of pid by the parent field of every /proc/<pid>/stat.
int ChildrenFromProcScan(int parent, int *out, int most)
{
    if (parent <= 0) parent = static_cast<int>(getpid());
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return 0;
    int count = 0;
    char entries[8192];
    ForEachNumberedEntry(proc, entries, sizeof entries,
                         [&](int pid)
                         {
                             char stat[512];
                             const char *fields = nullptr;
                             const ssize_t size = StatFields(pid, stat, sizeof stat, &fields);
                             // "state ppid ...".
                             int numbers[1];
                             if (size > 0 && ParseNumbers(fields + 1, size - 1, numbers, 1) == 1 &&
                                 numbers[0] == parent)
                                 out[count++] = pid;
                             return count < most;
                         });
    close(proc);
    return count;
}

} // namespace

int ChildrenOf(int pid, int *out, int most)
{
    if (most <= 0) return 0;
    if (access("/proc/thread-self/children", F_OK) != 0)
        return ChildrenFromProcScan(pid, out, most);
    char path[64];
    FormatProcPath(path, pid, "/task");
    const int tasks = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return 0;
    int count = 0;
    char entries[4096];
    ForEachNumberedEntry(tasks, entries, sizeof entries,
                         [&](int thread)
                         {
                             // "<tid>/children", under the process's task folder.
                             char children[64];
                             int length = FormatNumber(thread, children);
                             for (const char *c = "/children"; *c; ++c)
                                 children[length++] = *c;
                             children[length] = 0;
                             char text[8192];
                             const ssize_t size = ReadSmallFile(children, text, sizeof text, tasks);
                             if (size > 0)
                                 count += ParseNumbers(text, size, out + count, most - count);
                             return count < most;
                         });
    close(tasks);
    return count;
}

long long TreeResidentBytes(int pid, long long pageBytes)
{
    // One more than may be counted, to know that there were more.
    int tree[mostTreeProcesses + 1];
    int count = ChildrenOf(pid, tree, mostTreeProcesses + 1);
    for (int i = 0; i < count && count <= mostTreeProcesses; ++i)
        count += ChildrenOf(tree[i], tree + count, mostTreeProcesses + 1 - count);
    if (count > mostTreeProcesses) return -1;
    long long pages = 0;
    for (int i = 0; i < count; ++i)
    {
        // "size resident shared ..." in pages; a process gone meanwhile
        // holds nothing.
        char path[64];
        FormatProcPath(path, tree[i], "/statm");
        char statm[256];
        const ssize_t size = ReadSmallFile(path, statm, sizeof statm);
        int numbers[2];
        if (size > 0 && ParseNumbers(statm, size, numbers, 2) == 2) pages += numbers[1];
    }
    return pages * pageBytes;
}

void KillTree(int pid)
{
    int tree[mostTreeProcesses];
    int count = ChildrenOf(pid, tree, mostTreeProcesses);
    for (int i = 0; i < count; ++i)
    {
        // Killed as soon as seen, so that it starts no more; its children
        // are still listed while it dies.
        kill(-tree[i], SIGKILL);
        kill(tree[i], SIGKILL);
        count += ChildrenOf(tree[i], tree + count, mostTreeProcesses - count);
    }
}

int BecomeChildSubreaper()
{
    return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0 ? 0 : -1;
}

void EndAllChildren(int awaited, int *awaitedStatus)
{
    int children[512];
    for (;;)
    {
        const int count = ChildrenOf(0, children, 512);
        for (int i = 0; i < count; ++i)
        {
            // A child that leads a group takes the group with it.
            kill(-children[i], SIGKILL);
            kill(children[i], SIGKILL);
        }
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended < 0 && errno == EINTR) continue;
        // No child left: every descendant has ended, since an orphan
        // becomes our child before its parent can be reaped.
        if (ended < 0) return;
        if (ended == awaited && awaitedStatus) *awaitedStatus = status;
    }
}

bool ProcessIsStopped(int pid)
{
    if (pid <= 0) return false;
    char stat[512];
    const char *fields = nullptr;
    return StatFields(pid, stat, sizeof stat, &fields) > 0 && (*fields == 'T' || *fields == 't');
}

} // namespace Platform
