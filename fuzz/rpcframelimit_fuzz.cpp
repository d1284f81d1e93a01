// Fuzz target for the frame reader under the receiver's own bound: the first
// byte chooses the size of the pieces the in-memory transport serves, the
// next four the two bounds (rpc.message.maxsize, rpc.filedata.maxsize, each
// 11 to 65546 bytes); the rest is what a peer sends, read as plain frames.
// An independent walk over the same bytes says what each frame must give:
// a bad header refused, a length over the larger bound refused from its
// header alone, a body cut short refused, anything else its exact bytes.
// Whatever arrives, no allocation made while receiving is larger than the
// bound (or the receive buffer) allows.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzcheck.h"
#include "fuzz/memorytransport.h"
#include "net/rpctransport.h"
#include "support/debug.h"
#include "support/msgcatalog.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));

namespace
{

constexpr int receiveBufferMost = 4096; // net.rcvbufmaxsize below

std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void OnAllocation(const volatile void *, size_t size)
{
    if (!watching.load(std::memory_order_relaxed)) return;
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size))
    {
    }
}

void OnFree(const volatile void *) {}

// What the next frame at position must give, from the bytes alone.
struct Expected
{
    enum Kind
    {
        End,      // no whole header: 0
        BadFrame, // check byte or frame length: -1, partner is not ...
        OverLimit,
        Cut, // body cut short: -1, partial message read
        Body
    } kind;
    uint64_t length = 0;
};

Expected Walk(const std::vector<char> &input, size_t position, unsigned limit)
{
    if (input.size() - position < RpcTransport::headerSize) return {Expected::End};
    const unsigned char *h = reinterpret_cast<const unsigned char *>(input.data() + position);
    const uint64_t length = h[1] | h[2] << 8 | h[3] << 16 | uint64_t(h[4]) << 24;
    if (h[0] != (h[1] ^ h[2] ^ h[3] ^ h[4]) || length < 11 || length > 0x1FFFFFFE)
        return {Expected::BadFrame, length};
    if (length > limit) return {Expected::OverLimit, length};
    if (input.size() - position - RpcTransport::headerSize < length) return {Expected::Cut, length};
    return {Expected::Body, length};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Debug::SetLevels("net.rcvbufsize=64,net.rcvbufmaxsize=4096,net.bufsize=128");
    __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5 || size > 1 << 20) return 0;
    const int piece = data[0] ? data[0] : 1 << 20;
    const unsigned messageBound = 11 + (data[1] | data[2] << 8);
    const unsigned fileDataBound = 11 + (data[3] | data[4] << 8);
    const std::string levels = "rpc.message.maxsize=" + std::to_string(messageBound) +
                               ",rpc.filedata.maxsize=" + std::to_string(fileDataBound);
    Debug::SetLevels(levels.c_str());
    const unsigned limit = std::max(messageBound, fileDataBound);
    Check(RpcTransport::ReceiveLimit() == limit);

    const std::vector<char> input(reinterpret_cast<const char *>(data) + 5,
                                  reinterpret_cast<const char *>(data) + size);
    MemoryTransport *transport = new MemoryTransport(input, piece);
    RpcTransport rpc(transport);
    size_t position = 0; // where the next frame starts, by the walk
    for (int messages = 0; messages < 64; ++messages)
    {
        const Expected expected = Walk(input, position, limit);
        StrBuf body;
        Error se, re;
        largest = 0;
        watching = true;
        const int result = rpc.ReceiveMessage(body, &se, &re);
        watching = false;
        // Never more than the bound, or the receive buffer, at once (the
        // errors' texts aside).
        Check(largest <= std::max<size_t>(limit + 1, receiveBufferMost) + 1024);
        Check(body.Size() <= limit + 1);
        switch (expected.kind)
        {
        case Expected::End:
            Check(result == 0 && !re.Test());
            return 0;
        case Expected::BadFrame:
            Check(result == -1 && re.CheckId(MsgRpc::RpcTransportPartnerNotQuarnelClient));
            return 0;
        case Expected::OverLimit:
            Check(result == -1 && re.CheckId(MsgRpc::RpcTransportMessageOverLimits));
            // Refused from the header: the body was never asked for beyond
            // what the receive buffer read ahead with it.
            Check(transport->position <=
                  position + RpcTransport::headerSize + receiveBufferMost + size_t(piece));
            Check(body.Length() == 0);
            return 0;
        case Expected::Cut:
            Check(result == -1 && re.CheckId(MsgRpc::RpcTransportPartialMessageRead));
            return 0;
        case Expected::Body:
            Check(result == 1 && !re.Test());
            Check(body.Length() == expected.length);
            Check(std::memcmp(body.Text(), input.data() + position + RpcTransport::headerSize,
                              expected.length) == 0);
            position += RpcTransport::headerSize + expected.length;
            break;
        }
    }
    return 0;
}
