// One child process that runs on the console's own standard handles and is
// waited for: the user's editor, diff and merge tools.
//
// A command line text is split into its words (CommandArgs::AddCommandLine)
// and the program is started from that argument vector, never through a
// shell.  The runner holds at most one child; Wait collects it, and the
// destructor waits unless the runner was detached by ShellOpen.

#pragma once

#include "support/commandargs.h"
#include "support/error.h"

class CommandRunner
{
public:
    CommandRunner() = default;
    CommandRunner(const CommandRunner &) = delete;
    CommandRunner &operator=(const CommandRunner &) = delete;
    virtual ~CommandRunner();

    // Starts the child with the console's handles and waits for it.  Returns
    // its exit code, or -1 when it could not be started ("Execution
    // Failed" with the command line in e).
    int Run(const char *commandLine, Error *e);
    int Run(const CommandArgs &args, Error *e);

    // Waits for the child and returns its exit code: 0 without a child, -1
    // when the wait fails, 128 + the signal for a child ended by a signal,
    // and 1 for a child ended by Terminate.
    int Wait();

    // True when there is no child or it has ended within milliseconds; the
    // child stays for Wait to collect.
    bool PollExit(int milliseconds);

    // Ends the child at once.
    void Terminate();

    // Detaches the runner and opens text with the desktop's handler (http
    // and https addresses only).  Returns true on failure, with "start" and
    // the text in e.
    bool ShellOpen(const char *text, Error *e);

    bool HasProcess() const { return pid > 0; }

protected:
    // Starts args with the given standard descriptors (-1 keeps the
    // parent's) and records the child.  Returns false with "Execution
    // Failed" and display in e.
    bool StartChild(const CommandArgs &args, const char *display, int inputFd, int outputFd,
                    int errorFd, bool newSession, Error *e);

private:
    int pid = -1;
    int detached = 0;
    bool terminated = false;
};
