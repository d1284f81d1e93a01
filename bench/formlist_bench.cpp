// Benchmark of the form list manager's row merging: 5*10^4 tagged rows of
// a listing into an empty list, then a refetch that brings the same names
// again (each row finds its form of the first fetch in the retired table,
// so every form keeps its identity, which the run checks), against
// inserting the same keys into a QHash and inserting them again. The
// listing's signals are played on the kept operation as its task would
// emit them; what is measured is the main thread's share of a listing.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "obj/form.h"
#include "obj/formlist.h"
#include "obj/server.h"
#include "obj/stash.h"
#include "op/operation.h"

namespace
{

constexpr int rowCount = 50000;

// Runs nothing: keeps the listing operations so the benchmark plays them.
class BenchStash : public Obj::Stash
{
public:
    BenchStash() : Obj::Stash(PlaysContext()) { setSpecListFetchMode(0); }
    ~BenchStash() override { qDeleteAll(operations); }
    Op::Configuration configuration() const override
    {
        Op::Configuration config;
        config.setUser(QStringLiteral("bench"));
        config.setPort(QStringLiteral("formlist:1666"));
        return config;
    }
    bool isConnected() const override { return true; }
    bool isCaseSensitive() const override { return false; }
    QString reportedServerName() const override { return QString(); }
    QString reportedServerAddress() const override { return QString(); }
    void runOperation(Op::Operation *operation) override { operations.append(operation); }
    Obj::Ptr<Obj::Object> newServerObject(const QString &key) override
    {
        return Obj::Ptr<Obj::Object>(new Obj::Server(this, key));
    }
    Obj::Ptr<Obj::Object> newLocalFile(const QString &) override { return {}; }
    Obj::Ptr<Obj::Object> newLocalDirectory(const QString &) override { return {}; }
    bool findFileState(const QString &, FileStateFacts *) const override { return false; }

    QList<Op::Operation *> operations;
};

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "formlist_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

QList<Op::TagDict> branchRows()
{
    QList<Op::TagDict> rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
    {
        Op::TagDict row;
        row.insert(QStringLiteral("Branch"), QStringLiteral("Release-%1-Main").arg(i));
        row.insert(QStringLiteral("Owner"), QStringLiteral("builder"));
        row.insert(QStringLiteral("Update"), QStringLiteral("1700000000"));
        rows.append(row);
    }
    return rows;
}

void play(Op::Operation *operation, const QList<Op::TagDict> &rows)
{
    emit operation->start(*operation);
    for (const Op::TagDict &row : rows)
        emit operation->taggedData(*operation, row);
    emit operation->done(*operation);
}

void formListFetchAndRefetch(benchmark::State &state)
{
    ensureApplication();
    const QList<Op::TagDict> rows = branchRows();
    bool identitiesKept = true;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto stash = std::make_unique<BenchStash>();
        const Obj::Ptr<Obj::Object> held = stash->formList(0);
        auto *list = qobject_cast<Obj::FormList *>(held.get());
        state.ResumeTiming();

        list->setDirty(stash.get());
        play(stash->operations.last(), rows);
        state.PauseTiming();
        const Obj::Ptr<Obj::Form> first = list->form(QStringLiteral("Release-0-Main"));
        const Obj::Ptr<Obj::Form> last = list->form(QStringLiteral("release-49999-main"));
        state.ResumeTiming();

        list->setDirty(stash.get());
        play(stash->operations.last(), rows);

        state.PauseTiming();
        identitiesKept = identitiesKept && list->manager()->count() == rowCount &&
                         list->form(QStringLiteral("Release-0-Main")).get() == first.get() &&
                         list->form(QStringLiteral("Release-49999-Main")).get() == last.get();
        stash.reset();
        state.ResumeTiming();
    }
    if (!identitiesKept) state.SkipWithError("a refetch made new form objects");
    state.counters["us_per_row"] =
        benchmark::Counter(2.0 * rowCount * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(formListFetchAndRefetch)->Unit(benchmark::kMillisecond);

// The comparison: the same keys (folded as the list folds them) into a
// QHash, then again.
void qhashInsertAndReinsert(benchmark::State &state)
{
    const QList<Op::TagDict> rows = branchRows();
    for (auto _ : state)
    {
        QHash<QString, int> table;
        for (int pass = 0; pass < 2; ++pass)
        {
            int i = 0;
            for (const Op::TagDict &row : rows)
                table.insert(row.value(QStringLiteral("Branch")).toLower(), i++);
        }
        benchmark::DoNotOptimize(table.size());
    }
    state.counters["us_per_row"] =
        benchmark::Counter(2.0 * rowCount * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(qhashInsertAndReinsert)->Unit(benchmark::kMillisecond);

} // namespace
