// The personal-server connection; see helperconnection.h. Each step reads
// top to bottom: name the step, read its options when it prepares, make
// the helpers on first use, run it, and close the helpers when the step
// fails or the sequence is over.

#include "op/helperconnection.h"

#include "client/clientapi.h"
#include "client/clientuser.h"
#include "client/serverhelperapi.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"

namespace Op
{

HelperConnection::HelperConnection(QObject *parent) : Connection(parent) {}

// Deletes the helpers directly instead of through closeLink, so destruction emits no
// helperDisconnected. Pointers that are still null need no check.
HelperConnection::~HelperConnection()
{
    delete record;
    delete localHelper;
    delete remoteHelper;
}

// "-xClone Remote" gives "Clone Remote", and a bare "-x" is passed over. The first match decides
// even when only blanks follow it; the result is then empty and run refuses the operation.
QString HelperConnection::cloneStepName(const QStringList &arguments)
{
    for (const QString &argument : arguments)
    {
        if (argument.size() >= 3 && argument.startsWith(QLatin1String("-x")))
            return argument.mid(2).trimmed();
    }
    return QString();
}

// Each option is a two-character flag with its value attached, as in "-m5", and the last of
// several equal flags wins. Only depthGiven is reset here. The texts keep their values until given
// again, which lets later steps of the sequence use them, but also means depthValue counts only
// while depthGiven is true.
void HelperConnection::parseCloneOptions(const QStringList &arguments)
{
    depthGiven = false;
    struct Option
    {
        const char *flag;
        QString HelperConnection::*text;
    };
    static const Option options[] = {
        {"-f", &HelperConnection::helperFilePath},    {"-r", &HelperConnection::remoteServerName},
        {"-g", &HelperConnection::remoteServerPort},  {"-d", &HelperConnection::helperDirectory},
        {"-z", &HelperConnection::serverProgramPath}, {"-m", &HelperConnection::depthValue}};
    for (const QString &argument : arguments)
    {
        if (argument.size() < 3) continue;
        for (const Option &option : options)
        {
            if (!argument.startsWith(QLatin1String(option.flag))) continue;
            this->*option.text = argument.mid(2).trimmed();
            if (option.text == &HelperConnection::depthValue) depthGiven = true;
            break;
        }
    }
}

// "20" gives 20; "0", "21" and "abc" all give 0, the same as no depth option.
int HelperConnection::fetchDepth() const
{
    if (!depthGiven) return 0;
    bool ok = false;
    const int depth = depthValue.toInt(&ok);
    return ok && depth >= 1 && depth <= 20 ? depth : 0;
}

void HelperConnection::setSettings(const ConnectionSettings &settings)
{
    connectionSettings.assign(settings);
}

QByteArray HelperConnection::specificText(const QString &text) const
{
    // Depot paths and remote names travel as UTF-8 to a unicode server.
    return connectionSettings.serverProtocol().isUnicode() ? text.toUtf8() : toServer(text);
}

void HelperConnection::setStepError(Error *e, const ErrorId &id, const QStringList &texts) const
{
    e->Set(id);
    for (const QString &text : texts)
        *e << toServer(text).constData();
}

// Both helpers are made together, so the other methods test localHelper alone to know whether the
// pair exists. The signal waits until both constructors have left the error clear.
void HelperConnection::createHelpers(Error *e)
{
    localHelper = new ServerHelperApi(e);
    remoteHelper = new ServerHelperApi(e);
    if (e->Test()) return;
    emit helperConnected();
    const QString user = connectionSettings.configuration().user();
    if (!user.isEmpty()) localHelper->SetUser(toServer(user).constData());
}

// Later steps find the helpers already there and continue with the state that earlier steps gave
// them.
bool HelperConnection::openLink(const QString &, const QString &, Error *e)
{
    if (!localHelper) createHelpers(e);
    return !e->Test();
}

// A repeated call does nothing, so the signal goes out once for each pair. The pointers are
// cleared before it, so a directly connected slot sees the link as gone.
void HelperConnection::closeLink()
{
    if (!localHelper) return;
    delete localHelper;
    delete remoteHelper;
    localHelper = nullptr;
    remoteHelper = nullptr;
    emit helperDisconnected();
}

// Leaves the helpers open between steps; run closes them itself after a failure or the last step.
bool HelperConnection::finishCommand(bool, Error *)
{
    return true;
}

// Does nothing, so a step that is running continues to its own end.
void HelperConnection::cancel(bool) {}

// Expects both helpers to exist and the options to be parsed. The local side is set up and checked
// first, so a bad directory or an existing personal server ends the step before the remote port is
// set.
void HelperConnection::prepareClone(Error *e)
{
    localHelper->SetServerProgram(toServer(serverProgramPath).constData());
    const ServerProtocol protocol = connectionSettings.serverProtocol();
    const int charset = connectionSettings.charsetIfUnicode();
    // A unicode server with a known charset sets the translation on both helpers, and one whose
    // charset is -1 leaves both as they are. For a server that is not unicode, only the remote
    // helper is set.
    if (protocol.isUnicode() && charset != -1)
    {
        localHelper->SetTrans(0, charset, charset, 0);
        remoteHelper->SetTrans(0, charset, charset, 0);
    }
    else if (!protocol.isUnicode())
        remoteHelper->SetTrans(0, 0, 0, 0);
    localHelper->SetDirectory(toServer(helperDirectory).constData(), e);
    if (e->Test()) return;
    if (localHelper->Exists(ui, e))
    {
        setStepError(e, MsgFramework::PersonalServerAlreadyExists);
        return;
    }
    remoteHelper->SetPort(toServer(remoteServerPort).constData(), e);
    if (!e->Test()) localHelper->DiscoverRemote(remoteHelper, ui, e);
}

// Takes only a depot path that begins with "//", the form that cloneRemote refuses. Both report
// failure through the error alone, which run tests afterwards.
void HelperConnection::cloneFilepath(Error *e)
{
    if (!helperFilePath.startsWith(QLatin1String("//")))
    {
        setStepError(e, MsgFramework::DepotMappingRequiresTwoForward, {helperFilePath});
        return;
    }
    if (!localHelper->PrepareCloneFilepath(remoteHelper, specificText(helperFilePath).constData(),
                                           ui, e))
        setStepError(e, MsgFramework::PersonalServerInitializationStepFailed);
}

void HelperConnection::cloneRemote(Error *e)
{
    if (remoteServerName.startsWith(QLatin1String("//")))
    {
        setStepError(e, MsgFramework::IllegalRemoteSpecName, {remoteServerName});
        return;
    }
    if (!localHelper->PrepareCloneRemote(remoteHelper, specificText(remoteServerName).constData(),
                                         ui, e))
        setStepError(e, MsgFramework::PersonalServerInitializationStepFailed);
}

// Connects to the new personal server just long enough to read its connection values, then passes
// them to the caller as one record. The record is kept and reused, so it is cleared first.
void HelperConnection::finalizePersonalServer(Error *e)
{
    if (!record) record = new StrBufDict;
    record->ClearVars();
    localHelper->SetProtocolVar("tag");
    ClientApi *api = localHelper->ConnectLocal(e);
    if (e->Test())
    {
        if (api)
        {
            // Closing uses an error of its own, so that the connection failure in e reaches the
            // caller unchanged.
            Error ignored;
            api->Final(&ignored);
        }
        delete api;
        return;
    }
    // The values are copied while the connection is still open, because api is closed and deleted
    // before the record is handed out.
    record->SetVar("client", localHelper->GetClientName());
    record->SetVar("port", api->GetPort());
    record->SetVar("cwd", api->GetCwd());
    record->SetVar("charset", api->GetCharset());
    record->SetVar("user", localHelper->GetUser());
    api->Final(e);
    delete api;
    // The caller receives the record only after a clean close, and the step may also run without a
    // caller.
    if (e->Test())
        setStepError(e, MsgFramework::CouldNotFinalizePersonalServer);
    else if (ui)
        ui->OutputStat(record);
}

// Returns false with the error set when a step fails. The helpers survive a successful step,
// except the last, so the steps of one sequence must run on the same object and in order.
bool HelperConnection::run(const QString &command, const QStringList &arguments,
                           const CommandGroupRef &, bool, int, int, int, ClientUser *caller,
                           const QString &prog, bool, Error *e)
{
    ui = caller;
    const QString step = cloneStepName(arguments);
    if (step.isEmpty())
    {
        setStepError(e, MsgFramework::NoCloneSequenceEntry);
        return false;
    }
    const bool prepare = step.contains(QLatin1String("Clone Filepath")) ||
                         step.contains(QLatin1String("Clone Remote"));
    // Only a preparing step reads options. "Clone From Remote" fetches with the depth that was
    // parsed here, not with one among its own arguments.
    if (prepare) parseCloneOptions(arguments);
    if (!openLink(prog, command, e)) return false;
    // A subclass may stand in for the helpers; without them no step can run.
    if (!localHelper) return finishCommand(false, e);

    if (prepare) prepareClone(e);
    if (!e->Test())
    {
        if (step == QLatin1String("Clone Filepath"))
            cloneFilepath(e);
        else if (step == QLatin1String("Clone Remote"))
            cloneRemote(e);
        else if (step == QLatin1String("Init Local Server"))
        {
            // A non-zero result counts as failure here, the reverse of FetchRemote and the two
            // prepare calls, where zero does.
            if (localHelper->InitLocalServer(ui, e))
                setStepError(e, MsgFramework::PersonalServerCouldNotWritten);
        }
        else if (step == QLatin1String("Clone From Remote"))
        {
            if (localHelper->FetchRemote(fetchDepth(), 0, nullptr, ui, e))
                finalizePersonalServer(e);
            else
                setStepError(e, MsgFramework::CouldNotFetchRemote);
        }
    }
    // Catches errors from the preparation and from the step alike. Closing here makes the next
    // operation start with new helpers.
    if (e->Test())
    {
        closeLink();
        return false;
    }
    if (step == QLatin1String("Clone From Remote"))
    {
        closeLink();
        return true;
    }
    return finishCommand(false, e);
}

} // namespace Op

#include "moc_helperconnection.cpp"
