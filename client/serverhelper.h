// ServerHelper: the worker behind ServerHelperApi (serverhelperapi.h).
//
// A personal server lives in a directory of the user's machine: its
// database in ".zvroot", a configuration file beside it that reaches the
// server program over standard input and output, and a history fetched
// from a shared remote server.  ServerHelper finds such a server, creates
// it (configuration file, database, server spec, streams, ignore file) and
// fills it, running each command through a fresh Client with itself as the
// command's ClientUser: the command field says how a callback reads the
// output, and the caller's ClientUser receives what is meant for the user.
//
// Nothing here changes the process's working directory or writes a
// persistent setting: the directory is made absolute and named to every
// Client, and the configuration file name (ZVCONFIG, default
// "zvconfig.txt") is handed to each Client's environment in memory.
//
// Used by one thread at a time; every operation blocks while its commands
// and the server program run.

#pragma once

#include <vector>

#include "client/clientuserprogress.h"
#include "support/error.h"
#include "support/strbuf.h"
#include "support/strbufdict.h"

class CharSetCvt;
class Client;
class CommandArgs;

class ServerHelper : public ClientUserProgress
{
public:
    explicit ServerHelper(Error *e);
    ~ServerHelper() override;

    // Callbacks of the commands the helper runs.
    void InputData(StrBuf *buf, Error *e) override;
    void OutputError(const char *text) override;
    void OutputInfo(char level, const char *text) override;
    void OutputText(const char *data, int length) override;
    void OutputStat(StrDict *record) override;
    ClientProgress *CreateProgress(int type) override;
    using ClientUserProgress::CreateProgress;
    int ProgressIndicator() override;
    void SetQuiet() override { quiet = 1; }

    void FillUserAndClient();
    int Exists(ClientUser *ui, Error *e);
    int CheckFileLocking(Error *e);
    int ReadRemoteInfo(const StrPtr *remote, ClientUser *ui, Error *e);
    int PrepareToCloneFilepath(const StrPtr *remote, const char *path, ClientUser *ui, Error *e);
    int PrepareToCloneRemote(const StrPtr *remote, const char *name, ClientUser *ui, Error *e);
    int InitLocalServer(ClientUser *ui, Error *e);
    int CloneFromRemote(int depth, int archive, const char *verbose, ClientUser *ui, Error *e);

    // The texts and files init writes, built from the current state.
    void ConfigFileText(StrBuf &out) const;
    void IgnoreFileText(StrBuf &out) const;
    void ServerSpecText(StrBuf &out) const;
    void OriginSpecText(StrBuf &out) const;
    void RebuiltSpecText(StrBuf &out);
    // The server program's init arguments, the user already encoded.
    void InitCommandArgs(CommandArgs &args, const StrPtr &encodedUser, const char *option) const;
    // The arguments of each "switch" that makes the streams of depotMap.
    void SwitchArgumentLists(std::vector<std::vector<StrBuf>> &lists);

    // The depot-map line that clones path into the local stream, or 0 with
    // the reason in e (messages 58 to 61).
    static int DepotMapLine(const StrPtr &path, const StrPtr &stream, int streamGiven, StrBuf &line,
                            Error *e);
    // Whether path has the stream form //depot/stream/...
    static bool HasStreamForm(const StrPtr &path);
    // Scans path up to (not including) its last four bytes for a byte of
    // "@%#*" (1) or for "..." (2); 0 when neither.  spaceFound tells whether
    // the same span holds a space.
    static int HasBadPathChars(const StrPtr &path, bool *spaceFound);
    // Converts text in place through cvt (from charset source); 0 with the
    // translation failure in e when a character does not convert.
    static int Translate(CharSetCvt *cvt, StrBuf &text, int source, Error *e);

    // State that ServerHelperApi sets and reads.
    StrBuf prog{"zvapi"};
    StrBuf version;
    StrBuf configName;
    StrBuf ignoreNames{"zvignore.txt"};
    StrBuf ignoreFile;
    StrBuf user;
    StrBuf client;
    StrBuf password;
    int state = 0;
    StrBuf charsetName;
    int transSet = 0;
    int transOutput = 0;
    int transContent = -2;
    int transNames = -2;
    int transDialog = -2;
    StrBuf protocolSetting;
    StrBuf cwd;
    StrBuf dir;
    StrBuf remotePort;
    StrBuf serverProgram{"zvd"};
    StrBuf stream{"//stream/main"};
    int streamGiven = 0;
    int unicode = -1;
    StrBuf caseFlag;
    int allowFetch = -1;
    StrBuf remoteId;
    StrBufDict depotMap;
    StrBufDict archiveLimits;
    StrBuf depot;
    StrBuf options;
    StrBuf description;
    StrBuf specText;
    int loginFailures = 0;
    int maxCommitChange = 0;
    StrBufDict streamsMade;
    StrBuf command;
    ClientUser *caller = nullptr; // not owned: the ui of the current call
    Error pending;
    StrBuf serverDebug;
    int quiet = 0;

    enum StateBits
    {
        InfoRead = 2,
        RemotePrepared = 4,
        InitDone = 8,
        InitFailed = 16
    };

    // Prepares a Client before its Init and connects it (into e).
    void ConfigureClient(Client &c, bool localMode, Error *e);

private:
    int CommonPrepareStart(const StrPtr *remote, Client &c, ClientUser *ui, bool copyAll, Error *e);
    void RunCommand(Client &c, const char *name, const char *as, ClientUser *ui,
                    const std::vector<StrBuf> &args);
    void AddLoginMessages();
    void WriteConfigFile(Error *e);
    int InitServerRoot(ClientUser *ui, Error *e);
    bool SetupServer(ClientUser *ui);
    void WriteIgnoreFile();
    void ReadRemoteOut(StrDict *record);
    static void Tell(ClientUser *ui, Error &message);

    bool configWrittenNew = false;
    StrBuf depotMapValues;
};
