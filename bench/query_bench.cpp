// Benchmarks of the query engine, as a form-list filter uses it: one query
// evaluated per object.
//
//   QueryFiveTerms      an "and" of five comparisons (owner equal to a name
//                       in any case, name beginning with a prefix, size below
//                       a bound, update on or after a date, host containing
//                       a word) over 10^5 objects that read their properties
//                       as QVariants by name, as server objects do
//   PlainLoopFiveTerms  the same five tests written as a plain C++ loop over
//                       the same objects' fields
//
// Both count the objects that pass; the counts must agree. Two in three
// objects pass every term, so most evaluations run all five.

#include <benchmark/benchmark.h>

#include <QDate>
#include <QString>
#include <QVariant>

#include <cstring>
#include <vector>

#include "coreutil/query.h"
#include "coreutil/querypropertyreader.h"

namespace
{

const int objectCount = 100000;

// An object with five properties, read by name.
struct Workspace : QueryPropertyReader
{
    QString owner;
    QString name;
    int size = 0;
    QDate updated;
    QString host;

    QVariant readProperty(const char *property) const override
    {
        if (std::strcmp(property, "Owner") == 0) return owner;
        if (std::strcmp(property, "Name") == 0) return name;
        if (std::strcmp(property, "Size") == 0) return size;
        if (std::strcmp(property, "Update") == 0) return updated;
        if (std::strcmp(property, "Host") == 0) return host;
        return QVariant();
    }
    QList<QByteArray> propertyNames() const override
    {
        return {"Owner", "Name", "Size", "Update", "Host"};
    }
};

const std::vector<Workspace> &workspaces()
{
    static const std::vector<Workspace> objects = []
    {
        std::vector<Workspace> made(objectCount);
        for (int i = 0; i < objectCount; ++i)
        {
            Workspace &w = made[i];
            const bool passes = i % 3 != 0;
            // Each third object fails one term, a different one each time.
            const int failing = passes ? -1 : (i / 3) % 5;
            w.owner = failing == 0 ? QStringLiteral("ann") : QStringLiteral("Bob");
            w.name = (failing == 1 ? QStringLiteral("build-") : QStringLiteral("WS-")) +
                     QString::number(i);
            w.size = failing == 2 ? 900000 + i : i * 7;
            w.updated = QDate(2023, 6, 1).addDays(failing == 3 ? 0 : 214 + i % 300);
            w.host = failing == 4 ? QStringLiteral("laptop") : QStringLiteral("farm-build-7");
        }
        return made;
    }();
    return objects;
}

Query term(const char *property, Query::ComparisonType type, const QVariant &value)
{
    Query query;
    query.setType(Query::TypeComparison);
    query.setLeftExpression(
        QueryExpression(QueryExpression::TypePropertyName, QString::fromLatin1(property)));
    query.setComparison(type);
    query.setRightExpression(QueryExpression(QueryExpression::TypeConstantValue, value, false));
    return query;
}

const QDate since(2024, 1, 1);

Query fiveTerms()
{
    return Query(Query::CompoundTypeAnd,
                 {term("Owner", Query::ComparisonTypeEqualTo, QStringLiteral("bob")),
                  term("Name", Query::ComparisonTypeBeginsWith, QStringLiteral("ws-")),
                  term("Size", Query::ComparisonTypeLessThan, 700000),
                  term("Update", Query::ComparisonTypeGreaterThanOrEqualTo, since),
                  term("Host", Query::ComparisonTypeContains, QStringLiteral("build"))});
}

int plainCount(const std::vector<Workspace> &objects)
{
    const QString owner = QStringLiteral("bob");
    const QString prefix = QStringLiteral("ws-");
    const QString word = QStringLiteral("build");
    int passed = 0;
    for (const Workspace &w : objects)
    {
        if (QString::compare(w.owner, owner, Qt::CaseInsensitive) == 0 &&
            w.name.startsWith(prefix, Qt::CaseInsensitive) && w.size < 700000 &&
            w.updated >= since && w.host.contains(word, Qt::CaseInsensitive))
            ++passed;
    }
    return passed;
}

void QueryFiveTerms(benchmark::State &state)
{
    const std::vector<Workspace> &objects = workspaces();
    const Query query = fiveTerms();
    const int expected = plainCount(objects);
    for (auto _ : state)
    {
        int passed = 0;
        for (const Workspace &w : objects)
            passed += query.evaluate(&w) ? 1 : 0;
        if (passed != expected)
        {
            state.SkipWithError("the query and the loop disagree");
            break;
        }
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * objectCount);
}
BENCHMARK(QueryFiveTerms)->Unit(benchmark::kMillisecond);

void PlainLoopFiveTerms(benchmark::State &state)
{
    const std::vector<Workspace> &objects = workspaces();
    for (auto _ : state)
        benchmark::DoNotOptimize(plainCount(objects));
    state.SetItemsProcessed(state.iterations() * objectCount);
}
BENCHMARK(PlainLoopFiveTerms)->Unit(benchmark::kMillisecond);

} // namespace
