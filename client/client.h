// Client: one connection to the server and the commands run over it.
//
// A Client is an Rpc whose registry holds, besides the built-in functions,
// the client's own function table (the functions the server calls while a
// command runs).  It connects (Init), runs commands (Run, RunTag, WaitTag)
// and ends the connection (Final).  It keeps the connection settings, the
// charset translation between the server (UTF-8) and the local side, the
// error counts, the ClientUser of every command in flight (a ring of four,
// so that commands can be pipelined once one has completed), the client
// extension scripts and the handle table of the client functions.
//
// ClientApi (clientapi.h) is the public facade; the operations layer uses
// that.  The client functions reach the Client directly.
//
// Used by one thread at a time.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/clientsettings.h"
#include "client/handletable.h"
#include "client/rpc.h"
#include "client/rpcservice.h"
#include "support/error.h"
#include "support/strbuf.h"

class CharSetCvt;
class CharSetCvtPool;
class ClientScript;
class ClientUser;
class Environment;
class Ignore;
class KeepAlive;
class StrArray;
class StrBufTreeIdx;

// Built before the Rpc part that refers to it, destroyed after it.
struct ClientServiceHolder
{
    RpcService rpcService;
};

class Client : private ClientServiceHolder, public Rpc, private ClientSettingsSource
{
public:
    // Commands in flight at most.
    static const int ringSize = 4;

    // With env null, the Client makes its own environment, owns it and
    // loads its configuration files from the working directory upward.
    explicit Client(Environment *env = nullptr);
    ~Client() override;

    // The command cycle.
    void Init(Error *e);
    void Run(const char *command, ClientUser *ui);
    void RunTag(const char *command, ClientUser *ui);
    void WaitTag(ClientUser *ui = nullptr);
    // 1 when e holds a warning or worse or errors were counted, else 0.
    int Final(Error *e);

    // Arguments of the next command.
    void SetArgv(int argc, char *const *argv);
    int GetArgCount() const;
    const StrPtr *GetArg(int i) const;

    // Charset translation; -2 = the same as the one before.
    void SetTrans(int output, int content = -2, int fnames = -2, int dialog = -2);
    void SetTransByName(const char *name, Error *e);
    int GetTrans() const { return outputCharset; }
    bool IsUnicode() const { return translationOn != 0; }
    int ContentCharset();

    // Adds the identity variables to the message being built.
    void SendIdentity();
    // Answers the server from a client function: identity (old servers),
    // the received variables but func and data, then the call.
    void Confirm(const char *function);

    // The server's values as text: server2/server, nocase (null when 0),
    // security, unicode, extensionsEnabled; null for other names.
    const StrPtr *GetProtocol(const char *name);
    void SetProtocol(const char *name, const StrPtr &value);
    void SetProtocolV(const char *text);

    // The dictionaries the client functions read and write through.
    StrDict *GetVarDict() { return varDict; }
    StrDict *GetPathDict() { return pathDict; }
    void ClearTransDicts();
    CharSetCvt *GetDialogConverter() { return dialogToLocal.get(); }
    CharSetCvt *GetDialogReverse() { return dialogFromLocal.get(); }
    CharSetCvtPool *GetConverterPool() { return converterPool.get(); }
    HandleTable *GetHandleTable() { return &handles; }

    void AddPartialStat(StrDict *record);
    void ClearPartialStat();
    StrBufTreeIdx *GetPartialStat() { return partialStat.get(); }

    // Reports the transfer counters to the server's statistics function.
    void SendStats();
    void CountSent(int64_t bytes)
    {
        ++filesSent;
        bytesSent += bytes;
    }
    void CountReceived(int64_t bytes)
    {
        ++filesReceived;
        bytesReceived += bytes;
    }
    // The file services count a file when it is opened and its bytes as
    // they arrive, so a transfer cut short still shows what came.
    void CountFileReceived() { ++filesReceived; }
    void CountBytesReceived(int64_t bytes) { bytesReceived += bytes; }

