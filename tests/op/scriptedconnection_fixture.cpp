// The scripted connection (scriptedconnection_fixture.h).

#include "scriptedconnection_fixture.h"

#include <chrono>

#include "client/clientuser.h"
#include "op/commandgroupref.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"
#include "support/strbufdict.h"

namespace
{

// The arguments go in one by one with the stream operator, so their order in the list must be the
// order in which the message takes its parameters. Each is passed as a C string and ends at its
// first null byte.
Error errorOf(const ErrorId &id, const QList<QByteArray> &args)
{
    Error e;
    e.Set(id);
    for (const QByteArray &arg : args)
        e << arg.constData();
    return e;
}

// Fills in only the kind and the bytes. Factories that need an error, a record or a function set
// that field afterwards on the returned step.
ScriptedConnection::Step stepOf(ScriptedConnection::Step::Kind kind, const QByteArray &bytes = {})
{
    ScriptedConnection::Step step;
    step.kind = kind;
    step.bytes = bytes;
    return step;
}

} // namespace

// Works on a copy, so one step can be reused with different delays. The delay comes before the
// step: text("a").after(50) waits 50 ms and then outputs the text. Zero or a negative value means
// no wait.
ScriptedConnection::Step ScriptedConnection::Step::after(int milliseconds) const
{
    Step copy = *this;
    copy.delayMs = milliseconds;
    return copy;
}

ScriptedConnection::Step ScriptedConnection::tagged(const Record &record)
{
    Step step = stepOf(Step::Tagged);
    step.record = record;
    return step;
}

ScriptedConnection::Step ScriptedConnection::text(const QByteArray &bytes)
{
    return stepOf(Step::Text, bytes);
}

ScriptedConnection::Step ScriptedConnection::binary(const QByteArray &bytes)
{
    return stepOf(Step::Binary, bytes);
}

ScriptedConnection::Step ScriptedConnection::message(const ErrorId &id,
                                                     const QList<QByteArray> &args)
{
    Step step = stepOf(Step::Message);
    step.error = errorOf(id, args);
    return step;
}

ScriptedConnection::Step ScriptedConnection::handleError(const ErrorId &id,
                                                         const QList<QByteArray> &args)
{
    Step step = stepOf(Step::HandleError);
    step.error = errorOf(id, args);
    return step;
}

ScriptedConnection::Step ScriptedConnection::outputError(const QByteArray &text)
{
    return stepOf(Step::OutputError, text);
}

ScriptedConnection::Step ScriptedConnection::outputInfo(const QByteArray &text)
{
    return stepOf(Step::OutputInfo, text);
}

ScriptedConnection::Step ScriptedConnection::prompt(const QByteArray &text)
{
    return stepOf(Step::Prompt, text);
}

ScriptedConnection::Step ScriptedConnection::browse(const QByteArray &url)
{
    return stepOf(Step::Browse, url);
}

// The function must not be empty, since run() calls it without a check. It runs on the thread that
// executes run(), in between the output steps.
ScriptedConnection::Step ScriptedConnection::call(std::function<void(ClientUser *)> function)
{
    Step step = stepOf(Step::Call);
    step.call = std::move(function);
    return step;
}

ScriptedConnection::Step ScriptedConnection::waitForCancel()
{
    return stepOf(Step::WaitForCancel);
}

ScriptedConnection::Step ScriptedConnection::drop()
{
    return drop(MsgRpc::PartnerExitedUnexpectedly);
}

// Ends the script: run() copies this error to its caller, returns false and plays no later step.
ScriptedConnection::Step ScriptedConnection::drop(const ErrorId &id)
{
    Step step = stepOf(Step::Drop);
    step.error = errorOf(id, {});
    return step;
}

ScriptedConnection::ScriptedConnection(QObject *parent) : Op::Connection(parent) {}

ScriptedConnection::~ScriptedConnection() = default;

// Replaces all scripts and starts again at the first one. Recorded runs, the counters and a
// failure that was set are kept.
void ScriptedConnection::setScript(const QList<Step> &steps)
{
    std::unique_lock<std::mutex> locker(lock);
    scripts = {steps};
    nextScript = 0;
}

