// Resolution with the family and flag rules of the port, socket opening with
// a fall-back to the other family, and listen, accept and connect.

#include "net/nettcpendpoint.h"

#include "net/netresolver.h"
#include "net/nettcptransport.h"
#include "net/netutils.h"
#include "net/platform/netselectset.h"
#include "net/platform/netsocket.h"
#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace
{

// Turns a parsed port into a listening or a connected TCP socket. Listen, CheckBind and Connect go
// through OpenSocket, which resolves the address with GetAddrInfo, picks one entry from the answer
// and lets CreateSocket open, tune and bind or connect it, with one more try on the other address
// family. Listen keeps its descriptor in sock, which Accept then waits on, so a successful Listen
// has to come first. Connect and Accept wrap their new descriptor in a NetTcpTransport.
// IsOtherPort makes the same choice of address but opens no socket.
bool IsNumeric(const StrPtr &text)
{
    // An empty service is not a number, so it skips the range check and goes to the resolver as it
    // is.
    if (!text.Length()) return false;
    // Digits only: "+80" or "-1" counts as a name here and is left for the resolver to judge.
    for (unsigned i = 0; i < text.Length(); ++i)
        if (text.Text()[i] < '0' || text.Text()[i] > '9') return false;
    return true;
}

// The resolver's answers that mean the name has no address (as asked).
bool IsHostNotFound(int code)
{
    if (code == EAI_NONAME) return true;
#ifdef EAI_NODATA
    // Not every system defines this code and the next one, hence the guards around them.
    if (code == EAI_NODATA) return true;
#endif
#ifdef EAI_ADDRFAMILY
    if (code == EAI_ADDRFAMILY) return true;
#endif
    return false;
}

// A numeric service above 65535, judged on all its digits: atoi would wrap
// past the int range, and the system resolver keeps only the low 16 bits, so
// such a port would quietly name another one.
bool IsOutOfRangePort(const StrPtr &service)
{
    // The text must be all digits, as the subtraction of '0' means nothing for other characters;
    // GetAddrInfo tests IsNumeric first.
    unsigned long value = 0;
    for (unsigned i = 0; i < service.Length(); ++i)
    {
        value = value * 10 + static_cast<unsigned long>(service.Text()[i] - '0');
        // Leaving at the first value above the limit keeps long input from overflowing. For
        // 4294967376, which is 80 in its low 32 bits, the value runs 4, 42, 429, 4294, 42949,
        // 429496 and stops there.
        if (value > 65535) return true;
    }
    return false;
}

void AddressText(const struct addrinfo *a, StrBuf &out)
{
    FormatSockAddr(a->ai_family, a->ai_addr, NSA_PORT, out);
}

} // namespace

// The resolver starts as the system's, so the pointer is valid before anyone calls SetResolver. A
// failed start-up is kept in startupResult and reported only when the caller passed an Error.
NetTcpEndPoint::NetTcpEndPoint(Error *e) : resolver(&NetResolver::System())
{
    startupResult = NetStartup();
    if (startupResult != 0 && e)
    {
        StrBuf number;
        number << startupResult;
        e->SetNetError("Network initialization failure", number.Text());
    }
}

NetTcpEndPoint::~NetTcpEndPoint()
{
    // The socket is closed before NetCleanup ends the use of the network. Inside a destructor this
    // call reaches this class's version, not an override.
    StopListening();
    NetCleanup();
}

void NetTcpEndPoint::SetResolver(NetResolver *r)
{
    // Null is replaced here because GetAddrInfo uses the pointer without a test. The caller must
    // keep its own resolver alive as long as it is set.
    resolver = r ? r : &NetResolver::System();
}

StrBuf NetTcpEndPoint::GetListenAddress(int flags)
{
    SocketNameText(sock, flags, listenAddress);
    return listenAddress;
}

StrBuf NetTcpEndPoint::HostText()
{
    hostText.Set(parser.Host());
    return hostText;
}

StrBuf NetTcpEndPoint::DisplayHost()
{
    const StrBuf &host = parser.Host();
    StrBuf out;
    // Brackets keep the colons of an IPv6 literal apart from a port added later: "::1" becomes
    // "[::1]", while "[::1]" and plain host names stay unchanged.
    if (host.Length() && host.Text()[0] != '[' && IsIPv6Literal(host.Text()))
        out << "[" << host << "]";
    else
        out.Set(host);
    return out;
}

