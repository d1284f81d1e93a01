// Benchmark of the file manager's purge: one purgeFileStates call over a
// cache of 10^5 file states, either none of them with a file object (the
// call erases the 1000 it examines) or all of them with one (the call
// examines 1000, keeps them and resumes behind them next time), against
// walking 1000 entries of a plain QHash of the same states, erasing or
// keeping them alike and resuming by key the same way. The ratio is what
// the purge's file-object lookups cost over the bare walk.

#include <benchmark/benchmark.h>

#include <QHash>
#include <QList>
#include <QString>

#include "obj/filemanager.h"
#include "obj/filestate.h"
#include "obj/object.h"
#include "obj/objectcache.h"
#include "obj/stash.h"

namespace
{

constexpr int stateCount = 100000;
constexpr int walkLength = 1000;

class BenchStash : public Obj::Stash
{
public:
    BenchStash() : Obj::Stash(PlaysContext()) {}
    Op::Configuration configuration() const override { return Op::Configuration(); }
    bool isConnected() const override { return true; }
    bool isCaseSensitive() const override { return true; }
    QString reportedServerName() const override { return QString(); }
    QString reportedServerAddress() const override { return QString(); }
    void runOperation(Op::Operation *) override {}
    Obj::Ptr<Obj::Object> newServerObject(const QString &) override { return {}; }
    Obj::Ptr<Obj::Object> newLocalDirectory(const QString &) override { return {}; }
};

QString pathOf(int i)
{
    return QStringLiteral("/ws/dir%1/file%2.png").arg(i % 97).arg(i);
}

// range(0): 1 when every state has a file object.
void BM_PurgeFileStates(benchmark::State &state)
{
    const bool live = state.range(0) != 0;
    BenchStash stash;
    Obj::FileManager *manager = stash.fileManager();
    QList<Obj::Ptr<Obj::Object>> held;
    int next = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Keep the cache at 10^5 entries: refill what the last call took.
        while (manager->stateCount() < stateCount)
        {
            const QString path = pathOf(next++);
            if (live) held.append(Obj::ObjectCache::instance()->file(&stash, path));
            manager->fileStateFor(path);
        }
        state.ResumeTiming();
        manager->purgeFileStates();
    }
    state.SetItemsProcessed(state.iterations() * walkLength);
}

void BM_QHashWalk(benchmark::State &state)
{
    const bool live = state.range(0) != 0;
    QHash<QString, Obj::FileStatePtr> table;
    int next = 0;
    // Resumed by key as the purge does: erasing from the first entry every
    // time would crowd the survivors into the table's last buckets.
    QString resumeKey;
    for (auto _ : state)
    {
        state.PauseTiming();
        while (table.size() < stateCount)
        {
            const QString path = pathOf(next++);
            Obj::FileStatePtr entry(new Obj::FileState);
            entry->localPath = path;
            table.insert(path, entry);
        }
        state.ResumeTiming();
        auto it = resumeKey.isEmpty() ? table.end() : table.find(resumeKey);
        if (it == table.end()) it = table.begin();
        for (int examined = 0; it != table.end() && examined < walkLength; ++examined)
        {
            if (live || it.value()->localPath.isEmpty())
                ++it;
            else
                it = table.erase(it);
        }
        resumeKey = it == table.end() ? QString() : it.key();
    }
    state.SetItemsProcessed(state.iterations() * walkLength);
}

} // namespace

// Fixed counts: the refills between calls are untimed but not free.
BENCHMARK(BM_PurgeFileStates)->Arg(0)->Arg(1)->Iterations(2000);
BENCHMARK(BM_QHashWalk)->Arg(0)->Arg(1)->Iterations(2000);
