// Building a message body variable by variable.  A streamed variable keeps
// room for its length, which is written when the variable is closed.

#include "net/rpcsendbuffer.h"

#include "net/rpcrecvbuffer.h"

namespace
{

// Storing byte by byte keeps the layout independent of the host's byte order and of alignment: 300
// goes out as 2C 01 00 00.
void PutLength(char *at, unsigned length)
{
    at[0] = static_cast<char>(length);
    at[1] = static_cast<char>(length >> 8);
    at[2] = static_cast<char>(length >> 16);
    at[3] = static_cast<char>(length >> 24);
}

} // namespace

void RpcSendBuffer::StartVar(const StrPtr &name)
{
    EndVar();
    body.Extend(name.Text(), static_cast<int>(name.Length()));
    body.Extend('\0');
    char *length = body.Alloc(4);
    PutLength(length, 0);
    // Kept as an offset because appending the value may move the buffer. For the name "data" in an
    // empty body it is 4 + 1 + 4 = 9; at least five bytes always precede a value, so 0 is free to
    // mean none open.
    varStart = static_cast<int>(body.Length());
}

void RpcSendBuffer::EndVar()
{
    if (!varStart) return;
    // Must run before the terminator is appended, or that byte would be counted: with varStart 9
    // and a body of 109 bytes, 100 is written at offset 5.
    PutLength(body.Text() + varStart - 4, body.Length() - static_cast<unsigned>(varStart));
    body.Extend('\0');
    varStart = 0;
}

void RpcSendBuffer::SetVar(const StrPtr &name, const StrPtr &value)
{
    EndVar();
    body.Extend(name.Text(), static_cast<int>(name.Length()));
    body.Extend('\0');
    PutLength(body.Alloc(4), value.Length());
    body.Extend(value.Text(), static_cast<int>(value.Length()));
    body.Extend('\0');
    RpcRecvBuffer::TraceVar("RpcSendBuffer %s = %s\n", "RpcSendBuffer %s = %s\n", name, value,
                            RpcRecvBuffer::IsSecret(name, nullptr, true));
}

void RpcSendBuffer::CopyVars(RpcRecvBuffer &received)
{
    StrPtrDict *vars = received.GetVars();
    StrPtr name, value;
    for (int i = 0; vars->VarAt(i, name, value); ++i)
    {
        // Walking by index also carries over a name that comes twice, which a lookup would reduce
        // to its first.
        if (name.XCompare(StrRef("func")) == 0 || name.XCompare(StrRef("data")) == 0) continue;
        SetVar(name, value);
    }
}

void RpcSendBuffer::Clear()
{
    body.Clear();
    varStart = 0;
}

void RpcSendBuffer::Reset()
{
    body.Reset();
    varStart = 0;
}

const StrPtr &RpcSendBuffer::GetBody()
{
    EndVar();
    return body;
}
