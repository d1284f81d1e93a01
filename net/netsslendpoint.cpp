// NetSslEndPoint: TLS transports from TCP sockets.

#include "net/netsslendpoint.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "net/netsslcredentials.h"
#include "net/netssltransport.h"
#include "net/netutils.h"
#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

NetSslEndPoint::NetSslEndPoint(Error *e) : NetTcpEndPoint(e) {}

NetSslEndPoint::~NetSslEndPoint()
{
    // Null when neither Listen nor Accept ran, which delete accepts.
    delete credentials;
}

void NetSslEndPoint::GetExpiration(StrBuf &out)
{
    out.Clear();
    if (credentials) credentials->GetExpiration(out);
}

void NetSslEndPoint::GetFingerprint(StrBuf &out)
{
    out.Clear();
    if (credentials && credentials->GetFingerprint().Length())
        out.Set(credentials->GetFingerprint());
}

void NetSslEndPoint::Listen(Error *e)
{
    listening = false;
    if (!credentials)
    {
        credentials = new NetSslCredentials;
        credentials->ReadCredentials(e);
    }
    // Also stops when the caller passed in an error that was already set.
    if (e->Test()) return;
    NetTcpEndPoint::Listen(e);
}

void NetSslEndPoint::CheckBind(Error *e)
{
    e->Set(MsgRpc::InvalidOperationSSL) << parser.Text();
}

void NetSslEndPoint::SetupSocket(int socket, int mode, Error *e)
{
    // Without this, small writes could wait for earlier data to be acknowledged; the transport
    // already gathers records into large writes itself.
    SetSocketOption("NetSslEndPoint", socket, IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY");
}

NetTransport *NetSslEndPoint::Connect(Error *e)
{
    int s = OpenSocket(SM_CONNECT, e);
    if (s < 0)
    {
        if (Tunables::Get(DT_SSL) >= 1)
            Debug::Printf("%s NetSslEndpoint::Connect In fail error code.\n", Prefix());
        return nullptr;
    }
    if (Tunables::Get(DT_SSL) >= 4)
        Debug::Printf("%s NetSslEndpoint setup connect socket on %d\n", Prefix(), s);
    auto *t = new NetSslTransport(s, false);
    // Must precede the handshake, which the first send or receive runs and which takes the server
    // name from this port.
    t->CopyPort(parser);
    t->SslClientInit(e);
    // Returned even if the context setup failed, so callers must test e, not just the pointer.
    return t;
}

NetTransport *NetSslEndPoint::Accept(KeepAlive *, Error *e)
{
    if (Tunables::Get(DT_SSL) >= 4)
        Debug::Printf("%s NetSslEndpoint accept on %d\n", Prefix(), sock);
    int s;
    do
        s = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
    while (s < 0 && errno == EINTR);
    if (s < 0)
    {
        // Runs before the trace, whose output could change errno.
        e->SetNetError("accept", "socket");
        if (Tunables::Get(DT_SSL) >= 1)
            Debug::Printf("NetSslEndpoint::Accept In fail error code.\n");
        e->Set(MsgRpc::SSLConnectionAcceptFailedClient) << parser.Text();
        return nullptr;
    }
    // Without a prior Listen these are empty, and SslServerInit reads the transport's own set if
    // the shared context is not built yet.
    if (!credentials) credentials = new NetSslCredentials;
    // The transport keeps pointers to the cipher strings until its handshake, so this endpoint
    // must outlive that; null selects the defaults.
    auto *t =
        new NetSslTransport(s, true, *credentials, cipherList.Length() ? &cipherList : nullptr,
                            cipherSuites.Length() ? &cipherSuites : nullptr);
    t->CopyPort(parser);
    t->SslServerInit(e);
    return t;
}
