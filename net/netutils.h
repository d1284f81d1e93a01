// Network utilities shared by the endpoints and transports: start-up,
// socket-address texts, socket options with failure traces, and the trace
// level test of the "net" category.

#pragma once

#include "support/strbuf.h"

#include <sys/socket.h>

// Flags of FormatSockAddr and SocketNameText (the NetAddressFlags values).
enum NetSockAddrFlags
{
    NSA_HOSTNAME = 1, // look the address up as a host name
    NSA_PORT = 2,     // append ":" and the port number
};

// Start-up of the network layer, counted: 0 on success.  The first call
// makes the process ignore SIGPIPE.  Every endpoint calls NetStartup in its
// constructor and NetCleanup in its destructor.
int NetStartup();
void NetCleanup();
int NetStartupCount();

// Text of an IPv4 or IPv6 socket address: a host name (flag 1, when the
// address is not all zeros and has a name), else the numeric form with IPv6
// in brackets, then ":" and the port with flag 2.  Other families (or a
// failed conversion) give "unknown".
void FormatSockAddr(int family, const struct sockaddr *address, int flags, StrBuf &out);

// FormatSockAddr of the socket's local address; "unknown" when it cannot be
// read.
void SocketNameText(int socket, int flags, StrBuf &out);

// Port of an IPv4 or IPv6 address in host order; -1 for other families.
int SockAddrPort(const struct sockaddr *address);
bool IsIPv6SockAddr(const struct sockaddr *address);

// Numeric text of a raw 4-byte IPv4 or 16-byte IPv6 address.
void FormatInAddr(const void *rawAddress, bool isIPv6, StrBuf &out);

// inet_ntop: null on failure, errno set (EAFNOSUPPORT for other families).
const char *InetNtop(int family, const void *rawAddress, char *buffer, int size);

// getnameinfo; its result is also left as the thread's last error.
int GetNameInfo(const struct sockaddr *address, socklen_t length, char *host, socklen_t hostSize,
                char *service, socklen_t serviceSize, int flags);

// setsockopt; a failure is traced at net level 1 with both labels, the
// value and the error text.  Returns what setsockopt returned.
int SetSocketOption(const char *classLabel, int socket, int level, int option, const void *value,
                    socklen_t length, const char *optionLabel);
int SetSocketOption(const char *classLabel, int socket, int level, int option, int value,
                    const char *optionLabel);

// Whether traces of the "net" category at this level are on.
bool NetTraceLevel(int level);
// Whether traces of the "ssl" category at this level are on.
bool NetSslTraceLevel(int level);
