// ThreadedKeepAlive (see threadedkeepalive.h).

#include "client/threadedkeepalive.h"

#include "support/interrupthandler.h"

// Interrupt state is process-wide, so one interrupt stops all waiting connections.
bool ThreadedKeepAlive::IsAlive()
{
    return !InterruptHandler::IsInterrupted();
}
