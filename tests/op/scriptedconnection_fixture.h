// A scripted connection for tests of tasks, the scheduler and the object
// model: an Op::Connection that plays the server's side of one command from
// a script instead of talking to a server. Its run calls the task's
// ClientUser callbacks on the thread that runs it (a pool thread) in script
// order: tagged records, messages, text, binary blocks, prompts, URLs and
// free calls for anything else (file services); each step may wait a given
// time first, and a step can hold the command until it is cancelled or drop
// the link. It records every command it was asked to run and every answer
// the task gave, so a test can check both sides.
//
// Hand it to a task directly (task->run(connection) from a QThreadPool
// thread), or to the scheduler's pool through factory(), which tests install
// with Op::ConnectionPool::setConnectionFactoryForTesting.

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "op/connection.h"
#include "support/error.h"
#include "support/errorid.h"

class ScriptedConnection : public Op::Connection
{
    Q_OBJECT

public:
    using Record = QList<QPair<QByteArray, QByteArray>>;

    struct Step
    {
        enum Kind
        {
            Tagged,        // OutputStat with record
            Text,          // OutputText with bytes
            Binary,        // OutputBinary with bytes
            Message,       // Message with error
            HandleError,   // HandleError with error
            OutputError,   // OutputError with bytes
            OutputInfo,    // OutputInfo with bytes
            Prompt,        // Prompt with bytes as the prompt text; the reply is recorded
            Browse,        // Browse with bytes as the URL
            Call,          // call(ui)
            WaitForCancel, // holds the command until cancel(), then ends it
            Drop,          // the link is lost: the command ends with error
        };

        Kind kind = Text;
        int delayMs = 0; // waited before the step (a cancel cuts it short)
        Record record;
        QByteArray bytes;
        Error error;
        std::function<void(ClientUser *)> call;

        // A copy of the step that waits first.
        Step after(int milliseconds) const;
    };

    static Step tagged(const Record &record);
    static Step text(const QByteArray &bytes);
    static Step binary(const QByteArray &bytes);
    // An error of one identifier; args are bound to it in order.
    static Step message(const ErrorId &id, const QList<QByteArray> &args = {});
    static Step handleError(const ErrorId &id, const QList<QByteArray> &args = {});
    static Step outputError(const QByteArray &text);
    static Step outputInfo(const QByteArray &text);
    static Step prompt(const QByteArray &text);
    static Step browse(const QByteArray &url);
    static Step call(std::function<void(ClientUser *)> function);
    static Step waitForCancel();
    // Default error: the network layer's "Partner exited unexpectedly."
    static Step drop();
    static Step drop(const ErrorId &id);

    // What the task asked for in one run.
    struct Run
    {
        QString command;
        QStringList arguments;
        QString commandGroup; // the group's description, empty for none
        bool tagged = false;
        int maxLockTime = -1;
        int maxResults = -1;
        int maxScanRows = -1;
        QString prog;
        bool keepKnownProtocol = false;
        QList<QByteArray> promptReplies;
        bool succeeded = false;
    };

    explicit ScriptedConnection(QObject *parent = nullptr);
    ~ScriptedConnection() override;

    // The steps of the next commands: each run plays the next script of the
    // list, and the last one again once the list is used up. Empty: a
    // command without output that succeeds.
    void setScript(const QList<Step> &steps);
    void addScript(const QList<Step> &steps);
    // The link-level result after the steps: true, or false with an error
    // of the identifier (for example a connect failure).
    void setFailure(const ErrorId &id, const QList<QByteArray> &args = {});
    // The server's unicode mode as the connection's settings and
    // translator report it.
    void setServerUnicode(bool unicode);

    // The Connection interface.
    bool run(const QString &command, const QStringList &arguments,
             const Op::CommandGroupRef &commandGroup, bool tagged, int maxLockTime, int maxResults,
             int maxScanRows, ClientUser *ui, const QString &prog, bool keepKnownProtocol,
             Error *e) override;
    void cancel(bool byUser) override;
    void closeLink() override;
    bool openLink(const QString &prog, const QString &command, Error *e) override;
    bool finishCommand(bool keepKnownProtocol, Error *e) override;

    QList<Run> runs() const;
    int runCount() const;
    int cancelCount() const;
    int closeLinkCount() const;
    // True once a run has started (and, with WaitForCancel, is waiting).
    bool isWaiting() const;

    // A factory for the pool's test hook: each connection it makes is set up
    // by the function before it is handed out.
    static std::function<Op::Connection *()>
    factory(std::function<void(ScriptedConnection *)> setUp);

private:
    // Waits up to ms; false when a cancel came first.
    bool pause(int ms);

    // The standard library's, not Qt's: a QWaitCondition releases the lock
    // inside the Qt library, where the thread sanitizer cannot see it, and
    // the waiting thread would look as if it held the lock throughout.
    mutable std::mutex lock;
    std::condition_variable cancelled;
    QList<QList<Step>> scripts;
    int nextScript = 0;
    bool failing = false;
    Error failure;
    QList<Run> recorded;
    bool cancelRequested = false;
    bool cancelByUser = false;
    bool waiting = false;
    int cancels = 0;
    int closes = 0;
};
