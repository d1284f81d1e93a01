// Benchmark of the debug log: lines per second written to a file with three
// categories enabled (gathered and written by the flusher; also under the
// daemon's size limit, which adds the periodic tail cut; and, for the
// comparison in the same run, with a write and a size check per line as
// the log did before it gathered its lines), and the cost of the check that
// every log site makes when its category is disabled.

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"

namespace
{

const char *const categoryNames[] = {"Bench.Scheduler", "Bench.Connection", "Bench.Stash"};

void writeThreeCategories(benchmark::State &state)
{
    QTemporaryDir dir;
    DebugLog::resetForTesting();
    const QString path = dir.filePath(QStringLiteral("bench.log"));
    const bool writeEachLine = state.range(1) != 0;
    if (!DebugLog::setOutputFile(path))
    {
        state.SkipWithError("the log file could not be opened");
        return;
    }
    DebugLog::setMaxFileSize(state.range(0));
    DebugLog::Category *categories[3];
    for (int i = 0; i < 3; ++i)
    {
        categories[i] = DebugLog::Category::get(categoryNames[i]);
        categories[i]->level.store(2);
    }
    DebugLog::setEnabled(true);

    qint64 line = 0;
    for (auto _ : state)
    {
        const int which = int(line % 3);
        if (categories[which]->isEnabled(2))
            DebugLog::write(
                2, categoryNames[which],
                QStringLiteral("queued %1 tasks for connection %2").arg(line).arg(which));
        if (writeEachLine)
        {
            DebugLog::flush();
            benchmark::DoNotOptimize(QFileInfo(path).size());
        }
        ++line;
    }
    state.SetItemsProcessed(line);
    DebugLog::resetForTesting();
}
// First argument 0: no limit; 512000: the daemon's limit, cut to its last
// half. Second argument 1: a write and a size check per line (before).
BENCHMARK(writeThreeCategories)
    ->Args({0, 0})
    ->Args({512000, 0})
    ->Args({512000, 1})
    ->Unit(benchmark::kMicrosecond);

void disabledCategoryCheck(benchmark::State &state)
{
    DebugLog::resetForTesting();
    DebugLog::setEnabled(state.range(0) != 0);
    DebugLog::Category *category = DebugLog::Category::get("Bench.Disabled");
    category->level.store(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(category->isEnabled(2));
    DebugLog::resetForTesting();
}
// 1: logging on, the category's level too low; 0: logging switched off.
BENCHMARK(disabledCategoryCheck)->Arg(1)->Arg(0);

} // namespace
