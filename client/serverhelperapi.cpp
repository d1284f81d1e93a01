// The public personal-server object; see serverhelperapi.h.

#include "client/serverhelperapi.h"

#include <cstring>

#include "client/client.h"
#include "client/clientapi.h"
#include "client/serverhelper.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace
{

// A ClientApi over a Client of its own, so that the configuration file
// name can reach the Client's environment before it reads its settings.
struct ClientHolder
{
    Client ownClient;
};

// ClientHolder is listed before ClientApi because bases are built in that order: ownClient must
// exist before its address is handed to ClientApi, and it is destroyed only after ClientApi is
// gone.
class PersonalServerClientApi : private ClientHolder, public ClientApi
{
public:
    explicit PersonalServerClientApi(const StrPtr &configName) : ClientApi(&ownClient)
    {
        ownClient.GetEnviro()->Override("ZVCONFIG", configName.Text());
    }
};

} // namespace

ServerHelperApi::ServerHelperApi(Error *e) : helper(new ServerHelper(e)) {}

ServerHelperApi::~ServerHelperApi()
{
    delete helper;
}

// Returns 1 when the directory was taken and 0 with an error in e, leaving the old one in place,
// once a port is set. Only a non-empty port blocks it, and a null directory is stored as empty.
int ServerHelperApi::SetDvcsDir(const char *directory, Error *e)
{
    if (port.Length())
    {
        e->Set(MsgClient::ServerHelperApiAlreadyRefersRemoteQuarnel);
        return 0;
    }
    helper->dir.Set(directory ? directory : "");
    return 1;
}

// The mirror of SetDvcsDir: a non-empty directory refuses the port, so at most one of the two is
// ever non-empty. Clearing the directory with null or "" makes a port possible again.
int ServerHelperApi::SetPort(const char *address, Error *e)
{
    if (helper->dir.Length())
    {
        e->Set(MsgClient::ServerHelperApiAlreadyRefersLocalQuarnel);
        return 0;
    }
    port.Set(address ? address : "");
    return 1;
}

void ServerHelperApi::SetUser(const char *text)
{
    helper->user.Set(text ? text : "");
}

void ServerHelperApi::SetServerExecutable(const char *text)
{
    // An empty text keeps the default program.
    if (text && *text) helper->serverProgram.Set(text);
}

void ServerHelperApi::SetTrans(int output, int content, int fnames, int dialog)
{
    // Records that the call was made at all, so that GetClientApi passes on even an output value
    // of 0, which is also the field's default.
    helper->transSet = 1;
    helper->transOutput = output;
    helper->transContent = content;
    helper->transNames = fnames;
    helper->transDialog = dialog;
}

void ServerHelperApi::SetProtocol(const char *text)
{
    // The split is at the first "=", so "a=b=c" gives the name "a" and the value "b=c".
    const char *eq = std::strchr(text, '=');
    if (eq)
        protocol.SetVar(StrRef(text, static_cast<unsigned>(eq - text)), StrRef(eq + 1));
    else
        protocol.SetVar(StrRef(text), StrRef(""));
}

// The reference is to the helper's own field: it shows later changes and is valid only as long as
// this object lives.
const StrPtr &ServerHelperApi::GetUser() const
{
    return helper->user;
}

const StrPtr &ServerHelperApi::GetClient() const
{
    return helper->client;
}

const StrPtr &ServerHelperApi::GetDvcsDir() const
{
    return helper->dir;
}

int ServerHelperApi::Exists(ClientUser *ui, Error *e)
{
    return helper->Exists(ui, e);
}

int ServerHelperApi::ReadRemoteInfo(ServerHelperApi *remote, ClientUser *ui, Error *e)
{
    // The remote lends a pointer to its port field, so it has to live through the call; no remote
    // at all becomes a null port.
    return helper->ReadRemoteInfo(remote ? &remote->port : nullptr, ui, e);
}

int ServerHelperApi::PrepareToCloneFilepath(ServerHelperApi *remote, const char *path,
                                            ClientUser *ui, Error *e)
{
    return helper->PrepareToCloneFilepath(remote ? &remote->port : nullptr, path, ui, e);
}

int ServerHelperApi::PrepareToCloneRemote(ServerHelperApi *remote, const char *name, ClientUser *ui,
                                          Error *e)
{
    return helper->PrepareToCloneRemote(remote ? &remote->port : nullptr, name, ui, e);
}

int ServerHelperApi::InitLocalServer(ClientUser *ui, Error *e)
{
    return helper->InitLocalServer(ui, e);
}

int ServerHelperApi::CloneFromRemote(int depth, int archive, const char *verbose, ClientUser *ui,
                                     Error *e)
{
    return helper->CloneFromRemote(depth, archive, verbose, ui, e);
}

ClientApi *ServerHelperApi::GetClientApi(Error *e)
{
    if (!port.Length())
    {
        // Whatever Exists reports is dropped, and the caller sees the one message set below. The
        // length test comes first, so Exists is not run for an empty directory.
        Error ignored;
        if (!helper->dir.Length() || helper->Exists(nullptr, &ignored) != 1)
        {
            e->Set(MsgClient::NoServerRootFound);
            return nullptr;
        }
    }
    // From here on the object is returned even when Init fails, so the caller has to test e as
    // well as the pointer.
    ClientApi *api = new PersonalServerClientApi(helper->configName);
    if (port.Length())
        api->SetPort(&port);
    else if (!(helper->dir == "."))
        api->SetCwd(&helper->dir);
    // Empty settings are not passed on, which leaves them to the client instead of overriding them
    // with blanks.
    if (helper->password.Length()) api->SetPassword(&helper->password);
    if (helper->user.Length()) api->SetUser(&helper->user);
    if (helper->client.Length()) api->SetClient(&helper->client);
    if (helper->charsetName.Length()) api->SetCharset(&helper->charsetName);
    if (helper->transSet)
        api->SetTrans(helper->transOutput, helper->transContent, helper->transNames,
                      helper->transDialog);
    StrRef name, value;
    for (int i = 0; protocol.VarAt(i, name, value); ++i)
        api->SetProtocol(name.Text(), value.Text());
    api->SetProg(&helper->prog);
    api->SetVersion(&helper->version);
    // Init connects, so it comes after all the settings above.
    api->Init(e);
    return api;
}
