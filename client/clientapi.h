// ClientApi: the public facade of a client connection.
//
// The operations layer, the script engine and the parallel-transfer
// workers use a Client through this class; every call forwards.  As a
// dictionary it reads the received message and writes the message being
// built (both through the Client's variable dictionary, so translated when
// translation is on): SetVar is how a caller adds a variable to the next
// command.  Erasing and clearing do nothing.
//
// Used by one thread at a time.

#pragma once

#include "support/strdict.h"

class Client;
class ClientUser;
class Error;
class Ignore;
class KeepAlive;

class ClientApi : public StrDict
{
public:
    // A new Client with its own environment, owned by the facade.
    ClientApi();
    // Wraps an existing Client without owning it.
    explicit ClientApi(Client *client);
    ~ClientApi() override;

    // StrDict.
    StrPtr *FindVar(const StrPtr &name) override;
    void StoreVar(const StrPtr &name, const StrPtr &value) override;
    void EraseVar(const StrPtr &) override {}
    int VarAt(int, StrPtr &, StrPtr &) override { return 0; }
    void ClearVars() override {}
    void ResetVars() override {}
    int VarCount() override;

    // The command cycle.
    void Init(Error *e);
    void Run(const char *command, ClientUser *ui);
    int Final(Error *e);
    int Dropped();
    // 1 when the server closed the connection while it was idle.
    int PeerClosed();
    int GetErrors();

    void SetArgv(int argc, char *const *argv);
    void SetProtocol(const char *name, const char *value);
    void SetProtocol(const char *name);
    void SetProtocolV(const char *text);
    const StrPtr *GetProtocol(const char *name);

    void SetTrans(int output, int content = -2, int fnames = -2, int dialog = -2);
    int GetTrans();
    int IsUnicode();

    void EnableExtensions(Error *e);
    void DisableExtensions();
    int ExtensionsEnabled();

    // Settings.
    void SetCharset(const char *v);
    void SetCharset(const StrPtr *v);
    void SetClient(const char *v);
    void SetClient(const StrPtr *v);
    void SetCwd(const char *v);
    void SetCwd(const StrPtr *v);
    void SetHost(const char *v);
    void SetIgnoreFile(const char *v);
    // The client path roots (';'-separated): where the server may have
    // files written (clientfilepath.h), in place of ZVCLIENTPATH.
    void SetClientPath(const char *v);
    void SetLanguage(const char *v);
    // The text form sets the password; the text-view form is an explicit
    // password as well.
    void SetPassword(const char *v);
    void SetPassword(const StrPtr *v);
    void SetPort(const char *v);
    void SetPort(const StrPtr *v);
    void SetProg(const char *v);
    void SetProg(const StrPtr *v);
    void SetTicketFile(const char *v);
    void SetTrustFile(const char *v);
    void SetUser(const char *v);
    void SetUser(const StrPtr *v);
    // Also adds "version" to the message being built.
    void SetVersion(const char *v);
    void SetVersion(const StrPtr *v);
    // Kept and never read.
    void SetSpare(const char *v);
    // Kept in the Rpc and, when connected, handed to the transport.
    void SetKeepAlive(KeepAlive *keepAlive);

    const StrPtr &GetCharset();
    const StrPtr &GetClient();
    const StrPtr &GetConfig();
    const StrPtr &GetCwd();
    const StrPtr &GetHost();
    Ignore *GetIgnore();
    const StrPtr &GetIgnoreFile();
    const StrPtr &GetLanguage();
    const StrPtr &GetPassword();
    const StrPtr &GetPort();
    const StrPtr &GetProg();
    const StrPtr &GetUser();
    const StrPtr &GetVersion();

    Client *GetClientObject() { return client; }

private:
    Client *client;
    int ownsClient;
};
