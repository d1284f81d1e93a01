// Fuzz target for the message frame and the variables of a body: the input
// is what a peer sends, served by an in-memory transport in pieces whose
// size the first byte chooses (and, with its low bit, through inflation).
// Whatever arrives must be refused with an error or parsed into views that
// lie inside the body and that, written again, give back the same body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzcheck.h"
#include "fuzz/memorytransport.h"
#include "net/rpcrecvbuffer.h"
#include "net/rpcsendbuffer.h"
#include "net/rpctransport.h"
#include "support/debug.h"

namespace
{

// The variables of a parsed body in the order they stood, from the views.
struct Variable
{
    StrPtr name;
    StrPtr value;
};

std::vector<Variable> InBodyOrder(RpcRecvBuffer &in)
{
    std::vector<Variable> all;
    StrPtr name, value;
    for (int i = 0; in.GetVars()->VarAt(i, name, value); ++i)
        all.push_back({name, value});
    for (int i = 0; i < in.ArgCount(); ++i)
        all.push_back({StrRef(""), *in.GetArg(i)});
    std::sort(all.begin(), all.end(),
              [](const Variable &a, const Variable &b) { return a.value.Text() < b.value.Text(); });
    return all;
}

void CheckMessage(RpcRecvBuffer &in)
{
    const StrBuf &body = *in.GetBuffer();
    Error e;
    in.Parse(&e);
    if (e.Test()) return;
    const char *start = body.Text();
    const char *end = start + body.Length();
    RpcSendBuffer again;
    for (const Variable &v : InBodyOrder(in))
    {
        Check(v.value.Text() >= start && v.value.End() < end);
        Check(*v.value.End() == 0);
        if (v.name.Length())
        {
            Check(v.name.Text() >= start && v.name.End() < end);
            Check(std::memchr(v.name.Text(), 0, v.name.Length()) == nullptr);
        }
        again.SetVar(v.name, v.value);
    }
    const StrPtr &written = again.GetBody();
    Check(written.Length() == body.Length());
    Check(std::memcmp(written.Text(), body.Text(), body.Length()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Small buffers, so that pieces, direct reads and growth all happen.
    Debug::SetLevels("net.rcvbufsize=64,net.rcvbufmaxsize=4096,net.bufsize=128,net.sendlimit=32");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 20) return 0;
    const bool compressed = data[0] & 1;
    const int piece = (data[0] >> 1) ? (data[0] >> 1) : 1 << 20;
    const std::vector<char> input(reinterpret_cast<const char *>(data) + 1,
                                  reinterpret_cast<const char *>(data) + size);

    RpcTransport rpc(new MemoryTransport(input, piece));
    Error re, se;
    if (compressed) rpc.StartRecvCompression(&re);
    RpcRecvBuffer in;
    unsigned held = 0; // the body's memory kept from earlier messages
    for (int messages = 0; messages < 64; ++messages)
    {
        held = std::max(held, in.GetBuffer()->Size());
        in.Clear();
        int result = rpc.ReceiveMessage(*in.GetBuffer(), &se, &re);
        Check(result >= -1 && result <= 1);
        Check(rpc.RecvBuffered() >= 0 && rpc.RecvBuffered() <= rpc.RecvBufferLength());
        Check(rpc.RecvBufferLength() <= 4096);
        if (result != 1)
        {
            Check(result == 0 || re.Test());
            break;
        }
        const StrBuf &body = *in.GetBuffer();
        Check(body.Length() >= RpcTransport::minBodyLength);
        Check(body.Length() <= RpcTransport::maxBodyLength);
        // The body's memory follows the message, not more.
        Check(body.Size() <= std::max(held, body.Length() + 1));
        CheckMessage(in);

        // Framed again, the message is its header and the same body.
        std::vector<char> none;
        MemoryTransport *sink = new MemoryTransport(none, 1);
        RpcTransport out(sink);
        Error sre, sse;
        out.SendMessage(body, &sse, &sre);
        out.Flush(&sse, &sre);
        Check(!sse.Test());
        Check(sink->sent.size() == body.Length() + RpcTransport::headerSize);
        const unsigned char *h = reinterpret_cast<const unsigned char *>(sink->sent.data());
        Check(h[0] == (h[1] ^ h[2] ^ h[3] ^ h[4]));
        Check((h[1] | h[2] << 8 | h[3] << 16 | uint32_t(h[4]) << 24) == body.Length());
        Check(std::memcmp(sink->sent.data() + 5, body.Text(), body.Length()) == 0);
    }
    return 0;
}
