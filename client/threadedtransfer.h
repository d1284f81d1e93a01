// ThreadedTransfer: the client library's own ClientTransfer.
//
// Each of the connections runs on a worker thread of its own, with its own
// Client made from the settings of the parent connection (port, user,
// client, password, program name, version, charset translation).  The
// workers set up their connections one after another and then run their
// commands in parallel; Transfer waits for all of them.
//
// The object is also the ClientUser of every worker connection.  Output,
// messages and tagged records go on to the parent's ClientUser, one
// callback at a time (the transfer's mutex); progress objects only when
// the parent says they may be used from parallel threads; prompts, edits
// and the rest keep the base behaviour and never reach the parent.
//
// While a transfer runs, the interrupt handler is disabled and the
// parent's extensions are switched off; both are put back afterwards.
//
// WorkerSettings and OpenWorker are the one way a worker connection is made:
// the framework's own transfer starts its workers through them too.

#pragma once

#include <mutex>

#include "client/clienttransfer.h"
#include "client/clientuser.h"
#include "client/threadedkeepalive.h"

class KeepAlive;

class ThreadedTransfer : public ClientTransfer, public ClientUser
{
public:
    // What a worker connection takes from its parent, as the parent holds
    // it: the bytes are copied, never decoded and encoded again, so names
    // and secrets that are not ASCII reach the server unchanged.
    struct WorkerSettings
    {
        StrBuf port, user, client, password, prog, version;
        int trans = 0;
        // A charset to name for the connection; empty: none (the
        // translation above still applies).  Not read from the parent.
        StrBuf charset;

        void ReadFrom(ClientApi *parent);
    };

    ThreadedTransfer();

    // A new connection (the caller owns it), set up from settings with the
    // protocol variables of vars and those of a transfer connection, then
    // connected; keepAlive (not owned, may be null) is installed after the
    // connect.  A failed connect is left in e.  Connections are set up one
    // at a time, process-wide.
    static ClientApi *OpenWorker(const WorkerSettings &settings, StrDict &vars,
                                 KeepAlive *keepAlive, Error *e);

    int Transfer(ClientApi *client, ClientUser *ui, const char *command, StrArray &args,
                 StrDict &vars, int threads, Error *e) override;

    void HandleError(Error *err) override;
    void Message(Error *err) override;
    void OutputError(const char *text) override;
    void OutputInfo(char level, const char *text) override;
    void OutputBinary(const char *data, int length) override;
    void OutputText(const char *data, int length) override;
    void OutputStat(StrDict *record) override;
    int OutputStatPartial(StrDict *record) override;
    ClientProgress *CreateProgress(int type) override;
    ClientProgress *CreateProgress(int type, int64_t size) override;

private:
    // One worker connection: set up under the mutex, then the command.
    // The result is what the connection adds to the transfer's sum.
    int Worker(ClientApi *parent, ClientUser *ui, const char *command, StrArray &args,
               StrDict &vars);

    ClientUser *target = nullptr;
    // Serialises the callbacks into target.
    std::mutex mutex;
    ThreadedKeepAlive keepAlive;
};
