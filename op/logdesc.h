// One log item of the operations layer: what the context hands to the host
// application with its logItem signal. The framework passes the type through
// unchanged; its values are the hosts' own. A value type registered as
// "Op::LogDesc" (and its type as "Op::LogDesc::Type") so that it travels
// through queued signals.

#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <utility>

class QObject;

namespace Op
{

struct LogDesc
{
    enum Type
    {
        Info = 0,
        Command = 1,
        Output = 2,
        Warning = 3,
        Error = 4
    };

    LogDesc() = default;
    LogDesc(Type type, const QString &text, QObject *origin)
        : type(type), text(text), origin(origin)
    {
    }

    Type type = Info;
    QString text;
    // The context the item came from; not owned.
    QObject *origin = nullptr;
    // Additional data; nothing in the framework fills it.
    QList<std::pair<QString, qint64>> extras;
};

} // namespace Op

Q_DECLARE_METATYPE(Op::LogDesc)
Q_DECLARE_METATYPE(Op::LogDesc::Type)
