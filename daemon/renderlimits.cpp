// RenderLimits (see renderlimits.h): the defaults, the worker count from
// the cores and the budget, and the test-only variable.

#include "daemon/renderlimits.h"

#include <QThread>

#include "support/platform/memorylimit.h"

namespace
{

const char testVariable[] = "DUVADAD_TEST_RENDER_LIMITS";
constexpr int mostWorkers = 8;

// "name=value,name=value": unknown names and bad numbers are ignored.
void applyTestLimits(RenderLimits &limits, int *workers)
{
    const QString text = qEnvironmentVariable(testVariable);
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
    {
        const QString name = item.section(QLatin1Char('='), 0, 0).trimmed();
        bool ok = false;
        const qint64 value = item.section(QLatin1Char('='), 1).trimmed().toLongLong(&ok);
        if (!ok || value <= 0) continue;
        if (name == QLatin1String("time"))
            limits.fileTimeMs = int(qMin<qint64>(value, 3600000));
        else if (name == QLatin1String("budget"))
            limits.budgetBytes = value;
        else if (name == QLatin1String("workers"))
            *workers = int(qMin<qint64>(value, mostWorkers));
    }
}

} // namespace

RenderLimits RenderLimits::forThisMachine()
{
    RenderLimits limits;
    const int factor = Platform::BuildMemoryFactor();
    limits.daemonReserveBytes *= factor;
    limits.workerReserveBytes *= factor;
    int workers = qBound(1, QThread::idealThreadCount(), mostWorkers);
    applyTestLimits(limits, &workers);
    while (workers > 1 && limits.daemonReserveBytes + workers * limits.workerReserveBytes >
                              limits.budgetBytes / 4 * 3)
        --workers;
    limits.workers = workers;
    limits.converterShareBytes = qMin(limits.converterShareBytes, limits.grantableBytes());
    return limits;
}

qint64 RenderLimits::grantableBytes() const
{
    return qMax<qint64>(0, budgetBytes - daemonReserveBytes - workers * workerReserveBytes);
}

QString RenderLimits::fileTimeText() const
{
    return QString::number(fileTimeMs / 1000.0) + QStringLiteral(" s");
}
