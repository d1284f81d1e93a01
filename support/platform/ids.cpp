// Thread and process identifiers (see ids.h).

#include "support/platform/ids.h"

#include <pthread.h>
#include <unistd.h>

namespace Platform
{

int ThreadId()
{
    // Not cached per thread: a forked child's thread would keep its
    // parent's number.
    return static_cast<int>(gettid());
}

int ProcessId()
{
    return static_cast<int>(getpid());
}

bool OnForkInChild(void (*handler)())
{
    return pthread_atfork(nullptr, nullptr, handler) == 0;
}

} // namespace Platform
