// The message frame over a socketpair: header checks, cut-short messages,
// frames split across reads, the size limits, and compressed streams with
// python3's zlib as the independent codec.

#include "net/rpcrecvbuffer.h"
#include "net/rpcsendbuffer.h"
#include "net/rpctransport.h"

#include "loopbacktransport_fixture.h"

#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rpctransport_test
{

using loopback::LoopbackPair;
using loopback::LoopbackTransport;

namespace
{

// Shifts the bytes out lowest first, so the result doesn't depend on the machine's own byte order:
// 0x12345 gives 45 23 01 00. These expected bytes are built without RpcTransport::MakeHeader, so a
// mistake there can't hide in the tests.
std::string Le32(uint32_t n)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(n >> (8 * i));
    return s;
}

// Encodes one variable as name, NUL, four length bytes, value, NUL. The length counts the value
// alone, so Var("func", "x") takes 4 + 1 + 4 + 1 + 1 = 11 bytes, the size that many cases below
// rely on. An empty name is a positional argument.
std::string Var(const std::string &name, const std::string &value)
{
    return name + std::string(1, '\0') + Le32(static_cast<uint32_t>(value.size())) + value +
           std::string(1, '\0');
}

// A header as the peer would write it; check < 0 means the right one.
std::string Header(uint32_t length, int check = -1)
{
    std::string h = Le32(length);
    // The check byte is the XOR of the four length bytes. For a length below 256 the other three
    // are zero, so it equals the lowest one: length 11 gives 0b 0b 00 00 00.
    unsigned char x = static_cast<unsigned char>(h[0] ^ h[1] ^ h[2] ^ h[3]);
    // A check from 0 to 255 is written as given, right or wrong, which is how the tests forge a
    // bad header.
    return std::string(1, static_cast<char>(check < 0 ? x : check)) + h;
}

std::string Frame(const std::string &body)
{
    return Header(static_cast<uint32_t>(body.size())) + body;
}

// Takes the length from the StrPtr and not from a terminator, so bodies with embedded NULs compare
// in full.
std::string Str(const StrPtr &p)
{
    return std::string(p.Text(), p.Length());
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be walked as unsigned: a negative char shifted right by four would index
    // before the digits.
    for (unsigned char c : bytes)
    {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One RpcTransport on the test's end of a socketpair.
struct Framed
{
    // The declaration order matters: members are initialised in this order, pair has to exist
    // before Take() is called on it, and inner has to be set before the RpcTransport is built on
    // it. The raw inner pointer is kept so that tests can limit the size of its reads.
    LoopbackPair pair;
    LoopbackTransport *inner;
    std::unique_ptr<RpcTransport> rpc;
    Error re, se;

    Framed() : inner(pair.Take()), rpc(new RpcTransport(inner)) {}

    // Returns 1 for a whole message, 0 when the input ends before a full header, and -1 when a
    // header is refused or a body is cut short. A 0 can still come with an error in re, as the
    // compressed cases show, so tests check both.
    int Receive(StrBuf &body)
    {
        body.Clear();
        return rpc->ReceiveMessage(body, &se, &re);
    }
    // Queues the frame only; it may stay in the send buffer until a Flush, or until a Receive that
    // has to wait for input.
    void Send(const std::string &body)
    {
        rpc->SendMessage(StrRef(body.data(), static_cast<unsigned>(body.size())), &se, &re);
    }
};

TEST(RpcTransportTest, WritesTheWorkedExampleFrames)
{
    Framed f;
    f.Send(Var("func", "release"));
    f.Send(Var("func", "x"));
    f.rpc->Flush(&f.se, &f.re);
    ASSERT_FALSE(f.se.Test());
    // The two sends share one flush and must come out whole and in order. The first body is 4 + 1
    // + 4 + 7 + 1 = 17 bytes, hence 11 in hex for both the check byte and the low length byte.
    EXPECT_EQ(Hex(f.pair.ReadPeerAvailable()),
              "11 11 00 00 00 66 75 6e 63 00 07 00 00 00 72 65 6c 65 61 73 65 00 "
              "0b 0b 00 00 00 66 75 6e 63 00 01 00 00 00 78 00");

    unsigned char header[RpcTransport::headerSize];
    // This length has three bytes that differ from zero, so the check really combines them: 45 ^
    // 23 ^ 01 ^ 00 = 67.
    RpcTransport::MakeHeader(0x12345, header);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char *>(header), 5)), "67 45 23 01 00");
}

