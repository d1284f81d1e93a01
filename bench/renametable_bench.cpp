// Benchmark of the rename tables (tags/renametable.h): 10^5 tagged "changes"
// rows of ten fields each stored into records through the command's table,
// against a plain loop that stores the same rows under their own names.
// The ratio of the two is the cost of the lookups.

#include <benchmark/benchmark.h>

#include <QHash>
#include <QList>
#include <QString>

#include <utility>
#include <vector>

#include "tags/renametable.h"

namespace
{

using Row = QList<std::pair<QString, QString>>;
using Record = QHash<QString, QString>;

const int rowCount = 100000;

const std::vector<Row> &rows()
{
    static std::vector<Row> data;
    if (data.empty())
    {
        data.reserve(rowCount);
        for (int i = 0; i < rowCount; ++i)
            data.push_back({{"change", QString::number(100000 + i)},
                            {"time", QString::number(1700000000 + i)},
                            {"user", "user" + QString::number(i % 37)},
                            {"client", "ws" + QString::number(i % 11)},
                            {"status", "submitted"},
                            {"changeType", "public"},
                            {"type", "public"},
                            {"path", "//depot/main/..."},
                            {"desc", "Change " + QString::number(i) + "\n"},
                            {"func", "client-FstatInfo"}});
    }
    return data;
}

void BM_RenameTableApplied(benchmark::State &state)
{
    const std::vector<Row> &data = rows();
    const Tags::RenameTable *table = Tags::RenameTable::forCommand(u"changes");
    for (auto _ : state)
    {
        for (const Row &row : data)
        {
            Record record;
            Tags::applyRenameTable(table, record, row);
            benchmark::DoNotOptimize(record);
        }
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_RenameTableApplied)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State &state)
{
    const std::vector<Row> &data = rows();
    for (auto _ : state)
    {
        for (const Row &row : data)
        {
            Record record;
            for (const auto &variable : row)
                record.insert(variable.first, variable.second);
            benchmark::DoNotOptimize(record);
        }
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

} // namespace
