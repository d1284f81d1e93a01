// ClientApi: forwards every call to its Client (see clientapi.h).

#include "client/clientapi.h"

#include "client/client.h"
#include "net/rpctransport.h"
#include "support/environment.h"

// The flag set here decides whether the destructor deletes the Client.
ClientApi::ClientApi() : client(new Client), ownsClient(1) {}

// The caller keeps ownership and must keep the Client alive as long as the facade, since every
// forwarded call uses the bare pointer.
ClientApi::ClientApi(Client *client) : client(client), ownsClient(0) {}

ClientApi::~ClientApi()
{
    if (ownsClient) delete client;
}

StrPtr *ClientApi::FindVar(const StrPtr &name)
{
    // The dictionary is fetched from the Client on each call and not stored, so lookups follow
    // whatever dictionary the Client currently gives out.
    return client->GetVarDict()->GetVar(name);
}

void ClientApi::StoreVar(const StrPtr &name, const StrPtr &value)
{
    client->GetVarDict()->SetVar(name, value);
}

int ClientApi::VarCount()
{
    // The count comes from the Client's dictionary, but VarAt in this class returns 0 at once, so
    // the count cannot be used to walk the variables by index.
    return client->GetVarDict()->VarCount();
}

void ClientApi::Init(Error *e)
{
    client->Init(e);
}

void ClientApi::Run(const char *command, ClientUser *ui)
{
    client->Run(command, ui);
}

int ClientApi::Final(Error *e)
{
    return client->Final(e);
}

int ClientApi::Dropped()
{
    // Turned into exactly 1 or 0, as are the other yes or no queries of the facade.
    return client->Dropped() ? 1 : 0;
}

int ClientApi::PeerClosed()
{
    return client->PeerClosed() ? 1 : 0;
}

int ClientApi::GetErrors()
{
    return client->GetErrors();
}

void ClientApi::SetArgv(int argc, char *const *argv)
{
    client->SetArgv(argc, argv);
}

void ClientApi::SetProtocol(const char *name, const char *value)
{
    client->SetProtocol(name, StrRef(value));
}

void ClientApi::SetProtocol(const char *name)
{
    // Passes empty text as the value, so this is the same as calling the two-argument form with
    // "".
    client->SetProtocol(name, StrRef(""));
}

void ClientApi::SetProtocolV(const char *text)
{
    client->SetProtocolV(text);
}

const StrPtr *ClientApi::GetProtocol(const char *name)
{
    return client->GetProtocol(name);
}

void ClientApi::SetTrans(int output, int content, int fnames, int dialog)
{
    client->SetTrans(output, content, fnames, dialog);
}

int ClientApi::GetTrans()
{
    return client->GetTrans();
}

int ClientApi::IsUnicode()
{
    return client->IsUnicode() ? 1 : 0;
}

void ClientApi::EnableExtensions(Error *e)
{
    client->EnableExtensions(e);
}

void ClientApi::DisableExtensions()
{
    client->DisableExtensions();
}

int ClientApi::ExtensionsEnabled()
{
    return client->ExtensionsEnabled() ? 1 : 0;
}

void ClientApi::SetCharset(const char *v)
{
    client->Settings().SetCharset(StrRef(v));
}

void ClientApi::SetCharset(const StrPtr *v)
{
    // The pointer is dereferenced without a check, here and in the other setters that take one, so
    // it must not be null.
    client->Settings().SetCharset(*v);
}

void ClientApi::SetClient(const char *v)
{
    client->Settings().SetClient(StrRef(v));
}

void ClientApi::SetClient(const StrPtr *v)
{
    client->Settings().SetClient(*v);
}

void ClientApi::SetCwd(const char *v)
{
    // Goes to the Client itself and not to its Settings, unlike most setters here. SetUser and
    // SetPassword do the same, so a change made only in Settings would not cover them.
    client->SetCwd(StrRef(v));
}

void ClientApi::SetCwd(const StrPtr *v)
{
    client->SetCwd(*v);
}

