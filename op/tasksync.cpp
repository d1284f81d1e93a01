// The sync task (tasksync.h).

#include "op/tasksync.h"

#include "op/connection.h"
#include "support/strdict.h"

namespace Op
{

// Passes file records on as results while counting them, so that it can post percentages and stop
// at a limit. The counters carry over from one OutputStat call to the next, and a record that
// brings a total starts the count again. Transfer, progress objects and cancellation go through
// the parallel helper, and records given to receiveProgress join the same result queue.
TaskSync::TaskSync() : Task(OpTypes_h::OT_Sync, nullptr)
{
    parallel.attach(this, TaskParallelTransfer::WorkerProgress |
                              TaskParallelTransfer::ConnectionCharset |
                              TaskParallelTransfer::CountThreads);
}

ClientTransfer *TaskSync::GetTransfer()
{
    return parallel.transfer();
}

ClientProgress *TaskSync::CreateProgress(int type)
{
    Q_UNUSED(type);
    return parallel.createProgress();
}

ClientProgress *TaskSync::CreateProgress(int type, int64_t size)
{
    Q_UNUSED(size);
    return TaskSync::CreateProgress(type);
}

int TaskSync::ProgressIndicator()
{
    return 1;
}

int TaskSync::CanParallelProgress(int type)
{
    Q_UNUSED(type);
    return 1;
}

void TaskSync::OutputStat(StrDict *record)
{
    ResultItem item(ResultItem::TaggedData);
    StrRef name;
    StrRef value;
    for (int i = 0; record->VarAt(i, name, value); ++i)
    {
        if (name == "func") continue;
        const QByteArray nameBytes(name.Text(), static_cast<qsizetype>(name.Length()));
        const QByteArray valueBytes(value.Text(), static_cast<qsizetype>(value.Length()));
        if (nameBytes == "totalFileCount")
        {
            // Zero, not one, since this record is itself counted below and becomes file 1.
            fileCounter = 0;
            // Text that is not a number gives 0, and then no percentage is posted.
            totalFileCount = valueBytes.toInt();
        }
        item.tags.insert(fromServerText(nameBytes.constData()),
                         fromServerText(valueBytes.constData()));
    }

    ++fileCounter;
    if (totalFileCount > 0)
    {
        // In 64 bits: a count of files times 100 must not overflow.
        const qint32 percentage =
            static_cast<qint32>(static_cast<qint64>(fileCounter) * 100 / totalFileCount);
        // With a total of 300, files 1 and 2 both give 0 and file 3 gives 1. The first 0 is posted
        // too, as lastPercentage starts at -1.
        if (percentage != lastPercentage)
        {
            lastPercentage = percentage;
            ResultItem step(ResultItem::Progress);
            step.current = fileCounter;
            step.total = totalFileCount;
            postResult(step);
        }
    }

    bool isNumber = false;
    const int limit = variable(QStringLiteral("syncLimit")).toInt(&isNumber, 10);
    // With a limit of 5 the sixth record triggers the cancel, and it is still posted below.
    if (isNumber && limit > 0 && limit < fileCounter)
    {
        // Ends the command at the next keep-alive poll, without the
        // cancellation message: the files so far are what was asked for.
        if (Connection *running = connection()) running->cancel(false);
    }

    postResult(item);
}

void TaskSync::receiveProgress(const TagDict &record)
{
    ResultItem item(ResultItem::TaggedData);
    item.tags = record;
    postResult(item);
}

void TaskSync::cancel()
{
    parallel.cancel([this] { Task::cancel(); }, [this] { emit canceled(); });
}

} // namespace Op

#include "moc_tasksync.cpp"
