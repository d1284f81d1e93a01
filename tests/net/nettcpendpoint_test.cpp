// The TCP endpoint: the resolver's family and flags and their retries (with
// a scripted resolver), the choice of address family and the fall-back to
// the other one, and listen, accept and connect on loopback.

#include "net/netendpoint.h"
#include "net/netresolver.h"
#include "net/nettcpendpoint.h"
#include "net/nettransport.h"
#include "net/netutils.h"

#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"
#include "tests/testserver/testserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace nettcpendpoint_test
{

namespace
{

// Flattens the error through Fmt into plain text, so a test can compare the whole stack of
// messages in one string. The result is a std::string, which outlives the local buffer.
std::string Text(const Error &e)
{
    StrBuf out;
    e.Fmt(out);
    return out.Text();
}

// Tells whether ::1 can really be bound here, since a system can offer the IPv6 family and still
// have no loopback address for it. Tests use the answer to skip IPv6 rows instead of failing them.
bool HaveIPv6Loopback()
{
    const int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0) return false;
    struct sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // The port is still zero from the initialiser, so the system picks a free one and the probe
    // cannot clash with a port in use.
    const bool ok = bind(s, reinterpret_cast<struct sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// A resolver that answers from a script: each lookup takes the next code
// (0: success with the given numeric addresses) and is recorded with the
// family and flags it was asked with.
class ScriptedResolver : public NetResolver
{
public:
    struct Call
    {
        int family;
        int flags;
    };

    // Plays one step of the script per lookup. A non-zero code fails with an error set, as a
    // failed lookup would, so a caller that retries has an error to get rid of. Zero succeeds with
    // a freshly built chain, even when addresses is empty.
    bool Resolve(AddrInfoList &list, Error *e) override
    {
        // Recorded before the answer is chosen, so failed lookups count too and the order of calls
        // is the order of the tries.
        calls.push_back({list.hints.ai_family, list.hints.ai_flags});
        // A lookup beyond the end of the script gets EAI_FAIL, so a retry that no test asked for
        // shows up as a failure and not as a lucky success.
        const int code = next < codes.size() ? codes[next++] : EAI_FAIL;
        list.Release();
        list.lastError = code;
        if (code != 0)
        {
            e->Set(MsgRpc::Errortext) << gai_strerror(code);
            return false;
        }
        // Real resolver entries, one lookup per numeric address, chained in
        // the scripted order; freeaddrinfo frees the chain entry by entry.
        struct addrinfo **tail = &list.result;
        for (const std::string &address : addresses)
        {
            // The family is left open here, whatever the caller asked for. An IPv4-only request
            // can thus be answered with ::1 as well, which lets the family tests see the
            // endpoint's own choice among the entries. SOCK_STREAM keeps getaddrinfo from
            // returning one entry per socket type, and AI_NUMERICHOST rules out a name lookup.
            struct addrinfo hints = {};
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_NUMERICHOST;
            struct addrinfo *one = nullptr;
            // getaddrinfo takes a null service to mean that no port is given, and leaves the port
            // zero.
            const char *service = list.service.Length() ? list.service.Text() : nullptr;
            // An address that does not parse is left out and the rest of the chain is still built.
            if (getaddrinfo(address.c_str(), service, &hints, &one) != 0) continue;
            *tail = one;
            // getaddrinfo may give more than one entry, so this walks to the final null link;
            // linking the next answer any earlier would lose entries.
            while (*tail)
                tail = &(*tail)->ai_next;
        }
        return true;
    }

    // Answers in order, one per lookup; next is the index of the one to use.
    std::vector<int> codes;
    std::vector<std::string> addresses;
    // What each lookup asked for, in order. An empty vector proves that the resolver was never
    // reached.
    std::vector<Call> calls;
    size_t next = 0;
};

// ---- Resolution: family, flags and retries ---------------------------------

struct LookupCase
{
    const char *name;
    const char *address;
    // Zero or one, written into the net.rfc3484 setting before the lookup.
    int rfc3484;
    int mode;
    std::vector<int> codes; // the resolver's answers in order
    bool succeeds;
    // The complete list: the test compares its length as well, so one retry too many fails the row
    // just as a wrong flag does.
    std::vector<ScriptedResolver::Call> calls; // what it was asked
};

// Short names keep the rows below readable. The masks are compared for equality, so a flag too
// many fails a row as surely as one missing.
const int AC = AI_ADDRCONFIG;
const int AL = AI_ALL;
const int PA = AI_PASSIVE;
const int V4M = AI_V4MAPPED;
const int CONNECT = NetTcpEndPoint::SM_CONNECT;
const int LISTEN = NetTcpEndPoint::SM_LISTEN;
const int CHECK = NetTcpEndPoint::SM_CHECK;

// The retry rows show which flag each failure takes away. Bad flags drops AI_ALL, host not found
// drops AI_ADDRCONFIG, and the two add up: AL | AC, then AC after EAI_BADFLAGS, then 0 after
// EAI_NONAME. A tcp6 connect asks with AL alone, so EAI_NONAME leaves nothing to drop and ends the
// lookup. The family stays the same across the retries.
const LookupCase lookupCases[] = {
    {"connect, no prefix: IPv4 only", "myhost:1666", 0, CONNECT, {0}, true, {{AF_INET, AL | AC}}},
    {"connect, rfc3484: family open", "myhost:1666", 1, CONNECT, {0}, true, {{AF_UNSPEC, AL | AC}}},
    {"connect tcp6", "tcp6:myhost:1666", 0, CONNECT, {0}, true, {{AF_INET6, AL}}},
    {"connect tcp64", "tcp64:myhost:1666", 0, CONNECT, {0}, true, {{AF_UNSPEC, AL}}},
    {"listen tcp4", "tcp4:myhost:1666", 0, LISTEN, {0}, true, {{AF_INET, AL | AC | PA}}},
    {"listen tcp6", "tcp6:myhost:1666", 0, LISTEN, {0}, true, {{AF_INET6, AL | PA}}},
    {"listen tcp46: both families",
     "tcp46:myhost:1666",
     0,
     LISTEN,
     {0},
     true,
     {{AF_UNSPEC, V4M | AL | PA}}},
    {"check, rfc3484: both families",
     "myhost:1666",
     1,
     CHECK,
     {0},
     true,
     {{AF_UNSPEC, V4M | AL | AC | PA}}},
    {"bad flags: one retry with fewer flags",
     "myhost:1666",
     0,
     CONNECT,
     {EAI_BADFLAGS, 0},
     true,
     {{AF_INET, AL | AC}, {AF_INET, AC}}},
    {"bad flags when listening keeps passive",
     "tcp6:myhost:1666",
     0,
     LISTEN,
     {EAI_BADFLAGS, 0},
     true,
     {{AF_INET6, AL | PA}, {AF_INET6, PA}}},
    {"host not found: retry without address-config",
     "myhost:1666",
     0,
     CONNECT,
     {EAI_NONAME, 0},
     true,
     {{AF_INET, AL | AC}, {AF_INET, AL}}},
    {"host not found after the bad-flags retry",
     "myhost:1666",
     0,
     CONNECT,
     {EAI_BADFLAGS, EAI_NONAME, 0},
     true,
     {{AF_INET, AL | AC}, {AF_INET, AC}, {AF_INET, 0}}},
    {"host not found without address-config: no retry",
     "tcp6:myhost:1666",
     0,
     CONNECT,
     {EAI_NONAME},
     false,
     {{AF_INET6, AL}}},
    {"other failures: no retry",
     "myhost:1666",
     0,
     CONNECT,
     {EAI_FAIL},
     false,
     {{AF_INET, AL | AC}}},
    {"every retry failing",
     "myhost:1666",
     0,
     CONNECT,
     {EAI_NONAME, EAI_NONAME},
     false,
     {{AF_INET, AL | AC}, {AF_INET, AL}}},
};

// Drives GetAddrInfo directly, without Connect or Listen, so the family, flags and retries can be
// checked for each mode on their own.
TEST(NetTcpEndPointTest, LookupFamilyFlagsAndRetries)
{
    for (const LookupCase &c : lookupCases)
    {
        SCOPED_TRACE(c.name);
        Tunables::Snapshot snapshot;
        // Both values are set explicitly, so a row does not depend on the default or on what an
        // earlier row chose. The snapshot is taken first, before the setting changes.
        Debug::SetLevels(c.rfc3484 ? "net.rfc3484=1" : "net.rfc3484=0");
        Error e;
        NetTcpEndPoint ep(&e);
        // The address is put straight into a concrete NetTcpEndPoint, because SetResolver and
        // GetAddrInfo are called on that type.
        ep.GetPortParser() = NetPortParser(c.address);
        ScriptedResolver resolver;
        resolver.codes = c.codes;
        resolver.addresses = {"127.0.0.1"};
        ep.SetResolver(&resolver);

        StrBuf host(ep.GetPortParser().Host()), service(ep.GetPortParser().Port());
        AddrInfoList list(host, service);
        EXPECT_EQ(ep.GetAddrInfo(c.mode, list, &e), c.succeeds);
        // The scripted resolver sets an error on each failed try, so this also checks that a retry
        // that succeeds leaves none behind. With the codes EAI_BADFLAGS and 0, e must be clear at
        // the end.
        EXPECT_EQ(e.Test(), !c.succeeds);
        // Must be an ASSERT: the loop below indexes both vectors by the expected size.
        ASSERT_EQ(resolver.calls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i)
        {
            EXPECT_EQ(resolver.calls[i].family, c.calls[i].family) << "lookup " << i;
            EXPECT_EQ(resolver.calls[i].flags, c.calls[i].flags) << "lookup " << i;
        }
    }
}

// The ports are chosen for where they would wrap: 65536 and 4294967296 become 0 in 16 and 32 bits,
// 4294968962 is 4294967296 + 1666 and would become 1666, and the last does not fit in 64 bits
// either.
TEST(NetTcpEndPointTest, PortBeyond65535IsRefusedBeforeAnyLookup)
{
    // The system resolver keeps only the low 16 bits of a numeric service,
    // so a port that wraps past the int range would reach another port.
    for (const char *port : {"65536", "4294967296", "4294968962", "99999999999999999999"})
    {
        SCOPED_TRACE(port);
        const std::string address = std::string("127.0.0.1:") + port;
        Error e;
        NetTcpEndPoint ep(&e);
        ep.GetPortParser() = NetPortParser(address.c_str());
        // The script is empty, but any lookup would still be recorded, so the check on calls below
        // tells a refusal before the lookup from a lookup that failed.
        ScriptedResolver resolver;
        ep.SetResolver(&resolver);
        std::unique_ptr<NetTransport> t(ep.Connect(&e));
        EXPECT_EQ(t, nullptr);
        EXPECT_TRUE(resolver.calls.empty());
        // The range message is no longer the latest one, since the connect failure is added on top
        // of it; CheckId still has to find it.
        EXPECT_TRUE(e.CheckId(MsgRpc::TCPPortNumberOutRange));
        // Fmt shows the latest message first.
        EXPECT_EQ(Text(e), "TCP connect to " + address + " failed.\nTCP port number " + port +
                               " is out of range.");
    }

    // 65535 goes on to the lookup.
    Error e2;
    // The boundary from the other side. The scripted EAI_FAIL makes the call return false, so the
    // return value alone says little; the single recorded lookup is what shows that 65535 passed
    // the range check.
    NetTcpEndPoint ep2(&e2);
    ep2.GetPortParser() = NetPortParser("myhost:65535");
    ScriptedResolver resolver2;
    resolver2.codes = {EAI_FAIL};
    ep2.SetResolver(&resolver2);
    StrBuf host("myhost"), service("65535");
    AddrInfoList list(host, service);
    EXPECT_FALSE(ep2.GetAddrInfo(CONNECT, list, &e2));
    EXPECT_EQ(resolver2.calls.size(), 1u);
}

// A comma in the host makes the address invalid. Connect must report that as the cause, below its
// own message, without asking the resolver anything.
TEST(NetTcpEndPointTest, SyntaxIsCheckedBeforeConnecting)
{
    Error e;
    NetTcpEndPoint ep(&e);
    ep.GetPortParser() = NetPortParser("a,b:1666");
    ScriptedResolver resolver;
    ep.SetResolver(&resolver);
    // The temporary unique_ptr takes ownership, so a transport returned by mistake is freed as
    // well as reported.
    EXPECT_EQ(std::unique_ptr<NetTransport>(ep.Connect(&e)), nullptr);
    EXPECT_TRUE(resolver.calls.empty());
    EXPECT_TRUE(e.CheckId(MsgRpc::ZVPORTServerNotValid));
    EXPECT_EQ(Text(e), "TCP connect to a,b:1666 failed.\nZVPORT for this server is not valid: "
                       "a,b:1666.");
}

// ---- Family choice and fall-back, seen through what gets bound ---------------

struct FamilyCase
{
    const char *name;
    const char *address;
    int rfc3484;
    // Handed over whatever family the lookup asked for, so the order and mix of families here are
    // what the endpoint has to choose from.
    std::vector<std::string> resolved; // the resolver's answer, in order
    const char *boundHost;             // null: the listen fails
    // Set where ::1 has to be bound. The last row lists ::1 and leaves this false, because there
    // the endpoint must not turn to it.
    bool needsIPv6;
};

// 192.0.2.1 is a documentation address no host owns, so binding it fails.
const FamilyCase familyCases[] = {
    {"no prefix takes the IPv4 entry", "myhost:0", 0, {"::1", "127.0.0.1"}, "127.0.0.1", true},
    {"rfc3484 takes the resolver's first", "myhost:0", 1, {"::1", "127.0.0.1"}, "[::1]", true},
    {"tcp64 prefers IPv6", "tcp64:myhost:0", 0, {"127.0.0.1", "::1"}, "[::1]", true},
    {"tcp46 prefers IPv4", "tcp46:myhost:0", 0, {"::1", "127.0.0.1"}, "127.0.0.1", true},
    {"tcp46 falls back to IPv6", "tcp46:myhost:0", 0, {"192.0.2.1", "::1"}, "[::1]", true},
    {"tcp64 falls back to IPv4", "tcp64:myhost:0", 0, {"::1", "127.0.0.1"}, "[::1]", true},
    {"rfc3484 falls back to the other family", "myhost:0", 1, {"192.0.2.1", "::1"}, "[::1]", true},
    {"tcp4 has no fall-back", "tcp4:myhost:0", 0, {"192.0.2.1"}, nullptr, false},
    {"no prefix has no fall-back", "myhost:0", 0, {"192.0.2.1", "::1"}, nullptr, false},
};

// The address that ends up bound shows which entry was chosen. Port 0 in each row lets the system
// pick a free port, so rows cannot collide.
TEST(NetTcpEndPointTest, FamilyChoiceAndFallBack)
{
    const bool have6 = HaveIPv6Loopback();
    for (const FamilyCase &c : familyCases)
    {
        SCOPED_TRACE(c.name);
        // Only this row is skipped; the IPv4 rows still run on a system without IPv6 loopback.
        if (c.needsIPv6 && !have6) continue;
        Tunables::Snapshot snapshot;
        Debug::SetLevels(c.rfc3484 ? "net.rfc3484=1" : "net.rfc3484=0");
        Error e;
        NetTcpEndPoint ep(&e);
        ep.GetPortParser() = NetPortParser(c.address);
        ScriptedResolver resolver;
        // One success and no more: a fall-back has to use the other family's entry from the same
        // answer, as a second lookup would get EAI_FAIL.
        resolver.codes = {0};
        resolver.addresses = c.resolved;
        ep.SetResolver(&resolver);
        ep.Listen(&e);
        if (!c.boundHost)
        {
            // Both failing rows share one expected text, because the message names the address
            // without its tcp4 prefix.
            EXPECT_TRUE(e.Test());
            EXPECT_EQ(ep.ListenSocket(), -1);
            EXPECT_FALSE(ep.IsListening());
            // The socket's failure, then the endpoint's own message.
            EXPECT_EQ(Text(e), "TCP listen on myhost:0 failed.\nbind: 192.0.2.1:0: "
                               "EADDRNOTAVAIL, Cannot assign requested address");
            EXPECT_TRUE(e.CheckIds(MsgRpc::TCPListenFailed));
            continue;
        }
        // A successful second family forgets the first one's failure.
        EXPECT_FALSE(e.Test()) << Text(e);
        EXPECT_TRUE(ep.IsListening());
        // Asked for without NSA_PORT, so the text is the host alone and the port picked by the
        // system stays out of the comparison.
        const std::string bound = ep.GetListenAddress(0).Text();
        EXPECT_EQ(bound, c.boundHost);
    }
}

// Reads the IPv6-only option in the hook that runs before bind (binding a
// specific IPv6 address makes the system set the option on its own).
class V6OnlyProbe : public NetTcpEndPoint
{
public:
    V6OnlyProbe(Error *e) : NetTcpEndPoint(e) {}
    // Only observes: it reads the option and does not call the base version. At this point the
    // value is still the endpoint's own choice.
    void SetupSocket(int socket, int mode, Error *) override
    {
        ++setups;
        lastMode = mode;
        socklen_t length = sizeof v6only;
        // On failure v6only goes back to -1, which matches no expected value, so an unreadable
        // option cannot pass for 0 or 1.
        if (getsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length) != 0) v6only = -1;
    }
    // Separates a hook that never ran from an option that could not be read, since both leave
    // v6only at -1.
    int setups = 0;
    int lastMode = -1;
    int v6only = -1;
};

// With the option at 1 an IPv6 socket takes IPv6 peers only; at 0 it can also take IPv4 peers as
// mapped addresses. So tcp6 must give 1, and the two prefixes that allow both families must give
// 0.
TEST(NetTcpEndPointTest, ListeningOnIPv6SetsV6OnlyFromThePrefix)
{
    if (!HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
    struct Row
    {
        const char *address;
        int v6only;
    } rows[] = {{"tcp6:[::1]:0", 1}, {"tcp64:[::1]:0", 0}, {"tcp46:[::1]:0", 0}};
    for (const Row &r : rows)
    {
        SCOPED_TRACE(r.address);
        Error e;
        V6OnlyProbe ep(&e);
        ep.GetPortParser() = NetPortParser(r.address);
        ep.Listen(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
        EXPECT_EQ(ep.setups, 1);
        EXPECT_EQ(ep.lastMode, NetTcpEndPoint::SM_LISTEN);
        EXPECT_EQ(ep.v6only, r.v6only);
    }
}

// Compares the listening socket's buffers with those of an untouched socket. The comparison is
// "larger than" and not an exact size, because the system may cap or adjust what setsockopt asks
// for.
TEST(NetTcpEndPointTest, ReceiveBufferIsRaisedOnlyWithoutAutotune)
{
    // A fresh socket's sizes are the system's defaults.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    int defaultRcv = 0, defaultSnd = 0;
    socklen_t length = sizeof(int);
    getsockopt(probe, SOL_SOCKET, SO_RCVBUF, &defaultRcv, &length);
    // getsockopt writes the length back, so it is set again before each call.
    length = sizeof(int);
    getsockopt(probe, SOL_SOCKET, SO_SNDBUF, &defaultSnd, &length);
    close(probe);

    struct Row
    {
        // With autotune on, the receive buffer is left to the system while the send buffer is
        // still raised. The 1k row asks for less than the system's sizes and must change neither.
        const char *settings;
        bool rcvRaised;
        bool sndRaised;
    } rows[] = {
        {"net.autotune=1,net.tcpsize=4m", false, true},
        {"net.autotune=0,net.tcpsize=4m", true, true},
        // System sizes above net.tcpsize stay as they are.
        {"net.autotune=0,net.tcpsize=1k", false, false},
    };
    for (const Row &r : rows)
    {
        SCOPED_TRACE(r.settings);
        Tunables::Snapshot snapshot;
        Debug::SetLevels(r.settings);
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("127.0.0.1:0", &e));
        ep->Listen(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
        int rcv = 0, snd = 0;
        length = sizeof(int);
        getsockopt(ep->ListenSocket(), SOL_SOCKET, SO_RCVBUF, &rcv, &length);
        length = sizeof(int);
        getsockopt(ep->ListenSocket(), SOL_SOCKET, SO_SNDBUF, &snd, &length);
        EXPECT_EQ(rcv > defaultRcv, r.rcvRaised) << rcv << " vs " << defaultRcv;
        EXPECT_EQ(snd > defaultSnd, r.sndRaised) << snd << " vs " << defaultSnd;
    }
}

// ---- Listen, accept, connect on loopback ------------------------------------

int PortOf(NetEndPoint &ep)
{
    // Searches for the last colon, because an IPv6 address has colons of its own: "[::1]:4567"
    // gives 4567. Text that does not yield a number makes stoi throw, which fails the test.
    const std::string text = ep.GetListenAddress(NSA_PORT).Text();
    return std::stoi(text.substr(text.rfind(':') + 1));
}

// Runs both ends in one thread. That works because the system completes the handshake into the
// listener's queue, so Connect returns before Accept is called.
TEST(NetTcpEndPointTest, AcceptGivesTheServerSideWithThePeerAddress)
{
    struct Row
    {
        const char *listen;
        const char *connectHost; // with the port appended
        // The host as GetRemoteAddress prints it, the same for both sides because both ends are on
        // loopback.
        const char *peerHost;
        bool needsIPv6;
    } rows[] = {
        {"127.0.0.1:0", "127.0.0.1:", "127.0.0.1", false},
        {"tcp6:[::1]:0", "[::1]:", "[::1]", true},
    };
    for (const Row &r : rows)
    {
        SCOPED_TRACE(r.listen);
        if (r.needsIPv6 && !HaveIPv6Loopback()) continue;
        Error e;
        std::unique_ptr<NetEndPoint> server(NetEndPoint::Create(r.listen, &e));
        server->Listen(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
        EXPECT_TRUE(server->IsListening());
        const int port = PortOf(*server);
        ASSERT_GT(port, 0);

        const std::string address = std::string(r.connectHost) + std::to_string(port);
        std::unique_ptr<NetEndPoint> client(NetEndPoint::Create(address.c_str(), &e));
        std::unique_ptr<NetTransport> c(client->Connect(&e));
        ASSERT_NE(c, nullptr) << Text(e);
        std::unique_ptr<NetTransport> s(server->Accept(nullptr, &e));
        ASSERT_NE(s, nullptr) << Text(e);

        EXPECT_TRUE(s->IsServerSide());
        EXPECT_FALSE(c->IsServerSide());
        EXPECT_TRUE(s->IsSocketTransport());
        // Each side names the other by address and port.
        EXPECT_EQ(std::string(s->GetRemoteAddress(NAF_PORT).Text()),
                  std::string(r.peerHost) + ":" + std::to_string(c->GetLocalPort()));
        EXPECT_EQ(std::string(c->GetRemoteAddress(NAF_PORT).Text()),
                  std::string(r.peerHost) + ":" + std::to_string(port));
        // An accepted socket keeps the listener's port as its local port; the connecting side has
        // one that the system picked.
        EXPECT_EQ(s->GetLocalPort(), port);
        EXPECT_EQ(c->IsLocalIPv6(), r.needsIPv6);
        // As written: the port text of the connecting side.
        EXPECT_EQ(std::string(c->GetRemoteAddress(NAF_AS_WRITTEN | NAF_PORT).Text()),
                  NetPortParser(address.c_str()).HostPort().Text());

        // Only the listening socket goes, and ListenSocket reports -1 afterwards.
        server->StopListening();
        EXPECT_EQ(server->ListenSocket(), -1);
    }
}

// A bound socket that does not listen holds a port, so nothing else can take
// it while connections to it are refused.  Returns the socket; *port gets
// the port.
int HoldClosedPort(int family, int *port)
{
    // Large enough for either family, and zeroed, so the port is 0 and the system picks a free
    // one.
    struct sockaddr_storage s = {};
    socklen_t length;
    if (family == AF_INET)
    {
        auto *a = reinterpret_cast<struct sockaddr_in *>(&s);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *a;
    }
    else
    {
        auto *a = reinterpret_cast<struct sockaddr_in6 *>(&s);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        length = sizeof *a;
    }
    const int holder = socket(family, SOCK_STREAM, 0);
    // Also catches a failed socket call, since binding descriptor -1 fails. Callers test for a
    // result of at least 0.
    if (bind(holder, reinterpret_cast<struct sockaddr *>(&s), length) != 0) return -1;
    // Reads back the port that the system picked; length still holds the size for the chosen
    // family.
    getsockname(holder, reinterpret_cast<struct sockaddr *>(&s), &length);
    *port = SockAddrPort(reinterpret_cast<struct sockaddr *>(&s));
    // The caller owns the socket and must keep it open until its connect has returned, or another
    // process could take the port and start answering on it.
    return holder;
}

TEST(NetTcpEndPointTest, ConnectToAClosedPortIsRefused)
{
    int port = 0;
    const int holder = HoldClosedPort(AF_INET, &port);
    ASSERT_GE(holder, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);

    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(address.c_str(), &e));
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    // Closed only after the connect has returned, and before the checks, so a failing check cannot
    // leave it open.
    close(holder);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(e.CheckIds(MsgRpc::TCPConnectFailed));
    EXPECT_EQ(Text(e), "TCP connect to " + address + " failed.\nconnect: " + address +
                           ": ECONNREFUSED, Connection refused");
}

// The IPv6 message differs from the IPv4 one in two ways: it says "connect (IPv6)" and gives the
// system's error text without the ECONNREFUSED name.
TEST(NetTcpEndPointTest, ConnectToAClosedIPv6PortNamesTheFamily)
{
    if (!HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
    int port = 0;
    const int holder = HoldClosedPort(AF_INET6, &port);
    ASSERT_GE(holder, 0);
    const std::string address = "[::1]:" + std::to_string(port);
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(address.c_str(), &e));
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    close(holder);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(Text(e), "TCP connect to " + address + " failed.\nconnect (IPv6): " + address +
                           ": Connection refused");
}

// The addresses python's resolver gives for localhost, IPv4 only and with
// the family open (both with AI_ALL | AI_ADDRCONFIG): an oracle written
// apart from ours.  One "family address" line per stream entry, in order,
// the two answers separated by a "--" line.
std::string PythonLookups()
{
    // The shell sees the script inside double quotes, so the Python code uses single quotes only.
    // Error output is discarded, and a missing interpreter simply produces no output.
    const std::string command =
        "'" + testserver::Python() +
        "' -c \"import socket\n"
        "for fam in (socket.AF_INET, socket.AF_UNSPEC):\n"
        "    for f, t, p, c, a in socket.getaddrinfo('localhost', 1666, fam, "
        "socket.SOCK_STREAM, 0, socket.AI_ALL | socket.AI_ADDRCONFIG):\n"
        "        print(int(f), a[0])\n"
        "    print('--')\" 2>/dev/null";
    FILE *f = popen(command.c_str(), "r");
    if (!f) return "";
    std::string out;
    char line[256];
    // A line longer than the buffer arrives in pieces, which the appending joins again.
    while (std::fgets(line, sizeof line, f))
        out += line;
    pclose(f);
    return out;
}

std::string OurLookup(const char *address, int rfc3484)
{
    Tunables::Snapshot snapshot;
    Debug::SetLevels(rfc3484 ? "net.rfc3484=1" : "net.rfc3484=0");
    Error e;
    NetTcpEndPoint ep(&e);
    // No resolver is set here, so the lookup goes through the endpoint's default one, which is the
    // point of the comparison.
    ep.GetPortParser() = NetPortParser(address);
    StrBuf host(ep.GetPortParser().Host()), service(ep.GetPortParser().Port());
    AddrInfoList list(host, service);
    // Cannot be mistaken for an answer, as a real line starts with the family number.
    if (!ep.GetAddrInfo(NetTcpEndPoint::SM_CONNECT, list, &e)) return "failed";
    std::string out;
    for (struct addrinfo *a = list.result; a; a = a->ai_next)
    {
        StrBuf text;
        FormatSockAddr(a->ai_family, a->ai_addr, 0, text);
        std::string t = text.Text();
        // Our text puts IPv6 addresses in brackets and Python's does not: "[::1]" has five
        // characters, and substr(1, 3) leaves "::1".
        if (t.size() > 2 && t[0] == '[') t = t.substr(1, t.size() - 2);
        out += std::to_string(a->ai_family) + " " + t + "\n";
    }
    return out;
}

TEST(NetTcpEndPointTest, SystemLookupMatchesAnIndependentResolver)
{
    const std::string expected = PythonLookups();
    if (expected.empty()) GTEST_SKIP() << "python3 not available";
    // No prefix: IPv4 only (as `getent ahostsv4 localhost` lists it); with
    // rfc3484 the family is open, in the resolver's order.
    EXPECT_EQ(OurLookup("localhost:1666", 0) + "--\n" + OurLookup("localhost:1666", 1) + "--\n",
              expected);
}

// The first endpoint stays listening to the end of the test, so its port is certain to be taken
// when the second one tries to bind it.
TEST(NetTcpEndPointTest, ListenOnAPortInUseFails)
{
    Error e;
    std::unique_ptr<NetEndPoint> first(NetEndPoint::Create("127.0.0.1:0", &e));
    first->Listen(&e);
    ASSERT_FALSE(e.Test());
    const std::string address = "127.0.0.1:" + std::to_string(PortOf(*first));
    std::unique_ptr<NetEndPoint> second(NetEndPoint::Create(address.c_str(), &e));
    second->Listen(&e);
    EXPECT_TRUE(e.Test());
    EXPECT_FALSE(second->IsListening());
    EXPECT_EQ(Text(e), "TCP listen on " + address + " failed.\nbind: " + address +
                           ": EADDRINUSE, Address already in use");
}

class CountingKeepAlive : public KeepAlive
{
public:
    explicit CountingKeepAlive(int aliveFor) : aliveFor(aliveFor) {}
    // Counts first and compares afterwards, so the refusal is counted too: with aliveFor 5, calls
    // one to five say yes, the sixth says no, and asked ends at 6.
    bool IsAlive() override { return ++asked <= aliveFor; }
    int aliveFor;
    int asked = 0;
};

// Nobody connects, so only the keep-alive can end the wait. The first question is answered yes,
// the second no, hence two questions in all and no transport.
TEST(NetTcpEndPointTest, AcceptEndsWhenTheKeepAliveSaysStop)
{
    Error e;
    std::unique_ptr<NetEndPoint> server(NetEndPoint::Create("127.0.0.1:0", &e));
    server->Listen(&e);
    ASSERT_FALSE(e.Test());
    CountingKeepAlive keepAlive(1); // one wait, then stop
    std::unique_ptr<NetTransport> t(server->Accept(&keepAlive, &e));
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(keepAlive.asked, 2);
    EXPECT_EQ(Text(e), "TCP receive interrupted by client.");
}

TEST(NetTcpEndPointTest, AcceptWithAKeepAliveTakesAWaitingConnection)
{
    Error e;
    std::unique_ptr<NetEndPoint> server(NetEndPoint::Create("127.0.0.1:0", &e));
    server->Listen(&e);
    const std::string address = "127.0.0.1:" + std::to_string(PortOf(*server));
    std::unique_ptr<NetEndPoint> client(NetEndPoint::Create(address.c_str(), &e));
    std::unique_ptr<NetTransport> c(client->Connect(&e));
    ASSERT_NE(c, nullptr);
    // Large enough not to interfere, yet finite, so a connection that is never noticed ends in a
    // failure and not in a hang.
    CountingKeepAlive keepAlive(1000);
    std::unique_ptr<NetTransport> s(server->Accept(&keepAlive, &e));
    ASSERT_NE(s, nullptr) << Text(e);
    EXPECT_FALSE(e.Test());
}

// A listener whose queue of connections not yet accepted is full drops the
// handshakes that come after: a connect to it waits as one to a host that
// never answers would. The keep-alive ends that wait; a connect with a
// keep-alive that lets it go on still reaches a listener that answers, and
// a closed port is still refused at once.
TEST(NetTcpEndPointTest, AConnectThatIsNotAnsweredEndsWhenTheKeepAliveSaysStop)
{
    Error e;
    // A raw socket, because the test has to choose the backlog itself.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr *>(&at), sizeof at), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<struct sockaddr *>(&at), &length), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    // Fill the queue (a backlog of 0 holds one): answered by the kernel and
    // never accepted.
    Error fill;
    std::unique_ptr<NetEndPoint> first(NetEndPoint::Create(address.c_str(), &fill));
    std::unique_ptr<NetTransport> queued(first->Connect(&fill));
    // Needed before going on: unless this connection fills the queue, the next connect would be
    // answered and there would be no wait to interrupt.
    ASSERT_FALSE(fill.Test()) << Text(fill);

    std::unique_ptr<NetEndPoint> client(NetEndPoint::Create(address.c_str(), &e));
    CountingKeepAlive keepAlive(5); // five steps of the wait, then stop
    // Set on the endpoint and before Connect, because the wait happens while there is no transport
    // yet.
    client->SetKeepAlive(&keepAlive);
    std::unique_ptr<NetTransport> t(client->Connect(&e));
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(keepAlive.asked, 6);
    EXPECT_TRUE(e.CheckIds(MsgRpc::TCPReceiveInterruptedClient)) << Text(e);
    close(listener);

    // A fresh Error, as e already holds the interruption from the first part.
    Error open;
    std::unique_ptr<NetEndPoint> server(NetEndPoint::Create("127.0.0.1:0", &open));
    server->Listen(&open);
    const std::string served = "127.0.0.1:" + std::to_string(PortOf(*server));
    std::unique_ptr<NetEndPoint> answered(NetEndPoint::Create(served.c_str(), &open));
    CountingKeepAlive patient(1000);
    answered->SetKeepAlive(&patient);
    std::unique_ptr<NetTransport> c(answered->Connect(&open));
    ASSERT_NE(c, nullptr) << Text(open);
    char byte = 'x';
    std::unique_ptr<NetTransport> s(server->Accept(nullptr, &open));
    ASSERT_NE(s, nullptr) << Text(open);
    // The transport it gives is a blocking one, as without the keep-alive.
    c->Send(&byte, 1, &open);
    char got = 0;
    // The byte has been sent by the other side of the pair, so this receive ends with data.
    EXPECT_EQ(s->Receive(&got, 1, &open), 1);
    EXPECT_EQ(got, 'x');

    int port = 0;
    const int holder = HoldClosedPort(AF_INET, &port);
    ASSERT_GE(holder, 0);
    const std::string closed = "127.0.0.1:" + std::to_string(port);
    Error refused;
    std::unique_ptr<NetEndPoint> toClosed(NetEndPoint::Create(closed.c_str(), &refused));
    // The same counter goes on from the earlier connect, with ample room left in its 1000 answers.
    // The refusal must read just as it does without a keep-alive.
    toClosed->SetKeepAlive(&patient);
    std::unique_ptr<NetTransport> none(toClosed->Connect(&refused));
    close(holder);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Text(refused), "TCP connect to " + closed + " failed.\nconnect: " + closed +
                                 ": ECONNREFUSED, Connection refused");
}

// IsOtherPort compares the endpoint's own address with the one given, and needs no Listen
// beforehand. An address that cannot be parsed counts as another port.
TEST(NetTcpEndPointTest, CheckBindAndOtherPort)
{
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("127.0.0.1:1666", &e));
    ep->CheckBind(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_FALSE(ep->IsOtherPort("127.0.0.1:1666"));
    EXPECT_TRUE(ep->IsOtherPort("127.0.0.1:1667"));
    EXPECT_TRUE(ep->IsOtherPort("a,b:1666")); // not a valid address
}

// HostText gives the bare host and DisplayHost adds brackets to an IPv6 one. In
// "tcp6:fe80::1:1666" the last colon separates the port, leaving fe80::1. A lone "1666" is a port
// with no host, so both texts are empty.
TEST(NetTcpEndPointTest, HostTexts)
{
    struct Row
    {
        const char *address;
        const char *host;
        const char *display;
    } rows[] = {
        {"myhost:1666", "myhost", "myhost"},    {"1666", "", ""},
        {"[::1]:1666", "::1", "[::1]"},         {"tcp6:fe80::1:1666", "fe80::1", "[fe80::1]"},
        {"1.2.3.4:1666", "1.2.3.4", "1.2.3.4"},
    };
    for (const Row &r : rows)
    {
        SCOPED_TRACE(r.address);
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(r.address, &e));
        EXPECT_STREQ(ep->HostText().Text(), r.host);
        EXPECT_STREQ(ep->DisplayHost().Text(), r.display);
    }
}

} // namespace

} // namespace nettcpendpoint_test