void ClientApi::SetHost(const char *v)
{
    client->Settings().SetHost(StrRef(v));
}

void ClientApi::SetIgnoreFile(const char *v)
{
    client->Settings().SetIgnoreFile(StrRef(v));
}

void ClientApi::SetClientPath(const char *v)
{
    client->Settings().SetClientPath(StrRef(v));
}

void ClientApi::SetLanguage(const char *v)
{
    client->Settings().SetLanguage(StrRef(v));
}

void ClientApi::SetPassword(const char *v)
{
    // The flag is false here and true in the overload below, so the two forms are not
    // interchangeable even for the same text.
    client->SetPassword(StrRef(v), false);
}

void ClientApi::SetPassword(const StrPtr *v)
{
    client->SetPassword(*v, true);
}

void ClientApi::SetPort(const char *v)
{
    client->Settings().SetPort(StrRef(v));
}

void ClientApi::SetPort(const StrPtr *v)
{
    client->Settings().SetPort(*v);
}

void ClientApi::SetProg(const char *v)
{
    client->Settings().SetProg(StrRef(v));
}

void ClientApi::SetProg(const StrPtr *v)
{
    client->Settings().SetProg(*v);
}

void ClientApi::SetTicketFile(const char *v)
{
    client->Settings().SetTicketFile(StrRef(v));
}

void ClientApi::SetTrustFile(const char *v)
{
    client->Settings().SetTrustFile(StrRef(v));
}

void ClientApi::SetUser(const char *v)
{
    client->SetUser(StrRef(v));
}

void ClientApi::SetUser(const StrPtr *v)
{
    client->SetUser(*v);
}

void ClientApi::SetVersion(const char *v)
{
    // The other overload takes a pointer, so the view needs a name. It lives until that call
    // returns, and routing through it keeps both writes in one place.
    const StrRef text(v);
    SetVersion(&text);
}

void ClientApi::SetVersion(const StrPtr *v)
{
    client->Settings().SetVersion(*v);
    // The setting alone would not put the version in the message, so it is stored in both places.
    client->GetVarDict()->SetVar("version", *v);
}

void ClientApi::SetSpare(const char *v)
{
    client->Settings().SetSpare(StrRef(v));
}

void ClientApi::SetKeepAlive(KeepAlive *keepAlive)
{
    client->SetKeepAlive(keepAlive);
    // There may be no transport before a connection exists, hence the test. The Client is told in
    // either case, and the facade does not take ownership of the object.
    if (RpcTransport *transport = client->GetTransport()) transport->SetKeepAlive(keepAlive);
}

const StrPtr &ClientApi::GetCharset()
{
    // The getters hand on the Client's own reference and keep no copy. When the facade owns the
    // Client, copy the text if it is needed after the facade is gone.
    return client->GetCharset();
}

const StrPtr &ClientApi::GetClient()
{
    return client->GetClient();
}

const StrPtr &ClientApi::GetConfig()
{
    // The configuration file's name is read from the Client's environment object, not from the
    // Client or its Settings.
    return client->GetEnviro()->GetConfigFile();
}

const StrPtr &ClientApi::GetCwd()
{
    return client->GetCwd();
}

const StrPtr &ClientApi::GetHost()
{
    return client->GetHost();
}

Ignore *ClientApi::GetIgnore()
{
    return client->GetIgnore();
}

const StrPtr &ClientApi::GetIgnoreFile()
{
    return client->GetIgnoreFile();
}

const StrPtr &ClientApi::GetLanguage()
{
    return client->GetLanguage();
}

const StrPtr &ClientApi::GetPassword()
{
    // No Error is passed, so a caller of this getter cannot learn of a failure through one.
    return client->GetPassword(nullptr, false);
}

const StrPtr &ClientApi::GetPort()
{
    return client->GetPort();
}

const StrPtr &ClientApi::GetProg()
{
    return client->GetProg();
}

const StrPtr &ClientApi::GetUser()
{
    return client->GetUser();
}

const StrPtr &ClientApi::GetVersion()
{
    return client->GetVersion();
}
