// The buffering transport over a socketpair: gathering small writes, the
// push threshold, large reads and writes that skip the buffers, receive
// buffer growth within its bound, reservations, and the forwarded interface.

#include "net/netbuffer.h"

#include "loopbacktransport_fixture.h"

#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace netbuffer_test
{

using loopback::LoopbackPair;
using loopback::LoopbackTransport;

namespace
{

std::string Str(const StrPtr &p)
{
    return std::string(p.Text(), p.Length());
}

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

struct Buffered
{
    LoopbackPair pair;
    LoopbackTransport *inner;
    std::unique_ptr<NetBuffer> buffer;
    Error re, se;

    Buffered() : inner(pair.Take()), buffer(new NetBuffer(inner)) {}

    void Send(const std::string &bytes)
    {
        buffer->SendBuffered(bytes.data(), static_cast<int>(bytes.size()), &se, &re);
    }
    std::string Receive(int n)
    {
        std::string out(static_cast<size_t>(n), '\0');
        int got = buffer->ReceiveBuffered(out.data(), n, &se, &re);
        out.resize(static_cast<size_t>(got));
        return out;
    }
};

TEST(NetBufferTest, SmallWritesAreGatheredUntilFlush)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("net.sendlimit=100");
    Buffered b;
    b.Send("alpha ");
    b.Send("beta ");
    b.Send("gamma");
    EXPECT_EQ(b.inner->sendCalls, 0);
    EXPECT_EQ(b.buffer->SendPending(), 16);
    EXPECT_EQ(b.pair.ReadPeerAvailable(20), "");
    b.buffer->Flush(&b.se, &b.re);
    EXPECT_EQ(b.inner->sendCalls, 1);
    EXPECT_EQ(b.buffer->SendPending(), 0);
    EXPECT_EQ(b.pair.ReadPeerAvailable(), "alpha beta gamma");
    EXPECT_FALSE(b.se.Test());
}

TEST(NetBufferTest, PendingBytesArePushedOnceTheyReachTheThreshold)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("net.sendlimit=64");
    Buffered b;
    const std::string data = Pattern(1000);
    for (size_t i = 0; i < data.size(); i += 10)
        b.Send(data.substr(i, 10));
    // Never more than the threshold plus one write waits.
    EXPECT_LT(b.buffer->SendPending(), 64 + 10);
    EXPECT_GT(b.inner->sendCalls, 10);
    b.buffer->Flush(&b.se, &b.re);
    EXPECT_EQ(b.pair.ReadPeerAvailable(), data);
}

TEST(NetBufferTest, LargeWritesAndReadsSkipTheBuffers)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("net.sendlimit=64,net.rcvbufsize=256");
    Buffered b;
    ASSERT_EQ(b.buffer->RecvBufferLength(), 256);
    const std::string data = Pattern(600000);
    std::string arrived;
    std::thread reader = b.pair.ReadPeerAsync(&arrived);
    b.Send("x"); // one byte pending: the big write is gathered behind it
    b.Send(data.substr(0, 300000));
    b.buffer->Flush(&b.se, &b.re);
    b.Send(data.substr(300000)); // nothing pending: sent in one go
    EXPECT_EQ(b.buffer->SendPending(), 0);
    b.buffer->Close();
    reader.join();
    EXPECT_EQ(arrived, "x" + data);

    Buffered r;
    std::thread writer = r.pair.WritePeerAsync(data, true);
    EXPECT_EQ(r.Receive(3), data.substr(0, 3));
    EXPECT_EQ(r.Receive(static_cast<int>(data.size()) - 3), data.substr(3));
    // Reads of a buffer length or more land directly in the caller's memory.
    EXPECT_EQ(r.buffer->RecvBuffered(), 0);
    EXPECT_EQ(r.Receive(1), "");
    EXPECT_FALSE(r.re.Test());
    writer.join();
}

// A message body shorter than the (default, 1 MiB) receive buffer but long
// (64 KiB or more) still skips it, and the read takes nothing past the
// bytes wanted: what follows stays for the next read. The body and what
// follows are all in the socket before the read (70 KB fit a socketpair's
// default buffer), so a read that ran past the body would take "next" into
// the buffer; a body arriving in pieces could leave a short tail, which
// goes through the buffer by design.
TEST(NetBufferTest, LongReadsShorterThanTheBufferSkipItAndStopAtTheirEnd)
{
    Buffered r;
    ASSERT_GT(r.buffer->RecvBufferLength(), 200000);
    r.pair.WritePeer("head");
    EXPECT_EQ(r.Receive(4), "head");
    ASSERT_EQ(r.buffer->RecvBuffered(), 0);
    const std::string body = Pattern(70000);
    r.pair.WritePeer(body + "next");
    EXPECT_EQ(r.Receive(static_cast<int>(body.size())), body);
    EXPECT_EQ(r.buffer->RecvBuffered(), 0);
    EXPECT_EQ(r.Receive(4), "next");
    EXPECT_FALSE(r.re.Test());
}

