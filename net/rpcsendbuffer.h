// RpcSendBuffer: the body of the message being built.
//
// A body is a sequence of variables, each the name, a 0 byte, the value
// length (4 bytes, least significant first), the value and a 0 byte.  An
// empty name is a positional argument.  Large values can be streamed: after
// StartVar the caller appends value bytes to GetBuffer(), and the length is
// filled in when the variable is closed.

#pragma once

#include "support/strbuf.h"

class RpcRecvBuffer;

class RpcSendBuffer
{
public:
    RpcSendBuffer() = default;
    RpcSendBuffer(const RpcSendBuffer &) = delete;
    RpcSendBuffer &operator=(const RpcSendBuffer &) = delete;

    // Closes an open variable and starts one named name; value bytes are
    // then appended to GetBuffer().
    void StartVar(const StrPtr &name);
    void StartVar(const char *name) { StartVar(StrRef(name)); }
    // Writes the open variable's length and terminator; nothing when no
    // variable is open.
    void EndVar();
    bool VarOpen() const { return varStart != 0; }

    // Closes an open variable and writes a whole one (traced at rpc level 3).
    void SetVar(const StrPtr &name, const StrPtr &value);
    void SetVar(const char *name, const StrPtr &value) { SetVar(StrRef(name), value); }

    // Every named variable of a received message, in order, except "func"
    // and "data"; positional arguments are not copied.
    void CopyVars(RpcRecvBuffer &received);

    // Body length 0, no variable open; Reset also frees the memory.
    void Clear();
    void Reset();

    // The raw body, for appending the value of an open variable.
    StrBuf *GetBuffer() { return &body; }
    // The body ready to send: an open variable is closed first.
    const StrPtr &GetBody();
    unsigned Length() const { return body.Length(); }

private:
    StrBuf body;
    int varStart = 0; // offset of the open variable's value; 0 = none open
};
