// RpcService: address, endpoint, function registry and announced variables.

#include "client/rpcservice.h"

#include <cstring>

#include "client/rpcbuiltins.h"
#include "net/netendpoint.h"
#include "support/error.h"

// Holds what a connection is set up from: the endpoint with its address, the function registry and
// the variables announced to the peer. The constructor registers the built-in table before
// AddFunctions can append others, so later tables win lookups. The service deletes its endpoint
// and registry but only refers to the function tables.
void ReplaceKeepingOrder(StrBufDict &dict, const StrPtr &name, const StrPtr &value)
{
    // The dictionary's own erase moves its last variable into the gap, and
    // the order of announced variables is what the peer sees.
    StrBufDict kept;
    bool replaced = false;
    StrPtr n, v;
    for (int i = 0; dict.VarAt(i, n, v); ++i)
    {
        if (std::strcmp(n.Text(), name.Text()) != 0)
            kept.StoreVar(n, v);
        else if (!replaced)
        {
            // The first match takes the new value in place and later duplicates are dropped: a=1,
            // b=2, a=3 with a set to 9 becomes a=9, b=2.
            kept.StoreVar(n, value);
            replaced = true;
        }
    }
    if (!replaced) kept.StoreVar(name, value);
    dict = kept;
}

RpcService::RpcService() : registry(new RpcFunctionRegistry)
{
    registry->Add(RpcBuiltinFunctions);
}

RpcService::~RpcService()
{
    delete registry;
    delete endpoint;
}

void RpcService::GetFingerprint(StrBuf &out)
{
    if (endpoint)
        endpoint->GetFingerprint(out);
    else
        out.Clear();
}

StrBuf RpcService::GetListenAddress(int flags)
{
    if (!endpoint) return StrBuf();
    return endpoint->GetListenAddress(flags);
}

void RpcService::AddFunctions(const RpcFunction *table)
{
    registry->Add(table);
}

void RpcService::SetEndpoint(const char *address, Error *e)
{
    delete endpoint;
    endpoint = NetEndPoint::Create(address ? address : "", e);
    this->address.Set(address ? address : "");
}

void RpcService::SetEndpoint(NetEndPoint *newEndpoint, const StrPtr &newAddress)
{
    // Takes ownership of the new endpoint; passing the current one again must not delete it, or
    // the member would dangle.
    if (newEndpoint != endpoint) delete endpoint;
    endpoint = newEndpoint;
    address.Set(newAddress);
}

void RpcService::SetProtocol(const char *name, const StrPtr &value)
{
    protocolVars.StoreVar(StrRef(name), value);
}

void RpcService::SetProtocol(const char *name, const char *value)
{
    SetProtocol(name, StrRef(value ? value : ""));
}

void RpcService::ReplaceProtocol(const char *name, const StrPtr &value)
{
    ReplaceKeepingOrder(protocolVars, StrRef(name), value);
}

void RpcService::SetProtocolV(const char *text)
{
    if (!text) return;
    const char *equals = std::strchr(text, '=');
    if (!equals)
    {
        SetProtocol(text, StrRef(""));
        return;
    }
    StrBuf name;
    // Splits at the first equals sign, so x=1=2 stores x with the value 1=2.
    name.Set(text, static_cast<unsigned>(equals - text));
    SetProtocol(name.Text(), StrRef(equals + 1));
}
