// The process-wide error log: writes errors that nobody else will report,
// and ends the process on situations that must not happen.
//
// Reports go to the standard error stream in one write, so reports from
// several threads never interleave and the log needs no lock; a process
// without a standard error stream logs to the system log instead.  The tag
// starts every report and names the source in the system log; programs set
// it once, before any report (the trust command uses "trust").

#pragma once

class Error;

class ErrorLog
{
public:
    // Report flags: callers pass ER_DEFAULT; only ER_HEADER changes the text.
    enum ReportFlags
    {
        ER_HEADER = 2,  // tag, severity text and ":" on a line, messages indented
        ER_DEFAULT = 3, // what callers pass
        ER_ABORT = 7    // what Abort passes
    };

    // Logs e; nothing when e is empty.
    void Report(const Error &e, int flags);

    // When e is an error (Test): reports it, stops in an attached debugger,
    // and ends the process with exit status -1 (255).  Otherwise returns.
    void Abort(const Error &e);

    const char *tag = "Error";
};

extern ErrorLog errorLog;
