// ClientTransfer: how a command is run on several parallel connections.
//
// The server asks for a batch of files to come over N further connections
// ("client-ReceiveFiles"); the client then runs one command ("transmit")
// on each, all with the server's transfer token.  How those connections
// are run is this interface: a user interface may supply its own through
// ClientUser::SetTransfer (which owns it), and without one the client
// library uses a ThreadedTransfer (threadedtransfer.h) for the one call.

#pragma once

class ClientApi;
class ClientUser;
class Error;
class StrArray;
class StrDict;

class ClientTransfer
{
public:
    virtual ~ClientTransfer() = default;

    // Runs command with args on threads new connections to the server of
    // client, each with the protocol variables of vars, and the output of
    // all of them going to ui.  0 when every connection's command
    // succeeded; otherwise the sum of what the connections report (their
    // error counts, 1 for one that could not be set up).
    virtual int Transfer(ClientApi *client, ClientUser *ui, const char *command, StrArray &args,
                         StrDict &vars, int threads, Error *e) = 0;
};
