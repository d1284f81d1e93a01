// Benchmark of the fstat task: 10^5 synthetic fstat dictionaries of about
// 30 tags handed to the task from a pool thread (through its OutputStat
// callback, as a running command does), read into fstat records and
// delivered on the main thread as fstatData signals; then the same with one
// 100 KB "attr-thumb" value decoded from hex under "-Oae" (10^3 records, as
// each carries 200 KB of digits). The comparison is the plain task
// delivering the same dictionaries as taggedData records.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <memory>

#include "op/task.h"
#include "support/strbufdict.h"

namespace
{

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fstattask_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// About 30 tags of an opened, mapped file, as "fstat -Oa" reports one.
void fillRecord(StrBufDict &record, bool bigAttribute)
{
    const char *const pairs[][2] = {
        {"depotFile", "//depot/main/src/images/photo%40large.png"},
        {"clientFile", "//ws1/main/src/images/photo@large.png"},
        {"path", "/home/jo/ws1/main/src/images/photo@large.png"},
        {"isMapped", ""},
        {"headAction", "edit"},
        {"headType", "binary+F"},
        {"type", "binary+F"},
        {"headTime", "1700000123"},
        {"headRev", "17"},
        {"headChange", "4242"},
        {"headModTime", "1700000000"},
        {"haveRev", "16"},
        {"action", "edit"},
        {"change", "default"},
        {"actionOwner", "jo"},
        {"workRev", "17"},
        {"otherOpen0", "ann@ws2"},
        {"otherAction0", "edit"},
        {"otherChange0", "4300"},
        {"otherOpen1", "bob@ws3"},
        {"otherAction1", "delete"},
        {"otherLock1", ""},
        {"otherOpen", "2"},
        {"fileSize", "1234567"},
        {"digest", "0123456789ABCDEF0123456789ABCDEF"},
        {"pathPermissions", "writable"},
        {"attrDigest-thumb", "FEDCBA9876543210FEDCBA9876543210"},
        {"attr-note", "6e6f7465"},
        {"ourLock", ""},
        {"func", "client-FstatInfo"},
    };
    for (const auto &pair : pairs)
        record.SetVar(pair[0], pair[1]);
    if (bigAttribute)
    {
        // 100 KB of bytes as 200 KB of hex digits.
        std::string hex;
        hex.reserve(200 * 1024);
        for (int i = 0; i < 100 * 1024; ++i)
        {
            static const char digits[] = "0123456789ABCDEF";
            hex.push_back(digits[(i * 7) & 0xf]);
            hex.push_back(digits[(i * 13) & 0xf]);
        }
        record.SetVar("attr-thumb", hex.c_str());
    }
}

// Runs the task with count copies of the record from a pool thread and
// waits on the main thread's event loop for its done item.
void deliver(benchmark::State &state, Op::OperationType type, int count, bool bigAttribute)
{
    ensureApplication();
    for (auto _ : state)
    {
        std::unique_ptr<Op::Task> task(Op::Task::create(type, QString()));
        if (bigAttribute) task->addArgs({"-Oae", "-A", "thumb", "//depot/..."});
        int received = 0;
        qint64 bytes = 0;
        bool sent = false;
        QObject::connect(task.get(), &Op::Operation::fstatData,
                         [&](const Op::Operation &, const Op::Fstat &fstat)
                         {
                             ++received;
                             bytes += fstat.attributes.value("attr-thumb").toByteArray().size();
                         });
        QObject::connect(task.get(), &Op::Operation::taggedData,
                         [&](const Op::Operation &, const Op::TagDict &) { ++received; });
        QObject::connect(task.get(), &Op::Task::doneSent, [&](Op::Task *) { sent = true; });
        Op::Task *raw = task.get();
        QThreadPool::globalInstance()->start(
            [raw, count, bigAttribute]()
            {
                StrBufDict record;
                fillRecord(record, bigAttribute);
                for (int i = 0; i < count; ++i)
                    raw->OutputStat(&record);
                raw->postResult(Op::ResultItem(Op::ResultItem::Done));
            });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             if (sent) loop.quit();
                         });
        poll.start(1);
        loop.exec();
        QThreadPool::globalInstance()->waitForDone();
        if (received != count) state.SkipWithError("records lost");
        if (bigAttribute && type == Op::OpTypes_h::OT_Fstat && bytes != qint64(count) * 100 * 1024)
            state.SkipWithError("attribute not decoded");
    }
    state.SetItemsProcessed(state.iterations() * count);
    if (bigAttribute) state.SetBytesProcessed(state.iterations() * count * 200 * 1024);
}

void fstatRecordsThroughTheFstatTask(benchmark::State &state)
{
    deliver(state, Op::OpTypes_h::OT_Fstat, 100000, false);
}
BENCHMARK(fstatRecordsThroughTheFstatTask)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void sameRecordsThroughThePlainTask(benchmark::State &state)
{
    deliver(state, Op::OpTypes_h::OT_Files, 100000, false);
}
BENCHMARK(sameRecordsThroughThePlainTask)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void fstatRecordsWithA100KBHexAttribute(benchmark::State &state)
{
    deliver(state, Op::OpTypes_h::OT_Fstat, 1000, true);
}
BENCHMARK(fstatRecordsWithA100KBHexAttribute)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void sameRecordsWithTheAttributeThroughThePlainTask(benchmark::State &state)
{
    deliver(state, Op::OpTypes_h::OT_Files, 1000, true);
}
BENCHMARK(sameRecordsWithTheAttributeThroughThePlainTask)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