// Asks the resolver up to three times, each retry with fewer flags. The error is cleared before
// each retry, so the caller sees only the outcome of the last one. The hints stay in the caller's
// list.
bool NetTcpEndPoint::GetAddrInfo(int mode, AddrInfoList &list, Error *e)
{
    StrBuf label;
    label << "[" << list.host << "]:" << list.service;
    e->Clear();

    if (IsNumeric(list.service) && IsOutOfRangePort(list.service))
    {
        e->Set(MsgRpc::TCPPortNumberOutRange) << list.service;
        return false;
    }

    list.hints.ai_family = parser.RequiresIPv4()   ? AF_INET
                           : parser.RequiresIPv6() ? AF_INET6
                                                   : AF_UNSPEC;
    const bool names6 = parser.NamesIPv6();
    // AI_ADDRCONFIG leaves out families for which this host has no address configured. It is not
    // set when the port names IPv6, so IPv6 answers are not filtered away on a host that lacks
    // such an address.
    int flags = names6 ? AI_ALL : (AI_ALL | AI_ADDRCONFIG);
    if (mode != SM_CONNECT)
    {
        // With AI_PASSIVE an empty host resolves to the wildcard address, which suits bind; for a
        // connect it would mean loopback, so the flag is left out there.
        flags |= AI_PASSIVE;
        if (parser.AllowsIPv4() && parser.AllowsIPv6()) flags |= AI_V4MAPPED;
    }
    list.hints.ai_flags = flags;
    if (NetTraceLevel(1))
        Debug::Printf("NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x)\n", label.Text(),
                      list.hints.ai_family, flags);

    if (resolver->Resolve(list, e)) return true;

    if (list.lastError == EAI_BADFLAGS)
    {
        // The retry drops AI_ALL and AI_V4MAPPED but keeps the two flags that change what the
        // answer means: the configured-address filter and, when binding, the passive one.
        flags = (names6 ? 0 : AI_ADDRCONFIG) | (mode != SM_CONNECT ? AI_PASSIVE : 0);
        list.hints.ai_flags = flags;
        if (NetTraceLevel(1))
            Debug::Printf(
                "%s NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x) [retry]\n",
                Prefix(), label.Text(), list.hints.ai_family, flags);
        e->Clear();
        if (resolver->Resolve(list, e)) return true;
    }

    // Loopback does not count as a configured address, so on a host without a network the filter
    // can hide names that do exist. This looks at the latest answer and the latest flags, so it
    // can follow either the first attempt or the bad-flags retry.
    if (IsHostNotFound(list.lastError) && (flags & AI_ADDRCONFIG))
    {
        flags &= ~AI_ADDRCONFIG;
        list.hints.ai_flags = flags;
        if (NetTraceLevel(1))
            Debug::Printf(
                "%s NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x) [retry-2]\n",
                Prefix(), label.Text(), list.hints.ai_family, flags);
        e->Clear();
        return resolver->Resolve(list, e);
    }
    return false;
}

struct addrinfo *NetTcpEndPoint::FirstOfFamily(struct addrinfo *list, int family)
{
    // The resolver's order is kept within a family, so its best address of that family wins.
    for (struct addrinfo *a = list; a; a = a->ai_next)
        if (family == AF_UNSPEC || a->ai_family == family) return a;
    return nullptr;
}

struct addrinfo *NetTcpEndPoint::FirstNotOfFamily(struct addrinfo *list, int family)
{
    for (struct addrinfo *a = list; a; a = a->ai_next)
        if (a->ai_family != family) return a;
    return nullptr;
}