// The frame's own rules: the receiver's bound (below) lifted to the frame's
// largest length, so that only these decide.
const char liftedBound[] = "rpc.message.maxsize=536870910,rpc.filedata.maxsize=536870910";

TEST(RpcTransportTest, HeadersAreCheckedBeforeTheBody)
{
    Tunables::Snapshot keep;
    Debug::SetLevels(liftedBound);
    const std::string body11 = Var("func", "x");
    ASSERT_EQ(body11.size(), 11u);
    struct Case
    {
        const char *what;
        std::string input;
        int result;
        const ErrorId *error; // null: no error expected
    };
    // The table brackets both ends of the accepted range. A length of 10 is refused and 11 passes;
    // 0x1FFFFFFF is refused while 0x1FFFFFFE passes the header check and fails only because its
    // body is missing. It also separates a header that is itself cut short, which counts as end of
    // input, from a complete header without its body, which is an error.
    std::vector<Case> cases = {
        {"smallest body", Frame(body11), 1, nullptr},
        {"ten-byte body", Frame(body11.substr(0, 10)), -1,
         &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"length above the limit", Header(0x1FFFFFFF) + body11, -1,
         &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"largest length", Header(0xFFFFFFFF) + body11, -1,
         &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"zero length", Header(0), -1, &MsgRpc::RpcTransportPartnerNotQuarnelClient},
        {"header without body", Header(11), -1, &MsgRpc::RpcTransportPartialMessageRead},
        {"body cut short", Header(11) + body11.substr(0, 6), -1,
         &MsgRpc::RpcTransportPartialMessageRead},
        {"limit accepted, then cut short", Header(0x1FFFFFFE) + body11, -1,
         &MsgRpc::RpcTransportPartialMessageRead},
        {"no input", "", 0, nullptr},
        {"partial header", Header(11).substr(0, 3), 0, nullptr},
    };
    // A check byte off by any one bit.
    for (int bit = 0; bit < 8; ++bit)
    {
        // The right byte for length 11 is 0x0b, so bit 0 gives 0x0a and bit 7 gives 0x8b. The
        // result stays within 0 to 255 and can't be taken for the -1 that asks Header for the
        // right check.
        unsigned char right = static_cast<unsigned char>(Header(11)[0]);
        cases.push_back({"check byte off by one bit", Header(11, right ^ (1 << bit)) + body11, -1,
                         &MsgRpc::RpcTransportPartnerNotQuarnelClient});
    }

    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        Framed f;
        f.pair.WritePeer(c.input);
        // Ending the peer's side turns missing bytes into end of input. Without it the cut-short
        // cases would wait for more data.
        f.pair.ShutdownPeer();
        StrBuf body;
        EXPECT_EQ(f.Receive(body), c.result);
        if (c.error)
        {
            EXPECT_TRUE(f.re.CheckId(*c.error));
        }
        else
        {
            EXPECT_FALSE(f.re.Test());
        }
        if (c.result == 1)
        {
            EXPECT_EQ(Str(body), body11);
        }
    }
}

TEST(RpcTransportTest, BadHeaderLeavesTheRestUnread)
{
    Framed f;
    f.pair.WritePeer(Header(11, 0x55) + Var("func", "x"));
    StrBuf body;
    EXPECT_EQ(f.Receive(body), -1);
    // Of the 16 bytes written, the five of the header are consumed and the 11 of the body stay in
    // the buffer, which shows that the refusal came before any body byte was taken.
    EXPECT_EQ(f.rpc->RecvBuffered(), 11);
}

