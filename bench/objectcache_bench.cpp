// Benchmark of the object cache: one collection step over a cache of 10^5
// local files (a step examines at most 1000 of them), against walking 1000
// entries of a QHash of the same objects; and 10^6 lookups of local files by
// path, against the same lookups in a QHash keyed by those paths. The
// ratios are what the cache's bounding and key folding cost.

#include <benchmark/benchmark.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include "obj/object.h"
#include "obj/objectcache.h"
#include "obj/objectclock.h"
#include "obj/stash.h"

namespace
{

constexpr int fileCount = 100000;
constexpr int lookupCount = 1000000;

class BenchObject : public Obj::Object
{
public:
    BenchObject(Obj::Stash *stash, const QString &key) : Obj::Object(17, stash), objectKey(key) {}
    QString name() const override { return objectKey; }
    QString key() const override { return objectKey; }

    void refreshNow()
    {
        update(stash(), 0, true);
        updateFinished(true);
    }

private:
    QString objectKey;
};

// Connected, case-insensitive, no file states: every file may go once old.
class BenchStash : public Obj::Stash
{
public:
    BenchStash() : Obj::Stash(PlaysContext()) {}
    Op::Configuration configuration() const override { return Op::Configuration(); }
    bool isConnected() const override { return true; }
    bool isCaseSensitive() const override { return false; }
    QString reportedServerName() const override { return QString(); }
    QString reportedServerAddress() const override { return QString(); }
    void runOperation(Op::Operation *) override {}
    Obj::Ptr<Obj::Object> newServerObject(const QString &) override { return {}; }
    Obj::Ptr<Obj::Object> newLocalFile(const QString &key) override
    {
        return Obj::Ptr<Obj::Object>(new BenchObject(this, key));
    }
    Obj::Ptr<Obj::Object> newLocalDirectory(const QString &) override { return {}; }
    bool findFileState(const QString &, FileStateFacts *) const override { return false; }
};

QStringList filePaths()
{
    QStringList paths;
    paths.reserve(fileCount);
    for (int i = 0; i < fileCount; ++i)
        paths.append(QStringLiteral("/srv/ws/images/Set%1/Photo%2.PNG").arg(i % 97).arg(i));
    return paths;
}

// Fresh files, so a step examines its 1000 entries and keeps them all: the
// cost of a step, not of destroying objects.
void cacheCollectionStep(benchmark::State &state)
{
    BenchStash stash;
    Obj::ObjectCache *cache = Obj::ObjectCache::instance();
    for (const QString &path : filePaths())
        static_cast<BenchObject *>(cache->file(&stash, path).get())->refreshNow();
    for (auto _ : state)
    {
        cache->collectGarbage(); // files
        cache->collectGarbage(); // directories (none)
    }
    state.SetItemsProcessed(state.iterations() * Obj::ObjectCache::purgeStepEntries);
}
BENCHMARK(cacheCollectionStep);

void hashWalkOfAStep(benchmark::State &state)
{
    BenchStash stash;
    QHash<QString, Obj::Ptr<Obj::Object>> table;
    for (const QString &path : filePaths())
        table.insert(path, Obj::Ptr<Obj::Object>(new BenchObject(&stash, path)));
    const qint64 now = Obj::ObjectClock::now();
    auto it = table.cbegin();
    for (auto _ : state)
    {
        int kept = 0;
        for (int i = 0; i < Obj::ObjectCache::purgeStepEntries; ++i)
        {
            if (it == table.cend()) it = table.cbegin();
            kept += it.value()->isExpired(now, 1) ? 0 : 1;
            ++it;
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * Obj::ObjectCache::purgeStepEntries);
}
BENCHMARK(hashWalkOfAStep);

void cacheLookups(benchmark::State &state)
{
    BenchStash stash;
    Obj::ObjectCache *cache = Obj::ObjectCache::instance();
    const QStringList paths = filePaths();
    for (const QString &path : paths)
        cache->file(&stash, path);
    for (auto _ : state)
    {
        int found = 0;
        for (int i = 0; i < lookupCount; ++i)
            found += cache->findFile(&stash, paths.at(i % fileCount)) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * lookupCount);
}
BENCHMARK(cacheLookups)->Unit(benchmark::kMillisecond);

void hashLookups(benchmark::State &state)
{
    BenchStash stash;
    const QStringList paths = filePaths();
    QHash<QString, Obj::Ptr<Obj::Object>> table;
    for (const QString &path : paths)
        table.insert(path, Obj::Ptr<Obj::Object>(new BenchObject(&stash, path)));
    for (auto _ : state)
    {
        int found = 0;
        for (int i = 0; i < lookupCount; ++i)
            found += table.value(paths.at(i % fileCount)) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * lookupCount);
}
BENCHMARK(hashLookups)->Unit(benchmark::kMillisecond);

} // namespace
