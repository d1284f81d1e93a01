// The alternative-sync agent of a connection: a program named by the
// setting ZVALTSYNC that takes over file work the server asks for.
//
// The handler lives in the connection's handle table under
// "altSyncHandle" for the length of a command.  For each request it sends
// the server message's variables to the agent as one line of JSON on the
// agent's standard input and reads one line of JSON back from its output.
// The agent is started from the setting split into words, each word's
// %name% references expanded on its own, so a value the server sent stays
// one argument and never reaches a shell.  Every reply wait and the stop
// have a time limit: an agent past it is killed and the user told.
// A setting "pipe:NAME" names an agent that already runs and listens on a
// local pipe (pipestream.h): the same lines travel over it, under the same
// limits, and an agent that does not answer in time is disconnected.

#pragma once

#include <cstdint>
#include <string>

#include "client/handletable.h"
#include "client/pipestream.h"
#include "support/pipedcommand.h"
#include "support/strbuf.h"

class Client;
class Error;
class StrDict;

class ClientAltSyncHandler : public LastChance
{
public:
    // The connection's handler, made on first use; none (and no error)
    // when the setting is "unset".
    static ClientAltSyncHandler *Get(Client *client, Error *e);

    explicit ClientAltSyncHandler(Client *client) : client(client) {}
    ~ClientAltSyncHandler() override;

    // Sends the current message to the agent and reads its answer: 0 for
    // success, the agent's non-zero result, 1 for a protocol failure, -1
    // when nothing was sent (the error then stays in e).  Otherwise every
    // failure has been reported to the user and e is clear.
    int Request(Error *e, StrDict *results, bool *pass);

    // The "clientRoot" of the last "check" that succeeded.
    const StrBuf &ClientRoot() const { return clientRoot; }

    // The variables of the current message the agent sees.
    void CollectVars(StrDict *out);

    // The request line for these variables, line feed included.
    static std::string RequestLine(StrDict *vars);

    // Time limits in milliseconds (tests shorten them).
    static void SetTimeLimits(int replyMs, int stopMs);

private:
    void Start(Error *e);
    int Stop(Error *e);
    bool IsAlive();
    // One reply line without its line end; false when the agent did not
    // answer in time (then stopped, with e set).  An agent whose output
    // ended gives an empty line.
    bool ReadReply(std::string &line, Error *e);
    // Closes and forgets the pipe (its close errors into e).
    void DropPipe(Error *e);

    int running = 0;
    Client *client; // not owned
    PipedCommand runner;
    PipeStream *pipe = nullptr; // owned
    StrBuf pending;
    StrBuf clientRoot;
};
