// Benchmark of the operation object: making, filling in and destroying
// 10^5 operations the way agents do (type through the factory, arguments,
// limits, flags, the command line a log would show), against making and
// destroying the same number of bare QObjects. The ratio is what an
// operation costs over the object it is built on.

#include <benchmark/benchmark.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "op/commandgroupaware.h"
#include "op/operation.h"

namespace
{

constexpr int operationCount = 100000;

void createConfigureDestroyOperations(benchmark::State &state)
{
    const Op::CommandGroupAware source;
    const QStringList args{QStringLiteral("-Oa"), QStringLiteral("-e"),
                           QStringLiteral("//depot/images/photo.png")};
    for (auto _ : state)
    {
        for (int i = 0; i < operationCount; ++i)
        {
            std::unique_ptr<Op::Operation> op(Op::createOperation(source, Op::OpTypes_h::OT_Fstat));
            op->setTagged(true);
            op->setMaxResults(1000);
            op->setMaxScanRows(50000);
            op->addArgs(args);
            op->addArg(QString::number(i));
            benchmark::DoNotOptimize(op->commandLine());
        }
    }
    state.SetItemsProcessed(state.iterations() * operationCount);
}
BENCHMARK(createConfigureDestroyOperations)->Unit(benchmark::kMillisecond);

// The share of the bare object: made and destroyed, nothing filled in.
void createDestroyOperations(benchmark::State &state)
{
    const Op::CommandGroupAware source;
    for (auto _ : state)
    {
        for (int i = 0; i < operationCount; ++i)
        {
            std::unique_ptr<Op::Operation> op(Op::createOperation(source, Op::OpTypes_h::OT_Fstat));
            benchmark::DoNotOptimize(op.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * operationCount);
}
BENCHMARK(createDestroyOperations)->Unit(benchmark::kMillisecond);

void createDestroyQObjects(benchmark::State &state)
{
    for (auto _ : state)
    {
        for (int i = 0; i < operationCount; ++i)
        {
            std::unique_ptr<QObject> object(new QObject);
            benchmark::DoNotOptimize(object.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * operationCount);
}
BENCHMARK(createDestroyQObjects)->Unit(benchmark::kMillisecond);

} // namespace