TEST(NetBufferTest, EndOfInputInsideAReadReturnsZero)
{
    Buffered b;
    b.pair.WritePeer("abc");
    b.pair.ShutdownPeer();
    EXPECT_EQ(b.Receive(5), "");
    EXPECT_FALSE(b.re.Test());
}

TEST(NetBufferTest, NothingIsSentThroughAnErrorAlreadySet)
{
    Buffered b;
    b.se.Set(MsgRpc::Errortext) << "earlier failure";
    b.Send(Pattern(100000));
    b.buffer->Flush(&b.se, &b.re);
    EXPECT_EQ(b.inner->sendCalls, 0);
    EXPECT_EQ(b.pair.ReadPeerAvailable(20), "");
}

// The receive buffer grows only while unread input fills it from its start,
// and never past net.rcvbufmaxsize.
TEST(NetBufferTest, ReceiveBufferGrowsWithinItsBound)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("net.sendlimit=16,net.rcvbufsize=1000,net.rcvbufmaxsize=2500");
    Buffered b;
    b.inner->duplex = true;
    const std::string incoming = Pattern(20000);
    b.pair.WritePeer(incoming);
    std::string sentByUs;
    std::thread reader = b.pair.ReadPeerAsync(&sentByUs);
    // Our own pushes take in the peer's bytes as they go; nothing is read
    // by the caller meanwhile.
    Debug::SetLevels("net=2");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i)
        b.Send(Pattern(40));
    std::string trace = testing::internal::GetCapturedStdout();
    Debug::SetLevels("net=0");
    EXPECT_EQ(b.buffer->RecvBufferLength(), 2500);
    EXPECT_EQ(b.buffer->RecvBuffered(), 2500);
    EXPECT_NE(trace.find("NetBuffer grow to 2000\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("NetBuffer grow to 2500\n"), std::string::npos) << trace;

    // Compacting does not grow: with unread bytes past the start the buffer
    // only moves them down.
    EXPECT_EQ(b.Receive(100), incoming.substr(0, 100));
    b.buffer->AutoTune();
    EXPECT_EQ(b.buffer->RecvBufferLength(), 2500);
    EXPECT_EQ(b.buffer->RecvBuffered(), 2400);
    EXPECT_EQ(b.Receive(static_cast<int>(incoming.size()) - 100), incoming.substr(100));
    b.buffer->Close();
    reader.join();
    EXPECT_EQ(sentByUs.size(), 20u * 40u - static_cast<size_t>(b.buffer->SendPending()));
}

TEST(NetBufferTest, AutoTuneOffNeverGrows)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("net.autotune=0,net.sendlimit=16,net.rcvbufsize=1000");
    Buffered b;
    b.inner->duplex = true;
    b.pair.WritePeer(Pattern(5000));
    std::string sentByUs;
    std::thread reader = b.pair.ReadPeerAsync(&sentByUs);
    for (int i = 0; i < 20; ++i)
        b.Send(Pattern(40));
    EXPECT_EQ(b.buffer->RecvBufferLength(), 1000);
    b.buffer->Close();
    reader.join();
}

TEST(NetBufferTest, ReserveBuffersKeepsWhatIsBufferedAndHonoursTheBound)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("net.sendlimit=1000,net.bufsize=2000,net.rcvbufsize=1000,"
                     "net.rcvbufmaxsize=50000");
    Buffered b;
    const std::string incoming = Pattern(800);
    b.pair.WritePeer(incoming);
    EXPECT_EQ(b.Receive(100), incoming.substr(0, 100));
    b.Send("pending bytes");
    b.buffer->ReserveBuffers(10000, 8000);
    EXPECT_EQ(b.buffer->RecvBufferLength(), 10000);
    EXPECT_EQ(b.buffer->SendBufferLength(), 8000);
    EXPECT_EQ(b.buffer->RecvBuffered(), 700);
    EXPECT_EQ(b.buffer->SendPending(), 13);
    // Smaller requests change nothing; the receive side stops at its bound.
    b.buffer->ReserveBuffers(100, 100);
    EXPECT_EQ(b.buffer->SendBufferLength(), 8000);
    b.buffer->ReserveBuffers(2000000000, 0);
    EXPECT_EQ(b.buffer->RecvBufferLength(), 50000);
    EXPECT_EQ(b.Receive(700), incoming.substr(100));
    b.buffer->Flush(&b.se, &b.re);
    EXPECT_EQ(b.pair.ReadPeerAvailable(), "pending bytes");

    // The initial length keeps to the bound too.
    Debug::SetLevels("net.rcvbufsize=100000,net.rcvbufmaxsize=4096");
    Buffered small;
    EXPECT_EQ(small.buffer->RecvBufferLength(), 4096);
}

