// The plain task (task.h): running the command on a connection, the
// client library's callbacks as result items, cancellation, and errors
// handed over as error lists. Delivering the items on the task's own thread
// lives in taskresults.cpp.

#include "op/task.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QVariant>

#include "client/client.h"
#include "coreutil/debuglog.h"
#include "coreutil/localcodepage.h"
#include "op/connection.h"
#include "op/registration_p.h"
#include "op/scheduler.h"
#include "op/taskqueue.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"
#include "support/strdict.h"
#include "tags/renametable.h"

namespace Op
{

namespace
{

// Runs one command on a connection while acting as the client library's user interface: the
// library's callbacks become result items passed to postResult. Errors, information texts and
// errors received as lists all end in Message, which decodes them. run publishes its connection in
// runningConnection for as long as it lasts, and cancel and the text conversions look there to
// learn whether the task is running. The held failure and the password each have their own mutex.
DebugLog::Category *taskLog()
{
    static DebugLog::Category *const category = DebugLog::Category::get("Op.Task");
    return category;
}

// Commands whose reply must not overwrite the server facts the connection
// already knows (they run during logins and form work, often against a
// half-known server).
bool keepsKnownProtocol(OperationType type)
{
    switch (type)
    {
    case OpTypes_h::OT_Client:
    case OpTypes_h::OT_Clients:
    case OpTypes_h::OT_Group:
    case OpTypes_h::OT_Groups:
    case OpTypes_h::OT_Login:
    case OpTypes_h::OT_Logout:
    case OpTypes_h::OT_Passwd:
    case OpTypes_h::OT_Protect:
    case OpTypes_h::OT_Protects:
    case OpTypes_h::OT_Spec:
    case OpTypes_h::OT_User:
    case OpTypes_h::OT_Users:
    case OpTypes_h::OT_Workspace:
    case OpTypes_h::OT_Workspaces:
        return true;
    default:
        return false;
    }
}

// The operation variable that answers a prompt, or null for a prompt the
// task does not answer.
const char *promptVariable(const StrPtr &msg)
{
    struct Answer
    {
        const char *prompt;
        const char *variable;
    };
    // The comparison covers the whole text, trailing space included. Both new-password prompts
    // read the same variable, so the repeated entry matches the first.
    static const Answer answers[] = {
        {"Enter password: ", "password"},
        {"Enter old password: ", "oldPassword"},
        {"Enter new password: ", "newPassword"},
        {"Re-enter new password: ", "newPassword"},
    };
    const QByteArray text(msg.Text() ? msg.Text() : "", static_cast<int>(msg.Length()));
    for (const Answer &answer : answers)
        if (text == answer.prompt) return answer.variable;
    return nullptr;
}

void wipe(QString &secret)
{
    // The fill comes before clear because clear alone would release the buffer with the characters
    // still in it.
    secret.fill(QChar(u'\0'));
    secret.clear();
}

} // namespace

// The pointer in hexadecimal, used to tell tasks apart in the log: address 255 gives "0xff".
QString taskAddress(const void *task)
{
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(task), 16);
}

QString taskLogForm(const Task *task)
{
    return QStringLiteral("Task [") + taskAddress(task) + QStringLiteral("]: ") +
           task->logCommandLine();
}

Task::Task(OperationType type, const Tags::RenameTable *renames)
    : Operation(type), ClientUser(0, -1), renames(renames)
{
    DisableCleanup();
}

// Takes no lock: by the time of destruction no other thread may be using the task.
Task::~Task()
{
    wipe(password);
}

// cancel reaches the queue through this pointer; while it is null, cancel skips the removal and
// only posts the cancellation items.
void Task::setScheduler(Scheduler *newScheduler)
{
    scheduler = newScheduler;
}

// Success means that no failure is held, not that the command has finished.
bool Task::succeeded() const
{
    QMutexLocker locker(&failureLock);
    return heldFailure.isEmpty();
}

// Returns a copy made under the lock, so the caller can keep it while a later run resets the
// message.
Op::Message Task::failureMessage() const
{
    QMutexLocker locker(&failureLock);
    return heldFailure;
}

const Op::Message &Task::resultMessage() const
{
    QMutexLocker locker(&failureLock);
    return heldFailure;
}

// Filled only by a run of the protects command whose connection still has its link at the end;
// every run clears it at the start.
QString Task::connectionPassword() const
{
    QMutexLocker locker(&passwordLock);
    return password;
}

void Task::clearConnectionPassword()
{
    QMutexLocker locker(&passwordLock);
    wipe(password);
}

bool Task::isConnectionUnicode() const
{
    // Loaded once into a local, since run may store null between a test and a second load. With no
    // connection the answer is unicode, which also covers messages made for a task cancelled while
    // it waits.
    const Connection *running = runningConnection.load();
    return running ? running->isUnicode() : true;
}

QString Task::fromServerText(const char *text) const
{
    const Connection *running = runningConnection.load();
    if (running) return running->fromServer(text);
    return text ? QString::fromUtf8(text) : QString();
}

