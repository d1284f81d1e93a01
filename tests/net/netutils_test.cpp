// The network utilities: socket-address texts (with the system resolver as
// the oracle for names), ports, the start-up count and SIGPIPE, socket
// options, and the poll-based socket wait.

#include "net/netutils.h"
#include "net/platform/netselectset.h"
#include "net/platform/netsocket.h"
#include "tests/testserver/testserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace netutils_test
{

namespace
{

// Builds an IPv4 address in zeroed sockaddr_storage, which is large enough for either family, so
// both helpers return the same type and a table can mix their results.
struct sockaddr_storage V4(const char *text, int port)
{
    struct sockaddr_storage s = {};
    auto *a = reinterpret_cast<struct sockaddr_in *>(&s);
    a->sin_family = AF_INET;
    // The port field holds network byte order, so the code under test has to convert it back.
    a->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, text, &a->sin_addr);
    return s;
}

struct sockaddr_storage
V6(const char *text, int port)
{
    struct sockaddr_storage s = {};
    auto *a = reinterpret_cast<struct sockaddr_in6 *>(&s);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, text, &a->sin6_addr);
    return s;
}

std::string
Format(const struct sockaddr_storage &s, int flags)
{
    StrBuf out("stale");
    FormatSockAddr(s.ss_family, reinterpret_cast<const struct sockaddr *>(&s), flags, out);
    return out.Text();
}