TEST(RpcTransportTest, FramesSplitAcrossReadsAreReassembled)
{
    std::string stream;
    std::vector<std::string> bodies;
    // Body sizes grow from 31 bytes, where the value is empty, to 734, where it holds 703 letters,
    // so the frame borders fall at many different offsets within the reads.
    for (int i = 0; i < 20; ++i)
    {
        bodies.push_back(Var("n", std::string(static_cast<size_t>(i * 37), 'a' + i % 26)) +
                         Var("func", "client-Message"));
        stream += Frame(bodies.back());
    }
    // Pieces of 1, 2 and 3 bytes split the five-byte header itself, 5 ends a read exactly after
    // the first header, 7 mixes header and body bytes, and 4096 brings several frames in one read.
    for (int piece : {1, 2, 3, 5, 7, 4096})
    {
        SCOPED_TRACE(piece);
        Framed f;
        f.inner->maxReceive = piece;
        std::thread writer = f.pair.WritePeerAsync(stream, true);
        StrBuf body;
        for (const std::string &expected : bodies)
        {
            ASSERT_EQ(f.Receive(body), 1);
            EXPECT_EQ(Str(body), expected);
        }
        // The input ends on a frame border, so this is a normal end: result 0 and no error.
        EXPECT_EQ(f.Receive(body), 0);
        EXPECT_FALSE(f.re.Test());
        writer.join();
    }
}

TEST(RpcTransportTest, LargeBodiesArriveInPiecesWithoutOverallocating)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("net.rcvbufsize=4096");
    const std::string big = Var("data", std::string(300000, 'q')) + Var("func", "x");
    Framed f;
    // The body is 300021 bytes, far beyond the 4096-byte receive buffer and possibly beyond what
    // the socket holds, so a second thread writes while this one reads. The small frame behind it
    // shows that reading the large body doesn't swallow or lose what follows.
    std::thread writer = f.pair.WritePeerAsync(Frame(big) + Frame(Var("func", "y")), true);
    StrBuf body;
    ASSERT_EQ(f.Receive(body), 1);
    EXPECT_EQ(Str(body), big);
    // The body's buffer holds this message and its terminator, no more.
    EXPECT_LE(body.Size(), big.size() + 1);
    ASSERT_EQ(f.Receive(body), 1);
    EXPECT_EQ(Str(body), Var("func", "y"));
    writer.join();
}

TEST(RpcTransportTest, AnnouncedLengthCostsOnlyWhatArrives)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("net.rcvbufsize=4096");
    Debug::SetLevels(liftedBound);
    Framed f;
    // The bound has to be lifted first, or this header would be refused and the body's growth not
    // tested. It announces the largest length, yet only 20000 bytes follow, so the buffer must
    // grow with the bytes that arrive: a capacity of 64K or more would mean that the announced
    // number was used to allocate.
    std::thread writer =
        f.pair.WritePeerAsync(Header(RpcTransport::maxBodyLength) + std::string(20000, 'z'), true);
    StrBuf body;
    EXPECT_EQ(f.Receive(body), -1);
    EXPECT_TRUE(f.re.CheckId(MsgRpc::RpcTransportPartialMessageRead));
    EXPECT_LE(body.Length(), 20000u);
    EXPECT_LT(body.Size(), 64u * 1024);
    writer.join();
}

