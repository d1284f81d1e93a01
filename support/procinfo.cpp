// Thread and process identifiers, random numbers in a range (see procinfo.h).

#include "support/procinfo.h"

#include "support/platform/ids.h"
#include "support/platform/random.h"

int CurrentThreadId()
{
    return Platform::ThreadId();
}

int CurrentProcessId()
{
    return Platform::ProcessId();
}

unsigned RandomInRange(unsigned low, unsigned high)
{
    unsigned r = Platform::Random32();
    unsigned span = high - low + 1;
    if (span == 0) return low + r / 4;
    return low + (r / 4) % span;
}
