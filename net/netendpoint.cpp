// NetEndPoint::Create: the endpoint class for each kind of server address.

#include "net/netendpoint.h"

#include "net/netsslendpoint.h"
#include "net/netstdioendpoint.h"
#include "net/nettcpendpoint.h"
#include "support/msgcatalog.h"

namespace
{

// TLS endpoints ("ssl" prefixes).
NetEndPoint *CreateSslEndPoint(const NetPortParser &, Error *e)
{
    return new NetSslEndPoint(e);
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
