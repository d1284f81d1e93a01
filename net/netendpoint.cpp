// NetEndPoint::Create: the endpoint class for each kind of server address.

#include "net/netendpoint.h"

#include "net/netstdioendpoint.h"
#include "net/nettcpendpoint.h"
#include "support/msgcatalog.h"

namespace
{

// TLS endpoints ("ssl" prefixes).
NetEndPoint *CreateSslEndPoint(const NetPortParser &, Error *e)
{
    // Until the TLS endpoint is linked in, an ssl address is refused rather
    // than served in the clear.
    e->Set(MsgRpc::TryingUseSSLWhenSSL);
    return nullptr;
}

// Command pipes ("rsh" and "jsh" prefixes).
NetEndPoint *CreateStdioEndPoint(const NetPortParser &parsed, Error *e)
{
    return new NetStdioEndPoint(parsed.IsJsh(), e);
}

} // namespace

NetEndPoint *NetEndPoint::Create(const char *address, Error *e)
{
    NetPortParser parsed(address);
    NetEndPoint *endPoint;
    if (parsed.IsRsh() || parsed.IsJsh())
        endPoint = CreateStdioEndPoint(parsed, e);
    else if (parsed.IsSsl())
        endPoint = CreateSslEndPoint(parsed, e);
    else
        endPoint = new NetTcpEndPoint(e);
    if (endPoint) endPoint->parser = parsed;
    return endPoint;
}