    // The modification time of the file client-CloseFile closed last, which
    // client-Ack sends back; 0 when none.
    int64_t GetLastFileTime() const { return lastFileTime; }
    void SetLastFileTime(int64_t time) { lastFileTime = time; }

    // Extensions.
    void EnableExtensions(Error *e);
    void DisableExtensions() { extensionsEnabled = 0; }
    bool ExtensionsEnabled() const { return extensionsEnabled != 0; }
    bool GetSecondExtensionFlag() const { return secondExtensionFlag != 0; }
    void SetSecondExtensionFlag(bool on) { secondExtensionFlag = on ? 1 : 0; }
    ClientScript *GetScript() { return script.get(); }
    // Runs an extension hook around a file transfer (clienttransferhook.cpp):
    // its status, 2 when extensions or the second switch are off, 1 after
    // a failure (then reported to the user and cleared from e).
    int RunTransferHook(const char *hook, const char *function, Error *e);

    // The ClientUser of the oldest unfinished command (null when none).
    ClientUser *GetUi();

    int GetErrors() const { return errors; }
    int GetFatals() const { return fatals; }
    // The client's error handler and the functions that report failures
    // count them here.
    void CountError(bool fatal = false)
    {
        ++errors;
        if (fatal) ++fatals;
    }

    // Ends the use of this connection after a fatal error that was already
    // handed to the oldest command's user: the server's remaining replies
    // to that command are never read as another command's.
    void DropAfterFatal(const Error &why);

    // What the server said about itself (the client's protocol handler).
    void SetParallelFiles(int n) { xfiles = n; }
    int GetParallelFiles() const { return xfiles; }
    void SetServerNoCase(int v) { nocase = v; }
    int GetServerNoCase() const { return nocase; }
    void SetServerSecurity(int v) { security = v; }
    int GetServerSecurity() const { return security; }
    void SetServerUnicode(int v) { unicode = v; }
    int GetServerUnicode() const { return unicode; }
    void SetServerExtensions(int v) { serverExtensions = v; }
    int GetServerExtensions() const { return serverExtensions; }
    void SetStatsFunction(const StrPtr &name) { statsFunction.Set(name); }
    const StrPtr &GetStatsFunction() const { return statsFunction; }

    // The settings (clientsettings.h), with the side effects the Client
    // adds to some setters.
    ClientSettings &Settings() { return settings; }
    const StrPtr &GetCharset() { return settings.GetCharset(); }
    const StrPtr &GetClient() { return settings.GetClient(); }
    const StrPtr &GetClientPath() { return settings.GetClientPath(); }
    const StrPtr &GetTempPath() { return settings.GetTempPath(); }
    const StrPtr &GetCwd() { return settings.GetCwd(); }
    const StrPtr &GetHost() { return settings.GetHost(); }
    const StrPtr &GetOs() { return settings.GetOs(); }
    const StrPtr &GetLocale() { return settings.GetLocale(); }
    const StrPtr &GetProg() { return settings.GetProg(); }
    const StrPtr &GetVersion() { return settings.GetVersion(); }
    const StrPtr &GetPort() { return settings.GetPort(); }
    const StrPtr &GetUser() { return settings.GetUser(); }
    const StrPtr &GetLanguage() { return settings.GetLanguage(); }
    const StrPtr &GetTicketFile() { return settings.GetTicketFile(); }
    const StrPtr &GetTrustFile() { return settings.GetTrustFile(); }
    const StrPtr &GetIgnoreFile() { return settings.GetIgnoreFile(); }
    const StrPtr &GetLoginSso() { return settings.GetLoginSso(); }
    const StrPtr &GetZeroSync() { return settings.GetZeroSync(); }
    const StrPtr &GetAltSync() { return settings.GetAltSync(); }
    const StrPtr &GetInitRoot() { return settings.GetInitRoot(); }
    // The local file the command being answered names itself (the file
    // after a print's "-o"), or empty.  While a command has one it is the
    // only file the server may have written, whatever the roots, and never
    // as a symbolic link (clientfilepath.h).
    const StrPtr &GetOwnFile() const { return ownFiles[oldest]; }
    const StrPtr &GetExplicitPassword() { return settings.GetExplicitPassword(); }
    const StrPtr &GetPassword(const StrPtr *user = nullptr, bool noCache = false)
    {
        return settings.GetPassword(user, noCache);
    }

