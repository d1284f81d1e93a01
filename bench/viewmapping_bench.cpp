// Benchmark of the path translations through client views of 10, 100 and
// 1000 lines: a depot path to its local path with the view map kept
// between calls (Obj::depotToLocalPath), against building the view map
// afresh for every call as a plain translation would (ClientViewMap loaded
// from the lines, then one translate). The ratio is what keeping the map
// saves per translation.

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include "obj/clientviewmap.h"
#include "obj/viewmapping.h"
#include "op/clientroot.h"

namespace
{

QStringList numberedView(int lines)
{
    QStringList view;
    for (int i = 0; i < lines; ++i)
        view << QStringLiteral("//depot/p%1/... //ws/q%1/...").arg(i);
    return view;
}

void BM_TranslationKeptMap(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const Op::ClientRoot root(QStringLiteral("ws"), QStringLiteral("/tmp/bench-ws"), {},
                              numberedView(lines), {});
    const QString path = QStringLiteral("//depot/p%1/d/f.png").arg(lines / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(Obj::depotToLocalPath(path, root, true));
    state.SetItemsProcessed(state.iterations());
}

void BM_TranslationMapPerCall(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const Op::ClientRoot root(QStringLiteral("ws"), QStringLiteral("/tmp/bench-ws"), {},
                              numberedView(lines), {});
    const QString path = QStringLiteral("//depot/p%1/d/f.png").arg(lines / 2);
    for (auto _ : state)
    {
        Obj::ClientViewMap map(true);
        map.setLines(root.view());
        QString client;
        map.translate(path, &client);
        benchmark::DoNotOptimize(root.clientPathToLocal(client));
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_TranslationKeptMap)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_TranslationMapPerCall)->Arg(10)->Arg(100)->Arg(1000);
