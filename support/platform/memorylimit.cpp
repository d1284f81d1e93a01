// The address-space limit through getrlimit/setrlimit and the mapped size
// from /proc/self/statm, and the allocator's trim threshold (see
// memorylimit.h).

#include "support/platform/memorylimit.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace Platform
{

long long AddressSpaceSize()
{
    // Opened once and read again from its start: the file is made afresh at
    // each read from offset 0, and a worker asks twice per file. A forked
    // child opens its own, as the one it inherited shows the parent.
    static std::mutex lock;
    static int statm = -1;
    static pid_t owner = 0;
    char text[128];
    ssize_t n = -1;
    {
        const std::lock_guard<std::mutex> locked(lock);
        const pid_t self = getpid();
        if (statm >= 0 && owner != self)
        {
            close(statm);
            statm = -1;
        }
        if (statm < 0)
        {
            statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
            if (statm < 0) return -1;
            owner = self;
        }
        do
            n = pread(statm, text, sizeof text - 1, 0);
        while (n < 0 && errno == EINTR);
    }
    if (n <= 0) return -1;
    text[n] = 0;
    // The first field counts pages.
    char *end = nullptr;
    const long long pages = std::strtoll(text, &end, 10);
    if (end == text || pages < 0)
    {
        errno = EIO;
        return -1;
    }
    return pages * sysconf(_SC_PAGESIZE);
}

int SetAddressSpaceLimit(long long bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return -1;
    if (bytes < 0 || (limit.rlim_max != RLIM_INFINITY && rlim_t(bytes) > limit.rlim_max))
        limit.rlim_cur = limit.rlim_max;
    else
        limit.rlim_cur = rlim_t(bytes);
    return setrlimit(RLIMIT_AS, &limit);
}

int KeepFreedHeap(long long bytes)
{
    if (bytes < 0 || bytes > std::numeric_limits<int>::max()) return -1;
    return mallopt(M_TRIM_THRESHOLD, int(bytes)) == 1 ? 0 : -1;
}

int HeapServesBelow(long long bytes)
{
    if (bytes < 0 || bytes > std::numeric_limits<int>::max()) return -1;
    return mallopt(M_MMAP_THRESHOLD, int(bytes)) == 1 ? 0 : -1;
}

int GiveBackFreedHeap()
{
    return malloc_trim(0) == 1 ? 0 : -1;
}

long long ResidentSize(int pid)
{
    char name[64];
    if (pid == 0)
        std::snprintf(name, sizeof name, "/proc/self/statm");
    else
        std::snprintf(name, sizeof name, "/proc/%d/statm", pid);
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    ssize_t n = -1;
    do
        n = pread(fd, text, sizeof text - 1, 0);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return -1;
    text[n] = 0;
    // "size resident shared ...", in pages.
    char *end = nullptr;
    std::strtoll(text, &end, 10);
    char *start = end;
    const long long pages = std::strtoll(start, &end, 10);
    if (end == start || pages < 0)
    {
        errno = EIO;
        return -1;
    }
    return pages * sysconf(_SC_PAGESIZE);
}

int BuildMemoryFactor()
{
#if defined(__SANITIZE_ADDRESS__)
    return 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 3;
#else
    return 1;
#endif
#else
    return 1;
#endif
}

} // namespace Platform
