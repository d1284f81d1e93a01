// Helpers for the form list tests (see formlistharness_fixture.h).

#include "formlistharness_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "op/resultitem.h"
#include "op/task.h"
#include "support/error.h"

namespace ObjTest
{

// Names and values are copied into the row, so the caller may pass temporaries. An empty list
// gives a row without fields, which has no key.
Op::TagDict listRow(std::initializer_list<std::pair<const char *, QString>> entries)
{
    Op::TagDict row;
    for (const auto &entry : entries)
        row.insert(QString::fromUtf8(entry.first), entry.second);
    return row;
}

QList<Op::TagDict> listRows(const char *field, const QStringList &values)
{
    QList<Op::TagDict> rows;
    for (const QString &value : values)
        rows.append(listRow({{field, value}}));
    return rows;
}

// Numbers the lines from 0, so two lines become "Fields0" and "Fields1", the tagged layout that
// setFromTaggedSpec() reads.
Op::FormDesc listDesc(std::initializer_list<const char *> fieldLines)
{
    Op::TagDict spec;
    int i = 0;
    for (const char *line : fieldLines)
        spec.insert(QStringLiteral("Fields%1").arg(i++), QString::fromUtf8(line));
    Op::FormDesc desc;
    desc.setFromTaggedSpec(spec);
    return desc;
}

// Three arguments are supplied so that a catalogue entry with up to three parameters finds a value
// for each of them.
Op::Message catalogueMessage(const ErrorId &id)
{
    Error e;
    e.Set(id) << "x"
              << "y"
              << "z";
    return Op::Message(e, true);
}

// The settings are made before the stash is handed out, so they are in place when a test first
// asks for a form list.
std::unique_ptr<TestStash> listStash(const QString &port, int fetchMode)
{
    auto stash = std::make_unique<TestStash>(QStringLiteral("bob"), port);
    stash->setKeepsOperations(true);
    stash->setMakesServers(true);
    stash->setSpecListFetchMode(fetchMode);
    return stash;
}

Op::Operation *lastOperation(TestStash &stash)
{
    return stash.operations.isEmpty() ? nullptr : stash.operations.last();
}

// Emits the signals directly, without passing through the task's own result handling, so even a
// message of failure leaves no failure stored in the operation. The operation must not be null.
void playListing(Op::Operation *operation, const QList<Op::TagDict> &rows,
                 const QList<Op::Message> &messages)
{
    emit operation->start(*operation);
    for (const Op::TagDict &row : rows)
        emit operation->taggedData(*operation, row);
    for (const Op::Message &message : messages)
        emit operation->message(*operation, message);
    emit operation->done(*operation);
}

bool playFailedListing(Op::Operation *operation, const Op::Message &failure,
                       const QList<Op::TagDict> &rows)
{
    auto *task = qobject_cast<Op::Task *>(operation);
    if (!task) return false;
    bool done = false;
    // Connected before the first result is posted, so that done cannot be missed.
    const QMetaObject::Connection watch = QObject::connect(
        task, &Op::Operation::done, [&done](const Op::Operation &) { done = true; });
    task->postResult(Op::ResultItem(Op::ResultItem::Start));
    for (const Op::TagDict &row : rows)
    {
        Op::ResultItem item(Op::ResultItem::TaggedData);
        item.tags = row;
        task->postResult(item);
    }
    task->postResult(Op::ResultItem(failure));
    task->postResult(Op::ResultItem(Op::ResultItem::Done));
    QElapsedTimer clock;
    clock.start();
    // The results arrive through the event loop, which has to be run here. After ten seconds the
    // wait ends, so a lost done signal fails the test instead of hanging it.
    while (!done && clock.elapsed() < 10000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done) QThread::msleep(1);
    }
    // The lambda refers to a local variable. Left connected, a later done signal would write to it
    // after this function had returned.
    QObject::disconnect(watch);
    return done;
}

} // namespace ObjTest