// The caller owns the returned descriptor and must close it or hand it on.
int NetTcpEndPoint::OpenSocket(int mode, Error *e)
{
    StrBuf host(parser.Host());
    StrBuf service(parser.Port());
    // A listen check skips the syntax test and resolves without a service, so the bind that
    // follows tries the address rather than the port.
    if (mode == SM_CHECK)
    {
        service.Clear();
        if (!host.Length()) host.Set(parser.HostPort());
    }
    else if (!parser.CheckSyntax(e))
    {
        return -1;
    }

    AddrInfoList list(host, service);
    if (!GetAddrInfo(mode, list, e)) return -1;

    const bool resolverOrder = parser.UsesResolverOrder();
    const bool prefer6 = parser.PrefersIPv6();
    // Null when the preferred family has no entry; CreateSocket then returns -1 without touching
    // the error, and the other family gets its turn below.
    struct addrinfo *choice =
        resolverOrder ? list.result : FirstOfFamily(list.result, prefer6 ? AF_INET6 : AF_INET);
    int s = CreateSocket(mode, choice, e);
    if (s < 0)
    {
        struct addrinfo *second = nullptr;
        if (resolverOrder)
        {
            // At most one address per family is tried. For a list of IPv6, IPv6, IPv4 the first
            // entry is tried, then the IPv4 one, and the second IPv6 entry is passed over.
            if (list.result) second = FirstNotOfFamily(list.result, list.result->ai_family);
        }
        else if (prefer6 ? parser.AllowsIPv4() : parser.AllowsIPv6())
        {
            second = FirstOfFamily(list.result, prefer6 ? AF_INET : AF_INET6);
        }
        // If there is no second entry, the error from the first attempt stays in place for the
        // caller.
        s = CreateSocket(mode, second, e);
    }
    if (s >= 0) e->Clear(); // the first family's failure no longer matters
    return s;
}

// The descriptor belongs to this method until it is returned; each failure after socket() succeeds
// closes it first.
int NetTcpEndPoint::CreateSocket(int mode, struct addrinfo *choice, Error *e)
{
    if (!choice) return -1;
    if (NetTraceLevel(1))
    {
        StrBuf text;
        AddressText(choice, text);
        Debug::Printf("%s NetTcpEndPoint try socket(%d, %d, %d, %s)\n", Prefix(), choice->ai_family,
                      choice->ai_socktype, choice->ai_protocol, text.Text());
    }
    // Close-on-exec: commands started later must not hold our connections.
    const int s =
        socket(choice->ai_family, choice->ai_socktype | SOCK_CLOEXEC, choice->ai_protocol);
    if (s < 0)
    {
        e->SetNetError("socket", "create");
        if (NetTraceLevel(1))
        {
            StrBuf text;
            Error::LastNetErrorText(text);
            Debug::Printf("%s NetTcpEndPoint socket(%d, %d, %d) failed, error = %s\n", Prefix(),
                          choice->ai_family, choice->ai_socktype, choice->ai_protocol, text.Text());
        }
        return -1;
    }

    // Raise small system buffers to net.tcpsize; larger ones stay.
    const int tcpSize = Tunables::Get(T_NET_TCPSIZE);
    // The buffers are set before connect or bind because TCP settles its window scale in the
    // handshake. With net.tcpsize at 524288, a buffer of 87380 is raised and one of 1048576 is
    // left alone.
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 && size < tcpSize)
        SetSocketOption("NetTcpEndPoint", s, SOL_SOCKET, SO_SNDBUF, tcpSize, "SO_SNDBUF");
    // Setting SO_RCVBUF by hand switches off the Linux kernel's own tuning of the receive buffer,
    // so it is left alone when autotuning is on.
    if (Tunables::Get(T_NET_AUTOTUNE) == 0)
    {
        size = 0;
        // getsockopt writes the length back, so it has to be set again before each call.
        length = sizeof size;
        if (getsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 && size < tcpSize)
            SetSocketOption("NetTcpEndPoint", s, SOL_SOCKET, SO_RCVBUF, tcpSize, "SO_RCVBUF");
    }

    if (mode == SM_LISTEN && choice->ai_family == AF_INET6)
    {
        // This has to be set before bind. With 0 one IPv6 socket also takes IPv4 clients, as
        // mapped addresses; with 1 it serves IPv6 alone. Setting it either way avoids depending on
        // the system's default.
        const int only6 = parser.RequiresIPv6() ? 1 : 0;
        if (NetTraceLevel(1))
            Debug::Printf("%s NetTcpEndPoint setsockopt(IPV6_V6ONLY, %d)\n", Prefix(), only6);
        SetSocketOption("NetTcpEndPoint", s, IPPROTO_IPV6, IPV6_V6ONLY, only6, "IPV6_V6ONLY");
    }

    SetupSocket(s, mode, e);

    int rc;
    if (mode == SM_CONNECT && keepAlive)
    {
        // Without a listener the refusal comes at once; a host that drops
        // the handshake would hold the connect for minutes, so it is
        // waited for in steps that ask the caller whether to go on.
        if (!NetSocket::SetBlocking(s, false))
        {
            e->SetNetError("fcntl", "socket");
            NetSocket::Close(s);
            return -1;
        }
        rc = connect(s, choice->ai_addr, choice->ai_addrlen);
        // In both cases the handshake goes on in the background, and the socket turns writable
        // when it has ended, well or badly.
        if (rc != 0 && (errno == EINPROGRESS || errno == EINTR))
        {
            NetSelectSet set(s);
            for (;;)
            {
                if (!keepAlive->IsAlive())
                {
                    e->Set(MsgRpc::TCPReceiveInterruptedClient);
                    NetSocket::Close(s);
                    return -1;
                }
                // Wait uses these for both request and answer, so they are set afresh on each
                // pass.
                int readable = 0, writable = 1;
                // The step is the caller's interval but at most 100 ms: 20 gives 20, 250 gives
                // 100, and 0 or less gives 100.
                const int step = keepAlive->GetPollInterval() > 0
                                     ? std::min(keepAlive->GetPollInterval(), 100)
                                     : 100;
                const int ready = set.Wait(readable, writable, step);
                if (ready < 0) break;
                if (ready == 0) continue;
                // Writable only says that the handshake is over; SO_ERROR tells whether it
                // succeeded.
                int failure = 0;
                socklen_t length = sizeof failure;
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) break;
                // Puts the result where a blocking connect would have left it, so the error report
                // below works for both paths.
                errno = failure;
                rc = failure == 0 ? 0 : -1;
                break;
            }
        }
        // Both paths return a blocking socket; the transport switches it to non-blocking itself.
        if (rc == 0 && !NetSocket::SetBlocking(s, true)) rc = -1;
    }
    else
    {
        // Only bind is repeated after a signal. An interrupted connect carries on by itself, and a
        // second call would fail with EALREADY.
        do
        {
            rc = mode == SM_CONNECT ? connect(s, choice->ai_addr, choice->ai_addrlen)
                                    : bind(s, choice->ai_addr, choice->ai_addrlen);
        } while (rc != 0 && errno == EINTR && mode != SM_CONNECT);
    }
    if (rc == 0) return s;

    // Formatting the address may change errno, which the error report still needs.
    const int saved = errno;
    StrBuf text;
    AddressText(choice, text);
    errno = saved;
    const bool v6 = choice->ai_family == AF_INET6;
    if (mode == SM_CONNECT)
        v6 ? e->SetNetError2("connect (IPv6)", text.Text())
           : e->SetNetError("connect", text.Text());
    else
        v6 ? e->SetNetError2("bind (IPv6)", text.Text()) : e->SetNetError("bind", text.Text());
    NetSocket::Close(s);
    return -1;
}

