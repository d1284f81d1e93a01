// One pooled link to the server; see connection.h. Runs on the pool thread
// of the task that holds the connection, except cancel (any thread) and
// setSettings/closeLink from the pool (owner's thread).

#include "op/connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include "client/clientapi.h"
#include "client/clientsettings.h"
#include "coreutil/appidentity.h"
#include "coreutil/debuglog.h"
#include "op/commandgroupref.h"
#include "op/optypes.h"
#include "op/registration_p.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"

namespace Op
{

namespace
{

DebugLog::Category *connectionLog()
{
    static DebugLog::Category *const category = DebugLog::Category::get("Op.Connection");
    return category;
}

// Serialises ClientApi::Init of every connection of the process; made on
// first use (a function-local static is initialised exactly once, also
// when two pool threads get here together).
QMutex &initLock()
{
    static QMutex lock;
    return lock;
}

// The limits go out as decimal text; -1 (no limit) is sent as "0".
void setLimit(ClientApi *client, const char *name, int limit)
{
    char buffer[24];
    // Itoa64 ends the digits with a NUL just before the end it is given.
    const char *text = StrPtr::Itoa64(limit == -1 ? 0 : limit, buffer + sizeof buffer);
    client->SetVar(name, StrRef(text));
}

} // namespace

Connection::Connection(QObject *parent) : QObject(parent) {}

Connection::~Connection()
{
    if (connectionLog()->isEnabled(4))
        DebugLog::write(4, "Op.Connection", QStringLiteral("Destruct OpConnection"));
    Connection::closeLink();
}

void Connection::setSettings(const ConnectionSettings &settings)
{
    setUnicode(settings.serverProtocol().isUnicode());
    const QString previousDirectory = connectionSettings.workingDirectory();
    if (connectionSettings.assign(settings))
    {
        closeLink();
        directoryPending = false;
    }
    else if (client && settings.workingDirectory() != previousDirectory)
    {
        // The link keeps the directory it was made with otherwise; a new
        // client root must reach it before its next command.
        directoryPending = true;
    }
}

QString Connection::linkDirectory() const
{
    const Configuration config = connectionSettings.configuration();
    if (config.isLocalServer()) return QDir::toNativeSeparators(config.directory());
    if (!connectionSettings.workingDirectory().isEmpty())
        return connectionSettings.workingDirectory();
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->inherits("QApplication")) return QDir::toNativeSeparators(QDir::homePath());
    return QDir::toNativeSeparators(QDir::currentPath());
}

void Connection::applyWorkingDirectory()
{
    const QString directory = linkDirectory();
    if (!directory.isEmpty()) client->SetCwd(toServer(directory).constData());
    // The client root, when known, bounds the files the server names; an
    // empty one leaves the client library to its own settings.
    if (workspaceWritable())
        client->SetClientPath(toServer(connectionSettings.workingDirectory()).constData());
}

namespace
{
std::atomic<bool> workspaceFilesWritable{true};
} // namespace

void Connection::setWorkspaceWritable(bool on)
{
    workspaceFilesWritable = on;
    // Roots from the client environment (ZVCLIENTPATH, ZVINITROOT) would
    // still let the server name files there: the library is told too.
    ClientSettings::SetServerNamedWrites(on);
}

bool Connection::workspaceWritable()
{
    return workspaceFilesWritable;
}

void Connection::initClient(Error *e)
{
    client = new ClientApi;
    const Configuration config = connectionSettings.configuration();
    if (config.isLocalServer())
    {
        if (!config.port().isEmpty())
            client->SetPort(LocalCodePage::fromUnicode(config.port()).constData());
    }
    else if (!config.port().isEmpty())
    {
        client->SetPort(config.port().toUtf8().constData());
    }
    applyWorkingDirectory();
    directoryPending = false;

    const ServerProtocol protocol = connectionSettings.serverProtocol();
    if (protocol.isUnicode() && connectionSettings.charsetId() != -1)
        client->SetTrans(1, connectionSettings.charsetId(), 1, 0);
    else
        client->SetTrans(0, 0, 0, 0);
    client->SetProtocol("specstring", "yes");
    client->SetProtocol("expandAndmaps");

    // The stop flag watches the connect and the handshake as well.
    client->SetKeepAlive(&stopFlag);
    {
        QMutexLocker locker(&initLock());
        client->Init(e);
    }
    if (e->Test())
    {
        delete client;
        client = nullptr;
        return;
    }
    emit connected();
    if (!config.user().isEmpty()) client->SetUser(toServer(config.user()).constData());
}

bool Connection::checkDropped(Error *e)
{
    if (!client || !client->Dropped()) return false;
    client->Final(e);
    // A break-off through the keep-alive is reported by finishCommand as a
    // cancellation (or not at all), never as a network failure.
    const ErrorId *first = e->GetId(0);
    if (first && first->Matches(MsgRpc::TCPReceiveInterruptedClient)) e->Clear();
    delete client;
    client = nullptr;
    emit disconnected();
    return e->Test();
}

