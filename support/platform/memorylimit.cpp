// The address-space limit through getrlimit/setrlimit and the mapped size
// from /proc/self/statm (see memorylimit.h).

#include "support/platform/memorylimit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace Platform
{

long long AddressSpaceSize()
{
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    ssize_t n = -1;
    do
        n = read(fd, text, sizeof text - 1);
    while (n < 0 && errno == EINTR);
    close(fd);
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
