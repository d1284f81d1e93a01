// Child processes on pipes (see pipedcommand.h).
//
// Exchange waits on both pipes at once: it writes input only when the pipe
// can take it (the write end is non-blocking for the exchange) and reads
// output whenever some is there.  Writing everything first, as a simple
// version would, deadlocks as soon as the child fills its output pipe
// before it has read all of its input.

#include "support/pipedcommand.h"

#include "support/platform/process.h"
#include "support/platform/syserror.h"

namespace
{

const int exchangeBlock = 65536;
const int lineBlock = 4096;

// Resetting the descriptor to -1 makes a second call harmless. Without it, a later close could hit
// an unrelated file that had been given the same number.
void CloseOnce(int &fd)
{
    if (fd < 0) return;
    Platform::CloseDescriptor(fd);
    fd = -1;
}

} // namespace

PipedCommand::~PipedCommand()
{
    // The pipe ends must go before the base destructor waits: a child still reading its input
    // would otherwise never see the end of it, and the wait would not finish.
    CloseOnce(inputFd);
    CloseOnce(outputFd);
    pendingText.Reset();
    // CommandRunner's destructor waits for the child.
}

void PipedCommand::CloseInput()
{
    CloseOnce(inputFd);
}

void PipedCommand::CloseOutput()
{
    CloseOnce(outputFd);
}

// Splits the line into arguments for the child, but passes the text on as the caller wrote it for
// display. The overload below goes the other way and builds the display line from the arguments.
void PipedCommand::Start(const char *commandLine, int flags, int *fds, Error *e)
{
    CommandArgs args;
    args.AddCommandLine(commandLine);
    StartArgs(args, commandLine, flags, fds, e);
}

void PipedCommand::Start(const CommandArgs &args, int flags, int *fds, Error *e)
{
    StrBuf line;
    args.CommandLine(line);
    StartArgs(args, line.Text(), flags, fds, e);
}

void PipedCommand::StartArgs(const CommandArgs &args, const char *display, int flags, int *fds,
                             Error *e)
{
    // The value -1 marks an end that does not exist. With START_NO_OUTPUT the output pair stays
    // that way, so the closes below test for it and the caller gets -1 as the read end.
    int ends[2] = {-1, -1};
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (Platform::MakePipe(input) < 0)
    {
        e->SetSysError("pipe", "");
        if (fds) fds[0] = fds[1] = -1;
        return;
    }
    if (!(flags & START_NO_OUTPUT) && Platform::MakePipe(output) < 0)
    {
        // The error is recorded before the closes, which could change the system's last error.
        e->SetSysError("pipe", "");
        Platform::CloseDescriptor(input[0]);
        Platform::CloseDescriptor(input[1]);
        if (fds) fds[0] = fds[1] = -1;
        return;
    }
    int childOutput = Platform::inheritDescriptor;
    int childError = Platform::inheritDescriptor;
    if (!(flags & START_NO_OUTPUT))
    {
        childOutput = output[1];
        // Output and error share one pipe by default, so the child's messages arrive mixed in with
        // its output. With START_NO_OUTPUT both stay inherited.
        if (!(flags & START_ERROR_TO_US)) childError = output[1];
    }
    const bool started =
        StartChild(args, display, input[0], childOutput, childError, !(flags & START_HIDDEN), e);
    // The child's ends are closed in this process whether or not the start succeeded. If the write
    // end of the output pipe stayed open here, reading would never reach the end of the output,
    // even after the child had exited.
    Platform::CloseDescriptor(input[0]);
    if (output[1] >= 0) Platform::CloseDescriptor(output[1]);
    ends[0] = output[0];
    ends[1] = input[1];
    if (!started)
    {
        if (ends[0] >= 0) Platform::CloseDescriptor(ends[0]);
        Platform::CloseDescriptor(ends[1]);
        ends[0] = ends[1] = -1;
    }
    // With a caller's pair the members are left alone, so ends kept from an earlier Start stay
    // open.
    if (fds)
    {
        fds[0] = ends[0];
        fds[1] = ends[1];
        return;
    }
    // Ends left from an earlier Start are closed before the new ones replace them. After a failed
    // child start the new values are -1, so both members end up closed.
    CloseOnce(outputFd);
    CloseOnce(inputFd);
    outputFd = ends[0];
    inputFd = ends[1];
}

int PipedCommand::Run(const char *commandLine, const StrPtr &input, StrBuf &output, Error *e)
{
    Start(commandLine, START_HIDDEN, e);
    // No check is needed in between: a failed Start leaves e set, and Exchange then returns -1 at
    // once.
    return Exchange(input, output, e);
}

int PipedCommand::Run(const CommandArgs &args, const StrPtr &input, StrBuf &output, Error *e)
{
    Start(args, START_HIDDEN, e);
    return Exchange(input, output, e);
}