void NetTcpEndPoint::Listen(Error *e)
{
    // Set before the socket is opened so that the trace lines from OpenSocket already carry the
    // listening prefix.
    listening = true;
    sock = OpenSocket(SM_LISTEN, e);
    if (sock < 0)
    {
        // Only a successful Listen leaves the endpoint listening.
        listening = false;
        e->Set(MsgRpc::TCPListenFailed) << parser.HostPort();
        return;
    }
    if (listen(sock, Tunables::Get(T_NET_BACKLOG)) != 0)
    {
        StrBuf address;
        const int saved = errno;
        // The bound address can be read only while the socket is open, so its text is taken before
        // the close; errno is kept for the report.
        SocketNameText(sock, NSA_PORT, address);
        errno = saved;
        e->SetNetError("listen", parser.Text().Text());
        NetSocket::Close(sock);
        // Without this, StopListening or the destructor would close the number again, when it may
        // already belong to another file.
        sock = -1;
        listening = false;
        e->Set(MsgRpc::TCPListenFailed) << address;
        return;
    }
    if (NetTraceLevel(1))
    {
        StrBuf address;
        SocketNameText(sock, NSA_PORT, address);
        Debug::Printf("%s NetTcpEndPoint %s listening\n", Prefix(), address.Text());
    }
}

