// Hides typed input on the console while it lives, for password
// prompts.
//
// Construction switches the echo of standard input off and registers a
// clean-up with the InterruptHandler, so an interrupt during the prompt still
// gives the terminal its echo back.  Destruction restores the saved mode and
// writes a newline (the one the user typed was not echoed).  When standard
// input is not a terminal nothing is changed, but the newline is written all
// the same.

#pragma once

#include <atomic>

namespace Platform
{
struct ConsoleModeRecord;
}

class ConsoleEchoGuard
{
public:
    ConsoleEchoGuard();
    ~ConsoleEchoGuard();
    ConsoleEchoGuard(const ConsoleEchoGuard &) = delete;
    ConsoleEchoGuard &operator=(const ConsoleEchoGuard &) = delete;

    // False once an interrupt's clean-up has restored the console.
    bool IsRegistered() const { return registered.load() != 0; }

private:
    static void OnInterrupt(void *guard);
    static void RestoreMode(Platform::ConsoleModeRecord *record);

    // Whoever takes the saved mode (destructor or interrupt) restores it.
    std::atomic<Platform::ConsoleModeRecord *> modes{nullptr};
    std::atomic<int> registered{0}; // cleared by the interrupt's clean-up
};
