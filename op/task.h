// The runnable form of an operation: it runs the command on a pooled
// connection and, as the client library's ClientUser, receives the
// command's callbacks on the pool thread and hands them to its own thread
// (the main thread, where it was made) as result items, which are delivered
// there in order as the operation's signals. Failures are held back: each is
// emitted when the next one arrives, the last one at the done item, just
// before done; the error prompter of the scheduler sees the failures that
// the operation does not suppress or ignore.
//
// Tasks are made by the factory create, which picks the task class of the
// type; every type without a class of its own gets this plain task, with
// the rename table of its list command where it has one. The command tasks
// derive from it and override some of its callbacks.

#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QString>

#include <atomic>

#include "client/clientuser.h"
#include "op/handover.h"
#include "op/operation.h"
#include "op/resultitem.h"

namespace Tags
{
class RenameTable;
}

namespace Op
{

class Connection;
class Scheduler;

// A marshalled client library error as (name, value) pairs, so that it can
// travel in a queued signal: the "code"/"fmt" variables of each message
// (numbered from 0) and the argument variables.
using ErrorList = QList<QPair<QString, QString>>;

class Task : public Operation, public ClientUser
{
    Q_OBJECT

public:
    // renames: the tagged-field rename table of the type's list command, or
    // null; not owned (the tables are fixed data).
    Task(OperationType type, const Tags::RenameTable *renames);
    ~Task() override;

    // A host that reports this machine's storage failures itself (a full or
    // refused local folder, by the message's system error code) sets this
    // property (true) on the task: such a failure then neither reaches the
    // log as a message of the task nor the error prompter, so that the
    // host's one line is the only one.
    static constexpr const char *hostReportsStorageFaultsProperty = "hostReportsStorageFaults";

    // A new task of the type (the caller owns it); null for OT_Invalid,
    // OT_Tickets and values outside the types. name is used only by the
    // broker task.
    static Task *create(OperationType type, const QString &name);

    // Runs the command on the pool thread; failures arrive as messages.
    // Never posts the done item: the scheduler does, once no recovery flow
    // takes the task over.
    virtual void run(Connection *connection);
    // The scheduler that took the task; held as a guarded pointer.
    void setScheduler(Scheduler *scheduler);

    // True while the task holds no failure; valid once the task is done.
    bool succeeded() const override;
    // The held failure (a copy, taken under the task's lock).
    Op::Message failureMessage() const;
    // The held failure; main thread only, as it returns a reference.
    const Op::Message &resultMessage() const override;
    const Tags::RenameTable *renameTable() const { return renames; }

    // After a protects command: the password or ticket the connection sent,
    // kept for the connection check until the task has finished, then
    // cleared. Never logged.
    QString connectionPassword() const;
    // The server asked the task to show a URL; never reset.
    bool urlShown() const { return urlWasShown.load(); }
    // The connection running the command; null when none runs.
    Connection *connection() const { return runningConnection.load(); }

    // Posts an item to the task's thread; callable from any thread. Nothing
    // is posted after the done item.
    void postResult(const ResultItem &item);
    // Results already delivered to the task but not yet processed: its
    // delivery loop let other events in (every 50 ms) before it reached
    // them. Main thread only.
    bool hasUnprocessedResults() const { return draining && !doneWasSent && !pending.isEmpty(); }
    // Puts the item at the head of the pending results, without an event,
    // so it is processed first at the next delivery. Main thread only.
    void queueResultFirst(const ResultItem &item);
    void postText(const QString &text);

    // The text decoded as the running connection's server wants (UTF-8 for
    // a unicode server, else the local code page). Only while running.
    QString fromServerText(const char *text) const;

    // ClientUser callbacks, on the thread that runs the command.
    void InputData(StrBuf *buf, Error *e) override;
    void HandleError(Error *err) override;
    void Message(Error *err) override;
    void OutputError(const char *text) override;
    void OutputInfo(char level, const char *text) override;
    void OutputBinary(const char *data, int length) override;
    void OutputText(const char *data, int length) override;
    void OutputStat(StrDict *record) override;
    void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e) override;
    void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, int noOutput, Error *e) override;
    using ClientUser::Prompt;
    void ErrorPause(char *text, Error *e) override;
    void Browse(const StrPtr &url) override;
    void Edit(FileSys *f, Error *e) override;
    void Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e) override;
    using ClientUser::Diff;
    int Resolve(ClientActionResolve *r, int preview, Error *e) override;
    int Resolve(ClientMerge *m, Error *e) override;

public slots:
    // Breaks off the running command, or ends a task that is not running
    // with the cancellation message (unless it already failed) and done.
    void cancel() override;

signals:
    void doneSent(Op::Task *task);
    void aboutToRun(bool isUnicode);
    void handleUrl(bool hasUrl);

protected slots:
    void receiveError(const Op::ErrorList &list);
    void receiveMessage(const Op::ErrorList &list);

protected:
    bool event(QEvent *event) override;
    // The unicode flag of the running connection; true when none runs.
    bool isConnectionUnicode() const;

private:
    void processResult(const ResultItem &item);
    void processMessage(Op::Message message);
    void processDone();
    bool shouldReportToPrompter(const Op::Message &message) const;
    bool isHostReportedStorageFault(const Op::Message &message) const;
    void reportToPrompter(const Op::Message &message);
    void logMessage(const Op::Message &message) const;
    void logStart() const;
    void errorFromList(const ErrorList &list, Error &error) const;
    void postCancellation();
    void clearConnectionPassword();

    QPointer<Scheduler> scheduler;
    std::atomic<Connection *> runningConnection{nullptr};
    // Released before each result event is posted, acquired as one is
    // delivered: the event's path through Qt's posted-event list hides from
    // the thread sanitizer that the item was built first.
    HandOver results;
    QList<ResultItem> pending;
    bool draining = false;
    // Since the delivery last let the event loop in.
    QElapsedTimer sinceYield;
    std::atomic<bool> donePosted{false};
    bool doneWasSent = false;
    std::atomic<bool> urlWasShown{false};
    mutable QMutex failureLock;
    Op::Message heldFailure;
    const Tags::RenameTable *renames;
    mutable QMutex passwordLock;
    QString password;
};

// "Task [<address>]: <command line>", the form in which the queue logs a
// task.
QString taskLogForm(const Task *task);
// The address in hexadecimal, as the task's log lines write it.
QString taskAddress(const void *task);

} // namespace Op

Q_DECLARE_METATYPE(Op::ErrorList)