TEST(NetBufferTest, DeadPeerDiscardsBufferedInput)
{
    Buffered b;
    b.pair.WritePeer("0123456789");
    EXPECT_EQ(b.Receive(2), "01");
    EXPECT_EQ(b.buffer->RecvBuffered(), 8);
    EXPECT_TRUE(b.buffer->FlowControlActive());
    EXPECT_TRUE(b.buffer->IsAlive());
    EXPECT_EQ(b.buffer->RecvBuffered(), 8);
    b.inner->alive = false;
    EXPECT_FALSE(b.buffer->IsAlive());
    EXPECT_EQ(b.buffer->RecvBuffered(), 0);
}

TEST(NetBufferTest, ForwardsTheInterfaceAndNeverPeeks)
{
    Buffered b;
    EXPECT_EQ(b.buffer->GetDescriptor(), b.inner->GetDescriptor());
    EXPECT_EQ(Str(b.buffer->GetLocalAddress(2)), "loopback");
    EXPECT_EQ(b.buffer->GetSendBufferSize(), 2048);
    EXPECT_FALSE(b.buffer->IsServerSide());
    b.pair.WritePeer("abc");
    char peek[3];
    EXPECT_EQ(b.buffer->PeekBlocking(b.buffer->GetDescriptor(), peek, 3), -1);
    b.buffer->Shutdown();
    EXPECT_EQ(b.pair.ReadPeerToEnd(), "");

    // Without an inner transport: the defaults, and no crash.
    NetBuffer empty(nullptr);
    Error e;
    EXPECT_EQ(empty.GetDescriptor(), -1);
    EXPECT_FALSE(empty.IsServerSide());
    EXPECT_FALSE(empty.IsAlive());
    empty.Send("abc", 3, &e);
    empty.Flush(&e, &e);
    char c;
    EXPECT_EQ(empty.Receive(&c, 1, &e), 0);
    empty.DoHandshake(&e);
    EXPECT_FALSE(e.Test());
}

TEST(NetBufferTest, TracesBytesAndFlushes)
{
    Tunables::Snapshot keep;
    Buffered b;
    Debug::SetLevels("net=5");
    testing::internal::CaptureStdout();
    b.Send(std::string("a\x01", 2));
    b.buffer->Flush(&b.se, &b.re);
    std::string trace = testing::internal::GetCapturedStdout();
    Debug::SetLevels("net=0");
    EXPECT_EQ(trace, "NetBuffer snd 2: a<01>\nNetBuffer flush\n");
}

// --- compression with python3's zlib as the other end ----------------------

TEST(NetBufferCompressionTest, DeflatedStreamInflatesWithPythonZlib)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("net.bufsize=4096,net.sendlimit=1024");
    Buffered b;
    b.buffer->StartSendCompression(&b.se);
    ASSERT_TRUE(b.buffer->SendCompressing());
    b.buffer->StartSendCompression(&b.se); // a second start changes nothing
    std::string arrived;
    std::thread reader = b.pair.ReadPeerAsync(&arrived);
    std::string plain;
    for (int i = 0; i < 200; ++i)
    {
        std::string part =
            Pattern(static_cast<size_t>(i * 97 % 3000)) + "record " + std::to_string(i);
        plain += part;
        b.Send(part);
    }
    b.buffer->Flush(&b.se, &b.re);
    ASSERT_FALSE(b.se.Test());
    b.buffer->Close();
    reader.join();
    EXPECT_EQ(loopback::PythonInflate(arrived), plain);
}

TEST(NetBufferCompressionTest, PythonDeflatedStreamInflatesHere)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("net.rcvbufsize=512");
    const std::string data = Pattern(200000);
    std::string wire = loopback::PythonDeflate({data.substr(0, 1000), data.substr(1000)});
    Buffered b;
    b.buffer->StartRecvCompression(&b.re);
    std::thread writer = b.pair.WritePeerAsync(wire, true);
    EXPECT_EQ(b.Receive(10), data.substr(0, 10));
    EXPECT_EQ(b.Receive(static_cast<int>(data.size()) - 10), data.substr(10));
    EXPECT_FALSE(b.re.Test());
    writer.join();
}

} // namespace

} // namespace netbuffer_test
