// The TCP transport over loopback connections: transfers both ways through
// SendOrReceive, the peer closing, the maximum wait, keep-alive
// interruption, keep-alive settings, shutdown, peeking and the addresses.

#include "net/netendpoint.h"
#include "net/nettcpendpoint.h"
#include "net/nettcptransport.h"
#include "net/netutils.h"

#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nettcptransport_test
{

namespace
{

std::string Text(const Error &e)
{
    StrBuf out;
    e.Fmt(out);
    return out.Text();
}

// One loopback connection: the connecting and the accepting transport.  The
// client goes first, so a server whose last transfer was a read does not
// wait out net.maxclosewait for it.
struct Pair
{
    std::unique_ptr<NetTransport> server;
    std::unique_ptr<NetTransport> client;
};

Pair Connect(const char *listenAddress = "127.0.0.1:0")
{
    Pair p;
    Error e;
    std::unique_ptr<NetEndPoint> listener(NetEndPoint::Create(listenAddress, &e));
    listener->Listen(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    const std::string listening = listener->GetListenAddress(NSA_PORT).Text();
    const std::string port = listening.substr(listening.rfind(':') + 1);
    const std::string address = "127.0.0.1:" + port;
    std::unique_ptr<NetEndPoint> connector(NetEndPoint::Create(address.c_str(), &e));
    p.client.reset(connector->Connect(&e));
    p.server.reset(listener->Accept(nullptr, &e));
    EXPECT_FALSE(e.Test()) << Text(e);
    return p;
}

NetTcpTransport *Tcp(const std::unique_ptr<NetTransport> &t)
{
    return dynamic_cast<NetTcpTransport *>(t.get());
}

std::vector<char> Pattern(size_t size, unsigned seed)
{
    std::vector<char> v(size);
    unsigned x = seed;
    for (char &c : v)
    {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return v;
}

// Sends out and receives in.size() bytes through SendOrReceive windows of
// at most chunk bytes, both directions at once.
void Exchange(NetTransport &t, const std::vector<char> &out, std::vector<char> &in, size_t chunk,
              Error &se, Error &re)
{
    size_t sent = 0, received = 0;
    while ((sent < out.size() || received < in.size()) && !se.Test() && !re.Test())
    {
        TransferWindow w;
        w.sendStart = const_cast<char *>(out.data()) + sent;
        w.sendEnd = w.sendStart + std::min(chunk, out.size() - sent);
        w.recvEnd = in.data() + received;
        w.recvLimit = w.recvEnd + std::min(chunk, in.size() - received);
        char *sendBefore = w.sendStart;
        char *recvBefore = w.recvEnd;
        const bool moved = t.SendOrReceive(w, &se, &re);
        sent += static_cast<size_t>(w.sendStart - sendBefore);
        received += static_cast<size_t>(w.recvEnd - recvBefore);
        if (!moved && received < in.size() && !re.Test() && w.recvEnd == recvBefore &&
            sent >= out.size())
            break; // the peer closed early
    }
}

TEST(NetTcpTransportTest, LargeTransfersBothWaysAtOnce)
{
    for (const char *autotune : {"net.autotune=1", "net.autotune=0"})
    {
        SCOPED_TRACE(autotune);
        Tunables::Snapshot snapshot;
        Debug::SetLevels(autotune);
        // Both sides end on a read; neither should wait for the other's close.
        Debug::SetLevels("net.maxclosewait=0");
        Pair p = Connect();
        ASSERT_TRUE(p.client && p.server);
        // More than the socket buffers hold, so each side must read while
        // it writes or both would stall.
        const size_t size = 8 * 1024 * 1024;
        const std::vector<char> up = Pattern(size, 1), down = Pattern(size, 2);
        std::vector<char> gotUp(size), gotDown(size);
        Error cse, cre, sse, sre;
        std::thread server([&] { Exchange(*p.server, down, gotUp, 256 * 1024, sse, sre); });
        Exchange(*p.client, up, gotDown, 100000, cse, cre);
        server.join();
        EXPECT_FALSE(cse.Test() || cre.Test() || sse.Test() || sre.Test())
            << Text(cse) << Text(cre) << Text(sse) << Text(sre);
        EXPECT_TRUE(gotUp == up);
        EXPECT_TRUE(gotDown == down);
    }
}

TEST(NetTcpTransportTest, SendAndReceiveMoveEveryByte)
{
    Pair p = Connect();
    const std::vector<char> data = Pattern(3 * 1024 * 1024, 7);
    Error se;
    std::thread sender([&] { p.client->Send(data.data(), static_cast<int>(data.size()), &se); });
    std::vector<char> got;
    char buffer[65536];
    Error re;
    while (got.size() < data.size())
    {
        const int n = p.server->Receive(buffer, sizeof buffer, &re);
        ASSERT_GT(n, 0) << Text(re);
        got.insert(got.end(), buffer, buffer + n);
    }
    sender.join();
    EXPECT_FALSE(se.Test()) << Text(se);
    EXPECT_TRUE(got == data);
}

TEST(NetTcpTransportTest, ReceiveReturnsWhatHasArrived)
{
    Pair p = Connect();
    Error e;
    p.client->Send("x", 1, &e);
    char buffer[100];
    EXPECT_EQ(p.server->Receive(buffer, sizeof buffer, &e), 1);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_FALSE(e.Test());
}

TEST(NetTcpTransportTest, PeerClosingEndsTheReceiveWithoutAnError)
{
    Pair p = Connect();
    Error e;
    p.server->Send("0123456789", 10, &e);
    EXPECT_TRUE(p.client->IsAlive());
    p.server->Close();
    char buffer[100];
    int total = 0;
    int n;
    while ((n = p.client->Receive(buffer + total, sizeof buffer - total, &e)) > 0)
        total += n;
    EXPECT_EQ(total, 10);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_FALSE(p.client->IsAlive());
}

TEST(NetTcpTransportTest, SilentPeerEndsTheReceiveAtTheMaximumWait)
{
    Tunables::Snapshot snapshot;
    Debug::SetLevels("net.maxwait=1");
    Pair p = Connect();
    Error e;
    char buffer[16];
    EXPECT_EQ(p.client->Receive(buffer, sizeof buffer, &e), -1);
    EXPECT_TRUE(e.CheckId(MsgRpc::TCPExceededMaximumConfiguredDuration));
    EXPECT_EQ(Text(e), "TCP receive exceeded maximum configured duration of 1 seconds.");
}

// The minimum rate of an answer under way (net.minrate over windows of
// net.minrate.window seconds): a trickle that never falls silent ends the
// receive once a window closes short of the rate; the wait before the first
// byte of an answer, after our own send, is the silence limit's, so a peer
// that thinks before it answers at speed is read in full.
TEST(NetTcpTransportTest, AnAnswerBelowTheMinimumRateEndsTheReceive)
{
    Tunables::Snapshot snapshot;
    Debug::SetLevels("net.minrate=1000,net.minrate.window=1");
    {
        SCOPED_TRACE("a trickle");
        Pair p = Connect();
        std::atomic<bool> done{false};
        std::thread trickle(
            [&]
            {
                // A byte every 50 ms for at most five seconds: 20 bytes a second.
                for (int i = 0; i < 100 && !done; ++i)
                {
                    Error e;
                    p.server->Send("x", 1, &e);
                    if (e.Test()) break;
                    usleep(50000);
                }
            });
        const auto started = std::chrono::steady_clock::now();
        Error e;
        char buffer[64];
        int total = 0, n;
        while ((n = p.client->Receive(buffer, sizeof buffer, &e)) > 0)
            total += n;
        const auto took = std::chrono::steady_clock::now() - started;
        done = true;
        trickle.join();
        EXPECT_TRUE(e.CheckId(MsgRpc::TCPReceiveBelowMinimumRate)) << Text(e);
        const std::string text = Text(e);
        EXPECT_EQ(text.rfind("TCP receive brought ", 0), 0u) << text;
        EXPECT_NE(text.find(" bytes in 1 seconds, below the minimum of 1000 bytes per second "
                            "(net.minrate)."),
                  std::string::npos)
            << text;
        EXPECT_GT(total, 0);
        // One window, two at most: far from the trickle's five seconds.
        EXPECT_LT(took, std::chrono::milliseconds(4000));
    }
    {
        SCOPED_TRACE("a peer that thinks before each answer");
        Pair p = Connect();
        const std::vector<char> answer = Pattern(256 * 1024, 7);
        std::thread peer(
            [&]
            {
                Error e;
                p.server->Send("hello", 5, &e);
                char question[1];
                if (p.server->Receive(question, 1, &e) != 1) return;
                usleep(1500000);
                p.server->Send(answer.data(), static_cast<int>(answer.size()), &e);
            });
        Error e;
        char hello[5];
        int got = 0;
        while (got < 5)
        {
            const int n = p.client->Receive(hello + got, 5 - got, &e);
            ASSERT_GT(n, 0) << Text(e);
            got += n;
        }
        p.client->Send("?", 1, &e);
        std::vector<char> received(answer.size());
        size_t total = 0;
        while (total < received.size())
        {
            const int n = p.client->Receive(received.data() + total,
                                            static_cast<int>(received.size() - total), &e);
            ASSERT_GT(n, 0) << Text(e);
            total += static_cast<size_t>(n);
        }
        peer.join();
        EXPECT_FALSE(e.Test()) << Text(e);
        EXPECT_EQ(received, answer);
    }
}

class FlagKeepAlive : public KeepAlive
{
public:
    bool IsAlive() override
    {
        ++asked;
        return asked <= aliveFor;
    }
    int GetPollInterval() override { return interval; }
    int aliveFor = 0;
    int asked = 0;
    int interval = 10;
};

TEST(NetTcpTransportTest, KeepAliveInterruptsAReceiveWait)
{
    Pair p = Connect();
    FlagKeepAlive keepAlive;
    keepAlive.aliveFor = 3;
    p.client->SetKeepAlive(&keepAlive);
    Error e;
    char buffer[16];
    EXPECT_EQ(p.client->Receive(buffer, sizeof buffer, &e), -1);
    EXPECT_EQ(keepAlive.asked, 4);
    EXPECT_EQ(Text(e), "TCP receive interrupted by client.");

    // A poll interval below 1 falls back to the transport's own step.
    keepAlive.asked = 0;
    keepAlive.aliveFor = 1;
    keepAlive.interval = 0;
    Error e2;
    EXPECT_EQ(p.client->Receive(buffer, sizeof buffer, &e2), -1);
    EXPECT_EQ(keepAlive.asked, 2);
    EXPECT_TRUE(e2.CheckId(MsgRpc::TCPReceiveInterruptedClient));
}

TEST(NetTcpTransportTest, AfterAReceiveErrorOnlyWaitingInputIsTaken)
{
    Pair p = Connect();
    Error se, re;
    re.Set(MsgRpc::TCPReceiveFailed);
    char buffer[8];
    TransferWindow w;
    w.recvEnd = buffer;
    w.recvLimit = buffer + sizeof buffer;
    // Nothing waiting: no wait at all, no progress.
    EXPECT_FALSE(p.client->SendOrReceive(w, &se, &re));
    EXPECT_EQ(w.recvEnd, buffer);

    Error e;
    p.server->Send("abc", 3, &e);
    while (recv(p.client->GetDescriptor(), buffer, 3, MSG_PEEK) < 3)
        usleep(1000);
    EXPECT_TRUE(p.client->SendOrReceive(w, &se, &re));
    EXPECT_EQ(w.recvEnd - buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_FALSE(se.Test());
}

TEST(NetTcpTransportTest, KeepAliveDoesNotInterruptAPureSend)
{
    Pair p = Connect();
    FlagKeepAlive keepAlive; // says stop at once
    p.client->SetKeepAlive(&keepAlive);
    p.client->SetMaxWait(200);
    // The peer reads nothing, so the send waits until the maximum wait.
    const std::vector<char> data(32 * 1024 * 1024, 'x');
    Error e;
    p.client->Send(data.data(), static_cast<int>(data.size()), &e);
    EXPECT_EQ(keepAlive.asked, 0);
    EXPECT_EQ(Text(e), "TCP send exceeded maximum configured duration of 0 seconds.");
}

TEST(NetTcpTransportTest, KeepAliveSettings)
{
    // The system's own timing, as a fresh socket has it.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    int systemIdle = 0, systemInterval = 0;
    socklen_t length = sizeof(int);
    getsockopt(probe, IPPROTO_TCP, TCP_KEEPIDLE, &systemIdle, &length);
    length = sizeof(int);
    getsockopt(probe, IPPROTO_TCP, TCP_KEEPINTVL, &systemInterval, &length);
    close(probe);

    struct Row
    {
        const char *settings;
        int keepAlive;
        int idle; // -1: the system's
        int interval;
        int count; // -1: not checked
    } rows[] = {
        {"net.keepalive.disable=1,net.keepalive.idle=300,net.keepalive.interval=60", 0, -1, -1, -1},
        {"net.keepalive.idle=0,net.keepalive.interval=0", 1, -1, -1, -1},
        {"net.keepalive.idle=300,net.keepalive.interval=0", 1, -1, -1, -1},
        {"net.keepalive.idle=0,net.keepalive.interval=60", 1, -1, -1, -1},
        {"net.keepalive.idle=300,net.keepalive.interval=60", 1, 300, 60, -1},
        {"net.keepalive.idle=300,net.keepalive.interval=60,net.keepalive.count=4", 1, 300, 60, 4},
    };
    for (const Row &r : rows)
    {
        SCOPED_TRACE(r.settings);
        Tunables::Snapshot snapshot;
        Debug::SetLevels(r.settings);
        Pair p = Connect();
        ASSERT_TRUE(p.client);
        const int s = p.client->GetDescriptor();
        int on = -1, idle = -1, interval = -1, count = -1;
        length = sizeof(int);
        getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, &length);
        length = sizeof(int);
        getsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &length);
        length = sizeof(int);
        getsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &length);
        length = sizeof(int);
        getsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &count, &length);
        EXPECT_EQ(on, r.keepAlive);
        EXPECT_EQ(idle, r.idle < 0 ? systemIdle : r.idle);
        EXPECT_EQ(interval, r.interval < 0 ? systemInterval : r.interval);
        if (r.count >= 0)
        {
            EXPECT_EQ(count, r.count);
        }
    }
}

// Nagle's algorithm is off on both ends, the connecting and the accepted
// one: a short message is sent at once, not held for an acknowledgement.
TEST(NetTcpTransportTest, BothEndsSendShortMessagesAtOnce)
{
    Pair p = Connect();
    ASSERT_TRUE(p.client);
    ASSERT_TRUE(p.server);
    for (NetTransport *t : {p.client.get(), p.server.get()})
    {
        int on = -1;
        socklen_t length = sizeof on;
        ASSERT_EQ(getsockopt(t->GetDescriptor(), IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
        EXPECT_NE(on, 0);
    }
}

// Whether bytes or the end of the stream can be read at once.
bool ReadableNow(int socket)
{
    struct pollfd p = {socket, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST(NetTcpTransportTest, ShutdownHalfClosesOnlyTheConnectingSide)
{
    Pair p = Connect();
    p.server->Shutdown();
    EXPECT_FALSE(ReadableNow(p.client->GetDescriptor()));

    p.client->Shutdown();
    p.client->Shutdown(); // once only
    Error e;
    char c;
    // The server sees the end of the stream but can still answer.
    EXPECT_EQ(p.server->Receive(&c, 1, &e), 0);
    EXPECT_FALSE(e.Test());
    p.server->Send("ok", 2, &e);
    char buffer[4];
    EXPECT_EQ(p.client->Receive(buffer, sizeof buffer, &e), 2);
    EXPECT_FALSE(e.Test()) << Text(e);
    p.server.reset(); // the client read last: let it see the close at once
}

TEST(NetTcpTransportTest, CloseIsIdempotentAndSendAfterCloseFails)
{
    Pair p = Connect();
    Error e;
    p.client->Send("abc", 3, &e);
    char buffer[4];
    EXPECT_EQ(p.server->Receive(buffer, sizeof buffer, &e), 3);
    // The server's last transfer was a read: its close first gives the
    // peer the chance to close; the peer here already has.
    p.client->Close();
    p.server->Close();
    p.server->Close();
    EXPECT_EQ(p.server->GetDescriptor(), -1);
    EXPECT_FALSE(p.server->IsAlive());
    // Bytes a closed transport cannot send are not reported as sent.
    Error e2;
    p.server->Send("x", 1, &e2);
    EXPECT_TRUE(e2.CheckId(MsgRpc::TCPSendFailed));
    EXPECT_EQ(p.server->Receive(buffer, sizeof buffer, &e2), -1);
}

// A socket closed with unread input resets the connection.  After a read the
// close first takes what the peer sent since, so the peer sees a clean end;
// after a send it does not wait, and the peer's late byte causes the reset.
TEST(NetTcpTransportTest, CloseAfterAReadTakesThePeersLastByte)
{
    for (bool lastWasRead : {true, false})
    {
        SCOPED_TRACE(lastWasRead);
        Pair p = Connect();
        Error e;
        char buffer[8];
        p.client->Send("q", 1, &e);
        ASSERT_EQ(p.server->Receive(buffer, sizeof buffer, &e), 1);
        if (!lastWasRead)
        {
            p.server->Send("a", 1, &e);
            ASSERT_EQ(p.client->Receive(buffer, sizeof buffer, &e), 1);
        }
        p.client->Send("Z", 1, &e);
        while (recv(p.server->GetDescriptor(), buffer, 1, MSG_PEEK) < 1)
            usleep(1000);
        p.server->Close();
        Error re;
        const int n = p.client->Receive(buffer, sizeof buffer, &re);
        if (lastWasRead)
        {
            EXPECT_EQ(n, 0);
            EXPECT_FALSE(re.Test()) << Text(re);
        }
        else
        {
            EXPECT_EQ(n, -1);
            EXPECT_NE(Text(re).find("ECONNRESET"), std::string::npos) << Text(re);
        }
    }
}

TEST(NetTcpTransportTest, SendingToAVanishedPeerFailsWithoutKillingTheProcess)
{
    Pair p = Connect();
    // Unread input makes the server's close reset the connection.
    Error e;
    p.client->Send("unread", 6, &e);
    usleep(0);
    p.server.reset();
    const std::vector<char> data = Pattern(1024 * 1024, 5);
    for (int i = 0; i < 50 && !e.Test(); ++i)
        p.client->Send(data.data(), static_cast<int>(data.size()), &e);
    EXPECT_TRUE(e.CheckIds(MsgRpc::TCPSendFailed));
    const std::string text = Text(e);
    EXPECT_TRUE(text.find("write: socket: EPIPE") != std::string::npos ||
                text.find("write: socket: ECONNRESET") != std::string::npos)
        << text;
}

TEST(NetTcpTransportTest, AResetConnectionFailsTheReceive)
{
    Pair p = Connect();
    // Closing with a zero linger time resets the connection.
    struct linger now = {1, 0};
    ASSERT_EQ(setsockopt(p.server->GetDescriptor(), SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
    p.server.reset(); // the accepting side closes without a half-close first
    Error e;
    char buffer[16];
    EXPECT_EQ(p.client->Receive(buffer, sizeof buffer, &e), -1);
    EXPECT_EQ(Text(e), "TCP receive failed.\nread: socket: ECONNRESET, Connection reset by peer");
    // A receive error stops further receiving with nothing waiting.
    EXPECT_EQ(p.client->Receive(buffer, sizeof buffer, &e), -1);
}

TEST(NetTcpTransportTest, PeekLeavesTheBytesToRead)
{
    Pair p = Connect();
    Error e;
    p.client->Send("peek!", 5, &e);
    char buffer[8] = {};
    const int n = p.server->PeekBlocking(p.server->GetDescriptor(), buffer, 5);
    ASSERT_GE(n, 1);
    EXPECT_EQ(std::string(buffer, n), std::string("peek!").substr(0, n));
    char got[8] = {};
    int total = 0;
    while (total < 5)
    {
        const int r = p.server->Receive(got + total, 5 - total, &e);
        ASSERT_GT(r, 0);
        total += r;
    }
    EXPECT_EQ(std::string(got, 5), "peek!");
}

TEST(NetTcpTransportTest, PeerProtocolCheckRejectsATlsClientOnAPlainPort)
{
    struct Row
    {
        std::string first;
        bool rejected;
    } rows[] = {
        {std::string("\x16\x03\x01", 3), true},
        {std::string("\x16\x03\x04", 3), true},
        {std::string("\x16\x03\x05", 3), false},
        {std::string("abc", 3), false},
    };
    for (const Row &r : rows)
    {
        SCOPED_TRACE(static_cast<int>(r.first[2]));
        Pair p = Connect();
        Error e;
        p.client->Send(r.first.data(), 3, &e);
        // Wait until all three bytes are there, so the peek sees them.
        char buffer[3];
        while (recv(p.server->GetDescriptor(), buffer, 3, MSG_PEEK) < 3)
            usleep(1000);
        p.server->CheckPeerProtocol(&e);
        EXPECT_EQ(e.Test(), r.rejected) << Text(e);
        EXPECT_EQ(p.server->GetDescriptor() < 0, r.rejected);
        if (r.rejected)
        {
            EXPECT_TRUE(e.CheckIds(MsgRpc::FailedClientSSLConnectionSetup));
        }
        // The connecting side never checks.
        Error ce;
        p.client->CheckPeerProtocol(&ce);
        EXPECT_FALSE(ce.Test());
    }
}

TEST(NetTcpTransportTest, AddressesAndBufferSizes)
{
    Pair p = Connect();
    NetTcpTransport *c = Tcp(p.client);
    ASSERT_NE(c, nullptr);
    const std::string local = c->GetLocalAddress(NSA_PORT).Text();
    EXPECT_EQ(local, "127.0.0.1:" + std::to_string(c->GetLocalPort()));
    EXPECT_STREQ(c->GetLocalAddress(0).Text(), "127.0.0.1");
    EXPECT_FALSE(c->IsLocalIPv6());
    EXPECT_GT(c->GetSendBufferSize(), 0);
    EXPECT_GT(c->GetRecvBufferSize(), 0);
    EXPECT_TRUE(c->FlowControlActive());

    // As written comes from the port even once the socket is gone.
    const std::string written = c->GetRemoteAddress(NAF_AS_WRITTEN | NAF_PORT).Text();
    EXPECT_EQ(written.rfind("127.0.0.1:", 0), 0u);
    c->Close();
    EXPECT_STREQ(c->GetRemoteAddress(NAF_AS_WRITTEN).Text(), "127.0.0.1");
    EXPECT_STREQ(c->GetRemoteAddress(NAF_AS_WRITTEN | NAF_PORT).Text(), written.c_str());
    EXPECT_STREQ(c->GetRemoteAddress(NAF_PORT).Text(), "unknown");
    EXPECT_EQ(c->GetLocalPort(), -1);

    Tunables::Snapshot snapshot;
    Debug::SetLevels("net.autotune=2");
    EXPECT_FALSE(p.server->FlowControlActive());
}

TEST(NetTcpTransportTest, MaximumWaitComesFromTheSettingUntilSet)
{
    Tunables::Snapshot snapshot;
    Debug::SetLevels("net.maxwait=7");
    Pair p = Connect();
    NetTcpTransport *c = Tcp(p.client);
    EXPECT_EQ(c->GetMaxWaitMs(), 7000);
    c->SetMaxWait(250);
    EXPECT_EQ(c->GetMaxWaitMs(), 250);
    // Seconds beyond what milliseconds can hold stay the largest wait.
    Debug::SetLevels("net.maxwait=2147483647");
    EXPECT_EQ(Tcp(p.server)->GetMaxWaitMs(), 2147483647);
}

TEST(NetTcpTransportTest, TracingLeavesTheTransferAlone)
{
    Tunables::Snapshot snapshot;
    Debug::SetLevels("net=4,ssl=1,net.keepalive.idle=5");
    Pair p = Connect();
    Error e;
    p.client->Send("traced", 6, &e);
    char buffer[8] = {};
    int total = 0;
    while (total < 6)
    {
        const int n = p.server->Receive(buffer + total, 6 - total, &e);
        ASSERT_GT(n, 0) << Text(e);
        total += n;
    }
    EXPECT_EQ(std::string(buffer, 6), "traced");
    EXPECT_EQ(p.server->PeekBlocking(-1, buffer, 1), -1);
    p.client->Shutdown();
    p.client->GetRemoteAddress(NAF_HOSTNAME | NAF_PORT);
    p.client->Close();
    p.client->GetRemoteAddress(NAF_PORT);
    EXPECT_FALSE(e.Test());
}

TEST(NetTcpTransportTest, EmptyWindowsTouchNothing)
{
    Pair p = Connect();
    TransferWindow w;
    Error se, re;
    EXPECT_FALSE(p.client->SendOrReceive(w, &se, &re));
    EXPECT_FALSE(se.Test() || re.Test());
}

} // namespace

} // namespace nettcptransport_test
