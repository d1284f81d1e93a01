// Benchmark of the directory objects: one listing of a local tree of 10^5
// files in 10^3 folders through the directory objects of a stash (the
// root's object and one per folder, all refreshing at once, each with its
// reader on the global pool, the main thread taking their reports), against
// `find` over the same tree, in turns in every iteration. Counters:
// `dirs_to_find` (median ratio of the two wall times) with its lowest and
// highest, and `entries` (what the objects saw, which must equal what find
// printed).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/benchserver.h"
#include "coreutil/debuglog.h"
#include "coreutil/hooks.h"
#include "coreutil/prefsmanager.h"
#include "obj/directory.h"
#include "obj/registration.h"
#include "obj/stash.h"
#include "op/registration.h"
#include "tags/registration.h"

namespace
{

constexpr int folderCount = 1000;
constexpr int filesPerFolder = 100;

void ensureApplication()
{
    static const bool ready = []
    {
        Prefs::registerManagerHooks();
        static HookRunner hooks;
        Bench::ensureCoreApplication("directory_bench");
        DebugLog::registerCategories();
        Tags::registerTags();
        Op::registerOp();
        Obj::registerObj();
        return true;
    }();
    (void)ready;
}

// Made once per run.
QString benchTree()
{
    static const QString tree = []
    {
        const QString root = QString::fromStdString(Bench::makeScratchDir("directory_bench"));
        if (root.isEmpty()) return root;
        for (int d = 0; d < folderCount; ++d)
        {
            const QString folder = root + QStringLiteral("/f%1").arg(d);
            QDir().mkpath(folder);
            for (int f = 0; f < filesPerFolder; ++f)
            {
                QFile file(folder + QStringLiteral("/img%1.png").arg(f));
                if (!file.open(QIODevice::WriteOnly)) return QString();
            }
        }
        return root;
    }();
    return tree;
}

qint64 findEntries(const QString &root)
{
    QProcess find;
    find.start(QStringLiteral("find"), {root, QStringLiteral("-mindepth"), QStringLiteral("1")});
    find.waitForFinished(-1);
    return find.readAllStandardOutput().count('\n');
}

void DirectoryObjectsAgainstFind(benchmark::State &state)
{
    ensureApplication();
    const QString root = benchTree();
    if (root.isEmpty())
    {
        state.SkipWithError("cannot make the tree");
        return;
    }
    Obj::Stash stash;
    std::vector<Obj::Ptr<Obj::Directory>> dirs;
    const auto add = [&](const QString &path)
    {
        const Obj::Ptr<Obj::Object> made = stash.directory(path);
        dirs.emplace_back(qobject_cast<Obj::Directory *>(made.get()));
    };
    add(root);
    for (int d = 0; d < folderCount; ++d)
        add(root + QStringLiteral("/f%1").arg(d));

    std::vector<double> ratios;
    qint64 seen = 0;
    qint64 found = 0;
    for (auto _ : state)
    {
        QElapsedTimer clock;
        clock.start();
        for (const Obj::Ptr<Obj::Directory> &dir : dirs)
            dir->update(&stash, 0, true);
        while (!std::all_of(dirs.cbegin(), dirs.cend(),
                            [](const Obj::Ptr<Obj::Directory> &dir) { return dir->isUpToDate(); }))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 objectsNs = clock.nsecsElapsed();

        clock.restart();
        found = findEntries(root);
        const qint64 findNs = clock.nsecsElapsed();
        ratios.push_back(double(objectsNs) / double(std::max<qint64>(findNs, 1)));

        seen = 0;
        for (const Obj::Ptr<Obj::Directory> &dir : dirs)
            seen += dir->localFiles().size() + dir->localSubdirectories().size();
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["dirs_to_find"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["dirs_to_find_lowest"] = ratios.empty() ? 0 : ratios.front();
    state.counters["dirs_to_find_highest"] = ratios.empty() ? 0 : ratios.back();
    state.counters["entries"] = double(seen);
    state.counters["find_entries"] = double(found);
    state.SetItemsProcessed(state.iterations() * seen);
}

} // namespace

BENCHMARK(DirectoryObjectsAgainstFind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
