// Helpers for the task suites: a recorder of every signal a task emits, as
// one line each in emission order, a bounded wait that runs the main
// thread's events, a run of a task on a scripted connection from a pool
// thread (with the done item the scheduler would post), and test messages
// of each severity.

#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

#include "op/message.h"
#include "op/task.h"
#include "support/errorid.h"

class ScriptedConnection;

namespace Op
{
class Connection;
}

namespace TaskHarness
{

// Runs events until the condition holds or timeoutMs passed; the result is
// the condition's last value.
bool waitForCondition(const std::function<bool()> &condition, int timeoutMs = 10000);

// Records "start", "message <severity>: <text>", "text <text>",
// "binary <hex>", "taggedData k=v;k=v" (keys sorted), "progress c/t",
// "done" and "doneSent" for one task, plus the threads the signals came on.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    explicit SignalRecorder(Op::Task *task);

    QStringList lines;
    QList<Op::Message> messages;
    QList<Op::TagDict> records;
    QList<QThread *> threads; // the thread of each line
    QList<bool> handleUrl;    // handleUrl arguments (emitted on the pool thread)
    QList<bool> aboutToRun;   // aboutToRun arguments
    bool sentDone = false;
    bool isDone() const { return sentDone; }
};

// Runs the task on the connection from a pool thread, then posts the done
// item there as the scheduler would; returns at once.
void runOnPool(Op::Task *task, Op::Connection *connection, bool postDone = true);

// An error of one identifier of the severity (subsystem 14, sub-code 100 +
// serial) whose text is the given text.
struct TestMessage
{
    explicit TestMessage(int severity, const char *text, int generic = 0, int serial = 0);
    ErrorId id;
    Op::Message message(bool unicode = true) const;
};

QString severityName(const Op::Message &message);

} // namespace TaskHarness
