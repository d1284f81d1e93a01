// The error log's report text and where it is written.

#include "support/errorlog.h"

#include "support/error.h"
#include "support/platform/debugger.h"
#include "support/platform/eventlog.h"
#include "support/platform/signals.h"

// Formats an Error into one buffer and writes it to standard error, falling back to the system log
// when that write fails.
ErrorLog errorLog;

void ErrorLog::Report(const Error &e, int flags)
{
    if (e.GetSeverity() == E_EMPTY) return;

    StrBuf text;
    // ER_DEFAULT (3) and ER_ABORT (7) both contain the ER_HEADER bit (2), so either one indents
    // the messages.
    e.Fmt(&text, (flags & ER_HEADER) ? Error::EF_NEWLINE | Error::EF_INDENT : Error::EF_NEWLINE);

    StrBuf report;
    if (flags & ER_HEADER)
    {
        report << tag << " " << e.FmtSeverity() << ":\n";
        report << text;
    }
    else
    {
        report.Set(text);
    }

    if (!Platform::WriteStandardError(report.Text(), static_cast<int>(report.Length())))
        Platform::WriteSystemLog(tag, report.Text());
}

void ErrorLog::Abort(const Error &e)
{
    // Error::Test holds from E_WARN up, so even a warning ends the process.
    if (!e.Test()) return;
    Report(e, ER_ABORT);
    if (Platform::DebuggerAttached())
    {
        static const char event[] = "event: Process Abort\n";
        Platform::WriteStandardError(event, sizeof(event) - 1);
        Platform::BreakIntoDebugger();
    }
    // Also reached when an attached debugger resumes the process.
    Platform::EndProcess(-1);
}
