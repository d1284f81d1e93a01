// The task suites' helpers (taskharness_fixture.h).

#include "taskharness_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>

#include "op/handover.h"
#include "scriptedconnection_fixture.h"
#include "support/error.h"

namespace TaskHarness
{

// The loop tests the condition before the clock, so a condition that already holds returns true
// without running any events. Call it on the thread that owns the recorder, because queued signals
// are delivered there.
bool waitForCondition(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        // Asked once more after the deadline, because the condition may have come true since the
        // loop tested it.
        if (clock.elapsed() > timeoutMs) return condition();
        // Signals emitted on a pool thread wait as queued events, so without this call a wait for
        // isDone() would run into its timeout.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// The order of the tests matters: isFailure() comes first, so "warning" names only an error that
// is not a failure.
QString severityName(const Op::Message &message)
{
    if (message.isFailure()) return QStringLiteral("failure");
    if (message.isError()) return QStringLiteral("warning");
    if (message.isInfo()) return QStringLiteral("info");
    return QStringLiteral("empty");
}

SignalRecorder::SignalRecorder(Op::Task *task) : QObject(nullptr)
{
    // Appends to both lists together, so threads.at(i) belongs to lines.at(i). With the default
    // connection type the slot runs on the recorder's own thread, and that is the thread stored.
    auto add = [this](const QString &line)
    {
        lines.append(line);
        threads.append(QThread::currentThread());
    };
    connect(task, &Op::Operation::start, this, [add](const Op::Operation &) { add("start"); });
    connect(task, &Op::Operation::message, this,
            [this, add](const Op::Operation &, const Op::Message &msg)
            {
                messages.append(msg);
                add("message " + severityName(msg) + ": " + msg.text().trimmed());
            });
    connect(task, &Op::Operation::text, this,
            [add](const Op::Operation &, const QString &text) { add("text " + text); });
    connect(task, &Op::Operation::binary, this,
            [add](const Op::Operation &, const QByteArray &data)
            { add("binary " + QString::fromLatin1(data.toHex())); });
    connect(task, &Op::Operation::taggedData, this,
            [this, add](const Op::Operation &, const Op::TagDict &record)
            {
                records.append(record);
                // Sorted so that the same fields give the same line whatever order keys() returns:
                // b=2 and a=1 become "taggedData a=1;b=2".
                QStringList keys = record.keys();
                std::sort(keys.begin(), keys.end());
                QStringList pairs;
                for (const QString &key : keys)
                    pairs.append(key + "=" + record.value(key));
                add("taggedData " + pairs.join(';'));
            });
    connect(task, &Op::Operation::progress, this,
            [add](const Op::Operation &, int current, int total)
            { add(QStringLiteral("progress %1/%2").arg(current).arg(total)); });
    connect(task, &Op::Operation::done, this, [add](const Op::Operation &) { add("done"); });
    connect(task, &Op::Task::doneSent, this,
            [this, add](Op::Task *)
            {
                add("doneSent");
                sentDone = true;
            });
    // Direct, so the slot runs at once on the emitting thread and adds nothing to lines. Read
    // these two lists after isDone() holds.
    connect(
        task, &Op::Task::handleUrl, this, [this](bool url) { handleUrl.append(url); },
        Qt::DirectConnection);
    connect(
        task, &Op::Task::aboutToRun, this, [this](bool unicode) { aboutToRun.append(unicode); },
        Qt::DirectConnection);
}

namespace
{

// The global pool takes the job over under Qt's own locks, which the thread
// sanitizer cannot see; the job reads the task and connection only after
// acquiring what the test's thread released. A global, so the job reaches
// it without reading anything the test's thread wrote.
Op::HandOver poolStarts;

} // namespace

// The job holds bare pointers, so the task and the connection must outlive it; callers keep both
// until the recorder has seen doneSent.
void runOnPool(Op::Task *task, Op::Connection *connection, bool postDone)
{
    std::function<void()> job = [task, connection, postDone]()
    {
        poolStarts.acquire();
        task->run(connection);
        if (postDone) task->postResult(Op::ResultItem(Op::ResultItem::Done));
    };
    // Last before the pool sees it: the job's captures are written by now.
    poolStarts.release();
    QThreadPool::globalInstance()->start(std::move(job));
}

TestMessage::TestMessage(int severity, const char *text, int generic, int serial)
    : id{ErrorId::Make(severity, 0, generic, 14, 100 + serial), text}
{
}

// Builds a new Error on each call, so one TestMessage can serve several messages.
Op::Message TestMessage::message(bool unicode) const
{
    Error e;
    e.Set(id);
    return Op::Message(e, unicode);
}

} // namespace TaskHarness

#include "moc_taskharness_fixture.cpp"
