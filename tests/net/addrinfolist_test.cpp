// Address resolution against loopback names only: no network is touched.

#include "net/platform/addrinfolist.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace addrinfolist_test
{

namespace
{

// Resolves numeric and loopback hosts through an AddrInfoList and checks the addresses, the port
// and the error it leaves. The tests that resolve build the list from host and service, set the
// hints and then call Resolve, because the hints steer the lookup. The results are read straight
// from the addrinfo chain, which CountEntries walks through ai_next; a null list counts as 0.
int CountEntries(const addrinfo *list)
{
    int n = 0;
    for (; list; list = list->ai_next)
        ++n;
    return n;
}

TEST(AddrInfoListTest, ConstructionMakesNoLookup)
{
    StrRef host("localhost"), service("1666");
    AddrInfoList list(host, service);
    EXPECT_EQ(list.result, nullptr);
    EXPECT_EQ(list.lastError, 0);
    EXPECT_EQ(list.hints.ai_socktype, SOCK_STREAM);
    EXPECT_EQ(list.hints.ai_family, 0);
    EXPECT_EQ(list.hints.ai_flags, 0);
}

// The family is pinned for the lookup, since localhost may have both an IPv4 and an IPv6 address
// and the first entry would otherwise depend on the machine.
struct LoopbackCase
{
    const char *host;
    int family;
};

const LoopbackCase loopbackCases[] = {
    {"127.0.0.1", AF_INET},
    {"::1", AF_INET6},
    {"localhost", AF_INET},
};

TEST(AddrInfoListTest, ResolvesLoopbackNamesWithPort)
{
    for (const LoopbackCase &c : loopbackCases)
    {
        SCOPED_TRACE(c.host);
        StrRef host(c.host), service("1666");
        AddrInfoList list(host, service);
        list.hints.ai_family = c.family;
        list.hints.ai_flags = AI_NUMERICSERV;
        Error e;
        ASSERT_TRUE(list.Resolve(&e));
        EXPECT_FALSE(e.Test());
        EXPECT_EQ(list.lastError, 0);
        ASSERT_NE(list.result, nullptr);
        EXPECT_EQ(list.result->ai_family, c.family);
        EXPECT_EQ(list.result->ai_socktype, SOCK_STREAM);
        // The port lies in a different structure for each family and is in network byte order, so
        // it is converted before it is compared with 1666.
        int port = c.family == AF_INET
                       ? ntohs(reinterpret_cast<sockaddr_in *>(list.result->ai_addr)->sin_port)
                       : ntohs(reinterpret_cast<sockaddr_in6 *>(list.result->ai_addr)->sin6_port);
        EXPECT_EQ(port, 1666);
    }
}

TEST(AddrInfoListTest, EmptyHostGivesWildcardOrLoopbackByFlags)
{
    StrRef host(""), service("1666");
    AddrInfoList list(host, service);
    list.hints.ai_family = AF_INET;
    list.hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    Error e;
    ASSERT_TRUE(list.Resolve(&e));
    auto *in = reinterpret_cast<sockaddr_in *>(list.result->ai_addr);
    EXPECT_EQ(ntohl(in->sin_addr.s_addr), INADDR_ANY);

    list.hints.ai_flags = AI_NUMERICSERV;
    // The second lookup replaces the list that in points into, so in must be read again before its
    // address is checked.
    ASSERT_TRUE(list.Resolve(&e));
    in = reinterpret_cast<sockaddr_in *>(list.result->ai_addr);
    EXPECT_EQ(ntohl(in->sin_addr.s_addr), INADDR_LOOPBACK);
}

TEST(AddrInfoListTest, EmptyServiceGivesPortZero)
{
    StrRef host("127.0.0.1"), service("");
    AddrInfoList list(host, service);
    list.hints.ai_family = AF_INET;
    list.hints.ai_flags = AI_NUMERICHOST;
    Error e;
    ASSERT_TRUE(list.Resolve(&e));
    // Zero is the same in either byte order, so no ntohs is needed.
    EXPECT_EQ(reinterpret_cast<sockaddr_in *>(list.result->ai_addr)->sin_port, 0);
}

TEST(AddrInfoListTest, ResolvingTwiceReplacesTheFirstResult)
{
    StrRef host("127.0.0.1"), service("1666");
    AddrInfoList list(host, service);
    list.hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    Error e;
    ASSERT_TRUE(list.Resolve(&e));
    int first = CountEntries(list.result);
    ASSERT_TRUE(list.Resolve(&e)); // the sanitizer reports a leaked first list
    EXPECT_EQ(CountEntries(list.result), first);
    list.Release();
    EXPECT_EQ(list.result, nullptr);
    // A second Release finds a null result and must do no harm.
    list.Release();
}

TEST(AddrInfoListTest, FailureSetsErrorAndStaysUsable)
{
    StrRef host("not-a-number"), service("1666");
    AddrInfoList list(host, service);
    list.hints.ai_flags = AI_NUMERICHOST; // fails without asking any name server
    Error e;
    EXPECT_FALSE(list.Resolve(&e));
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(list.lastError, EAI_NONAME);
    EXPECT_EQ(list.result, nullptr);
    const ErrorId *id = e.GetId(0);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->SubSystem(), 3);
    EXPECT_EQ(id->SubCode(), 37);
    StrBuf text;
    e.Fmt(text);
    // The message must be the resolver's own text, with nothing put before or after it.
    EXPECT_STREQ(text.Text(), gai_strerror(EAI_NONAME));

    StrRef loopback("127.0.0.1");
    list.host = loopback;
    // The failed lookup left e set, so the retry on the same list gets a fresh Error.
    Error e2;
    EXPECT_TRUE(list.Resolve(&e2));
    EXPECT_EQ(list.lastError, 0);
    EXPECT_NE(list.result, nullptr);
}

} // namespace

} // namespace addrinfolist_test
