// The connection checker (connectionchecker.h): the chain of steps, the
// classification of their messages and the blocking wait.

#include "op/connectionchecker.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include "coreutil/debuglog.h"
#include "op/clientchangeevent.h"
#include "op/context.h"
#include "op/operation.h"
#include "op/registration_p.h"
#include "op/task.h"
#include "support/msgcatalog.h"

namespace Op
{

namespace
{

// The addresses of the hosted service; a privileged user there is led
// through its introduction instead of an ordinary login.
const char *const hostedServiceHosts[] = {"hosted.quarnel.net", "cloud.quarnel.net"};

// The value "info" gives as userName or clientName when the server knows no such user or client.
// verifyPortDone and verifyPasswordDone compare against it to settle existence without running
// another command.
const QString unknownName = QStringLiteral("*unknown*");

// One row of a table that turns a server message into a verdict. The identifier is held by
// reference and the tables are static, so a row must name an ErrorId that lives as long as the
// program, never a temporary.
struct Rule
{
    const ErrorId &id;
    CheckConnectionStatus status;
};

} // namespace

ConnectionChecker::ConnectionChecker(Context *context) : QObject(context), context(context) {}

ConnectionChecker::~ConnectionChecker() = default;

bool ConnectionChecker::hasUserDatabase(const QString &serverRoot)
{
    // A missing directory, a directory named db.user or a file without read permission all give an
    // empty list and so count as no database.
    return !QDir(serverRoot)
                .entryList({QStringLiteral("db.user")}, QDir::Files | QDir::Readable,
                           QDir::Unsorted)
                .isEmpty();
}

void ConnectionChecker::start()
{
    start(OpTypes_h::CCR_CheckClient);
}

// A call while a check runs is ignored, its request included. Two outcomes are settled without the
// server, and then done is emitted before this returns, so listeners must be connected beforehand.
void ConnectionChecker::start(Op::CheckConnectionRequest newRequest)
{
    if (running) return;
    running = true;
    request = newRequest;
    // The status carries over from step to step, and a step starts the next one only while it is
    // still CCS_Ok. A verdict left from an earlier check would end this one after its first step.
    status = OpTypes_h::CCS_Ok;
    if (request == OpTypes_h::CCR_None)
    {
        finish();
        return;
    }

    const Configuration configuration = context->configuration();
    if (configuration.isLocalServer())
    {
        // A personal server is looked for on disk before any operation runs: for the directory
        // /home/work the database must be in /home/work/.zvroot.
        const QString serverRoot = QDir::toNativeSeparators(configuration.directory()) +
                                   QDir::toNativeSeparators(QStringLiteral("/.zvroot"));
        if (!hasUserDatabase(serverRoot))
        {
            status = OpTypes_h::CCS_NoDvcsRoot;
            finish();
            return;
        }
    }
    const QString port = configuration.port();
    for (const char *host : hostedServiceHosts)
    {
        // A substring match, because the port may carry a protocol prefix and a port number around
        // the host name.
        if (port.contains(QLatin1String(host), Qt::CaseSensitive)) hosted = true;
    }
    const QString user = configuration.user();
    privilegedUser = user == QLatin1String("root") || user == QLatin1String("admin");
    runStep(OpTypes_h::OT_Info, {}, "verifyPort");
}

// When a check is already running, its verdict is returned and newRequest plays no part. Other
// slots run while this waits, and the loop reads members after each slice, so none of them may
// delete the checker.
CheckConnectionStatus ConnectionChecker::check(CheckConnectionRequest newRequest)
{
    if (!running)
    {
        start(newRequest);
        if (newRequest == OpTypes_h::CCR_None) return OpTypes_h::CCS_Ok;
    }
    // Each slice sleeps until an event comes; the timer makes sure one
    // does at least every slice, so the wait neither spins nor hangs.
    QTimer wake;
    wake.start(checkSliceMs);
    while (running)
    {
        ++slices;
        // The timer needs no slot, as its event alone ends the wait. A check lasting one second
        // therefore takes at least about four slices.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return status;
}

// The prefix selects the slots by name: "verifyUser" leads to verifyUserMessage and
// verifyUserDone. The compiler does not check this, so a slot and its prefix must be renamed
// together.
void ConnectionChecker::runStep(OperationType type, const QStringList &args, const char *prefix)
{
    Task *task = Task::create(type, QString());
    task->setTagged(true);
    task->addArgs(args);
    // Connected before the task is handed over, so that no message or end of the step can be
    // missed.
    connectOperationSlots(task, this, prefix);
    // Failures are expected answers here and reach the caller through the status, not through a
    // dialog.
    task->setSuppressErrorDialog(true);
    context->runOperation(task);
}

void ConnectionChecker::startUserStep()
{
    runStep(OpTypes_h::OT_Users, {context->configuration().user()}, "verifyUser");
}

void ConnectionChecker::startPasswordStep()
{
    QStringList args{QStringLiteral("-m")};
    const QString address = context->clientAddress();
    if (!address.isEmpty()) args << QStringLiteral("-h") << address;
    runStep(OpTypes_h::OT_Protects, args, "verifyPassword");
}

void ConnectionChecker::startClientStep()
{
    runStep(OpTypes_h::OT_Client, {QStringLiteral("-o")}, "verifyClient");
}

void ConnectionChecker::endAfter(const Op::Operation &op)
{
    // Called from a step's Done slot while the operation is still ending. Waiting for its finished
    // signal means that a listener of done can start a new check only after this operation is
    // over.
    connect(&op, &Operation::finished, this, &ConnectionChecker::finish);
}

bool ConnectionChecker::isLinkFailure(const Op::Message &msg)
{
    return msg.generic() == linkFailureGeneric;
}

void ConnectionChecker::finish()
{
    // Cleared first, so a listener of done may start the next check.
    running = false;
    emit done(status);
}

void ConnectionChecker::classify(const Op::Operation &op, const Op::Message &msg)
{
    // A link that broke is no verdict on the server: the scheduler tries the
    // step again on a new link, and the step's own outcome at its end says
    // whether the check failed.
    if (msg.isFailure() && !isLinkFailure(msg))
    {
        if (msg.isId(MsgServer::UnicodeServerPermitsOnlyUnicode))
        {
            // Returning here skips the emit below. A match in the table still passes its message
            // on, which is why this identifier is handled apart.
            status = OpTypes_h::CCS_UnicodeServerNeedsCharset;
            return;
        }
        static const Rule rules[] = {
            {MsgFramework::OnlyLaterServersSupported, OpTypes_h::CCS_ServerTooOld},
            {MsgServer::ClientTooOldUseServer, OpTypes_h::CCS_ClientTooOld},
            {MsgServer::UserNameIllegal, OpTypes_h::CCS_NoSuchUser},
            {MsgServer::ClientNameIllegal, OpTypes_h::CCS_NoSuchClient},
            {MsgDm::ClientClientCanOnlyUsed, OpTypes_h::CCS_ClientLockedHost},
            {MsgFramework::ClientClientHasNoRoot, OpTypes_h::CCS_ClientNoValidRoot},
            {MsgDm::HasBeenUnloadedMustReloaded, OpTypes_h::CCS_ClientIsUnloaded},
            {MsgDm::ClientCannotUsedUnloadedStream, OpTypes_h::CCS_ClientStreamIsUnloaded},
            {MsgServer::MultiFactorAuthenticationRequiredRun, OpTypes_h::CCS_MFALogin},
        };
        // The fallback for a failure that no row names; the first matching row replaces it.
        status = OpTypes_h::CCS_GeneralError;
        for (const Rule &rule : rules)
        {
            if (msg.isId(rule.id))
            {
                status = rule.status;
                break;
            }
        }
    }
    emit message(op, msg);
}

void ConnectionChecker::verifyPortMessage(const Op::Operation &op, const Op::Message &msg)
{
    if (!msg.isError()) return;
    classify(op, msg);
}

void ConnectionChecker::verifyPortDone(const Op::Operation &op)
{
    // Catches a step that failed without a classified message, such as a link that stayed broken.
    // A more precise verdict set by a message is kept.
    if (status == OpTypes_h::CCS_Ok && !op.succeeded()) status = OpTypes_h::CCS_GeneralError;
    if (status == OpTypes_h::CCS_Ok && request != OpTypes_h::CCR_CheckPort)
    {
        const TagDict info = context->serverInfo();
        const bool userMissing = info.value(QStringLiteral("userName")) == unknownName;
        if (context->isLdapAuth())
        {
            if (request != OpTypes_h::CCR_CheckUser)
            {
                // Taken even when "info" did not know the user: the password step can still answer
                // with CCS_LdapLogin.
                startPasswordStep();
                return;
            }
            // "users" is no use under directory authentication, so the user
            // check rests on what "info" said.
            if (userMissing) status = OpTypes_h::CCS_NoSuchUser;
        }
        else if (userMissing && info.contains(QStringLiteral("authServer")))
        {
            // With an authServer entry, the unknown name in "info" is not taken as final, and
            // "users" is asked before the user is declared missing.
            startUserStep();
            return;
        }
        else if (userMissing)
        {
            status = OpTypes_h::CCS_NoSuchUser;
        }
        else if (request != OpTypes_h::CCR_CheckUser)
        {
            startPasswordStep();
            return;
        }
    }
    endAfter(op);
}

void ConnectionChecker::verifyUserMessage(const Op::Operation &op, const Op::Message &msg)
{
    if (msg.isId(MsgDm::NoNoSuchUser))
    {
        // Set here whether or not the server sends this as a failure, since classify looks at
        // failures only.
        status = OpTypes_h::CCS_NoSuchUser;
        return;
    }
    classify(op, msg);
}

void ConnectionChecker::verifyUserDone(const Op::Operation &op)
{
    if (status == OpTypes_h::CCS_Ok && !op.succeeded()) status = OpTypes_h::CCS_GeneralError;
    if (status == OpTypes_h::CCS_Ok && request != OpTypes_h::CCR_CheckUser)
    {
        startPasswordStep();
        return;
    }
    endAfter(op);
}

void ConnectionChecker::verifyPasswordMessage(const Op::Operation &op, const Op::Message &msg)
{
    // Reset for each message, so a failure is excused only if the last message of the step was one
    // of the two accepted below.
    ignoreFailure = false;
    static const Rule rules[] = {
        {MsgServer::QuarnelPasswordZVPASSWDInvalidUnset, OpTypes_h::CCS_InvalidPassword},
        {MsgServer::PasswordInvalid, OpTypes_h::CCS_InvalidPassword},
        {MsgServer::PasswordNotAllowedServerSecurity, OpTypes_h::CCS_InvalidPassword},
        {MsgServer::SessionHasExpiredPleaseLogin, OpTypes_h::CCS_InvalidPassword},
        {MsgServer::MultiFactorAuthenticationRequiredRun, OpTypes_h::CCS_MFALogin},
        {MsgServer::SecurityLevelServerRequiresPassword, OpTypes_h::CCS_WeakPassword},
        {MsgServer::PasswordMustSetBeforeAccess, OpTypes_h::CCS_NeedPassword},
    };
    for (const Rule &rule : rules)
    {
        if (msg.isId(rule.id))
        {
            // Login problems end here with their own status and are not passed on through the
            // message signal.
            status = rule.status;
            return;
        }
    }
    if (msg.isId(MsgDm::UserDoesntExist) && context->isLdapAuth())
    {
        status = OpTypes_h::CCS_LdapLogin;
        return;
    }
    if ((msg.isId(MsgDm::ProtectionsTableEmpty) || msg.isId(MsgDm::DontHavePermissionOperation)) &&
        op.type() == OpTypes_h::OT_Protects)
    {
        // Proves the login as well as a protections table would.
        ignoreFailure = true;
        return;
    }
    classify(op, msg);
}

void ConnectionChecker::verifyPasswordDone(const Op::Operation &op)
{
    // If "protects" fails because the protections table is empty, ignoreFailure is true, the
    // status stays CCS_Ok and a full check goes on to the client.
    if (status == OpTypes_h::CCS_Ok && !op.succeeded() &&
        !(op.type() == OpTypes_h::OT_Protects && ignoreFailure))
        status = OpTypes_h::CCS_GeneralError;
    if (status == OpTypes_h::CCS_Ok && request != OpTypes_h::CCR_CheckPassword)
    {
        if (context->serverInfo().value(QStringLiteral("clientName")) == unknownName)
        {
            status = OpTypes_h::CCS_NoSuchClient;
        }
        else
        {
            startClientStep();
            return;
        }
    }
    else if (hosted && privilegedUser)
    {
        // Reached when the password step gave a bad verdict or was the last one requested. The
        // signal comes before done, which endAfter holds back until the operation has finished.
        emit needsCloudIntroFlow();
    }
    endAfter(op);
}

void ConnectionChecker::verifyClientMessage(const Op::Operation &op, const Op::Message &msg)
{
    classify(op, msg);
}

void ConnectionChecker::verifyClientTaggedData(const Op::Operation &op, const Op::TagDict &data)
{
    Q_UNUSED(op);
    // Kept after the check ends, for clientTaggedData; a further dictionary would replace this
    // one.
    clientData = data;
}

void ConnectionChecker::verifyClientDone(const Op::Operation &op)
{
    if (status == OpTypes_h::CCS_Ok && !op.succeeded()) status = OpTypes_h::CCS_GeneralError;
    endAfter(op);
}

// Qt must know these value types before a queued connection can carry them, so this has to run
// before such a connection is used.
void registerClientCheckTypes()
{
    DebugLog::Category::get("Op.RootUtil");
    DebugLog::Category::get("Op.ClientRootSniffer");
    qRegisterMetaType<Op::ClientChangeEvent>("Op::ClientChangeEvent");
    qRegisterMetaType<Op::CheckConnectionRequest>("Op::OpTypes_h::CheckConnectionRequest");
    qRegisterMetaType<Op::CheckConnectionStatus>("Op::OpTypes_h::CheckConnectionStatus");
}

} // namespace Op

#include "moc_connectionchecker.cpp"
