// Cross-check of the frame and body format with the test server's wire
// codec (tests/server/wirecodec.py), written apart from this code: what we
// write it decodes, what it writes we decode, plain and deflated, and
// malformed streams are refused by both sides.

#include "net/rpcrecvbuffer.h"
#include "net/rpcsendbuffer.h"
#include "net/rpctransport.h"

#include "loopbacktransport_fixture.h"
#include "tests/testserver/testserver.h"

#include "support/msgcatalog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rpcwirecodec_test
{

using loopback::LoopbackPair;
using loopback::LoopbackTransport;

namespace
{

using Message = std::vector<std::pair<std::string, std::string>>; // "" = positional

// Two digits a byte with no spaces, the form in which values stand in the codec's JSON, so values
// may hold bytes that JSON text can't carry.
std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The codec's JSON, exactly as its json.dumps writes it (names are plain
// ASCII here, so no escapes arise).
std::string Json(const std::vector<Message> &messages)
{
    // The text is compared byte for byte, so the separators must be a comma and a space, as
    // json.dumps writes by default. A single message with func set to x gives [[["func", "78"]]].
    std::string out = "[";
    for (size_t m = 0; m < messages.size(); ++m)
    {
        out += m ? ", [" : "[";
        for (size_t v = 0; v < messages[m].size(); ++v)
        {
            out += v ? ", " : "";
            out += "[\"" + messages[m][v].first + "\", \"" + Hex(messages[m][v].second) + "\"]";
        }
        out += "]";
    }
    return out + "]";
}

// The samples cover a repeated name, positional arguments, every byte value, an empty value, a
// value made of NULs, and one of 200256 bytes that can't fit in a few small reads. The function is
// called again wherever the expected data is needed, so it must return the same messages every
// time.
std::vector<Message> SampleMessages()
{
    std::string allBytes;
    for (int c = 0; c < 256; ++c)
        allBytes += static_cast<char>(c);
    return {
        {{"func", "x"}},
        {{"user", "bob"}, {"user", "alice"}, {"", "first"}, {"", "second"}, {"func", "user-info"}},
        {{"bin", allBytes},
         {"empty", ""},
         {"nul", std::string("\0\0\0", 3)},
         {"func", "client-Data"}},
        {{"data", std::string(200000, 'w') + allBytes}, {"func", "client-WriteFile"}},
    };
}

// The result is copied out because the send buffer is local and its body goes away with it. Names
// and values are passed with explicit lengths so that embedded NULs survive.
std::string Body(const Message &m)
{
    RpcSendBuffer s;
    for (const auto &[name, value] : m)
        s.SetVar(StrRef(name.data(), static_cast<unsigned>(name.size())),
                 StrRef(value.data(), static_cast<unsigned>(value.size())));
    return std::string(s.GetBody().Text(), s.GetBody().Length());
}

// The bytes our RpcTransport writes for these messages.
std::string WriteOurs(const std::vector<Message> &messages, bool deflate)
{
    LoopbackPair pair;
    std::unique_ptr<RpcTransport> rpc(new RpcTransport(pair.Take()));
    Error re, se;
    if (deflate) rpc->StartSendCompression(&se);
    std::string wire;
    // The reader must run before the first send: the large sample may not fit in the socket's own
    // buffer, and the sends would then block with nobody reading.
    std::thread reader = pair.ReadPeerAsync(&wire);
    for (const Message &m : messages)
    {
        RpcSendBuffer s;
        for (const auto &[name, value] : m)
            s.SetVar(StrRef(name.data(), static_cast<unsigned>(name.size())),
                     StrRef(value.data(), static_cast<unsigned>(value.size())));
        rpc->SendMessage(s.GetBody(), &se, &re);
    }
    rpc->Flush(&se, &re);
    EXPECT_FALSE(se.Test());
    rpc->Close();
    // The reader fills wire from its own thread, so wire may be used only after the join. Close
    // comes first because the reader goes on until the stream ends.
    reader.join();
    return wire;
}

struct Decoded
{
    std::vector<Message> messages;
    // Together with re this tells how the reading stopped: 0 is end of input, -1 a refusal by the
    // transport, and 1 with an error set means that the frame was whole but Parse refused its
    // body.
    int lastResult = 0; // of the receive that ended the loop
    Error re;           // receive and parse errors
};

// What our side makes of a frame stream that ends after the given bytes.
Decoded ReadOurs(const std::string &wire, bool inflate)
{
    Decoded d;
    LoopbackPair pair;
    std::unique_ptr<RpcTransport> rpc(new RpcTransport(pair.Take()));
    Error se;
    if (inflate) rpc->StartRecvCompression(&d.re);
    std::thread writer = pair.WritePeerAsync(wire, true);
    RpcRecvBuffer in;
    for (;;)
    {
        in.Clear();
        d.lastResult = rpc->ReceiveMessage(*in.GetBuffer(), &se, &d.re);
        if (d.lastResult != 1) break;
        in.Parse(&d.re);
        if (d.re.Test()) break;
        // Rebuild the order of named and positional variables from the body.
        Message m;
        // The parser keeps named and positional variables apart, so their common order can be
        // recovered only by walking the body. The names and values point into that same buffer,
        // which lets the end of one value, plus one for its NUL, give the start of the next
        // variable: for func set to x the value is at offset 9, so p moves to 11, the end.
        StrPtr name, value;
        int named = 0, positional = 0;
        const char *p = in.GetBuffer()->Text();
        const char *end = p + in.GetBuffer()->Length();
        while (p < end)
        {
            // A variable that starts with a NUL has an empty name, which marks it as positional.
            bool isPositional = *p == 0;
            if (isPositional)
            {
                const StrPtr *arg = in.GetArg(positional++);
                m.emplace_back("", std::string(arg->Text(), arg->Length()));
                p = arg->Text() + arg->Length() + 1;
            }
            else
            {
                in.GetVars()->VarAt(named++, name, value);
                m.emplace_back(std::string(name.Text(), name.Length()),
                               std::string(value.Text(), value.Length()));
                p = value.Text() + value.Length() + 1;
            }
        }
        d.messages.push_back(m);
    }
    writer.join();
    return d;
}

int RunCodec(const std::vector<std::string> &args, const std::string &input, std::string *out,
             std::string *err)
{
    return testserver::RunServerTool("wirecodec.py", args, input, out, err);
}

// One run of the codec per test: python3 is slow to start.
class RpcWireCodecDirectionTest : public testing::TestWithParam<bool>
{
};

TEST_P(RpcWireCodecDirectionTest, OurFramesDecodeWithTheCodec)
{
    const bool deflate = GetParam();
    {
        std::string wire = WriteOurs(SampleMessages(), deflate);
        std::string out, err;
        std::vector<std::string> args = {"decode"};
        if (deflate) args.push_back("--inflate");
        EXPECT_EQ(RunCodec(args, wire, &out, &err), 0) << err;
        // Equality with the whole output also proves the order of the variables and the repeated
        // names, which a lookup by name would miss.
        EXPECT_EQ(out, Json(SampleMessages()) + "\n");
    }
}

TEST_P(RpcWireCodecDirectionTest, CodecFramesDecodeHere)
{
    const bool deflate = GetParam();
    {
        std::string wire, err;
        std::vector<std::string> args = {"encode"};
        if (deflate) args.push_back("--deflate");
        ASSERT_EQ(RunCodec(args, Json(SampleMessages()), &wire, &err), 0) << err;
        Decoded d = ReadOurs(wire, deflate);
        // A header cut short also ends with 0 and no error, so this alone doesn't prove that
        // everything arrived; the count of messages below does.
        EXPECT_EQ(d.lastResult, 0);
        EXPECT_FALSE(d.re.Test());
        ASSERT_EQ(d.messages.size(), SampleMessages().size());
        for (size_t i = 0; i < d.messages.size(); ++i)
            EXPECT_EQ(d.messages[i], SampleMessages()[i]) << "message " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndDeflated, RpcWireCodecDirectionTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info)
                         { return info.param ? "Deflated" : "Plain"; });

// Every malformed form of a frame or body: our side reports the error the
// transport gives for it (and reads the messages before it), the codec
// refuses the same stream.
TEST(RpcWireCodecTest, MalformedStreamsAreRefusedByBothSides)
{
    // This body is 11 bytes, the shortest that the transport accepts, so a good frame is 16 bytes.
    const std::string good = Body({{"func", "x"}});
    auto le32 = [](uint32_t n)
    {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[i] = static_cast<char>(n >> (8 * i));
        return s;
    };
    auto frame = [&](const std::string &body)
    {
        unsigned char h[5];
        RpcTransport::MakeHeader(static_cast<unsigned>(body.size()), h);
        return std::string(reinterpret_cast<char *>(h), 5) + body;
    };
    const std::string z(1, '\0');

    // Two headers come from the codec's own frame command.
    std::string shortHeader, badCheck, err;
    // The command returns only the five header bytes, and the bodies are added below. For length
    // 11 the right check is 11, so the second header is wrong in its check byte alone.
    ASSERT_EQ(RunCodec({"frame", "--length", "10"}, "", &shortHeader, &err), 0) << err;
    ASSERT_EQ(RunCodec({"frame", "--length", "11", "--check", "10"}, "", &badCheck, &err), 0)
        << err;
    ASSERT_EQ(shortHeader.size(), 5u);

    const ErrorId &partner = MsgRpc::RpcTransportPartnerNotQuarnelClient;
    const ErrorId &partial = MsgRpc::RpcTransportPartialMessageRead;
    struct Case
    {
        const char *what;
        std::string bad; // follows one good frame
        const ErrorId *error;
    };
    // The bodies that Parse has to refuse are at least 11 bytes long and have correct headers,
    // otherwise the transport would refuse them first and the parser would not be reached. For
    // example, the name without NUL is 12 bytes, and in the case that runs past the end a length
    // of 7 is claimed with two bytes left.
    const std::vector<Case> cases = {
        {"body of 10 bytes", shortHeader + good.substr(0, 10), &partner},
        {"check byte wrong", badCheck + good, &partner},
        {"length over the limit", frame(good).substr(0, 1) + le32(0x1FFFFFFF) + good, nullptr},
        {"header cut short", frame(good).substr(0, 4), nullptr},
        {"header without body", frame(good).substr(0, 5), &partial},
        {"body cut short", frame(good).substr(0, 12), &partial},
        {"name without NUL", frame("funcfuncfunc"), &partner},
        {"length past the end", frame("ab" + z + le32(1) + "x" + z + "nm" + z + le32(7) + "v" + z),
         &partner},
        {"top bit of the length", frame("name" + z + le32(0x80000001u) + "v" + z), &partner},
        {"value without terminator", frame("name" + z + le32(1) + "vv" + "tail"), &partner},
        {"length bytes cut", frame("func" + z + le32(1) + "x" + z + "ab" + z + "\1\0"), &partner},
    };

    std::string batch; // counted streams for one run of the codec
    for (const Case &c : cases)
    {
        std::string stream = frame(good) + c.bad;
        // A malformed stream can't show where it ends, so each one is preceded by its size: the
        // header cut short makes 16 + 4 = 20 bytes, counted as 14 00 00 00.
        batch += le32(static_cast<uint32_t>(stream.size())) + stream;

        SCOPED_TRACE(c.what);
        Decoded d = ReadOurs(stream, false);
        EXPECT_EQ(d.messages.size(), 1u);
        if (c.error)
        {
            EXPECT_TRUE(d.re.CheckId(*c.error));
            // Either -1 from the transport or 1 from a whole frame with a bad body is right here,
            // but not a quiet end of input.
            EXPECT_NE(d.lastResult, 0);
        }
        else if (std::string(c.what) == "header cut short")
        {
            EXPECT_EQ(d.lastResult, 0); // end of input: nothing of ours to add
            EXPECT_FALSE(d.re.Test());
        }
        else
        {
            EXPECT_TRUE(d.re.CheckId(partner));
        }
    }

    // The codec's own decoder over every stream in one run.
    const std::string script =
        "import sys, struct\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import wirecodec\n"
        "data = sys.stdin.buffer.read(); pos = 0\n"
        "while pos < len(data):\n"
        "    n = struct.unpack('<I', data[pos:pos+4])[0]; pos += 4\n"
        "    messages, fault = wirecodec.decode_stream(data[pos:pos+n]); pos += n\n"
        "    print(len(messages), fault or 'ok')\n";
    std::string out;
    // The script prints one line per stream, the number of messages decoded and then the fault, or
    // ok if there was none.
    ASSERT_EQ(loopback::RunPython(script, {testserver::ServerDirectory()}, batch, &out, &err), 0)
        << err;
    size_t line = 0, start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1, ++line)
    {
        ASSERT_LT(line, cases.size());
        std::string verdict = out.substr(start, end - start);
        SCOPED_TRACE(cases[line].what);
        // Each line must report the one good message and then a fault. That includes the header
        // cut short, which the codec calls a fault while our side sees a plain end of input.
        EXPECT_EQ(verdict.substr(0, 2), "1 ") << verdict;
        EXPECT_EQ(verdict.find("ok"), std::string::npos) << verdict;
    }
    // Guards against a script that stops early: without this, missing lines would pass unnoticed.
    EXPECT_EQ(line, cases.size());
}

} // namespace

} // namespace rpcwirecodec_test
