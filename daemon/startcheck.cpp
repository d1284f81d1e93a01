// StartCheck (see startcheck.h).

#include "daemon/startcheck.h"

#include "coreutil/controltext.h"
#include "coreutil/debuglog.h"
#include "daemon/printline.h"

namespace
{

// Turns the outcome of each check into one console and log line and remembers failures by side,
// from which exitCode picks the process's status. Passes, warnings and skips leave that status
// alone.
constexpr int serverFaultExitCode = 255;

// One line, whatever the server or the file system said.
QString oneLine(const QString &text)
{
    QString line = text.trimmed();
    // A line break inside the text would split the check's line in two, so it becomes a space
    // before the rest is escaped.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return ControlText::escaped(line);
}

} // namespace

void StartCheck::line(const QString &text, LinePriority priority)
{
    DebugLog::write(0, "check", text);
    printLine(text, priority);
}

void StartCheck::pass(const QString &check, const QString &detail)
{
    line(QStringLiteral("[ok]      %1: %2").arg(check, oneLine(detail)));
}

void StartCheck::warn(const QString &check, const QString &why)
{
    line(QStringLiteral("[warning] %1: %2").arg(check, oneLine(why)), LinePriority::Warning);
}

void StartCheck::fail(const QString &check, const QString &why, const QString &mend, Fault fault)
{
    (fault == LocalFault ? localFailed : serverFailed) = true;
    QString reason = oneLine(why);
    // The mend text follows as a new sentence: "disk full" gets a full stop, while "disk full!"
    // stays as it is.
    if (!reason.endsWith(QLatin1Char('.')) && !reason.endsWith(QLatin1Char('!')) &&
        !reason.endsWith(QLatin1Char('?')))
        reason += QLatin1Char('.');
    line(QStringLiteral("[FAILED]  %1: %2 Mend: %3").arg(check, reason, oneLine(mend)),
         LinePriority::Error);
}

void StartCheck::skip(const QString &check, const QString &why)
{
    line(QStringLiteral("[skipped] %1: %2").arg(check, oneLine(why)));
}

int StartCheck::exitCode() const
{
    // A local failure outranks a server one: with both set the code is 1, not 255.
    if (localFailed) return 1;
    return serverFailed ? serverFaultExitCode : 0;
}