// Leaves sock and the listening state untouched. Success shows as a clear error, failure as the
// one OpenSocket set.
void NetTcpEndPoint::CheckBind(Error *e)
{
    const int s = OpenSocket(SM_CHECK, e);
    if (s >= 0) NetSocket::Close(s);
}

void NetTcpEndPoint::StopListening()
{
    // May be called repeatedly, as a sock of -1 is skipped.
    if (sock >= 0) NetSocket::Close(sock);
    sock = -1;
}

NetTransport *NetTcpEndPoint::Connect(Error *e)
{
    const int s = OpenSocket(SM_CONNECT, e);
    if (s < 0)
    {
        e->Set(MsgRpc::TCPConnectFailed) << parser.HostPort();
        return nullptr;
    }
    if (NetTraceLevel(1)) Debug::Printf("%s NetTcpEndpoint connect on %d\n", Prefix(), s);
    // The transport takes over the descriptor and the caller gets the transport. The false marks
    // the connecting side, which is the one that later sends the half-close.
    auto *t = new NetTcpTransport(s, false);
    t->CopyPort(parser);
    return t;
}

// With a keepAlive it waits in steps and can be given up between them; without one it blocks in
// accept4 until a client comes.
NetTransport *NetTcpEndPoint::Accept(KeepAlive *keepAlive, Error *e)
{
    if (NetTraceLevel(1)) Debug::Printf("%s NetTcpEndpoint accept on %d\n", Prefix(), sock);
    int s;
    for (;;)
    {
        if (keepAlive)
        {
            NetSelectSet set(sock);
            for (;;)
            {
                if (!keepAlive->IsAlive())
                {
                    e->Set(MsgRpc::TCPReceiveInterruptedClient);
                    return nullptr;
                }
                int readable = 1, writable = 0;
                // A caller that has gone away is noticed after at most about half a second.
                const int rc = set.Wait(readable, writable, 500);
                if (rc < 0)
                {
                    e->SetSysError("select", "accept");
                    return nullptr;
                }
                if (rc > 0) break;
            }
        }
        // An accepted socket does not inherit close-on-exec from the listening one, so it is asked
        // for here.
        s = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
        if (s >= 0) break;
        // Goes back to the outer loop, so the keepAlive is asked again before the next accept.
        if (errno == EINTR) continue;
        e->SetNetError("accept", "socket");
        e->Set(MsgRpc::TCPConnectionAcceptFailed);
        return nullptr;
    }
    auto *t = new NetTcpTransport(s, true);
    t->CopyPort(parser);
    return t;
}

// Tells whether the given address uses another port than this endpoint. An address that fails the
// syntax check, or an own host that does not resolve, counts as another port; the reasons stay in
// the local error and are dropped.
bool NetTcpEndPoint::IsOtherPort(const char *address)
{
    NetPortParser other(address);
    Error e;
    if (!other.CheckSyntax(&e)) return true;

    StrBuf host(parser.Host());
    StrBuf service(parser.Port());
    if (!host.Length())
    {
        host.Set(parser.Port());
        service.Clear();
    }
    AddrInfoList list(host, service);
    if (!GetAddrInfo(SM_CHECK, list, &e)) return true;

    const bool resolverOrder = parser.UsesResolverOrder();
    const bool prefer6 = parser.PrefersIPv6();
    struct addrinfo *choice =
        resolverOrder ? list.result : FirstOfFamily(list.result, prefer6 ? AF_INET6 : AF_INET);
    // Falls back to the other family under the same rules as OpenSocket, but only when the list
    // has no preferred entry, since nothing is tried here.
    if (!choice)
    {
        if (resolverOrder && list.result)
            choice = FirstNotOfFamily(list.result, list.result->ai_family);
        else if (prefer6 && parser.AllowsIPv4())
            choice = FirstOfFamily(list.result, AF_INET);
        else if (!prefer6 && parser.AllowsIPv6())
            choice = FirstOfFamily(list.result, AF_INET6);
    }
    if (!choice) return true;
    const int port = SockAddrPort(choice->ai_addr);
    if (port == -1) return true;
    // Port 0 names no particular port and so conflicts with none: 1666 against 1667 gives true,
    // 1666 against 1666 gives false, and 0 gives false for whatever the other one is.
    return port != 0 && port != other.PortNumber();
}
