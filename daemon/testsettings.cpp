// TestSettings (see testsettings.h).

#include "daemon/testsettings.h"

#include "coreutil/controltext.h"
#include "coreutil/debuglog.h"
#include "daemon/printline.h"

namespace TestSettings
{

// The header's extern declarations give these constants external linkage. A const at namespace
// scope is otherwise private to its own file, so the include above must stay for other files to
// link.
const char renderLimitsVariable[] = "DUVADAD_TEST_RENDER_LIMITS";
const char linkRetryVariable[] = "DUVADAD_TEST_LINK_RETRY";
const char reportIntervalsVariable[] = "DUVADAD_TEST_REPORT_INTERVALS";
const char testReadersVariable[] = "DUVADAD_TEST_READERS";

bool testReaders()
{
    // Exactly "1" counts: "true" or " 1" leaves the readers off, though startNotices still reports
    // the variable as set.
    return qEnvironmentVariable(testReadersVariable) == QLatin1String("1");
}

qint64 tightened(const char *variable, const char *name, qint64 own)
{
    const QString text = qEnvironmentVariable(variable);
    const QString wanted = QString::fromLatin1(name);
    // The result starts at own and can only go down, so of several valid entries for one name the
    // smallest wins: with own 30000, "time=5000,time=2000,time=60000" gives 2000.
    qint64 result = own;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
    {
        if (item.section(QLatin1Char('='), 0, 0).trimmed() != wanted) continue;
        bool ok = false;
        // Everything after the first "=" is taken, so "time=5=6" yields "5=6", which is no number
        // and is skipped.
        const qint64 value = item.section(QLatin1Char('='), 1).trimmed().toLongLong(&ok);
        if (ok && value > 0 && value < result) result = value;
    }
    return result;
}

QStringList startNotices()
{
    QStringList lines;
    for (const char *variable : {renderLimitsVariable, linkRetryVariable, reportIntervalsVariable})
    {
        // A variable set to an empty text is still announced.
        if (!qEnvironmentVariableIsSet(variable)) continue;
        // The environment is the administrator's, but a value may still
        // hold what a console must not be sent.
        const QString value = ControlText::escaped(qEnvironmentVariable(variable));
        // Both texts go into one arg call, which fills the places in a single pass, so a "%1"
        // inside the value is printed as it stands.
        lines << QStringLiteral("The test setting %1=%2 is set: it can only tighten the "
                                "daemon's limits, a value above the daemon's own is ignored.")
                     .arg(QString::fromLatin1(variable), value);
    }
    if (qEnvironmentVariableIsSet(testReadersVariable))
        lines << QStringLiteral("The test setting %1=%2 is set: the render workers have their "
                                "test-only readers, which only make files fail.")
                     .arg(QString::fromLatin1(testReadersVariable),
                          ControlText::escaped(qEnvironmentVariable(testReadersVariable)));
    return lines;
}

void announce()
{
    for (const QString &line : startNotices())
    {
        DebugLog::write(0, "startup", line);
        printLine(line);
    }
}

} // namespace TestSettings
