// The built-in RPC functions.

#include "client/rpcbuiltins.h"

#include <cstdio>

#include "client/rpc.h"
#include "support/error.h"

namespace
{

// The peer asks to compress both directions: its own from the message after
// this one, ours from the compress2 answer on.  The answer still goes out
// plain, so the peer can read it before it starts inflating.
void Compress1(Rpc *rpc, Error *e)
{
    rpc->StartRecvCompression(e);
    if (e->Test()) return;
    rpc->SendFunctionMessage("compress2");
    rpc->StartSendCompression(e);
}

void Compress2(Rpc *rpc, Error *e)
{
    rpc->StartRecvCompression(e);
}

void Echo(Rpc *rpc, Error *)
{
    StrPtr *arg = rpc->GetVar("arg");
    std::printf("%s\n", arg ? arg->Text() : "");
    std::fflush(stdout);
}

void Flush1(Rpc *rpc, Error *)
{
    rpc->EchoVars();
    rpc->Invoke("flush2");
}

void Flush2(Rpc *rpc, Error *)
{
    StrPtr *fseq = rpc->GetVar("fseq");
    StrPtr *rseq = rpc->GetVar("rseq");
    rpc->Acknowledge(fseq ? fseq->Atoi() : 0, rseq ? rseq->Atoi() : 0);
}

void Protocol(Rpc *rpc, Error *)
{
    StrPtr *level = rpc->GetVar("server2");
    if (!level) level = rpc->GetVar("server");
    if (level) rpc->SetServerProtocol(level->Atoi());
}

void Release(Rpc *rpc, Error *)
{
    rpc->SetEndDispatch();
}

} // namespace

const RpcFunction RpcBuiltinFunctions[] = {
    {"compress1", Compress1}, {"compress2", Compress2}, {"echo", Echo},
    {"flush1", Flush1},       {"flush2", Flush2},       {"protocol", Protocol},
    {"release", Release},     {"release2", Release},    {nullptr, nullptr},
};
