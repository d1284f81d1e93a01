// ServerHelperApi: the public face of the personal-server helper.
//
// One object stands either for a local personal server (a directory was
// set) or for a remote server (a port was set), never both.  The local one
// finds, creates and clones the personal server; a remote one only lends
// its port.  The work is done by ServerHelper (serverhelper.h), which the
// object owns for its life, so what one operation learns (the remote's
// facts, the prepared depot map, a pending error) carries over to the next.
//
// The framework's personal-server connection calls some operations by a
// second name (SetDirectory, DiscoverRemote, PrepareCloneFilepath, ...);
// those forward to the operations below.

#pragma once

#include "support/strbuf.h"
#include "support/strbufdict.h"

class ClientApi;
class ClientUser;
class Error;
class ServerHelper;

class ServerHelperApi
{
public:
    explicit ServerHelperApi(Error *e);
    ~ServerHelperApi();
    ServerHelperApi(const ServerHelperApi &) = delete;
    ServerHelperApi &operator=(const ServerHelperApi &) = delete;

    int SetDvcsDir(const char *directory, Error *e);
    int SetPort(const char *address, Error *e);
    void SetUser(const char *text);
    void SetServerExecutable(const char *text);
    void SetTrans(int output, int content, int fnames, int dialog);
    // "name=value", or a name alone for an empty value.
    void SetProtocol(const char *text);

    const StrPtr &GetUser() const;
    const StrPtr &GetClient() const;
    const StrPtr &GetPort() const { return port; }
    const StrPtr &GetDvcsDir() const;

    // Non-zero exactly when a personal server is already in the directory.
    int Exists(ClientUser *ui, Error *e);
    int ReadRemoteInfo(ServerHelperApi *remote, ClientUser *ui, Error *e);
    int PrepareToCloneFilepath(ServerHelperApi *remote, const char *path, ClientUser *ui, Error *e);
    int PrepareToCloneRemote(ServerHelperApi *remote, const char *name, ClientUser *ui, Error *e);
    // 0 on success.
    int InitLocalServer(ClientUser *ui, Error *e);
    // Non-zero on success.
    int CloneFromRemote(int depth, int archive, const char *verbose, ClientUser *ui, Error *e);
    // A connected ClientApi owned by the caller (ended with Final), or null
    // with "No server root found".
    ClientApi *GetClientApi(Error *e);

    // The names the framework's personal-server connection uses.
    int SetDirectory(const char *directory, Error *e) { return SetDvcsDir(directory, e); }
    void SetServerProgram(const char *text) { SetServerExecutable(text); }
    void SetProtocolVar(const char *text) { SetProtocol(text); }
    const StrPtr &GetClientName() const { return GetClient(); }
    int DiscoverRemote(ServerHelperApi *remote, ClientUser *ui, Error *e)
    {
        return ReadRemoteInfo(remote, ui, e);
    }
    int PrepareCloneFilepath(ServerHelperApi *remote, const char *path, ClientUser *ui, Error *e)
    {
        return PrepareToCloneFilepath(remote, path, ui, e);
    }
    int PrepareCloneRemote(ServerHelperApi *remote, const char *name, ClientUser *ui, Error *e)
    {
        return PrepareToCloneRemote(remote, name, ui, e);
    }
    int FetchRemote(int depth, int archive, const char *verbose, ClientUser *ui, Error *e)
    {
        return CloneFromRemote(depth, archive, verbose, ui, e);
    }
    ClientApi *ConnectLocal(Error *e) { return GetClientApi(e); }

    // The worker, for tests that look at its state.
    ServerHelper *Helper() { return helper; }

private:
    ServerHelper *helper; // owned
    StrBufDict protocol;
    StrBuf port;
};