// What python's resolver calls the address: an oracle written apart from us.
std::string PythonName(const char *address)
{
    // Flags of 0 let getnameinfo fall back to the numeric address when no name is known. Error
    // output is thrown away, so a missing interpreter simply yields no line, and the function
    // returns an empty string.
    const std::string command = "'" + testserver::Python() +
                                "' -c \"import socket; print(socket.getnameinfo(('" +
                                std::string(address) + "', 0), 0)[0])\" 2>/dev/null";
    FILE *f = popen(command.c_str(), "r");
    if (!f) return "";
    char line[1100] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    pclose(f);
    std::string name = got ? line : "";
    // Python's print ends the line with a newline that is not part of the name.
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

TEST(NetUtilsTest, SocketAddressTexts)
{
    struct Row
    {
        struct sockaddr_storage address;
        int flags;
        const char *text;
    } rows[] = {
        {V4("127.0.0.1", 1666), 0, "127.0.0.1"},
        {V4("127.0.0.1", 1666), NSA_PORT, "127.0.0.1:1666"},
        {V4("10.1.2.3", 65535), NSA_PORT, "10.1.2.3:65535"},
        {V6("::1", 1666), 0, "[::1]"},
        {V6("fe80::1:2", 80), NSA_PORT, "[fe80::1:2]:80"},
        {V6("::ffff:1.2.3.4", 1), NSA_PORT, "[::ffff:1.2.3.4]:1"},
        // The all-zero address is never looked up.
        {V4("0.0.0.0", 0), NSA_HOSTNAME | NSA_PORT, "0.0.0.0:0"},
        {V6("::", 5), NSA_HOSTNAME | NSA_PORT, "[::]:5"},
    };
    // IPv6 texts carry brackets even without a port, and NSA_PORT adds the port after them. The
    // rows that ask for a host name use only all-zero addresses, so the table does not depend on
    // the machine's resolver.
    for (const Row &r : rows)
    {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(Format(r.address, r.flags), r.text);
    }

    // Both a family other than the two IP ones and a null address give the text "unknown".
    struct sockaddr_storage unix = {};
    unix.ss_family = AF_UNIX;
    EXPECT_EQ(Format(unix, NSA_PORT), "unknown");
    StrBuf out;
    FormatSockAddr(AF_INET, nullptr, 0, out);
    EXPECT_STREQ(out.Text(), "unknown");
}

TEST(NetUtilsTest, HostNameOfTheLoopbackAddressIsTheResolversName)
{
    const std::string expected = PythonName("127.0.0.1");
    // An empty name means the oracle could not answer, so there is nothing to compare with and the
    // test is skipped rather than failed.
    if (expected.empty()) GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(Format(V4("127.0.0.1", 1666), NSA_HOSTNAME), expected);
    EXPECT_EQ(Format(V4("127.0.0.1", 1666), NSA_HOSTNAME | NSA_PORT), expected + ":1666");
}

TEST(NetUtilsTest, PortsFamiliesAndRawAddresses)
{
    // 4321 is 0x10E1, so a forgotten byte swap on a little-endian machine would show as 57616.
    // 65535 reads the same either way, but would turn into -1 if the port were taken as a signed
    // 16-bit number, and -1 is the answer for a family without ports.
    const struct sockaddr_storage v4 = V4("1.2.3.4", 4321), v6 = V6("::1", 65535);
    EXPECT_EQ(SockAddrPort(reinterpret_cast<const struct sockaddr *>(&v4)), 4321);
    EXPECT_EQ(SockAddrPort(reinterpret_cast<const struct sockaddr *>(&v6)), 65535);
    EXPECT_FALSE(IsIPv6SockAddr(reinterpret_cast<const struct sockaddr *>(&v4)));
    EXPECT_TRUE(IsIPv6SockAddr(reinterpret_cast<const struct sockaddr *>(&v6)));
    struct sockaddr_storage other = {};
    other.ss_family = AF_UNIX;
    EXPECT_EQ(SockAddrPort(reinterpret_cast<const struct sockaddr *>(&other)), -1);

    // Raw addresses are bytes in network order. 255 checks that they are printed as unsigned, and
    // the eleven zero bytes in the middle of raw6 must shrink to "::".
    const unsigned char raw4[4] = {192, 168, 0, 255};
    unsigned char raw6[16] = {};
    raw6[0] = 0x20;
    raw6[1] = 0x01;
    raw6[2] = 0x0d;
    raw6[3] = 0xb8;
    raw6[15] = 1;
    StrBuf out;
    FormatInAddr(raw4, false, out);
    EXPECT_STREQ(out.Text(), "192.168.0.255");
    FormatInAddr(raw6, true, out);
    EXPECT_STREQ(out.Text(), "2001:db8::1");

    char buffer[64];
    // errno is cleared first so that EAFNOSUPPORT below can only come from this call.
    errno = 0;
    EXPECT_EQ(InetNtop(AF_UNIX, raw4, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(errno, EAFNOSUPPORT);
}

TEST(NetUtilsTest, StartUpIsCountedAndIgnoresBrokenPipes)
{
    // The count belongs to the whole process and may already be above zero, so the checks are made
    // relative to this value.
    const int before = NetStartupCount();
    EXPECT_EQ(NetStartup(), 0);
    EXPECT_EQ(NetStartup(), 0);
    EXPECT_EQ(NetStartupCount(), before + 2);
    NetCleanup();
    NetCleanup();
    EXPECT_EQ(NetStartupCount(), before);

    // With a null new action sigaction only reads the current one. The read comes after the two
    // cleanups, so SIGPIPE must still be ignored once they have run.
    struct sigaction current = {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);

    // Cleanup never goes below zero.
    for (int i = 0; i < before + 3; ++i)
        NetCleanup();
    // The loop makes three calls more than the count can absorb, and the result is 0, not -3.
    EXPECT_EQ(NetStartupCount(), 0);
}

TEST(NetUtilsTest, SocketOptionFailureReturnsTheFailure)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(SetSocketOption("Test", s, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"), 0);
    int value = 0;
    socklen_t length = sizeof value;
    // The option is read back from the kernel, so the check does not rest on the return value
    // alone.
    getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &value, &length);
    EXPECT_EQ(value, 1);
    close(s);
    // The descriptor was closed just above, so the same call that worked before now has to fail
    // and pass the -1 on.
    EXPECT_EQ(SetSocketOption("Test", s, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"), -1);
}

TEST(NetUtilsTest, SocketNameOfAnUnusableSocketIsUnknown)
{
    StrBuf out;
    SocketNameText(-1, NSA_PORT, out);
    EXPECT_STREQ(out.Text(), "unknown");
}

TEST(NetSelectSetTest, WaitReportsWhatIsReady)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The set watches only fds[0]. fds[1] plays the peer that writes and closes.
    NetSelectSet set(fds[0]);

    // Nothing to read: a timeout clears both flags.
    int readable = 1, writable = 0;
    // The flags work in both directions: going in they say what is asked for, coming out they say
    // what is ready. They must therefore be set again before each wait.
    EXPECT_EQ(set.Wait(readable, writable, 10), 0);
    EXPECT_EQ(readable, 0);
    EXPECT_EQ(writable, 0);

    // Writable at once; readable once the peer wrote.
    readable = 1;
    writable = 1;
    // A negative timeout waits without limit. This returns at once because the socket's send
    // buffer has room.
    EXPECT_EQ(set.Wait(readable, writable, -1), 1);
    EXPECT_EQ(readable, 0);
    EXPECT_EQ(writable, 1);
    ASSERT_EQ(NetSocket::Send(fds[1], "a", 1), 1);
    readable = 1;
    writable = 0;
    EXPECT_EQ(set.Wait(readable, writable, -1), 1);
    EXPECT_EQ(readable, 1);

    // A direction not asked for is never reported.
    readable = 0;
    writable = 0;
    // The byte "a" is still unread and the socket is writable, so both directions are in fact
    // ready, yet the result is 0 because neither was asked for.
    EXPECT_EQ(set.Wait(readable, writable, 0), 0);

    // The peer's close counts as readable, so the next recv sees the end.
    char c;
    // The pending byte is taken out first. Otherwise it alone would make the socket readable and
    // the peer's close would go untested.
    ASSERT_EQ(NetSocket::Receive(fds[0], &c, 1), 1);
    close(fds[1]);
    readable = 1;
    EXPECT_EQ(set.Wait(readable, writable, -1), 1);
    EXPECT_EQ(readable, 1);
    EXPECT_EQ(NetSocket::Receive(fds[0], &c, 1), 0);
    close(fds[0]);

    // A closed descriptor is a failure.
    readable = 1;
    errno = 0;
    // The set still holds the number closed above. poll marks such a descriptor in its results
    // instead of failing, so the wait has to turn that mark into -1 and EBADF.
    EXPECT_EQ(set.Wait(readable, writable, 0), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(NetSocketTest, SendToAClosedPeerGivesEpipeInsteadOfASignal)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    close(fds[1]);
    // Even where SIGPIPE is not ignored, the send itself never raises it.
    struct sigaction saved = {}, dflt = {};
    // The default action for SIGPIPE ends the process, so a Send that raised it would kill the
    // whole test run here.
    dflt.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dflt, &saved);
    errno = 0;
    EXPECT_EQ(NetSocket::Send(fds[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    // Signal handling is shared by the whole process, so the saved action is put back for the
    // tests that follow.
    sigaction(SIGPIPE, &saved, nullptr);
    close(fds[0]);

    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Nobody writes to this pair, so a blocking receive would wait forever. In non-blocking mode
    // it fails at once with an error that IsRetryable must accept.
    EXPECT_TRUE(NetSocket::SetBlocking(fds[0], false));
    char c;
    EXPECT_EQ(NetSocket::Receive(fds[0], &c, 1), -1);
    EXPECT_TRUE(NetSocket::IsRetryable(errno));
    EXPECT_TRUE(NetSocket::SetBlocking(fds[0], true));
    close(fds[0]);
    close(fds[1]);
}

} // namespace

} // namespace netutils_test
