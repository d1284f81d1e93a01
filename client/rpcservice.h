// RpcService: what a connection is made with: the server address and its
// endpoint, the registry of functions the peer may call here, and the
// protocol variables announced in the first message of every connection.
// A Client embeds one; its Rpc part refers to it.

#pragma once

#include "client/rpcfunctionregistry.h"
#include "support/strbuf.h"
#include "support/strbufdict.h"

class Error;
class NetEndPoint;

// Replaces the first variable of the name in place (dropping later ones of
// that name), or appends it; the order of the others is kept.
void ReplaceKeepingOrder(StrBufDict &dict, const StrPtr &name, const StrPtr &value);

class RpcService
{
public:
    // The only connection mode the client uses: connect to the address.
    static const int connectMode = 2;

    // Connect mode, the built-in functions registered, no endpoint.
    RpcService();
    RpcService(const RpcService &) = delete;
    RpcService &operator=(const RpcService &) = delete;
    virtual ~RpcService();

    // The endpoint's own certificate fingerprint; empty without endpoint.
    virtual void GetFingerprint(StrBuf &out);
    // The endpoint's listening address; empty without endpoint.
    virtual StrBuf GetListenAddress(int flags);

    // Adds a function table; later tables are searched first.
    void AddFunctions(const RpcFunction *table);

    // Replaces the endpoint by one made from the address (errors of the
    // endpoint factory come back in e) and keeps the address text.
    void SetEndpoint(const char *address, Error *e);
    // Replaces the endpoint by one made elsewhere (taken over), for
    // transports the factory does not know.
    void SetEndpoint(NetEndPoint *endpoint, const StrPtr &address);

    // Appends a protocol variable; it goes out from the next connection on.
    void SetProtocol(const char *name, const StrPtr &value);
    void SetProtocol(const char *name, const char *value);
    // Replaces every variable of that name by one with this value, so a
    // setting made again for each connection is announced once.
    void ReplaceProtocol(const char *name, const StrPtr &value);
    // "name=value" sets name to value; a text without "=" sets the whole
    // text as a name with the empty value.
    void SetProtocolV(const char *text);

    int GetMode() const { return mode; }
    RpcFunctionRegistry *GetRegistry() { return registry; }
    NetEndPoint *GetEndpoint() { return endpoint; }
    const StrBuf &GetAddress() const { return address; }
    // The announced variables, in the order they were set.
    StrDict &GetProtocolVars() { return protocolVars; }

private:
    int mode = connectMode;
    RpcFunctionRegistry *registry;
    NetEndPoint *endpoint = nullptr;
    StrBuf address;
    StrBufDict protocolVars;
};
