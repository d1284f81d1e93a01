// The process-wide interrupt handler.
//
// Code that leaves something behind when the process is cut short (temporary
// and lock files, the console's echo, a half-sent connection) registers a
// clean-up; when the user interrupts the process (SIGINT), the clean-ups run,
// newest first, and the process ends with exit status -1 (255).
//
// Start-up: a program calls InterruptHandler::Install() at the top of main,
// before it starts any thread (a static library cannot rely on a static
// initialiser for this).  Install blocks SIGINT, which every
// later thread inherits, and starts a thread that takes SIGINT with sigwait
// and runs the clean-ups there as ordinary code: no clean-up ever runs inside
// a signal handler.  When the process already has a handler of its own for
// SIGINT, that handler keeps priority and Install leaves it alone.  Install
// also ignores SIGPIPE process-wide.  Without Install
// the clean-up list still works (Interrupt can be called directly) but SIGINT
// keeps its default effect.
//
// Clean-ups run on the interrupt thread with the list's mutex held: a
// clean-up must not add or remove registrations (such calls from inside a
// clean-up are ignored), and other threads that try to meanwhile wait until
// the process has ended.

#pragma once

class InterruptHandler
{
public:
    using Cleanup = void (*)(void *data);

    // Once per process, from main (and the test main) before any thread
    // starts; later calls do nothing.
    static void Install();

    // SIGINT is ignored, for example while an editor, diff or merge program
    // runs on the console; CatchInterrupts undoes it.
    static void IgnoreInterrupts();
    static void CatchInterrupts();

    // Unless disabled: pushes (callback, data) at the head of the list.
    static void AddCleanup(Cleanup callback, void *data);

    // Unlinks the newest registration whose data pointer is data (at most
    // one).  Works while disabled as well: Enable may follow, and a stale
    // registration must not outlive its object.
    static void RemoveCleanup(void *data);

    // Sets the disabled flag: new registrations are ignored and an interrupt
    // runs no clean-up (the process still ends with -1).  Enable clears it again
    // (for code that disables it around a piece of work).
    static void Disable();
    static void Enable();
    static bool IsDisabled();

    // True once SIGINT has been taken (the clean-ups are running or have run).
    static bool IsInterrupted();

    // Unless disabled: reinstates the SIGINT disposition that was in place
    // before Install, then calls every clean-up with its data, newest first.
    // The list is not emptied.  Does not end the process.
    static void Interrupt();
};
