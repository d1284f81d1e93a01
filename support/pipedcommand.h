// A child process whose standard input and output are pipes: the remote
// shell that carries a connection, auxiliary programs driven by the client
// and by scripts.
//
// Start gives back the parent's ends (read end of the child's output, write
// end of its input).  Exchange writes the input and reads the output at the
// same time, so a child that answers before it has read everything cannot
// block on a full pipe while we block on writing.

#pragma once

#include "support/commandrunner.h"

class PipedCommand : public CommandRunner
{
public:
    // Start flags, added together.
    enum StartFlags
    {
        START_HIDDEN = 2,    // stay in our session; without it the child gets a session of its own
        START_NO_OUTPUT = 4, // the child writes to our standard output and error; no read end
        START_ERROR_TO_US = 8, // the child's standard error is ours, not the output pipe
    };

    PipedCommand() = default;
    ~PipedCommand() override;

    // Starts the child with pipes and keeps the parent's ends in this
    // object, which closes them.  With a pair of the caller's, the ends go
    // there instead (fds[0] = read end or -1, fds[1] = write end) and the
    // caller owns them.  Failure: "pipe" or "Execution Failed" in e, and
    // both ends -1.
    void Start(const char *commandLine, int flags, Error *e)
    {
        Start(commandLine, flags, nullptr, e);
    }
    void Start(const CommandArgs &args, int flags, Error *e) { Start(args, flags, nullptr, e); }
    void Start(const char *commandLine, int flags, int *fds, Error *e);
    void Start(const CommandArgs &args, int flags, int *fds, Error *e);

    // Start with START_HIDDEN, then Exchange.
    using CommandRunner::Run;
    int Run(const char *commandLine, const StrPtr &input, StrBuf &output, Error *e);
    int Run(const CommandArgs &args, const StrPtr &input, StrBuf &output, Error *e);

    // Writes input to the child and collects everything it outputs (text
    // read ahead by ReadLine first), waits for it and returns its exit
    // code.  A silent failure gives the output "no error message"; one
    // trailing newline and then one carriage return are cut.  Returns -1
    // at once when e is already set, and -1 after a failed write or read,
    // with e set (the child is still collected).
    int Exchange(const StrPtr &input, StrBuf &output, Error *e);

    // Writes all bytes to the child's input ("write" / "command" on failure).
    void Write(const StrPtr &bytes, Error *e);

    // One line of the child's output with its newline; what was read beyond
    // it stays in pending.  At the end of the output the rest comes back as
    // a last line with a newline added, then every call gives "\n" alone.
    // Returns the line's length (0 after a failed read, "read" / "command"
    // in e).
    int ReadLine(StrBuf &line, StrBuf &pending, Error *e);
    int ReadLine(StrBuf &line, Error *e) { return ReadLine(line, pendingText, e); }

    // Closes the child's input, so it sees the end of its data.
    void CloseInput();
    void CloseOutput();

    int OutputDescriptor() const { return outputFd; }
    int InputDescriptor() const { return inputFd; }

private:
    void StartArgs(const CommandArgs &args, const char *display, int flags, int *fds, Error *e);

    int outputFd = -1; // read end of the child's output
    int inputFd = -1;  // write end of the child's input
    StrBuf pendingText;
};