void ScriptedConnection::addScript(const QList<Step> &steps)
{
    std::unique_lock<std::mutex> locker(lock);
    scripts.append(steps);
}

// Applies to each later run that plays to its end without a drop or a cancel, because run() never
// clears it.
void ScriptedConnection::setFailure(const ErrorId &id, const QList<QByteArray> &args)
{
    std::unique_lock<std::mutex> locker(lock);
    failing = true;
    failure = errorOf(id, args);
}

void ScriptedConnection::setServerUnicode(bool unicode)
{
    // A level that is already set is kept and only 0 is replaced: 0 becomes 50, while 40 stays 40.
    Op::ServerProtocol protocol = connectionSettings.serverProtocol();
    protocol.setLevel(protocol.level() ? protocol.level() : 50);
    protocol.setUnicode(unicode);
    connectionSettings.setServerProtocol(protocol);
    setUnicode(unicode);
}

// Returns true when the full time passed and false when a cancel came first. The predicate is
// checked before waiting, so an earlier cancel in the same run returns at once, and a spurious
// wakeup does not shorten the delay.
bool ScriptedConnection::pause(int ms)
{
    std::unique_lock<std::mutex> locker(lock);
    cancelled.wait_for(locker, std::chrono::milliseconds(ms), [this] { return cancelRequested; });
    return !cancelRequested;
}

bool ScriptedConnection::run(const QString &command, const QStringList &arguments,
                             const Op::CommandGroupRef &commandGroup, bool tagged, int maxLockTime,
                             int maxResults, int maxScanRows, ClientUser *ui, const QString &prog,
                             bool keepKnownProtocol, Error *e)
{
    QList<Step> steps;
    Run run;
    run.command = command;
    run.arguments = arguments;
    run.commandGroup = commandGroup.description();
    run.tagged = tagged;
    run.maxLockTime = maxLockTime;
    run.maxResults = maxResults;
    run.maxScanRows = maxScanRows;
    run.prog = prog;
    run.keepKnownProtocol = keepKnownProtocol;
    {
        std::unique_lock<std::mutex> locker(lock);
        if (!scripts.isEmpty())
        {
            // The last script repeats once the others are used up: with two scripts, the runs take
            // indexes 0, 1, 1 and so on. The steps are copied, so a script set during this run
            // affects only later ones.
            steps = scripts.at(qMin<qsizetype>(nextScript, scripts.size() - 1));
            ++nextScript;
        }
        // Each run starts without a pending cancel, so a cancel() made before this point is
        // counted but does not stop the command.
        cancelRequested = false;
        cancelByUser = false;
        waiting = true;
    }

    bool ok = true;
    bool wasCancelled = false;
    // The lock is not held while steps are played. The mutex is not recursive, so a callback that
    // calls cancel() or runs() from this thread would otherwise deadlock. A cancel is noticed at a
    // step with a delay, at WaitForCancel or after the loop; steps without a delay still play.
    for (const Step &step : steps)
    {
        if (step.delayMs > 0 && !pause(step.delayMs))
        {
            wasCancelled = true;
            break;
        }
        // The steps are const here, while the user interface takes a pointer to a modifiable
        // error, so it gets a copy.
        Error stepError = step.error;
        switch (step.kind)
        {
        case Step::Tagged:
        {
            StrBufDict dict;
            for (const auto &pair : step.record)
                dict.SetVar(StrRef(pair.first.constData(), unsigned(pair.first.size())),
                            StrRef(pair.second.constData(), unsigned(pair.second.size())));
            ui->OutputStat(&dict);
            break;
        }
        case Step::Text:
            ui->OutputText(step.bytes.constData(), int(step.bytes.size()));
            break;
        case Step::Binary:
            ui->OutputBinary(step.bytes.constData(), int(step.bytes.size()));
            break;
        case Step::Message:
            ui->Message(&stepError);
            break;
        case Step::HandleError:
            ui->HandleError(&stepError);
            break;
        case Step::OutputError:
            ui->OutputError(step.bytes.constData());
            break;
        case Step::OutputInfo:
            ui->OutputInfo('0', step.bytes.constData());
            break;
        case Step::Prompt:
        {
            StrBuf reply;
            // The preset text shows in the recorded replies whether the user interface wrote an
            // answer at all, which an empty reply could not tell.
            reply.Set("(untouched)");
            Error promptError;
            ui->Prompt(StrRef(step.bytes.constData(), unsigned(step.bytes.size())), reply, 1,
                       &promptError);
            run.promptReplies.append(QByteArray(reply.Text(), int(reply.Length())));
            break;
        }
        case Step::Browse:
            ui->Browse(StrRef(step.bytes.constData(), unsigned(step.bytes.size())));
            break;
        case Step::Call:
            step.call(ui);
            break;
        case Step::WaitForCancel:
        {
            std::unique_lock<std::mutex> locker(lock);
            // There is no time limit: the run blocks here until another thread calls cancel().
            cancelled.wait(locker, [this] { return cancelRequested; });
            wasCancelled = true;
            break;
        }
        case Step::Drop:
            *e = step.error;
            ok = false;
            break;
        }
        // The breaks inside the switch leave only the switch, so the loop has to be ended here.
        if (wasCancelled || !ok) break;
    }

    {
        std::unique_lock<std::mutex> locker(lock);
        // Checking cancelRequested as well catches a cancel that arrived after the last wait. A
        // cancelled run does not report the failure from setFailure().
        if (wasCancelled || cancelRequested)
        {
            // As the real connection: a stop by the user is reported, a
            // quiet stop ends the command without an error.
            if (cancelByUser)
            {
                e->Set(MsgFramework::OperationCancelledUser);
                ok = false;
            }
        }
        else if (ok && failing)
        {
            *e = failure;
            ok = false;
        }
        // Done under the same lock as the append, so whoever sees waiting turn false also finds
        // this run in runs(). A run still in progress is not listed.
        waiting = false;
        run.succeeded = ok;
        recorded.append(run);
    }
    return ok;
}

