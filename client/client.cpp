// Client: the command cycle over one connection (see client.h).

#include "client/client.h"

#include <cstring>

#include "client/clientfile.h"
#include "client/clientfunctions.h"
#include "client/clientreconcile.h"
#include "client/clientscript.h"
#include "client/clientuser.h"
#include "client/clientusernull.h"
#include "net/nettransport.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/clientcharset.h"
#include "support/environment.h"
#include "support/ignore.h"
#include "support/msgcatalog.h"
#include "support/strarray.h"
#include "support/strbuftree.h"
#include "support/transdict.h"
#include "support/tunables.h"

namespace
{

// Server-key and certificate failures that discovery leaves to the next
// command, which reports them to its own user.
bool IsServerKeyError(const Error &e)
{
    return e.CheckId(MsgRpc::AuthenticityHostCantEstablishedMay) ||
           e.CheckId(MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED) ||
           e.CheckId(MsgRpc::CertificateFailedValidation) ||
           e.CheckId(MsgRpc::CertificateChainFailedValidation);
}

// The file a print writes to on its own "-o" option: the one local file the
// server may then name.
void OwnFileOf(const char *command, const std::vector<std::string> &args, StrBuf &out)
{
    out.Clear();
    if (std::strcmp(command, "print") != 0) return;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-o")
        {
            out.Set(args[i + 1].data(), static_cast<unsigned>(args[i + 1].size()));
            return;
        }
}

} // namespace

Client::Client(Environment *env) : Rpc(&rpcService), settings(nullptr, this)
{
    rpcService.AddFunctions(ClientFunctionTable);
    rpcService.SetProtocol("cmpfile", "");
    rpcService.SetProtocol("client", "96");

    converterPool = std::make_unique<CharSetCvtPool>();
    args = std::make_unique<StrArray>();
    ignore = std::make_unique<Ignore>();
    if (!env)
    {
        ownedEnviro = std::make_unique<Environment>();
        env = ownedEnviro.get();
    }
    enviro = env;
    settings.SetEnvironment(enviro);
    varDict = this;
    pathDict = this;
    script.reset(ClientScript::Create(this, enviro));
    if (ownedEnviro) enviro->LoadConfigFiles(GetCwd());
}

Client::~Client()
{
    DropTranslation();
    // The transport goes before the service and the registry it uses.
    Disconnect();
}

void Client::Init(Error *e)
{
    finalFlag = 0;
    errors = 0;
    firstCommandDone = 0;
    serverKeyChecked = 0;
    fatalReported = 0;
    // Commands left unfinished on an earlier connection are gone with it.
    inFlight = 0;
    oldest = 0;
    nextFree = 0;

    if (charsetUndecided && GetCharset().Length()) SetTransByName(GetCharset().Text(), e);

    // Announced once per connection however often Init runs.
    if (Tunables::Get(T_NET_DELTA_TRANSFER_MINSIZE))
        rpcService.ReplaceProtocol("chunking", StrRef(""));

    if (!e->Test()) rpcService.SetEndpoint(GetPort().Text(), e);
    if (!e->Test()) Connect(e);
    if (e->Test())
    {
        e->Set(MsgClient::ConnectServerFailedCheckZVPORT);
        return;
    }

    initialised = 1;
    Handshake(e);
    if (e->Test())
    {
        // Nothing more goes over a connection whose handshake failed: no
        // later send may handshake again and skip the key check.
        finalFlag = 1;
        initialised = 0;
        Disconnect();
        return;
    }

    if (!charsetUndecided && !(extensionsEnabled && script->HasExtensionList())) return;

    {
        ClientUserNULL discoverer(e);
        SetVar("prog", GetProg());
        const int keptPipelining = pipelining;
        const char keptExtensions = extensionsEnabled;
        pipelining = 0;
        extensionsEnabled = 0;
        RunTag("discover", &discoverer);
        WaitTag();
        pipelining = keptPipelining;
        extensionsEnabled = keptExtensions;
    }

    if (e->CheckId(MsgServer::UnknownCommandTryZvHelp))
    {
        // A server that has no discovery: the charset is still chosen
        // from what its protocol message said.
        e->Clear();
        errors = 0;
    }
    if (IsServerKeyError(*e))
    {
        // The next command checks the key again and reports it.
        e->Clear();
        errors = 0;
    }
    else if (!e->Test())
    {
        if (extensionsEnabled && serverExtensions) script->LoadScripts(true, e);
        // What is cleared below is only what storing the choice may leave;
        // an extension that failed to load fails Init.
        if (charsetUndecided && !e->Test())
        {
            const char *choice = unicode ? "auto" : "none";
            settings.SetCharset(StrRef(choice));
            const StrPtr &variable = settings.GetCharsetVariable();
            if (variable.Length()) enviro->Set(variable.Text(), choice, e);
            e->Clear();
            errors = 0;
            SetTransByName(choice, e);
        }
    }

    if (e->Test())
    {
        finalFlag = 1;
        initialised = 0;
        Invoke("release2");
        Disconnect();
    }
}

