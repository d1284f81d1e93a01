// One server command as the framework sees it: its type and command word,
// its arguments, the server limits sent with it, the flags that change how
// it is run, logged and reported, the answers for its prompts, and the
// signals through which its results arrive. Every operation is in fact a
// task (op/task.h) made by the factory; callers make one through
// createOperation, fill it in, connect its signals and hand it to the
// context, which schedules it. It lives, and emits, on the thread that made
// it; the running task reads its arguments and limits from a pool thread,
// so callers set them before scheduling and leave them alone afterwards.

#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "op/commandgroupaware.h"
#include "op/fstat.h"
#include "op/message.h"
#include "op/optypes.h"
#include "op/tagdict.h"

namespace Op
{

class Operation : public QObject, public CommandGroupAware
{
    Q_OBJECT
    Q_PROPERTY(Op::OperationType type READ type)
    Q_PROPERTY(QString command READ command)
    Q_PROPERTY(QStringList args READ args)
    Q_PROPERTY(QString commandLine READ commandLine)
    Q_PROPERTY(bool tagged READ isTagged WRITE setTagged)
    Q_PROPERTY(int maxLockTime READ maxLockTime WRITE setMaxLockTime)
    Q_PROPERTY(int maxResults READ maxResults WRITE setMaxResults)
    Q_PROPERTY(int maxScanRows READ maxScanRows WRITE setMaxScanRows)
    Q_PROPERTY(int maxOpenFiles READ maxOpenFiles WRITE setMaxOpenFiles)
    Q_PROPERTY(bool logInfo READ logInfo WRITE setLogInfo)
    Q_PROPERTY(
        bool suppressArgumentsInLog READ suppressArgumentsInLog WRITE setSuppressArgumentsInLog)
    Q_PROPERTY(bool suppressErrorDialog READ suppressErrorDialog WRITE setSuppressErrorDialog)
    Q_PROPERTY(bool dropConnectionAfter READ dropConnectionAfter WRITE setDropConnectionAfter)
    Q_PROPERTY(Op::CommandGroupRef commandGroup READ commandGroup WRITE setCommandGroup)

public:
    // No parent; the command group is the creating thread's current one.
    explicit Operation(OperationType type);
    ~Operation() override;

    OperationType type() const { return operationType; }
    // The word that will actually run; the broker task has its own.
    virtual QString command() const;
    // True in the base; a task succeeded when it holds no failure.
    virtual bool succeeded() const;
    // The failure the command ended with; empty when none.
    virtual const Op::Message &resultMessage() const = 0;

    // "-n" makes a command other than obliterate a preview; "-y" makes an
    // obliterate real.
    void addArg(const QString &arg);
    void addArgs(const QStringList &args);
    // The bytes as upper-case hex digits, one argument.
    void addHexArg(const char *bytes, int length);
    QStringList args() const { return arguments; }
    // "zv <command> <args>", with the arguments hidden (but counted) when
    // suppressArgumentsInLog is set.
    QString commandLine() const;
    // commandLine() as the log shows it: long values shortened to a head
    // and their length (DebugLog::shortenedArgument).
    QString logCommandLine() const;

    QString variable(const QString &name) const { return variables.value(name); }
    void setVariable(const QString &name, const QString &value) { variables.insert(name, value); }

    // Every command but "info" and "users" needs a logged-in user.
    bool requiresLogin() const;
    bool isPreview() const { return preview; }

    void addIgnoredErrorCode(int code) { ignoredErrorCodes.insert(code); }
    // Also true for the server's limit errors whose limit this operation set.
    bool isIgnoredErrorCode(int code) const;
    bool isIgnoredGeneric(int generic) const { return ignoredGenerics.contains(generic); }
    void addIgnoredGeneric(int generic) { ignoredGenerics.insert(generic); }

    int serverTimeZoneOffset() const { return timeZoneOffset; }
    void setServerTimeZoneOffset(int seconds) { timeZoneOffset = seconds; }