void Task::run(Connection *connection)
{
    const QString word = command();
    if (taskLog()->isEnabled(1))
        DebugLog::write(1, "Op.Task",
                        QStringLiteral("running zv ") +
                            (isTagged() ? QStringLiteral("-ztag ") : QStringLiteral("     ")) +
                            word);

    // Published before the first item is posted, so that callbacks decode with this connection and
    // a cancel from now on goes to it instead of the queue.
    runningConnection.store(connection);
    // A client object left from an earlier run belongs to another link.
    SetClient(nullptr);

    // A "programName" property set on the task takes precedence over the application's name.
    QString program = property("programName").toString();
    if (program.isEmpty()) program = QCoreApplication::applicationName();
    const bool keepKnown = keepsKnownProtocol(type());

    {
        // Without this reset succeeded would report an earlier run's failure for this one. The
        // block releases the mutex before items are posted and the command runs.
        QMutexLocker locker(&failureLock);
        heldFailure = Op::Message();
    }
    clearConnectionPassword();

    // Posted before the command starts, so Start precedes whatever the callbacks post.
    postResult(ResultItem(ResultItem::Start));
    emit aboutToRun(connection->settings().serverProtocol().isUnicode());

    SetReceivedFileLimit(maxReceivedFileBytes());
    SetAnswerBound(answerMessageBound(), answerByteBound());
    Error e;
    // A failed run leaves its reason in e, which takes the same way as a message from the library.
    if (!connection->run(word, args(), commandGroup(), isTagged(), maxLockTime(), maxResults(),
                         maxScanRows(), this, program, keepKnown, &e))
        Message(&e);

    if (taskLog()->isEnabled(1)) DebugLog::write(1, "Op.Task", QStringLiteral("completed ") + word);

    // The connection check needs the password or ticket the link used; the
    // link's client object is this run's while the connection still holds it.
    if (operationTypeFromName(word) == OpTypes_h::OT_Protects && connection->hasLink())
    {
        // Holds client in place while its password is read. The order is lock first, then
        // passwordLock; the other users of passwordLock here take no second lock, so keep it that
        // way round.
        std::lock_guard<std::mutex> clientLocker(lock);
        if (client)
        {
            const StrPtr &sent = client->GetPassword();
            QMutexLocker locker(&passwordLock);
            password = QString::fromUtf8(sent.Text(), static_cast<int>(sent.Length()));
        }
    }

    // Closing comes after the password was read, because that step needs the link and its client
    // object. Clearing runningConnection comes last: from then on cancel takes the path for a task
    // that is not running.
    if (dropConnectionAfter()) connection->closeLink();
    runningConnection.store(nullptr);
}

void Task::cancel()
{
    // A running command is only told to stop; no items are posted here, as the run itself is still
    // in progress and reports its own end.
    if (Connection *running = runningConnection.load())
    {
        running->cancel(true);
        return;
    }
    // Not running: it must never be taken from the queue again, even
    // before its done item has been delivered.
    if (scheduler) scheduler->queue()->remove(this);
    postCancellation();
}

void Task::postCancellation()
{
    // A task that already holds a failure keeps it and gets just the Done item. Otherwise the
    // sequence is Start, the cancellation message, Done, the shape of a run that failed.
    if (succeeded())
    {
        postResult(ResultItem(ResultItem::Start));
        Error e;
        e.Set(MsgFramework::OperationCancelledUser);
        Message(&e);
    }
    postResult(ResultItem(ResultItem::Done));
}

void Task::postText(const QString &text)
{
    ResultItem item(ResultItem::Text);
    item.text = text;
    postResult(item);
}

void Task::InputData(StrBuf *buf, Error *e)
{
    Q_UNUSED(buf);
    Q_UNUSED(e);
}

void Task::HandleError(Error *err)
{
    Message(err);
}

// Decodes by the running connection's mode, or as unicode when there is none, as for a
// cancellation before the run.
void Task::Message(Error *err)
{
    postResult(ResultItem(Op::Message(*err, isConnectionUnicode())));
}

void Task::OutputError(const char *text)
{
    if (taskLog()->isEnabled(2))
        DebugLog::write(2, "Op.Task",
                        QStringLiteral("OutputError called from zv ") + command() +
                            QStringLiteral(": ") + fromServerText(text));
    // The text goes into the error in the server's own bytes and is decoded once, in Message; the
    // log line above converts separately. A null text counts as empty.
    Error e;
    e.Set(MsgFramework::Msg2) << (text ? text : "");
    Message(&e);
}

void Task::OutputInfo(char level, const char *text)
{
    Q_UNUSED(level);
    if (taskLog()->isEnabled(2))
        DebugLog::write(2, "Op.Task",
                        QStringLiteral("OutputInfo called from zv ") + command() +
                            QStringLiteral(": ") + fromServerText(text));
    Error e;
    e.Set(MsgFramework::Msg1) << (text ? text : "");
    Message(&e);
}

void Task::OutputBinary(const char *data, int length)
{
    ResultItem item(ResultItem::Binary);
    // A null pointer or a length of zero or less still posts an item, with empty data.
    if (data && length > 0) item.data = QByteArray(data, length);
    postResult(item);
}