bool Connection::openLink(const QString &prog, const QString &command, Error *e)
{
    // Armed for this command before its link is made: a stop from now on
    // breaks off the connect and the handshake too, and one that came
    // before is not undone.
    stopFlag.reset();
    quietCancelAllowed = command == QLatin1String("sync");
    cancelRequested = false;
    if (workStopped)
    {
        e->Set(MsgFramework::OperationCancelledUser);
        return false;
    }
    if (checkDropped(e)) return false;
    // A link the server closed while it was idle carries no command: a new
    // one is made for this command, and nothing failed.
    if (client && client->PeerClosed())
    {
        if (connectionLog()->isEnabled(1))
            DebugLog::write(1, "Op.Connection",
                            QStringLiteral("link closed by the server while idle; reconnecting"));
        closeLink();
    }
    if (!client)
    {
        initClient(e);
        if (!client) return false;
    }
    else if (directoryPending)
    {
        applyWorkingDirectory();
        directoryPending = false;
    }

    const Configuration config = connectionSettings.configuration();
    if (!config.client().isEmpty())
        client->SetClient(toServer(config.client()).constData());
    else if (operationTypeFromName(command) == OpTypes_h::OT_Populate)
        client->SetClient(&client->GetHost());
    else
        client->SetClient(toServer(Configuration::unsetClientName()).constData());

    const QString identity =
        prog.isEmpty() ? programIdentity() : prog + QLatin1Char('/') + buildIdentity();
    client->SetVar("prog", toServer(identity).constData());

    client->SetKeepAlive(&stopFlag);
    return true;
}

bool Connection::run(const QString &command, const QStringList &arguments,
                     const CommandGroupRef &commandGroup, bool tagged, int maxLockTime,
                     int maxResults, int maxScanRows, ClientUser *ui, const QString &prog,
                     bool keepKnownProtocol, Error *e)
{
    if (!openLink(prog, command, e)) return false;

    if (!commandGroup.isNull())
        client->SetVar("commandGroup", toServer(commandGroup.identifier()).constData());
    // A second "prog", the program alone: the first (openLink) names the
    // program with its build.
    client->SetVar("prog", toServer(prog).constData());
    if (tagged) client->SetVar("tag", "yes");
    if (command == QLatin1String("info")) client->SetVar("configurables", "yes");
    setLimit(client, "maxLockTime", maxLockTime);
    setLimit(client, "maxResults", maxResults);
    setLimit(client, "maxScanRows", maxScanRows);
    client->SetVar("enableStreams", "yes");
    client->SetVar("enableGraph", "yes");

    // The file name after print's "-o" names a local file the client
    // library opens as UTF-8, whatever the server's mode.
    const bool isPrint = command == QLatin1String("print");
    bool nextIsOutputFile = false;
    for (const QString &argument : arguments)
    {
        const QByteArray bytes = nextIsOutputFile ? argument.toUtf8() : toServer(argument);
        client->StoreVar(StrRef(), StrRef(bytes.constData(), static_cast<unsigned>(bytes.size())));
        nextIsOutputFile = isPrint && argument == QLatin1String("-o");
    }

    client->Run(command.toLatin1().constData(), ui);
    return finishCommand(keepKnownProtocol, e);
}

bool Connection::finishCommand(bool keepKnownProtocol, Error *e)
{
    ServerProtocol held = connectionSettings.serverProtocol();
    const bool wasUnicode = held.isUnicode();
    if (client && (!keepKnownProtocol || held.level() == 0))
    {
        const auto number = [this](const char *name)
        {
            const StrPtr *value = client->GetProtocol(name);
            return value ? QByteArray(value->Text(), value->Length()).toInt() : 0;
        };
        ServerProtocol learnt;
        learnt.clear();
        learnt.setLevel(number("server2"));
        learnt.setSecurity(number("security"));
        learnt.setUnicode(number("unicode") != 0);
        if (held.level() == 0)
            learnt.setCaseSensitive(client->GetProtocol("nocase") == nullptr);
        else
            learnt.setCaseSensitive(held.caseSensitive());
        if (learnt.level() != 0)
        {
            held = learnt;
            connectionSettings.setServerProtocol(held);
        }
    }

    if (checkDropped(e)) return false;

    if (held.isUnicode() != wasUnicode)
    {
        emit unicodeEnabled(held.isUnicode());
        closeLink();
    }

    if (!held.isUnknown() && held.isTooOld())
    {
        e->Set(MsgFramework::OnlyLaterServersSupported)
            << toServer(held.versionName(ServerProtocol::minimumLevel)).constData()
            << toServer(applicationName()).constData();
        return false;
    }

    if (cancelRequested && stopFlag.stopSeen())
    {
        e->Set(MsgFramework::OperationCancelledUser);
        return false;
    }
    return true;
}

void Connection::cancel(bool byUser)
{
    if (!byUser && !quietCancelAllowed)
    {
        // Only sync may end early without an error; anything else that is
        // cut off must not look complete (a printed file would be short).
        if (connectionLog()->isEnabled(1))
            DebugLog::write(1, "Op.Connection",
                            QStringLiteral("quiet cancel of a command other than sync "
                                           "reported as a cancellation"));
        byUser = true;
    }
    // The request first, so that finishCommand never sees the stop without it.
    if (byUser) cancelRequested = true;
    stopFlag.stop();
}

bool Connection::cancelIfUnanswered()
{
    // The request first, as in cancel: a command that has its answer goes
    // on, and the request alone changes nothing for it.
    workStopped = true;
    cancelRequested = true;
    return stopFlag.stopUnanswered(stopSilenceMs);
}

void Connection::closeLink()
{
    if (!client) return;
    Error scratch;
    client->Final(&scratch);
    delete client;
    client = nullptr;
    directoryPending = false;
    emit disconnected();
}

void registerConnectionTypes()
{
    connectionLog();
    qRegisterMetaType<Op::Connection *>("Op::Connection*");
}

} // namespace Op

#include "moc_connection.cpp"
