// Benchmarks of the framework's depot path handling and temporary files.
//
//   PathEscapeRoundTrip   escape and unescape 10^6 depot paths, one in 20
//                         holding '@', '#', '%' or '*' (fstat records carry
//                         a depot path each)
//   SplitDepotPath        split the same 10^6 paths into components
//   TempFileCreateRemove  10^4 unique temporary files with an extension,
//                         then removeAll (the daemon's per-change clean-up)

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include "coreutil/escapedpath.h"
#include "coreutil/pathutil.h"
#include "coreutil/tempfile.h"

namespace
{

const int pathCount = 1000000;

const QStringList &depotPaths()
{
    static const QStringList paths = []
    {
        QStringList list;
        list.reserve(pathCount);
        const char *special[] = {"@", "#", "%", "*"};
        for (int i = 0; i < pathCount; ++i)
        {
            QString path =
                QStringLiteral("//depot/projects/game%1/assets/textures/tex_%2").arg(i % 97).arg(i);
            if (i % 20 == 0) path += QLatin1String(special[i % 4]) + QStringLiteral("v2");
            path += QStringLiteral(".png");
            list.append(path);
        }
        return list;
    }();
    return paths;
}

void PathEscapeRoundTrip(benchmark::State &state)
{
    const QStringList &paths = depotPaths();
    for (auto _ : state)
    {
        qsizetype total = 0;
        for (const QString &path : paths)
            total += unescapePathWildcards(escapePathWildcards(path)).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(PathEscapeRoundTrip)->Unit(benchmark::kMillisecond);

void SplitDepotPath(benchmark::State &state)
{
    const QStringList &paths = depotPaths();
    for (auto _ : state)
    {
        qsizetype total = 0;
        for (const QString &path : paths)
            total += splitDepotPath(path).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(SplitDepotPath)->Unit(benchmark::kMillisecond);

void TempFileCreateRemove(benchmark::State &state)
{
    const int files = 10000;
    for (auto _ : state)
    {
        for (int i = 0; i < files; ++i)
            benchmark::DoNotOptimize(
                TempFile::createUniqueWithExtension(QStringLiteral("//depot/img/photo.jpg#3"), 0));
        TempFile::removeAll();
    }
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(TempFileCreateRemove)->Unit(benchmark::kMillisecond);

} // namespace
