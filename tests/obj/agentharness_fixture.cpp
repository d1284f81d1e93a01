// The agents' recording context and agency (see agentharness_fixture.h).

#include "agentharness_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "op/resultitem.h"
#include "op/task.h"
#include "support/error.h"
#include "support/errorid.h"

namespace ObjTest
{

// Stands in for command execution, so that agent tests need no server. Scheduled operations are
// noted and parked in order of arrival; replay() takes the oldest, posts prepared results to it
// and waits for its done through waitFor(), which tests also use to drive the event loop. The
// makeMessage() functions build the messages such results carry.
Op::Message makeMessage(const ErrorId &id, const QStringList &args)
{
    Error e;
    Error &set = e.Set(id);
    for (const QString &arg : args)
        set << arg.toUtf8().constData();
    return Op::Message(e, true);
}

Op::Message makeMessage(int severity, const QString &text)
{
    static QList<QByteArray> texts; // an ErrorId points at its text
    // Growing the list moves only the QByteArray handles, not their characters, so pointers given
    // to earlier messages stay valid.
    texts.append(text.toUtf8());
    const ErrorId id = {ErrorId::Make(severity, 0, 0, 14, 900), texts.last().constData()};
    Error e;
    e.Set(id);
    return Op::Message(e, true);
}

RecordingContext::RecordingContext() = default;

RecordingContext::~RecordingContext() = default;

bool RecordingContext::scheduleOperation(Op::Operation *op)
{
    recorded.append(
        {op->type(), op->args(), op->isTagged(), op->logInfo(), op->suppressArgumentsInLog()});
    // The context owns the operation from here on.
    pending.emplace_back(op);
    return true;
}

bool RecordingContext::replay(const QList<Reply> &results)
{
    if (pending.empty()) return false;
    std::unique_ptr<Op::Operation> op = std::move(pending.front());
    pending.erase(pending.begin());
    auto *task = qobject_cast<Op::Task *>(op.get());
    // An operation that is no Task cannot take results; it has left the queue and is deleted on
    // this return.
    if (!task) return false;
    bool doneSeen = false;
    // Connected before anything is posted, so that done cannot be missed.
    const QMetaObject::Connection watch = QObject::connect(
        task, &Op::Operation::done, [&doneSeen](const Op::Operation &) { doneSeen = true; });
    for (const Reply &reply : results)
    {
        Op::ResultItem item;
        switch (reply.kind)
        {
        case Reply::Tagged:
            item.kind = Op::ResultItem::TaggedData;
            item.tags = reply.tags;
            break;
        case Reply::FstatRecord:
            item.kind = Op::ResultItem::FstatData;
            item.fstat = reply.fstat;
            break;
        case Reply::Message:
            item = Op::ResultItem(reply.msg);
            break;
        case Reply::Start:
            item = Op::ResultItem(Op::ResultItem::Start);
            break;
        }
        task->postResult(item);
    }
    // Posted for the caller, so the results passed in need no done of their own.
    task->postResult(Op::ResultItem(Op::ResultItem::Done));
    const bool delivered = waitFor([&doneSeen] { return doneSeen; });
    // The handler refers to a local variable and must not outlive this call.
    QObject::disconnect(watch);
    // Kept rather than deleted, even after a time-out, so pointers to the operation stay valid as
    // long as the context.
    replayed.push_back(std::move(op));
    return delivered;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        // One last check, in case the condition came true during the final round.
        if (clock.elapsed() > timeoutMs) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Deletions asked for outside any event loop wait for a loop that
        // never runs here; deliver them as the main loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

} // namespace ObjTest

#include "moc_agentharness_fixture.cpp"
