// The clean-up list and its interrupt (see interrupthandler.h).  Signal
// plumbing lives in platform/signals; this file is plain code.

#include "support/interrupthandler.h"

#include <atomic>
#include <mutex>

#include "support/platform/signals.h"

namespace
{

struct CleanupNode
{
    InterruptHandler::Cleanup callback;
    void *data;
    CleanupNode *next;
};

struct HandlerState
{
    std::mutex mutex;
    CleanupNode *head = nullptr; // newest first
    std::atomic<int> disabled{0};
    std::atomic<int> interrupted{0};
};

// Never destroyed: the interrupt thread may use it while the process ends.
HandlerState &State()
{
    static HandlerState *state = new HandlerState;
    return *state;
}

// Set while this thread runs the clean-ups, which hold the mutex.
thread_local bool runningCleanups = false;

void OnInterruptSignal()
{
    State().interrupted.store(1);
    InterruptHandler::Interrupt();
    Platform::EndProcess(-1);
}

} // namespace

void InterruptHandler::Install()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       State();
                       Platform::IgnoreBrokenPipe();
                       Platform::InterruptsStart(&OnInterruptSignal);
                   });
}

void InterruptHandler::IgnoreInterrupts()
{
    Platform::InterruptsIgnore();
}

void InterruptHandler::CatchInterrupts()
{
    Platform::InterruptsCatch();
}

void InterruptHandler::AddCleanup(Cleanup callback, void *data)
{
    HandlerState &s = State();
    if (s.disabled.load() || runningCleanups) return;
    CleanupNode *node = new CleanupNode{callback, data, nullptr};
    std::lock_guard<std::mutex> lock(s.mutex);
    node->next = s.head;
    s.head = node;
}

void InterruptHandler::RemoveCleanup(void *data)
{
    // Removal works while disabled too: a registration that outlived its
    // object would otherwise be called after Enable.
    HandlerState &s = State();
    if (runningCleanups) return;
    CleanupNode *found = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (CleanupNode **link = &s.head; *link; link = &(*link)->next)
        {
            if ((*link)->data == data)
            {
                found = *link;
                *link = found->next;
                break;
            }
        }
    }
    delete found;
}

void InterruptHandler::Disable()
{
    State().disabled.store(1);
}

void InterruptHandler::Enable()
{
    State().disabled.store(0);
}

bool InterruptHandler::IsDisabled()
{
    return State().disabled.load() != 0;
}

bool InterruptHandler::IsInterrupted()
{
    return State().interrupted.load() != 0;
}

void InterruptHandler::Interrupt()
{
    HandlerState &s = State();
    if (s.disabled.load() || runningCleanups) return;
    Platform::InterruptsRestorePrevious();
    std::lock_guard<std::mutex> lock(s.mutex);
    runningCleanups = true;
    for (CleanupNode *node = s.head; node; node = node->next)
        node->callback(node->data);
    runningCleanups = false;
}
