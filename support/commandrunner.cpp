// Starting, polling and collecting one child process (see commandrunner.h).

#include "support/commandrunner.h"

#include <vector>

#include "support/platform/process.h"
#include "support/platform/syserror.h"
#include "support/shellopen.h"

// Blocks until a child still held has ended. After Run the child is already collected, pid is -1
// and Wait returns at once.
CommandRunner::~CommandRunner()
{
    if (!detached) Wait();
}

// argv borrows the text of args and ends with the null pointer that marks the end of an argument
// vector, hence the one extra slot. Since pid is overwritten on success, an earlier child must be
// collected with Wait first.
bool CommandRunner::StartChild(const CommandArgs &args, const char *display, int inputFd,
                               int outputFd, int errorFd, bool newSession, Error *e)
{
    std::vector<char *> argv;
    argv.reserve(static_cast<size_t>(args.Count()) + 1);
    for (int i = 0; i < args.Count(); ++i)
        argv.push_back(args.Arg(i)->Text());
    argv.push_back(nullptr);
    // An empty list names no program, so nothing is spawned; the error code is set here to give
    // the message below its reason.
    if (args.Count() == 0) Platform::SetLastError(Platform::NoSuchProgramCode());
    const int child =
        args.Count() ? Platform::SpawnProcess(argv.data(), inputFd, outputFd, errorFd, newSession)
                     : -1;
    if (child < 0)
    {
        e->SetSysError("Execution Failed", display);
        return false;
    }
    pid = child;
    terminated = false;
    return true;
}

int CommandRunner::Run(const char *commandLine, Error *e)
{
    CommandArgs args;
    args.AddCommandLine(commandLine);
    if (!StartChild(args, commandLine, Platform::inheritDescriptor, Platform::inheritDescriptor,
                    Platform::inheritDescriptor, false, e))
        return -1;
    return Wait();
}

int CommandRunner::Run(const CommandArgs &args, Error *e)
{
    StrBuf line;
    args.CommandLine(line);
    if (!StartChild(args, line.Text(), Platform::inheritDescriptor, Platform::inheritDescriptor,
                    Platform::inheritDescriptor, false, e))
        return -1;
    return Wait();
}

int CommandRunner::Wait()
{
    if (pid <= 0) return 0;
    int code = -1;
    if (Platform::WaitProcess(pid, &code) < 0) code = -1;
    // A child we ended reports the code a forced end gives elsewhere.
    else if (terminated)
        code = 1;
    // Cleared after a failed wait too, so HasProcess turns false and a second Wait, or the
    // destructor's, returns 0 without waiting again.
    pid = -1;
    terminated = false;
    return code;
}

bool CommandRunner::PollExit(int milliseconds)
{
    if (pid <= 0) return true;
    // Any result other than 1, a failed poll included, counts as not ended.
    return Platform::PollProcess(pid, milliseconds) == 1;
}

void CommandRunner::Terminate()
{
    if (pid <= 0) return;
    // The mark is set only when the kill succeeded; otherwise Wait reports the child's own code.
    // pid stays, so the child must still be collected.
    if (Platform::KillProcess(pid) == 0) terminated = true;
}

bool CommandRunner::ShellOpen(const char *text, Error *e)
{
    // Set before the address is checked, so even a refused call stops the destructor from waiting.
    detached = 1;
    // Clears a code left by an earlier call, which would otherwise pass for the reason of this
    // failure.
    Platform::SetLastError(0);
    const bool refused = !IsShellOpenAddress(text);
    if (!refused && ::ShellOpen(text)) return false;
    // Give the message a reason even when nothing set errno: a refused
    // address is not permitted, a failed handler is an I/O failure.
    if (refused || Platform::LastError() == 0)
        Platform::SetLastError(refused ? Platform::NotPermittedCode()
                                       : Platform::InputOutputErrorCode());
    e->SetSysError("start", text);
    return true;
}
