// messageHandler (see messagehandler.h).

#include "daemon/messagehandler.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "coreutil/debuglog.h"
#include "daemon/printline.h"

// Labels critical and fatal messages and prints them as errors, returning early for other types.
// After a fatal one, control never comes back.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context);
    const char *label = nullptr;
    if (type == QtCriticalMsg)
        label = "Critical";
    else if (type == QtFatalMsg)
        label = "Fatal";
    else
        return;

    // Both arguments are substituted in one pass, so a %1 or %2 inside the message stays as
    // written.
    printErrorLine(QStringLiteral("%1: %2\n").arg(QLatin1String(label), message),
                   type == QtFatalMsg ? LinePriority::Critical : LinePriority::Error);
    if (type != QtFatalMsg) return;
    // abort runs no exit handlers: the log's gathered lines go now.
    DebugLog::flushAtEnd();
    std::abort();
}