void Client::ProgrammingError(ClientUser *ui, const char *what)
{
    Error misuse;
    misuse.Set(MsgClient::ProgrammingError) << what;
    if (ui) ui->HandleError(&misuse);
    ++errors;
}

bool Client::RunExtensionHook(const char *hook, const char *command, ClientUser *ui, bool post)
{
    Error e;
    const auto result = script->RunHook(hook, command, ui, post, &e);
    const int status = result.second;
    if (status == ClientScript::HookFailed || e.Test())
    {
        CountError(true);
        ui->Message(&e);
        return false;
    }
    return status != ClientScript::HookReplaced;
}

void Client::RunTag(const char *command, ClientUser *ui)
{
    if (finalFlag || !initialised)
    {
        ProgrammingError(ui, finalFlag ? "RunTag() after Final()" : "RunTag() before Init()");
        return;
    }
    if (!command) command = "";

    if (!firstCommandDone)
    {
        firstCommandDone = 1;
        if (!GetInitRoot().Length()) SetProtocolVar("host", GetHost());
        SetProtocolVar("port", GetPort());
    }

    ring[nextFree] = ui;
    ringCommands[nextFree].Set(command);
    // What the caller stored since the client last returned is this
    // command's; what the client itself stores while it answers the server
    // must not pass for a later command's arguments.
    OwnFileOf(command, commandArgs, ownFiles[nextFree]);
    commandArgs.clear();
    ui->SetClient(this);
    ui->SetEnviro(enviro);
    if (outputCharset) ui->SetOutputCharset(outputCharset);

    if (std::strcmp(command, "trust") == 0)
    {
        Error e;
        LoopBack(&e);
        RunTrust(&e);
        if (e.Test())
        {
            // A failure of the local command counts as a server's error
            // message does, so the command does not end as a success.
            if (e.GetSeverity() > E_WARN) ++errors;
            ui->Message(&e);
        }
        return;
    }

    // Until the key has been accepted on this connection nothing is sent.
    if (!serverKeyChecked)
    {
        Error e;
        const bool accepted = CheckServerKey(GetTrustFile(), &e);
        if (!accepted || e.Test())
        {
            e << "zv trust";
            ui->Message(&e);
            ++errors;
            ClearVars();
            return;
        }
        serverKeyChecked = 1;
    }

    SetVar("prog", GetProg());
    StrBuf function("user-");
    function << (*command ? command : "help");
    SendIdentity();

    if (extensionsEnabled && !RunExtensionHook("preCommand", command, ui, false))
    {
        // The command is not sent, so neither is what was built for it.
        ClearVars();
        return;
    }

    Invoke(function.Text());
    ++inFlight;
    nextFree = (nextFree + 1) % ringSize;
    if (inFlight == ringSize) WaitTag(ring[oldest]);

    if (!pipelining) WaitTag(nullptr);

    if (extensionsEnabled) RunExtensionHook("postCommand", command, ui, true);
    commandArgs.clear();
}

void Client::WaitTag(ClientUser *ui)
{
    if (finalFlag)
    {
        ProgrammingError(ui, "WaitTag() after Final()");
        return;
    }
    while (inFlight > 0)
    {
        // The answer being read is the oldest command's, held to its bound.
        ClientUser *answering = ring[oldest];
        BoundAnswer(answering->GetAnswerMessageBound(), answering->GetAnswerByteBound(),
                    ringCommands[oldest]);
        DispatchLoop(DISPATCH_UNTIL_RELEASED, rpcService.GetRegistry());
        BoundAnswer(-1, -1, StrRef());
        // A file the command left open was never committed: it goes now,
        // before the user hears how the command ended, not with the Client.
        ClientDiscardUnclosedFiles(this);
        ClientDiscardReconcileState(this);
        pipelining = 1;
        ClientUser *done = ring[oldest];
        // A command whose fatal error the error handler already reported
        // is not told again that the connection went with it.
        const bool reported = fatalReported && fatalSlot == oldest;
        fatalReported = 0;
        if (Dropped() && !reported)
        {
            Error why(GetSendError().Test() ? GetSendError() : GetRecvError());
            if (!why.CheckId(MsgRpc::TCPReceiveInterruptedClient)) done->Message(&why);
        }
        done->Finished();
        ring[oldest] = nullptr;
        ownFiles[oldest].Clear();
        oldest = (oldest + 1) % ringSize;
        --inFlight;
        commandArgs.clear();
        if (done == ui) return;
    }
}