int PipedCommand::Exchange(const StrPtr &input, StrBuf &output, Error *e)
{
    if (e->Test()) return -1;
    output.Clear();
    output.Append(&pendingText);
    pendingText.Clear();

    bool failed = false;
    unsigned written = 0;
    // Needed because a ready pipe may have room for only part of a block, and a blocking write
    // would then stop us from reading. With no input nothing is written, so the mode is left
    // alone.
    if (inputFd >= 0 && input.Length() && Platform::SetNonBlocking(inputFd) < 0)
    {
        e->SetSysError("write", "command");
        failed = true;
        CloseOnce(inputFd);
    }
    for (;;)
    {
        // Closing as soon as the last byte is written lets a child that reads to the end of its
        // input go on. Empty input closes the pipe on the first pass.
        if (written >= input.Length()) CloseOnce(inputFd);
        // The loop ends only when both ends are closed, so output is still collected after all
        // input has gone.
        if (inputFd < 0 && outputFd < 0) break;
        bool readReady = false;
        bool writeReady = false;
        if (Platform::WaitReadyForExchange(outputFd, inputFd, &readReady, &writeReady) < 0)
        {
            e->SetSysError("read", "command");
            failed = true;
            CloseOnce(inputFd);
            CloseOnce(outputFd);
            break;
        }
        if (writeReady)
        {
            // Each write is capped at one block: 100000 bytes go as at most 65536 and then, if
            // that was taken whole, 34464. A short write just advances written, and the next pass
            // sends the rest.
            unsigned left = input.Length() - written;
            int n = Platform::WriteDescriptor(inputFd, input.Text() + written,
                                              left > exchangeBlock ? exchangeBlock
                                                                   : static_cast<int>(left));
            if (n > 0)
                written += static_cast<unsigned>(n);
            else if (n < 0 && !Platform::WouldBlock())
            {
                // The failure stays an error: a child that exits 0 after
                // losing its input must not read as a success.
                e->SetSysError("write", "command");
                failed = true;
                CloseOnce(inputFd);
                // Counts the input as finished, while the loop keeps reading what the child still
                // has to say.
                written = input.Length();
            }
        }
        if (readReady)
        {
            const unsigned before = output.Length();
            char *room = output.Alloc(exchangeBlock);
            int n = Platform::ReadDescriptor(outputFd, room, exchangeBlock);
            // Sets the length to what was really read: 100 bytes before and 20 read give 120. At
            // the end or on a failure it goes back to the old length.
            output.SetLength(before + static_cast<unsigned>(n > 0 ? n : 0));
            output.Terminate();
            if (n == 0)
                CloseOnce(outputFd);
            else if (n < 0)
            {
                e->SetSysError("read", "command");
                failed = true;
                CloseOnce(outputFd);
            }
        }
    }

    int code = Wait();
    // Tested before the trim, so a failing child that printed just a newline gives empty output,
    // not this message.
    if (code != 0 && output.Length() == 0) output.Set("no error message");
    output.TrimLineEnd();
    return failed ? -1 : code;
}

void PipedCommand::Write(const StrPtr &bytes, Error *e)
{
    unsigned done = 0;
    while (done < bytes.Length())
    {
        int n = inputFd < 0 ? -1
                            : Platform::WriteDescriptor(inputFd, bytes.Text() + done,
                                                        static_cast<int>(bytes.Length() - done));
        // The pipe may be non-blocking and full. That is no failure: wait until it takes more,
        // then try the same bytes again.
        if (n < 0 && inputFd >= 0 && Platform::WouldBlock())
        {
            bool readReady = false;
            bool writeReady = false;
            Platform::WaitReadyForExchange(-1, inputFd, &readReady, &writeReady);
            continue;
        }
        // A write of 0 bytes counts as a failure too, since repeating it might never end.
        if (n <= 0)
        {
            // No system call was made on a closed input, so the error code that SetSysError
            // reports has to be set by hand.
            if (inputFd < 0) Platform::SetLastError(Platform::BadDescriptorCode());
            e->SetSysError("write", "command");
            return;
        }
        done += static_cast<unsigned>(n);
    }
}

int PipedCommand::ReadLine(StrBuf &line, StrBuf &pending, Error *e)
{
    line.Clear();
    for (;;)
    {
        // Looks in pending first, so several lines that came in one read are handed out without
        // touching the pipe.
        const char *nl =
            static_cast<const char *>(std::memchr(pending.Text(), '\n', pending.Length()));
        if (nl)
        {
            const unsigned n = static_cast<unsigned>(nl - pending.Text()) + 1;
            line.Set(pending.Text(), n);
            // With "ab\ncd" pending, n is 3: line becomes "ab\n" and "cd" stays. The rest is
            // copied out first because it is a view into the buffer being replaced.
            StrBuf rest(StrPtr(pending.Text() + n, pending.Length() - n));
            pending = rest;
            return static_cast<int>(line.Length());
        }
        if (outputFd < 0)
        {
            // The added newline makes the next search succeed: a leftover "cd" comes back as
            // "cd\n", and an empty pending as "\n".
            pending.Append("\n", 1);
            continue;
        }
        const unsigned before = pending.Length();
        char *room = pending.Alloc(lineBlock);
        int n = Platform::ReadDescriptor(outputFd, room, lineBlock);
        pending.SetLength(before + static_cast<unsigned>(n > 0 ? n : 0));
        pending.Terminate();
        // Closing the descriptor is what sends the next pass into the end-of-output branch above.
        if (n == 0) CloseOnce(outputFd);
        if (n < 0)
        {
            e->SetSysError("read", "command");
            CloseOnce(outputFd);
            return 0;
        }
    }
}
