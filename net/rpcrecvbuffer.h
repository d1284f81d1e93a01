// RpcRecvBuffer: a received message body and its variables.
//
// Parse splits the body into named variables (a StrPtrDict; a name that
// comes twice is kept twice and a lookup finds the first) and positional
// arguments (variables with an empty name, in order).  Both hold views into
// the body: nothing is copied, and the views stay valid until the body is
// received into again.

#pragma once

#include "support/error.h"
#include "support/strarray.h"
#include "support/strbuf.h"
#include "support/strptrdict.h"

class RpcRecvBuffer
{
public:
    RpcRecvBuffer() = default;
    RpcRecvBuffer(const RpcRecvBuffer &) = delete;
    RpcRecvBuffer &operator=(const RpcRecvBuffer &) = delete;

    // Empties the variables and positional arguments and splits the body.
    // A malformed variable sets "RpcTransport: partner is not a Quarnel
    // client/server." in e; the variables before it stay.
    void Parse(Error *e);

    // Variables, positional arguments and body all emptied.
    void Clear();

    // The body to receive into (RpcTransport::ReceiveMessage) or to fill.
    StrBuf *GetBuffer() { return &body; }
    StrPtrDict *GetVars() { return &vars; }
    StrPtrArray *GetArgs() { return &args; }

    StrPtr *GetVar(const StrPtr &name) { return vars.FindVar(name); }
    StrPtr *GetVar(const char *name) { return vars.GetVar(name); }
    int VarCount() { return vars.VarCount(); }
    int ArgCount() const { return args.Count(); }
    const StrPtr *GetArg(int i) const { return args.Get(i); }

    // The trace line of one variable: at rpc level 3 "<who> name = value"
    // ("<big>" for a value of 110 bytes or more); at level 9 such a value
    // shows its first 40 bytes after "<truncated> ", in truncatedFormat.
    // A secret value (a ticket, a password, a login answer) is never shown:
    // it traces as "<hidden>" at every level.
    static void TraceVar(const char *plainFormat, const char *truncatedFormat, const StrPtr &name,
                         const StrPtr &value, bool secret = false);

    // Whether a variable of a message carries a secret: the ticket or
    // password of "client-SetPassword", and in what the client sends, the
    // answers that may be typed passwords ("data") and login responses.
    static bool IsSecret(const StrPtr &name, const StrPtr *func, bool sending);

    // Whether a message calling func carries a block of file data (a file
    // written, output of a file's content, a piece of a large variable):
    // such a message may be as long as rpc.filedata.maxsize, any other only
    // rpc.message.maxsize.
    static bool CarriesFileData(const StrPtr *func);

private:
    StrBuf body;
    StrPtrDict vars;
    StrPtrArray args;
};