void Client::Run(const char *command, ClientUser *ui)
{
    if (finalFlag)
    {
        ProgrammingError(ui, "Run() after Final()");
        return;
    }
    RunTag(command, ui);
    WaitTag(ui);
}

int Client::Final(Error *e)
{
    finalFlag = 1;
    initialised = 0;
    Invoke("release2");
    Disconnect();
    if (!e->Test())
    {
        if (GetSendError().Test())
            *e = GetSendError();
        else if (GetRecvError().Test())
            *e = GetRecvError();
    }
    return e->Test() || errors ? 1 : 0;
}

void Client::DropAfterFatal(const Error &why)
{
    fatalReported = 1;
    fatalSlot = oldest;
    Drop(why);
}

ClientUser *Client::GetUi()
{
    return ring[oldest];
}

void Client::SetArgv(int argc, char *const *argv)
{
    args->Clear();
    // Arguments are converted where names are: only with a converter for
    // the output charset.  Without one they go out, and are kept, as given.
    const bool convert = translationOn && localToWire;
    for (int i = 0; i < argc; ++i)
    {
        StrBuf *kept = args->AppendNew();
        if (!convert || !ToWire(StrRef(argv[i]), *kept)) kept->Set(convert ? "?" : argv[i]);
    }
    for (int i = 0; i < argc; ++i)
        varDict->SetVar("", argv[i]);
}

bool Client::ToWire(const StrPtr &local, StrBuf &out)
{
    if (!localToWire) return false;
    localToWire->ResetError();
    int n = 0;
    const char *converted =
        localToWire->ConvertInPlace(local.Text(), static_cast<int>(local.Length()), &n);
    if (!converted || localToWire->LastError()) return false;
    out.Set(converted, static_cast<unsigned>(n));
    return true;
}

int Client::GetArgCount() const
{
    return args->Count();
}

const StrPtr *Client::GetArg(int i) const
{
    return i >= 0 && i < args->Count() ? args->Get(i) : nullptr;
}

void Client::DropTranslation()
{
    pathTransDict.reset();
    varTransDict.reset();
    localToWire.reset();
    dialogToLocal.reset();
    dialogFromLocal.reset();
    varDict = this;
    pathDict = this;
    translationOn = 0;
    contentCharset = 0;
    outputCharset = 0;
    if (enviro) enviro->SetCharSet(0);
}

void Client::SetTrans(int output, int content, int fnames, int dialog)
{
    charsetUndecided = 0;
    if (translationOn) DropTranslation();

    if (content == -2) content = output;
    if (fnames == -2) fnames = content;
    if (dialog == -2) dialog = output;

    if (!output && !content && !fnames && !dialog)
    {
        contentCharset = 0;
        SetClientCharSet(0);
        return;
    }

    translationOn = 1;
    enviro->SetCharSet(fnames);
    contentCharset = content;
    outputCharset = output;
    SetClientCharSet(fnames);
    if (cwdImplicit) settings.SetCwd(StrRef(""));
    enviro->LoadConfigFiles(GetCwd());

    if (output)
    {
        if (CharSetCvt *cvt = CharSetCvt::CreateConverter(CharSetApi::CS_UTF8, output))
        {
            localToWire.reset(cvt->Reversed());
            varTransDict = std::make_unique<TransDict>(this, cvt, &translationError);
            varDict = varTransDict.get();
            if (fnames == output) pathDict = varTransDict.get();
        }
    }
    if (fnames && fnames != output)
    {
        if (CharSetCvt *cvt = CharSetCvt::CreateConverter(CharSetApi::CS_UTF8, fnames))
        {
            pathTransDict = std::make_unique<TransDict>(this, cvt, &translationError);
            pathDict = pathTransDict.get();
        }
    }
    if (dialog)
    {
        dialogToLocal.reset(CharSetCvt::CreateConverter(CharSetApi::CS_UTF8, dialog));
        dialogFromLocal.reset(CharSetCvt::CreateConverter(dialog, CharSetApi::CS_UTF8));
    }
}

void Client::SetTransByName(const char *name, Error *e)
{
    // An unknown name leaves the charset undecided, so that the next Init
    // checks the setting again instead of connecting without it.
    const int charset = CharSetApi::Lookup(name, enviro);
    if (charset >= 0)
        SetTrans(charset);
    else
        e->Set(MsgClient::UnknownZVCHARSET) << name;
}

int Client::ContentCharset()
{
    if (StrPtr *charset = GetVar("charset")) return charset->Atoi();
    return contentCharset;
}

