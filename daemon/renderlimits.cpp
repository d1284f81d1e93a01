// RenderLimits (see renderlimits.h): the defaults, the worker count from
// the cores and the budget, and the test-only variable.

#include "daemon/renderlimits.h"

#include <QThread>

#include "daemon/testsettings.h"
#include "support/platform/memorylimit.h"

namespace
{

// Settles how many render workers run and how much memory is left for them to ask for. The
// defaults are scaled for the build, overridden by test values, and then the worker count is
// lowered until the fixed reserves fit the budget.
const char testVariable[] = "DUVADAD_TEST_RENDER_LIMITS";
constexpr int mostWorkers = 8;

void applyTestLimits(RenderLimits &limits, int *workers)
{
    const QHash<QString, qint64> values = TestSettings::values(testVariable);
    if (values.contains(QStringLiteral("time")))
        limits.fileTimeMs = int(qMin<qint64>(values.value(QStringLiteral("time")), 3600000));
    if (values.contains(QStringLiteral("budget")))
        limits.budgetBytes = values.value(QStringLiteral("budget"));
    if (values.contains(QStringLiteral("workers")))
        *workers = int(qMin<qint64>(values.value(QStringLiteral("workers")), mostWorkers));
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
    // The reserves may fill three quarters of the budget at most: with a budget of 8 units and
    // reserves of 1 each, 8 workers shrink to 5 (1 + 5 = 6). One worker stays even when that does
    // not fit.
    while (workers > 1 && limits.daemonReserveBytes + workers * limits.workerReserveBytes >
                              limits.budgetBytes / 4 * 3)
        --workers;
    limits.workers = workers;
    // Only now, since grantableBytes counts the workers just set.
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
