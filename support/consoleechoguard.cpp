// Console echo off for the life of a guard (see consoleechoguard.h).
//
// The interrupt clean-up runs on the interrupt thread while the owner may be
// in the destructor; the saved mode is handed over with an atomic exchange,
// so exactly one of them restores it and frees it.

#include "support/consoleechoguard.h"

#include "support/interrupthandler.h"
#include "support/platform/console.h"

ConsoleEchoGuard::ConsoleEchoGuard()
{
    modes.store(Platform::ConsoleEchoOff());
    InterruptHandler::AddCleanup(&ConsoleEchoGuard::OnInterrupt, this);
    registered.store(1);
}

ConsoleEchoGuard::~ConsoleEchoGuard()
{
    // Always unregister, also after the interrupt marked the guard
    // unregistered: its node is still in the list.  While an interrupt runs
    // this waits for it (and the process ends there).
    registered.store(0);
    InterruptHandler::RemoveCleanup(this);
    RestoreMode(modes.exchange(nullptr));
}

void ConsoleEchoGuard::RestoreMode(Platform::ConsoleModeRecord *record)
{
    Platform::ConsoleModeRestore(record);
    Platform::ConsoleModeFree(record);
    Platform::ConsoleNewline();
}

void ConsoleEchoGuard::OnInterrupt(void *data)
{
    ConsoleEchoGuard *guard = static_cast<ConsoleEchoGuard *>(data);
    // Take the record before anything else: from here on this clean-up
    // touches only its own copy.  Marked unregistered instead of removed,
    // because the list is locked now.
    Platform::ConsoleModeRecord *record = guard->modes.exchange(nullptr);
    guard->registered.store(0);
    RestoreMode(record);
}