void Client::SendIdentity()
{
    // A name that cannot be converted for the path dictionary still goes
    // out through the variable dictionary.
    auto sendPath = [this](const char *name, const StrPtr &value)
    {
        translationError.Clear();
        pathDict->SetVar(name, value);
        if (translationError.Test() && pathDict != varDict) varDict->SetVar(name, value);
    };

    varDict->SetVar("client", GetClient());
    sendPath("cwd", GetCwd());
    if (GetInitRoot().Length())
        sendPath("initroot", GetInitRoot());
    else
        SetVar("host", GetHost());
    if (GetLanguage().Length()) varDict->SetVar("language", GetLanguage());
    SetVar("os", GetOs());
    SetVar("locale", GetLocale());
    varDict->SetVar("user", GetUser());
    if (translationOn)
    {
        SetVar("unicode", "");
        SetVar("charset", contentCharset);
    }
    else
    {
        const int console = CharSetApi::Discover(enviro);
        if (console > 0) SetVar("charset", console);
    }
    SetVar("utf8bom", Tunables::Get(T_FILESYS_UTF8BOM));
    SetVar("clientCase", StrPtr::caseMode);
    if (ClientUser *ui = GetUi())
        if (const int progress = ui->ProgressIndicator()) SetVar("progress", progress);
}

void Client::Confirm(const char *function)
{
    if (GetServerProtocol() < 6) SendIdentity();
    EchoVars();
    Invoke(function);
}

const StrPtr *Client::GetProtocol(const char *name)
{
    int value;
    if (!std::strcmp(name, "server2") || !std::strcmp(name, "server"))
        value = GetServerProtocol();
    else if (!std::strcmp(name, "nocase"))
    {
        if (!nocase) return nullptr;
        value = nocase;
    }
    else if (!std::strcmp(name, "security"))
        value = security;
    else if (!std::strcmp(name, "unicode"))
        value = unicode;
    else if (!std::strcmp(name, "extensionsEnabled"))
        value = serverExtensions;
    else
        return nullptr;
    protocolText.Clear();
    protocolText << value;
    return &protocolText;
}

void Client::SetProtocol(const char *name, const StrPtr &value)
{
    rpcService.SetProtocol(name, value);
}

void Client::SetProtocolV(const char *text)
{
    rpcService.SetProtocolV(text);
}

void Client::ClearTransDicts()
{
    if (varTransDict) varTransDict->ClearVars();
    if (pathTransDict) pathTransDict->ClearVars();
}

void Client::AddPartialStat(StrDict *record)
{
    if (!partialStat) partialStat = std::make_unique<StrBufTreeIdx>();
    StrPtr name, value;
    for (int i = 0; record->VarAt(i, name, value); ++i)
        partialStat->SetVar(name, value);
}

void Client::ClearPartialStat()
{
    partialStat.reset();
}

void Client::SendStats()
{
    if (!statsFunction.Length()) return;
    if (filesSent > 0) SetVar("sendFileCount", filesSent);
    if (filesReceived > 0) SetVar("recvFileCount", filesReceived);
    if (bytesSent > 0) SetVar("sendFileBytes", bytesSent);
    if (bytesReceived > 0) SetVar("recvFileBytes", bytesReceived);
    if (filesSent || filesReceived || bytesSent || bytesReceived) Invoke(statsFunction.Text());
    filesSent = 0;
    filesReceived = 0;
    bytesSent = 0;
    bytesReceived = 0;
}

void Client::EnableExtensions(Error *)
{
    extensionsEnabled = 1;
}

void Client::SetCwd(const StrPtr &cwd)
{
    settings.SetCwd(cwd);
    cwdImplicit = 0;
    enviro->LoadConfigFiles(cwd);
}

void Client::SetUser(const StrPtr &user)
{
    settings.SetUser(user);
    pipelining = 0;
}

void Client::SetPassword(const StrPtr &password, bool explicitToo)
{
    settings.SetPassword(password, explicitToo);
    pipelining = 0;
}

void Client::DefinePassword(const StrPtr &password, Error *)
{
    // Only this Client keeps it: a password in a settings store would be
    // readable in the clear, and the ticket file exists to keep a login.
    settings.SetPassword(password, false);
    pipelining = 0;
}

void Client::StoreVar(const StrPtr &name, const StrPtr &value)
{
    // A cached translation of the name would hide the value now sent.
    if (varTransDict) varTransDict->EraseVar(name);
    if (!name.Length()) commandArgs.emplace_back(value.Text(), value.Length());
    Rpc::StoreVar(name, value);
}

bool Client::SettingsLocalAddress(StrBuf &out)
{
    if (!IsConnected()) return false;
    out = GetLocalAddress(NAF_HOSTNAME);
    return out.Length() > 0;
}

bool Client::SettingsUserForTickets(const StrPtr &user, StrBuf &out)
{
    return outputCharset && ToWire(user, out);
}
