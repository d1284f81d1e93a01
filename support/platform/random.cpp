// Random numbers over getrandom (see random.h).

#include "support/platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace Platform
{

uint32_t Random32()
{
    uint32_t value = 0;
    for (;;)
    {
        ssize_t n = getrandom(&value, sizeof value, 0);
        if (n == static_cast<ssize_t>(sizeof value)) return value;
        if (n < 0 && errno == EINTR) continue;
        // Requests of up to 256 bytes return whole once the generator is
        // ready; anything else means the kernel has no usable generator,
        // and a predictable number in its place would be worse than stopping.
        std::fputs("getrandom failed: no random numbers available\n", stderr);
        std::abort();
    }
}

} // namespace Platform