// The receiver's own bound: a header announcing more than the larger of
// rpc.message.maxsize and rpc.filedata.maxsize is refused before a byte of
// its body is read (what follows stays unread in the buffer), whatever
// bytes follow; up to the bound the body is read as usual.
TEST(RpcTransportTest, HeadersOverTheReceiversBoundAreRefusedUnread)
{
    const std::string body11 = Var("func", "x");
    // The lengths sit at a bound or above it. With the defaults 10551296 is still read and fails
    // only for its missing bytes, while 10551297 is refused. In the 20M case the message limit is
    // the larger one, 20 * 1048576 = 20971520, so 20971521 is the first length over it.
    struct Case
    {
        const char *what;
        const char *levels; // "" for the defaults
        uint32_t length;
        const ErrorId *error;
        const char *text; // the over-limit text, or null
    } cases[] = {
        {"at the default bound, then cut short", "", 10551296,
         &MsgRpc::RpcTransportPartialMessageRead, nullptr},
        {"one byte over the default bound", "", 10551297, &MsgRpc::RpcTransportMessageOverLimits,
         "RpcTransport: partner sent a message of 10551297 bytes, over both limits: 4194304 "
         "bytes for a message (rpc.message.maxsize) and 10551296 bytes for one that carries "
         "file data (rpc.filedata.maxsize)."},
        {"the frame's largest length", "", 0x1FFFFFFE, &MsgRpc::RpcTransportMessageOverLimits,
         "RpcTransport: partner sent a message of 536870910 bytes, over both limits: 4194304 "
         "bytes for a message (rpc.message.maxsize) and 10551296 bytes for one that carries "
         "file data (rpc.filedata.maxsize)."},
        {"the larger bound is the message one", "rpc.message.maxsize=20M,rpc.filedata.maxsize=1M",
         20971521, &MsgRpc::RpcTransportMessageOverLimits,
         "RpcTransport: partner sent a message of 20971521 bytes, over both limits: 20971520 "
         "bytes for a message (rpc.message.maxsize) and 1048576 bytes for one that carries "
         "file data (rpc.filedata.maxsize)."},
        {"both lowered", "rpc.message.maxsize=11,rpc.filedata.maxsize=11", 12,
         &MsgRpc::RpcTransportMessageOverLimits,
         "RpcTransport: partner sent a message of 12 bytes, over both limits: 11 bytes for a "
         "message (rpc.message.maxsize) and 11 bytes for one that carries file data "
         "(rpc.filedata.maxsize)."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        Tunables::Snapshot keep;
        if (*c.levels) Debug::SetLevels(c.levels);
        Framed f;
        f.pair.WritePeer(Header(c.length) + body11);
        f.pair.ShutdownPeer();
        StrBuf body;
        EXPECT_EQ(f.Receive(body), -1);
        EXPECT_TRUE(f.re.CheckId(*c.error));
        // The case at the bound stops here: its body was being read when the input ended, so the
        // checks for an empty body and 11 unread bytes hold only for refused headers.
        if (!c.text) continue;
        StrBuf text;
        f.re.Fmt(&text);
        EXPECT_EQ(Str(text), c.text);
        EXPECT_EQ(body.Length(), 0u);
        EXPECT_EQ(f.rpc->RecvBuffered(), 11);
    }
}

TEST(RpcTransportTest, RefusesToSendABodyOverTheLimit)
{
    Framed f;
    // The length alone decides: the bytes behind the view are never read.
    char small[16] = {};
    f.rpc->SendMessage(StrPtr(small, RpcTransport::maxBodyLength + 1), &f.se, &f.re);
    EXPECT_TRUE(f.se.CheckId(MsgRpc::RpcBufferTooBigSend));
    EXPECT_TRUE(f.se.IsFatal());
    // A refused message must leave nothing queued, not even its header, since a lone header would
    // make the peer take the next frame's bytes as its body.
    EXPECT_EQ(f.rpc->SendPending(), 0);
    Error re2, se2;
    // f.se already holds the fatal error of the refusal, so the flush gets fresh errors and its
    // outcome doesn't depend on the old one.
    f.rpc->Flush(&se2, &re2);
    EXPECT_EQ(f.pair.ReadPeerAvailable(), "");
}

TEST(RpcTransportTest, MessagesRoundTripThroughTheBodyBuffers)
{
    Framed f;
    std::unique_ptr<RpcTransport> peer(new RpcTransport(f.pair.TakePeer()));
    RpcSendBuffer out;
    out.SetVar("path", StrRef("//depot/a b"));
    // An empty name makes the value positional: it comes back through GetArg(0) and not through
    // GetVar.
    out.SetVar(StrRef(""), StrRef("arg1"));
    out.StartVar("data");
    // The value is appended straight to the buffer after StartVar, and the SetVar that follows has
    // to leave it with the right length. The temporary string lives until the end of this
    // statement, long enough for Extend to read it, and its middle NUL shows that the length and
    // not a terminator ends a value.
    out.GetBuffer()->Extend(std::string("x\0y", 3).data(), 3);
    out.SetVar("func", StrRef("client-WriteFile"));
    f.rpc->SendMessage(out.GetBody(), &f.se, &f.re);
    f.rpc->Flush(&f.se, &f.re);

    Error re, se;
    RpcRecvBuffer in;
    // The body is received directly into the buffer that Parse then works on, so Parse must come
    // after a result of 1 and before GetVar or GetArg.
    ASSERT_EQ(peer->ReceiveMessage(*in.GetBuffer(), &se, &re), 1);
    Error pe;
    in.Parse(&pe);
    ASSERT_FALSE(pe.Test());
    EXPECT_EQ(Str(*in.GetVar("path")), "//depot/a b");
    EXPECT_EQ(Str(*in.GetVar("data")), std::string("x\0y", 3));
    EXPECT_EQ(Str(*in.GetVar("func")), "client-WriteFile");
    ASSERT_EQ(in.ArgCount(), 1);
    EXPECT_EQ(Str(*in.GetArg(0)), "arg1");
}

// --- compression ----------------------------------------------------------

TEST(RpcTransportCompressionTest, OurDeflatedFramesDecodeWithPythonZlib)
{
    Framed f;
    std::string plain;
    // Compression starts before the first send, so everything on the wire is one compressed stream
    // that python3 can inflate from its first byte. The headers are compressed along with the
    // bodies, which is why plain collects whole frames.
    f.rpc->StartSendCompression(&f.se);
    ASSERT_FALSE(f.se.Test());
    for (int i = 0; i < 50; ++i)
    {
        std::string body = Var("i", std::to_string(i)) + Var("func", "client-Message");
        plain += Frame(body);
        f.Send(body);
    }
    f.rpc->Flush(&f.se, &f.re);
    ASSERT_FALSE(f.se.Test());
    std::string wire = f.pair.ReadPeerAvailable();
    EXPECT_LT(wire.size(), plain.size());
    EXPECT_EQ(loopback::PythonInflate(wire), plain);
}

TEST(RpcTransportCompressionTest, PythonDeflatedFramesDecodeHere)
{
    std::vector<std::string> frames, bodies;
    for (int i = 0; i < 30; ++i)
    {
        bodies.push_back(Var("v", std::string(static_cast<size_t>(i * 101), 'k')) +
                         Var("func", "client-Message"));
        frames.push_back(Frame(bodies.back()));
    }
    // A sync flush keeps the history that later data may refer back to, while a full flush drops
    // it. The receiver has to decode both without being told which was used.
    for (const char *mode : {"Z_SYNC_FLUSH", "Z_FULL_FLUSH"})
    {
        SCOPED_TRACE(mode);
        std::string wire = loopback::PythonDeflate(frames, mode);
        ASSERT_FALSE(wire.empty());
        Framed f;
        f.inner->maxReceive = 7; // compressed bytes split anywhere
        f.rpc->StartRecvCompression(&f.re);
        std::thread writer = f.pair.WritePeerAsync(wire, true);
        StrBuf body;
        for (const std::string &expected : bodies)
        {
            ASSERT_EQ(f.Receive(body), 1);
            EXPECT_EQ(Str(body), expected);
        }
        // The input stops after a flush and not with an end-of-stream mark, so this counts as a
        // normal end. A stream closed with Z_FINISH fails instead, as a test further down shows.
        EXPECT_EQ(f.Receive(body), 0);
        EXPECT_FALSE(f.re.Test());
        writer.join();
    }
}

// The switch frame and the first compressed bytes after it arrive in one
// read: the bytes already buffered are inflated once compression starts.
TEST(RpcTransportCompressionTest, SwitchOverInflatesBytesAlreadyBuffered)
{
    const std::string switchBody = Var("func", "compress1");
    const std::string next = Var("x", "after the switch") + Var("func", "client-Message");
    Framed f;
    f.pair.WritePeer(Frame(switchBody) + loopback::PythonDeflate({Frame(next), Frame(next)}));
    StrBuf body;
    ASSERT_EQ(f.Receive(body), 1);
    EXPECT_EQ(Str(body), switchBody);
    // Confirms the premise of the test: compressed bytes were already read in along with the plain
    // switch frame. With an empty buffer the handover below would go untested.
    EXPECT_GT(f.rpc->RecvBuffered(), 0);
    f.rpc->StartRecvCompression(&f.re);
    f.rpc->StartRecvCompression(&f.re); // a second start changes nothing
    ASSERT_EQ(f.Receive(body), 1);
    EXPECT_EQ(Str(body), next);
    ASSERT_EQ(f.Receive(body), 1);
    EXPECT_EQ(Str(body), next);
    EXPECT_FALSE(f.re.Test());
}

// The sending side of the switch: the switch frame may still wait in the
// send buffer when compression starts; it leaves plain, and everything after
// it deflated.
TEST(RpcTransportCompressionTest, SwitchOverSendsBufferedBytesPlainAndTheRestDeflated)
{
    const std::string switchBody = Var("func", "compress1");
    const std::string next = Var("x", std::string(3000, 'n')) + Var("func", "client-Message");
    Framed f;
    f.Send(switchBody);
    // The pending count is the plain frame, 5 + 19 = 24 bytes, so the switch frame is still in the
    // buffer when compression starts.
    EXPECT_EQ(f.rpc->SendPending(), static_cast<int>(Frame(switchBody).size()));
    f.rpc->StartSendCompression(&f.se);
    f.Send(next);
    f.rpc->Flush(&f.se, &f.re);
    ASSERT_FALSE(f.se.Test());
    std::string wire = f.pair.ReadPeerAvailable();
    const std::string plain = Frame(switchBody);
    ASSERT_GT(wire.size(), plain.size());
    EXPECT_EQ(wire.substr(0, plain.size()), plain);
    EXPECT_LT(wire.size() - plain.size(), Frame(next).size());
    // The tail is inflated on its own, so the compressed stream must begin exactly at byte 24. A
    // switch frame that had slipped into it, or a byte left out, would break the comparison.
    EXPECT_EQ(loopback::PythonInflate(wire.substr(plain.size())), Frame(next));
}

// Two of our transports face each other; each direction is switched on its
// own, and the other keeps carrying plain frames.
TEST(RpcTransportCompressionTest, EachDirectionIsSwitchedOnItsOwn)
{
    Framed a;
    LoopbackTransport *bInner = a.pair.TakePeer();
    std::unique_ptr<RpcTransport> b(new RpcTransport(bInner));
    Error bre, bse;
    StrBuf body;
    const std::string m1 = Var("func", "one-way");
    a.rpc->StartSendCompression(&a.se);
    b->StartRecvCompression(&bre);
    a.Send(m1);
    a.rpc->Flush(&a.se, &a.re);
    ASSERT_EQ(b->ReceiveMessage(body, &bse, &bre), 1);
    EXPECT_EQ(Str(body), m1);

    // b -> a is still plain: the peer end reads a frame byte for byte.
    const std::string m2 = Var("func", "plain-back");
    // Remembers the count so that the checks below see only what b sends from here on. The answer
    // must add exactly its plain frame size, 5 + 20 = 25 bytes, although a to b is already
    // compressed.
    long long before = bInner->bytesSent;
    b->SendMessage(StrRef(m2.data(), static_cast<unsigned>(m2.size())), &bse, &bre);
    b->Flush(&bse, &bre);
    EXPECT_EQ(bInner->bytesSent - before, static_cast<long long>(Frame(m2).size()));
    body.Clear();
    ASSERT_EQ(a.Receive(body), 1);
    EXPECT_EQ(Str(body), m2);

    // Now both ways.
    b->StartSendCompression(&bse);
    // Both ends switch while nothing is on its way from b to a, since m2 has been read in full.
    // Plain bytes still in flight would otherwise be fed to the inflater.
    a.rpc->StartRecvCompression(&a.re);
    const std::string m3 = Var("data", std::string(100000, 'c')) + Var("func", "both");
    b->SendMessage(StrRef(m3.data(), static_cast<unsigned>(m3.size())), &bse, &bre);
    b->Flush(&bse, &bre);
    // The difference still includes the 25 plain bytes of m2. The body of m3 is 100024 bytes, so
    // staying under 10000 is possible only if it was deflated.
    EXPECT_LT(bInner->bytesSent - before, 10000);
    body.Clear();
    ASSERT_EQ(a.Receive(body), 1);
    EXPECT_EQ(Str(body), m3);
    EXPECT_FALSE(a.re.Test() || a.se.Test() || bre.Test() || bse.Test());
}

// A request that is still buffered goes out before we wait for its answer,
// also when it is compressed and must be closed off first.
TEST(RpcTransportCompressionTest, PendingRequestLeavesBeforeWaitingForTheAnswer)
{
    for (bool compressed : {false, true})
    {
        SCOPED_TRACE(compressed);
        Framed client;
        std::unique_ptr<RpcTransport> server(new RpcTransport(client.pair.TakePeer()));
        if (compressed)
        {
            client.rpc->StartSendCompression(&client.se);
            server->StartRecvCompression(&client.re);
        }
        std::thread serverThread(
            [&server]
            {
                Error re, se;
                StrBuf request;
                // Only the request is compressed: the server starts receive compression but not
                // send compression, so its echo goes back plain in both rounds.
                if (server->ReceiveMessage(request, &se, &re) != 1) return;
                server->SendMessage(request, &se, &re);
                server->Flush(&se, &re);
            });
        const std::string request = Var("func", "ping");
        client.Send(request);
        StrBuf answer;
        // There is no Flush before this on purpose: Receive has to push out the queued request
        // itself, or the client and the server would wait for each other forever.
        EXPECT_EQ(client.Receive(answer), 1);
        EXPECT_EQ(Str(answer), request);
        // The thread uses server by reference, so it must be finished before server is destroyed
        // at the end of the round.
        serverThread.join();
    }
}

TEST(RpcTransportCompressionTest, EndOfTheCompressedStreamFailsTheConnection)
{
    const std::string body = Var("func", "client-Message");
    struct Case
    {
        const char *what;
        std::vector<std::string> parts; // the last one ends the stream
        int messages;                   // whole messages before the failure
        int result;                     // of the failing receive
    };
    const Case cases[] = {
        {"stream ends inside a header", {Frame(body), Frame(body).substr(0, 3)}, 1, 0},
        {"stream ends inside a body", {Frame(body), Frame(body).substr(0, 9)}, 1, -1},
        {"stream ends after a whole message", {Frame(body), Frame(body)}, 2, 0},
    };
    std::vector<std::vector<std::string>> streams;
    for (const Case &c : cases)
        streams.push_back(c.parts);
    // The three streams are deflated in one call, and Z_FINISH closes them with an end-of-stream
    // mark. The order of wires matches cases, which the loop below relies on.
    std::vector<std::string> wires = loopback::PythonDeflateStreams(streams, "Z_FINISH");
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        const Case &c = cases[k];
        SCOPED_TRACE(c.what);
        Framed f;
        f.rpc->StartRecvCompression(&f.re);
        // Trailing bytes after the end must not be read as anything.
        ASSERT_FALSE(wires[k].empty());
        f.pair.WritePeer(wires[k] + Frame(body));
        f.pair.ShutdownPeer();
        StrBuf got;
        for (int i = 0; i < c.messages; ++i)
        {
            ASSERT_EQ(f.Receive(got), 1);
            EXPECT_EQ(Str(got), body);
        }
        // The results follow the plain rules: three header bytes give 0, and nine bytes, a full
        // header and four of the body's 24, give -1. The error differs, because here the stream
        // itself has ended and can't go on.
        EXPECT_EQ(f.Receive(got), c.result);
        EXPECT_TRUE(f.re.CheckId(MsgSupp::InflateFailed));
        // The plain frame written after the end of the stream must be dropped and not left in the
        // buffer, where a later receive could take it for a message.
        EXPECT_EQ(f.rpc->RecvBuffered(), 0);
        // Nothing more can be read from the stream.
        Error re2, se2;
        got.Clear();
        EXPECT_NE(f.rpc->ReceiveMessage(got, &se2, &re2), 1);
    }
}

TEST(RpcTransportCompressionTest, CorruptCompressedInputFailsWithoutHanging)
{
    Framed f;
    f.rpc->StartRecvCompression(&f.re);
    std::string wire = loopback::PythonDeflate({Frame(Var("func", "x"))});
    f.pair.WritePeer(wire);
    StrBuf body;
    // One good message comes first, so the failure below happens in the middle of a working stream
    // and not at its start.
    EXPECT_EQ(f.Receive(body), 1);
    // A block type of 3 is invalid in every deflate stream.
    f.pair.WritePeer(std::string("\xff\xff\xff\xff\xff\xff", 6));
    f.pair.ShutdownPeer();
    // Deflate takes its bits from the low end, so ff reads as a last-block bit of 1 followed by a
    // block type of 3. No header had been completed at that point, so the result is 0 as at a
    // normal end, and only the error tells the two apart.
    EXPECT_EQ(f.Receive(body), 0);
    EXPECT_TRUE(f.re.CheckId(MsgSupp::InflateFailed));
    EXPECT_TRUE(f.re.IsFatal());
    EXPECT_EQ(f.rpc->RecvBuffered(), 0);
}

} // namespace

} // namespace rpctransport_test
