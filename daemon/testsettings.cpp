// TestSettings (see testsettings.h).

#include "daemon/testsettings.h"

#include <QStringList>

namespace TestSettings
{

QHash<QString, qint64> values(const char *variable)
{
    QHash<QString, qint64> result;
    const QString text = qEnvironmentVariable(variable);
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
    {
        bool ok = false;
        const qint64 value = item.section(QLatin1Char('='), 1).trimmed().toLongLong(&ok);
        if (ok && value > 0) result.insert(item.section(QLatin1Char('='), 0, 0).trimmed(), value);
    }
    return result;
}

} // namespace TestSettings
