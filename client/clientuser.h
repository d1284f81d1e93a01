// ClientUser: how one server command talks to its user.
//
// The client hands a ClientUser to every command; the server-driven client
// functions call its Emit operations for every message, text block, binary
// block and tagged record, and its prompts, editor, diff, merge and resolve
// operations when the server asks for them.  The class is also the default
// implementation, a console client on standard output, error and input.
// Every other user interface derives from it and overrides what it needs,
// so the virtual operations, their order and their defaults are an
// interface that others implement against.
//
// The console goes through a ClientUserConsole (the process's standard
// streams unless one is given), so an embedding program or a test can take
// the output without touching the process's descriptors.
//
// The console behaviours: prompts read one line of standard input (echo off
// on the terminal for hidden ones); Edit, Diff and Merge run the programs
// the user configured (ZVEDITOR, ZVDIFF, ZVMERGE, ZVPAGER and their
// fallbacks), split into words and started without a shell, with every
// file as one argument of its own (clienttool.h); without a diff program
// the built-in diff writes the difference (clientdiff.h); Browse reports
// the address and opens http and https addresses only.
#pragma once

#include <cstdint>
#include <mutex>

#include "client/clienttransfer.h"
#include "support/strbuf.h"

class Client;
class ClientActionResolve;
class ClientMerge;
class ClientProgress;
class Environment;
class Error;
class FileSys;
class StrDict;

// The single-sign-on handler a user interface may supply; the user object
// owns it and deletes it through this interface.
class ClientSSO
{
public:
    virtual ~ClientSSO() = default;
};

// The console under a ClientUser.  Stream 1 is standard output, 2 standard
// error.
class ClientUserConsole
{
public:
    virtual ~ClientUserConsole() = default;
    virtual void Write(int stream, const char *data, int length);
    virtual void Flush(int stream);
    // Standard output between text and binary mode; this platform makes no
    // difference, so the default does nothing.
    virtual void SetBinaryMode(int binary);
    // Reads standard input: the bytes read, 0 at its end, -1 on failure.
    virtual int Read(char *buf, int length);
    // Whether stream 0, 1 or 2 is a terminal.
    virtual bool IsTerminal(int stream);

    // The process's standard streams.
    static ClientUserConsole *Standard();
};

class ClientUser
{
public:
    explicit ClientUser(int loginPromptFlag = 0, int apiLevel = -1);
    ClientUser(const ClientUser &) = delete;
    ClientUser &operator=(const ClientUser &) = delete;

    // Virtual operations, in slot order.
    virtual ~ClientUser();

    // All of standard input into buf (NUL-terminated); e is not touched.
    virtual void InputData(StrBuf *buf, Error *e);

    virtual void HandleError(Error *err);
    virtual void Message(Error *err);

    virtual int EmitError(const char *text);
    virtual void OutputError(const char *text);
    virtual int EmitInfo(char level, const char *text);
    virtual void OutputInfo(char level, const char *text);
    virtual int EmitBinary(const char *data, int length);
    virtual void OutputBinary(const char *data, int length);
    virtual int EmitText(const char *data, int length);
    virtual void OutputText(const char *data, int length);
    virtual void OutputStat(StrDict *record);
    // 0: not taken, the caller goes on as usual.
    virtual int OutputStatPartial(StrDict *record);

    // The full and short text prompts, and the two that format a message
    // first.
    virtual void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, int noOutput, Error *e);
    virtual void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e);
    virtual void Prompt(Error *msg, StrBuf &rsp, int noEcho, int noOutput, Error *e);
    virtual void Prompt(Error *msg, StrBuf &rsp, int noEcho, Error *e);
    virtual void ErrorPause(char *text, Error *e);

    virtual void Browse(const StrPtr &url);
    virtual void Edit(FileSys *f, Error *e);
    virtual void Diff(FileSys *f1, FileSys *f2, FileSys *out, int doPage, char *diffFlags,
                      Error *e);
    virtual void Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e);
    virtual void Merge(FileSys *base, FileSys *leg1, FileSys *leg2, FileSys *result, Error *e);
    // Resolve results: 0 quit, 1 skip, 2 merged, 3 edited, 4 theirs, 5 yours.
    virtual int Resolve(ClientActionResolve *r, int preview, Error *e);
    virtual int Resolve(ClientMerge *m, Error *e);

    virtual int EmitHelp(const char *const *lines);
    virtual void Help(const char *const *lines);

    // A new file object of the kind; the caller owns it.
    virtual FileSys *File(int kind);
    // A progress indicator owned by the caller, or null for none.
    virtual ClientProgress *CreateProgress(int type);
    virtual ClientProgress *CreateProgress(int type, int64_t size);
    virtual int ProgressIndicator();
    virtual int CanParallelProgress(int type);
    virtual void Finished();

    virtual void SetOutputCharset(int charset);
    virtual void DisableCleanup();
    virtual void SetQuiet();
    virtual int MayPromptForLogin();
    virtual int GetUserFlag();
    // The parallel-transfer object (clienttransfer.h); ownership passes
    // to this object.
    virtual void SetTransfer(ClientTransfer *t);
    virtual ClientTransfer *GetTransfer();
    virtual void SetSsoHandler(ClientSSO *handler);
    virtual ClientSSO *GetSsoHandler();

    // Non-virtual.  The client sets both before every command, possibly
    // from another thread, hence the lock.
    void SetClient(Client *c);
    void SetEnviro(Environment *env);

    // Where the console output goes and input comes from; not owned, null
    // for the process's standard streams.
    void SetConsole(ClientUserConsole *c);

    int GetApiLevel() const { return apiLevel; }
    int IsQuiet() const { return quiet; }

    // The most bytes one file a command receives may have written here (0,
    // the default: no limit). A file that would pass it gets no more bytes
    // and fails with ClientReceivedFileTooLarge (clientfile.h), whatever
    // size the server announced; it is set before the command runs.
    void SetReceivedFileLimit(int64_t bytes) { receivedFileLimit = bytes; }
    int64_t GetReceivedFileLimit() const { return receivedFileLimit; }

    // What the command's answer may bring before its release: messages
    // (flow control aside) and bytes (frames included); -1, the default: no
    // bound. An answer that goes past either is broken off, and the link
    // with it (Rpc::BoundAnswer); it is set before the command runs.
    void SetAnswerBound(int64_t messages, int64_t bytes)
    {
        answerMessages = messages;
        answerBytes = bytes;
    }
    int64_t GetAnswerMessageBound() const { return answerMessages; }
    int64_t GetAnswerByteBound() const { return answerBytes; }

protected:
    ClientUserConsole *Console() const;
    // The external-program step of Edit, Diff and Merge: flushes the
    // console's output, then runs the tool setting with the arguments that
    // are not null, into pager when one is given (clienttool.h).
    void RunTool(const char *program, const char *const *arguments, int count, const char *pager,
                 Error *e);
    // Removes the file most recently handed to Edit and forgets it.
    void RemoveEditFile(Error *e);

    Client *client = nullptr;
    Environment *enviro = nullptr;
    int binaryMode = 0;
    int quiet = 0;
    int loginPromptFlag;
    std::mutex lock;
    int outputCharset = 0;
    StrBuf editFile;
    int userFlag = 0;
    int apiLevel;
    ClientTransfer *transfer = nullptr;
    ClientSSO *ssoHandler = nullptr;
    int64_t receivedFileLimit = 0;
    int64_t answerMessages = -1;
    int64_t answerBytes = -1;

private:
    ClientUserConsole *console = nullptr;
};
