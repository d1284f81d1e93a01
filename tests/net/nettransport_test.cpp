// The transport interface's defaults: the one-step SendOrReceive, the TLS
// handshake peek, the KeepAlive defaults; and the endpoint base's defaults.

#include "net/netendpoint.h"
#include "net/nettransport.h"

#include "support/msgcatalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nettransport_test
{

namespace
{

// A transport over in-memory bytes that records what it was asked to do.
class FakeTransport : public NetTransport
{
public:
    bool IsAlive() override { return true; }
    StrBuf GetLocalAddress(int) override { return StrBuf("unknown"); }
    StrBuf GetRemoteAddress(int) override { return StrBuf("unknown"); }
    bool IsServerSide() override { return false; }
    void Send(const char *data, int length, Error *e) override
    {
        // The attempt is counted before the failure check, so a failed send still raises the
        // count. The tests rely on this to tell a send that failed from one that was never tried.
        ++sends;
        if (failSend)
        {
            e->Set(MsgRpc::Errortext) << "send failed";
            return;
        }
        sent.append(data, static_cast<size_t>(length));
    }
    int Receive(char *buffer, int size, Error *e) override
    {
        ++receives;
        if (failReceive)
        {
            e->Set(MsgRpc::Errortext) << "receive failed";
            return -1;
        }
        // Hands over at most size bytes from the front of incoming and erases them, so the next
        // call carries on behind them. With incoming empty it returns 0 and leaves the error
        // alone, which is how a test plays "nothing arrived".
        int n = std::min(size, static_cast<int>(incoming.size()));
        std::memcpy(buffer, incoming.data(), static_cast<size_t>(n));
        incoming.erase(0, static_cast<size_t>(n));
        return n;
    }
    void Close() override {}
    void SetKeepAlive(KeepAlive *) override {}
    int GetSendBufferSize() override { return 2048; }
    int GetRecvBufferSize() override { return 2048; }
    int PeekBlocking(int, char *buffer, int size) override
    {
        // Unlike Receive, this copies without erasing and reads its own string, so peeking never
        // uses up the bytes a later Receive would return.
        int n = std::min(size, static_cast<int>(peek.size()));
        std::memcpy(buffer, peek.data(), static_cast<size_t>(n));
        return n;
    }

    std::string sent, incoming, peek;
    bool failSend = false, failReceive = false;
    int sends = 0, receives = 0;
};

// A transfer window over two small arrays. sendStart to sendEnd is what is still to be sent,
// recvEnd to recvLimit is the free space for receiving. Window(5, 16) offers "hello" and 16 free
// bytes, and a length of 0 makes that range empty. Both lengths must stay within 16. The pointers
// lead into this object's own arrays, so a copy would still point at the original's.
struct Window
{
    char out[16] = "hello";
    char in[16] = {};
    TransferWindow w;
    Window(int sendLength, int recvSize)
    {
        w.sendStart = out;
        w.sendEnd = out + sendLength;
        w.recvEnd = in;
        w.recvLimit = in + recvSize;
    }
};

TEST(NetTransportTest, SendOrReceiveWithEmptyRangesDoesNothing)
{
    FakeTransport t;
    Window win(0, 0);
    Error se, re;
    EXPECT_FALSE(t.SendOrReceive(win.w, &se, &re));
    EXPECT_EQ(t.sends, 0);
    EXPECT_EQ(t.receives, 0);
}

TEST(NetTransportTest, SendOrReceiveDoesNotReceiveAfterASuccessfulSend)
{
    FakeTransport t;
    t.incoming = "xyz";
    Window win(5, 16);
    Error se, re;
    EXPECT_TRUE(t.SendOrReceive(win.w, &se, &re));
    EXPECT_EQ(t.sent, "hello");
    EXPECT_EQ(win.w.sendStart, win.w.sendEnd);
    // Three bytes were waiting and 16 were free, so a count of 0 shows that the step stopped after
    // the send, not that there was nothing to receive.
    EXPECT_EQ(t.receives, 0);
    EXPECT_EQ(win.w.recvEnd, win.in);

    // The next step, with nothing left to send, receives.
    EXPECT_TRUE(t.SendOrReceive(win.w, &se, &re));
    // recvEnd moves by what Receive returned, min(16, 3) = 3, and not by the space offered.
    EXPECT_EQ(win.w.recvEnd, win.in + 3);
    EXPECT_EQ(std::string(win.in, 3), "xyz");
}

TEST(NetTransportTest, SendOrReceiveStillReceivesAfterAFailedSend)
{
    FakeTransport t;
    t.failSend = true;
    t.incoming = "a";
    Window win(5, 16);
    Error se, re;
    // The send fails, so the true result can only come from the single byte received.
    EXPECT_TRUE(t.SendOrReceive(win.w, &se, &re));
    EXPECT_TRUE(se.Test());
    EXPECT_FALSE(re.Test());
    // A failed send leaves sendStart where it was, so all five bytes still count as unsent.
    EXPECT_EQ(win.w.sendStart, win.out);
    // One byte of progress counts as progress.
    EXPECT_EQ(win.w.recvEnd, win.in + 1);

    // With the send error set, no further send is tried.
    EXPECT_TRUE(t.SendOrReceive(win.w, &se, &re) == false);
    // The count stays at the one failed attempt although five bytes are still waiting. The second
    // step returned false because the first had already taken the only incoming byte.
    EXPECT_EQ(t.sends, 1);
}

TEST(NetTransportTest, SendOrReceiveStopsOnReceiveErrorOrNothingReceived)
{
    FakeTransport t;
    Window win(0, 16);
    Error se, re;
    EXPECT_FALSE(t.SendOrReceive(win.w, &se, &re)); // nothing arrived
    EXPECT_FALSE(re.Test());
    t.failReceive = true;
    EXPECT_FALSE(t.SendOrReceive(win.w, &se, &re));
    EXPECT_TRUE(re.Test());
    // The count is taken after the failing call, so the comparison below covers only the step made
    // with the error already set.
    int before = t.receives;
    EXPECT_FALSE(t.SendOrReceive(win.w, &se, &re)); // error set: not asked again
    EXPECT_EQ(t.receives, before);
    // Neither the result 0 nor the result -1 may move recvEnd. Adding -1 blindly would put it
    // before the start of the array.
    EXPECT_EQ(win.w.recvEnd, win.in);
}

TEST(NetTransportTest, HandshakePeekClassifiesFirstBytes)
{
    // The third byte is tested on both sides of its accepted range: 1, 3 and 4 give NPR_TLS, 0 and
    // 5 do not. Two bytes or none are too few to decide and give NPR_UNKNOWN. The explicit lengths
    // matter for the row that ends in a zero byte, which a plain C string would lose.
    struct
    {
        std::string bytes;
        int result;
    } cases[] = {
        {std::string("\x16\x03\x01", 3), NPR_TLS},
        {std::string("\x16\x03\x03", 3), NPR_TLS},
        {std::string("\x16\x03\x04", 3), NPR_TLS},
        {std::string("\x16\x03\x05", 3), NPR_NOT_TLS},
        {std::string("\x16\x03\x00", 3), NPR_NOT_TLS},
        {std::string("\x16\x02\x01", 3), NPR_NOT_TLS},
        {std::string("abc", 3), NPR_NOT_TLS},
        {std::string("\x16\x03", 2), NPR_UNKNOWN},
        {std::string(), NPR_UNKNOWN},
    };
    for (const auto &c : cases)
    {
        FakeTransport t;
        t.peek = c.bytes;
        EXPECT_EQ(t.CheckHandshakePeek(), c.result) << c.bytes.size();
    }
}

TEST(NetTransportTest, InterfaceDefaults)
{
    // FakeTransport overrides none of the methods called below, so the answers come from
    // NetTransport itself.
    FakeTransport t;
    EXPECT_EQ(t.GetPollInterval(), 500);
    EXPECT_FALSE(t.IsSocketTransport());
    EXPECT_EQ(t.GetLocalPort(), -1);
    EXPECT_FALSE(t.IsLocalIPv6());
    EXPECT_EQ(t.GetDescriptor(), -1);
    EXPECT_EQ(t.GetCredentials(), nullptr);
    EXPECT_TRUE(t.FlowControlActive());
    // The text is filled beforehand so that "left alone" and "cleared" can be told apart.
    // GetConnectionInfo returns false and must leave it, while the two calls after it must empty
    // it.
    StrBuf out("untouched");
    EXPECT_FALSE(t.GetConnectionInfo(out));
    EXPECT_STREQ(out.Text(), "untouched");
    t.DescribeEncryption(out);
    EXPECT_EQ(out.Length(), 0u);
    out.Set("x");
    t.GetServerFingerprint(out);
    EXPECT_EQ(out.Length(), 0u);
}

class FakeEndPoint : public NetEndPoint
{
public:
    // The address is parsed once here and handed to the base, where HostText and the port parser
    // checks find it again.
    explicit FakeEndPoint(const char *address) : NetEndPoint(NetPortParser(address)) {}
    StrBuf GetListenAddress(int) override { return StrBuf("unknown"); }
    StrBuf HostText() override { return StrBuf(parser.Host()); }
    void Listen(Error *) override { listening = true; }
    void CheckBind(Error *) override {}
    bool IsOtherPort(const char *) override { return false; }
    void StopListening() override { listening = false; }
    NetTransport *Connect(Error *) override { return nullptr; }
    NetTransport *Accept(KeepAlive *, Error *) override { return nullptr; }
};

TEST(NetEndPointTest, BaseDefaults)
{
    // An address with a zone shows how the parts are split: the zone keeps its percent sign, and
    // the display host joins host and zone without the brackets or the port.
    FakeEndPoint ep("tcp6:[fe80::1%eth0]:1666");
    EXPECT_EQ(ep.GetPortParser().Type(), PT_TCP6);
    EXPECT_STREQ(ep.GetPortParser().Zone().Text(), "%eth0");
    EXPECT_STREQ(ep.DisplayHost().Text(), "fe80::1%eth0");
    EXPECT_FALSE(ep.IsSsl());
    EXPECT_FALSE(ep.ServesOnce());
    EXPECT_EQ(ep.ListenSocket(), -1);
    StrBuf out("x");
    ep.GetExpiration(out);
    EXPECT_EQ(out.Length(), 0u);
    out.Set("x");
    ep.GetFingerprint(out);
    EXPECT_EQ(out.Length(), 0u);
    EXPECT_FALSE(ep.IsListening());
    Error e;
    // The fake's Listen only sets the flag that IsListening reports, so no socket is opened and
    // the error is not touched.
    ep.Listen(&e);
    EXPECT_TRUE(ep.IsListening());
    ep.StopListening();
    EXPECT_FALSE(ep.IsListening());
}

} // namespace

} // namespace nettransport_test