    void SetCwd(const StrPtr &cwd);
    void SetUser(const StrPtr &user);
    void SetPassword(const StrPtr &password, bool explicitToo);
    // A password given during a command (a login prompt): kept for this
    // Client only, never written to any settings store.
    void DefinePassword(const StrPtr &password, Error *e);

    Environment *GetEnviro() { return enviro; }
    Ignore *GetIgnore() { return ignore.get(); }

    // Rpc.
    void StoreVar(const StrPtr &name, const StrPtr &value) override;
    int EndpointKind() override { return KIND_CLIENT; }

    // The pipelining flag (set once a command completed).
    bool IsPipelining() const { return pipelining != 0; }

private:
    // ClientSettingsSource.
    int SettingsServerLevel() override { return GetServerProtocol(); }
    bool SettingsServerNoCase() override { return nocase != 0; }
    int SettingsServerSecurity() override { return security; }
    bool SettingsLocalAddress(StrBuf &out) override;
    bool SettingsUserForTickets(const StrPtr &user, StrBuf &out) override;

    void DropTranslation();
    // A local text in the server's charset; false when it has no such form.
    bool ToWire(const StrPtr &local, StrBuf &out);
    // Hands e to the user's HandleError as a misuse of the cycle.
    void ProgrammingError(ClientUser *ui, const char *what);
    // Runs a hook of the extensions; false when the command must stop.
    bool RunExtensionHook(const char *hook, const char *command, ClientUser *ui, bool post);
    void RunTrust(Error *e);

    HandleTable handles;
    std::unique_ptr<CharSetCvt> localToWire; // output charset to UTF-8
    std::unique_ptr<CharSetCvt> dialogToLocal;
    std::unique_ptr<CharSetCvt> dialogFromLocal;
    std::unique_ptr<CharSetCvtPool> converterPool;
    StrDict *varDict;                       // this, or varTransDict
    StrDict *pathDict;                      // this, varTransDict or pathTransDict
    std::unique_ptr<StrDict> varTransDict;  // while output translation is on
    std::unique_ptr<StrDict> pathTransDict; // when file names translate apart
    std::unique_ptr<StrBufTreeIdx> partialStat;
    int charsetUndecided = 1;
    int contentCharset = 0;
    int outputCharset = 0;

    int xfiles = -1;
    int nocase = 0;
    int security = 0;
    int unicode = 0;
    int serverExtensions = 1;

    int filesSent = 0;
    int filesReceived = 0;
    int64_t bytesSent = 0;
    int64_t bytesReceived = 0;
    StrBuf statsFunction;
    int64_t lastFileTime = 0;

    ClientUser *ring[ringSize] = {};
    // The command of each slot, as its answer's bound names it.
    StrBuf ringCommands[ringSize];
    int oldest = 0;
    int nextFree = 0;
    int inFlight = 0;
    int fatalReported = 0;
    int fatalSlot = 0;
    int pipelining = 0;
    int serverKeyChecked = 0;

    int errors = 0;
    int fatals = 0;
    Error translationError;
    std::unique_ptr<StrArray> args;
    ClientSettings settings;
    Environment *enviro;                      // the caller's or ownedEnviro
    std::unique_ptr<Environment> ownedEnviro; // made when the caller gave none
    std::unique_ptr<Ignore> ignore;
    int translationOn = 0;
    int firstCommandDone = 0;
    int cwdImplicit = 1;
    StrBuf protocolText;
    // The positional arguments stored for the next command, and the own
    // file of each command in flight (by ring slot).
    std::vector<std::string> commandArgs;
    StrBuf ownFiles[ringSize];
    char finalFlag = 0;
    char initialised = 0;
    char extensionsEnabled = 0;
    char secondExtensionFlag = 0;
    std::unique_ptr<ClientScript> script;
};
