// Start-up, socket-address texts and socket options with failure traces.

#include "net/netutils.h"

#include "net/platform/netsocket.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/tunables.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace
{

// Turns socket addresses into text, sets socket options and counts the start-ups of the network
// layer. SocketNameText reads a socket's local address and hands it to FormatSockAddr, which tries
// a host name if asked, falls back to numeric text through InetNtop and takes the port from
// SockAddrPort. Both SetSocketOption forms end in one setsockopt call; its failure is traced, but
// acting on it is left to the caller. The state shared here is one atomic counter, raised by
// NetStartup and lowered by NetCleanup.
std::atomic<int> startups{0};

bool IsAllZero(int family, const struct sockaddr *address)
{
    if (family == AF_INET)
    {
        const auto *a = reinterpret_cast<const struct sockaddr_in *>(address);
        return a->sin_addr.s_addr == 0;
    }
    // Whatever is not AF_INET is read as IPv6, so the caller must have ruled out other families
    // first, as FormatSockAddr does.
    const auto *a = reinterpret_cast<const struct sockaddr_in6 *>(address);
    static const unsigned char zero[16] = {};
    return std::memcmp(&a->sin6_addr, zero, sizeof zero) == 0;
}

} // namespace

int NetStartup()
{
    // Sockets send with MSG_NOSIGNAL; TLS and pipe writes cannot, so the
    // signal is ignored for the whole process before the first connection.
    NetSocket::IgnoreBrokenPipeOnce();
    ++startups;
    return 0;
}

void NetCleanup()
{
    // A failed exchange reloads n, so the loop retries with the current count. It stops at 0, so a
    // surplus cleanup leaves the count at 0 instead of -1.
    int n = startups.load();
    while (n > 0 && !startups.compare_exchange_weak(n, n - 1))
    {
    }
}

int NetStartupCount()
{
    return startups.load();
}

bool NetTraceLevel(int level)
{
    return Tunables::Get(DT_NET) >= level;
}

bool NetSslTraceLevel(int level)
{
    return Tunables::Get(DT_SSL) >= level;
}

void FormatSockAddr(int family, const struct sockaddr *address, int flags, StrBuf &out)
{
    if (!address || (family != AF_INET && family != AF_INET6))
    {
        out.Set("unknown");
        return;
    }
    out.Clear();
    const bool v6 = family == AF_INET6;
    const socklen_t length = v6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
    bool named = false;
    if ((flags & NSA_HOSTNAME) && !IsAllZero(family, address))
    {
        char host[1025];
        // An IPv6 address without a name falls through to the numeric form.
        if (GetNameInfo(address, length, host, sizeof host, nullptr, 0, v6 ? NI_NAMEREQD : 0) == 0)
        {
            out.Set(host);
            named = true;
        }
    }
    if (!named)
    {
        char text[INET6_ADDRSTRLEN];
        const void *raw =
            v6 ? static_cast<const void *>(
                     &reinterpret_cast<const struct sockaddr_in6 *>(address)->sin6_addr)
               : static_cast<const void *>(
                     &reinterpret_cast<const struct sockaddr_in *>(address)->sin_addr);
        if (!InetNtop(family, raw, text, sizeof text))
        {
            out.Set("unknown");
        }
        else if (v6)
        {
            // The brackets keep the address's own colons apart from the one before the port: ::1
            // with port 1666 becomes [::1]:1666.
            out << "[" << text << "]";
        }
        else
        {
            out.Set(text);
        }
    }
    if (flags & NSA_PORT) out << ":" << SockAddrPort(address);
}

void SocketNameText(int socket, int flags, StrBuf &out)
{
    struct sockaddr_storage address;
    socklen_t length = sizeof address;
    // getsockname stores the address's real size in length even when it had to cut the address
    // off, so a length above the buffer size means an incomplete address.
    if (getsockname(socket, reinterpret_cast<struct sockaddr *>(&address), &length) != 0 ||
        length > sizeof address)
    {
        out.Set("unknown");
        return;
    }
    FormatSockAddr(address.ss_family, reinterpret_cast<struct sockaddr *>(&address), flags, out);
}

int SockAddrPort(const struct sockaddr *address)
{
    // Ports are stored in network byte order: the bytes 0x06 0x82 give 1666 on any host.
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const struct sockaddr_in *>(address)->sin_port);
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const struct sockaddr_in6 *>(address)->sin6_port);
    return -1;
}

bool IsIPv6SockAddr(const struct sockaddr *address)
{
    return address->sa_family == AF_INET6;
}

void FormatInAddr(const void *rawAddress, bool isIPv6, StrBuf &out)
{
    char text[INET6_ADDRSTRLEN];
    if (InetNtop(isIPv6 ? AF_INET6 : AF_INET, rawAddress, text, sizeof text))
        out.Set(text);
    else
        out.Clear();
}

const char *InetNtop(int family, const void *rawAddress, char *buffer, int size)
{
    if (family != AF_INET && family != AF_INET6)
    {
        errno = EAFNOSUPPORT;
        return nullptr;
    }
    return inet_ntop(family, rawAddress, buffer, static_cast<socklen_t>(size));
}

int GetNameInfo(const struct sockaddr *address, socklen_t length, char *host, socklen_t hostSize,
                char *service, socklen_t serviceSize, int flags)
{
    // Resolver codes are not errno values, so errno is left as the call
    // left it; callers branch on the result.
    return getnameinfo(address, length, host, hostSize, service, serviceSize, flags);
}

int SetSocketOption(const char *classLabel, int socket, int level, int option, const void *value,
                    socklen_t length, const char *optionLabel)
{
    const int rc = setsockopt(socket, level, option, value, length);
    if (rc != 0 && NetTraceLevel(1))
    {
        int shown = 0;
        // The value is untyped here, so it is copied rather than cast. An option shorter than an
        // int is traced as 0, a longer one by its first int.
        if (length >= static_cast<socklen_t>(sizeof(int))) std::memcpy(&shown, value, sizeof shown);
        StrBuf text;
        Error::LastNetErrorText(text);
        Debug::Printf("%s setsockopt(%s, %d) failed, error = %s\n", classLabel, optionLabel, shown,
                      text.Text());
    }
    return rc;
}

int SetSocketOption(const char *classLabel, int socket, int level, int option, int value,
                    const char *optionLabel)
{
    return SetSocketOption(classLabel, socket, level, option, &value, sizeof value, optionLabel);
}
