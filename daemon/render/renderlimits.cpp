// RenderLimits (see renderlimits.h): the defaults, the worker count from
// the cores and the budget, and the test-only variable.

#include "daemon/render/renderlimits.h"

#include <QThread>

#include "daemon/testsettings.h"
#include "support/platform/memorylimit.h"

namespace
{

constexpr int mostWorkers = 8;

// The test variable may only lower a limit (see TestSettings).
void applyTestLimits(RenderLimits &limits, int *workers)
{
    const char *variable = TestSettings::renderLimitsVariable;
    limits.fileTimeMs = int(TestSettings::tightened(variable, "time", limits.fileTimeMs));
    limits.budgetBytes = TestSettings::tightened(variable, "budget", limits.budgetBytes);
    limits.converterShareBytes =
        TestSettings::tightened(variable, "converter", limits.converterShareBytes);
    *workers = int(TestSettings::tightened(variable, "workers", *workers));
}

} // namespace

RenderLimits RenderLimits::forThisMachine()
{
    RenderLimits limits;
    const int factor = Platform::BuildMemoryFactor();
    limits.daemonReserveBytes *= factor;
    limits.workerReserveBytes *= factor;
    // A sanitized worker's shadow memory and allocator are a fixed cost
    // rather than a share of what it allocates: with the image readers it
    // holds about 140 MiB idle and 150 MiB after its first files, above
    // three times the plain reserve; a header share more covers that.
    if (factor > 1) limits.workerReserveBytes += limits.headerShareBytes;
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