void Task::OutputText(const char *data, int length)
{
    // The library gives a counted text while fromServerText needs a zero-terminated one;
    // QByteArray's copy supplies the terminator.
    const QByteArray bytes = (data && length > 0) ? QByteArray(data, length) : QByteArray();
    postText(fromServerText(bytes.constData()));
}

void Task::OutputStat(StrDict *record)
{
    ResultItem item(ResultItem::TaggedData);
    StrRef name;
    StrRef value;
    // VarAt returns zero past the last variable, which ends the loop; a record without variables
    // is still posted, with no tags.
    for (int i = 0; record->VarAt(i, name, value); ++i)
    {
        const QByteArray nameBytes(name.Text(), static_cast<int>(name.Length()));
        const QByteArray valueBytes(value.Text(), static_cast<int>(value.Length()));
        Tags::RenameTable::store(renames, item.tags, fromServerText(nameBytes.constData()),
                                 fromServerText(valueBytes.constData()));
    }
    postResult(item);
}

void Task::Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e)
{
    Q_UNUSED(noEcho);
    Q_UNUSED(e);
    const char *name = promptVariable(msg);
    if (!name)
    {
        // An unknown prompt gets an empty, terminated response, so nothing left in the buffer is
        // taken for an answer.
        rsp.Clear();
        rsp.Terminate();
        return;
    }
    // For "Enter old password: " this reads the variable "oldPassword". If it is empty, the
    // response buffer stays as it was passed in.
    const QString answer = variable(QString::fromLatin1(name));
    if (!answer.isEmpty())
    {
        const QByteArray bytes = LocalCodePage::fromUnicode(answer);
        rsp.Set(bytes.constData(), static_cast<unsigned>(bytes.size()));
    }
}

// The no-output form is answered the same way: nothing is ever asked of a
// person, and the console default would report the end of input.
void Task::Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, int noOutput, Error *e)
{
    Q_UNUSED(noOutput);
    // The qualified name bypasses virtual dispatch: a subclass that overrides only the other form
    // does not change this one.
    Task::Prompt(msg, rsp, noEcho, e);
}

// Returns at once, so the command goes on without waiting for a key press.
void Task::ErrorPause(char *text, Error *e)
{
    Q_UNUSED(text);
    Q_UNUSED(e);
}

void Task::Browse(const StrPtr &url)
{
    // Set before the signal, so a directly connected slot already sees it. The signal carries only
    // whether the address has any text, not the address.
    urlWasShown.store(true);
    const QByteArray bytes(url.Text() ? url.Text() : "", static_cast<int>(url.Length()));
    emit handleUrl(!fromServerText(bytes.constData()).isEmpty());
    // The library's default only reports the address ("Navigate to URL");
    // it never starts a program.
    ClientUser::Browse(url);
}

void Task::Edit(FileSys *f, Error *e)
{
    Q_UNUSED(f);
    Q_UNUSED(e);
}

void Task::Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e)
{
    Q_UNUSED(f1);
    Q_UNUSED(f2);
    Q_UNUSED(doPage);
    Q_UNUSED(diffFlags);
    Q_UNUSED(e);
}

int Task::Resolve(ClientActionResolve *r, int preview, Error *e)
{
    Q_UNUSED(r);
    Q_UNUSED(preview);
    Q_UNUSED(e);
    return 1;
}

int Task::Resolve(ClientMerge *m, Error *e)
{
    Q_UNUSED(m);
    Q_UNUSED(e);
    return 1;
}

void Task::errorFromList(const ErrorList &list, Error &error) const
{
    StrBufDict dict;
    // Read once so that all pairs get the same encoding, the one Message uses to decode the error
    // afterwards.
    const bool unicode = isConnectionUnicode();
    for (const auto &pair : list)
    {
        const QByteArray name =
            unicode ? pair.first.toUtf8() : LocalCodePage::fromUnicode(pair.first);
        const QByteArray value =
            unicode ? pair.second.toUtf8() : LocalCodePage::fromUnicode(pair.second);
        dict.SetVar(StrRef(name.constData(), static_cast<unsigned>(name.size())),
                    StrRef(value.constData(), static_cast<unsigned>(value.size())));
    }
    error.UnMarshall1(dict);
    // The error still reads its texts from the dictionary; make it its own.
    error.Snap();
}

// Rebuilds the error and enters through HandleError, as the library's own errors do;
// receiveMessage goes straight to Message.
void Task::receiveError(const ErrorList &list)
{
    Error e;
    errorFromList(list, e);
    HandleError(&e);
}

void Task::receiveMessage(const ErrorList &list)
{
    Error e;
    errorFromList(list, e);
    Message(&e);
}

// Queued signal connections can carry these types only once they are registered under the names
// used in the signatures. The two log categories are created here as well, ahead of the first
// task.
void registerTaskTypes()
{
    taskLog();
    DebugLog::Category::get("Op.TaskQueue");
    qRegisterMetaType<ErrorList>("ErrorList");
    qRegisterMetaType<ConnectionStatus>("Op::ConnectionStatus");
}

} // namespace Op

#include "moc_task.cpp"
