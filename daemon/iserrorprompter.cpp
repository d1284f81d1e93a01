// The daemon's prompt answers (see iserrorprompter.h). Each answer is
// immediate; none reads the console or changes the converter's state.

#include "daemon/iserrorprompter.h"

#include "coreutil/controltext.h"
#include "coreutil/debuglog.h"
#include "daemon/printline.h"
#include "op/message.h"
#include "op/operation.h"

namespace
{

const char prompterLogName[] = "ISConverter";

void prompterLog(int level, const QString &text)
{
    static DebugLog::Category *const category = DebugLog::Category::get(prompterLogName);
    if (category->isEnabled(level)) DebugLog::write(level, prompterLogName, text);
}

// The file revision a command names (a print, a size query, an attribute
// store), its last argument in depot syntax with a revision; empty for
// other commands (a listing of "//...").
QString fileArgument(const Op::Operation &op)
{
    const QStringList args = op.args();
    for (auto it = args.crbegin(); it != args.crend(); ++it)
        if (it->startsWith(QLatin1String("//")) && it->contains(QLatin1Char('#'))) return *it;
    return QString();
}

// The change a command names with "-e N" (a file listing, a listing of
// the changes from a number); 0 for others.
quint64 changeArgument(const Op::Operation &op)
{
    const QStringList args = op.args();
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
    {
        bool ok = false;
        const quint64 change = args.at(i + 1).toULongLong(&ok);
        if (args.at(i) == QLatin1String("-e") && ok) return change;
    }
    return 0;
}

} // namespace

ISErrorPrompter::ISErrorPrompter(QObject *parent) : Op::ErrorPrompter(parent) {}

ISErrorPrompter::~ISErrorPrompter() = default;

Op::ErrorPrompter::Result ISErrorPrompter::promptPassword(const Op::Configuration &,
                                                          const Op::Message &, const QString &,
                                                          bool)
{
    return Cancel;
}

Op::ErrorPrompter::Result ISErrorPrompter::promptOldAndNewPassword(const Op::Configuration &,
                                                                   const Op::Message &)
{
    return Cancel;
}

Op::ErrorPrompter::Result ISErrorPrompter::promptMFAuth(const Op::Configuration &,
                                                        const Op::Message &)
{
    return Cancel;
}

QString ISErrorPrompter::password()
{
    return QString();
}

QString ISErrorPrompter::oldPassword()
{
    return QString();
}

Op::ErrorPrompter::Result ISErrorPrompter::promptFingerprint(const Op::Configuration &,
                                                             const Op::Message &)
{
    prompterLog(2, QStringLiteral("promptFingerprint"));
    return Cancel;
}

Op::ErrorPrompter::Result ISErrorPrompter::promptConnection(const Op::Configuration &,
                                                            const Op::Message &)
{
    prompterLog(2, QStringLiteral("promptConnection"));
    return Proceed;
}

Op::ErrorPrompter::Result ISErrorPrompter::promptReconnect()
{
    prompterLog(2, QStringLiteral("promptReconnect"));
    return Proceed;
}

bool ISErrorPrompter::promptUrlAuthRetry(const Op::Configuration &)
{
    return false;
}

bool ISErrorPrompter::promptUnhandledError(Op::Operation *op, const Op::Message &msg)
{
    // A failure's text ends with a line break; printLine adds the one line
    // break the console shows. The server's words may hold anything: its
    // control characters are shown escaped.
    QString text = msg.text();
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    text = ControlText::escaped(text, ControlText::LineBreaks::Kept);
    // A journal without -v holds only these lines: each names the command
    // and the revision or change it was about.
    if (op) text = subjectOf(*op) + QStringLiteral(": ") + text;
    prompterLog(0, text);
    if (!unhandledLoggedOnly) printLine(text, LinePriority::Error);
    return true;
}

QString ISErrorPrompter::subjectOf(const Op::Operation &op) const
{
    const QString command = ControlText::escaped(op.command());
    const QString file = fileArgument(op);
    if (!file.isEmpty())
        return ControlText::escaped(file) + QStringLiteral(" (") + command + QLatin1Char(')');
    quint64 change = changeArgument(op);
    if (change == 0) change = changeInProgress();
    if (change == 0) return command;
    return QStringLiteral("changelist %1 (%2)").arg(change).arg(command);
}

void ISErrorPrompter::showWarning(const QString &, const QString &) {}

#include "moc_iserrorprompter.cpp"