void ScriptedConnection::cancel(bool byUser)
{
    std::unique_lock<std::mutex> locker(lock);
    ++cancels;
    cancelRequested = true;
    // Once a user has cancelled, a later quiet cancel in the same run does not take that back.
    cancelByUser = cancelByUser || byUser;
    cancelled.notify_all();
}

void ScriptedConnection::closeLink()
{
    std::unique_lock<std::mutex> locker(lock);
    ++closes;
}

bool ScriptedConnection::openLink(const QString &, const QString &, Error *)
{
    return true;
}

bool ScriptedConnection::finishCommand(bool, Error *)
{
    return true;
}

QList<ScriptedConnection::Run> ScriptedConnection::runs() const
{
    std::unique_lock<std::mutex> locker(lock);
    return recorded;
}

int ScriptedConnection::runCount() const
{
    std::unique_lock<std::mutex> locker(lock);
    return int(recorded.size());
}

int ScriptedConnection::cancelCount() const
{
    std::unique_lock<std::mutex> locker(lock);
    return cancels;
}

int ScriptedConnection::closeLinkCount() const
{
    std::unique_lock<std::mutex> locker(lock);
    return closes;
}

// True for the whole of run(), not just during a WaitForCancel step. A test that waits for this
// before calling cancel() knows that run() will not clear the request.
bool ScriptedConnection::isWaiting() const
{
    std::unique_lock<std::mutex> locker(lock);
    return waiting;
}

std::function<Op::Connection *()>
ScriptedConnection::factory(std::function<void(ScriptedConnection *)> setUp)
{
    // Each call creates a new connection without a parent, so the caller has to take ownership.
    // The optional setUp runs before the connection is handed out, which lets a test add scripts
    // or keep the pointer.
    return [setUp]() -> Op::Connection *
    {
        auto *connection = new ScriptedConnection;
        if (setUp) setUp(connection);
        return connection;
    };
}

#include "moc_scriptedconnection_fixture.cpp"