    bool isTagged() const { return tagged; }
    void setTagged(bool on) { tagged = on; }
    int maxLockTime() const { return lockTimeLimit; }
    void setMaxLockTime(int limit) { lockTimeLimit = limit; }
    int maxResults() const { return resultsLimit; }
    void setMaxResults(int limit) { resultsLimit = limit; }
    int maxScanRows() const { return scanRowsLimit; }
    void setMaxScanRows(int limit) { scanRowsLimit = limit; }
    int maxOpenFiles() const { return openFilesLimit; }
    void setMaxOpenFiles(int limit) { openFilesLimit = limit; }
    // The most bytes one file the command receives may have written (0: no
    // limit); a file that passes it fails with the client library's
    // ClientReceivedFileTooLarge, whatever size the server announced.
    qint64 maxReceivedFileBytes() const { return receivedFileLimit; }
    void setMaxReceivedFileBytes(qint64 bytes) { receivedFileLimit = bytes; }
    // The message tells of a file that passed maxReceivedFileBytes.
    static bool isReceivedFileTooLarge(const Op::Message &msg);
    // What the answer may bring, set by whoever knows what it asked for: a
    // store yields its confirmation, a counter read one value, a listing of
    // N rows N records. Past the bound the command is broken off with its
    // link, as a link that misbehaved (MsgRpc::AnswerOverBound, a link
    // failure). -1, the default: no bound.
    qint64 answerMessageBound() const { return answerMessages; }
    qint64 answerByteBound() const { return answerBytes; }
    // Room for records messages (tagged rows, values, confirmations) and
    // the server's own lines beside them (answerLinesBesideRecords).
    void boundAnswerToRecords(qint64 records)
    {
        answerMessages = records < 0 ? -1 : records + answerLinesBesideRecords;
    }
    // Room for the given bytes of file data and the framing around them
    // (an eighth more, for blocks as small as a kilobyte), and for one more
    // block as large as a block may be, so that a file's own limit
    // (maxReceivedFileBytes) is the one that speaks for a file too long.
    void boundAnswerBytes(qint64 bytes);
    // The server's informational and warning lines an answer may carry
    // beside what was asked for.
    static constexpr qint64 answerLinesBesideRecords = 16;
    // The headers, names and messages around file data.
    static constexpr qint64 answerFramingBytes = 64 * 1024;
    bool logInfo() const { return logInfoFlag; }
    void setLogInfo(bool on) { logInfoFlag = on; }
    bool suppressArgumentsInLog() const { return suppressArguments; }
    void setSuppressArgumentsInLog(bool on) { suppressArguments = on; }
    bool suppressErrorDialog() const { return suppressDialog; }
    void setSuppressErrorDialog(bool on) { suppressDialog = on; }
    bool dropConnectionAfter() const { return dropConnection; }
    void setDropConnectionAfter(bool on) { dropConnection = on; }

public slots:
    virtual void cancel() = 0;

signals:
    void start(const Op::Operation &op);
    void progress(const Op::Operation &op, int current, int total);
    void message(const Op::Operation &op, const Op::Message &msg);
    void text(const Op::Operation &op, const QString &text);
    void binary(const Op::Operation &op, const QByteArray &data);
    void taggedData(const Op::Operation &op, const Op::TagDict &data);
    void fstatData(const Op::Operation &op, const Op::Fstat &fstat);
    void done(const Op::Operation &op);
    void finished(const Op::Operation &op);

private:
    const OperationType operationType;
    const QString commandWord;
    bool tagged = false;
    int lockTimeLimit = -1;
    int resultsLimit = -1;
    int scanRowsLimit = -1;
    int timeZoneOffset = 0;
    int openFilesLimit = -1;
    qint64 receivedFileLimit = 0;
    qint64 answerMessages = -1;
    qint64 answerBytes = -1;
    QSet<int> ignoredErrorCodes;
    QStringList arguments;
    bool preview;
    QHash<QString, QString> variables;
    bool logInfoFlag = false;
    bool suppressArguments = false;
    bool suppressDialog = false;
    bool dropConnection = false;
    QSet<int> ignoredGenerics;
};

// Connects the operation's start, message, text, binary, taggedData,
// fstatData, done and progress signals to the receiver's slots named the
// prefix plus the signal's name with a capital first letter (the signal's
// own name for a null prefix), where the receiver has a slot of exactly the
// signal's signature; other signals are skipped.
void connectOperationSlots(const Operation *op, const QObject *receiver, const char *prefix);

// A new operation of the type (the caller owns it), put into the source's
// command group when the source has one; null when no task exists for the
// type. The text is the broker task's command word; others pass none.
Operation *createOperation(const CommandGroupAware &source, OperationType type,
                           const QString &text = QString());

} // namespace Op
